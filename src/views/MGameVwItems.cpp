// The edit view's listing of the items on the tile under the pointer, the selection, and the
// actions on the selected entry: its property screen or its shape, adding, moving and deleting.

#include <algorithm>
#include <string>

#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/MGameVw.h"
#include "views/MPlaceIt.h"

namespace {

using namespace Common;
using MGameVw::nbFixedItems;
using MGameVw::nbGameItems;
using MGameVw::nbNPCs;

// ---- The side panel

constexpr int HEADING_ROW = 3;
constexpr int LAST_ENTRY_ROW = 19;       // rows 20 and 21 are the details
constexpr int LAST_BLANKED_ROW = 14;     // the legend starts below
constexpr int DETAIL_ROW = 20, DETAIL2_ROW = 21, DEBUG_ROW = 22;
constexpr int LIFT_COL = 26, NAME_COL = 29;
constexpr size_t NAME_CHARS = 11;
constexpr int DETAIL_SHAPE_COL = 32, DETAIL_FRAME_COL = 36, DETAIL_BIT_COL = 39;
constexpr size_t PANEL_CHARS = 14;
constexpr uint8_t MARK_COLOUR = 232, ROW_BOX_COLOUR = 224;
constexpr uint8_t FLOOR_NAME_COLOUR = 165, STATIC_COLOUR = 121, NPC_COLOUR = 76;
constexpr int16_t ROW_BOX_X = 207, ROW_BOX_W = 113, ROW_BOX_H = 9;
constexpr int16_t PANEL_LEFT = 200, PANEL_ENTRIES_LEFT = 208;
// Where the pointer goes for the first entry of each kind.
constexpr int16_t FIRST_ENTRY_X = 300, FIRST_STATIC_Y = 35, FIRST_GAME_Y = 43, FIRST_NPC_Y = 51;
constexpr int16_t MOVE_POINTER_X = 100, MOVE_POINTER_Y = 100;
constexpr uint8_t NO_REGION_OPEN = 255;  // the property screen reopens the NPC item buffer
constexpr const char* CONFIRM = "Confirm? [Y/N]";
constexpr int WORK_TILES = 25;  // tiles across and down the edit view's work area
constexpr int PICK_MARGIN = 2;  // a picked foot scrolled into view stands this far inside the edge
constexpr int16_t TILE_CENTRE = TILE_PIXELS / 2;
constexpr uint32_t FRAME_FIELD_VALUES = 32;  // bits 10..14 of a shape value

const std::string BLANK(PANEL_CHARS, ' ');

// The entry kinds by entry number.
enum class TKind { none, fixed, game, npc };
TKind kindOf(int16_t entry) {
  if (entry <= 0) return TKind::none;
  if (entry <= nbFixedItems) return TKind::fixed;
  if (entry <= nbFixedItems + nbGameItems) return TKind::game;
  if (entry <= nbFixedItems + nbGameItems + nbNPCs) return TKind::npc;
  return TKind::none;
}
int16_t entryCount() { return static_cast<int16_t>(nbFixedItems + nbGameItems + nbNPCs); }

// The listed tile: the work-area tile under the pointer in the world.
int32_t listedX() { return (posX + lastX) % WORLD_TILES; }
int32_t listedY() { return (posY + lastY) % WORLD_TILES; }

bool drawnRow(int row) { return row <= LAST_ENTRY_ROW; }

void makeCurrent(TShapeID id) {
  shapeID = id;
  shapeType = static_cast<int16_t>(shapeOf(id));
  shapeFrame = static_cast<int16_t>(frameOf(id));
  Assert(shapeType >= FIRST_OBJECT_SHAPE);  // items are object shapes
}

void writeShapeLine(const char* label, TShapeID id) {
  outXY(SIDE_KEY_COL, DETAIL_ROW, label, LABEL_COLOUR);
  outXY(DETAIL_SHAPE_COL, DETAIL_ROW, IntToHex(shapeOf(id), 3), VALUE_COLOUR);
  outXY(DETAIL_FRAME_COL, DETAIL_ROW, IntToHex(frameOf(id), 2), VALUE_COLOUR);
  outXY(DETAIL_BIT_COL, DETAIL_ROW, IntToHex(id >> 15, 1), VALUE_COLOUR);
}

std::string liftText(uint8_t lift) {
  std::string s = std::to_string(lift);
  return std::string(s.size() < 2 ? 2 - s.size() : 0, ' ') + s + ":";
}

// A row of the list: the lift and the first 11 characters of the current shape's name.
void writeRow(int row, uint8_t lift, uint8_t colour) {
  if (!drawnRow(row)) return;
  outXY(LIFT_COL, row, liftText(lift), MEANING_COLOUR);
  outXY(NAME_COL, row, getShapeTitle14().substr(0, NAME_CHARS), colour);
}

void outlineRow(int row) {
  if (drawnRow(row)) DrawBox(ROW_BOX_X, static_cast<int16_t>(row * TILE_PIXELS - 1), ROW_BOX_W, ROW_BOX_H, ROW_BOX_COLOUR);
}

uint8_t gameItemColour(TShapeID id) {
  switch (getShapeClass(id)) {
    case TFA_CONTAINER: return 21;
    case TFA_EGG:
    case TFA_BARGE:
    case TFA_SPECIAL2: return 63;
    case TFA_SPELLBOOK: return 89;
    default: return 3;
  }
}

// The details of a selected game or NPC entry: its brief, or its shape while no property screen
// is there to give one.
void showBrief(const TRegItem& item) {
  if (MGameVw::itemScreens.drawRegItemBrief) {
    MGameVw::itemScreens.drawRegItemBrief(item);
    return;
  }
  writeShapeLine("Shape=   -  - ", item.shapeID);
  outXY(SIDE_KEY_COL, DETAIL2_ROW, BLANK, VALUE_COLOUR);
}

// The rows below the list show what the panel holds there: blanks, then the key legend.
void clearBelow(int firstRow) {
  for (int row = firstRow; row <= LAST_ENTRY_ROW; ++row) {
    outXY(SIDE_KEY_COL, row, BLANK, VALUE_COLOUR);
    if (row > LAST_BLANKED_ROW) editViewLegend(row);
  }
}

// ---- The three parts of the list

struct TListing {
  int32_t x, y;
  bool stop;
  TRegItem& item;
  uint32_t& state;
  int16_t& npcID;
  int16_t j = 0;
};

bool listStatics(TListing& l) {
  outXY(SIDE_KEY_COL, HEADING_ROW, "Static items: ", LABEL_COLOUR);
  TIFixFile fix(static_cast<TRegionID>(regionID));
  MemBlock list;
  uint16_t len = 0;
  fix.getItems(chunkInRegion(l.x), chunkInRegion(l.y), list, len);
  fix.done();
  const uint8_t xy = static_cast<uint8_t>(tileInChunk(l.x) << 4 | tileInChunk(l.y));
  for (int i = len / static_cast<int>(sizeof(TFixItem)) - 1; i >= 0; --i) {
    const TFixItem e = fixItemAt(list, static_cast<uint16_t>(i));
    if (e.XY != xy) continue;
    ++l.j;
    makeCurrent(e.shapeID);
    if (!l.stop && (selValue == 0 || selValue == l.j)) DrawShapeBox(lastX, lastY, e.lift);
    if (!l.stop) writeRow(l.j + 3, e.lift, STATIC_COLOUR);
    if (l.j != selValue) continue;
    if (l.stop) {
      MGameVw::fixItem = e;
      return true;
    }
    outlineRow(l.j + 3);
    writeShapeLine("Shape=   -  - ", e.shapeID);
    outXY(SIDE_KEY_COL, DETAIL2_ROW, BLANK, VALUE_COLOUR);
  }
  return false;
}

bool listGameItems(TListing& l) {
  if (!l.stop && drawnRow(l.j + 4)) outXY(SIDE_KEY_COL, l.j + 4, "Game items:   ", LABEL_COLOUR);
  if (!l.stop && debug) outXY(SIDE_KEY_COL, DEBUG_ROW, BLANK, VALUE_COLOUR);
  TIRegFile ireg(static_cast<TRegionID>(regionID));
  const uint8_t bx = static_cast<uint8_t>(l.x % REGION_TILES), by = static_cast<uint8_t>(l.y % REGION_TILES);
  ireg.jumpToChunk(bx >> 4, by >> 4);
  TRegItem item;
  while (ireg.findChunkItem(bx, by, item)) {
    if (!isNPC(item.shapeID)) {
      ++l.j;
      makeCurrent(item.shapeID);
      if (!l.stop && (selValue == 0 || selValue == l.j)) DrawShapeBox(lastX, lastY, getLift(item));
      if (!l.stop) writeRow(l.j + 4, getLift(item), gameItemColour(item.shapeID));
      if (l.j == selValue) {
        if (l.stop) {
          ireg.backItem(item);
          l.state = ireg.saveState();
          l.item = item;
          return true;
        }
        outlineRow(l.j + 4);
        showBrief(item);
      }
    }
    if (ireg.hasContent(item)) ireg.skipContent();
  }
  return false;
}

bool listNPCs(TListing& l) {
  TIRegFile ibuf;
  ibuf.initIBuf();
  const uint8_t bx = static_cast<uint8_t>(l.x % REGION_TILES), by = static_cast<uint8_t>(l.y % REGION_TILES);
  TRegItem body;
  for (TNpcID i = 0; i <= MAX_NPC; ++i) {
    l.npcID = i;
    if (NPCs::NPCRegion[static_cast<size_t>(i)] != regionID || !getNPCitem(i, ibuf, body)) continue;
    if (body.X != bx || body.Y != by) continue;
    if (nbNPCs == 0 && !l.stop && drawnRow(l.j + 5)) outXY(SIDE_KEY_COL, l.j + 5, "NPC:          ", LABEL_COLOUR);
    ++nbNPCs;
    ++l.j;
    makeCurrent(body.shapeID);
    if (!l.stop && (selValue == 0 || selValue == l.j)) DrawShapeBox(lastX, lastY, getLift(body));
    const int row = l.j + 5;
    if (!l.stop && drawnRow(row)) {
      const std::string number = std::to_string(i);
      outXY(SIDE_KEY_COL, row, number, NPC_COLOUR);
      outXY(SIDE_KEY_COL + static_cast<int>(number.size()), row, ":", MEANING_COLOUR);
      std::string name = getNPCname(i);
      name.resize(PANEL_CHARS - 1 - number.size(), ' ');
      outXY(SIDE_KEY_COL + static_cast<int>(number.size()) + 1, row, name, NPC_COLOUR);
    }
    if (l.j != selValue) continue;
    if (l.stop) {
      // The body is read again for its position: its inventory may have moved the cursor.
      ibuf.jumpToRef(getNPC(i)->ref);
      ibuf.readOuter(body);
      ibuf.backItem(body);
      l.state = ibuf.saveState();
      l.item = body;
      return true;
    }
    outlineRow(row);
    showBrief(body);
  }
  l.npcID = -1;
  return false;
}

// The entry under the pointer in the side panel (0: none): only rows that the list has drawn.
int16_t entryAt(int16_t x, int16_t y) {
  if (x < PANEL_ENTRIES_LEFT || y / TILE_PIXELS > LAST_ENTRY_ROW) return 0;
  const int f = nbFixedItems, g = nbGameItems, n = nbNPCs;
  if (y >= 32 && y < 32 + 8 * f) return static_cast<int16_t>((y - 32) / 8 + 1);
  if (y > 40 + 8 * f && y < 40 + 8 * (f + g)) return static_cast<int16_t>((y - 40) / 8 + 1);
  if (y > 48 + 8 * (f + g) && y < 48 + 8 * (f + g + n)) return static_cast<int16_t>((y - 48) / 8 + 1);
  return 0;
}

void listTile() {
  TRegItem item;
  uint32_t state = 0;
  int16_t npcID = -1;
  dispItems(listedX(), listedY(), false, item, state, npcID);
}

// The counts of the listed tile's entries as the files hold them now, without drawing: after a
// redraw they may differ from the list last drawn (an undo or a redo put an item back or took
// it away), and the entry under the pointer is found by them.
void countEntries() {
  const int16_t kept = selValue;
  selValue = -1;  // finds no entry, so the whole list is counted
  TRegItem item;
  uint32_t state = 0;
  int16_t npcID = -1;
  dispItems(listedX(), listedY(), true, item, state, npcID);
  selValue = kept;
}

// The selected entry found again: its record, place and NPC number; false when it is gone.
struct TSelected {
  TKind kind = TKind::none;
  TRegItem item{};
  uint32_t state = 0;
  int16_t npcID = -1;
  int16_t entry = 0;
};
bool findSelected(TSelected& s) {
  s.entry = selValue;
  s.kind = kindOf(selValue);
  return s.kind != TKind::none && dispItems(listedX(), listedY(), true, s.item, s.state, s.npcID);
}

// The entry of the listed tile that a picked item is, by its kind and its place among the
// items of that kind on the tile; 0 (the floor) for an object of the chunk template.
int16_t entryOfPicked(const TShapeTag& tag) {
  const int f = nbFixedItems, g = nbGameItems, n = nbNPCs, k = tag.ordinal;
  switch (tag.source) {
    case TShapeSource::fixed: return static_cast<int16_t>(k >= 1 && k <= f ? f - k + 1 : 0);
    case TShapeSource::game: return static_cast<int16_t>(k >= 1 && k <= g ? f + k : 0);
    case TShapeSource::npc: return static_cast<int16_t>(k >= 1 && k <= n ? f + g + k : 0);
    default: return 0;
  }
}

// The offset of world tile v from the view's first tile `first` (both along one axis); when it
// lies beyond the work area, first moves on so that v stands PICK_MARGIN tiles inside its edge.
int16_t scrolledInto(int32_t& first, int32_t v) {
  int32_t off = ((v - first) % WORLD_TILES + WORLD_TILES) % WORLD_TILES;
  if (off >= WORK_TILES) {
    first += off - (WORK_TILES - 1 - PICK_MARGIN);
    off = WORK_TILES - 1 - PICK_MARGIN;
  }
  return static_cast<int16_t>(off);
}

// The record of a new item of shape, made from what the picker left in it (its quality): its
// shape and length, and the default fields of its kind, shape becoming the current shape.
void newItemRecord(TRegItem& record, TShapeID shape) {
  record.shapeID = shape;
  record.len = getRegItemSize(shape);
  shapeID = shape;
  shapeType = static_cast<int16_t>(shapeOf(shape));
  shapeFrame = static_cast<int16_t>(frameOf(shape));
  if (record.len != 0 && MGameVw::itemScreens.prepareRegItem) MGameVw::itemScreens.prepareRegItem(record);
}

void report(const MGameVw::TItemEdit& r) {
  if (!r.done() && !r.message.empty()) errorMsg(r.message);
}

// Ctrl and a click on the selected entry: the picker from its shape, a plain click places.
void moveSelected(TSelected& s) {
  const int32_t oldX = listedX(), oldY = listedY();
  const int16_t f = nbFixedItems;
  mouseSetXY(MOVE_POINTER_X, MOVE_POINTER_Y);
  TRegItem record = s.kind == TKind::fixed ? TRegItem{} : s.item;
  record.shapeID = shapeID;
  const TShapeID start = shapeID;
  int16_t x = 0, y = 0;
  if (!choosePlaceItem(start, record, x, y, flagBit(noCtrl), isNPC(start))) return;
  const uint8_t lift = static_cast<uint8_t>(shapeLift);
  // The quality typed in the picker goes with a 6-byte item.
  const int16_t quality = getRegItemSize(shapeID) == ITEM6 ? record.info6.quality : -1;
  beginAction("Move item");
  switch (s.kind) {
    case TKind::npc: report(MGameVw::moveNPC(s.npcID, x, y, shapeID, lift)); break;
    case TKind::fixed: report(MGameVw::moveFixedItem(oldX, oldY, f - s.entry + 1, x, y, shapeID, lift, quality)); break;
    case TKind::game: report(MGameVw::moveGameEntry(oldX, oldY, s.entry - f, x, y, shapeID, lift, quality)); break;
    case TKind::none: break;
  }
}

}  // namespace

