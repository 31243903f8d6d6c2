// The property screen of an extended item: the dispatch by shape class, the write-back, and the
// screens of eggs, spellbooks, barges and of the raw fields of any other item.

#include <algorithm>

#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "graphics/Mouse.h"
#include "itemprops/ItemProp.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "usecode/useFile.h"

using ItemPropDetail::outClipped;
using ItemPropDetail::outRight;

namespace {

constexpr uint8_t TITLE = 4, VALUE = 4, LABEL = 9, HINT = 9, DEBUG_LABEL = 7, DEBUG_VALUE = 1;
constexpr int COL = SIDE_KEY_COL;  // labels and titles of the side panel
constexpr uint8_t MESSAGE_COLOUR = 4;
constexpr int MESSAGE_ROW = 23;
constexpr int NAME_WIDTH = 14;

// Entry byte positions of a record (the length byte is byte 0).
constexpr int B_TYPE = 5, B_PROBA = 7, B_ARM = 8, B_ARM2 = 9, B_WORD = 11;

// The bytes of a record by entry position.
uint8_t& byteAt(TRegItem& item, int pos) { return item.data[pos - 1]; }
// Positions start at 1, because the length byte at position 0 is not part of data: position 5 is
// data[4].
uint8_t byteAt(const TRegItem& item, int pos) { return item.data[pos - 1]; }
// The low byte comes first: 0x34 at position 11 and 0x12 at position 12 give 0x1234.
uint32_t wordAt(const TRegItem& item, int pos) { return byteAt(item, pos) | uint32_t{byteAt(item, pos + 1)} << 8; }
// Bits of v above the lowest 16 are dropped.
void setWordAt(TRegItem& item, int pos, uint32_t v) {
  byteAt(item, pos) = static_cast<uint8_t>(v);
  byteAt(item, pos + 1) = static_cast<uint8_t>(v >> 8);
}

// A negative count gives an empty string; cast to size_t as it is, it would become a huge length.
std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }
std::string num(uint32_t value, int width) { return ItemPropDetail::numRight(value, width); }
std::string yn(bool b) { return b ? "Y" : "N"; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void clickOrKey(int row, uint8_t colour) {
  outClipped(29, row, "Click or", colour);
  outClipped(COL, row + 1, "press any key.", colour);
}

// What a screen's wait ended with: leave, or show the screen again.
enum class TAfter { leave, again };

// The modification of a screen: edits the copy edited, and writes what changed at state.
template <typename Edit>
TAfter modify(TRegItem& item, uint32_t state, Edit edit) {
  // The fields are edited over the record as it is stored now, not over the screen's copy.
  ItemPropDetail::rereadItem(Common::regionID, state, item);
  // The state before the edit is kept so that writeEdited can tell which bytes the user changed.
  // If the reread above fails, item is left as it was, and writeEdited meets the same failure and
  // reports it.
  const TRegItem before = item;
  TRegItem edited = item;
  edit(edited);
  ItemPropDetail::writeEdited(state, before, edited);
  // writeEdited leaves in edited what is stored after the attempt, or the unedited record, so a
  // refused edit does not linger in the caller's item.
  item = edited;
  return TAfter::again;
}

// ---- Eggs

uint8_t eggKind(const TRegItem& egg) { return static_cast<uint8_t>(egg.info12.eggType & MASK_EGGTYPE); }

// The mask keeps the ten bits of the shape number, so frame bits in the same word do not disturb
// the choice of text.
std::string shapeName(uint32_t shape) { return getText(static_cast<uint16_t>(shape & 0x3FF)); }

void dispContinuous(uint8_t flags) {
  Assert(flags <= 1);
  outClipped(COL, 15, "Continuous:", LABEL);
  outClipped(39, 15, yn(flags & 1), VALUE);
}

void dispTeleport(const TRegItem& egg) {
  const TInfo12& e = egg.info12;
  const char* labels[4] = {"Quality:", "Region: ", "X coord:", "Y coord:"};
  const uint8_t values[4] = {e.et_qual, e.et_regID, e.et_x, e.et_y};
  for (int i = 0; i < 4; ++i) {
    outClipped(COL, 14 + i, labels[i], LABEL);
    outClipped(37, 14 + i, num(values[i], 3), VALUE);
  }
  outClipped(28, 18, "(   ,   )", HINT);
  // Regions are numbered row by row, so the remainder gives the region's column and the quotient
  // its row. Region REGIONS_PER_ROW + 1 is the second of the second row, which adds one
  // REGION_TILES to both coordinates. The two numbers fill the gaps in the brackets drawn before
  // them.
  outClipped(29, 18, IntToHex((e.et_regID % REGIONS_PER_ROW) * REGION_TILES + e.et_x, 3), VALUE);
  outClipped(33, 18, IntToHex((e.et_regID / REGIONS_PER_ROW) * REGION_TILES + e.et_y, 3), VALUE);
}

void dispWeather(const TInfo12& e) {
  Assert(e.ew_type <= 6);
  outClipped(COL, 14, "Weather:", LABEL);
  // The index is cut to the last name, so an unknown weather type fails the check above but does
  // not read beyond the table.
  outRight(15, std::string(eggWthrs[std::min<size_t>(e.ew_type, eggWthrs.size() - 1)]), VALUE);
  outClipped(COL, 16, "Duration:", LABEL);
  // A duration of 0 is shown as a word in place of a number of minutes.
  if (e.ew_mins == 0) {
    outClipped(30, 17, "continuous", VALUE);
  } else {
    outClipped(33, 17, num(e.ew_mins, 3), VALUE);
    outClipped(37, 17, "min", VALUE);
  }
}

void dispMissile(const TInfo12& e) {
  outClipped(COL, 14, "Missile:", LABEL);
  const uint32_t missile = e.em_miss & 0x3FF;
  std::string name = shapeName(missile);
  // A shape without a name is shown by its number in hexadecimal, so that the row still tells
  // which missile is set.
  if (name.empty()) name = "<unnamed #" + IntToHex(missile, 3) + ">";
  outRight(15, name, VALUE);
  outClipped(COL, 16, "Direction:", LABEL);
  // The direction is tested before it is used as an index; a value beyond the table shows
  // "Invalid!".
  const bool known = e.em_dir < eggDirs.size();
  Assert(known);
  outRight(17, known ? std::string(eggDirs[e.em_dir]) : "Invalid!", VALUE);
  outClipped(COL, 18, "Frequency:", LABEL);
  outClipped(37, 18, num(e.em_freq, 3), VALUE);
}

void dispMonster(const TInfo12& e) {
  outClipped(COL, 14, "Creature:", LABEL);
  outRight(15, shapeName(e.em_ID), VALUE);
  outClipped(COL, 16, "Number:", LABEL);
  // em_mode packs two fields: the upper six bits are the number and the low two the alignment. A
  // value of 22 gives 22 >> 2 = 5 creatures and alignment 22 & 3 = 2, whose name is cheat text 58
  // + 2.
  outClipped(38, 16, num(e.em_mode >> 2, 2), VALUE);
  outClipped(COL, 17, "Align.:", LABEL);
  outRight(17, getText(static_cast<uint16_t>(U7Files::cheatText_start + 58 + (e.em_mode & 3))), VALUE, 7);
  outClipped(COL, 18, "WorkType:", LABEL);
  outRight(19, getText(static_cast<uint16_t>(U7Files::workText_start + e.em_acty)), VALUE);
}

// The fields of an egg kind that every kind without fields of its own shares.
void dispRaw(const TRegItem& egg) {
  outClipped(COL, 14, "Quality:", LABEL);
  outClipped(37, 14, num(byteAt(egg, B_ARM), 3), VALUE);
  outClipped(COL, 15, "Quantity:", LABEL);
  outClipped(37, 15, num(byteAt(egg, B_ARM2), 3), VALUE);
  outClipped(COL, 16, "Data:", LABEL);
  outClipped(35, 16, num(wordAt(egg, B_WORD), 5), VALUE);
}

void dispOneByte(const char* label, uint8_t value) {
  outClipped(COL, 14, label, LABEL);
  outClipped(37, 14, num(value, 3), VALUE);
}

}  // namespace

