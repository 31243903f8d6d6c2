// The view of the contents of a container or of an NPC's inventory, and the container property
// screen. Contents change only through the editors' operations (addContainedItem,
// deleteContainedItem), which keep the content links and the parent references of the item
// buffer whole; this file only reads the item file.

#include <algorithm>
#include <cstring>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "itemprops/ItemProp.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/MPlaceIt.h"

using ItemPropDetail::outClipped;
using ItemPropDetail::outRight;

namespace {

constexpr uint8_t BACKGROUND = 55;
constexpr uint8_t TITLE = 4, NPC_TITLE = 76, LABEL = 7, VALUE = 4, HINT = 9;
constexpr int TITLE_ROW = 2, COL = SIDE_KEY_COL;
constexpr int NAME_WIDTH = 14;
constexpr int LAST_NAME_ROW = 19;  // names of contained items stop above the summary
constexpr int LAYOUT_WIDTH = 200, LAYOUT_X = 2, LAYOUT_Y = 1, LAYOUT_GAP = 4;
constexpr int16_t ROW_BOX_X = 207, ROW_BOX_W = 113, ROW_BOX_H = 9;
constexpr uint8_t ROW_MARK = 224, ROW_UNMARK = 0;
constexpr int16_t NO_NPC = -1;
constexpr uint8_t CONTAINED_LIFT_BYTE = 6;

// A negative count is raised to 0, since the cast to size_t would make it enormous.
std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name of a shape, exactly 14 characters.
std::string titleOf(TShapeID shapeID) {
  // getShapeTitle14 takes no argument and works on the current shape, so that is swapped for the
  // call and put back, leaving the caller's selection as it was.
  const int16_t saved = Common::shapeType;
  Common::shapeType = static_cast<int16_t>(shapeOf(shapeID));
  std::string title = getShapeTitle14();
  Common::shapeType = saved;
  return title;
}

// Groups the classes by palette colour for the list of names; a class without a colour of its own
// falls to 3.
uint8_t nameColour(TShapeID shapeID) {
  switch (getShapeClass(shapeID)) {
    case TFA_EGG:
    case TFA_BARGE:
    case TFA_SPECIAL2: return 63;
    case TFA_CONTAINER: return 21;
    case TFA_SPELLBOOK: return 89;
    case TFA_NPC1:
    case TFA_NPC2: return 76;
    default: return 3;
  }
}

// The cursor at the first contained item of the container at state; false when no container
// with contents stands there.
bool openContents(TIRegFile& ireg, uint32_t state) {
  // The region must be set before the position is restored in it. Reading the holder then moves
  // the cursor past its record, to where its contents begin.
  ireg.init(static_cast<TRegionID>(Common::regionID));
  ireg.restoreState(state);
  TRegItem holder{};
  ireg.readOuter(holder);
  return ireg.hasContent(holder);
}

// Contained item number index (from 0) of the container at state; 0 when there is none.
uint8_t readContained(uint32_t state, int index, TRegItem& item, uint32_t* itemState = nullptr) {
  // Opens the region file afresh and walks from the first entry on each call, so no cursor has to
  // be kept between calls and an edit in between cannot leave one stale.
  TIRegFile ireg;
  if (!openContents(ireg, state)) return 0;
  for (int i = 0; i < index; ++i) ireg.skipItem();
  // Saved before the read, so the state names the item itself and not what follows it.
  if (itemState) *itemState = ireg.saveState();
  const uint8_t len = ireg.readInner(item);
  // The end mark is turned into 0, so callers need only one test for "nothing there".
  return len == END_OF_CONTENT ? 0 : len;
}

// Both tests are needed: an NPC shape may be shown without a known NPC number, and then there is
// no portrait or NPC record to use.
bool isNPCView(const TRegItem& item, int16_t npcID) { return isNPC(item.shapeID) && npcID != NO_NPC; }

void drawTitle(const TRegItem& item, int16_t npcID) {
  if (getShapeClass(item.shapeID) == TFA_CONTAINER || npcID == NO_NPC) {
    outClipped(28, TITLE_ROW, "Container", TITLE);
    return;
  }
  std::string name = getNPCname(npcID);
  if (name.size() > NAME_WIDTH) name.resize(NAME_WIDTH);
  // Centres the name in the 14 columns: one of 8 characters starts 3 columns in.
  outClipped(COL + (NAME_WIDTH - static_cast<int>(name.size())) / 2, TITLE_ROW, name, NPC_TITLE);
}

// NPC 0's portrait shows its skin and sex; every other NPC has one portrait.
uint16_t portraitFrame(int16_t npcID) {
  if (npcID != 0) return 0;
  const TBufNPC* npc = getNPC(0);
  // Bits 5 and 6 of strength give the skin, with the value 3 taken as 0, and bit 9 of status3
  // picks the second frame of the pair. Skin 2 with that bit set gives frame 5, the highest
  // possible.
  uint16_t skin = (npc->strength >> 5) & 3;
  if (skin == 3) skin = 0;
  return static_cast<uint16_t>(2 * skin + ((npc->status3 >> 9) & 1));
}

// Lays the contents out in rows in the buffer and lists their names.
void drawContents(const TRegItem& item, uint32_t state) {
  TIRegFile ireg;
  if (!openContents(ireg, state)) {
    outClipped(28, 6, "<empty>", VALUE);
    return;
  }
  int x = LAYOUT_X, y = LAYOUT_Y, rowHeight = 0;
  TRegItem inner{};
  while (ireg.readInner(inner) != END_OF_CONTENT) {
    uint8_t dimX = 0, dimY = 0;
    const TShapeType type = shapeOf(inner.shapeID);
    // A ground tile keeps the size 0 set above, so it takes only the gap in the row.
    if (type >= FIRST_OBJECT_SHAPE) getDimXY(type, dimX, dimY);
    rowHeight = std::max(rowHeight, dimY / 2);
    // A shape with dimX 6 is counted as 24 pixels wide: at x = 190 it would end at 214, beyond
    // 200, so it starts a new row. At x = 2 it fits, and the next shape starts at 30.
    if (x + (dimX / 2) * 8 > LAYOUT_WIDTH) {
      x = LAYOUT_X;
      y += rowHeight * 8 + LAYOUT_GAP;
      rowHeight = 0;
    }
    // Rows below the buffer are laid out and counted but not drawn.
    if (y < BUFFER_ROWS)
      DrawCachedShape(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(type),
                      static_cast<int16_t>(frameOf(inner.shapeID)), 0, flagBit(addOffset));
    x += (dimX / 2) * 8 + LAYOUT_GAP;
    // The count before this item is also its index, so the name's row and the selection number
    // agree.
    const int row = ItemProp::nbItemInside + TOP_ITEM;
    if (row <= LAST_NAME_ROW) outClipped(COL, row, titleOf(inner.shapeID), nameColour(inner.shapeID));
    ++ItemProp::nbItemInside;
    // A container inside this one has its own entries next in the file; they are passed over so
    // that the loop reads only the direct contents.
    if (ireg.hasContent(inner)) ireg.skipContent();
  }
}

void drawView(const TRegItem& item, uint32_t state, int16_t npcID) {
  std::memset(Screen::videoMem, BACKGROUND, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
  // Must be reset before drawContents, which counts up from it. The selection is cleared too,
  // since an index from before a deletion or insertion could now mean another item.
  ItemProp::nbItemInside = 0;
  Common::selValue = -1;
  if (isNPCView(item, npcID)) ItemPropDetail::drawPortrait(npcID, portraitFrame(npcID));
  drawContents(item, state);
  copyScreen();
  if (isNPCView(item, npcID)) ItemPropDetail::grayPortrait(npcID);
  // MouseShowContainer receives only a pointer position, so the container it reads from is left
  // here for it.
  ItemProp::containerState = state;
  sideKey(22, "P:", "properties");
  sideKey(23, "F10:", "add item", 30);
  sideKey(24, "Del:", "del item", 30);
}

void openContained(uint32_t state) {
  TRegItem sub{};
  uint32_t subState = 0;
  const uint8_t len = readContained(state, Common::selValue, sub, &subState);
  // Only the two longer record kinds open a view of their own; shorter ones, and the length 0 of a
  // failed read, do nothing.
  if (len == ITEM12 || len == ITEM18) ShowExtendedItem(sub, static_cast<int32_t>(subState), NO_NPC);
}

// F10: a shape chosen with the item picker's choose-only form, put before the pointed item (at
// the end when none is pointed at).
void addChosen(uint32_t state) {
  // Taken before the picker runs, so the new item goes where the pointer was when the key was
  // pressed.
  const int before = Common::selValue;
  TRegItem chosen{};
  int16_t x = 0, y = 0;
  if (!choosePlaceItem(Common::shapeID, chosen, x, y, flagBit(noLocate), isNPC(Common::shapeID))) return;
  chosen.shapeID = Common::shapeID;
  ItemPropDetail::addToContainer(state, before, chosen);
}

void deleteContained(uint32_t state) {
  outXY(0, 23, "Confirm? [Y/N]", 255);
  const char c = ReadKey();
  // An extended key arrives as two codes; the second is consumed so that it is not taken for the
  // next command.
  if (c == EXTENDED) ReadKey();
  if (c != 'Y' && c != 'y') return;
  // The action begins only after the confirmation, so an answer other than Y starts none.
  beginAction("Delete item");
  const TEditResult result = deleteContainedItem(static_cast<TRegionID>(Common::regionID), state, Common::selValue);
  if (result != editDone) errorMsg(editResultText(result));
}

}  // namespace

namespace ItemPropDetail {

// Builds a complete record from the chosen shape, then hands it to the editing operation. The item
// is a copy, so the caller's record stays as it was. A refusal is shown to the user and also
// returned.
TEditResult addToContainer(uint32_t state, int before, TRegItem item) {
  const TShapeID chosen = item.shapeID;
  // The shape alone decides the record's length; 0 means that it has no record form, so it cannot
  // be stored as contents.
  item.len = getRegItemSize(chosen);
  if (item.len == 0) {
    errorMsg("Cannot put a static item in a container");
    return editRefused;
  }
  // prepareRegItem is given no shape argument, so the chosen shape is made current for the call
  // and the former one is restored right after.
  const TShapeID current = Common::shapeID;
  Common::shapeID = chosen;
  prepareRegItem(item);
  Common::shapeID = current;
  // Bits 1 and 2 of the lift byte mark an entry inside a container.
  item.data[liftByteIndex(item) - 1] = CONTAINED_LIFT_BYTE;
  // A new container must start with no contents: a leftover content value would point to entries
  // that are not its own.
  if (getShapeClass(chosen) == TFA_CONTAINER) {
    item.info12.content = 0;
    item.info12.owned = item.info12.quality = item.info12.npcMorph = 0;
  }
  // The parent word takes the container's content field, as stored now (an empty container is
  // marked with 1 before its first item goes in); in the buffer the insertion links it to the
  // container's first block instead.
  TIRegFile ireg(static_cast<TRegionID>(Common::regionID));
  ireg.restoreState(state);
  TRegItem holder{};
  ireg.readOuter(holder);
  item.parent = ireg.hasContent(holder) ? uint16_t{holder.info12.content} : uint16_t{1};
  // Reading ends before the edit below changes the items of the region.
  ireg.done();
  beginAction("Add item");
  const TEditResult result = addContainedItem(static_cast<TRegionID>(Common::regionID), state, before, item);
  if (result != editDone) errorMsg(editResultText(result));
  return result;
}

// Each pass reads the item again and redraws the view, so the effect of any edit made in the
// previous pass shows at once. Commands act on Common::selValue, which MouseShowContainer sets
// during the wait.
void showContainer(TRegItem& item, int32_t state, int16_t npcID) {
  THelpTopicScope keys("container");  // what F1 shows
  const uint32_t at = static_cast<uint32_t>(state);
  const TContent mode = Common::content;
  for (;;) {
    rereadItem(Common::regionID, at, item);
    ClearSide();
    drawTitle(item, npcID);
    // Holding Ctrl in debug mode shows the raw fields instead and leaves the view.
    if (Common::debug && CtrlKey()) {
      showDebugFields(item);
      return;
    }
    drawView(item, at, npcID);
    const char c = waitEvent(flagBit(palAnim), MouseShowContainer);
    if (c == CLICK_LEFT && Common::selValue >= 0) {
      openContained(at);
    } else if (c == CLICK_RIGHT || c == KEY_ESC) {
      return;
    } else if (upper(c) == 'P') {
      if (isNPCView(item, npcID)) {
        // The call gets a variable of its own, so `at` goes on naming the item shown here.
        uint32_t npcState = at;
        ShowNPCProperties(item, npcState, npcID);
      } else {
        ShowContainerProperties(item, at);
      }
    } else if (c == EXTENDED) {
      const char key = readkey2();
      // Deletion needs a pointed item, while adding does not: with none pointed at, the new item
      // goes to the end.
      if (key == Scan::del && Common::selValue >= 0) deleteContained(at);
      if (key == Scan::f10) addChosen(at);
      // S in the picker asks for the shape viewer: the view gives way to it.
      if (Common::content != mode) return;
    }
  }
}

}  // namespace ItemPropDetail

// Called during the wait with the pointer's position. It turns the position into a selected row,
// moves the mark and describes the item pointed at, doing the drawing only when the row changes.
void MouseShowContainer(int16_t x, int16_t y) {
  // Over the picture on the left the selection stays, so the pointer can leave the list without
  // losing it.
  if (x < 208) return;
  ItemProp::oldSelValue = Common::selValue;
  // With 3 items, y = TOP_Y + 17 gives row 2 and y = TOP_Y + 24 gives -1. The lower bound is
  // tested first because a small negative difference divided by 8 would round to 0 and select the
  // first row.
  const int16_t sel = y >= TOP_Y && y < TOP_Y + 8 * ItemProp::nbItemInside ? static_cast<int16_t>((y - TOP_Y) / 8) : -1;
  Common::selValue = sel;
  if (sel == ItemProp::oldSelValue) return;
  // Boxes are 9 pixels high but stand 8 apart, so neighbours share a line. The old mark is wiped
  // before the new one is drawn, or wiping would remove an edge of the new box.
  if (ItemProp::oldSelValue >= 0)
    DrawBox(ROW_BOX_X, static_cast<int16_t>(ItemProp::oldSelValue * 8 + 23), ROW_BOX_W, ROW_BOX_H, ROW_UNMARK);
  if (sel < 0) {
    // With nothing pointed at, the summary of the last item is blanked.
    outClipped(COL, 20, spaces(NAME_WIDTH), VALUE);
    outClipped(COL, 21, spaces(NAME_WIDTH), VALUE);
    return;
  }
  DrawBox(ROW_BOX_X, static_cast<int16_t>(sel * 8 + 23), ROW_BOX_W, ROW_BOX_H, ROW_MARK);
  TRegItem item{};
  if (readContained(ItemProp::containerState, sel, item) == 0) return;
  // The item becomes the current shape, which is also the shape that the F10 picker starts from.
  Common::shapeID = item.shapeID;
  Common::shapeType = static_cast<int16_t>(shapeOf(item.shapeID));
  Common::shapeFrame = static_cast<int16_t>(frameOf(item.shapeID));
  DrawRegItemBrief(item);
}

// ---- The container property screen

namespace {

constexpr uint8_t FLAG_INVISIBLE = 0x01, FLAG_DEAD = 0x08, FLAG_7 = 0x80;
constexpr int TYPE_STANDARD = 0, TYPE_KEY = 1, TYPE_DEAD = 8;
constexpr uint8_t TRAP_FIRST = 250, TRAP_BITS = 0xF8;
constexpr uint32_t NPC_NUMBER_MASK = 511;

// The type is not stored but worked out from the dead flag, quality and npcMorph. The order
// matters: a body uses quality 1 to 3 as part of an NPC number, which would otherwise read as a
// key. The dead flag with quality 0 and npcMorph 1 is not a body and gives the standard type.
int containerType(const TInfo12& c) {
  const bool body = (c.flags & FLAG_DEAD) != 0 && ((c.quality >= 1 && c.quality <= 3) || (c.quality == 0 && c.npcMorph > 1));
  if (body) return TYPE_DEAD;
  // Qualities 250 to 255 hold types 2 to 7 in their low three bits: 252 & 7 = 4.
  if (c.quality >= TRAP_FIRST) return c.quality & 7;
  return c.quality != 0 ? TYPE_KEY : TYPE_STANDARD;
}

// The shorter text is padded to the length of the longer one, so that it overwrites it fully when
// the type changes.
void attackHint(int type) { outClipped(27, 11, type == TYPE_KEY ? "(Attack)     " : "(Attack/Pick)", HINT); }

void showProperties(const TInfo12& c) {
  outClipped(COL, 4, "Container", TITLE);
  outClipped(COL, 7, "Type", LABEL);
  const int type = containerType(c);
  outRight(8, std::string(cType[static_cast<size_t>(type)]), VALUE);
  if (type == TYPE_DEAD) {
    outClipped(COL, 10, "NPC Morph ", LABEL);
    // The number is split over two fields: quality 2 and npcMorph 5 stand for 2 * 128 + 5 = 261.
    outClipped(36, 10, ItemPropDetail::numRight(c.quality * 128 + c.npcMorph, 4), VALUE);
  } else {
    outClipped(COL, 10, "Resistance", LABEL);
    outClipped(37, 10, ItemPropDetail::numRight(c.resist, 3), VALUE);
    attackHint(type);
    if (type == TYPE_KEY) {
      outClipped(COL, 13, "Quality", LABEL);
      outClipped(37, 13, ItemPropDetail::numRight(c.quality, 3), VALUE);
    }
  }
  outClipped(COL, 15, "Invisible", LABEL);
  outClipped(COL, 16, "Flag 7", LABEL);
  outClipped(39, 15, (c.flags & FLAG_INVISIBLE) ? "Y" : "N", VALUE);
  outClipped(39, 16, (c.flags & FLAG_7) ? "Y" : "N", VALUE);
  sideKey(23, "Esc:", "Exit", 30);
  sideKey(24, "M:", "modify");
}

// Asks for the type first, because it decides which fields follow and how quality is read. It
// changes only the record in memory; the caller writes it back.
void modifyProperties(TRegItem& container) {
  TInfo12& c = container.info12;
  const int before = containerType(c);
  uint32_t type = static_cast<uint32_t>(before);
  choiceTab(COL, 8, NAME_WIDTH, type, 15, 0, cType, TYPE_DEAD);
  // An unchanged type keeps its quality; after a change the old value is dropped, since it would
  // be read under the wrong meaning.
  if (static_cast<int>(type) != before) {
    outClipped(COL, 11, spaces(NAME_WIDTH), VALUE);
    outClipped(COL, 13, spaces(NAME_WIDTH), VALUE);
    c.quality = 0;
    if (type == TYPE_DEAD) {
      c.flags |= FLAG_DEAD;
      c.npcMorph = 0;
    } else {
      // With the flag left on, a key of quality 1 to 3 would be read back as a body.
      c.flags &= static_cast<uint8_t>(~FLAG_DEAD);
      // The inverse of containerType: type 3 becomes 3 | 0xF8 = 251, and 251 & 7 is 3 again.
      if (type >= 2) c.quality = static_cast<uint8_t>(type | TRAP_BITS);
    }
  }
  const std::span<const std::string_view> none;
  if (type == TYPE_DEAD) {
    outClipped(COL, 10, "NPC Morph ", LABEL);
    uint32_t number = c.quality * 128u + c.npcMorph;
    choice(10, number, 0, NPC_NUMBER_MASK, none, 36, chDecimal);
    // Splits the number as it was joined: 261 >> 7 = 2 and 261 & 0x7F = 5. The limit of 511 keeps
    // quality within 0 to 3, the range that containerType accepts for a body.
    c.quality = static_cast<uint8_t>(number >> 7);
    c.npcMorph = static_cast<uint8_t>(number & 0x7F);
  } else {
    outClipped(COL, 10, "Resistance", LABEL);
    attackHint(static_cast<int>(type));
    choice(10, c.resist, 0, 255, none, 37, chDecimal);
    if (type == TYPE_KEY) {
      outClipped(COL, 13, "Quality", LABEL);
      choice(13, c.quality, 0, 255, none, 37, chDecimal);
    }
  }
  // The arguments 0 and 1 select bit 0, FLAG_INVISIBLE; 7 and 1 in the next call select bit 7,
  // FLAG_7.
  choice(15, c.flags, 0, 1, yesno, 1, chTable);
  choice(16, c.flags, 7, 1, yesno, 1, chTable);
}

}  // namespace

// Shows the stored record, and after each edit reads and shows it again, until Esc or a right
// click. Keys other than M only cause a redraw.
void ShowContainerProperties(TRegItem& container, uint32_t state) {
  THelpTopicScope keys("containerProperties");  // what F1 shows
  for (;;) {
    ItemPropDetail::rereadItem(Common::regionID, state, container);
    ClearSide();
    showProperties(container.info12);
    const char c = waitClickKey();
    if (c == CLICK_RIGHT || c == KEY_ESC) return;
    if (upper(c) != 'M') continue;
    // The record is read again so that the copy taken next is what is stored now; writeEdited
    // receives both the state before and after the edit.
    ItemPropDetail::rereadItem(Common::regionID, state, container);
    const TRegItem before = container;
    modifyProperties(container);
    ItemPropDetail::writeEdited(state, before, container);
  }
}
