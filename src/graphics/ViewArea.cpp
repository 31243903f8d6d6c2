/*
 * Holds a grid of chunks and paints it into the off-screen buffer, or tells which item a pixel of
 * that picture shows. Callers fill the floors and push items into each chunk's list, whose order,
 * set by compar at insertion, is the drawing order inside the chunk. Drawing walks the grid row by
 * row, first for the ground and then for the items. Drawing and pixel lookup share the same
 * visibility test and the same pixel placement, so a lookup matches the picture when it gets the
 * same animation tick and the view settings are unchanged.
 */
#include "graphics/ViewArea.h"

#include <cassert>
#include <new>

#include "gamefiles/TFA.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"

namespace {
constexpr int LIFT_PIXELS = 4;
constexpr int REFERENCE_PIXEL = TILE_PIXELS - 1;  // the reference point is a tile's bottom-right pixel
}  // namespace

int TShapeItem::dx() const { return getShapeSizeX(shapeID); }
int TShapeItem::dy() const { return getShapeSizeY(shapeID); }
int TShapeItem::dz() const { return getShapeSizeZ(shapeID); }

// The height tests come first and settle the order whatever the footprints are. With i2 at y 5 and
// dy2 2, an i1 at y 2 lies behind it (2 < 3) and gives -1, provided i1.x is not beyond i2.x. A
// result of 0 means no order, not equality, so this is no comparison to sort with.
int compar(const TShapeItem& i1, const TShapeItem& i2) {
  const int dx1 = i1.dx(), dy1 = i1.dy(), dz1 = i1.dz();
  const int dx2 = i2.dx(), dy2 = i2.dy(), dz2 = i2.dz();
  if (i2.lift >= i1.lift + dz1) return -1;               // i2 stands on top of i1
  if (i1.lift >= i2.lift + dz2) return 1;                // i1 stands on top of i2
  if (i1.y < i2.y - dy2 && i1.x <= i2.x) return -1;      // i1 lies behind i2's footprint
  if (i1.x < i2.x - dx2 && i1.y <= i2.y) return -1;      // i1 lies left of i2's footprint
  if (i2.y < i1.y - dy1 && i1.x - dx1 >= i2.x - dx2) return 1;
  if (i2.x < i1.x - dx1 && i1.y - dy1 >= i2.y - dy2) return 1;
  return 0;
}

void pushShape(TShapeList& items, uint16_t shpID, uint8_t ox, uint8_t oy, uint8_t lft, TShapeTag tag) {
  const TShapeItem item{shpID, ox, oy, lft, tag};
  // A forward_list can insert only after a node, so before trails it by one. Starting at
  // before_begin lets the new item become the head and also serves an empty list.
  auto before = items.before_begin();
  for (auto it = items.begin(); it != items.end(); before = it++)
    if (compar(item, *it) == -1) break;
  items.insert_after(before, item);
}

