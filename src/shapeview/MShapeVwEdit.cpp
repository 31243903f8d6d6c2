// The shape attributes editor and the replacement of a record from a file.

#include <algorithm>
#include <array>
#include <string_view>

#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "shapeview/MShapeVwShared.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "ui/Event.h"
#include "ui/Tools.h"

namespace {

// Draws a shape's attributes in the side panel, lets the user change them field by field, and
// swaps a record of the open Flex archive for other bytes. editShape is the loop: it redraws from
// the stored values, waits for a key and hands over to rename, modify or loadShape. The shape
// edited is the shared Common::shapeType, so the helpers take no shape number. Both ways of
// replacing a record end in recogniseReplaced, which brings the cache, frame count, current frame
// and shape ID back in line with the new bytes.
constexpr uint8_t FIELD_COLOUR = 4, NOTE_COLOUR = 1, NAME_COLOUR = 255;
constexpr int NUMBER_COL = 37;  // decimal fields: 3 digits ending at column 39
constexpr int SHAPE_ROW = 20, SHAPE_NUMBER_COL = 32, SHAPE_LAST_COL = 36;
constexpr int QUESTION_ROW = 22, ANSWER_ROW = 23, NAME_ROW = 24;
constexpr int MESSAGE_WIDTH = 25;
constexpr uint16_t ENTRY_WIDTH = 14;
constexpr int FILENAME_ROW = 23, FILENAME_COL = 9;

// Consecutive screen rows, 3 to 19 in this order; row 20 holds the shape number, so a row added
// here would run into it.
enum Row : int16_t {
  dimXRow = 3, dimYRow, dimZRow, weightRow, volumeRow, kindRow, kindNameRow, animatedRow, animationRow,
  animationNameRow, transparencyRow, lightRow, glassRow, flagsRow, coverXRow, coverYRow, obstacleRow
};

// Bits of the TFA bytes.
constexpr uint8_t TFA3_DIMX = 0, TFA3_DIMY = 3, TFA3_LIGHT = 6, TFA3_TRANSPARENT = 7;
constexpr uint8_t TFA1_DIMZ = 5, TFA1_ANIMATED = 2;
constexpr uint8_t TFA2_CLASS = 0, TFA2_GLASS = 7;
// TYPED_DIM_MASK is wider than DIM_MASK because a side is typed as 1 to 8 tiles but stored as 0 to
// 7: the typed 8 needs a fourth bit.
constexpr uint16_t DIM_MASK = 7, CLASS_MASK = 15, BIT = 1, TYPED_DIM_MASK = 15, BYTE = 255, COVER_MASK = 127;

// One of the seven flags of row 16: the column, the TFA byte (1 or 2) and the bit.
struct FlagField {
  int col;
  int byte;
  uint8_t bit;
};
// Listed by screen column, not by bit: column 35, for example, shows bit 4 of the second TFA byte.
constexpr std::array<FlagField, 7> FLAGS = {{{33, 1, 3}, {34, 1, 4}, {35, 2, 4}, {36, 2, 5}, {37, 2, 6}, {38, 1, 0}, {39, 1, 1}}};
constexpr int OBSTACLE_X_COL = 37, OBSTACLE_Y_COL = 39;

// The views point at the original texts without copying them, so the names must outlive the
// result, and none may be null.
template <size_t N>
constexpr std::array<std::string_view, N> views(const std::array<const char*, N>& names) {
  std::array<std::string_view, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = names[i];
  return out;
}
const std::array<std::string_view, 16> CLASS_NAMES = views(sType);
const std::array<std::string_view, 16> ANIMATION_NAMES = views(U7Files::aType);

// Table fields are given to choice by their width up to the panel's right edge, unlike decimal
// fields, which pass a column: the last column gives 1, the one two before it 3.
uint16_t yesnoWidth(int col) { return static_cast<uint16_t>(SIDE_LAST_COL + 1 - col); }

struct Attributes {
  uint8_t tfa1 = 0, tfa2 = 0, tfa3 = 0, tfa4 = 0, weight = 0, volume = 0, dimX = 0, dimY = 0;
};

TShapeType currentShape() { return static_cast<TShapeType>(Common::shapeType); }

// SHPDIMS.DAT starts at the first object shape; ground shapes have no entry there, so its fields
// are neither read, shown nor written for them.
bool hasDims() { return Common::shapeType >= FIRST_OBJECT_SHAPE; }

Attributes readAttributes() {
  Attributes a;
  getTFA(currentShape(), a.tfa1, a.tfa2, a.tfa3, a.tfa4);
  getWgtVol(currentShape(), a.weight, a.volume);
  if (hasDims()) getDimXY(currentShape(), a.dimX, a.dimY);
  return a;
}

// Gives a reference, so that choice can change the flag inside the Attributes it belongs to.
uint8_t& flagByte(Attributes& a, int byte) { return byte == 1 ? a.tfa1 : a.tfa2; }

bool bitOf(uint8_t v, uint8_t bit) { return (v >> bit) & 1; }

// Right-aligned in three cells, the padding wiping older digits: 7 is written as two blanks and
// "7". The values passed here are at most 255.
void showNumber(int row, uint32_t v) {
  std::string s = std::to_string(v);
  outXY(SIDE_LAST_COL + 1 - 3, row, std::string(3 - std::min<size_t>(3, s.size()), ' ') + s, FIELD_COLOUR);
}

void showYesNo(int row, int col, bool v) { outXY(col, row, v ? "Y" : "N", FIELD_COLOUR); }

// Right-aligned and cut to 14 characters. The cells to its left are not cleared, so a shorter
// entry over a longer one needs the row blanked first.
void showEntry(int row, std::string_view entry) {
  const std::string s(entry.substr(0, ENTRY_WIDTH));
  outXY(SIDE_LAST_COL + 1 - static_cast<int>(s.size()), row, s, FIELD_COLOUR);
}

void drawLabels() {
  const std::pair<int, const char*> labels[] = {
      {dimXRow, "Dim. X:"},      {dimYRow, "Dim. Y:"},     {dimZRow, "Dim. Z:"},     {weightRow, "Weight:"},
      {volumeRow, "Volume:"},    {kindRow, "Shape kind"},  {animatedRow, "Animated"}, {animationRow, "Animation"},
      {transparencyRow, "Transparency"}, {lightRow, "Light source"}, {glassRow, "Glass roof"}, {flagsRow, "Flags"}};
  for (const auto& [row, text] : labels) outXY(SIDE_KEY_COL, row, text, LABEL_COLOUR);
  if (hasDims()) {
    outXY(SIDE_KEY_COL, coverXRow, "Cover X:", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, coverYRow, "Cover Y:", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, obstacleRow, "Obstacle:", LABEL_COLOUR);
  }
  sideKey(21, "Esc:", "Exit", SIDE_KEY_COL + 4);
  sideKey(22, "M:", "modify");
  sideKey(23, "L:", "load shape");
  sideKey(24, "N:", "change name");
}

void drawValues(const Attributes& a) {
  // The footprint sides are stored as tiles minus 1, the height as it is: a tfa3 of 0x0A shows X
  // as 2 + 1 = 3 and Y as 1 + 1 = 2.
  showNumber(dimXRow, (a.tfa3 & DIM_MASK) + 1u);
  showNumber(dimYRow, ((a.tfa3 >> TFA3_DIMY) & DIM_MASK) + 1u);
  showNumber(dimZRow, (a.tfa1 >> TFA1_DIMZ) & DIM_MASK);
  showNumber(weightRow, a.weight);
  showNumber(volumeRow, a.volume);
  showEntry(kindNameRow, CLASS_NAMES[a.tfa2 & CLASS_MASK]);
  showYesNo(animatedRow, SIDE_LAST_COL, bitOf(a.tfa1, TFA1_ANIMATED));
  showEntry(animationNameRow, ANIMATION_NAMES[a.tfa4 & CLASS_MASK]);
  showYesNo(transparencyRow, SIDE_LAST_COL, bitOf(a.tfa3, TFA3_TRANSPARENT));
  showYesNo(lightRow, SIDE_LAST_COL, bitOf(a.tfa3, TFA3_LIGHT));
  showYesNo(glassRow, SIDE_LAST_COL, bitOf(a.tfa2, TFA2_GLASS));
  // flagByte needs an Attributes it may change, hence the copy of the const one.
  Attributes copy = a;
  for (const FlagField& f : FLAGS) showYesNo(flagsRow, f.col, bitOf(flagByte(copy, f.byte), f.bit));
  if (!hasDims()) return;
  // The cover value sits above the obstacle bit: a byte of 7 shows cover 3 and obstacle Y.
  showNumber(coverXRow, a.dimX >> 1);
  showNumber(coverYRow, a.dimY >> 1);
  showYesNo(obstacleRow, OBSTACLE_X_COL, bitOf(a.dimX, 0));
  showYesNo(obstacleRow, OBSTACLE_Y_COL, bitOf(a.dimY, 0));
}

void drawEditor() {
  ClearSide();
  drawLabels();
  drawValues(readAttributes());
  outXY(SIDE_KEY_COL, SHAPE_ROW, "Shape=   /   ", LABEL_COLOUR);
  outXY(SHAPE_NUMBER_COL, SHAPE_ROW, IntToHex(currentShape(), 3), VALUE_COLOUR);
  // The last record number, not the count; an empty archive shows 0 instead of wrapping round
  // below zero.
  const uint32_t count = Shapes::shapeFile->getCount();
  outXY(SHAPE_LAST_COL, SHAPE_ROW, IntToHex(count > 0 ? count - 1 : 0, 3), VALUE_COLOUR);
  outXY(0, NAME_ROW, std::string(MESSAGE_WIDTH, ' '), NAME_COLOUR);
  outXY(0, NAME_ROW, getText(currentShape()).substr(0, MESSAGE_WIDTH), NAME_COLOUR);  // the legend stays
}

void blankQuestion() {
  outXY(0, QUESTION_ROW, std::string(MESSAGE_WIDTH, ' '), NOTE_COLOUR);
  outXY(0, ANSWER_ROW, std::string(MESSAGE_WIDTH, ' '), NOTE_COLOUR);
}

// Any key other than Y counts as no.
bool confirmed(int row, const std::string& question) {
  outXY(0, row, question, NOTE_COLOUR);
  const char c = ReadKey();
  return c == 'Y' || c == 'y';
}

void rename() {
  outXY(0, QUESTION_ROW, "Enter new name:", NOTE_COLOUR);
  outXY(0, ANSWER_ROW, std::string(MESSAGE_WIDTH, ' '), NAME_COLOUR);
  GotoXY(1, ANSWER_ROW + 1);  // the row blanked for it, in cells counted from 1: the old name stays below
  const std::string name = conReadLine();
  beginAction("Rename shape");
  // Only an empty name is asked about; refusing it leaves the old name stored.
  if (!name.empty() || confirmed(ANSWER_ROW, " empty name ? [Y/N]")) setText(name, currentShape());
  blankQuestion();
}

// The width typed for a footprint side, stored as its tiles minus 1 (at most 8 tiles).
uint8_t storedDim(uint32_t typed) { return static_cast<uint8_t>(typed == 0 ? 0 : std::min<uint32_t>(typed - 1, DIM_MASK)); }

// Edits the side as a tile count and puts it back without touching the other bits of tfa3. With
// tfa3 0x0A and shift 3 the field starts at 2; typing 5 stores 4, giving 0x22. A typed 0 counts as
// 1 tile, and 12 is cut to 8.
void editDim(int16_t row, uint8_t& tfa3, uint8_t shift) {
  uint32_t w = ((tfa3 >> shift) & DIM_MASK) + 1u;
  choice(row, w, 0, TYPED_DIM_MASK, {}, NUMBER_COL, chDecimal);
  tfa3 = static_cast<uint8_t>((tfa3 & ~(DIM_MASK << shift)) | (storedDim(w) << shift));
}

// Changes only the caller's byte; modify stores it later. An unchanged kind asks nothing, and a
// refusal restores the old byte and its name on the screen.
void editShapeKind(uint8_t& tfa2) {
  const uint8_t before = tfa2;
  choice(kindNameRow, tfa2, TFA2_CLASS, CLASS_MASK, CLASS_NAMES, ENTRY_WIDTH, chTableRight);
  if (tfa2 == before) return;
  outXY(0, QUESTION_ROW, "Warning !!! This could be", NOTE_COLOUR);
  if (!confirmed(ANSWER_ROW, "VERY dangerous! OK? [Y/N]")) {
    tfa2 = before;
    outXY(SIDE_KEY_COL, kindNameRow, std::string(ENTRY_WIDTH, ' '), FIELD_COLOUR);
    showEntry(kindNameRow, CLASS_NAMES[tfa2 & CLASS_MASK]);
  }
  blankQuestion();
}

void yesNoField(int16_t row, uint8_t& v, uint8_t bit, int col = SIDE_LAST_COL) {
  choice(row, v, bit, BIT, yesno, yesnoWidth(col), chTableRight);
}

// Walks the fields from top to bottom and stores them in three steps: weight and volume as soon as
// both are entered, the TFA bytes after the flags, the dimensions last. The TFA bytes wait because
// their fields are spread over several rows: tfa1 alone holds Dim. Z, the animated bit and some
// flags.
void modify() {
  beginAction("Shape attributes");
  Attributes a = readAttributes();
  editDim(dimXRow, a.tfa3, TFA3_DIMX);
  editDim(dimYRow, a.tfa3, TFA3_DIMY);
  choice(dimZRow, a.tfa1, TFA1_DIMZ, DIM_MASK, {}, NUMBER_COL, chDecimal);
  getWgtVol(currentShape(), a.weight, a.volume);
  choice(weightRow, a.weight, 0, BYTE, {}, NUMBER_COL, chDecimal);
  choice(volumeRow, a.volume, 0, BYTE, {}, NUMBER_COL, chDecimal);
  setWgtVol(currentShape(), a.weight, a.volume);
  editShapeKind(a.tfa2);
  yesNoField(animatedRow, a.tfa1, TFA1_ANIMATED);
  choice(animationNameRow, a.tfa4, 0, CLASS_MASK, ANIMATION_NAMES, ENTRY_WIDTH, chTableRight);
  yesNoField(transparencyRow, a.tfa3, TFA3_TRANSPARENT);
  yesNoField(lightRow, a.tfa3, TFA3_LIGHT);
  yesNoField(glassRow, a.tfa2, TFA2_GLASS);
  for (const FlagField& f : FLAGS) yesNoField(flagsRow, flagByte(a, f.byte), f.bit, f.col);
  setTFA(currentShape(), a.tfa1, a.tfa2, a.tfa3, static_cast<uint8_t>(a.tfa4 & CLASS_MASK));
  if (!hasDims()) return;
  getDimXY(currentShape(), a.dimX, a.dimY);
  // Shift 1 keeps the obstacle bit below the cover value; that bit is edited on its own
  // afterwards.
  choice(coverXRow, a.dimX, 1, COVER_MASK, {}, NUMBER_COL, chDecimal);
  choice(coverYRow, a.dimY, 1, COVER_MASK, {}, NUMBER_COL, chDecimal);
  yesNoField(obstacleRow, a.dimX, 0, OBSTACLE_X_COL);
  yesNoField(obstacleRow, a.dimY, 0, OBSTACLE_Y_COL);
  setDimXY(currentShape(), a.dimX, a.dimY);
}

// After the record changed: read again, recognised again, the frame kept among its frames.
void recogniseReplaced() {
  // The slot may still hold the old record, so it is dropped before the record is recognised
  // again. calcShapeSizes then sets the frameCount that the frame is limited by: frame 9 becomes 3
  // when the new record has 4 frames. The shape ID comes last, since it contains the frame.
  cache_free(static_cast<uint16_t>(Common::shapeType));
  calcShapeSizes();
  if (MShapeVw::frameCount <= 0)
    Common::shapeFrame = 0;
  else
    Common::shapeFrame = std::min<int16_t>(Common::shapeFrame, static_cast<int16_t>(MShapeVw::frameCount - 1));
  Common::shapeID = makeShapeID(currentShape(), static_cast<TShapeFrame>(Common::shapeFrame));
}

}  // namespace

