#include "views/MZoomed.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"

namespace {

// ---- Geometry of the map

constexpr int MAP_LEFT = 4, MAP_TOP = 4;
constexpr int CHUNK_PIXELS = CHUNK_TILES;  // one pixel per tile
constexpr int VIEW_CHUNKS = 12, FULL_VIEW_CHUNKS = 19;
constexpr int MAP_RIGHT = MAP_LEFT + VIEW_CHUNKS * CHUNK_PIXELS - 1;            // 195
constexpr int FULL_MAP_RIGHT = MAP_LEFT + FULL_VIEW_CHUNKS * CHUNK_PIXELS - 1;  // 307
constexpr int MAP_BOTTOM = MAP_TOP + VIEW_CHUNKS * CHUNK_PIXELS - 1;            // 195
constexpr int MAP_CELLS = VIEW_CHUNKS * CHUNK_PIXELS;                           // 192
constexpr int WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;                         // 192
// Clears the tile within the chunk: 0x123 becomes 0x120.
constexpr int32_t CHUNK_ALIGN = 0xFF0;  // the chunk-aligned part of a position
// Half of the 12 chunks, 96 tiles. The full-screen map shows 19 columns but uses the same shift.
constexpr int32_t VIEW_SHIFT = 6 * CHUNK_TILES;  // from the centre of the view to its top-left
constexpr int16_t FULL_FRAME = 312;
constexpr int16_t PANEL_FRAME = 200;

// ---- Scrolling

constexpr int32_t STEP_CHUNK = CHUNK_TILES, STEP_FAR = 128, STEP_EDGE = 64;
constexpr char SCAN_F3 = Scan::f1 + 2, SCAN_F6 = Scan::f1 + 5;

// ---- The side panel

constexpr uint8_t NAME_COLOUR = 165;
constexpr int FLOOR_ROW = 20, NAME_ROW = 21, SELECTION_ROW = 22;
constexpr int16_t ZOOMED_BOTTOM = 18, EDITOR_BOTTOM = 21;
constexpr int16_t POINTER_TO_GAME = 104;

// ---- The region editor's palette

constexpr int PALETTE_COLS = 5, PALETTE_ROWS = 7;
constexpr int PALETTE_X = 215, PALETTE_Y = 21, PALETTE_STEP = 20;
// The hit area starts one pixel left of and above the first picture. It spans 5 by 7 steps of 20
// pixels, hence 214 + 100 - 1 = 313 and 20 + 140 - 1 = 159.
constexpr int PALETTE_HIT_X = 214, PALETTE_HIT_Y = 20, PALETTE_HIT_RIGHT = 313, PALETTE_HIT_BOTTOM = 159;
// A 16-pixel picture with one pixel of outline on each side.
constexpr int16_t SELECTION_BOX = 18;
constexpr uint8_t SELECTION_COLOUR = 1, ERASE_COLOUR = 0, HIGHLIGHT_COLOUR = 224;
constexpr int16_t NO_CELL = -1;

uint32_t screenOffset(int x, int y) { return static_cast<uint32_t>(y * SCREEN_W + x); }

bool isGround(TShapeID word) { return shapeOf(word) < FIRST_OBJECT_SHAPE; }

bool fullScreen() { return Screen::vmemX == VMEM_FULL; }

int mapRight() { return fullScreen() ? FULL_MAP_RIGHT : MAP_RIGHT; }

bool insideMap(int16_t x, int16_t y, int right) { return x >= MAP_LEFT && x <= right && y >= MAP_TOP && y <= MAP_BOTTOM; }

// The world tile under map pixel (x, y) of the view whose top-left is (posX, posY).
int32_t tileX(int16_t x) { return ((Common::posX & CHUNK_ALIGN) + x - MAP_LEFT) % WORLD_TILES; }
// The map is drawn from whole chunks, so the position is aligned before the pixel is added. With
// posY 0x123, pixel 20 is tile 288 + 20 - 4 = 304.
int32_t tileY(int16_t y) { return ((Common::posY & CHUNK_ALIGN) + y - MAP_TOP) % WORLD_TILES; }

uint16_t regionOfWorldChunk(int32_t chunkCol, int32_t chunkRow) {
  return static_cast<uint16_t>((chunkRow / CHUNKS_PER_ROW) * REGIONS_PER_ROW + chunkCol / CHUNKS_PER_ROW);
}

int32_t wrapChunk(int32_t chunk) { return ((chunk % WORLD_CHUNKS) + WORLD_CHUNKS) % WORLD_CHUNKS; }

// The region map's slot for world chunk (chunkCol, chunkRow), both wrapped into the world.
TChunkID slotTemplate(int32_t chunkCol, int32_t chunkRow) {
  chunkCol = wrapChunk(chunkCol);
  chunkRow = wrapChunk(chunkRow);
  const TRegion* region = RegsFile::regionsFile->get(static_cast<TRegionID>(regionOfWorldChunk(chunkCol, chunkRow)));
  return (*region)[chunkRow % CHUNKS_PER_ROW][chunkCol % CHUNKS_PER_ROW];
}

constexpr int LAST_TILE = CHUNK_TILES - 1;

// The word a tile is coloured from: its own, or, for an object shape, in turn the one to its
// left, right, above and below, each tried only while the word so far is still an object.
TShapeID groundWord(const TChunk& chunk, int i, int j) {
  // Neighbours are sought within this template only, so the tiles at its border have fewer to try.
  TShapeID w = chunk[i][j];
  if (!isGround(w) && j > 0) w = chunk[i][j - 1];
  if (!isGround(w) && j < LAST_TILE) w = chunk[i][j + 1];
  if (!isGround(w) && i > 0) w = chunk[i - 1][j];
  if (!isGround(w) && i < LAST_TILE) w = chunk[i + 1][j];
  // Still an object when no neighbour tried was ground, so the caller has to test the word again.
  return w;
}

}  // namespace