// Blanks rows 14 to 19 first, because the kinds fill different rows and modifyEgg calls this again
// over the old kind's fields after a change of kind. A kind without a case of its own is shown by
// its raw bytes.
void dispEgg(const TRegItem& egg) {
  for (int row = 14; row <= 19; ++row) outClipped(COL, row, spaces(NAME_WIDTH), VALUE);
  const TInfo12& e = egg.info12;
  switch (eggKind(egg)) {
    case EGG_MONSTER: dispMonster(e); break;
    case EGG_JUKEBOX:
      outClipped(COL, 14, "Score:", LABEL);
      outClipped(37, 14, num(e.ej_score, 3), VALUE);
      dispContinuous(e.ej_flags);
      break;
    case EGG_SOUNDFX:
      dispOneByte("SFX number:", e.es_sound);
      dispContinuous(e.es_flags);
      break;
    case EGG_VOICE: dispOneByte("Speech num:", e.ev_speech); break;
    case EGG_USECODE:
      dispOneByte("Quality:", e.eu_qual);
      outClipped(COL, 15, "Quantity:", LABEL);
      outClipped(37, 15, num(e.eu_quant, 3), VALUE);
      outClipped(COL, 16, "Usecode:", LABEL);
      outClipped(35, 16, num(e.eu_func, 5), VALUE);
      outClipped(34, 17, std::string("(").append(IntToHex(e.eu_func, 4)).append(")"), 6);
      break;
    case EGG_MISSILE: dispMissile(e); break;
    case EGG_TELEPORT: dispTeleport(egg); break;
    case EGG_WEATHER: dispWeather(e); break;
    case EGG_PATH:
      dispOneByte("Quality:", e.ep_qual);
      outClipped(COL, 15, "Next qual:", LABEL);
      outClipped(37, 15, num(e.ep_nqual, 3), VALUE);
      break;
    case EGG_BUTTON: dispOneByte("Area of fx:", e.eb_area); break;
    default: dispRaw(egg); break;
  }
}

