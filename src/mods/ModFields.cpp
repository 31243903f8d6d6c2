/*
 * Gives named fields of item entries, NPC records and shape attributes as text and sets them from
 * text. Each kind has tables that say where a field's bits lie and which form its text takes, and
 * reading and writing go through the same tables. For NPCs and shapes a caller first finds a
 * definition by name and then passes it to the text or set function; items are looked up on each
 * call, since their table depends on the class and the current length. A setter that refuses a
 * value returns false and puts the reason in why. The tables are built once and not changed, so
 * definitions can be handed out as pointers.
 */
#include "mods/ModFields.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gamefiles/NPCs.h"
#include "gamefiles/U7Files.h"
#include "mods/ListText.h"
#include "shell/Common.h"

namespace {

// Compares whole names, so a shortened name does not match. The cast to unsigned char is needed
// because std::tolower is undefined for negative values, which a plain char can hold.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ==== Items

// A field of an entry: `size` bytes from data[at] (little-endian), or the low nibble of the lift
// byte (liftLow).
struct TItemFieldDef {
  const char* name;
  // An offset from the start of data, so X, Y and the shape are counted too; the first byte after
  // them is 4.
  uint8_t at;
  uint8_t size;
  bool hex;
  bool liftLow = false;
  // Only itemFields heeds this, leaving the field out when it is 0; setItemField still takes an
  // explicit 0.
  bool omitZero = false;
};

constexpr uint8_t D_XY = 0, D_CONTENT = 4;
// The offset 0 is not used: readField and writeField find the byte through liftByteIndex, so one
// definition serves entries of each length.
const TItemFieldDef LIFT_LOW{"liftlow", 0, 1, false, true, true};
// Stands in no layout. It is offered only when the caller passes xyData, as X and Y are otherwise
// not a field of the entry.
const TItemFieldDef XY{"xy", D_XY, 2, true, false, true};

const std::vector<TItemFieldDef> SIX = {LIFT_LOW, {"quality", 5, 1, false}};
// The layouts longer than six bytes name no field at offset 9 and list liftlow in its place, so
// that byte can be changed by name only in its low nibble.
const std::vector<TItemFieldDef> GENERAL = {{"content", D_CONTENT, 2, true}, {"owned", 6, 1, false},
                                            {"quality", 7, 1, false},      {"npcmorph", 8, 1, false},
                                            LIFT_LOW,                      {"resist", 10, 1, false},
                                            {"flags", 11, 1, false}};
// GENERAL without content: bytes 4 and 5 are neither listed nor set by name for classes that hold
// other items.
const std::vector<TItemFieldDef> CONTAINER = {{"owned", 6, 1, false}, {"quality", 7, 1, false},
                                              {"npcmorph", 8, 1, false}, LIFT_LOW,
                                              {"resist", 10, 1, false}, {"flags", 11, 1, false}};
// The same bytes carry other names here: byte 8 is npcmorph in GENERAL but egg4 for an egg. The
// class passed in must therefore be the one of the item's shape.
const std::vector<TItemFieldDef> EGG = {{"eggtype", 4, 2, true}, {"proba", 6, 1, false}, {"egg3", 7, 1, false},
                                        {"egg4", 8, 1, false},   LIFT_LOW,               {"egg6", 10, 1, false},
                                        {"egg7", 11, 1, false}};
const std::vector<TItemFieldDef> BARGE = {{"sizex", 4, 1, false},    {"sizey", 5, 1, false}, {"brgid", 6, 1, false},
                                          {"brgflags", 7, 1, false}, {"npcmorph", 8, 1, false}, LIFT_LOW,
                                          {"resist", 10, 1, false},  {"flags", 11, 1, false}};
// The flags at offset 14 are the one field of four bytes, which setItemField treats apart when it
// works out the highest value.
const std::vector<TItemFieldDef> SPELLBOOK = {
    {"circle1", 4, 1, false},  {"circle2", 5, 1, false}, {"circle3", 6, 1, false}, {"circle4", 7, 1, false},
    {"circle5", 8, 1, false},  LIFT_LOW,                 {"circle6", 10, 1, false}, {"circle7", 11, 1, false},
    {"circle8", 12, 1, false}, {"circle9", 13, 1, false}, {"flags", 14, 4, true}};

bool holdsContents(uint8_t cls) { return cls == TFA_CONTAINER || cls == TFA_NPC1 || cls == TFA_NPC2; }

// The 0 means that the class has no entry length of its own; listEntryLength turns it into ITEM6.
// The range test needs TFA_GAMEITEM1 to TFA_GAMEITEM5 to be consecutive values.
uint8_t classLength(uint8_t cls) {
  if (cls >= TFA_GAMEITEM1 && cls <= TFA_GAMEITEM5) return ITEM6;
  if (cls == TFA_SPELLBOOK) return ITEM18;
  if (cls == TFA_CHUNK || cls == TFA_STATIC || cls == TFA_UNUSED) return 0;
  return ITEM12;
}

// The named fields of an entry, or nothing when its length is not its class's (then "entry").
const std::vector<TItemFieldDef>* layoutOf(const TRegItem& item, uint8_t cls) {
  // Offsets hold only for the length a table was made for, so this test comes first; without it a
  // short entry could be read past its end. Afterwards the length settles two tables, and the
  // class need only be asked for entries of ITEM12.
  if (item.len != listEntryLength(cls)) return nullptr;
  if (item.len == ITEM6) return &SIX;
  if (item.len == ITEM18) return &SPELLBOOK;
  if (cls == TFA_EGG) return &EGG;
  if (cls == TFA_BARGE) return &BARGE;
  return holdsContents(cls) ? &CONTAINER : &GENERAL;
}

uint32_t readField(const TRegItem& item, const TItemFieldDef& f) {
  // The - 1 turns the result of liftByteIndex into an index of data. The high nibble is masked
  // off, as it is not part of the field.
  if (f.liftLow) return item.data[liftByteIndex(item) - 1] & 0x0F;
  uint32_t v = 0;
  // Goes from the last byte down because the lowest byte is stored first: bytes 34 12 give 0x12,
  // then 0x1234.
  for (int k = f.size - 1; k >= 0; --k) v = v << 8 | item.data[f.at + k];
  return v;
}

// Does not check v: surplus high bits are dropped without notice, so setItemField tests the range
// first.
void writeField(TRegItem& item, const TItemFieldDef& f, uint32_t v) {
  if (f.liftLow) {
    uint8_t& b = item.data[liftByteIndex(item) - 1];
    // Keeps the high nibble, which shares the byte: 0x53 with v = 7 becomes 0x57.
    b = static_cast<uint8_t>((b & 0xF0) | (v & 0x0F));
    return;
  }
  for (int k = 0; k < f.size; ++k, v >>= 8) item.data[f.at + k] = static_cast<uint8_t>(v);
}

// Two digits for each byte, so a two-byte 0x2A is written 002A; setItemField accepts as many
// digits and no more.
std::string fieldValue(const TItemFieldDef& f, uint32_t v) {
  return f.hex ? IntToHex(v, static_cast<uint8_t>(2 * f.size)) : std::to_string(v);
}

constexpr uint8_t ENTRY_AT = 4;  // the bytes after X, Y and the shape

}  // namespace

