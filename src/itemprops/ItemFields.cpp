// The field widgets, the defaults of a new item and the item summary, and the drawing helpers
// that the property screens share.

#include <algorithm>
#include <charconv>

#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/flxFiles.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "itemprops/ItemProp.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"

namespace ItemProp {
// These variables outlive a single call, so what one screen leaves in them stays in force until
// this puts the starting values back.
void reset() {
  nbItemInside = 0;
  oldSelValue = -1;
  containerState = 0;
}
}  // namespace ItemProp

namespace {

constexpr uint8_t SHOWN_COLOUR = 4, CHOSEN_COLOUR = 1;
// Both count from 0, so the text screen drawn on here is 40 columns by 25 rows.
constexpr int LAST_COL = 39, LAST_ROW = 24;
const std::string INVALID = "Invalid!";

// A negative count gives an empty string. Cast to size_t unclamped, it would ask for an enormous
// one.
std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// The mask applies after the shift, so it is given right-aligned: mask 0x1F with decal 8 reads
// bits 8 to 12, and v = 0x0A00 gives 10. The & 31 keeps the shift below the 32 bits of the value,
// where C++ defines it.
uint32_t fieldOf(uint32_t v, uint32_t mask, uint8_t decal) { return (v >> (decal & 31)) & mask; }

// Replaces the bits of one field and leaves its neighbours in v alone. n is masked first, so an
// oversized number loses its high bits instead of spilling over: 40 stored through mask 0x1F
// becomes 8.
void storeField(uint32_t& v, uint32_t mask, uint8_t decal, uint32_t n) {
  const unsigned shift = decal & 31;
  v = (v & ~(mask << shift)) | ((n & mask) << shift);
}

// s right-aligned in the len columns from x, cut to len characters.
void showRightIn(int x, int y, int len, std::string s, uint8_t colour) {
  // The cut keeps the start of the text. Short text is padded on the left, which also wipes a
  // longer choice shown before: "Evil" in 9 columns is written as five spaces and the word.
  if (static_cast<int>(s.size()) > len) s.resize(static_cast<size_t>(std::max(len, 0)));
  ItemPropDetail::outClipped(x, y, spaces(len - static_cast<int>(s.size())) + s, colour);
}

// A line typed at text cell (x, y); what was typed is blanked again.
std::string readLineAt(int x, int y) {
  // GotoXY counts cells from 1, the drawing calls from 0.
  GotoXY(x + 1, y + 1);
  std::string line = conReadLine();
  // Blanks as many cells as were typed, which can be more than the field's width. outClipped drops
  // what would pass the right edge.
  ItemPropDetail::outClipped(x, y, spaces(static_cast<int>(line.size())), SHOWN_COLOUR);
  return line;
}

// A decimal number with an optional sign, of 32 bits signed or unsigned, nothing else.
bool parseNumber(const std::string& s, int base, uint32_t& n) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  bool negative = false;
  // One sign is taken, and in base 10 alone. A second one, as in "+-5", is left for from_chars,
  // which refuses it for an unsigned type.
  if (base == 10 && first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
  if (first == last) return false;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value, base);
  // Text left over after the digits refuses the whole line, so "12a" in base 10 and "0x1F" in base
  // 16 both fail and n keeps its value.
  if (ec != std::errc() || end != last) return false;
  // Accepts -2147483648 up to 4294967295. The 64-bit value leaves room to see the excess before
  // narrowing.
  if (negative ? value > uint64_t{1} << 31 : value > UINT32_MAX) return false;
  // A negative number becomes its two's complement: -5 gives 0xFFFFFFFB, of which a 16-bit field
  // keeps 0xFFFB, and writeInt shows that as -5 again.
  n = static_cast<uint32_t>(negative ? 0 - value : value);
  return true;
}

// Blanks the field, then reads a line into it. An empty or malformed line leaves v as it was.
// There is no range check beyond the mask: 300 typed into a field with mask 0xFF is stored as 44.
void typeNumber(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal, int base) {
  ItemPropDetail::outClipped(x, y, spaces(len), SHOWN_COLOUR);
  uint32_t n = 0;
  if (parseNumber(readLineAt(x, y), base, n)) storeField(v, mask, decal, n);
}