void MZoomed::reset() { chunkStart = 0; }

// Sets the three shared values together, so that shape number and frame always belong to the word.
void setCurrentShape(TShapeID word) {
  Common::shapeID = word;
  Common::shapeType = static_cast<int16_t>(shapeOf(word));
  Common::shapeFrame = static_cast<int16_t>(frameOf(word));
}

uint8_t TGroundColours::colour(TShapeID word) {
  // A reference into the table, so the colour found below is kept there. A negative entry means
  // not looked up yet; colours run from 0 to 255 and cannot be mistaken for it.
  int16_t& known = memo_[word & GROUND_WORD_BITS];
  if (known < 0) known = groundColour(word);
  return static_cast<uint8_t>(known);
}

// One fixed pixel of the frame stands for the whole tile. Frames lie one after another at
// TILE_FRAME_BYTES each, and a frame that the record is too short for gives NO_GROUND_COLOUR.
uint8_t groundColour(TShapeID word) {
  TShapeRecord rec;
  LoadInCache(shapeOf(word), rec);
  const uint64_t at = uint64_t{frameOf(word)} * TILE_FRAME_BYTES + GROUND_COLOUR_PIXEL;
  if (at >= rec.bytes.size()) return NO_GROUND_COLOUR;
  return FixColor(rec.bytes[at]);
}

// Fills pixels row by row and returns the word used for the last tile, which DrawChunk makes the
// current shape. colours may be null; every ground tile then loads its shape record again.
TShapeID chunkPixels(TChunkID chunkID, TChunkPixels& pixels, TGroundColours* colours) {
  const TChunk& chunk = *ChnkFile::chunksFile->get(chunkID);
  TShapeID w = 0;
  for (int i = 0; i < CHUNK_TILES; ++i)
    for (int j = 0; j < CHUNK_TILES; ++j) {
      const TShapeID own = chunk[i][j];
      // A template is drawn again and again: its check is logged once per run.
      AssertOnce(isGround(own) || !isRotated(own), ChnkFile::chunksFile->F.path().native(), chunkID);
      w = groundWord(chunk, i, j);
      uint8_t colour = NO_GROUND_COLOUR;
      if (isGround(w)) colour = colours ? colours->colour(w) : groundColour(w);
      pixels[CHUNK_TILES * i + j] = colour;
    }
  return w;
}

