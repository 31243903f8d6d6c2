/*
 * Lets the user pick a shape from a side list and, in the placing forms, a world tile to put it on
 * or a path of tiles to paint. runPicker is the shared loop: it fills the file-wide picker state,
 * then redraws, waits for an event and hands the key or click to act, until the answer is
 * something other than next. During the wait MousePlaceItem follows the mouse and shows the floor
 * and the chosen shape under it. Selection, lift and view position are shared globals, so the
 * order in which they are set matters.
 */
#include "views/MPlaceIt.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <memory>
#include <string>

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
#include "shell/Console.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/MGameVw.h"
#include "views/Favourites.h"
#include "views/ShapeLst.h"

namespace {

using namespace Common;

// Side panel rows and columns.
constexpr int TITLE_ROW = 17, FIND_ROW = 18, QUALITY_ROW = 19, FLOOR_ROW = 21, FLOOR_NAME_ROW = 22;
// Row 22 serves two forms: the placing forms print the floor's name there, the choose-only form
// its Enter key.
constexpr int ACCEPT_ROW = 22, CANCEL_ROW = 23;
constexpr int QUALITY_COL = 36;
constexpr int FLOOR_SHAPE_COL = 32, FLOOR_FRAME_COL = 36, FLOOR_BIT_COL = 39;
constexpr int TILE_X_COL = 28, TILE_Y_COL = 35, REGION_COL = 29, LIFT_COL = 38;
constexpr uint8_t HEADING_COLOUR = 2;
constexpr int WORK_TILES = 25;  // rows (and columns beside the panel) of tiles in the work area
constexpr int16_t WORK_PIXELS = 200;
constexpr uint8_t CHOOSE_BACKGROUND = 20;
constexpr int16_t CHOOSE_TILE = 16;  // where the choose-only form shows its shape
constexpr uint8_t MARK_COLOUR = 232;
constexpr int16_t MARK_SIZE = 10;
constexpr uint8_t MAX_LIFT = 15;
constexpr uint16_t ROTATED_BIT = 0x8000;
constexpr uint32_t FRAME_FIELD_VALUES = 32;  // bits 10..14 of a shape value
// The view is drawn 7 tiles beyond the work area in both directions: 25 + 7 gives the depth of 32.
constexpr int32_t VIEW_REACH_X = 7, VIEW_DEPTH = 32;

// A stroke of the paint form: the tiles painted since the button went down, each once.
struct TStroke {
  bool painted = false;  // a tile has been painted (or refused) in this stroke
  bool refused = false;  // a placement was refused: the rest of the stroke paints nothing
  // World tiles, unlike the global lastX and lastY, which MousePlaceItem keeps in tiles of the
  // screen.
  int32_t lastX = 0, lastY = 0;
  std::set<uint32_t> tiles;
};

// State of the one picker that runs at a time; runPicker overwrites it at its start. item and
// paint point to objects of runPicker's caller and are not owned here.
struct TPicker {
  TCpiFlags flags = 0;
  TShapeClassFunc inClass = nullptr;
  TRegItem* item = nullptr;
  const TPaintItems* paint = nullptr;  // the paint form's placement, when it runs
  bool randomFrames = false;
  TStroke stroke;
};
TPicker picker;

// The list's class test: the picker's kind, or its shapes in the current favourites group.
TShapeClassFunc listClass() { return Favourites::filter(picker.inClass); }

bool has(TCpiFlags set, TCpiFlag f) { return (set & flagBit(f)) != 0; }
// Also true in the paint form, which runs with no flags set; code that must tell the two apart
// tests picker.paint.
bool placeForm() { return !has(picker.flags, noLocate); }
// Only the six-byte record has the quality that this picker edits, so both drawing and asking for
// it depend on this test of the current selection.
bool sixBytes() { return getRegItemSize(selShapeID) == ITEM6; }

// The two paint titles are equally long, 14 characters, because the R key writes one over the
// other without clearing the row.
const char* title() {
  if (picker.paint) return picker.randomFrames ? " paint: random" : "  paint items ";
  return placeForm() ? "  place item  " : "  choose item  ";
}

void drawPanel() {
  outXY(SIDE_KEY_COL, TITLE_ROW, title(), HEADING_COLOUR);
  sideKey(FIND_ROW, "F:", "find by name");
  outXY(SIDE_KEY_COL, SHAPE_LIST_SELECTION_ROW, "Selct=   -  - ", LABEL_COLOUR);
  if (placeForm()) {
    outXY(SIDE_KEY_COL, FLOOR_ROW, "Floor=   -  - ", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, STATUS_REGION_ROW, "REG    Lift=  ", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, STATUS_TILE_ROW, "X=     Y=    ", LABEL_COLOUR);
  } else {
    sideKey(ACCEPT_ROW, "Enter:", "accept", 32);
    sideKey(CANCEL_ROW, "Esc:", "cancel", 30);
  }
}

// Blanks the row for a shape without quality, since the shape selected before may have left its
// value there.
void drawQuality() {
  if (!sixBytes()) {
    outXY(SIDE_KEY_COL, QUALITY_ROW, std::string(SHAPE_TITLE, ' '), VALUE_COLOUR);
    return;
  }
  sideKey(QUALITY_ROW, "Q:", "quality=");
  outXY(QUALITY_COL, QUALITY_ROW, StrL(picker.item->info6.quality, 3), VALUE_COLOUR);
}

// DrawVideoShape is given no shape, so the selection has to be in the global shapeID first.
void drawChosen() {
  FillBox(0, 0, WORK_PIXELS, WORK_PIXELS, CHOOSE_BACKGROUND);
  shapeID = selShapeID;
  DrawVideoShape(CHOOSE_TILE, CHOOSE_TILE, 0);
}

// The number goes straight into the caller's record. The paint callback is not passed a quality,
// so this record is the only way it leaves the picker.
void askQuality() {
  if (!sixBytes()) return;
  outXY(QUALITY_COL, QUALITY_ROW, "  ", VALUE_COLOUR);
  GotoXY(QUALITY_COL + 1, QUALITY_ROW + 1);
  const std::string line = conReadLine();
  int32_t n = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
  // The whole line must be a number: "12a" stops the parse before the end and gives 0, as does an
  // empty line.
  if (ec != std::errc() || end != line.data() + line.size()) n = 0;
  picker.item->info6.quality = static_cast<uint8_t>(n);
}

void findByName() {
  shapeType = static_cast<int16_t>(shapeOf(selShapeID));
  int16_t found = shapeType;
  // The found number replaces everything but bit 15, so the frame goes back to 0: 0x8C21 (rotated,
  // frame 3, shape 0x21) with 0x155 found becomes 0x8155. Without a match the selection stays.
  if (findShapeByName(found, PICKER_MIN_SHAPE, listClass()))
    selShapeID = static_cast<uint16_t>((selShapeID & ROTATED_BIT) | static_cast<uint16_t>(found));
}

// What a key or click means for the loop of runPicker: next keeps it going, the other three end
// it.
enum class TTurn { next, accept, cancel, shapeView };

// The shape that the paint form puts on the next tile: the selected one, at a frame of its own
// chance when random frames are on.
TShapeID paintedShape() {
  if (!picker.randomFrames) return selShapeID;
  // The frame has five bits in a shape value, so frames past the 32nd cannot be stored and are
  // left out of the draw.
  const uint32_t frames = std::min<uint32_t>(CountFrames(shapeOf(selShapeID)), FRAME_FIELD_VALUES);
  if (frames <= 1) return selShapeID;
  return makeShapeID(shapeOf(selShapeID), static_cast<TShapeFrame>(Random(frames)), isRotated(selShapeID));
}

// The tile is entered in the set before the placement is tried, so it gets one attempt per stroke.
// The key holds y in its low 12 bits, which keeps tiles distinct as long as y is below 4096.
void paintTile(int32_t x, int32_t y) {
  TStroke& st = picker.stroke;
  if (st.refused || !st.tiles.insert(static_cast<uint32_t>(x) << 12 | static_cast<uint32_t>(y)).second) return;
  const MGameVw::TItemEdit r = (*picker.paint)(x, y, paintedShape(), static_cast<uint8_t>(shapeLift));
  if (r.done()) return;
  st.refused = true;
  if (!r.message.empty()) errorMsg(r.message);
}

// Ctrl and the left button held on world tile (x, y): the tiles from the last one painted in
// this stroke to this one, each that the stroke has not painted yet, one item each, so that a
// quick move leaves no gap. The stroke is one step of the journal.
void paintTo(int32_t x, int32_t y) {
  if (!Event::strokeOpen) picker.stroke = {};  // the button was let go since: a new stroke
  beginStroke("Paint items");
  TStroke& st = picker.stroke;
  int32_t cx = st.painted ? st.lastX : x, cy = st.painted ? st.lastY : y;
  const int32_t dx = std::abs(x - cx), dy = -std::abs(y - cy), sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
  // Bresenham's line, with dy kept negative. From (10,10) to (13,11), dx is 3, dy is -1 and err
  // starts at 2; the loop visits (10,10), (11,10), (12,11) and (13,11). The first was painted by
  // the previous call, and the stroke's set skips it.
  for (int32_t err = dx + dy;;) {
    paintTile(cx, cy);
    if (cx == x && cy == y) break;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) err += dy, cx += sx;
    if (e2 <= dx) err += dx, cy += sy;
  }
  // Set after a refusal too: the next call then starts from here, and paintTile returns at once
  // for the rest of the stroke.
  st.painted = true;
  st.lastX = x;
  st.lastY = y;
}

