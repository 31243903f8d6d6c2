/*
 * Runs the event loop that the gameView and editView modes share. HandleGameView draws the panel,
 * makes a fresh view area, shifts the position from centre to top-left, then composes the view,
 * waits for an event and hands it to act until a handler asks to leave or the mode changes.
 * Handlers answer with a TNext and otherwise work on the state in Common, so a mode switch is a
 * write to content followed by leave. The pointer handler stores region, template and shape
 * through inspectTile, and the status fields are written from those values.
 */
#include "views/MGameVw.h"

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"

namespace {

// ---- Geometry

constexpr int32_t VIEW_ROWS = BUFFER_ROWS / TILE_PIXELS;  // 25 tiles
// World tiles per key press: arrows, then Home/End/PgUp/PgDn, then the edge-scroll characters.
constexpr int32_t STEP_TILE = 1, STEP_FAR = 8, STEP_EDGE = 4;

// ---- Keys

constexpr char SCAN_F2 = Scan::f1 + 1, SCAN_F3 = Scan::f1 + 2, SCAN_F5 = Scan::f1 + 4, SCAN_F6 = Scan::f1 + 5;
constexpr char SCAN_F7 = Scan::f1 + 6, SCAN_F8 = Scan::f1 + 7, SCAN_F9 = Scan::f1 + 8;
constexpr uint8_t LIFT_LIMIT_MIN = 1, LIFT_LIMIT_MAX = 16;

// ---- The side panel

constexpr uint8_t NAME_COLOUR = 165;
constexpr int FLOOR_ROW = 20, NAME_ROW = 21;
constexpr int FLOOR_SHAPE_COL = 32, FLOOR_FRAME_COL = 36, FLOOR_BIT_COL = 39;
constexpr int LIFT_LIMIT_COL = 37, LIFT_LIMIT_ROW = 15;
constexpr int16_t GAME_VIEW_BOTTOM = 18;
constexpr int GAME_KEYS_ROW = 8;
constexpr int GAME_MEANING_COL = 29, LIFT_MEANING_COL = 30;
constexpr int EDIT_KEYS_ROW = 15, EDIT_KEYS = 5;
constexpr int PICK_KEY_ROW = 19;
constexpr int16_t POINTER_OFFSET = 2;  // from a tile's top-left pixel to where the pointer goes back

bool fullScreen() { return Screen::vmemX == VMEM_FULL; }

// The right bound follows the buffer width, so in full screen the columns of the side panel count
// as work area too.
bool inWorkArea(int16_t x, int16_t y) { return x >= 0 && x < Screen::vmemX && y >= 0 && y < BUFFER_ROWS; }

bool inViewModes() { return Common::content == gameView || Common::content == editView; }

void moveView(int32_t dx, int32_t dy) { setPos(Common::posX + dx, Common::posY + dy); }

// Both views pick an item by its picture with Shift and a left click.
void pickKey(int row) { sideKey(row, "Shift+clk:", "pick", SIDE_LAST_COL - 3); }

void gameViewPanel() {
  SetupScreen(GAME_VIEW_BOTTOM);
  outXY(SIDE_KEY_COL, FLOOR_ROW, "Floor=   -  - ", LABEL_COLOUR);
  sideKey(3, "- or Right Btn", "");
  outXY(SIDE_MEANING_COL, 4, "zoom out", MEANING_COLOUR);
  sideKey(6, "arrows:", "scroll", 33);
  static constexpr const char* keys[][2] = {{"F2:", "toggle clip"}, {"F3:", "full screen"}, {"F5:", "edit items"},
                                            {"F6:", "edit chunk"},  {"F7:", "static item"}, {"F8:", "game items"},
                                            {"F9:", "NPCs"}};
  int row = GAME_KEYS_ROW;
  for (const auto& k : keys) sideKey(row++, k[0], k[1], GAME_MEANING_COL);
  sideKey(row, "K,L:", "lift <", LIFT_MEANING_COL);
  pickKey(PICK_KEY_ROW);
}

void editViewPanel() {
  SetupScreen(0);
  outXY(SIDE_KEY_COL, FLOOR_ROW, "Floor=   -  - ", LABEL_COLOUR);
  outXY(SIDE_KEY_COL, STATUS_REGION_ROW, "REG   Chnk=   ", LABEL_COLOUR);
  outXY(SIDE_KEY_COL, STATUS_TILE_ROW, "X=     Y=   ", LABEL_COLOUR);
  for (int row = EDIT_KEYS_ROW; row < EDIT_KEYS_ROW + EDIT_KEYS; ++row) editViewLegend(row);
}

// Empties the view area and composes the view from the top-left tile (posX, posY).
void composeView(TViewArea& area) {
  area.reinit();
  area.setWidthHeight(static_cast<uint8_t>(Screen::vmemX / TILE_PIXELS), static_cast<uint8_t>(VIEW_ROWS));
  area.setClip(Common::hasFlag(clipOnly));
  // The width passed is wider than what is visible: with a 200-pixel buffer, 200 / 8 = 25 tiles
  // plus a reach of 7 gives 32.
  DrawView(static_cast<int16_t>(Common::posX), static_cast<int16_t>(Common::posY),
           static_cast<uint8_t>(Screen::vmemX / TILE_PIXELS + GAME_VIEW_REACH_X), GAME_VIEW_DEPTH, area);
  MGameVw::firstMouse = true;
}

// The arrows, Home, End, PgUp, PgDn and the edge-scroll characters; true when c was one of them.
bool scrollKey(char c) {
  switch (c) {
    case Scan::left: moveView(-STEP_TILE, 0); return true;
    case Scan::right: moveView(STEP_TILE, 0); return true;
    case Scan::up: moveView(0, -STEP_TILE); return true;
    case Scan::down: moveView(0, STEP_TILE); return true;
    case Scan::home: moveView(-STEP_FAR, 0); return true;
    case Scan::end: moveView(STEP_FAR, 0); return true;
    case Scan::pgUp: moveView(0, -STEP_FAR); return true;
    case Scan::pgDn: moveView(0, STEP_FAR); return true;
    default: break;
  }
  // Just the first and last entries of directionsKey are compared, so its nine characters must
  // have consecutive codes, ordered row by row from the top left.
  if (c < directionsKey[0] || c > directionsKey[8]) return false;
  const int k = c - directionsKey[0];
  // k is a cell of a 3 x 3 grid: the remainder gives the column, the quotient the row. For k = 5
  // that is column 2, row 1, so the view moves 4 tiles right and 0 down; k = 4, the middle, moves
  // nothing.
  moveView(STEP_EDGE * (k % 3 - 1), STEP_EDGE * (k / 3 - 1));
  return true;
}

void toggle(TDisplayFlag f) { Common::flags ^= flagBit(f); }

// The outcome of an event for the loop.
enum class TNext { redraw, leave, leaveAtOnce };

// c is the second byte of an extended key. Keys that just change what is composed return redraw
// and stay in the loop; those that change the mode, the buffer width or the items return leave, so
// that the screen is set up anew. The item keys do nothing in the game view beyond a redraw.
TNext extendedKey(char c, bool edit) {
  using Common::content;
  if (scrollKey(c)) return TNext::redraw;
  switch (c) {
    case SCAN_F2: toggle(clipOnly); return TNext::redraw;
    case SCAN_F3: changeVmemX(fullScreen() ? VMEM_PANEL : VMEM_FULL); return TNext::leave;
    case SCAN_F5: content = edit ? gameView : editView; return TNext::leave;
    case SCAN_F6:
      Common::lastContent = content;
      content = editChunk;
      return TNext::leave;
    case SCAN_F7: toggle(showFixed); return TNext::redraw;
    case SCAN_F8: toggle(showMoveable); return TNext::redraw;
    case SCAN_F9: toggle(showNPC); return TNext::redraw;
    case Scan::f10:
      if (!edit) return TNext::redraw;
      editViewAddItem();
      return TNext::leave;
    case Scan::del:
      if (!edit) return TNext::redraw;
      editViewDeleteItem();
      return TNext::leave;
    case Scan::ctrlF10:
      if (!edit) return TNext::redraw;
      editViewPaintItems();
      return TNext::leave;
    default: return TNext::redraw;
  }
}

TNext leftClick(bool edit) {
  int16_t x, y;
  mouseXY(x, y);
  if (!inWorkArea(x, y)) return edit && editViewPanelClick(x, y) ? TNext::leave : TNext::redraw;
  // The tick must match the picture on screen, or the hit test would look at another animation
  // frame: the edit view is drawn at tick 0, the game view at the running Event::animation.
  if (ShiftKey()) {
    // Picking by picture: the game view hands the pick to the edit view it opens.
    const TPicked picked = pickAt(*MGameVw::viewArea, x, y, edit ? 0 : Event::animation);
    if (edit) {
      editViewPick(picked);
      return TNext::redraw;
    }
    // Kept outside the view area because the edit view replaces that area on entry; HandleGameView
    // takes the pick up there.
    MGameVw::pendingPick = picked;
    Common::content = editView;
    return TNext::leave;
  }
  if (edit) {
    editViewWorkClick(x, y);
    return TNext::redraw;
  }
  if (Common::hasFlag(showFixed) || Common::hasFlag(showMoveable)) {
    Common::content = editView;
    return TNext::leave;
  }
  // Nothing but floor and NPCs is shown: the click opens the floor tile in the shape view.
  inspectTile(Common::posX + x / TILE_PIXELS, Common::posY + y / TILE_PIXELS);
  Common::lastContent = Common::content;
  Common::content = shapeView;
  return TNext::leave;
}

// In the edit view a right click on the map goes back to the game view, while one on the side
// panel returns the pointer to the tile it last visited: for lastX = 10 that is pixel 10 * 8 + 2 =
// 82.
TNext rightClick(bool edit) {
  if (!edit) return TNext::redraw;  // standardEvent has zoomed out
  int16_t x, y;
  mouseXY(x, y);
  if (inWorkArea(x, y)) {
    Common::content = gameView;
    return TNext::leave;
  }
  mouseSetXY(static_cast<int16_t>(Common::lastX * TILE_PIXELS + POINTER_OFFSET),
             static_cast<int16_t>(Common::lastY * TILE_PIXELS + POINTER_OFFSET));
  return TNext::redraw;
}

TNext act(char ch, bool edit) {
  using Common::liftLimit;
  bool leave = false;
  // The area keys come first in the edit view, so a character they claim does not reach the switch
  // below.
  if (edit && editViewAreaKey(ch, leave)) return leave ? TNext::leave : TNext::redraw;
  switch (ch) {
    case CLICK_LEFT: return leftClick(edit);
    case CLICK_RIGHT: return rightClick(edit);
    case EV_MOVED: return TNext::leaveAtOnce;
    case EV_REDRAW: return TNext::leave;
    // An extended key arrives as two characters; the second is fetched here and decides the
    // action.
    case EXTENDED: return extendedKey(readkey2(), edit);
    case '-':
    case '+':
      if (edit) editViewSelect(ch == '+' ? 1 : -1);
      return TNext::redraw;
    case 's':
    case 'S':
      if (edit) editViewShapeOfSelection();
      return TNext::redraw;
    case ',':
    case '.':
      if (edit) editViewStepFrame(ch == '.' ? 1 : -1);
      return TNext::redraw;
    case 'k':
    case 'K':
      if (liftLimit > LIFT_LIMIT_MIN) --liftLimit;
      return TNext::redraw;
    case 'l':
    case 'L':
      if (liftLimit < LIFT_LIMIT_MAX) ++liftLimit;
      return TNext::redraw;
    default: return TNext::redraw;
  }
}

}  // namespace