// Steps a value through 0..max with the keys of choiceText and choiceTab, showing each one with
// show; stores it on Enter.
template <typename Show>
void stepChoice(uint32_t& v, uint32_t mask, uint8_t decal, uint32_t max, Show show) {
  // Signed and 64 bits wide, so that a step below 0 goes negative and is clamped instead of
  // wrapping. A stored value above max is first shown as it is, and the first step pulls it into
  // range: 40 with max 31 goes to 31.
  int64_t valu = fieldOf(v, mask, decal);
  for (;;) {
    show(static_cast<uint32_t>(valu), CHOSEN_COLOUR);
    const char c = ReadKey();
    if (c == KEY_ENTER) {
      storeField(v, mask, decal, static_cast<uint32_t>(valu));
      return;
    }
    if (c == KEY_ESC) return;
    // An extended key arrives as two reads, the marker and then the scan code. Both must be
    // consumed here, or the code would be taken for the next key.
    const int32_t step = c == EXTENDED ? choiceStep(ReadKey(), true) : choiceStep(c, false);
    if (step != 0) valu = std::clamp<int64_t>(valu + step, 0, max);
  }
}

// Both limits count: max is what the field allows, tab.size() what can be indexed.
std::string tableEntry(std::span<const std::string_view> tab, uint32_t value, uint32_t max) {
  if (value > max || value >= tab.size()) return INVALID;
  return std::string(tab[value]);
}

std::string textEntry(uint16_t start, uint32_t value, uint32_t max) {
  if (value > max) return INVALID;
  return getText(static_cast<uint16_t>(start + value));
}

}  // namespace

// Gives the signed step for a key, or 0 for a key that does not step, which stepChoice takes as
// "show the same value again".
int32_t choiceStep(char c, bool extended) {
  if (!extended) return c == '-' ? -1 : c == '+' ? 1 : 0;
  return textStep(c);
}

void writeInt(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal) {
  const uint32_t value = fieldOf(v, mask, decal);
  // A field with the full 16-bit mask is shown signed, fields with other masks unsigned.
  const std::string s = mask == 0xFFFF ? std::to_string(static_cast<int16_t>(value)) : std::to_string(value);
  // A number wider than its field is not cut: it reaches further left.
  const int width = static_cast<int>(s.size());
  // The last digit stays in column x + len - 1 whatever the width: 12345 in a field of 3 starts at
  // x - 2, while 42 in a field of 4 starts at x behind two spaces.
  ItemPropDetail::outClipped(x + len - std::max(width, len), y, spaces(len - width) + s, SHOWN_COLOUR);
}

// Writes the field again after the input, since typeNumber leaves it blank. A refused entry thus
// brings the old number back.
void choiceInt(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal) {
  typeNumber(x, y, len, v, mask, decal, 10);
  writeInt(x, y, len, v, mask, decal);
}

void writeHex(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal) {
  // The width is clamped before it is narrowed to a byte, as a negative len would otherwise turn
  // into a large one.
  ItemPropDetail::outClipped(x, y, IntToHex(fieldOf(v, mask, decal), static_cast<uint8_t>(std::clamp(len, 0, 8))),
                             SHOWN_COLOUR);
}

void choiceHex(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal) {
  typeNumber(x, y, len, v, mask, decal, 16);
  writeHex(x, y, len, v, mask, decal);
}

void writeText(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal, uint16_t start, uint32_t max) {
  showRightIn(x, y, len, textEntry(start, fieldOf(v, mask, decal), max), SHOWN_COLOUR);
}

// stepChoice draws in the colour of a choice in progress. The closing writeText restores the
// normal colour and, after Esc, the value still stored in v.
void choiceText(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal, uint16_t start, uint32_t max) {
  stepChoice(v, mask, decal, max,
             [&](uint32_t valu, uint8_t colour) { showRightIn(x, y, len, textEntry(start, valu, max), colour); });
  writeText(x, y, len, v, mask, decal, start, max);
}

void writeTab(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal, std::span<const std::string_view> tab,
              uint32_t max) {
  showRightIn(x, y, len, tableEntry(tab, fieldOf(v, mask, decal), max), SHOWN_COLOUR);
}

void choiceTab(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal,
               std::span<const std::string_view> tab, uint32_t max) {
  stepChoice(v, mask, decal, max,
             [&](uint32_t valu, uint8_t colour) { showRightIn(x, y, len, tableEntry(tab, valu, max), colour); });
  writeTab(x, y, len, v, mask, decal, tab, max);
}

// Here the mask lies in place within v, not right-aligned as in the other widgets, so there is no
// shift to pass.
void writeYN(int x, int y, uint32_t v, uint32_t mask) {
  ItemPropDetail::outClipped(x, y, (v & mask) != 0 ? "Y" : "N", SHOWN_COLOUR);
}