// itemX and itemY are written only together with accept. The paint form never accepts: it places
// its items from here and goes on until it is cancelled or left for the shape viewer.
TTurn clicked(char ch, int16_t& itemX, int16_t& itemY) {
  if (!placeForm()) return ch == CLICK_RIGHT ? TTurn::cancel : TTurn::next;
  if (picker.paint) {
    int16_t x = 0, y = 0;
    mouseXY(x, y);
    if (ch == CLICK_RIGHT) return TTurn::cancel;
    if (CtrlKey() && x >= 0 && x < WORK_PIXELS && y >= 0 && y < WORK_PIXELS)
      paintTo((posX + x / TILE_PIXELS) % WORLD_TILES, (posY + y / TILE_PIXELS) % WORLD_TILES);
    return TTurn::next;
  }
  int16_t x = 0, y = 0;
  mouseXY(x, y);
  // Tested before the right button's cancel, so Ctrl with either button places. With noCtrl a
  // plain left click is enough. The paint form above has the opposite order: there a right click
  // cancels even with Ctrl held.
  const bool places = CtrlKey() || (ch == CLICK_LEFT && has(picker.flags, noCtrl));
  if (places && x >= 0 && x < WORK_PIXELS) {
    itemX = static_cast<int16_t>((posX + x / TILE_PIXELS) % WORLD_TILES);
    itemY = static_cast<int16_t>((posY + y / TILE_PIXELS) % WORLD_TILES);
    return TTurn::accept;
  }
  return ch == CLICK_RIGHT ? TTurn::cancel : TTurn::next;
}