uint8_t listEntryLength(uint8_t shapeClass) {
  uint8_t len = classLength(shapeClass);
  return len == 0 ? ITEM6 : len;
}

std::vector<TField> itemFields(const TRegItem& item, uint8_t shapeClass, bool xyData) {
  std::vector<TField> out;
  auto add = [&](const TItemFieldDef& f) {
    uint32_t v = readField(item, f);
    if (!(f.omitZero && v == 0)) out.push_back({f.name, fieldValue(f, v)});
  };
  if (xyData) add(XY);
  const std::vector<TItemFieldDef>* layout = layoutOf(item, shapeClass);
  if (!layout) {
    // Without a layout, the bytes after the shape go out as one field, so nothing of the entry is
    // lost: 12 bytes give 8 bytes, or 16 digits. len must be at least ENTRY_AT, or the count would
    // wrap.
    out.push_back({"entry", hexBytes({item.data + ENTRY_AT, static_cast<size_t>(item.len - ENTRY_AT)})});
    return out;
  }
  for (const TItemFieldDef& f : *layout) add(f);
  return out;
}

bool setItemField(TRegItem& item, uint8_t shapeClass, bool xyData, const TField& field, std::string& why) {
  if (sameName(field.name, "entry")) {
    std::optional<std::vector<uint8_t>> bytes = parseHexBytes(field.value);
    if (!bytes || (bytes->size() != 2 && bytes->size() != 8 && bytes->size() != 14)) {
      why = "entry takes the 2, 8 or 14 bytes of an entry after its shape, in hexadecimal";
      return false;
    }
    // The length follows from the bytes given: 4 + 2 = 6, 4 + 8 = 12, 4 + 14 = 18. Named fields
    // set after this are looked up by the new length, so the order of the two matters.
    item.len = static_cast<uint8_t>(ENTRY_AT + bytes->size());
    std::memcpy(item.data + ENTRY_AT, bytes->data(), bytes->size());
    return true;
  }
  const TItemFieldDef* def = nullptr;
  if (xyData && sameName(field.name, XY.name)) def = &XY;
  // Looks at the length the item has now, so an entry whose length does not fit its class takes no
  // named field except xy.
  if (const std::vector<TItemFieldDef>* layout = layoutOf(item, shapeClass); layout && !def)
    for (const TItemFieldDef& f : *layout)
      if (sameName(field.name, f.name)) def = &f;
  if (!def) {
    why = "no field \"" + field.name + "\" in an item of this kind";
    return false;
  }
  // Shifting a 32-bit 1 by 32 is undefined, so four bytes get their limit directly. Two bytes give
  // (1 << 16) - 1 = 65535.
  const uint32_t max = def->liftLow ? 15 : def->size == 4 ? UINT32_MAX : (1u << (8 * def->size)) - 1;
  std::optional<uint32_t> v;
  if (def->hex) {
    v = parseHexWord(field.value, 2u * def->size, max);
  } else if (std::optional<int64_t> d = parseDecWord(field.value, 0, max)) {
    v = static_cast<uint32_t>(*d);
  }
  if (!v) {
    why = field.name + "=" + field.value + " is not " +
          (def->hex ? "hexadecimal up to " + IntToHex(max, static_cast<uint8_t>(2 * def->size))
                    : "a number from 0 to " + std::to_string(max));
    return false;
  }
  writeField(item, *def, *v);
  return true;
}

