#include "views/MEdChunk.h"

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/Favourites.h"
#include "views/MGameVw.h"
#include "views/ShapeLst.h"

namespace {

// ---- Geometry: the template at (40, 40), tile (x, y) at tile (x + 5, y + 5) of the view

constexpr int TEMPLATE_TILE_OFFSET = 5;
constexpr int TEMPLATE_LEFT = TEMPLATE_TILE_OFFSET * TILE_PIXELS;             // 40
constexpr int TEMPLATE_RIGHT = TEMPLATE_LEFT + CHUNK_TILES * TILE_PIXELS;     // 168, past the last pixel
// The margin of 5 tiles plus the 16 of the template: its last tile lies in view tile 20.
constexpr uint8_t VIEW_TILES = 21;
constexpr uint8_t MARK_COLOUR = 232;
constexpr int16_t NO_TILE = -1;

// ---- The side panel

constexpr uint8_t HEADING_COLOUR = 2, NAME_COLOUR = 165;
constexpr int FLOOR_ROW = 21, NAME_ROW = 22, CHUNK_ROW = 23, REFS_ROW = 24;
constexpr int FLOOR_SHAPE_COL = 32, FLOOR_FRAME_COL = 36, FLOOR_BIT_COL = 39;
constexpr int CHUNK_VALUE_COL = 32, REFS_VALUE_COL = 31;
constexpr uint8_t REFS_WIDTH = 4;

// ---- Keys

constexpr char SCAN_F6 = Scan::f1 + 5, SCAN_F7 = Scan::f1 + 6;
constexpr TShapeType LOWEST_SHAPE = 0;
constexpr TShapeType LOWEST_NAMED_SHAPE = FIRST_OBJECT_SHAPE;
constexpr uint16_t ROTATED_BIT = 0x8000;
// Clears the low four bits, leaving a chunk's first tile; 12 bits suffice, as the largest
// position, 3071, is 0xBFF.
constexpr int32_t CHUNK_ALIGN = 0xFF0;

// Guards both templateValue and paintTile, so an id beyond the file gives value 0 and is never
// painted.
bool validTemplate() { return Common::chunkID < NB_CHUNK_TEMPLATES; }

// The template value of tile (x, y); 0 for a template beyond the file.
TShapeID templateValue(int x, int y) {
  if (!validTemplate()) return 0;
  return (*ChnkFile::chunksFile->get(Common::chunkID))[y][x];
}

bool onTemplate(int16_t x, int16_t y) {
  return x >= TEMPLATE_LEFT && x < TEMPLATE_RIGHT && y >= TEMPLATE_LEFT && y < TEMPLATE_RIGHT;
}

// The template tile of pixel (x, y), computed on the unsigned 16-bit difference, so that a point
// left of or above the template gives a large number.
uint16_t tileOf(int16_t v) { return static_cast<uint16_t>(static_cast<uint16_t>(v - TEMPLATE_LEFT) / TILE_PIXELS); }

void drawPanel() {
  outXY(SIDE_KEY_COL, 17, "  CHUNK item  ", HEADING_COLOUR);
  sideKey(18, "F:", "find by name");
  sideKey(19, "F7:", "find chunk", 29);
  outXY(SIDE_KEY_COL, SHAPE_LIST_SELECTION_ROW, "Selct=   -  - ", LABEL_COLOUR);
  outXY(SIDE_KEY_COL, FLOOR_ROW, "Floor=   -  - ", LABEL_COLOUR);
  outXY(SIDE_KEY_COL, CHUNK_ROW, "Chunk=   ", LABEL_COLOUR);
  outXY(CHUNK_VALUE_COL, CHUNK_ROW, IntToHex(Common::chunkID, 3), KEY_COLOUR);
  outXY(SIDE_KEY_COL, REFS_ROW, "Refs=", LABEL_COLOUR);
  outXY(REFS_VALUE_COL, REFS_ROW, StrL(MEdChunk::references, REFS_WIDTH), KEY_COLOUR);
}

// The area must be emptied and placed before the template goes in. The final copyScreen brings the
// picture to the screen; MouseEditChunk repeats that call to wipe its mark.
void drawTemplate(TViewArea& area) {
  fillGray();
  area.reinit();
  area.setWidthHeight(VIEW_TILES, VIEW_TILES);
  area.setTopLeft(TEMPLATE_TILE_OFFSET, TEMPLATE_TILE_OFFSET);
  DrawChunkBase(Common::chunkID, area.getChunkArea(0, 0));
  area.draw(0);
  copyScreen();
}

// Ctrl + right button on tile (x, y): the selected shape into the template, on disk at once. An
// object goes into a template unrotated; a ground tile keeps its top bit.
void paintTile(int x, int y) {
  using Common::selShapeID;
  if (!shapeListHasMember(LOWEST_SHAPE, isChunkShape)) {
    errorMsg(NO_SHAPE_OF_KIND);
    return;
  }
  if (!validTemplate()) return;
  beginStroke("Paint template");
  if (shapeOf(selShapeID) >= FIRST_OBJECT_SHAPE) selShapeID &= static_cast<uint16_t>(~ROTATED_BIT);
  TChunksFile& chunks = *ChnkFile::chunksFile;
  (*chunks.get(Common::chunkID))[y][x] = selShapeID;
  // Not synced here: the step's commit (at the button's release) syncs U7CHUNKS. Write-ahead
  // order holds without it, since the file layer hands a write to the journal before the write
  // itself: the journal appends the old bytes of the 512-byte block and waits for fdatasync of
  // the journal before the new bytes go even into the stream's buffer, so they cannot reach the
  // disk before their entry; the stroke's later tiles in the same block need no entry, as the
  // bytes that a rollback puts back are on the disk already.
  chunks.modify();
}

void findByName() {
  using Common::selShapeID;
  int16_t shape = static_cast<int16_t>(shapeOf(selShapeID));
  if (findShapeByName(shape, LOWEST_NAMED_SHAPE, Favourites::filter(isChunkShape)))
    selShapeID = static_cast<uint16_t>((selShapeID & ROTATED_BIT) | static_cast<uint16_t>(shape));
}

// F7: from the current chunk on, the next map slot in row order that uses the template, wrapping
// from the bottom-right of the world to the top-left; the game view opens there.
void findNextReference() {
  using namespace Common;
  // Without this test the search would go round the whole world and end where it began.
  if (MEdChunk::references == 0) {
    errorMsg("Chunk not referenced !");
    return;
  }
  // The centre of the current chunk: position 1234 is cut to 1232 and becomes 1240.
  int32_t x = (posX & CHUNK_ALIGN) + CHUNK_TILES / 2, y = (posY & CHUNK_ALIGN) + CHUNK_TILES / 2;
  constexpr int32_t WORLD_SLOTS = (WORLD_TILES / CHUNK_TILES) * (WORLD_TILES / CHUNK_TILES);
  // Each turn steps before it tests, so the current chunk comes last, after 192 x 192 steps; a
  // template used just once leads back to its own slot.
  for (int32_t step = 0; step < WORLD_SLOTS; ++step) {
    // Centres never land on 3072 itself: "reaching" the edge is passing it.
    x += CHUNK_TILES;
    if (x >= WORLD_TILES) {
      x -= WORLD_TILES;
      y += CHUNK_TILES;
      if (y >= WORLD_TILES) y -= WORLD_TILES;
    }
    regionID = regionOfTile(x, y);
    if ((*RegsFile::regionsFile->get(static_cast<TRegionID>(regionID)))[chunkInRegion(y)][chunkInRegion(x)] == chunkID)
      break;
  }
  // The position stored is a centre, which is what HandleGameView expects on entry.
  setPos(x, y);
  content = gameView;
}

void leftClick(int16_t x, int16_t y) {
  using namespace Common;
  if (!onTemplate(x, y)) return;
  // The pointer handler leaves the template's own value in shapeID even while Ctrl previews the
  // selection, so the selection has to be put there here.
  if (CtrlKey()) shapeID = selShapeID;
  lastContent = editChunk;
  content = shapeView;
}

void rightClick(int16_t x, int16_t y) {
  if (onTemplate(x, y) && CtrlKey())
    paintTile(tileOf(x), tileOf(y));
  else
    Common::content = editMap;
}

void extendedKey(char c) {
  using namespace Common;
  if (c == SCAN_F6)
    content = lastContent == editView ? editView : gameView;
  else if (c == SCAN_F7)
    findNextReference();
  else
    shapeListKey(c, selShapeID, LOWEST_SHAPE, Favourites::filter(isChunkShape));
}

void act(char ch) {
  int16_t x, y;
  mouseXY(x, y);
  switch (ch) {
    case CLICK_LEFT: leftClick(x, y); break;
    case CLICK_RIGHT: rightClick(x, y); break;
    case '-': Common::content = editMap; break;
    case 'F':
    case 'f': findByName(); break;
    case EXTENDED: extendedKey(readkey2()); break;
    case 'B':
    case 'b':
    case 'O':
    case 'o':
    case 'G':
    case 'g': favouriteKey(ch, Common::selShapeID, LOWEST_SHAPE, isChunkShape); break;
    case EV_REDRAW:
      // The region map may have changed under the editor (an undo): the references again.
      MEdChunk::references = countChunkReferences(Common::chunkID);
      drawPanel();
      break;
    default: break;
  }
}

}  // namespace