TTurn act(char ch, int16_t& itemX, int16_t& itemY) {
  switch (ch) {
    case EXTENDED: {
      const char k = readkey2();
      // In the placing forms the scroll codes are taken first and only the remaining keys reach
      // the shape list; in the choose-only form the list gets them all.
      if (!(placeForm() && placingEdgeScroll(k))) shapeListKey(k, selShapeID, PICKER_MIN_SHAPE, listClass());
      return TTurn::next;
    }
    case CLICK_LEFT:
    case CLICK_RIGHT: return clicked(ch, itemX, itemY);
    // Enter cannot accept in a placing form, as no tile has been given; that takes a click.
    case KEY_ENTER: return placeForm() ? TTurn::next : TTurn::accept;
    case KEY_ESC: return TTurn::cancel;
    case '!': flags ^= flagBit(allowMouseMove); return TTurn::next;
    case '+': shapeLift = static_cast<int16_t>(std::min<int>(shapeLift + 1, MAX_LIFT)); return TTurn::next;
    case '-': shapeLift = static_cast<int16_t>(std::max(shapeLift - 1, 0)); return TTurn::next;
    case 'F':
    case 'f': findByName(); return TTurn::next;
    case 'Q':
    case 'q': askQuality(); return TTurn::next;
    case 'T':
    case 't': askTeleport(); return TTurn::next;
    case 'N':
    case 'n': askTeleportNPC(); return TTurn::next;
    case 'S':
    case 's': return TTurn::shapeView;
    case 'R':
    case 'r':
      if (!picker.paint) return TTurn::next;
      picker.randomFrames = !picker.randomFrames;
      // Redrawn here because drawPanel runs once, before the loop.
      outXY(SIDE_KEY_COL, TITLE_ROW, title(), HEADING_COLOUR);
      return TTurn::next;
    default:
      favouriteKey(ch, selShapeID, PICKER_MIN_SHAPE, picker.inClass);
      return TTurn::next;
  }
}
}  // namespace