TTemplateColours::TTemplateColours()
    : pixels_(new TChunkPixels[NB_CHUNK_TEMPLATES]), lastWord_(NB_CHUNK_TEMPLATES), known_(NB_CHUNK_TEMPLATES) {}

const TChunkPixels& TTemplateColours::of(TChunkID id) {
  if (id >= NB_CHUNK_TEMPLATES) {
    lastDrawn_ = chunkPixels(id, refused_, &ground_);
    return refused_;
  }
  if (!known_[id]) {
    lastWord_[id] = chunkPixels(id, pixels_[id], &ground_);
    known_[id] = true;
  }
  lastDrawn_ = lastWord_[id];
  return pixels_[id];
}

void TTemplateColours::forget() {
  ground_ = TGroundColours();
  known_.assign(known_.size(), false);
}

void DrawChunk(TChunkID chunkID, uint32_t adr, TTemplateColours* colours) {
  TChunkPixels own;
  const TChunkPixels* pixels = &own;
  TShapeID last;
  if (colours) {
    pixels = &colours->of(chunkID);
    last = colours->lastDrawn();
  } else {
    last = chunkPixels(chunkID, own);
  }
  uint8_t* screen = platform().screen();
  if (uint64_t{adr} + uint64_t{SCREEN_W} * (CHUNK_TILES - 1) + CHUNK_TILES <= SCREEN_BYTES) {
    for (int i = 0; i < CHUNK_TILES; ++i)
      std::memcpy(screen + adr + SCREEN_W * i, pixels->data() + CHUNK_TILES * i, CHUNK_TILES);
  } else {
    for (int i = 0; i < CHUNK_TILES; ++i)
      for (int j = 0; j < CHUNK_TILES; ++j) {
        const uint64_t at = uint64_t{adr} + uint64_t{SCREEN_W} * i + j;
        if (at < SCREEN_BYTES) screen[at] = (*pixels)[CHUNK_TILES * i + j];
      }
  }
  setCurrentShape(last);
}

void DrawZoomedMap(bool fulls, TTemplateColours* colours) {
  const int cols = fulls && fullScreen() ? FULL_VIEW_CHUNKS : VIEW_CHUNKS;
  const int32_t firstCol = Common::posX / CHUNK_TILES, firstRow = Common::posY / CHUNK_TILES;
  // The region map holds one region at a time: the slots are taken region by region (the view
  // meets at most six), then drawn row by row.
  std::array<TChunkID, VIEW_CHUNKS * FULL_VIEW_CHUNKS> slots;
  for (int r = 0; r < VIEW_CHUNKS;) {
    const int32_t row = wrapChunk(firstRow + r);
    const int rows = std::min(VIEW_CHUNKS - r, CHUNKS_PER_ROW - row % CHUNKS_PER_ROW);
    for (int c = 0; c < cols;) {
      const int32_t col = wrapChunk(firstCol + c);
      const int n = std::min(cols - c, CHUNKS_PER_ROW - col % CHUNKS_PER_ROW);
      const TRegion& region = *RegsFile::regionsFile->get(static_cast<TRegionID>(regionOfWorldChunk(col, row)));
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < n; ++j)
          slots[(r + i) * cols + c + j] = region[row % CHUNKS_PER_ROW + i][col % CHUNKS_PER_ROW + j];
      c += n;
    }
    r += rows;
  }
  for (int r = 0; r < VIEW_CHUNKS; ++r)
    for (int c = 0; c < cols; ++c)
      DrawChunk(slots[r * cols + c], screenOffset(MAP_LEFT + CHUNK_PIXELS * c, MAP_TOP + CHUNK_PIXELS * r), colours);
}

// ---- Zoomed map