void choiceYN(int x, int y, uint32_t& v, uint32_t mask) {
  // Holds either no bit of the mask or some of it. The keys below change this copy, and v follows
  // on Enter.
  uint32_t valu = v & mask;
  for (;;) {
    ItemPropDetail::outClipped(x, y, valu != 0 ? "Y" : "N", CHOSEN_COLOUR);
    const char c = ReadKey();
    if (c == KEY_ENTER) {
      // Yes sets the whole mask, no clears the whole mask. The other bits of v stay.
      v = (v & ~mask) | (valu != 0 ? mask : 0);
      break;
    }
    if (c == KEY_ESC) break;
    if (c == 'Y' || c == 'y' || c == '+') valu = mask;
    if (c == 'N' || c == 'n' || c == '-') valu = 0;
    if (c == EXTENDED) {
      // The scan code is read even when it selects nothing, so that it does not come back as a
      // plain key on the next pass.
      const char scan = ReadKey();
      if (scan == Scan::right || scan == Scan::down || scan == Scan::end) valu = mask;
      if (scan == Scan::left || scan == Scan::up || scan == Scan::pgUp || scan == Scan::home) valu = 0;
    }
  }
  writeYN(x, y, v, mask);
}

// ---- Defaults of a new item

namespace {

constexpr uint8_t NEW_EGG_PROBA = 100;
constexpr TShapeType EGG_SHAPE_A = 275, EGG_SHAPE_B = 200;
constexpr std::array<uint16_t, 8> EGG_WORDS_A = {0x7821, 0x1423, 0x7822, 0x1424, 0x7828, 0x1427, 0x0009, 0x0005};
constexpr std::array<uint16_t, 12> EGG_WORDS_B = {0x1425, 0x7825, 0x7826, 0x7826, 0x7826, 0x1426,
                                                  0x1415, 0x7815, 0x7826, 0x7826, 0x7826, 0x7826};
// The missile direction of shape 200's frames; -1: left as it is.
constexpr std::array<int8_t, 12> EGG_DIRS_B = {-1, -1, 0, 2, 4, 6, -1, -1, 1, 3, 5, 7};

}  // namespace

// Works from the current shape in Common::shapeID, not from the shape stored in item, so that must
// be set first. Fields that no branch names keep what the caller put in them.
void prepareRegItem(TRegItem& item) {
  const TShapeID current = Common::shapeID;
  const TShapeType type = shapeOf(current);
  const TShapeFrame frame = frameOf(current);
  if (getShapeClass(current) == TFA_CONTAINER) {
    item.info12.owned = static_cast<TRegionID>(Common::regionID);
    item.info12.quality = 0;
    item.info12.npcMorph = 1;
  } else if (isEgg(current)) {
    item.info12.proba = NEW_EGG_PROBA;
  }
  // The frame is the index into the table. The shape alone decides here, whatever class was
  // handled above, and a frame past the table's end leaves eggType unchanged.
  if (type == EGG_SHAPE_A && frame < EGG_WORDS_A.size()) item.info12.eggType = EGG_WORDS_A[frame];
  if (type == EGG_SHAPE_B && frame < EGG_WORDS_B.size()) {
    item.info12.eggType = EGG_WORDS_B[frame];
    // The sign is tested before the cast, which would turn -1 into direction 255.
    if (EGG_DIRS_B[frame] >= 0) item.info12.em_dir = static_cast<uint8_t>(EGG_DIRS_B[frame]);
  }
}

// ---- The item summary

namespace {
constexpr int BRIEF_ROW = 20, BRIEF_COL = 26;
constexpr uint8_t BRIEF_LABEL = 9, BRIEF_VALUE = 1, BRIEF_KIND = 4;

// The class comes from the current shape, and the record is read for eggs alone. The fixed names
// are padded to 14 characters, so they cover columns 26 to 39 and wipe a longer name left there.
std::string kindName(const TRegItem& item) {
  switch (getShapeClass(Common::shapeID)) {
    case TFA_CONTAINER: return "Container     ";
    case TFA_EGG: return std::string(eggTypes[item.info12.eggType & MASK_EGGTYPE]);
    case TFA_SPELLBOOK: return "Spellbook     ";
    case TFA_BARGE: return "Barge         ";
    case TFA_SPECIAL2: return "Special       ";
    case TFA_NPC1:
    case TFA_NPC2: return "NPC           ";
    default: return "Extended      ";
  }
}
}  // namespace