TViewArea::TViewArea(uint8_t SX, uint8_t SY) : CWidth(SX), CHeight(SY) {
  const uint32_t count = static_cast<uint32_t>(SX) * SY;
  memory_ = getmem(count * static_cast<uint32_t>(sizeof(TChunkArea)));
  if (!memory_) {  // too large a grid for one block: the failed check is logged
    // With both sizes 0, the loops over the grid, the destructor's included, never touch the null
    // chunk_.
    CWidth = CHeight = 0;
    return;
  }
  static_assert(alignof(TChunkArea) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  chunk_ = reinterpret_cast<TChunkArea*>(memory_.data());
  // The block is raw bytes, so each record is constructed in place before its list is used.
  for (uint32_t i = 0; i < count; ++i) new (chunk_ + i) TChunkArea();
}

TViewArea::~TViewArea() {
  reinit();
  // memory_ gives back only bytes, so the records are destroyed by hand here, while the block
  // still exists.
  for (int i = 0; i < CWidth * CHeight; ++i) chunk_[i].~TChunkArea();
}

TChunkArea& TViewArea::getChunkArea(uint8_t chkX, uint8_t chkY) {
  assert(chkX < CWidth && chkY < CHeight);
  return chunk_[chkX + CWidth * chkY];
}

void TViewArea::setTopLeft(int16_t X, int16_t Y) {
  VLeft = X;
  VTop = Y;
}

void TViewArea::setWidthHeight(uint8_t SX, uint8_t SY) {
  VWidth = SX;
  VHeight = SY;
}

void TViewArea::reinit() {
  for (int i = 0; i < CWidth * CHeight; ++i) chunk_[i].items.clear();
}

size_t TViewArea::itemCount() const {
  size_t n = 0;
  for (int i = 0; i < CWidth * CHeight; ++i)
    for ([[maybe_unused]] const auto& item : chunk_[i].items) ++n;
  return n;
}

bool TViewArea::draw(int32_t animation) {
  // Every ground tile before any item, so that no item is overdrawn by the ground of a later
  // chunk.
  for (int i = 0; i < CHeight; ++i)
    for (int j = 0; j < CWidth; ++j) drawGround(i, j, chunk_[j + CWidth * i]);
  // The |= below evaluates its call on every turn, so chunks after the first animated one are
  // drawn too.
  bool animated = false;
  for (int i = 0; i < CHeight; ++i)
    for (int j = 0; j < CWidth; ++j) animated |= drawItems(i, j, chunk_[j + CWidth * i], animation);
  return animated;
}

void TViewArea::drawGround(int i, int j, const TChunkArea& c) const {
  for (int k = 0; k < CHUNK_TILES; ++k) {
    const int ty = CHUNK_TILES * i + k + VTop;
    // Negative tiles must be left out before the casts to uint16_t below, which would turn them
    // into large positions. With VTop -3, row 2 of chunk row 1 is tile 16 + 2 - 3 = 15, pixel row
    // 120.
    if (ty < 0 || ty >= VHeight || TILE_PIXELS * ty >= BUFFER_ROWS) continue;
    for (int l = 0; l < CHUNK_TILES; ++l) {
      const int tx = CHUNK_TILES * j + l + VLeft;
      const uint16_t tile = c.floor[k][l];
      if (tx < 0 || tx >= VWidth || tile == NO_FLOOR || TILE_PIXELS * tx >= Screen::vmemX) continue;
      DrawCachedFloor(static_cast<uint16_t>(TILE_PIXELS * tx), static_cast<uint16_t>(TILE_PIXELS * ty),
                      shapeOf(tile), frameOf(tile));
    }
  }
}

bool TViewArea::drawn(int i, int j, const TShapeItem& item, int& tx, int& ty) const {
  const TShapeType shape = shapeOf(item.shapeID);
  if (shape < FIRST_OBJECT_SHAPE) return false;  // a ground tile has no coded frames to draw
  if (item.lift >= Common::liftLimit) return false;
  tx = CHUNK_TILES * j + VLeft + item.x;
  ty = CHUNK_TILES * i + VTop + item.y;
  if (tx < 0 || ty < 0) return false;
  // Without clipping, an item whose reference tile lies right of or below the view stays in, since
  // its picture extends left and up from there.
  return !(clipping && (tx >= VWidth || ty >= VHeight));
}

namespace {
// Each lift moves the picture 4 pixels left, and referenceY moves it up as much: tile 3 at lift 2
// gives 24 + 7 - 8 = 23.
int16_t referenceX(int tx, const TShapeItem& item) {
  return static_cast<int16_t>(TILE_PIXELS * tx + REFERENCE_PIXEL - LIFT_PIXELS * item.lift);
}
int16_t referenceY(int ty, const TShapeItem& item) {
  return static_cast<int16_t>(TILE_PIXELS * ty + REFERENCE_PIXEL - LIFT_PIXELS * item.lift);
}
TDrawFlags itemFlags(const TShapeItem& item) { return isRotated(item.shapeID) ? flagBit(rotated) : 0; }
}  // namespace

bool TViewArea::drawItems(int i, int j, const TChunkArea& c, int32_t animation) const {
  bool animated = false;
  for (const TShapeItem& item : c.items) {
    Assert(shapeOf(item.shapeID) >= FIRST_OBJECT_SHAPE);
    int tx = 0, ty = 0;
    if (!drawn(i, j, item, tx, ty)) continue;
    DrawCachedShape(referenceX(tx, item), referenceY(ty, item), static_cast<int16_t>(shapeOf(item.shapeID)),
                    frameOf(item.shapeID), animation, itemFlags(item));
    animated |= isAnimated(item.shapeID);
  }
  return animated;
}

TViewHit TViewArea::itemAt(int16_t px, int16_t py, int32_t animation) const {
  // The walk follows the order of draw, and a later match replaces an earlier one. The pointer in
  // the hit refers into a chunk's list and ends with reinit.
  TViewHit hit;
  for (int i = 0; i < CHeight; ++i)
    for (int j = 0; j < CWidth; ++j)
      for (const TShapeItem& item : chunk_[j + CWidth * i].items) {
        int tx = 0, ty = 0;
        if (!drawn(i, j, item, tx, ty)) continue;
        if (CachedShapeCovers(referenceX(tx, item), referenceY(ty, item), static_cast<int16_t>(shapeOf(item.shapeID)),
                              frameOf(item.shapeID), animation, itemFlags(item), px, py))
          hit = {&item, tx, ty};
      }
  return hit;
}