namespace {

// The template of world tile (x, y)'s slot, with regionID set to its region.
TChunkID placeOf(int32_t x, int32_t y) {
  Common::regionID = regionOfTile(x, y);
  return slotTemplate(x / CHUNK_TILES, y / CHUNK_TILES);
}

// Takes the region from Common::regionID, so placeOf must have run for the same tile before.
void showPlace(int32_t x, int32_t y, TChunkID chunk) {
  showTile(x, y);
  showRegion(Common::regionID);
  showChunk(chunk);
}

// The arrows, Home, End, PgUp and PgDn of the zoomed map; true when c was one of them.
bool keyScroll(char c) {
  using Common::posX, Common::posY;
  switch (c) {
    case Scan::left: setPos(posX - STEP_CHUNK, posY); return true;
    case Scan::right: setPos(posX + STEP_CHUNK, posY); return true;
    case Scan::up: setPos(posX, posY - STEP_CHUNK); return true;
    case Scan::down: setPos(posX, posY + STEP_CHUNK); return true;
    // Home and End go sideways, PgUp and PgDn up and down, by 8 chunks each. With 12 chunks in
    // view, 4 of the old ones stay in sight.
    case Scan::home: setPos(posX - STEP_FAR, posY); return true;
    case Scan::end: setPos(posX + STEP_FAR, posY); return true;
    case Scan::pgUp: setPos(posX, posY - STEP_FAR); return true;
    case Scan::pgDn: setPos(posX, posY + STEP_FAR); return true;
    default: return false;
  }
}

// The edge-scroll characters #1..#9 (the numeric keypad's directions); true when c was one.
bool edgeScroll(char c) {
  if (c < directionsKey[0] || c > directionsKey[8]) return false;
  const int k = c - directionsKey[0];
  // k = 5 gives dx = 1 and dy = 0, which is 64 tiles or 4 chunks to the right. The middle one, k =
  // 4, moves nothing but still counts as handled.
  const int dx = k % 3 - 1, dy = k / 3 - 1;
  setPos(Common::posX + STEP_EDGE * dx, Common::posY + STEP_EDGE * dy);
  return true;
}

// Called in pairs, with -VIEW_SHIFT on entry and +VIEW_SHIFT on leaving. An unpaired call would
// let the position drift by 96 tiles at each visit.
void moveView(int32_t d) { setPos(Common::posX + d, Common::posY + d); }

void zoomedLegend() {
  sideKey(3, "- or Right Btn", "");
  outXY(SIDE_MEANING_COL, 4, "zoom out", MEANING_COLOUR);
  sideKey(6, "+ or Left Btn", "");
  outXY(SIDE_MEANING_COL, 7, "zoom in", MEANING_COLOUR);
  sideKey(9, "arrows:", "scroll", 33);
  sideKey(10, "F3:", "full-screen", 29);
  sideKey(11, "F6:", "editor", 29);
  sideKey(13, "!:", "auto-scroll");
  sideKey(14, "N:", std::string("teleport") + '\x1A' + "NPC");
  outXY(SIDE_KEY_COL, FLOOR_ROW, "Floor=   -  - ", LABEL_COLOUR);
}

void setupZoomedMap() {
  if (fullScreen()) {
    FillBox(FULL_FRAME, 0, SCREEN_W - FULL_FRAME, SCREEN_H, 0);
    DrawFrame(FULL_FRAME);
    return;
  }
  SetupScreen(ZOOMED_BOTTOM);
  zoomedLegend();
  DrawFrame(PANEL_FRAME);
}

}  // namespace

void MouseZoomedMap(int16_t x, int16_t y) {
  using namespace Common;
  int32_t tx, ty;
  if (insideMap(x, y, mapRight())) {
    tx = tileX(x);
    ty = tileY(y);
  } else {
    // Off the map the panel describes the centre of the view, which lies 96 tiles from the shifted
    // position.
    tx = (posX + VIEW_SHIFT) % WORLD_TILES;
    ty = (posY + VIEW_SHIFT) % WORLD_TILES;
  }
  const TChunkID chunk = placeOf(tx, ty);
  setCurrentShape((*ChnkFile::chunksFile->get(chunk))[tileInChunk(ty)][tileInChunk(tx)]);
  // There is no panel in full screen, but region and current shape have been set by now all the
  // same.
  if (fullScreen()) return;
  showPlace(tx, ty, chunk);
  outXY(32, FLOOR_ROW, IntToHex(shapeOf(shapeID), 3), VALUE_COLOUR);
  outXY(36, FLOOR_ROW, IntToHex(frameOf(shapeID), 2), VALUE_COLOUR);
  outXY(39, FLOOR_ROW, IntToHex(shapeID >> 15, 1), VALUE_COLOUR);
  outXY(SIDE_KEY_COL, NAME_ROW, getShapeTitle14(), NAME_COLOUR);
}