void MGameVw::reset() {
  // Event::eventArea is a plain pointer to the object owned by viewArea, so it is cleared before
  // the release; when it points to some other area it is left alone.
  if (Event::eventArea == viewArea.get()) Event::eventArea = nullptr;
  viewArea.reset();
  oldSelValue = -1;
  firstMouse = false;
  nbFixedItems = nbGameItems = nbNPCs = 0;
  pendingPick = {};
}

// The event pointer is null while the area is being exchanged, so it does not dangle even if the
// allocation throws. The returned reference is valid until the next call or MGameVw::reset.
TViewArea& newEventArea(uint8_t sx, uint8_t sy) {
  using MGameVw::viewArea;
  Event::eventArea = nullptr;
  viewArea.reset();
  viewArea = std::make_unique<TViewArea>(sx, sy);
  Event::eventArea = viewArea.get();
  return *viewArea;
}

void inspectTile(int32_t x, int32_t y) {
  using namespace Common;
  // The remainder of a negative number is negative in C++, hence the second step: -5 stays -5,
  // plus 3072 is 3067, the tile 5 before the western edge.
  x = ((x % WORLD_TILES) + WORLD_TILES) % WORLD_TILES;
  y = ((y % WORLD_TILES) + WORLD_TILES) % WORLD_TILES;
  regionID = regionOfTile(x, y);
  // Each lookup needs the one before: the region gives the template number, the template gives the
  // tile's value. Both tables are indexed row first, y before x.
  chunkID = (*RegsFile::regionsFile->get(static_cast<TRegionID>(regionID)))[chunkInRegion(y)][chunkInRegion(x)];
  shapeID = (*ChnkFile::chunksFile->get(chunkID))[tileInChunk(y)][tileInChunk(x)];
  shapeType = static_cast<int16_t>(shapeOf(shapeID));
  shapeFrame = static_cast<int16_t>(frameOf(shapeID));
}