// ==== NPC records

namespace {

struct TPiece {
  // Bits lo to lo + bits - 1 of the little-endian number of size bytes at record offset at.
  // Example: {39, 2, 9, 1} is bit 9 of the number at 39, which is bit 1 of byte 40.
  uint8_t at, size, lo, bits;
};

// The sdec forms print signed, pair is two hexadecimal coordinates with a comma between, and
// joined makes one number of two separate runs of bits. A new form needs a case in both
// npcFieldText and setNpcField, as dec is what falls out of their switches.
enum class TNpcFormat : uint8_t { dec, sdec16, sdec32, flag, table, pair, joined, text, raw };
enum class TNpcWho : uint8_t { all, avatar, others };

}  // namespace

// Stands outside the unnamed namespace because the functions below hand out pointers to it, which
// callers pass back without seeing the members.
struct TNpcFieldDef {
  const char* name;
  TNpcFormat format;
  std::vector<TPiece> pieces;  // joined: high piece first; raw: one piece of whole bytes
  TNpcWho who = TNpcWho::all;
  std::vector<const char*> table = {};
  std::vector<uint8_t> rawMask = {};  // raw: the bits of its bytes that it carries
};

namespace {

// Byte offsets from the start of TBufNPC. The record is read and written as plain bytes, so these
// hold only while the members of the struct lie at the same places.
constexpr uint8_t N_STATUS = 4, N_STRENGTH = 6, N_DEXTER = 7, N_INTELL = 8, N_COMBAT = 9, N_ACTY = 10, N_DAM = 11,
                  N_STATUS2 = 15, N_EXPER = 20, N_TRAINING = 24, N_PRIMARY = 25, N_SECOND = 27, N_OPPRESSR = 29,
                  N_IVR = 31, N_SVR = 35, N_STATUS3 = 39, N_SN = 47, N_V1 = 48, N_V2 = 50, N_FOOD = 81,
                  N_NAME = 89;

TNpcFieldDef flagField(const char* name, uint8_t at, uint8_t size, uint8_t bit, TNpcWho who = TNpcWho::all) {
  return {name, TNpcFormat::flag, {{at, size, bit, 1}}, who};
}
TNpcFieldDef decField(const char* name, uint8_t at, uint8_t size, uint8_t lo, uint8_t bits,
                      TNpcWho who = TNpcWho::all) {
  return {name, TNpcFormat::dec, {{at, size, lo, bits}}, who};
}

// The fields of the NPC screen, in the order of its columns.
const std::vector<TNpcFieldDef>& screenFields() {
  // Some bits have two readings: bits 8 to 12 of the number at N_STATUS2 are Mana for the avatar,
  // while 8, 9 and 10 are Met, No Cast and Zombie for the others. The who of a field keeps the two
  // readings out of one list.
  static const std::vector<TNpcFieldDef> fields = {
      decField("Strength", N_STRENGTH, 1, 0, 5),
      decField("Dexterity", N_DEXTER, 1, 0, 8),
      decField("Intell.", N_INTELL, 1, 0, 5),
      decField("Combat", N_COMBAT, 1, 0, 5),
      {"Exp.Pts", TNpcFormat::sdec32, {{N_EXPER, 4, 0, 32}}},
      decField("Training", N_TRAINING, 1, 0, 8),
      decField("Food level", N_FOOD, 1, 0, 8),
      decField("Activity", N_ACTY, 1, 0, 8),
      decField("Def.Attack", N_DAM, 1, 0, 8),
      flagField("Want Primary", N_STATUS3, 2, 8),
      {"Primary", TNpcFormat::sdec16, {{N_PRIMARY, 2, 0, 16}}},
      {"Secondary", TNpcFormat::sdec16, {{N_SECOND, 2, 0, 16}}},
      {"Oppressor", TNpcFormat::sdec16, {{N_OPPRESSR, 2, 0, 16}}},
      {"I-Vr", TNpcFormat::pair, {{N_IVR, 2, 0, 12}, {N_IVR + 2, 2, 0, 12}}},
      {"S-Vr", TNpcFormat::pair, {{N_SVR, 2, 0, 12}, {N_SVR + 2, 2, 0, 12}}},
      decField("SN", N_SN, 1, 0, 8),
      decField("D/R", N_STATUS3, 2, 0, 3),
      decField("V1", N_V1, 2, 0, 8),
      decField("V2", N_V2, 2, 0, 8),
      flagField("Fly", N_STATUS3, 2, 4),
      flagField("Walk", N_STATUS3, 2, 5),
      flagField("Swim", N_STATUS3, 2, 6),
      flagField("Ethereal", N_STATUS3, 2, 7),
      {"Sex", TNpcFormat::table, {{N_STATUS3, 2, 9, 1}}, TNpcWho::all, {"Female", "Male"}},
      {"Skin", TNpcFormat::table, {{N_STATUS, 2, 5, 2}}, TNpcWho::avatar, {"White", "Brown", "Black", "Asian"}},
      {"Follow", TNpcFormat::table, {{N_STATUS, 2, 3, 2}}, TNpcWho::all, {"Neutral", "Good", "Evil", "Chaotic"}},
      {"Heading", TNpcFormat::table, {{N_STATUS, 2, 1, 2}}, TNpcWho::all, {"North", "East", "South", "West"}},
      {"Temper.", TNpcFormat::joined, {{N_STATUS2, 2, 5, 3}, {N_STATUS2, 2, 13, 3}}},
      decField("Magic", N_STATUS2, 2, 0, 5, TNpcWho::avatar),
      decField("Mana", N_STATUS2, 2, 8, 5, TNpcWho::avatar),
      flagField("Met", N_STATUS2, 2, 8, TNpcWho::others),
      flagField("No Cast", N_STATUS2, 2, 9, TNpcWho::others),
      flagField("Zombie", N_STATUS2, 2, 10, TNpcWho::others),
      decField("ID#", N_STATUS2, 2, 0, 5, TNpcWho::others),
      flagField("Asleep", N_STATUS, 2, 7),
      flagField("Charmed", N_STATUS, 2, 8),
      flagField("Cursed", N_STATUS, 2, 9),
      flagField("In Party", N_STATUS, 2, 11),
      flagField("Paralyzed", N_STATUS, 2, 12),
      flagField("Poisonned", N_STATUS, 2, 13),
      flagField("Protected", N_STATUS, 2, 14),
      flagField("Dead", N_STATUS, 2, 15),
      flagField("Freeze", N_STRENGTH, 1, 7),
      flagField("Read", N_INTELL, 1, 5),
      flagField("Tournament", N_INTELL, 1, 6),
      flagField("Polymorph", N_INTELL, 1, 7),
      flagField("Petra", N_COMBAT, 1, 7),
      flagField("Bleeding", N_STATUS3, 2, 10),
      flagField("In Action", N_STATUS3, 2, 13),
      flagField("Conjured", N_STATUS3, 2, 14),
      flagField("Summoned", N_STATUS3, 2, 15),
  };
  return fields;
}

// The record's fields as the Part names them, for what no screen field shows. The reference to
// the body (layout) and the name (a field of its own) are not among them.
struct TRecordField {
  const char* name;
  uint8_t at, size;
};
// From offset 4 to 88 these follow one another without a gap. buildNpcFields looks for uncovered
// bits only within them, so a gap would hide bits from every field.
constexpr std::array<TRecordField, 30> RECORD_FIELDS = {{
    {"raw.index", 0, 2},     {"raw.status", 4, 2},    {"raw.strength", 6, 1}, {"raw.dexter", 7, 1},
    {"raw.intell", 8, 1},    {"raw.combat", 9, 1},    {"raw.acty", 10, 1},    {"raw.DAM", 11, 1},
    {"raw.d_1", 12, 3},      {"raw.status2", 15, 2},  {"raw.index2", 17, 1},  {"raw.d_2", 18, 2},
    {"raw.exper", 20, 4},    {"raw.training", 24, 1}, {"raw.primary", 25, 2}, {"raw.second", 27, 2},
    {"raw.oppressr", 29, 2}, {"raw.IVr.X", 31, 2},    {"raw.IVr.Y", 33, 2},   {"raw.SVr.X", 35, 2},
    {"raw.SVr.Y", 37, 2},    {"raw.status3", 39, 2},  {"raw.d_3", 41, 5},     {"raw.acty2", 46, 1},
    {"raw.SN", 47, 1},       {"raw.V1", 48, 2},       {"raw.V2", 50, 2},      {"raw.d_4", 52, 29},
    {"raw.food", 81, 1},     {"raw.d_5", 82, 7},
}};

bool shownTo(const TNpcFieldDef& f, bool avatar) {
  // Compares two truth values: an avatar field suits the avatar, and a field for others suits
  // whoever is not the avatar.
  return f.who == TNpcWho::all || (f.who == TNpcWho::avatar) == avatar;
}

// The fields for the avatar (NPC 0) or for the others: the screen's, the name, and a raw field
// for each record field with bits that none of them shows.
std::vector<TNpcFieldDef> buildNpcFields(bool avatar) {
  std::vector<TNpcFieldDef> out;
  // One bit for each bit of the record, set when a field of the chosen list already shows it.
  std::array<uint8_t, sizeof(TBufNPC)> covered{};
  for (const TNpcFieldDef& f : screenFields()) {
    if (!shownTo(f, avatar)) continue;
    out.push_back(f);
    // Marks bit by bit because a piece may run over a byte boundary: bits 0 to 11 at offset 31
    // mark all of byte 31 and the low half of byte 32.
    for (const TPiece& p : f.pieces)
      for (uint8_t b = p.lo; b < p.lo + p.bits; ++b) covered[p.at + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
  }
  out.push_back({"name", TNpcFormat::text, {}});
  for (const TRecordField& r : RECORD_FIELDS) {
    std::vector<uint8_t> mask(r.size);
    bool any = false;
    for (uint8_t k = 0; k < r.size; ++k) {
      // What is left over becomes the raw field's mask. In byte 6, Strength takes bits 0 to 4 and
      // Freeze bit 7, so 0x9F is covered and raw.strength carries 0x60. Byte 7 is covered in full
      // by Dexterity and gets no raw field.
      mask[k] = static_cast<uint8_t>(~covered[r.at + k]);
      any = any || mask[k] != 0;
    }
    if (any) out.push_back({r.name, TNpcFormat::raw, {{r.at, r.size, 0, 0}}, TNpcWho::all, {}, mask});
  }
  // Carries the whole name although there is a name field, because that one stops at the first
  // zero byte; bytes after the zero can be seen only here.
  out.push_back({"raw.name", TNpcFormat::raw, {{N_NAME, NPC_NAME, 0, 0}}, TNpcWho::all, {},
                 std::vector<uint8_t>(NPC_NAME, 0xFF)});
  return out;
}

const std::vector<TNpcFieldDef>& npcFieldDefs(bool avatar) {
  // Built on the first call and kept until the program ends. npcFieldsFor stores pointers to the
  // elements, so these lists must not be changed or rebuilt.
  static const std::vector<TNpcFieldDef> forAvatar = buildNpcFields(true), forOthers = buildNpcFields(false);
  return avatar ? forAvatar : forOthers;
}

const uint8_t* recordBytes(const TBufNPC& npc) { return reinterpret_cast<const uint8_t*>(&npc); }
uint8_t* recordBytes(TBufNPC& npc) { return reinterpret_cast<uint8_t*>(&npc); }

uint32_t pieceValue(const TBufNPC& npc, const TPiece& p) {
  uint64_t v = 0;
  for (int k = p.size - 1; k >= 0; --k) v = v << 8 | recordBytes(npc)[p.at + k];
  // The work is done in 64 bits because a piece may have 32 bits, and shifting a 32-bit 1 that far
  // is undefined. Heading as an example: a status of 0x0006 gives 6 >> 1 & 3 = 3, West.
  return static_cast<uint32_t>((v >> p.lo) & ((uint64_t{1} << p.bits) - 1));
}

// Reads the whole number, replaces the piece and writes all bytes back, so neighbouring fields
// keep their bits. A value too wide is cut by the mask, which the signed forms rely on: -1 arrives
// as FFFFFFFF and is stored as FFFF in 16 bits.
void setPiece(TBufNPC& npc, const TPiece& p, uint32_t value) {
  uint64_t v = 0;
  for (int k = p.size - 1; k >= 0; --k) v = v << 8 | recordBytes(npc)[p.at + k];
  const uint64_t mask = ((uint64_t{1} << p.bits) - 1) << p.lo;
  v = (v & ~mask) | ((uint64_t{value} << p.lo) & mask);
  for (int k = 0; k < p.size; ++k, v >>= 8) recordBytes(npc)[p.at + k] = static_cast<uint8_t>(v);
}

std::string npcNameText(const TBufNPC& npc) {
  // A name that fills all NPC_NAME bytes has no zero at its end, so the length must be bounded
  // here too.
  size_t n = 0;
  while (n < NPC_NAME && npc.name[n] != 0) ++n;
  return quotedBytes({reinterpret_cast<const uint8_t*>(npc.name), n}, false);
}

}  // namespace

const std::vector<const TNpcFieldDef*>& npcFieldsFor(TNpcID npc) {
  static const auto list = [](bool avatar) {
    std::vector<const TNpcFieldDef*> v;
    for (const TNpcFieldDef& f : npcFieldDefs(avatar)) v.push_back(&f);
    return v;
  };
  static const std::vector<const TNpcFieldDef*> forAvatar = list(true), forOthers = list(false);
  // NPC 0 is the avatar. A definition has to be looked up with the same NPC whose record it is
  // used on, or shared bits get the wrong reading.
  return npc == 0 ? forAvatar : forOthers;
}

// A null result must be caught by the caller, since the functions that take a definition use it
// without a test.
const TNpcFieldDef* findNpcField(TNpcID npc, const std::string& name) {
  for (const TNpcFieldDef* f : npcFieldsFor(npc))
    if (sameName(f->name, name)) return f;
  return nullptr;
}

const char* npcFieldName(const TNpcFieldDef* f) { return f->name; }
bool npcFieldIsText(const TNpcFieldDef* f) { return f->format == TNpcFormat::text; }

std::string npcFieldText(const TNpcFieldDef* f, const TBufNPC& npc) {
  switch (f->format) {
    case TNpcFormat::text:
      return npcNameText(npc);
    case TNpcFormat::raw: {
      std::vector<uint8_t> bytes(recordBytes(npc) + f->pieces[0].at, recordBytes(npc) + f->pieces[0].at + f->pieces[0].size);
      // Clears the bits that other fields show, so a bit appears in one place only and setNpcField
      // accepts the result as it stands.
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] &= f->rawMask[k];
      return hexBytes(bytes);
    }
    case TNpcFormat::flag:
      return pieceValue(npc, f->pieces[0]) ? "Y" : "N";
    case TNpcFormat::table: {
      uint32_t v = pieceValue(npc, f->pieces[0]);
      return v < f->table.size() ? std::string(f->table[v]) : std::to_string(v);
    }
    case TNpcFormat::pair:
      return IntToHex(pieceValue(npc, f->pieces[0]), 3) + "," + IntToHex(pieceValue(npc, f->pieces[1]), 3);
    case TNpcFormat::joined:
      // The first piece is shifted up by the width of the second: with three bits each, 5 and 2
      // give 5 << 3 | 2 = 42.
      return std::to_string(pieceValue(npc, f->pieces[0]) << f->pieces[1].bits | pieceValue(npc, f->pieces[1]));
    case TNpcFormat::sdec16:
      // The cast to 16 bits brings the sign back: a stored FFFF is written as -1.
      return std::to_string(static_cast<int16_t>(pieceValue(npc, f->pieces[0])));
    case TNpcFormat::sdec32:
      return std::to_string(static_cast<int32_t>(pieceValue(npc, f->pieces[0])));
    case TNpcFormat::dec:
      break;
  }
  return std::to_string(pieceValue(npc, f->pieces[0]));
}