bool dispItems(int32_t x, int32_t y, bool stop, TRegItem& item, uint32_t& state, int16_t& npcID) {
  npcID = -1;
  if (!stop) {
    sideFlames();
    copyScreen();
  }
  inspectTile(x, y);
  if (selValue == 0) {
    if (stop) return false;
    FillBox(static_cast<int16_t>(lastX * TILE_PIXELS), static_cast<int16_t>(lastY * TILE_PIXELS), TILE_PIXELS, TILE_PIXELS,
            MARK_COLOUR);
    DrawShapeBox(lastX, lastY, 0);
    writeShapeLine("Floor=   -  - ", shapeID);
    outXY(SIDE_KEY_COL, DETAIL2_ROW, getShapeTitle14(), FLOOR_NAME_COLOUR);
  }
  TListing l{x, y, stop, item, state, npcID};
  if (listStatics(l)) return true;
  nbFixedItems = l.j;
  if (listGameItems(l)) return true;
  nbGameItems = static_cast<int16_t>(l.j - nbFixedItems);
  nbNPCs = 0;
  if (listNPCs(l)) return true;
  if (stop) return false;
  if (selValue > l.j) {
    selValue = 0;
    outXY(SIDE_KEY_COL, DETAIL2_ROW, BLANK, VALUE_COLOUR);
  }
  clearBelow(l.j + (nbNPCs > 0 ? 6 : 5));
  return false;
}