void showTileStatus(int32_t x, int32_t y) {
  using namespace Common;
  showTile(x, y);
  showRegion(regionID);
  showChunk(chunkID);
  outXY(FLOOR_SHAPE_COL, FLOOR_ROW, IntToHex(shapeOf(shapeID), 3), VALUE_COLOUR);
  outXY(FLOOR_FRAME_COL, FLOOR_ROW, IntToHex(frameOf(shapeID), 2), VALUE_COLOUR);
  // Bit 15 of the floor value, shown as one digit: 1 for 0x8000 and 0 for 0x7FFF.
  outXY(FLOOR_BIT_COL, FLOOR_ROW, IntToHex(shapeID >> 15, 1), VALUE_COLOUR);
  outXY(SIDE_KEY_COL, NAME_ROW, getShapeTitle14(), NAME_COLOUR);
}

TPicked pickAt(const TViewArea& area, int16_t px, int16_t py, int32_t animation) {
  const TViewHit hit = area.itemAt(px, py, animation);
  if (!hit.item) return {};
  // The hit is relative to the view's top-left tile, so the sum may pass the world's edge: 3070 +
  // 5 = 3075 becomes 3.
  return {true, (Common::posX + hit.tx) % WORLD_TILES, (Common::posY + hit.ty) % WORLD_TILES, hit.item->tag};
}