bool setNpcField(const TNpcFieldDef* f, TBufNPC& npc, const std::string& value, bool quoted, std::string& why) {
  // Null only for the text format, whose definition has no pieces; the cases that use p belong to
  // formats with at least one.
  const TPiece* p = f->pieces.empty() ? nullptr : &f->pieces[0];
  // Puts the field's name before the reason and returns false, so that a case can refuse a value
  // in one statement.
  auto bad = [&](const std::string& what) {
    why = std::string(f->name) + " takes " + what;
    return false;
  };
  switch (f->format) {
    case TNpcFormat::text: {
      std::vector<uint8_t> bytes;
      // For a name, value must be the word as written between its quotes, with escapes unresolved,
      // because textBytes resolves them itself and a second pass would garble a backslash.
      if (!quoted) return bad("a quoted name");
      if (!textBytes(value, false, bytes, why)) return false;
      if (bytes.size() > NPC_NAME) return bad("at most 16 characters");
      // A zero inside the name would end it early when it is read, and the rest would be lost to
      // npcNameText.
      if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) return bad("no zero byte");
      if (!bytes.empty()) std::memcpy(npc.name, bytes.data(), bytes.size());
      // The zero is written only when there is room for it. Bytes behind it keep what they held,
      // and raw.name still shows them.
      if (bytes.size() < NPC_NAME) npc.name[bytes.size()] = 0;
      return true;
    }
    case TNpcFormat::raw: {
      std::optional<std::vector<uint8_t>> bytes = parseHexBytes(value);
      if (!bytes || bytes->size() != p->size) return bad(std::to_string(p->size) + " bytes in hexadecimal");
      for (size_t k = 0; k < bytes->size(); ++k) {
        if (((*bytes)[k] & ~f->rawMask[k]) != 0) return bad("only the bits that no other field holds");
        uint8_t& b = recordBytes(npc)[p->at + k];
        // Bits outside the mask belong to other fields and stay. With mask 60, an old byte 92 and
        // the value 40 give (92 & 9F) | 40 = D2, all in hexadecimal.
        b = static_cast<uint8_t>((b & ~f->rawMask[k]) | (*bytes)[k]);
      }
      return true;
    }
    case TNpcFormat::flag:
      if (value != "Y" && value != "N" && value != "y" && value != "n") return bad("Y or N");
      setPiece(npc, *p, value == "Y" || value == "y" ? 1 : 0);
      return true;
    case TNpcFormat::table:
      // Names are tried before numbers, and a name's place in the table is the value stored: East
      // is 1.
      for (size_t i = 0; i < f->table.size(); ++i)
        if (sameName(value, f->table[i])) {
          setPiece(npc, *p, static_cast<uint32_t>(i));
          return true;
        }
      if (std::optional<int64_t> v = parseDecWord(value, 0, (1 << p->bits) - 1)) {
        setPiece(npc, *p, static_cast<uint32_t>(*v));
        return true;
      }
      return bad("one of its names or a number below " + std::to_string(1 << p->bits));
    case TNpcFormat::pair: {
      size_t comma = value.find(',');
      // Without a comma the whole value goes to x, while y gets nothing and the pair is refused.
      // Both are parsed before either is stored, so a bad Y leaves X as it was.
      std::optional<uint32_t> x = parseHexWord(value.substr(0, comma), 3, WORLD_TILES - 1);
      std::optional<uint32_t> y =
          comma == std::string::npos ? std::nullopt : parseHexWord(value.substr(comma + 1), 3, WORLD_TILES - 1);
      if (!x || !y) return bad("X,Y in hexadecimal, each below C00");
      // Takes 12 of the 16 bits; setPiece keeps the upper four, which the raw field of the same
      // bytes shows.
      setPiece(npc, f->pieces[0], *x);
      setPiece(npc, f->pieces[1], *y);
      return true;
    }
    case TNpcFormat::joined: {
      const uint8_t low = f->pieces[1].bits;
      std::optional<int64_t> v = parseDecWord(value, 0, (1 << (f->pieces[0].bits + low)) - 1);
      if (!v) return bad("a number from 0 to " + std::to_string((1 << (f->pieces[0].bits + low)) - 1));
      // Undoes the joining in npcFieldText: with three low bits, 42 gives 42 >> 3 = 5 for the
      // first piece and 42 & 7 = 2 for the second.
      setPiece(npc, f->pieces[0], static_cast<uint32_t>(*v >> low));
      setPiece(npc, f->pieces[1], static_cast<uint32_t>(*v & ((1 << low) - 1)));
      return true;
    }
    case TNpcFormat::sdec16:
    case TNpcFormat::sdec32: {
      const int64_t lo = f->format == TNpcFormat::sdec16 ? INT16_MIN : INT32_MIN;
      // The range runs from the lowest signed to the highest unsigned value, so both ways of
      // writing the same bits are taken: -1 and 65535 both store FFFF, which reads back as -1.
      const int64_t hi = f->format == TNpcFormat::sdec16 ? UINT16_MAX : UINT32_MAX;
      std::optional<int64_t> v = parseDecWord(value, lo, hi);
      if (!v) return bad("a number from " + std::to_string(lo) + " to " + std::to_string(hi));
      setPiece(npc, *p, static_cast<uint32_t>(*v));
      return true;
    }
    case TNpcFormat::dec:
      break;
  }
  // Reached by dec alone. The limit comes from the width of the piece, so five bits take 0 to 31
  // and setPiece has nothing to cut off.
  const int64_t max = (int64_t{1} << p->bits) - 1;
  std::optional<int64_t> v = parseDecWord(value, 0, max);
  if (!v) return bad("a number from 0 to " + std::to_string(max));
  setPiece(npc, *p, static_cast<uint32_t>(*v));
  return true;
}