void HandleZoomedMap() {
  using namespace Common;
  setupZoomedMap();
  moveView(-VIEW_SHIFT);
  // Every pass draws every slot; nothing here changes a template or a shape, an undo aside.
  TTemplateColours colours;
  while (content == zoomedMap) {
    DrawZoomedMap(true, &colours);
    const char ch = standardEvent(waitEvent(flagBit(palAnim) | flagBit(mouseMove), MouseZoomedMap));
    if (ch == CLICK_LEFT) {
      int16_t x, y;
      mouseXY(x, y);
      if (content == zoomedMap && insideMap(x, y, mapRight())) {
        setPos(tileX(x), tileY(y));
        content = gameView;
        mouseSetXY(POINTER_TO_GAME, POINTER_TO_GAME);
        return;
      }
    } else if (ch == EV_MOVED) {
      return;
    } else if (ch == EV_REDRAW) {
      colours.forget();
      DrawFrame(fullScreen() ? FULL_FRAME : PANEL_FRAME);  // a prompt covered the top of the frame
    } else if (ch == EXTENDED) {
      const char c = readkey2();
      if (c == SCAN_F3) {
        changeVmemX(fullScreen() ? VMEM_PANEL : VMEM_FULL);
        break;
      }
      if (c == SCAN_F6) content = editMap;
      if (!keyScroll(c)) edgeScroll(c);
    }
  }
  moveView(VIEW_SHIFT);
}

// ---- Region editor