void MEdChunk::reset() {
  references = 0;
  oldCtrl = false;
}

// A template used twice in a region counts twice. The sum can reach 144 x 256 = 36,864, too large
// for int16_t.
int32_t countChunkReferences(uint16_t chunkID) {
  int32_t n = 0;
  for (int r = 0; r < NB_REGIONS; ++r) {
    const TRegion& region = *RegsFile::regionsFile->get(static_cast<TRegionID>(r));
    for (const auto& row : region)
      for (const auto& slot : row) n += slot == chunkID ? 1 : 0;
  }
  return n;
}

void MouseEditChunk(int16_t x, int16_t y) {
  using namespace Common;
  const uint16_t cx = tileOf(x), cy = tileOf(y);
  const bool ctrl = CtrlKey();
  // Repaints the mark when the tile or the Ctrl state changes, not at each call. Left of the
  // template, x = 30 gives 65526 / 8 = 8190, which matches no tile.
  if (cx != lastX || cy != lastY || ctrl != MEdChunk::oldCtrl) {
    if (lastX >= 0) {
      copyScreen();
      mouseCur(0);
    }
    lastX = static_cast<int16_t>(cx);
    lastY = static_cast<int16_t>(cy);
    if (x >= TEMPLATE_LEFT && y >= TEMPLATE_LEFT && cx < CHUNK_TILES && cy < CHUNK_TILES) {
      mouseCur(1);
      shapeID = ctrl ? selShapeID : templateValue(cx, cy);
      // Template column 3 becomes view column 8, pixel 64, which is 40 + 3 x 8.
      const int16_t tx = static_cast<int16_t>(cx + TEMPLATE_TILE_OFFSET), ty = static_cast<int16_t>(cy + TEMPLATE_TILE_OFFSET);
      FillBox(static_cast<int16_t>(tx * TILE_PIXELS), static_cast<int16_t>(ty * TILE_PIXELS), TILE_PIXELS, TILE_PIXELS,
              MARK_COLOUR);
      DrawShapeBox(tx, ty, 0);
    } else {
      lastX = NO_TILE;
    }
  }
  if (onTemplate(x, y)) {
    // Undoes the preview's change to shapeID, so that the panel and a later click get the tile's
    // real value.
    shapeID = templateValue(cx, cy);
    shapeType = static_cast<int16_t>(shapeOf(shapeID));
    shapeFrame = static_cast<int16_t>(frameOf(shapeID));
    outXY(FLOOR_SHAPE_COL, FLOOR_ROW, IntToHex(shapeOf(shapeID), 3), VALUE_COLOUR);
    outXY(FLOOR_FRAME_COL, FLOOR_ROW, IntToHex(frameOf(shapeID), 2), VALUE_COLOUR);
    outXY(FLOOR_BIT_COL, FLOOR_ROW, IntToHex(shapeID >> 15, 1), VALUE_COLOUR);
    outXY(SIDE_KEY_COL, NAME_ROW, getShapeTitle14(), NAME_COLOUR);
  } else {
    // Eight characters, columns 32 to 39, overwrite the shape, frame and top bit digits together.
    outXY(FLOOR_SHAPE_COL, FLOOR_ROW, "   -  - ", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, NAME_ROW, std::string(SHAPE_TITLE, ' '), VALUE_COLOUR);
  }
  MEdChunk::oldCtrl = ctrl;
}

void HandleEditChunk() {
  using namespace Common;
  changeVmemX(VMEM_PANEL);
  SetupScreen(0);
  lastX = NO_TILE;
  TViewArea& area = newEventArea(1, 1);
  selShapeID = shapeID;
  shapeListInit(selShapeID, LOWEST_SHAPE, isChunkShape);
  MEdChunk::references = countChunkReferences(chunkID);
  drawPanel();
  while (content == editChunk) {
    drawTemplate(area);
    shapeListDraw(selShapeID, LOWEST_SHAPE, Favourites::filter(isChunkShape));
    drawFavouritesLine();
    lastX = NO_TILE;
    act(standardEvent(waitEvent(flagBit(palAnim) | flagBit(mouseDown), MouseEditChunk)));
  }
  waitMouseUp();
  mouseCur(0);
  selShapeID = 0;
}