void MouseEditView(int16_t x, int16_t y) {
  using MGameVw::firstMouse;
  using MGameVw::oldSelValue;
  if (x >= PANEL_LEFT) {
    if (lastX < 0) return;
    mouseCur(0);
    if (firstMouse) countEntries();
    const int16_t entry = entryAt(x, y);
    if (entry != selValue || firstMouse) {
      selValue = entry;
      listTile();
      showTile(listedX(), listedY());
      showRegion(regionID);
      showChunk(chunkID);
    }
    firstMouse = false;
    return;
  }
  mouseCur(1);
  const int16_t tx = static_cast<int16_t>(x / TILE_PIXELS), ty = static_cast<int16_t>(y / TILE_PIXELS);
  const bool sameTile = tx == lastX && ty == lastY;
  if (sameTile && selValue == oldSelValue && !firstMouse) return;
  // A redraw over the same tile keeps a selection that no key changed (a + past the last entry,
  // a display flag); another tile, or no selection yet, starts from the floor.
  if (selValue == oldSelValue && (!sameTile || selValue < 0)) {
    selValue = 0;
    outXY(SIDE_KEY_COL, DETAIL_ROW, "Floor=   -  - ", LABEL_COLOUR);
  }
  oldSelValue = selValue;
  lastX = tx;
  lastY = ty;
  listTile();
  if (debug && selValue == 0 && entryCount() > 0) {
    selValue = 1;
    listTile();
  }
  showTile(listedX(), listedY());
  showRegion(regionID);
  showChunk(chunkID);
  firstMouse = false;
}