namespace {

// A cell of the palette page, not a template: when chunkStart scrolls, the same cell stands for
// another template.
struct TSelection {
  int col = 0, row = 0;
  int16_t templateID() const { return static_cast<int16_t>(MZoomed::chunkStart + PALETTE_COLS * row + col); }
};

// Takes 32 bits so that a start below 0, as after PgUp on the first page, arrives here negative
// and becomes 0.
int16_t clampStart(int32_t start) { return static_cast<int16_t>(std::clamp<int32_t>(start, 0, LAST_PALETTE_START)); }

// The outline lies in the gap around the picture, which drawPalette does not repaint. The old one
// must therefore be erased before the selection changes.
void outlineSelection(const TSelection& s, uint8_t colour) {
  DrawBox(static_cast<int16_t>(PALETTE_HIT_X + PALETTE_STEP * s.col), static_cast<int16_t>(PALETTE_HIT_Y + PALETTE_STEP * s.row),
          SELECTION_BOX, SELECTION_BOX, colour);
}

void drawPalette(TTemplateColours& colours) {
  for (int row = 0; row < PALETTE_ROWS; ++row)
    for (int col = 0; col < PALETTE_COLS; ++col)
      DrawChunk(static_cast<TChunkID>(MZoomed::chunkStart + PALETTE_COLS * row + col),
                screenOffset(PALETTE_X + PALETTE_STEP * col, PALETTE_Y + PALETTE_STEP * row), &colours);
}

// The palette entry under the pointer, if any.
bool paletteEntryAt(int16_t x, int16_t y, TSelection& entry) {
  if (x < PALETTE_HIT_X || x > PALETTE_HIT_RIGHT || y < PALETTE_HIT_Y || y > PALETTE_HIT_BOTTOM) return false;
  const int dx = x - PALETTE_HIT_X, dy = y - PALETTE_HIT_Y;
  // Only the first 16 of every 20 pixels belong to an entry: dx 38 leaves 18 and is in the gap, dx
  // 45 leaves 5 and is column 2.
  if (dx % PALETTE_STEP >= CHUNK_PIXELS || dy % PALETTE_STEP >= CHUNK_PIXELS) return false;
  entry.col = dx / PALETTE_STEP;
  entry.row = dy / PALETTE_STEP;
  return true;
}

// The selection on the palette page of chunkID.
TSelection selectionOf(TChunkID chunkID) {
  const int32_t id = std::min<int32_t>(chunkID, NB_CHUNK_TEMPLATES - 1);
  // Puts the template in the fourth row where the page limits allow. Template 123 gives start 120
  // - 15 = 105 and k = 18, so column 3 and row 3; template 7 gives start 0, column 2 and row 1.
  MZoomed::chunkStart = clampStart((id / PALETTE_COLS) * PALETTE_COLS - 3 * PALETTE_COLS);
  const int32_t k = id - MZoomed::chunkStart;
  return {static_cast<int>(k % PALETTE_COLS), static_cast<int>(k / PALETTE_COLS)};
}

// Ctrl + right button: the slot of world tile (tx, ty) takes the selected template, on disk at once.
void paintSlot(int32_t tx, int32_t ty) {
  beginStroke("Paint region slot");
  TRegionsFile& map = *RegsFile::regionsFile;
  TRegion* region = map.get(static_cast<TRegionID>(regionOfTile(tx, ty)));
  (*region)[chunkInRegion(ty)][chunkInRegion(tx)] = static_cast<uint16_t>(Common::selValue);
  map.modify();
}

// A click on the map: paint, zoom out, or open the chunk editor on the slot. True when the
// screen ends at once (the chunk editor opens at the clicked chunk).
bool editorMapClick(char ch, int16_t x, int16_t y) {
  using namespace Common;
  const int32_t tx = tileX(x), ty = tileY(y);
  if (ch == CLICK_RIGHT) {
    if (CtrlKey())
      paintSlot(tx, ty);
    else
      content = zoomedMap;
    return false;
  }
  // The position becomes the middle of the clicked chunk: tile 0x123 gives 0x120 + 8 = 0x128.
  // Being a new centre, it must not be shifted back, hence the result true.
  setPos((tx & CHUNK_ALIGN) + CHUNK_TILES / 2, (ty & CHUNK_ALIGN) + CHUNK_TILES / 2);
  chunkID = slotTemplate(tx / CHUNK_TILES, ty / CHUNK_TILES);
  lastContent = editMap;
  content = editChunk;
  // The caller returns at once on true and does not reach its own closing steps, so the button
  // wait and the reset of selValue are done here.
  waitMouseUp();
  selValue = 0;
  return true;
}

// The extended keys of the region editor: the selection, the palette pages and edge scrolling.
void editorKey(char c, TSelection& sel) {
  using MZoomed::chunkStart;
  int32_t start = chunkStart;
  switch (c) {
    case SCAN_F6: Common::content = zoomedMap; break;
    case Scan::left: sel.col = (sel.col + PALETTE_COLS - 1) % PALETTE_COLS; break;
    case Scan::right: sel.col = (sel.col + 1) % PALETTE_COLS; break;
    case Scan::up:
      // At the top row the page scrolls by one row and the cell stays; anywhere else the cell
      // moves and the page stays. Down works the same way at the bottom row.
      if (sel.row == 0)
        start -= PALETTE_COLS;
      else
        --sel.row;
      break;
    case Scan::down:
      if (sel.row == PALETTE_ROWS - 1)
        start += PALETTE_COLS;
      else
        ++sel.row;
      break;
    case Scan::pgUp: start -= PALETTE_TEMPLATES; break;
    case Scan::pgDn: start += PALETTE_TEMPLATES; break;
    case Scan::home:
      start = 0;
      sel = {};
      break;
    case Scan::end: start = LAST_PALETTE_START; break;
    default: edgeScroll(c); break;
  }
  // All changes to start are limited here in one place, so the cases above may run past either
  // end.
  chunkStart = clampStart(start);
}

}  // namespace