void MouseGameView(int16_t x, int16_t y) {
  using namespace Common;
  // Starts from the centre of the view, which stands when the pointer is off the map. In that case
  // lastX and lastY keep the last tile visited, which rightClick relies on.
  int32_t tx = posX + GAME_VIEW_SHIFT, ty = posY + GAME_VIEW_SHIFT;
  if (inWorkArea(x, y)) {
    lastX = static_cast<int16_t>(x / TILE_PIXELS);
    lastY = static_cast<int16_t>(y / TILE_PIXELS);
    tx = posX + lastX;
    ty = posY + lastY;
  }
  tx %= WORLD_TILES;
  ty %= WORLD_TILES;
  inspectTile(tx, ty);
  // Full screen has no side panel to write to, but the tile has been inspected all the same.
  if (!fullScreen()) showTileStatus(tx, ty);
}

void editViewLegend(int row) {
  switch (row - EDIT_KEYS_ROW) {
    case 0: sideKey(row, "F6:", "edit chunk", 29); break;
    case 1: sideKey(row, "F10:", "add item", 30); break;
    case 2: sideKey(row, "+/-:", "select", 30); break;
    case 3: sideKey(row, "Del:", "del item", 30); break;
    case 4: pickKey(row); break;
    default: break;
  }
}

void SetupGameView() {
  const bool edit = Common::content == editView;
  // The edit view needs its panel, so full screen ends here, before the fullScreen test below.
  if (edit) changeVmemX(VMEM_PANEL);
  // The selection is cleared ahead of the early return, so full screen starts without one as well.
  Common::selValue = -1;
  MGameVw::oldSelValue = -1;
  if (fullScreen()) return;
  if (edit)
    editViewPanel();
  else
    gameViewPanel();
}

void HandleGameView() {
  using namespace Common;
  SetupGameView();
  TViewArea& area = newEventArea(GAME_VIEW_CHUNKS_X, GAME_VIEW_CHUNKS_Y);
  // From here to the matching move at the end, posX and posY mean the top-left tile. The shift has
  // to precede editViewPick, which scrolls the view in those terms.
  moveView(-GAME_VIEW_SHIFT, -GAME_VIEW_SHIFT);
  if (content == editView && MGameVw::pendingPick.found) editViewPick(MGameVw::pendingPick);
  // Dropped even if it was not used, so that an old pick cannot select something on a later entry.
  // Taking it up comes after SetupGameView, which would have wiped the selection.
  MGameVw::pendingPick = {};
  TNext next = TNext::redraw;
  // The mode is tested as well as next, because content can change without a handler returning
  // leave; edit is worked out afresh on each round.
  while (inViewModes() && next == TNext::redraw) {
    const bool edit = content == editView;
    if (!edit && !fullScreen()) outXY(LIFT_LIMIT_COL, LIFT_LIMIT_ROW, IntToHex(liftLimit, 2), VALUE_COLOUR);
    if (debug) debugEvent();
    composeView(area);
    char ch;
    if (edit) {
      // The marks go into the buffer on top of the finished picture and before the copy to the
      // screen. The wait that follows leaves out shapeAnim, so the shapes stay at tick 0, the tick
      // leftClick picks with.
      area.draw(0);
      drawAreaMarks();
      copyScreen();
      ch = waitEvent(flagBit(palAnim) | flagBit(mouseMove), MouseEditView);
    } else {
      ch = waitEvent(flagBit(palAnim) | flagBit(shapeAnim) | flagBit(mouseMove), MouseGameView);
    }
    next = act(standardEvent(ch), edit);
  }
  // Shifting back here would put the view 13 tiles off the position just stored.
  if (next == TNext::leaveAtOnce) return;  // the new position was stored as a centre
  // Undoes the shift made on entry; without it each visit would drift the position 13 tiles up and
  // left.
  moveView(GAME_VIEW_SHIFT, GAME_VIEW_SHIFT);
  mouseCur(0);
}