// Draws into the event area if there is one, else into an area that lives for this call only. The
// width follows the current Screen::vmemX, so runPicker sets that before the first call.
void drawPlacingMap() {
  std::unique_ptr<TViewArea> own;
  TViewArea* area = Event::eventArea;
  if (!area) {
    own = std::make_unique<TViewArea>(GAME_VIEW_CHUNKS_X, GAME_VIEW_CHUNKS_Y);
    area = own.get();
  }
  const uint8_t across = static_cast<uint8_t>(Screen::vmemX / TILE_PIXELS);
  area->reinit();
  area->setWidthHeight(across, WORK_TILES);
  area->setClip(hasFlag(clipOnly));
  DrawView(static_cast<int16_t>(posX), static_cast<int16_t>(posY), static_cast<uint8_t>(across + VIEW_REACH_X),
           VIEW_DEPTH, *area);
  area->draw(0);
  copyScreen();
}

// Codes 1 to 9 form a 3 by 3 grid read row by row, with 5 as the motionless centre: 1 gives
// (-1,-1), up and left, and 7 gives (-1,1), down and left. False means the key was not used and
// may go to the list.
bool placingEdgeScroll(char k) {
  if (k < 1 || k > 9 || k == 5) return false;
  const int dx = (k - 1) % 3 - 1, dy = (k - 1) / 3 - 1;
  setPos(posX + dx * PICKER_SCROLL, posY + dy * PICKER_SCROLL);
  return true;
}

void MousePlaceItem(int16_t x, int16_t y) {
  // The unsigned cast turns a coordinate of -1 into 65535, far outside the work area; a signed
  // division would round it to tile 0.
  const int16_t tx0 = static_cast<int16_t>(static_cast<uint16_t>(x) / TILE_PIXELS);
  const int16_t ty0 = static_cast<int16_t>(static_cast<uint16_t>(y) / TILE_PIXELS);
  if (tx0 == lastX && ty0 == lastY) return;
  sideFlames();
  copyScreen();
  lastX = tx0, lastY = ty0;
  const int32_t tx = (posX + lastX) % WORLD_TILES, ty = (posY + lastY) % WORLD_TILES;
  regionID = regionOfTile(tx, ty);
  // Each lookup needs the one before: the region gives the chunk, the chunk gives the floor shape.
  // Both tables are indexed by row first, then column.
  chunkID = (*RegsFile::regionsFile->get(static_cast<TRegionID>(regionID)))[chunkInRegion(ty)][chunkInRegion(tx)];
  shapeID = (*ChnkFile::chunksFile->get(chunkID))[tileInChunk(ty)][tileInChunk(tx)];
  shapeType = static_cast<int16_t>(shapeOf(shapeID));
  shapeFrame = static_cast<int16_t>(frameOf(shapeID));

  outXY(TILE_X_COL, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(tx), 3), VALUE_COLOUR);
  outXY(TILE_Y_COL, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(ty), 3), VALUE_COLOUR);
  outXY(REGION_COL, STATUS_REGION_ROW, IntToHex(regionID, 2), VALUE_COLOUR);
  // Shapes below FIRST_OBJECT_SHAPE show a lift of 0 whatever shapeLift holds.
  if (shapeOf(selShapeID) >= FIRST_OBJECT_SHAPE) {
    std::string lift = std::to_string(shapeLift);
    outXY(LIFT_COL, STATUS_REGION_ROW, std::string(2 - std::min<size_t>(2, lift.size()), ' ') + lift, VALUE_COLOUR);
  } else {
    outXY(LIFT_COL, STATUS_REGION_ROW, " 0", MEANING_COLOUR);
  }
  outXY(FLOOR_SHAPE_COL, FLOOR_ROW, IntToHex(shapeOf(shapeID), 3), VALUE_COLOUR);
  outXY(FLOOR_FRAME_COL, FLOOR_ROW, IntToHex(frameOf(shapeID), 2), VALUE_COLOUR);
  outXY(FLOOR_BIT_COL, FLOOR_ROW, IntToHex(shapeID >> 15, 1), VALUE_COLOUR);
  outXY(SIDE_KEY_COL, FLOOR_NAME_ROW, getShapeTitle14(), VALUE_COLOUR);

  if (lastX >= WORK_TILES || lastY >= WORK_TILES) {
    // Outside the work area the status is printed but no marker drawn; -1 makes the next mouse
    // position count as a new tile.
    lastX = -1;
    return;
  }
  mouseCur(1);
  DrawBox(static_cast<int16_t>(TILE_PIXELS * lastX - 1), static_cast<int16_t>(TILE_PIXELS * lastY - 1), MARK_SIZE,
          MARK_SIZE, MARK_COLOUR);
  // From here the global is the chosen shape and no longer the floor, so the floor rows have to be
  // printed before this.
  shapeID = selShapeID;
  DrawShapeBox(lastX, lastY, shapeLift);
}