// ==== Shape attributes

namespace {
enum class TAttrByte : uint8_t { tfa1, tfa2, tfa3, tfa4, weight, volume, dimX, dimY };
// With plusOne the stored number is one less than the number shown; flags has one letter for each
// piece, the other forms use the first piece only.
enum class TAttrFormat : uint8_t { dec, plusOne, flags, table };
struct TAttrPiece {
  TAttrByte byte;
  // A piece lies within one byte, so unlike TPiece it needs no size, and lo + bits must not go
  // beyond 8.
  uint8_t lo, bits;
};
}  // namespace

struct TAttrFieldDef {
  const char* name;
  TAttrFormat format;
  std::vector<TAttrPiece> pieces;  // flags: one piece per Y/N
  TAttrFile file;
  // Points at the name table itself, not a copy, so tableSize has to be the size of that same
  // table.
  const char* const* table = nullptr;
  size_t tableSize = 0;
};

namespace {

// The one place that ties a TAttrByte to its member; attrPiece and setAttrPiece both go through
// the reference it returns.
uint8_t& attrByte(TShapeAttrs& a, TAttrByte b) {
  switch (b) {
    case TAttrByte::tfa1: return a.tfa1;
    case TAttrByte::tfa2: return a.tfa2;
    case TAttrByte::tfa3: return a.tfa3;
    case TAttrByte::tfa4: return a.tfa4;
    case TAttrByte::weight: return a.weight;
    case TAttrByte::volume: return a.volume;
    case TAttrByte::dimX: return a.dimX;
    case TAttrByte::dimY: break;
  }
  return a.dimY;
}
uint32_t attrPiece(const TShapeAttrs& a, const TAttrPiece& p) {
  // The const_cast only lets attrByte serve reading as well; nothing is written through the
  // reference here.
  return (attrByte(const_cast<TShapeAttrs&>(a), p.byte) >> p.lo) & ((1u << p.bits) - 1);
}
void setAttrPiece(TShapeAttrs& a, const TAttrPiece& p, uint32_t v) {
  uint8_t& b = attrByte(a, p.byte);
  const uint32_t mask = ((1u << p.bits) - 1) << p.lo;
  // Replaces only the bits under the mask, as most attribute bytes are shared: for Dim. Y the mask
  // is 7 << 3 = 0x38, which spares Dim. X below it and the two flags above.
  b = static_cast<uint8_t>((b & ~mask) | ((v << p.lo) & mask));
}

using B = TAttrByte;
const std::vector<TAttrFieldDef>& attrFieldDefs() {
  // The order of pieces in Flags is the order of its letters, so moving one changes what a written
  // value means. The upper four bits of tfa4 belong to no field and stay as they are.
  static const std::vector<TAttrFieldDef> fields = {
      {"Dim. X", TAttrFormat::plusOne, {{B::tfa3, 0, 3}}, TAttrFile::tfa},
      {"Dim. Y", TAttrFormat::plusOne, {{B::tfa3, 3, 3}}, TAttrFile::tfa},
      {"Dim. Z", TAttrFormat::dec, {{B::tfa1, 5, 3}}, TAttrFile::tfa},
      {"Weight", TAttrFormat::dec, {{B::weight, 0, 8}}, TAttrFile::wgtvol},
      {"Volume", TAttrFormat::dec, {{B::volume, 0, 8}}, TAttrFile::wgtvol},
      {"Shape kind", TAttrFormat::table, {{B::tfa2, 0, 4}}, TAttrFile::tfa, sType.data(), sType.size()},
      {"Animated", TAttrFormat::flags, {{B::tfa1, 2, 1}}, TAttrFile::tfa},
      {"Animation", TAttrFormat::table, {{B::tfa4, 0, 4}}, TAttrFile::tfa, U7Files::aType.data(), U7Files::aType.size()},
      {"Transparency", TAttrFormat::flags, {{B::tfa3, 7, 1}}, TAttrFile::tfa},
      {"Light source", TAttrFormat::flags, {{B::tfa3, 6, 1}}, TAttrFile::tfa},
      {"Glass roof", TAttrFormat::flags, {{B::tfa2, 7, 1}}, TAttrFile::tfa},
      {"Flags",
       TAttrFormat::flags,
       {{B::tfa1, 3, 1}, {B::tfa1, 4, 1}, {B::tfa2, 4, 1}, {B::tfa2, 5, 1}, {B::tfa2, 6, 1}, {B::tfa1, 0, 1}, {B::tfa1, 1, 1}},
       TAttrFile::tfa},
      {"Cover X", TAttrFormat::dec, {{B::dimX, 1, 7}}, TAttrFile::shpdims},
      {"Cover Y", TAttrFormat::dec, {{B::dimY, 1, 7}}, TAttrFile::shpdims},
      {"Obstacle", TAttrFormat::flags, {{B::dimX, 0, 1}, {B::dimY, 0, 1}}, TAttrFile::shpdims},
  };
  return fields;
}

}  // namespace