// Esc or a right click leaves, and so does a successful load; after a refused one the panel is
// drawn again.
void editShape() {
  if (Common::shapeType < 0 || Common::shapeType >= NB_SHAPES) return;  // TFA.DAT has no attributes for it
  for (;;) {
    drawEditor();
    const char c = waitClickKey();
    if (c == CLICK_RIGHT || c == KEY_ESC) return;
    if (c == 'N' || c == 'n') rename();
    if ((c == 'L' || c == 'l') && loadShape()) return;
    if (c == 'M' || c == 'm') modify();
  }
}

bool loadShape() {
  if (Shapes::shapeFile->fType != 'F') return false;
  const std::optional<std::string> name = askFileName(FILENAME_COL, FILENAME_ROW);
  if (!name) return false;
  const std::optional<fs::path> path = dosResolve(*name);
  std::error_code ec;
  std::optional<DosFile> file;
  // Only a regular file is opened, so a directory's name ends in "file not found" too.
  if (path && fs::is_regular_file(*path, ec)) file = DosFile::tryOpen(*name, DosFile::Mode::readOnly);
  if (!file) {
    errorMsg("file not found");
    return false;
  }
  outXY(0, FILENAME_ROW, "Replacing shape...       ", NOTE_COLOUR);
  beginAction("Replace shape record");
  const uint64_t size = file->size();
  // The size is checked before it is narrowed to 32 bits; otherwise a file of 4,294,967,297 bytes
  // would pass as 1 byte.
  if (size > UINT32_MAX || !Shapes::shapeFile->replaceFrom(static_cast<uint32_t>(Common::shapeType), *file, static_cast<uint32_t>(size))) {
    errorMsg("the archive cannot take it");
    return false;
  }
  recogniseReplaced();
  return true;
}

// Shows no message itself, unlike loadShape: the caller has to report a refusal. In that case the
// cache slot and the current frame stay as they were.
bool replaceShapeRecord(std::span<const uint8_t> bytes) {
  beginAction("Replace shape record");
  if (Shapes::shapeFile->fType != 'F' || !Shapes::shapeFile->replace(static_cast<uint32_t>(Common::shapeType), bytes))
    return false;
  recogniseReplaced();
  return true;
}