void MouseEditZoomed(int16_t x, int16_t y) {
  using namespace Common;
  // Rounds down to the cell's corner relative to the map: pixel 40 gives 32. A pixel just left of
  // the map gives -16 and not 0, so it is not taken for the first cell.
  const auto cell = [](int16_t v) { return static_cast<int16_t>((v - MAP_LEFT) & 0xFFF0); };
  const int16_t cx = cell(x), cy = cell(y);
  if (cx != lastX || cy != lastY) {
    // Wipes the highlight by drawing the old cell again. chunkID still holds that cell's template
    // here, so this must come before it is updated below.
    if (lastX != NO_CELL) DrawChunk(chunkID, screenOffset(lastX + MAP_LEFT, lastY + MAP_TOP));
    lastX = cx;
    lastY = cy;
    if (x >= MAP_LEFT && y >= MAP_TOP && cx < MAP_CELLS && cy < MAP_CELLS)
      DrawBox(static_cast<int16_t>(cx + MAP_LEFT), static_cast<int16_t>(cy + MAP_TOP), CHUNK_PIXELS, CHUNK_PIXELS,
              HIGHLIGHT_COLOUR);
    else
      lastX = NO_CELL;
  }
  if (insideMap(x, y, MAP_RIGHT)) {
    const int32_t tx = tileX(x), ty = tileY(y);
    chunkID = placeOf(tx, ty);
    showPlace(tx, ty, chunkID);
    return;
  }
  TSelection entry;
  if (paletteEntryAt(x, y, entry)) {
    // The entry under the pointer becomes the current template. This is done after the old map
    // cell has been redrawn from chunkID.
    chunkID = static_cast<TChunkID>(entry.templateID());
    showChunk(chunkID);
  } else {
    outXY(37, STATUS_REGION_ROW, "   ", VALUE_COLOUR);
  }
  blankTileAndRegion();
}

void HandleEditZoomed() {
  using namespace Common;
  SetupScreen(EDITOR_BOTTOM);
  outXY(SIDE_KEY_COL, SELECTION_ROW, " Selection=   ", LABEL_COLOUR);
  DrawFrame(PANEL_FRAME);
  moveView(-VIEW_SHIFT);
  lastX = NO_CELL;
  TSelection sel = selectionOf(chunkID);
  // A held button repeats its action on every pass, and every pass draws every slot and the
  // palette: the templates are coloured once (painting changes only the region map).
  TTemplateColours colours;
  while (content == editMap) {
    DrawZoomedMap(false, &colours);
    drawPalette(colours);
    outlineSelection(sel, SELECTION_COLOUR);
    selValue = sel.templateID();
    outXY(37, SELECTION_ROW, IntToHex(static_cast<uint16_t>(selValue), 3), VALUE_COLOUR);
    const char ch =
        standardEvent(waitEvent(flagBit(palAnim) | flagBit(mouseDown) | flagBit(mouseMove), MouseEditZoomed));
    lastX = NO_CELL;
    int16_t x, y;
    mouseXY(x, y);
    TSelection entry;
    if (ch == CLICK_LEFT || ch == CLICK_RIGHT) {
      if (insideMap(x, y, MAP_RIGHT)) {
        if (editorMapClick(ch, x, y)) return;
      } else if (paletteEntryAt(x, y, entry)) {
        if (ch == CLICK_RIGHT) {
          outlineSelection(sel, ERASE_COLOUR);
          sel = entry;
        } else {
          chunkID = static_cast<TChunkID>(entry.templateID());
          content = editChunk;
        }
      }
    } else if (ch == '+') {
      if (!insideMap(x, y, MAP_RIGHT)) chunkID = static_cast<TChunkID>(selValue);
    } else if (ch == '-') {
      content = zoomedMap;
    } else if (ch == EV_MOVED) {
      return;
    } else if (ch == EV_REDRAW) {
      colours.forget();
      DrawFrame(PANEL_FRAME);
    } else if (ch == EXTENDED) {
      outlineSelection(sel, ERASE_COLOUR);
      editorKey(readkey2(), sel);
    }
  }
  moveView(VIEW_SHIFT);
  // The chunk editor's F6 goes back to the game view, not to the view the user came from earlier.
  if (content == editChunk) lastContent = editMap;
  waitMouseUp();
  selValue = 0;
}
