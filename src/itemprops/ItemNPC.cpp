// The NPC property screen: the fields of one record of the NPC table over the whole screen, with
// the NPC's portrait, edited in three blocks and written back whole with setNPC.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gamefiles/NPCs.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "itemprops/ItemProp.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"

using ItemPropDetail::outClipped;

namespace {

constexpr uint8_t BACKGROUND = 55, LABEL = 7, NPC_COLOUR = 76, PROMPT = 1;
constexpr int32_t COORD_LIMIT = WORLD_TILES;
// Twelve bits hold up to 4095, more than the world's 3072 tiles, so the mask alone does not keep a
// coordinate valid and editField checks it too.
constexpr uint32_t COORD_MASK = 0xFFF;
constexpr int16_t NPC_PAGE = 16;

// In these four tables the index is the value stored in the record, so the order of names must not
// change. Each size is a power of two, because table() uses size - 1 as the bit mask.
constexpr std::array<std::string_view, 2> malef = {"Female", "Male"};
constexpr std::array<std::string_view, 4> skins = {"White", "Brown", "Black", "Asian"};
constexpr std::array<std::string_view, 4> follow = {"Neutral", "Good", "Evil", "Chaotic"};
constexpr std::array<std::string_view, 4> heading = {"North", "East", "South", "West"};

enum class TKind { integer, hex, coord, text, table, flag, temper };
enum class TWho { all, avatar, others };  // NPC 0 is the avatar

// One field of the screen: where its label and its value stand, where it lies in the record
// (byte offset and width) and how it is shown and edited.
struct TNpcField {
  const char* label;
  int labelCol, labelRow;
  // The offset is in bytes from the start of TBufNPC, and several entries may name the same bytes
  // with different masks.
  size_t offset;
  int width;  // bytes of the record field
  TKind kind;
  int x, y, len;  // the value: left end and width (flags: their column)
  // Right-aligned and used with decal, except for flags, whose mask stands in place with decal 0
  // as writeYN and choiceYN expect.
  uint32_t mask;
  uint8_t decal;
  int block;  // 'M', 'O' or 'P'
  TWho who = TWho::all;
  // A view of one of the constant tables above, which must live as long as the field list does.
  std::span<const std::string_view> tab = {};
  uint16_t textStart = 0;  // texts: the offset added to the base of their kind
  // The highest choice of a text or table field. The other kinds do not read it.
  uint32_t max = 0;
  int textBase = 0;  // 1 work texts, 2 combat texts
};

// Named offsets let one pair of functions, readField and writeField, serve every entry, whatever
// the member's type.
constexpr size_t OFF_STATUS = offsetof(TBufNPC, status), OFF_STRENGTH = offsetof(TBufNPC, strength),
                 OFF_DEXTER = offsetof(TBufNPC, dexter), OFF_INTELL = offsetof(TBufNPC, intell),
                 OFF_COMBAT = offsetof(TBufNPC, combat), OFF_ACTY = offsetof(TBufNPC, acty),
                 OFF_DAM = offsetof(TBufNPC, DAM), OFF_STATUS2 = offsetof(TBufNPC, status2),
                 OFF_EXPER = offsetof(TBufNPC, exper), OFF_TRAINING = offsetof(TBufNPC, training),
                 OFF_PRIMARY = offsetof(TBufNPC, primary), OFF_SECOND = offsetof(TBufNPC, second),
                 OFF_OPPRESSR = offsetof(TBufNPC, oppressr), OFF_IVR = offsetof(TBufNPC, IVr),
                 OFF_SVR = offsetof(TBufNPC, SVr), OFF_STATUS3 = offsetof(TBufNPC, status3),
                 OFF_SN = offsetof(TBufNPC, SN), OFF_V1 = offsetof(TBufNPC, V1), OFF_V2 = offsetof(TBufNPC, V2),
                 OFF_FOOD = offsetof(TBufNPC, food);

// The bit is counted from the low end of the whole width-byte field: bit 15 of a 2-byte field
// gives mask 0x8000, found in its second byte.
TNpcField flag(const char* label, int labelCol, int row, size_t offset, int width, int col, int bit, int block,
               TWho who = TWho::all) {
  return {label, labelCol, row, offset, width, TKind::flag, col, row, 1, 1u << bit, 0, block, who};
}
// endCol is the column of the last digit, from which the left end is worked out: endCol 13 with
// len 4 puts the value in columns 10 to 13.
TNpcField number(const char* label, int row, size_t offset, int width, int endCol, int len, uint32_t mask,
                 uint8_t decal, int block, TWho who = TWho::all, int labelCol = 0) {
  return {label, labelCol, row, offset, width, TKind::integer, endCol - len + 1, row, len, mask, decal, block, who};
}
// The value ends in column 24, and the number of names gives both mask and highest choice: four
// names give 3, two bits. A table whose size is not a power of two would leave a mask with holes.
TNpcField table(const char* label, int labelRow, int row, size_t offset, std::span<const std::string_view> tab,
                uint8_t decal, int len, TWho who = TWho::all) {
  TNpcField f{label, 16, labelRow, offset, 2, TKind::table, 25 - len, row, len,
              static_cast<uint32_t>(tab.size() - 1), decal, 'O', who};
  f.tab = tab;
  f.max = static_cast<uint32_t>(tab.size() - 1);
  return f;
}
// The label goes on the row above the value. The whole byte is the field, so a stored number above
// max can occur and is shown as invalid.
TNpcField text(const char* label, int row, size_t offset, int base, uint32_t max) {
  TNpcField f{label, 0, row - 1, offset, 1, TKind::text, 0, row, 14, 0xFF, 0, 'M'};
  f.textBase = base;
  f.max = max;
  return f;
}
// Three hex digits for the low 12 bits of a 2-byte word. The upper four bits are not shown and
// survive an edit, because storeField touches the masked bits alone.
TNpcField coord(const char* label, int row, size_t offset, int x) {
  return {label, 0, row, offset, 2, TKind::coord, x, row, 3, COORD_MASK, 0, 'M'};
}

// The list is built on the first call and shared afterwards. Drawing, display and editing all walk
// it, so its order is also the order in which a block asks for its fields.
const std::vector<TNpcField>& npcFields() {
  static const std::vector<TNpcField> fields = [] {
    // The word status2 is divided differently for NPC 0 and the rest: Mana takes bits 8 to 12,
    // where the others have Met, No Cast and Zombie in bits 8 to 10. TWho keeps the two readings
    // apart, and an entry with the wrong one would change the other's bits. A coordinate without a
    // label is the second of its pair, after the comma that drawScreen puts there.
    std::vector<TNpcField> f = {
        number("Strength", 0, OFF_STRENGTH, 1, 13, 4, 0x1F, 0, 'M'),
        number("Dexterity", 1, OFF_DEXTER, 1, 13, 4, 0xFF, 0, 'M'),
        number("Intell.", 2, OFF_INTELL, 1, 13, 4, 0x1F, 0, 'M'),
        number("Combat", 3, OFF_COMBAT, 1, 13, 4, 0x1F, 0, 'M'),
        number("Exp.Pts", 4, OFF_EXPER, 4, 13, 6, 0xFFFFFFFF, 0, 'M'),
        number("Training", 5, OFF_TRAINING, 1, 13, 4, 0xFF, 0, 'M'),
        number("Food level", 6, OFF_FOOD, 1, 13, 3, 0xFF, 0, 'M'),
        text("Activity", 9, OFF_ACTY, 1, 31),
        text("Def.Attack", 11, OFF_DAM, 2, 9),
        flag("Want Primary", 0, 12, OFF_STATUS3, 2, 13, 8, 'M'),
        number("Primary", 13, OFF_PRIMARY, 2, 13, 5, 0xFFFF, 0, 'M'),
        number("Secondary", 14, OFF_SECOND, 2, 13, 5, 0xFFFF, 0, 'M'),
        number("Oppressor", 15, OFF_OPPRESSR, 2, 13, 5, 0xFFFF, 0, 'M'),
        coord("I-Vr:", 17, OFF_IVR, 6),
        coord(nullptr, 17, OFF_IVR + 2, 10),
        coord("S-Vr:", 18, OFF_SVR, 6),
        coord(nullptr, 18, OFF_SVR + 2, 10),
        number("SN=", 19, OFF_SN, 1, 6, 3, 0xFF, 0, 'M'),
        number("D/R", 19, OFF_STATUS3, 2, 14, 1, 0x07, 0, 'M', TWho::all, 8),
        number("V1=", 20, OFF_V1, 2, 6, 3, 0xFF, 0, 'M'),
        number("V2=", 20, OFF_V2, 2, 14, 3, 0xFF, 0, 'M', TWho::all, 8),
        // Second block
        flag("Fly", 16, 0, OFF_STATUS3, 2, 24, 4, 'O'),
        flag("Walk", 16, 1, OFF_STATUS3, 2, 24, 5, 'O'),
        flag("Swim", 16, 2, OFF_STATUS3, 2, 24, 6, 'O'),
        flag("Ethereal", 16, 3, OFF_STATUS3, 2, 24, 7, 'O'),
        table("Sex", 4, 4, OFF_STATUS3, malef, 9, 6),
        table("Skin", 5, 5, OFF_STATUS, skins, 5, 5, TWho::avatar),
        table("Follow", 6, 7, OFF_STATUS, follow, 3, 9),
        table("Heading", 8, 9, OFF_STATUS, heading, 1, 9),
        {"Temper.", 16, 10, OFF_STATUS2, 2, TKind::temper, 23, 10, 2, 63, 0, 'O'},
        number("Magic", 12, OFF_STATUS2, 2, 24, 2, 0x1F, 0, 'O', TWho::avatar, 16),
        number("Mana", 13, OFF_STATUS2, 2, 24, 2, 0x1F, 8, 'O', TWho::avatar, 16),
        flag("Met", 16, 11, OFF_STATUS2, 2, 24, 8, 'O', TWho::others),
        flag("No Cast", 16, 12, OFF_STATUS2, 2, 24, 9, 'O', TWho::others),
        flag("Zombie", 16, 13, OFF_STATUS2, 2, 24, 10, 'O', TWho::others),
        number("ID#", 14, OFF_STATUS2, 2, 24, 2, 0x1F, 0, 'O', TWho::others, 16),
        // Third block
        flag("Asleep", 26, 3, OFF_STATUS, 2, 39, 7, 'P'),
        flag("Charmed", 26, 4, OFF_STATUS, 2, 39, 8, 'P'),
        flag("Cursed", 26, 5, OFF_STATUS, 2, 39, 9, 'P'),
        flag("In Party", 26, 6, OFF_STATUS, 2, 39, 11, 'P'),
        flag("Paralyzed", 26, 7, OFF_STATUS, 2, 39, 12, 'P'),
        flag("Poisonned", 26, 8, OFF_STATUS, 2, 39, 13, 'P'),
        flag("Protected", 26, 9, OFF_STATUS, 2, 39, 14, 'P'),
        flag("Dead", 26, 10, OFF_STATUS, 2, 39, 15, 'P'),
        flag("Freeze", 26, 11, OFF_STRENGTH, 1, 39, 7, 'P'),
        flag("Read", 26, 12, OFF_INTELL, 1, 39, 5, 'P'),
        flag("Tournament", 26, 13, OFF_INTELL, 1, 39, 6, 'P'),
        flag("Polymorph", 26, 14, OFF_INTELL, 1, 39, 7, 'P'),
        flag("Petra", 26, 15, OFF_COMBAT, 1, 39, 7, 'P'),
        flag("Bleeding", 26, 16, OFF_STATUS3, 2, 39, 10, 'P'),
        flag("In Action", 26, 17, OFF_STATUS3, 2, 39, 13, 'P'),
        flag("Conjured", 26, 18, OFF_STATUS3, 2, 39, 14, 'P'),
        flag("Summoned", 26, 19, OFF_STATUS3, 2, 39, 15, 'P'),
    };
    return f;
  }();
  return fields;
}

// For a restricted field the two comparisons must agree: an avatar field needs npcID 0, a field of
// the others any different number.
bool applies(const TNpcField& f, int16_t npcID) {
  return f.who == TWho::all || (f.who == TWho::avatar) == (npcID == 0);
}

// The record field of f, little-endian, as a 32-bit value.
uint32_t readField(const TBufNPC& npc, const TNpcField& f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&npc);
  uint32_t v = 0;
  // Goes from the highest byte down, so the bytes 34 12 give 0x1234. A field narrower than 4 bytes
  // leaves the upper bits zero.
  for (int i = f.width - 1; i >= 0; --i) v = v << 8 | bytes[f.offset + static_cast<size_t>(i)];
  return v;
}
// Writes all bytes of the field, including bits outside its mask. v must therefore come from
// readField on the same record, or neighbouring fields in the same word are lost.
void writeField(TBufNPC& npc, const TNpcField& f, uint32_t v) {
  auto* bytes = reinterpret_cast<uint8_t*>(&npc);
  for (int i = 0; i < f.width; ++i, v >>= 8) bytes[f.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

// Bits 5-7 of status2 are bits 3-5 of the temperament, bits 13-15 its bits 0-2.
uint32_t temperament(uint32_t status2) { return ((status2 >> 2) & 0x38) | ((status2 >> 13) & 7); }
// The inverse of temperament. The mask 0x1F1F keeps the ten bits that belong to other fields. For
// t = 42 the low part 2 goes to 0x4000 and the high part 0x28 to 0xA0, together 0x40A0, which
// temperament turns back into 42.
uint32_t withTemperament(uint32_t status2, uint32_t t) {
  return (status2 & 0x1F1F) | ((t & 7) << 13) | ((t & 0x38) << 2);
}

uint16_t textStart(const TNpcField& f) {
  return static_cast<uint16_t>(f.textBase == 1 ? U7Files::workText_start : U7Files::combatText_start);
}

void showField(const TNpcField& f, uint32_t v) {
  switch (f.kind) {
    case TKind::integer: writeInt(f.x, f.y, f.len, v, f.mask, f.decal); break;
    case TKind::hex:
    case TKind::coord: writeHex(f.x, f.y, f.len, v, f.mask, f.decal); break;
    case TKind::text: writeText(f.x, f.y, f.len, v, f.mask, f.decal, textStart(f), f.max); break;
    case TKind::table: writeTab(f.x, f.y, f.len, v, f.mask, f.decal, f.tab, f.max); break;
    case TKind::flag: writeYN(f.x, f.y, v, f.mask); break;
    // The value is put together from its two parts before it is shown, so it needs no further
    // shift.
    case TKind::temper: writeInt(f.x, f.y, f.len, temperament(v), f.mask, 0); break;
  }
}

// Edits field f of npc; a coordinate of the world's size or more is refused.
void editField(const TNpcField& f, TBufNPC& npc) {
  // Each field is read afresh from npc, so edits to several flags of one word add up instead of
  // overwriting each other.
  uint32_t v = readField(npc, f);
  switch (f.kind) {
    case TKind::integer: choiceInt(f.x, f.y, f.len, v, f.mask, f.decal); break;
    case TKind::hex: choiceHex(f.x, f.y, f.len, v, f.mask, f.decal); break;
    case TKind::coord: {
      const uint32_t old = v;
      choiceHex(f.x, f.y, f.len, v, f.mask, f.decal);
      // 0xBFF is the highest coordinate accepted and 0xC00, 3072, the first refused. A word that
      // was already out of range and is left unchanged passes without a message.
      if ((v & f.mask) >= COORD_LIMIT && v != old) {
        errorMsg("Coordinate must be below 3072");
        v = old;
        // choiceHex has already drawn the refused number, so the old one must be drawn over it.
        writeHex(f.x, f.y, f.len, v, f.mask, f.decal);
      }
      break;
    }
    case TKind::text: choiceText(f.x, f.y, f.len, v, f.mask, f.decal, textStart(f), f.max); break;
    case TKind::table: choiceTab(f.x, f.y, f.len, v, f.mask, f.decal, f.tab, f.max); break;
    case TKind::flag: choiceYN(f.x, f.y, v, f.mask); break;
    case TKind::temper: {
      uint32_t t = temperament(v);
      // Edits the joined value in a variable of its own. Numbers above 63 lose their high bits to
      // the mask: 70 becomes 6.
      choiceInt(f.x, f.y, f.len, t, f.mask, 0);
      v = withTemperament(v, t);
      break;
    }
  }
  // Changes the caller's copy of the record. Nothing reaches the NPC table until editBlock calls
  // setNPC.
  writeField(npc, f, v);
}

void drawScreen(int16_t npcID, const TBufNPC& npc) {
  ClearSide();
  // Fills the drawing buffer before the portrait goes into it, as doing it later would wipe the
  // portrait.
  std::memset(Screen::videoMem, BACKGROUND, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
  const uint8_t skin = (npc.strength >> 5) & 3;
  const uint16_t sex = (npc.status3 >> 9) & 1;
  // NPC 0 has a frame for each pair of skin and sex, two per skin: skin 1 with sex 1 gives frame
  // 3. Other NPCs use frame 0, and a skin of 3 draws no portrait.
  if (skin != 3) ItemPropDetail::drawPortrait(npcID, npcID == 0 ? static_cast<uint16_t>(2 * skin + sex) : 0);
  copyScreen();
  ItemPropDetail::grayPortrait(npcID);
  outClipped(29, 2, "NPC " + std::to_string(npcID), NPC_COLOUR);
  outClipped(0, 24, std::string(NPC_NAME, ' '), NPC_COLOUR);
  outClipped(0, 24, NPCtoName(npc), NPC_COLOUR);
  // Labels go first and values in a second pass, so a number that runs left of its field stays
  // readable over a label.
  for (const TNpcField& f : npcFields())
    if (f.label && applies(f, npcID)) outClipped(f.labelCol, f.labelRow, f.label, LABEL);
  outClipped(9, 17, ",", LABEL);
  outClipped(9, 18, ",", LABEL);
  for (const TNpcField& f : npcFields())
    if (applies(f, npcID)) showField(f, readField(npc, f));
  sideKey(21, "Esc:", "Exit", 30);
  sideKey(22, "F:", "find NPC");
  sideKey(23, "M,O,P:", "modify", 32);
  sideKey(24, "N:", "change name");
}

// Asks for the fields of one block in turn on a copy of the record and stores that copy once at
// the end. Esc in a field leaves that field alone but does not cancel the block: the next field
// follows, and earlier changes are still written.
void editBlock(int16_t npcID, int block) {
  TBufNPC npc = *getNPC(npcID);
  for (const TNpcField& f : npcFields())
    if (f.block == block && applies(f, npcID)) editField(f, npc);
  // Opens the named action before the change that belongs to it.
  beginAction("NPC fields");
  setNPC(npcID, &npc);
}

void rename(int16_t npcID) {
  outXY(0, 22, "Enter new name:", PROMPT);
  outXY(0, 23, std::string(NPC_NAME, ' '), NPC_COLOUR);
  // Column 0 of row 23 in drawing coordinates, the start of the line blanked just above.
  GotoXY(1, 24);
  const std::string name = conReadLine();
  // An empty line may be a slip, so it needs a Y to count as a name. Any other key leaves without
  // touching the record.
  if (name.empty()) {
    outXY(0, 23, "empty name? [Y/N]", PROMPT);
    const char c = ReadKey();
    // Takes the second half of an extended key, which would otherwise reach the main loop as a
    // command.
    if (c == EXTENDED) ReadKey();
    if (c != 'Y' && c != 'y') return;
  }
  TBufNPC npc = *getNPC(npcID);
  NameToNPC(npc, name);
  beginAction("Rename NPC");
  setNPC(npcID, &npc);
}

// Stops at both ends instead of wrapping: a page back from NPC 5 gives 0. MAX_NPC itself is a
// valid number.
int16_t stepped(int16_t npcID, int step) { return static_cast<int16_t>(std::clamp(npcID + step, 0, int{MAX_NPC})); }

}  // namespace

void ShowNPCProperties(TRegItem& item, uint32_t& state, int16_t npcID) {
  THelpTopicScope keys("npcProperties");  // what F1 shows
  const bool known = npcID >= 0 && npcID <= MAX_NPC;
  Assert(known);
  if (!known) return;
  for (;;) {
    // Copied anew on each pass, so the screen shows what the last edit or rename stored.
    const TBufNPC npc = *getNPC(npcID);
    for (size_t off : {OFF_IVR, OFF_IVR + 2, OFF_SVR}) {
      const TNpcField f{nullptr, 0, 0, off, 2, TKind::coord, 0, 0, 0, COORD_MASK, 0, 0};
      Assert((readField(npc, f) & COORD_MASK) < COORD_LIMIT);
    }
    drawScreen(npcID, npc);
    const char c = waitEvent(flagBit(palAnim), {});
    // Letters are matched in either case. The special keys are compared through c, as it was
    // received.
    const char key = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (c == CLICK_RIGHT || c == KEY_ESC) return;
    if (key == 'M' || key == 'O' || key == 'P') editBlock(npcID, key);
    if (key == 'N') rename(npcID);
    if (key == 'F') findNPCByName(npcID);
    if (c == EXTENDED) {
      const int16_t before = npcID;
      switch (readkey2()) {
        case Scan::pgUp: npcID = stepped(npcID, -1); break;
        case Scan::pgDn: npcID = stepped(npcID, 1); break;
        case Scan::home: npcID = stepped(npcID, -NPC_PAGE); break;
        case Scan::end: npcID = stepped(npcID, NPC_PAGE); break;
        default: break;
      }
      // Stepping against either end changes nothing and keeps state. Once another NPC has been
      // reached state is 0, and stepping back does not restore it.
      if (npcID != before) state = 0;
    }
  }
}