namespace {
// Returns true only for an accepted choice. After a cancel item.shapeID holds the last selection
// as well, so the caller must go by the result and not by the record.
bool runPicker(uint16_t startShape, TRegItem& item, int16_t& itemX, int16_t& itemY, TCpiFlags fflags, bool npc,
               const TPaintItems* paint) {
  picker = {fflags, npc ? isNPC : isStaticOrGameShape, &item, paint, false, {}};
  lastContent = content;
  content = placeItem;
  changeVmemX(VMEM_PANEL);
  SetupScreen(0);
  drawPanel();

  lastX = -1;
  shapeLift = 0;
  selShapeID = startShape;
  const bool any = shapeListInit(selShapeID, PICKER_MIN_SHAPE, picker.inClass);
  // A start shape that only loses bit 15 is the item's own (a move); any other change means a
  // new item, whose record starts empty.
  if ((selShapeID & ~ROTATED_BIT) != (startShape & ~ROTATED_BIT)) item = TRegItem{};

  TTurn turn = TTurn::cancel;
  // With no shape of the kind, turn is still cancel, so the normal clean-up below runs and the
  // result is false.
  if (!any) {
    shapeListDraw(selShapeID, PICKER_MIN_SHAPE, picker.inClass);
    errorMsg(NO_SHAPE_OF_KIND);
  } else {
    for (turn = TTurn::next; turn == TTurn::next;) {
      shapeListDraw(selShapeID, PICKER_MIN_SHAPE, listClass());
      drawFavouritesLine();
      placeForm() ? drawPlacingMap() : drawChosen();
      drawQuality();
      // The map has just been redrawn without the marker, so MousePlaceItem must not take the
      // mouse's tile as already shown.
      lastX = -1;
      // The paint form hears the button at once and again while it is held, as the region
      // editor does.
      const TWaitOptions opt = flagBit(palAnim) | flagBit(mouseMove) | (paint ? flagBit(mouseDown) : 0);
      const char ch = placeForm() ? waitEvent(opt, MousePlaceItem) : waitEvent(opt, {});
      turn = act(ch, itemX, itemY);
    }
  }
  // Leaves before the common ending: content stays on the shape viewer instead of going back to
  // lastContent, and item.shapeID is not updated.
  if (turn == TTurn::shapeView) {
    // The shape viewer opens on the shape being chosen.
    shapeID = selShapeID;
    shapeType = static_cast<int16_t>(shapeOf(selShapeID));
    shapeFrame = static_cast<int16_t>(frameOf(selShapeID));
    content = shapeView;
    return false;
  }
  shapeID = selShapeID;
  item.shapeID = selShapeID;
  waitMouseUp();
  mouseCur(0);
  content = lastContent;
  picker.paint = nullptr;
  return turn == TTurn::accept;
}
}  // namespace

// In the choose-only form itemX and itemY keep the values the caller gave them.
bool choosePlaceItem(uint16_t startShape, TRegItem& item, int16_t& itemX, int16_t& itemY, TCpiFlags fflags, bool npc) {
  return runPicker(startShape, item, itemX, itemY, fflags, npc, nullptr);
}

// The result and the tile are dropped, since the items have been placed through paint while the
// loop ran; x and y only fill the parameters.
void paintPlaceItems(uint16_t startShape, TRegItem& item, const TPaintItems& paint) {
  THelpTopicScope topic("paintItems");
  int16_t x = 0, y = 0;
  runPicker(startShape, item, x, y, 0, false, &paint);
}