const std::vector<const TAttrFieldDef*>& attrFieldsFor(TShapeType shape) {
  // Makes both lists from one table. The fields kept in shpdims are left out for shapes below
  // FIRST_OBJECT_SHAPE, so for those Cover X, Cover Y and Obstacle are neither listed nor found by
  // name.
  static const auto list = [](bool dims) {
    std::vector<const TAttrFieldDef*> v;
    for (const TAttrFieldDef& f : attrFieldDefs())
      if (dims || f.file != TAttrFile::shpdims) v.push_back(&f);
    return v;
  };
  static const std::vector<const TAttrFieldDef*> withDims = list(true), without = list(false);
  return shape >= FIRST_OBJECT_SHAPE ? withDims : without;
}

// Searches only the fields of the given shape, so null can mean a name that exists but does not
// apply to it; callers must test for it.
const TAttrFieldDef* findAttrField(TShapeType shape, const std::string& name) {
  for (const TAttrFieldDef* f : attrFieldsFor(shape))
    if (sameName(f->name, name)) return f;
  return nullptr;
}

const char* attrFieldName(const TAttrFieldDef* f) { return f->name; }
TAttrFile attrFieldFile(const TAttrFieldDef* f) { return f->file; }

std::string attrFieldText(const TAttrFieldDef* f, const TShapeAttrs& a) {
  switch (f->format) {
    case TAttrFormat::plusOne:
      return std::to_string(attrPiece(a, f->pieces[0]) + 1);
    case TAttrFormat::flags: {
      std::string s;
      // One letter for each piece in table order: YNNNNNN for Flags means that of its seven bits
      // only bit 3 of tfa1 is set.
      for (const TAttrPiece& p : f->pieces) s += attrPiece(a, p) ? 'Y' : 'N';
      return s;
    }
    case TAttrFormat::table: {
      uint32_t v = attrPiece(a, f->pieces[0]);
      // The quotes keep a name with blanks together as one word. setAttrField compares with the
      // bare name, so they must be taken off before the text is passed back. A value the table has
      // no name for is written as a number.
      return v < f->tableSize ? "\"" + std::string(f->table[v]) + "\"" : std::to_string(v);
    }
    case TAttrFormat::dec:
      break;
  }
  return std::to_string(attrPiece(a, f->pieces[0]));
}

