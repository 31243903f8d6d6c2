// The atlas's pictures: the game view's composition (DrawView) and drawing (the view area) of one
// picture at a time, in slices that fit the off-screen buffer's 200 rows, and the halving from
// one level to the next.

#include <algorithm>
#include <cstring>
#include <vector>

#include "batch/Atlas.h"
#include "gamefiles/U7Types.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "views/MGameVw.h"

namespace {

constexpr int LIFT_PIXELS = 4;
constexpr int LIFTS = 16;
constexpr int FRAME_HEADER_BYTES = 8;      // xRight, xLeft, yAbove, yBelow
constexpr int FRAME_OFFSET_MASK = 0xFFFF;  // a frame lies within the first 64 KB of its record
constexpr int BUFFER_COLUMNS = VMEM_FULL;  // the widest buffer the drawing clips to
constexpr int BUFFER_TILES_X = BUFFER_COLUMNS / TILE_PIXELS, BUFFER_TILES_Y = BUFFER_ROWS / TILE_PIXELS;
// A reach beyond this is taken as damaged data: the pictures would be drawn in slices of one tile.
constexpr int MAX_MARGIN = BUFFER_TILES_Y - 1;
constexpr int MAX_COMPOSE = 255;  // DrawView takes the extent of its tiles in 8 bits

uint16_t u16At(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The largest extents of the frame headers of one record, in pixels: how far a frame reaches
// left of or above its reference point (either way, since a rotated frame is transposed) and
// right of or below it.
struct TExtents {
  int before = 0, after = 0;
  void add(std::span<const uint8_t> header) {
    if (header.size() < FRAME_HEADER_BYTES) return;
    const int xRight = u16At(header, 0), xLeft = u16At(header, 2), yAbove = u16At(header, 4),
              yBelow = u16At(header, 6);
    before = std::max({before, xLeft, yAbove});
    after = std::max({after, xRight, yBelow});
  }
};

void addRecordExtents(int32_t shape, TExtents& e) {
  TShapeRecord record;
  const bool whole = LoadInCache(shape, record);
  const uint32_t frames = codedFrameCount(record.bytes);
  for (uint32_t f = 0; f < frames; ++f) {
    if (whole) {
      const size_t at = 4 + 4 * size_t{f};
      if (at + 4 > record.bytes.size()) break;
      const size_t offset = u16At(record.bytes, at) & FRAME_OFFSET_MASK;
      if (offset + FRAME_HEADER_BYTES <= record.bytes.size()) e.add(record.bytes.subspan(offset, FRAME_HEADER_BYTES));
    } else {
      MemBlock frame;
      uint16_t size = 0;
      Shapes::shapeFile->getFrame(static_cast<uint32_t>(shape), f, frame, size);
      if (frame) e.add(frame.span().first(std::min<size_t>(size, frame.size())));
    }
  }
}

// A slice of a picture: tiles across and down that, with the margin, fit the buffer.
int sliceTiles(int limit, int margin) {
  int tiles = ATLAS_TOP_TILES;
  while (tiles > 1 && tiles + margin > limit) tiles /= 2;
  return tiles;
}

}  // namespace

TAtlasReach atlasReach(uint8_t liftLimit) {
  TExtents e;
  {
    // Damaged records are logged when they are drawn, not here.
    TCheckLog unlogged;
    TKeepChecks keep(unlogged);
    const uint32_t records = std::min<uint32_t>(Shapes::shapeFile ? Shapes::shapeFile->getCount() : 0, NB_SHAPES);
    for (uint32_t s = FIRST_OBJECT_SHAPE; s < records; ++s) addRecordExtents(static_cast<int32_t>(s), e);
  }
  const int topLift = std::clamp<int>(liftLimit, 1, LIFTS) - 1;
  TAtlasReach r;
  // An item drawn at lift z moves 4z pixels up and left: it reaches further into what lies above
  // and left of its tile, never further right or down.
  r.margin = std::min((TILE_PIXELS - 1 + e.after) / TILE_PIXELS, MAX_MARGIN);
  r.right = r.down = (e.before + LIFT_PIXELS * topLift) / TILE_PIXELS + 1;
  return r;
}

void drawAtlasPicture(int32_t tileX, int32_t tileY, const TAtlasReach& reach, std::span<uint8_t> out) {
  const int m = reach.margin;
  const int across = sliceTiles(BUFFER_TILES_X, m), down = sliceTiles(BUFFER_TILES_Y, m);
  const int viewX = across + m, viewY = down + m;  // tiles of the view: the margin and the slice
  const int composeX = std::min(viewX + reach.right, MAX_COMPOSE), composeY = std::min(viewY + reach.down, MAX_COMPOSE);
  const int bufferX = viewX * TILE_PIXELS;
  // The drawing clips its rows at 200 whatever the width: the buffer has them all.
  std::vector<uint8_t> buffer(static_cast<size_t>(bufferX) * BUFFER_ROWS);
  const auto chunks = [](int tiles) { return static_cast<uint8_t>((CHUNK_TILES - 1 + tiles) / CHUNK_TILES + 1); };
  TViewArea area(chunks(composeX), chunks(composeY));
  area.setClip(false);
  area.setWidthHeight(static_cast<uint8_t>(viewX), static_cast<uint8_t>(viewY));
  uint8_t* const savedMem = Screen::videoMem;
  const int16_t savedX = Screen::vmemX;
  struct TRestore {
    uint8_t* mem;
    int16_t x;
    ~TRestore() {
      Screen::videoMem = mem;
      Screen::vmemX = x;
    }
  } restore{savedMem, savedX};
  Screen::videoMem = buffer.data();
  Screen::vmemX = static_cast<int16_t>(bufferX);
  for (int sy = 0; sy < ATLAS_TOP_TILES; sy += down)
    for (int sx = 0; sx < ATLAS_TOP_TILES; sx += across) {
      std::fill(buffer.begin(), buffer.end(), uint8_t{0});
      area.reinit();
      DrawView(static_cast<int16_t>(tileX + sx - m), static_cast<int16_t>(tileY + sy - m),
               static_cast<uint8_t>(composeX), static_cast<uint8_t>(composeY), area);
      area.draw(0);  // the animations at their first step, as the game view starts
      const size_t rowBytes = static_cast<size_t>(across) * TILE_PIXELS;
      for (int row = 0; row < down * TILE_PIXELS; ++row) {
        const uint8_t* from = buffer.data() + static_cast<size_t>(m * TILE_PIXELS + row) * bufferX + m * TILE_PIXELS;
        uint8_t* to = out.data() + static_cast<size_t>(sy * TILE_PIXELS + row) * ATLAS_PICTURE + sx * TILE_PIXELS;
        std::memcpy(to, from, rowBytes);
      }
    }
}

uint8_t modeOfFour(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  if (b == c && c == d) return b;         // three or four of b
  if (a == b || a == c || a == d) return a;  // two of a, and no other colour has more
  if (b == c || b == d) return b;
  if (c == d) return c;
  return a;  // four colours: the first
}

void halvePicture(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride) {
  for (int y = 0; y + 1 < h; y += 2) {
    const uint8_t* top = src + static_cast<size_t>(y) * srcStride;
    const uint8_t* bottom = top + srcStride;
    uint8_t* to = dst + static_cast<size_t>(y / 2) * dstStride;
    for (int x = 0; x + 1 < w; x += 2) to[x / 2] = modeOfFour(top[x], top[x + 1], bottom[x], bottom[x + 1]);
  }
}
