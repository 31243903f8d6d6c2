/*
 * Unpacks TFA.DAT into four arrays indexed by shape number and answers attribute queries by
 * masking or shifting one byte of them. startTFA must run first, as it fills the arrays and sets
 * the file name that setTFA opens. Queries never touch the disk; setTFA changes the arrays, then
 * patches the matching bytes in the file.
 */
#include "gamefiles/TFA.h"

#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {
constexpr uint8_t BIT_ANIMATED = 1 << 2;   // tfa1
constexpr int SIZEZ_SHIFT = 5;             // tfa1 bits 5-7
constexpr uint8_t MASK_CLASS = 0x0F;       // tfa2
constexpr uint8_t MASK_SIZE = 0x07;        // tfa3 bits 0-2 and 3-5
constexpr int SIZEY_SHIFT = 3;
constexpr uint8_t BIT_TRANSLUCENT = 1 << 7;  // tfa3
constexpr uint8_t MASK_NIBBLE = 0x0F;

// Indexed by class; the four-bit class mask keeps the index within 0..15. A container (class 6)
// gives 12, a spellbook (class 8) gives 18.
constexpr uint8_t ENTRY_LENGTH[16] = {0, 6, 6, 6, 6, 6, 12, 12, 18, 12, 12, 12, 12, 12, 0, 0};

// Dropping the frame and rotation bits keeps the index within 0..1023: ID 0x8403 gives 3.
size_t shapeIndex(TShapeID shapeID) { return shapeOf(shapeID); }

// Writes one byte of TFA.DAT where the file has it; a byte past its end is a failed check.
void writeInside(DosFile& f, uint64_t at, uint8_t b) {
  Assert(at < f.size());
  if (at >= f.size()) return;
  f.seek(at);
  f.writeByte(b);
}
}  // namespace

void TFA::reset() {
  tfa1.fill(0);
  tfa2.fill(0);
  tfa3.fill(0);
  tfa4.fill(0);
  tfaFileName.clear();
}

bool isAnimated(TShapeID shapeID) { return (TFA::tfa1[shapeIndex(shapeID)] & BIT_ANIMATED) != 0; }
bool hasTransparency(TShapeID shapeID) { return (TFA::tfa3[shapeIndex(shapeID)] & BIT_TRANSLUCENT) != 0; }
uint8_t getShapeClass(TShapeID shapeID) { return TFA::tfa2[shapeIndex(shapeID)] & MASK_CLASS; }
uint8_t getAnimationType(TShapeID shapeID) { return TFA::tfa4[shapeIndex(shapeID)] & MASK_NIBBLE; }
uint8_t getShapeSizeX(TShapeID shapeID) { return TFA::tfa3[shapeIndex(shapeID)] & MASK_SIZE; }
// The mask after the shift removes the translucency bit. With tfa3 = 0x9A, X is 2 and Y is 3, a
// footprint of 3 by 4 tiles.
uint8_t getShapeSizeY(TShapeID shapeID) { return (TFA::tfa3[shapeIndex(shapeID)] >> SIZEY_SHIFT) & MASK_SIZE; }
// The height fills the top bits of the byte, so the shift alone isolates it: 0x64 gives 3.
uint8_t getShapeSizeZ(TShapeID shapeID) { return static_cast<uint8_t>(TFA::tfa1[shapeIndex(shapeID)] >> SIZEZ_SHIFT); }
uint8_t getRegItemSize(TShapeID shapeID) { return ENTRY_LENGTH[getShapeClass(shapeID)]; }

bool isChunkShape(TShapeID shapeID) { return getShapeClass(shapeID) == TFA_CHUNK; }
bool isStaticShape(TShapeID shapeID) { return getShapeClass(shapeID) == TFA_STATIC; }
bool isEgg(TShapeID shapeID) { return getShapeClass(shapeID) == TFA_EGG; }
bool isNPC(TShapeID shapeID) {
  uint8_t c = getShapeClass(shapeID);
  return c == TFA_NPC1 || c == TFA_NPC2;
}
bool isContainer(TShapeID shapeID) { return getShapeClass(shapeID) == TFA_CONTAINER || isNPC(shapeID); }
bool isStaticOrGameShape(TShapeID shapeID) {
  uint8_t c = getShapeClass(shapeID);
  return (c >= TFA_GAMEITEM1 && c <= TFA_SPECIAL2) || c == TFA_STATIC;
}

void getTFA(TShapeType shapeType, uint8_t& ttfa1, uint8_t& ttfa2, uint8_t& ttfa3, uint8_t& ttfa4) {
  size_t n = shapeIndex(shapeType);
  ttfa1 = TFA::tfa1[n];
  ttfa2 = TFA::tfa2[n];
  ttfa3 = TFA::tfa3[n];
  ttfa4 = TFA::tfa4[n];
}

void setTFA(TShapeType shapeType, uint8_t ttfa1, uint8_t ttfa2, uint8_t ttfa3, uint8_t ttfa4) {
  Assert(shapeType < NB_SHAPES);
  Assert(ttfa4 <= MASK_NIBBLE);
  // The number is not masked as in getTFA: an ID with frame bits, such as 0x0403, is refused
  // before memory or file changes.
  if (shapeType >= NB_SHAPES) return;
  // A larger value would spill into the neighbouring shape's nibble when an even shape is merged
  // below.
  ttfa4 &= MASK_NIBBLE;
  TFA::tfa1[shapeType] = ttfa1;
  TFA::tfa2[shapeType] = ttfa2;
  TFA::tfa3[shapeType] = ttfa3;
  TFA::tfa4[shapeType] = ttfa4;

  DosFile f = DosFile::open(TFA::tfaFileName, DosFile::Mode::readWrite);
  uint64_t at = uint64_t(TFA_RECORD) * shapeType;
  writeInside(f, at, ttfa1);
  writeInside(f, at + 1, ttfa2);
  writeInside(f, at + 2, ttfa3);
  // The animation kinds of two shapes share a byte: the even shape's in the low nibble.
  uint64_t animAt = TFA_ANIM_OFFSET + shapeType / 2;
  if (animAt < f.size()) {
    f.seek(animAt);
    uint8_t b = f.readByte();
    // Setting shape 5 to 7 where the byte is 0x2A gives 0x7A, which keeps shape 4's value 0xA.
    b = shapeType % 2 == 0 ? static_cast<uint8_t>((b & 0xF0) | ttfa4) : static_cast<uint8_t>(ttfa4 << 4 | (b & 0x0F));
    writeInside(f, animAt, b);
  } else {
    Assert(false);
  }
  f.close();
}

void startTFA() {
  TFA::tfaFileName = U7Files::staticDir + "TFA.DAT";
  conWriteLn("Loading TFA.DAT");
  DosFile f = DosFile::open(TFA::tfaFileName, DosFile::Mode::readOnly);
  // Zeroed first, so shapes missing from a short file get attributes of 0.
  std::array<uint8_t, TFA_FILE_SIZE> raw{};
  size_t got = f.readSome(raw.data(), raw.size());
  Assert(got == raw.size());
  f.close();
  for (size_t n = 0; n < NB_SHAPES; ++n) {
    TFA::tfa1[n] = raw[TFA_RECORD * n];
    TFA::tfa2[n] = raw[TFA_RECORD * n + 1];
    TFA::tfa3[n] = raw[TFA_RECORD * n + 2];
    uint8_t anim = raw[TFA_ANIM_OFFSET + n / 2];
    TFA::tfa4[n] = n % 2 == 0 ? anim & MASK_NIBBLE : anim >> 4;
  }
}