void editViewWorkClick(int16_t, int16_t) {
  selValue = -1;
  if (nbFixedItems > 0) {
    mouseSetXY(FIRST_ENTRY_X, FIRST_STATIC_Y);
  } else if (nbGameItems > 0) {
    mouseSetXY(FIRST_ENTRY_X, FIRST_GAME_Y);
  } else if (nbNPCs > 0) {
    mouseSetXY(FIRST_ENTRY_X, FIRST_NPC_Y);
  } else {
    inspectTile(listedX(), listedY());
    lastContent = content;
    content = shapeView;
  }
}

bool editViewPanelClick(int16_t, int16_t) {
  if (selValue <= 0) {
    selValue = -1;
    return false;
  }
  TSelected s;
  if (!findSelected(s)) return false;
  if (CtrlKey()) {
    moveSelected(s);
    return true;
  }
  if (s.kind != TKind::fixed && s.item.len >= ITEM12) {
    if (!MGameVw::itemScreens.showExtendedItem) return false;  // no property screen yet
    if (s.kind == TKind::npc) regionID = NO_REGION_OPEN;
    MGameVw::itemScreens.showExtendedItem(s.item, static_cast<int32_t>(s.state), s.npcID);
    SetupGameView();
    return false;
  }
  lastContent = content;
  content = shapeView;
  return false;
}