namespace {

// Used both to show the T key and to accept it, so the key works exactly when it is offered: for a
// teleport egg of quality 255.
bool teleportOffered(const TRegItem& egg) { return eggKind(egg) == EGG_TELEPORT && egg.info12.et_qual == 255; }

void showEgg(const TRegItem& egg) {
  // One word holds the kind in its low bits, the criterion in bits 4 to 6, three flags in bits 7
  // to 9, the distance in bits 10 to 14 and the last flag in bit 15. For example 0x1423 has
  // criterion 2, distance 5 and no flag set.
  const uint16_t type = egg.info12.eggType;
  const char* labels[] = {"Criteria:", "", "Distance:", "Proba.:", "Nocturnal:", "Once ever:", "Hatched:", "Auto reset:"};
  for (int i = 0; i < 8; ++i) outClipped(COL, 5 + i, labels[i], LABEL);
  outClipped(COL, 3, std::string(eggTypes[eggKind(egg)]), TITLE);
  outRight(6, std::string(eggCrits[(type >> 4) & 7]), VALUE);
  outClipped(35, 7, num((type >> 10) & 31, 5), VALUE);
  outClipped(35, 8, num(egg.info12.proba, 5), VALUE);
  // These bit numbers go with the last four labels, rows 9 to 12, in the same order; modifyEgg
  // uses the same list.
  const int bits[4] = {7, 8, 9, 15};
  for (int i = 0; i < 4; ++i) outClipped(39, 9 + i, yn((type >> bits[i]) & 1), VALUE);
  Assert(eggKind(egg) <= EGG_KIND_LAST);
  dispEgg(egg);
  const bool usecode = eggKind(egg) == EGG_USECODE;
  if (usecode) {
    sideKey(22, "A:", "disassemble");
    sideKey(23, "C:", "decompile");
  } else if (teleportOffered(egg)) {
    sideKey(23, "T:", "teleport");
  }
  // The hint takes two rows. A usecode egg needs rows 22 and 23 for its commands, so its hint
  // moves up to 19; the other kinds have it at 21, below row 19, which a monster egg fills.
  clickOrKey(usecode ? 19 : 21, HINT);
  sideKey(24, "M:", "modify egg");
}

// A byte typed in decimal from column col.
void typedByte(int16_t row, uint8_t& b, uint16_t col = 37) { choice(row, b, 0, 255, {}, col, chDecimal); }

// Edits the fields on the rows where dispEgg shows them, so the two switches must be changed
// together. The third and fourth arguments of choice are the lowest bit of the field and its
// greatest value, as with 2 and 63 for the creature number and 0 and 3 for the alignment inside
// em_mode.
void modifyEggArm(TRegItem& egg) {
  TInfo12& e = egg.info12;
  const std::span<const std::string_view> none;
  switch (eggKind(egg)) {
    case EGG_MONSTER:
      choice(15, e.em_ID, 0, 0x3FF, none, 0, chShapeName);
      choice(16, e.em_mode, 2, 63, none, 38, chDecimal);
      choice(17, e.em_mode, 0, 3, none, 0, chCheatText);
      choice(19, e.em_acty, 0, 255, none, 0, chWorkText);
      break;
    case EGG_JUKEBOX:
    case EGG_SOUNDFX:
      // Both kinds are edited by byte position, which lets them share one case although their
      // fields have different names.
      typedByte(14, byteAt(egg, B_ARM));
      choice(15, byteAt(egg, B_ARM2), 0, 1, yesno, 1, chTable);
      break;
    case EGG_VOICE:
    case EGG_BUTTON: typedByte(14, byteAt(egg, B_ARM)); break;
    case EGG_USECODE:
      typedByte(14, e.eu_qual);
      typedByte(15, e.eu_quant);
      choice(16, e.eu_func, 0, 0xFFFF, none, 35, chDecimal);
      break;
    case EGG_MISSILE:
      choice(15, e.em_miss, 0, 0x3FF, none, 0, chShapeName);
      choice(17, e.em_dir, 0, 7, eggDirs, 10, chTableRight);
      typedByte(18, e.em_freq);
      break;
    case EGG_TELEPORT: {
      // The order of the pointers must match the labels and values in dispTeleport, as the index
      // also gives the row, 14 to 17.
      uint8_t* fields[4] = {&e.et_qual, &e.et_regID, &e.et_x, &e.et_y};
      for (int i = 0; i < 4; ++i) typedByte(static_cast<int16_t>(14 + i), *fields[i]);
      break;
    }
    case EGG_WEATHER:
      choice(15, e.ew_type, 0, 7, eggWthrs, 8, chTableRight);
      typedByte(17, e.ew_mins, 33);
      break;
    case EGG_PATH:
      typedByte(14, e.ep_qual);
      typedByte(15, e.ep_nqual);
      break;
    default: {
      typedByte(14, byteAt(egg, B_ARM));
      typedByte(15, byteAt(egg, B_ARM2));
      // The two bytes are gathered into a number for choice to edit and are put back afterwards.
      uint32_t word = wordAt(egg, B_WORD);
      choice(16, word, 0, 0xFFFF, none, 35, chDecimal);
      setWordAt(egg, B_WORD, word);
      break;
    }
  }
}

void modifyEgg(TRegItem& egg) {
  const std::span<const std::string_view> none;
  // The whole word is edited in this local copy, and choice changes one bit field of it at a time.
  uint32_t type = egg.info12.eggType;
  const uint32_t kindBefore = type & MASK_EGGTYPE;
  choice(3, type, 0, 15, eggTypes, NAME_WIDTH, chTable);
  // The new kind goes into the record at once, because dispEgg below reads it from there and not
  // from the local copy.
  egg.info12.eggType = static_cast<uint16_t>(type);
  if ((type & MASK_EGGTYPE) != kindBefore) {
    // The same bytes mean something else in another kind, so the old values are cleared when the
    // kind changes. Choosing the same kind again keeps them, and the probability stays in either
    // case.
    byteAt(egg, B_ARM) = byteAt(egg, B_ARM2) = 0;
    setWordAt(egg, B_WORD, 0);
    dispEgg(egg);
  }
  choice(6, type, 4, 7, eggCrits, NAME_WIDTH, chTableRight);
  choice(7, type, 10, 31, none, 35, chDecimal);
  choice(8, egg.info12.proba, 0, 255, none, 35, chDecimal);
  const int bits[4] = {7, 8, 9, 15};
  for (int i = 0; i < 4; ++i) choice(static_cast<int16_t>(9 + i), type, static_cast<uint8_t>(bits[i]), 1, yesno, 1, chTable);
  // This second store brings in the criterion, distance and flags chosen since the first one. It
  // also precedes modifyEggArm, which picks its fields by the kind in the record.
  egg.info12.eggType = static_cast<uint16_t>(type);
  modifyEggArm(egg);
}

// What a usecode command wrote, shown below the work area once the screen has been drawn again.
// A message too long for the work area keeps its end, the file's own name.
void showWritten(const std::string& message) {
  if (message.empty()) return;
  const size_t room = SIDE_KEY_COL - 1;
  // The row is blanked first, so that a shorter message leaves no tail of the "Directory:" prompt
  // or of what was typed there.
  outClipped(0, MESSAGE_ROW, spaces(static_cast<int>(room)), MESSAGE_COLOUR);
  outClipped(0, MESSAGE_ROW, message.size() > room ? message.substr(message.size() - room) : message, MESSAGE_COLOUR);
}

// The function of a usecode egg written as a listing (disassemble) or as text into a directory
// that the user names; gives the message that names the file written ("" when none was).
std::string writeFunction(const TRegItem& egg, bool listing) {
  outClipped(0, MESSAGE_ROW, "Directory:", MESSAGE_COLOUR);
  // GotoXY counts from 1 and outClipped from 0, hence the added row; column 11 is the first one
  // after the ten characters of the prompt.
  GotoXY(11, MESSAGE_ROW + 1);
  std::string dest = conReadLine();
  if (dest.empty()) {
    errorMsg("Cancelled");
    return "";
  }
  // The calls below use dest both ways: it goes in as the directory and comes back as the file
  // written. The typed directory is therefore kept for the error message.
  const std::string dir = dest;
  try {
    if (listing)
      disassemble(egg.info12.eu_func, dest);
    else
      decompile(egg.info12.eu_func, dest);
  } catch (const FileError&) {
    // A directory named on screen that cannot be written is the user's to fix, not an end of
    // the program.
    errorMsg("Cannot write into " + dir);
    return "";
  } catch (const OwnFileRefusal&) {
    errorMsg(OWN_FILE_NOT_WRITTEN);
    return "";
  }
  // An empty name after a call that did not throw means that no function of that number was found.
  if (dest.empty()) {
    errorMsg("function not found !");
    return "";
  }
  return dest + " written";
}

// Stays in its loop for the usecode commands and returns for everything else. The message of a
// command is kept in written until the screen has been drawn again, since drawing it earlier would
// let the new picture cover it.
TAfter eggScreen(TRegItem& egg, uint32_t state) {
  std::string written;
  for (;;) {
    showEgg(egg);
    showWritten(written);
    const char c = upper(waitClickKey());
    if (c == 'T' && teleportOffered(egg)) {
      const TInfo12& e = egg.info12;
      // The destination at the centre of the view, whose top-left tile posX, posY hold.
      setPos((e.et_regID % REGIONS_PER_ROW) * REGION_TILES + e.et_x - 13,
             (e.et_regID / REGIONS_PER_ROW) * REGION_TILES + e.et_y - 13);
      return TAfter::leave;
    }
    // For other kinds these two keys count as any other key and leave the screen.
    if ((c == 'A' || c == 'C') && eggKind(egg) == EGG_USECODE) {
      written = writeFunction(egg, c == 'A');
      // The panel is emptied before showEgg draws it again on the next pass.
      ClearSide();
      continue;
    }
    if (c == 'M') return modify(egg, state, modifyEgg);
    return TAfter::leave;
  }
}

// ---- Spellbooks

constexpr int NB_CIRCLES = 9, SPELLS = 8;
constexpr uint32_t BOOK_FLAG_BITS = 0xFF000000;

// Circles count from 1: 1 to 5 lie in the first part of the record and 6 to 9 in the part that a
// record of length ITEM18 adds, so circle 7 is circ2[1]. The caller must have checked the length.
uint8_t& circle(TRegItem& book, int c) { return c <= 5 ? book.info18.circ1[c - 1] : book.more18.circ2[c - 6]; }

TAfter spellbookScreen(TRegItem& book, uint32_t state) {
  outClipped(COL, 4, "Spellbook", TITLE);
  outClipped(COL, 6, "Circles:", LABEL);
  outClipped(COL, 17, "Flags:", LABEL);
  for (int c = 1; c <= NB_CIRCLES; ++c) {
    outClipped(COL, c + 6, IntToHex(static_cast<uint32_t>(c), 1) + ":", LABEL);
    // Bit 0 is the leftmost letter, at column 29, and bit 7 the rightmost, at column 36.
    for (int b = 0; b < SPELLS; ++b) outClipped(29 + b, c + 6, yn((circle(book, c) >> b) & 1), VALUE);
  }
  const uint32_t flags = book.more18.flags;
  // Flags are expected in the top byte alone. Other bits fail the check, and the screen goes on
  // with the top byte.
  Assert((flags & ~BOOK_FLAG_BITS) == 0);
  outClipped(38, 17, IntToHex(flags >> 24, 2), VALUE);
  clickOrKey(22, HINT);
  sideKey(24, "M:", "modify book");
  if (upper(waitClickKey()) != 'M') return TAfter::leave;
  // The position given for a yes/no field counts from the right edge of the 40 columns: 1 is
  // column 39, so 11 - bit puts bit 0 at column 29 and bit 7 at 36, on top of the letters shown.
  return modify(book, state, [](TRegItem& b) {
    for (int c = 1; c <= NB_CIRCLES; ++c)
      for (int bit = 0; bit < SPELLS; ++bit)
        choice(static_cast<int16_t>(c + 6), circle(b, c), static_cast<uint8_t>(bit), 1, yesno,
               static_cast<uint16_t>(11 - bit), chTable);
    // The field starts at bit 24 and runs to 255, so an edit touches the top byte and not the bits
    // below it.
    choice(17, b.more18.flags, 24, 255, {}, 38, chHex);
  });
}

// ---- Barges

constexpr uint8_t BARGE_FLAG_BITS = 0x06;

TAfter bargeScreen(TRegItem& barge, uint32_t state) {
  TInfo12& e = barge.info12;
  outClipped(COL, 4, "Barge", TITLE);
  const char* labels[5] = {"X size:", "Y size:", "ID:", "Horizontal:", "Horiz2:"};
  for (int i = 0; i < 5; ++i) outClipped(COL, 6 + i, labels[i], LABEL);
  // Bits 1 and 2 are the known flags, shown on rows 9 and 10. A record with others set is logged
  // and still shown.
  Assert((e.brgFlags & ~BARGE_FLAG_BITS) == 0);
  const uint8_t values[3] = {e.sizeX, e.sizeY, e.brgID};
  for (int i = 0; i < 3; ++i) outClipped(37, 6 + i, num(values[i], 3), VALUE);
  outClipped(39, 9, yn(e.brgFlags & 2), VALUE);
  outClipped(39, 10, yn(e.brgFlags & 4), VALUE);
  clickOrKey(22, HINT);
  sideKey(24, "M:", "modify");
  if (upper(waitClickKey()) != 'M') return TAfter::leave;
  return modify(barge, state, [](TRegItem& b) {
    TInfo12& f = b.info12;
    typedByte(6, f.sizeX);
    typedByte(7, f.sizeY);
    typedByte(8, f.brgID);
    // Bit 1 is the flag that the screen tests with & 2, and bit 2 on the next row is the one
    // tested with & 4.
    choice(9, f.brgFlags, 1, 1, yesno, 1, chTable);
    choice(10, f.brgFlags, 2, 1, yesno, 1, chTable);
  });
}

// ---- The raw fields

void rawLabels(uint8_t colour) {
  // Each label stands on the row above its value, so the values belong on rows 7, 11, 13, 15 and
  // 17. genericScreen and showDebugFields both rely on these rows.
  outClipped(COL, 6, "Type:", colour);
  outClipped(COL, 10, "Probability:", colour);
  outClipped(COL, 12, "Quality:", colour);
  outClipped(COL, 14, "Quantity:", colour);
  outClipped(COL, 16, "Data:", colour);
}

TAfter genericScreen(TRegItem& item, uint32_t state) {
  outClipped(COL, 4, "Extended item", TITLE);
  rawLabels(LABEL);
  outClipped(36, 7, IntToHex(wordAt(item, B_TYPE), 4), VALUE);
  for (int i = 0; i < 3; ++i) {
    // The three bytes at positions 7, 8 and 9 go to rows 11, 13 and 15: i = 1 reads position 8 and
    // shows it on row 13.
    const uint8_t b = byteAt(item, B_PROBA + i);
    outClipped(28, 11 + 2 * i, num(b, 5), VALUE);
    outClipped(38, 11 + 2 * i, IntToHex(b, 2), VALUE);
  }
  outClipped(28, 17, num(wordAt(item, B_WORD), 5), VALUE);
  outClipped(36, 17, IntToHex(wordAt(item, B_WORD), 4), VALUE);
  clickOrKey(22, HINT);
  sideKey(24, "M:", "modify item");
  if (upper(waitClickKey()) != 'M') return TAfter::leave;
  return modify(item, state, [](TRegItem& it) {
    // Words are edited in a local number, while the single bytes in the loop below are edited in
    // place. word is reused for the second field, so the first must be stored before that.
    uint32_t word = wordAt(it, B_TYPE);
    choice(7, word, 0, 0xFFFF, {}, 36, chHex);
    setWordAt(it, B_TYPE, word);
    for (int i = 0; i < 3; ++i) choice(static_cast<int16_t>(11 + 2 * i), byteAt(it, B_PROBA + i), 0, 255, {}, 38, chHex);
    word = wordAt(it, B_WORD);
    choice(17, word, 0, 0xFFFF, {}, 36, chHex);
    setWordAt(it, B_WORD, word);
  });
}

}  // namespace