bool setAttrField(const TAttrFieldDef* f, TShapeAttrs& a, const std::string& value, std::string& why) {
  const TAttrPiece& p = f->pieces[0];
  // The limit for formats with one piece; flags does not use it and checks the number of letters
  // instead.
  const uint32_t max = (1u << p.bits) - 1;
  switch (f->format) {
    case TAttrFormat::plusOne:
      // Three bits take 1 to 8 and store 0 to 7. A 0 is refused, as taking one off would leave it
      // below the stored range.
      if (std::optional<int64_t> v = parseDecWord(value, 1, max + 1)) {
        setAttrPiece(a, p, static_cast<uint32_t>(*v - 1));
        return true;
      }
      why = std::string(f->name) + " takes a number from 1 to " + std::to_string(max + 1);
      return false;
    case TAttrFormat::flags: {
      // Length and letters are checked before the first bit is set, so a refused text changes
      // nothing, and the loop that stores them cannot run past the pieces.
      bool sound = value.size() == f->pieces.size();
      for (char c : value) sound = sound && (c == 'Y' || c == 'N' || c == 'y' || c == 'n');
      if (!sound) {
        why = std::string(f->name) + " takes " + std::to_string(f->pieces.size()) + " of Y and N";
        return false;
      }
      for (size_t i = 0; i < value.size(); ++i) setAttrPiece(a, f->pieces[i], value[i] == 'Y' || value[i] == 'y');
      return true;
    }
    case TAttrFormat::table:
      for (size_t i = 0; i < f->tableSize; ++i)
        if (sameName(value, f->table[i])) {
          setAttrPiece(a, p, static_cast<uint32_t>(i));
          return true;
        }
      // Takes back the plain number that attrFieldText writes when a value has no name.
      if (std::optional<int64_t> v = parseDecWord(value, 0, max)) {
        setAttrPiece(a, p, static_cast<uint32_t>(*v));
        return true;
      }
      why = std::string(f->name) + " takes one of its names or a number from 0 to " + std::to_string(max);
      return false;
    case TAttrFormat::dec:
      break;
  }
  if (std::optional<int64_t> v = parseDecWord(value, 0, max)) {
    setAttrPiece(a, p, static_cast<uint32_t>(*v));
    return true;
  }
  why = std::string(f->name) + " takes a number from 0 to " + std::to_string(max);
  return false;
}

std::string fieldNameWord(const std::string& name) {
  return name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
}