void editViewPick(const TPicked& picked) {
  if (!picked.found) return;
  int32_t x = posX, y = posY;
  lastX = scrolledInto(x, picked.x);
  lastY = scrolledInto(y, picked.y);
  setPos(x, y);
  countEntries();
  // The selection is the pick's, and no key changed it: the pointer's arrival on the foot keeps it.
  selValue = entryOfPicked(picked.tag);
  MGameVw::oldSelValue = selValue;
  mouseSetXY(static_cast<int16_t>(lastX * TILE_PIXELS + TILE_CENTRE), static_cast<int16_t>(lastY * TILE_PIXELS + TILE_CENTRE));
}

void editViewSelect(int step) {
  if (step > 0 && selValue < entryCount()) ++selValue;
  if (step < 0 && selValue > 0) --selValue;
}

void editViewShapeOfSelection() {
  TSelected s;
  if (selValue > 0) findSelected(s);
}

void editViewStepFrame(int step) {
  TSelected s;
  if (!findSelected(s) || s.kind == TKind::npc) return;
  const TShapeID old = s.kind == TKind::fixed ? MGameVw::fixItem.shapeID : s.item.shapeID;
  // A frame number has five bits: a shape of more frames offers its first 32.
  const int frames = static_cast<int>(std::min<uint32_t>(CountFrames(shapeOf(old)), FRAME_FIELD_VALUES));
  if (frames <= 1) return;
  const int frame = ((frameOf(old) + step) % frames + frames) % frames;
  const TShapeID changed = makeShapeID(shapeOf(old), static_cast<TShapeFrame>(frame), isRotated(old));
  const int32_t x = listedX(), y = listedY();
  beginAction("Change frame");
  if (s.kind == TKind::fixed) {
    TFixItem with = MGameVw::fixItem;
    with.shapeID = changed;
    report(MGameVw::changeFixedItem(x, y, nbFixedItems - s.entry + 1, MGameVw::fixItem, with));
    return;
  }
  s.item.shapeID = changed;
  const TEditResult r = changeGameItem(static_cast<TRegionID>(regionOfTile(x, y)), s.state, s.item);
  report({r, editResultText(r)});
}