namespace ItemPropDetail {

// Reads the record at the saved position again and accepts it if its length and its whole shape
// word, frame bits included, equal those of item. On false, item is unchanged, so callers can go
// on with the copy they hold.
bool rereadItem(uint16_t region, uint32_t state, TRegItem& item) {
  TIRegFile ireg(static_cast<TRegionID>(region));
  ireg.restoreState(state);
  TRegItem stored{};
  const uint8_t len = ireg.readOuter(stored);
  ireg.done();
  if (len != item.len || stored.shapeID != item.shapeID) return false;
  item = stored;
  return true;
}

// Carries over just the bytes that the user changed. If the edit turned byte 6 from 10 to 20 and
// byte 3 has changed in storage meanwhile, the stored record keeps its new byte 3 and gets 20 in
// byte 6. The result true means that the item was found; a change that was refused is told by a
// message alone.
bool writeEdited(uint32_t state, const TRegItem& before, TRegItem& edited) {
  const uint16_t region = Common::regionID;
  TRegItem stored = before;
  if (!rereadItem(region, state, stored)) {
    errorMsg(editResultText(editNotFound));
    // The edits are dropped, so that the caller does not go on showing values that were never
    // stored.
    edited = before;
    return false;
  }
  bool changed = false;
  // The index is bounded by the record's own length and by the greatest entry length.
  for (int i = 0; i < edited.len && i < MAX_ENTRY_LEN; ++i)
    if (edited.data[i] != before.data[i]) {
      stored.data[i] = edited.data[i];
      changed = true;
    }
  // An edit that changes nothing starts no action and writes nothing.
  if (changed) {
    beginAction("Item fields");
    const TEditResult result = changeGameItem(static_cast<TRegionID>(region), state, stored);
    if (result != editDone) errorMsg(editResultText(result));
  }
  // Going back to before gives rereadItem the length and shape to compare with. The reread then
  // brings in what is stored now, whether the change was accepted or not.
  edited = before;
  rereadItem(region, state, edited);
  return true;
}

// Shows the raw fields without a way to edit them, each in hexadecimal with the decimal value
// beside it for all but the type word, and returns after one click or key.
void showDebugFields(const TRegItem& item) {
  rawLabels(DEBUG_LABEL);
  outClipped(28, 7, IntToHex(wordAt(item, B_TYPE), 4), DEBUG_VALUE);
  for (int i = 0; i < 3; ++i) {
    const uint8_t b = byteAt(item, B_PROBA + i);
    outClipped(28, 11 + 2 * i, IntToHex(b, 2), DEBUG_VALUE);
    outClipped(34, 11 + 2 * i, std::to_string(b), DEBUG_VALUE);
  }
  outClipped(28, 17, IntToHex(wordAt(item, B_WORD), 4), DEBUG_VALUE);
  outClipped(34, 17, std::to_string(wordAt(item, B_WORD)), DEBUG_VALUE);
  clickOrKey(22, DEBUG_LABEL);
  waitClickKey();
}

}  // namespace ItemPropDetail