void DrawRegItemBrief(const TRegItem& item) {
  using ItemPropDetail::outClipped;
  // A template with gaps for the three numbers below: columns 32 to 34, 36 to 37, and 39.
  outClipped(BRIEF_COL, BRIEF_ROW, "Shape=   -  - ", BRIEF_LABEL);
  outClipped(32, BRIEF_ROW, IntToHex(static_cast<uint32_t>(Common::shapeType), 3), BRIEF_VALUE);
  outClipped(36, BRIEF_ROW, IntToHex(static_cast<uint32_t>(Common::shapeFrame), 2), BRIEF_VALUE);
  outClipped(39, BRIEF_ROW, IntToHex(Common::shapeID >> 15, 1), BRIEF_VALUE);
  if (item.len == ITEM6) {
    outClipped(BRIEF_COL, BRIEF_ROW + 1, "Quality=      ", BRIEF_LABEL);
    outClipped(34, BRIEF_ROW + 1, StrL(item.info6.quality, 3), BRIEF_VALUE);
  } else {
    outClipped(BRIEF_COL, BRIEF_ROW + 1, kindName(item), BRIEF_KIND);
  }
  if (Common::debug && (item.len == ITEM6 || item.len == ITEM12 || item.len == ITEM18))
    outClipped(38, BRIEF_ROW + 1, IntToHex(item.data[liftByteIndex(item) - 1], 2), BRIEF_VALUE);
}

// ---- Drawing helpers

namespace ItemPropDetail {

// Clips text to the screen. A row outside it draws nothing, and a negative x drops that many
// leading characters: "Quality" at x = -2 appears as "ality" at column 0. The test against
// LAST_COL must come first, because the length given to substr would otherwise go to zero or below
// and wrap.
void outClipped(int x, int y, const std::string& s, uint8_t colour) {
  if (y < 0 || y > LAST_ROW || x > LAST_COL || s.empty()) return;
  size_t skip = 0;
  if (x < 0) {
    skip = static_cast<size_t>(-x);
    x = 0;
  }
  // substr throws when its start lies beyond the end of the string, so text wholly left of the
  // screen ends here.
  if (skip >= s.size()) return;
  outXY(x, y, s.substr(skip, static_cast<size_t>(LAST_COL + 1 - x)), colour);
}

// Pads on the left to width, as in "  7" for 7 in 3 columns. A longer number is returned uncut.
std::string numRight(int64_t value, int width) {
  std::string s = std::to_string(value);
  return spaces(width - static_cast<int>(s.size())) + s;
}

// Ends the text in column 39, so "Missile" starts at column 33. It does not pad, so the caller
// must have blanked a longer text standing there.
void outRight(int y, std::string s, uint8_t colour, size_t width) {
  if (s.size() > width) s.resize(width);
  outClipped(LAST_COL + 1 - static_cast<int>(s.size()), y, s, colour);
}

namespace {
constexpr int16_t PORTRAIT_X = 195, PORTRAIT_Y = 195;
constexpr int16_t GRAY_X = 116, GRAY_Y = 114, GRAY_W = 85, GRAY_H = 86;
constexpr uint8_t GRAY_COLOUR = 55;
constexpr int16_t NB_PORTRAITS = 256;
}  // namespace

void drawPortrait(int16_t npcID, uint16_t frame) {
  if (npcID < 0) return;
  TFlxFile faces(U7Files::staticDir + "FACES.VGA", 'F');
  // The count is tested first, so getSize is not asked for an entry past the end. An empty entry
  // means no portrait.
  if (static_cast<uint32_t>(npcID) < faces.getCount() && faces.getSize(static_cast<uint32_t>(npcID)) != 0) {
    MemBlock obj;
    uint16_t size = 0;
    faces.getFrame(static_cast<uint32_t>(npcID), frame, obj, size);
    // The span covers the size bytes of the frame, not whatever else the block may hold.
    if (size != 0) DrawShapeFrame(PORTRAIT_X, PORTRAIT_Y, std::span<const uint8_t>(obj.data(), size), flagBit(transparency));
  }
  faces.done();
}

// Covers the portrait area for NPCs numbered 256 and up.
void grayPortrait(int16_t npcID) {
  if (npcID >= NB_PORTRAITS) GrayZone(GRAY_X, GRAY_Y, GRAY_W, GRAY_H, GRAY_COLOUR);
}

}  // namespace ItemPropDetail