void editViewAddItem() {
  TSelected s;
  if (selValue > 0) findSelected(s);
  TRegItem record{};
  int16_t x = 0, y = 0;
  if (!choosePlaceItem(shapeID, record, x, y, 0, false)) return;
  newItemRecord(record, shapeID);
  beginAction("Add item");
  report(MGameVw::addFGItem(x, y, shapeID, static_cast<uint8_t>(shapeLift), record));
}

void editViewPaintItems() {
  TSelected s;
  if (selValue > 0) findSelected(s);
  TRegItem record{};
  paintPlaceItems(shapeID, record, [&record](int32_t x, int32_t y, TShapeID shape, uint8_t lift) {
    // Each item as F10 makes one, with the quality typed in the picker.
    TRegItem rec = record;
    newItemRecord(rec, shape);
    return MGameVw::addFGItem(x, y, shape, lift, rec);
  });
}

void editViewDeleteItem() {
  const TKind kind = kindOf(selValue);
  if (kind == TKind::npc) {
    errorMsg(MGameVw::MSG_NO_NPCS_DELETED);
    return;
  }
  if (kind == TKind::none) return;
  outXY(0, ERROR_ROW, CONFIRM, ERROR_COLOR);
  const char answer = ReadKey();
  if (answer == 0) ReadKey();  // an extended key answers no
  if (answer != 'Y' && answer != 'y') return;
  const int32_t x = listedX(), y = listedY();
  beginAction("Delete item");
  if (kind == TKind::fixed) {
    report(MGameVw::delFixedItem(x, y, nbFixedItems - selValue + 1));
    return;
  }
  TRegItem item;
  TItemContent content;
  report(MGameVw::delGameItem(x, y, selValue - nbFixedItems, item, false, content));
}