// Picks the screen by the shape's class and repeats until a screen asks to leave. A screen that
// has just modified the item returns again, so the next pass reads and draws the stored result.
// The caller's item is updated along the way.
void ShowExtendedItem(TRegItem& item, int32_t state, int16_t npcID) {
  THelpTopicScope keys("itemProperties");  // F1; the container and NPC screens name their own
  const uint32_t at = static_cast<uint32_t>(state);
  for (;;) {
    // Records of any other length have no extended fields, so nothing is drawn for them.
    if (item.len != ITEM12 && item.len != ITEM18) return;
    // Each pass shows the record as it is stored now.
    ItemPropDetail::rereadItem(Common::regionID, at, item);
    ClearSide();
    // With Shift held, the class is replaced by one that has no case below, which leads to the raw
    // fields for any item. The key is looked at on each pass, so it must still be down after an
    // edit to stay on that screen.
    const uint8_t cls = ShiftKey() ? TFA_CHUNK : getShapeClass(item.shapeID);
    TAfter after = TAfter::leave;
    switch (cls) {
      case TFA_CONTAINER:
      case TFA_NPC1:
      // showContainer gets the item, its position and npcID and handles the rest itself, so there
      // is no further pass here.
      case TFA_NPC2: ItemPropDetail::showContainer(item, state, npcID); return;
      case TFA_EGG: after = eggScreen(item, at); break;
      case TFA_SPELLBOOK: {
        // Circles 6 to 9 and the flags lie in the longer record, so spellbookScreen may run only
        // for ITEM18.
        const bool sound = item.len == ITEM18;
        Assert(sound);
        // A book of the wrong length has no circles 6 to 9 to show: its raw fields are shown.
        after = sound ? spellbookScreen(item, at) : genericScreen(item, at);
        break;
      }
      case TFA_BARGE: after = bargeScreen(item, at); break;
      default: after = genericScreen(item, at); break;
    }
    if (after == TAfter::leave) return;
  }
}
