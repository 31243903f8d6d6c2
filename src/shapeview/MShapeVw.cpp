/*
 * Shows the records of an open archive one at a time, as a grid of frames, a single frame, a text,
 * a set of colour swatches or a message, and lets the user move between records, save them or open
 * another archive. HandleShapeView recognises the current record, then repeats a pass: compose the
 * picture, wait for an event, act on it. The result of recognition is shared through frameCount:
 * above zero it counts frames, otherwise it names the kind of record. Whoever changes the record
 * number or the archive must run calcShapeSizes before the next pass, because drawing and the
 * pointer handler rely on the sizes it sets. clampFrame then brings the frame number and the shape
 * ID back into line.
 */
#include "shapeview/MShapeVw.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVwShared.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"

// The sizes and framePerLine start at 1 rather than 0 because the sizes serve as divisors in the
// grid arithmetic.
void MShapeVw::reset() {
  frameCount = 0;
  framePerLine = 1;
  oneOnly = false;
  sizX = sizY = 1;
  ofsX = ofsY = 0;
  tileShapes = FIRST_OBJECT_SHAPE;
}

namespace {

using namespace MShapeVw;

// ---- Colours and places of the work area

constexpr uint8_t SINGLE_FRAME_COLOUR = 53, MANY_FRAMES_COLOUR = 36, GRID_COLOUR = 36;
constexpr uint8_t CELL_ODD_COLOUR = 41, CELL_EVEN_COLOUR = 35, NO_SHAPE_COLOUR = 255;
constexpr uint8_t MESSAGE_COLOUR = 255, PREVIEW_COLOUR = 1;
// At the widest cell the 8 tiles of a line take 8 * 26 = 208 pixels. TILE_LEFT and TILE_TOP place
// each tile relative to its cell's corner.
constexpr int16_t TILE_CELL = 9, TILE_PER_LINE = 8, TILE_MAX_SIZX = 26, TILE_MAX_SIZY = 61;
constexpr int16_t TILE_LEFT = 5, TILE_TOP = 6, TILE_POINTER_SHIFT = 5;
constexpr int16_t MIN_CELL = 1;
constexpr int PREVIEW_ROW = 4;
constexpr size_t PREVIEW_MAX = 255;
constexpr uint8_t PREVIEW_CONTROL = 250;  // shown for a byte below 32
constexpr int SWATCH_LEFT = 14, SWATCH_TOP = 20, SWATCH_STEP = 11, SWATCH_SIZE = 8, SWATCHES = 16;

// ---- Recognition

constexpr uint32_t TILE_BYTES = 64;
constexpr int32_t PALETTE_BYTES = 768;
constexpr int32_t SIGNATURE_MIN = 8;  // records above this size are tested for a signature
constexpr int32_t TEXT_LIMIT = 32000;
// frameCount is a signed 16-bit number whose values of zero and below mean a kind, so a larger
// count is cut here instead of wrapping to a negative one.
constexpr int16_t MOST_FRAMES = INT16_MAX;
constexpr uint32_t FRAME_HEADER = 8;
const std::string SPEECH_SIGNATURE = "Creative Voice File";
// The explicit length keeps the zero bytes. Built from the literal alone, the string would end
// after FORM and match any IFF form.
const std::string XMIDI_SIGNATURE{"FORM\0\0\0\x0EXDIRINFO", 16};
const std::string MIDI_SIGNATURE{"MThd\0\0\0\x06", 8};

// ---- The side panel

constexpr int16_t VIEWER_BOTTOM = 19;
constexpr int SHAPE_ROW = 20, NAME_ROW = 21, DIM_ROW = 22, WGT_ROW = 23, FRAME_ROW = 24;
constexpr int SHAPE_NUMBER_COL = 32, SHAPE_LAST_COL = 36, FRAME_NUMBER_COL = 33, FRAME_LAST_COL = 36;
constexpr int DIMX_COL = 31, DIMY_COL = 37, WGT_COL = 30, VOL_COL = 37;
constexpr int16_t LAST_NAMED_SHAPE = NB_SHAPES - 1;

// ---- Saving

constexpr int FILENAME_ROW = 23, FILENAME_COL = 9;  // just behind "Filename:"
constexpr uint32_t MIN_COPY_BUFFER = 256, COPY_BUFFER_SLACK = 16, COPY_BUFFER_MAX = 65520;

// ---- The chooser

constexpr uint8_t CHOOSER_TITLE_COLOUR = 20, CHOSEN_COLOUR = 1, LISTED_COLOUR = 7, LABEL_COLOUR_KIND = 20;
constexpr int CHOOSER_NAME_COL = 3, CHOOSER_LABEL_COL = 16;
constexpr size_t CHOOSER_MAX = 24;
constexpr uint64_t CHOOSER_MIN_SIZE = 137;  // files of 136 bytes or less are no archive
// CHOOSER_HEAD is just long enough for the last field tested: the four bytes at 88 end at 92.
constexpr uint32_t FLEX_MAGIC_AT = 80, FLEX_D1_AT = 88, CHOOSER_HEAD = 92;

// The scan codes of the function keys follow one another, so F3 is F1 plus 2.
constexpr char SCAN_F3 = Scan::f1 + 2, SCAN_F4 = Scan::f1 + 3, SCAN_F5 = Scan::f1 + 4, SCAN_F6 = Scan::f1 + 5;

// Little-endian; a read that would pass the end gives 0. A record shorter than 8 bytes therefore
// yields a first offset of 0, which recogniseCodedShape refuses.
uint32_t u32At(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Has no bounds test of its own: the caller must make sure that two bytes stand at the position,
// as Extents::take does with FRAME_HEADER.
int16_t s16At(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(uint16_t(b[at]) | uint16_t(b[at + 1]) << 8);
}

bool startsWith(std::span<const uint8_t> bytes, const std::string& signature) {
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// In archives other than SHAPES.VGA tileShapes is 0, so no clamped record number counts as a
// ground tile there.
bool isGroundTile() { return Common::shapeType < static_cast<int16_t>(tileShapes); }

bool panelShown() { return Screen::vmemX < VMEM_FULL; }

TFlxFile& archive() { return *Shapes::shapeFile; }

// ---- Recognising a record

// The extents of every frame of a coded record: xRight, xLeft, yAbove, yBelow, each the largest
// over the frames and never below 0.
struct Extents {
  int16_t right = 0, left = 0, above = 0, below = 0;
  // The frame header is four signed words in the order right, left, above, below. A frame too
  // short to hold them adds nothing to the extents.
  void take(std::span<const uint8_t> frame) {
    if (frame.size() < FRAME_HEADER) return;
    right = std::max(right, s16At(frame, 0));
    left = std::max(left, s16At(frame, 2));
    above = std::max(above, s16At(frame, 4));
    below = std::max(below, s16At(frame, 6));
  }
};

// Frames of a record that is not in the cache are read one by one from the archive.
Extents frameExtents(const TShapeRecord& rec, bool cached) {
  Extents e;
  for (int16_t f = 0; f < frameCount; ++f) {
    if (cached) {
      e.take(GetShapeFrame(rec.bytes, rec.size, f));
      continue;
    }
    const uint32_t size = archive().getFrameSize(static_cast<uint32_t>(Common::shapeType), static_cast<uint32_t>(f));
    // The length comes back from getFrame in 16 bits, so a frame of 65536 bytes or more cannot be
    // read this way and is left out of the extents.
    if (size == 0 || size >= (1u << 16)) continue;
    cache_alloc(size);
    MemBlock frame;
    uint16_t got = 0;
    archive().getFrame(static_cast<uint32_t>(Common::shapeType), static_cast<uint32_t>(f), frame, got);
    // The span is cut to the smaller of the block and the bytes read, so the header is not taken
    // from bytes that were not filled.
    e.take({frame.data(), std::min<size_t>(frame.size(), got)});
  }
  return e;
}

bool recogniseCodedShape(const TShapeRecord& rec, bool cached) {
  // A coded shape begins with its own size, then a table of frame offsets that runs up to the
  // first frame. The first offset thus gives the count: 16 means offsets at bytes 4, 8 and 12, so
  // (16 - 4) / 4 = 3 frames.
  const uint32_t total = u32At(rec.bytes, 0), first = u32At(rec.bytes, 4);
  // A table that cannot hold one frame is no coded shape (the frame count would be negative).
  if (total != static_cast<uint32_t>(rec.size) || first > total || first < 2 * 4) return false;
  frameCount = static_cast<int16_t>(std::min<uint32_t>((first - 4) / 4, MOST_FRAMES));
  const Extents e = frameExtents(rec, cached);
  // The origin lies inside the cell, as far from its left and top edges as the largest extents on
  // those sides. With left 10 and right 5 the cell is 5 + 10 + 1 = 16 pixels wide and the origin
  // is in column 10.
  ofsX = e.left;
  ofsY = e.above;
  sizX = static_cast<int16_t>(std::min<int32_t>(e.right + ofsX + 1, INT16_MAX));
  sizY = static_cast<int16_t>(std::min<int32_t>(e.below + ofsY + 1, INT16_MAX));
  return true;
}

bool printable(uint8_t c) { return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126); }

// The last byte is judged apart from the rest: a closing 0 makes a string, a printable byte or 26,
// the DOS end-of-file mark, makes a text. A record of the single byte 0 is therefore a string.
int16_t textKind(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return KIND_UNKNOWN;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (!printable(bytes[i])) return KIND_UNKNOWN;
  const uint8_t last = bytes.back();
  if (last == 0) return KIND_STRING;
  return printable(last) || last == 26 ? KIND_TEXT : KIND_UNKNOWN;
}

// The tests run in order and the first match wins. A palette is known by its size alone, so a
// record of 768 bytes is not looked at further, not even for its name in an IFF archive.
int16_t contentKind(const TShapeRecord& rec) {
  int16_t kind = KIND_UNKNOWN;
  if (rec.size == PALETTE_BYTES)
    kind = KIND_PALETTE;
  else if (rec.size > SIGNATURE_MIN && startsWith(rec.bytes, SPEECH_SIGNATURE))
    kind = KIND_SPEECH;
  else if (rec.size > SIGNATURE_MIN && startsWith(rec.bytes, XMIDI_SIGNATURE))
    kind = KIND_XMIDI;
  else if (rec.size > SIGNATURE_MIN && startsWith(rec.bytes, MIDI_SIGNATURE))
    kind = KIND_MIDI;
  else if (archive().fType == 'I') {
    std::string name, ext;
    archive().getInfoI(static_cast<uint32_t>(Common::shapeType), name, ext);
    if (ext == "FLIC") kind = KIND_VIDEO;
  }
  // Only a record that nothing else has claimed is tested for text: a palette or a piece of
  // music is never a text, whatever its bytes. Records of this size are whole in the cache.
  if (kind == KIND_UNKNOWN && rec.size < TEXT_LIMIT && rec.bytes.size() == static_cast<size_t>(rec.size))
    kind = textKind(rec.bytes);
  return kind;
}

// ---- Composing a pass

uint32_t recordCount() { return std::min<uint32_t>(archive().getCount(), Cache::maxShape); }

// The subtraction is done in signed arithmetic, so an archive without records gives 0 and not a
// wrapped number. clampRecord needs an upper limit that is not below 0.
int16_t lastRecord() { return static_cast<int16_t>(std::max<int32_t>(static_cast<int32_t>(recordCount()) - 1, 0)); }

void clampRecord() { Common::shapeType = std::clamp<int16_t>(Common::shapeType, 0, lastRecord()); }

// Wraps the frame number around, which lets the key handlers step it without a test: with 5
// frames, 5 becomes 0 and -1 becomes 4. It also rebuilds shapeID, so it has to follow each change
// of record or frame.
void clampFrame() {
  int16_t& f = Common::shapeFrame;
  if (frameCount <= 0)
    f = 0;
  else if (f < 0)
    f = static_cast<int16_t>(frameCount - 1);
  else
    f = static_cast<int16_t>(f % frameCount);
  Common::shapeID = makeShapeID(static_cast<TShapeType>(Common::shapeType), static_cast<TShapeFrame>(f));
}

uint8_t classColour(uint8_t cls) {
  switch (cls) {
    case TFA_CHUNK:
      return 165;
    case TFA_CONTAINER:
      return 21;
    case TFA_EGG:
    case TFA_BARGE:
    case TFA_SPECIAL2:
      return 63;
    case TFA_SPELLBOOK:
      return 89;
    case TFA_NPC1:
    case TFA_NPC2:
      return 76;
    case TFA_STATIC:
      return 121;
    default:
      return 3;
  }
}

void showPanelValues() {
  using Common::shapeType;
  outXY(SHAPE_NUMBER_COL, SHAPE_ROW, IntToHex(static_cast<uint32_t>(shapeType), 3), VALUE_COLOUR);
  outXY(SHAPE_LAST_COL, SHAPE_ROW, IntToHex(static_cast<uint32_t>(lastRecord()), 3), VALUE_COLOUR);
  if (frameCount > 0) {
    outXY(FRAME_NUMBER_COL, FRAME_ROW, IntToHex(static_cast<uint32_t>(Common::shapeFrame), 2), VALUE_COLOUR);
    outXY(FRAME_LAST_COL, FRAME_ROW, IntToHex(static_cast<uint32_t>(frameCount - 1), 2), VALUE_COLOUR);
  } else {
    // The numbers of the previous record would stay on the screen, since the panel is not redrawn
    // between passes; blanks are written over them.
    outXY(FRAME_NUMBER_COL, FRAME_ROW, "  /  ", LABEL_COLOUR);
  }
  if (!Shapes::gameShapes) return;
  const bool named = shapeType <= LAST_NAMED_SHAPE;
  // Ground tiles and shapes beyond the named range have no dimensions, weight or volume to show.
  if (named && shapeType >= static_cast<int16_t>(tileShapes)) {
    const auto id = static_cast<TShapeID>(shapeType);
    uint8_t weight = 0, volume = 0;
    getWgtVol(id, weight, volume);
    outXY(DIMX_COL, DIM_ROW, StrL(getShapeSizeX(id) + 1, 3), VALUE_COLOUR);
    outXY(DIMY_COL, DIM_ROW, StrL(getShapeSizeY(id) + 1, 3), VALUE_COLOUR);
    outXY(WGT_COL, WGT_ROW, StrL(weight, 3), VALUE_COLOUR);
    outXY(VOL_COL, WGT_ROW, StrL(volume, 3), VALUE_COLOUR);
  } else {
    // One string clears both values and restores the label between them: blanks in columns 31 to
    // 34, Y= in 35 and 36, blanks in 37 to 39.
    outXY(DIMX_COL, DIM_ROW, "    Y=   ", LABEL_COLOUR);
    outXY(WGT_COL, WGT_ROW, "   vol=   ", LABEL_COLOUR);
  }
  if (named)
    outXY(SIDE_KEY_COL, NAME_ROW, getShapeTitle14(), classColour(getShapeClass(static_cast<TShapeID>(shapeType))));
  else
    outXY(SIDE_KEY_COL, NAME_ROW, std::string(SHAPE_TITLE, ' '), VALUE_COLOUR);
}

void fillBuffer(uint8_t colour) {
  std::memset(Screen::videoMem, colour, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
}

// The rectangle is clipped to the buffer first. Rows lie vmemX bytes apart, so an unclipped cell
// would run on into the next row or past the end.
void fillCell(int x, int y, int w, int h, uint8_t colour) {
  using Screen::vmemX;
  const int x0 = std::max(x, 0), x1 = std::min(x + w, static_cast<int>(vmemX));
  const int y0 = std::max(y, 0), y1 = std::min(y + h, BUFFER_ROWS);
  for (int r = y0; r < y1; ++r)
    if (x1 > x0) std::memset(Screen::videoMem + r * vmemX + x0, colour, static_cast<size_t>(x1 - x0));
}

// Counts whole cells only: 6 rows of 7 columns hold a grid of up to 42 frames. Both sizes must be
// at least 1, which calcShapeSizes and changeCell ensure.
bool framesFitAsGrid() {
  return static_cast<int32_t>(BUFFER_ROWS / sizY) * (Screen::vmemX / sizX) >= frameCount;
}

// Centres the common cell of all frames, not the frame itself, so the origin stays in place while
// the user steps through the frames. The background colour tells whether there are more frames
// than the one shown.
void drawSingleFrame() {
  fillBuffer(frameCount == 1 ? SINGLE_FRAME_COLOUR : MANY_FRAMES_COLOUR);
  DrawCachedShape(static_cast<int16_t>((Screen::vmemX - sizX) / 2 + ofsX), static_cast<int16_t>((BUFFER_ROWS - sizY) / 2 + ofsY),
                  Common::shapeType, Common::shapeFrame, 0, 0);
}

// Leaves framePerLine, and for ground tiles the limited cell sizes, for MouseShapeView, which
// turns a pointer position back into a frame with the same values.
void drawGrid() {
  fillBuffer(GRID_COLOUR);
  if (isGroundTile()) {
    framePerLine = TILE_PER_LINE;
    sizX = std::min(sizX, TILE_MAX_SIZX);
    sizY = std::min(sizY, TILE_MAX_SIZY);
  } else {
    framePerLine = static_cast<uint16_t>(std::max(Screen::vmemX / sizX, 1));
  }
  for (int32_t i = 0; i < frameCount; ++i) {
    const int c = static_cast<int>(i % framePerLine), r = static_cast<int>(i / framePerLine);
    const int x = c * sizX, y = r * sizY;
    if (y >= BUFFER_ROWS) break;  // the rows below the work area show nothing
    // The grid starts at the current frame and wraps around: with 5 frames and frame 3 current,
    // the cells show 3, 4, 0, 1, 2.
    const auto frame = static_cast<int16_t>((Common::shapeFrame + i) % frameCount);
    if (isGroundTile()) {
      DrawCachedFloor(static_cast<uint16_t>(x + TILE_LEFT), static_cast<uint16_t>(y + TILE_TOP),
                      static_cast<uint16_t>(Common::shapeType), static_cast<uint16_t>(frame));
      continue;
    }
    // The colour changes when either the row or the column changes parity, which gives a
    // chessboard and makes the cell borders visible.
    fillCell(x, y, sizX, sizY, (r % 2 == 1) != (c % 2 == 1) ? CELL_ODD_COLOUR : CELL_EVEN_COLOUR);
    DrawCachedShape(static_cast<int16_t>(x + ofsX), static_cast<int16_t>(y + ofsY), Common::shapeType, frame, 0, 0);
  }
}

void previewText(const TShapeRecord& rec) {
  const size_t n = std::min<size_t>(std::min<size_t>(rec.bytes.size(), static_cast<size_t>(std::max(rec.size - 1, 0))), PREVIEW_MAX);
  const size_t perLine = static_cast<size_t>(Screen::vmemX / 8);
  std::string shown(n, ' ');
  for (size_t i = 0; i < n; ++i) shown[i] = rec.bytes[i] < 32 ? static_cast<char>(PREVIEW_CONTROL) : static_cast<char>(rec.bytes[i]);
  for (size_t at = 0, row = PREVIEW_ROW; at < n; at += perLine, ++row)
    outXY(0, static_cast<int>(row), shown.substr(at, perLine), PREVIEW_COLOUR);
}

// The record's palette is set on the display itself, so everything on the screen takes its
// colours. The swatch at row 2, column 3 shows colour 16 * 2 + 3 = 35. If the record gives fewer
// bytes than a palette holds, the rest stays 0.
void previewPalette(const TShapeRecord& rec) {
  TPalette pal{};
  std::memcpy(pal.data(), rec.bytes.data(), std::min<size_t>(rec.bytes.size(), sizeof pal));
  setPalette(pal);
  for (int row = 0; row < SWATCHES; ++row)
    for (int col = 0; col < SWATCHES; ++col)
      FillBox(static_cast<int16_t>(SWATCH_LEFT + SWATCH_STEP * col), static_cast<int16_t>(SWATCH_TOP + SWATCH_STEP * row),
              SWATCH_SIZE, SWATCH_SIZE, static_cast<uint8_t>(SWATCHES * row + col));
}

// F5 is offered for negative kinds. The record is loaded again here because recognition keeps its
// kind but not its bytes.
void showRecordKind() {
  if (frameCount < 0) outXY(0, 1, "Press F5 to save in file", MESSAGE_COLOUR);
  outXY(0, 0, kindMessage(frameCount), MESSAGE_COLOUR);
  if (frameCount != KIND_TEXT && frameCount != KIND_STRING && frameCount != KIND_PALETTE) return;
  TShapeRecord rec;
  LoadInCache(Common::shapeType, rec);
  if (frameCount == KIND_PALETTE)
    previewPalette(rec);
  else
    previewText(rec);
}

void showChunkName() {
  std::string name, ext;
  archive().getInfoI(static_cast<uint32_t>(Common::shapeType), name, ext);
  outXY(0, FRAME_ROW, "name:", MESSAGE_COLOUR);
  outXY(6, FRAME_ROW, name + "." + ext, MESSAGE_COLOUR);
}

// The buffer is composed and copied first. Messages, previews and the chunk name are written
// afterwards, since copyScreen would cover them.
void composePass() {
  if (panelShown()) showPanelValues();
  drawShapeView();
  copyScreen();
  if (frameCount <= 0) showRecordKind();
  if (archive().fType == 'I') showChunkName();
}

// ---- Setting the screen up

void showLegend() {
  sideKey(3, "PgUp/PgDn:", "");
  outXY(SIDE_MEANING_COL, 4, "select shape", MEANING_COLOUR);
  sideKey(5, "Home/End:", "");
  outXY(SIDE_MEANING_COL, 6, "same x16", MEANING_COLOUR);
  sideKey(7, "-/+:", "");
  outXY(SIDE_MEANING_COL, 8, "select frame", MEANING_COLOUR);
  sideKey(9, "arrows:", "");
  outXY(SIDE_MEANING_COL, 10, "change gap", MEANING_COLOUR);
  sideKey(11, "E,I:", "PNG out/in", SIDE_KEY_COL + 4);
  sideKey(12, "F3:", "full screen", SIDE_KEY_COL + 3);
  sideKey(13, "F4:", "choose file", SIDE_KEY_COL + 3);
  sideKey(14, "F5:", "save shape", SIDE_KEY_COL + 3);
  // The F6 line must offer the same choice that editOrLoad makes: edit for game shapes, load for
  // other Flex archives, and nothing otherwise.
  if (Shapes::gameShapes)
    sideKey(15, "F6:", "edit shape", SIDE_KEY_COL + 3);
  else if (archive().fType == 'F')
    sideKey(15, "F6:", "load shape", SIDE_KEY_COL + 3);
  sideKey(16, "F:", "find by name");
  outXY(SIDE_KEY_COL, SHAPE_ROW, "Shape=   /   ", LABEL_COLOUR);
  if (Shapes::gameShapes) {
    outXY(SIDE_KEY_COL, DIM_ROW, "dimX=    Y=   ", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, WGT_ROW, "wgt=   vol=   ", LABEL_COLOUR);
  }
  outXY(SIDE_KEY_COL, FRAME_ROW, " frame   /  ", LABEL_COLOUR);
}

// Restores the palette and the fixed parts of the side panel after anything that may have drawn
// over them. The values and the picture come with the next composePass.
void setUpScreen() {
  setPalette(U7Files::curPalette);
  if (panelShown()) {
    SetupScreen(VIEWER_BOTTOM);
    showLegend();
  }
  TShapeRecord rec;
  LoadInCache(Common::shapeType, rec);  // a record too large for the cache: its header goes at once
}

// Palette animation is switched off while a palette is shown, because it would change the very
// colours on display.
TWaitOptions waitOptions() {
  if (frameCount == KIND_PALETTE || archiveNamed(archive().name, "MAINSHP.FLX")) return 0;
  return flagBit(palAnim);
}

// ---- Saving a record

void copyRecordTo(DosFile& out, uint32_t size) {
  DosFile& in = archive().jumpTo(static_cast<uint32_t>(Common::shapeType));
  // A record too large for the cache is copied in pieces. The buffer takes the free memory less 16
  // bytes, held between 1 and 65520: 1000 bytes free give 984, 100000 give 65520.
  if (maxAvail() < MIN_COPY_BUFFER) cache_alloc(MIN_COPY_BUFFER);
  MemBlock buf = getmem(std::clamp<uint32_t>(maxAvail() > COPY_BUFFER_SLACK ? maxAvail() - COPY_BUFFER_SLACK : 1, 1, COPY_BUFFER_MAX));
  if (!buf) throw ShapeViewRefusal{"out of memory"};
  copyBytes(in, out, size, {buf.data(), buf.size()});
}

void saveRecord() {
  TShapeRecord rec;
  // The record is loaded before the name is asked, so an empty one ends here without a question.
  // The outcome also decides between writing the cached bytes and copying from the archive.
  const bool cached = LoadInCache(Common::shapeType, rec);
  if (rec.size <= 0) return;
  const std::optional<std::string> name = askFileName(FILENAME_COL, FILENAME_ROW);
  if (!name) return;
  writeUserFile(*name, [&](DosFile& out) {
    if (cached)
      out.write(rec.bytes.data(), rec.bytes.size());
    else
      copyRecordTo(out, static_cast<uint32_t>(rec.size));
  });
}

// ---- Events

void recognise() {
  calcShapeSizes();
  clampFrame();
}

// A key that may change the record: the number clamped, and a new record recognised.
void moveRecord(int32_t delta) {
  const int16_t before = Common::shapeType;
  // The sum is made in 32 bits and clamped before it is narrowed, so paging by 16 near either end
  // stops at the first or last record.
  Common::shapeType = static_cast<int16_t>(std::clamp<int32_t>(Common::shapeType + delta, 0, lastRecord()));
  // Recognition would reset the cell sizes. With the number unchanged they are kept, so the gaps
  // set with the arrow keys last until another record is shown.
  if (Common::shapeType == before) return;
  Common::shapeFrame = 0;
  calcShapeSizes();
}

// A cell cannot shrink below 1 pixel because its size is used as a divisor.
void changeCell(int16_t& v, int16_t delta) { v = static_cast<int16_t>(std::clamp<int32_t>(v + delta, MIN_CELL, INT16_MAX)); }

void editOrLoad() {
  if (Shapes::gameShapes)
    editShape();
  else if (archive().fType == 'F')
    loadShape();
}

// The paging keys return at once, having moved already. The other keys end in moveRecord(0), which
// recognises the record again only if its number had to be clamped.
void extendedKey(char c) {
  switch (c) {
    case Scan::pgUp:
      return moveRecord(-1);
    case Scan::pgDn:
      return moveRecord(1);
    case Scan::home:
      return moveRecord(-16);
    case Scan::end:
      return moveRecord(16);
    case Scan::left:
      changeCell(sizX, -1);
      break;
    case Scan::right:
      changeCell(sizX, 1);
      break;
    case Scan::up:
      changeCell(sizY, -1);
      break;
    case Scan::down:
      changeCell(sizY, 1);
      break;
    case SCAN_F3:
      changeVmemX(Screen::vmemX == VMEM_PANEL ? VMEM_FULL : VMEM_PANEL);
      setUpScreen();
      break;
    case SCAN_F4:
      // calcShapeSizes must come before setUpScreen: it renews gameShapes for the new archive, and
      // the legend depends on that.
      if (chooseShapeFile()) calcShapeSizes();
      setUpScreen();
      break;
    case SCAN_F5:
      // The typed name and the messages may reach into the side panel.
      saveRecord();
      setUpScreen();
      break;
    case SCAN_F6:
      editOrLoad();
      setUpScreen();
      break;
    default:
      break;
  }
  moveRecord(0);
}

void findByName() {
  int16_t found = Common::shapeType;
  if (findShapeByName(found, 0, nullptr)) {
    // A name of TEXT.FLX may number a record that this archive does not have.
    Common::shapeType = std::clamp<int16_t>(found, 0, lastRecord());
    Common::shapeFrame = 0;
    calcShapeSizes();
  }
  setUpScreen();
}

void act(char ch) {
  switch (ch) {
    case EXTENDED:
      extendedKey(readkey2());
      break;
    case '+':
      // The frame may leave its range here; clampFrame at the end of this function wraps it.
      if (frameCount > 0) ++Common::shapeFrame;
      break;
    case '-':
      if (frameCount > 0) --Common::shapeFrame;
      break;
    case 'F':
    case 'f':
      findByName();
      break;
    case 'E':
    case 'e':
      exportFramePng();
      setUpScreen();
      break;
    case 'I':
    case 'i':
      importFramePng();
      setUpScreen();
      break;
    case CLICK_RIGHT:
      // Going back to the previous screen changes content, which ends the loop of HandleShapeView
      // unless that screen was the shape view as well.
      Common::content = Common::lastContent;
      break;
    case EV_REDRAW:
      recognise();  // after an undo the record itself may be another
      setUpScreen();
      break;
    default:
      break;
  }
  clampFrame();
}

// The shape view hands over with SHAPES.VGA open. If another archive was open, the cached records
// and the current shape belong to it and are dropped; otherwise the shape last viewed stays
// current.
void leaveShapeView() {
  setPalette(U7Files::curPalette);
  if (!archiveNamed(archive().name, "SHAPES.VGA")) {
    Shapes::shapeFile = std::make_unique<TFlxFile>("SHAPES.VGA", 'F');
    cache_clear();
    Common::shapeID = 0;
    Common::shapeType = Common::shapeFrame = 0;
  }
  Shapes::gameShapes = true;
}

// ---- The chooser

struct Listed {
  std::string name;
  // The letter that archiveKind gives, 'F', 'I' or 'S'; it is also what TFlxFile is opened with.
  char kind;
};

const char* kindLabel(char kind) {
  switch (kind) {
    case 'I':
      return "(IFF)";
    case 'S':
      return "(Shape)";
    default:
      return "(Flex)";
  }
}

// A single shape file: its frame offsets below the file size and in order.
bool frameTableHolds(DosFile& f, uint64_t fileSize) {
  std::vector<uint8_t> head(8);
  f.seek(0);
  if (f.readSome(head.data(), head.size()) != head.size()) return false;
  const uint32_t first = u32At(head, 4);
  if (first >= fileSize || first % 4 != 0) return false;
  // The first two words, size and first offset, are already read, and the file stands at the
  // third. A first offset of 16 means a table of 4 words, so 2 more are read. The test keeps the
  // subtraction from wrapping for small offsets.
  const uint32_t following = first / 4 >= 2 ? first / 4 - 2 : 0;
  std::vector<uint8_t> table(static_cast<size_t>(following) * 4);
  if (f.readSome(table.data(), table.size()) != table.size()) return false;
  uint32_t previous = first;
  for (uint32_t i = 0; i < following; ++i) {
    const uint32_t v = u32At(table, 4 * i);
    // Offsets may repeat but not go back, and each has to lie inside the file.
    if (v >= fileSize || v < previous) return false;
    previous = v;
  }
  return true;
}

// The kind of one entry of STATIC, or 0: only plain regular files inside the directory count.
char listedKind(const std::string& name) {
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return 0;
  if (archiveNamed(name, "U7IFIX") || upperCase(name).rfind("U7IFIX", 0) == 0) return 0;
  const std::optional<fs::path> dir = dosResolve(U7Files::staticDir);
  if (!dir) return 0;
  const fs::path path = *dir / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  // is_regular_file follows links, so a link has to be recognised separately by its own status.
  // Its target must lie directly in the same directory.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path target = fs::canonical(path, ec);
    if (ec || !fs::equivalent(target.parent_path(), *dir, ec)) return 0;  // a link out of STATIC
  }
  const uint64_t size = fs::file_size(path, ec);
  if (ec || size < CHOOSER_MIN_SIZE) return 0;
  std::optional<DosFile> f = DosFile::tryOpen(U7Files::staticDir + name, DosFile::Mode::readOnly);
  if (!f) return 0;
  std::vector<uint8_t> head(CHOOSER_HEAD);
  head.resize(f->readSome(head.data(), head.size()));
  char kind = archiveKind(head, size);
  // A first word equal to the file size is weak evidence by itself, so a single shape must also
  // pass the test of its offsets.
  if (kind == 'S' && !frameTableHolds(*f, size)) kind = 0;
  return kind;
}

std::vector<Listed> listArchives() {
  std::vector<Listed> out;
  for (const std::string& name : dosList(U7Files::staticDir + "*.*")) {
    // With the title on row 0, 24 entries fill rows 1 to 24.
    if (out.size() >= CHOOSER_MAX) break;
    if (const char kind = listedKind(name)) out.push_back({name, kind});
  }
  return out;
}

void drawChooser(const std::vector<Listed>& files, size_t selected) {
  outXY(0, 0, "Choose a file:", CHOOSER_TITLE_COLOUR);
  for (size_t i = 0; i < files.size(); ++i) {
    outXY(CHOOSER_NAME_COL, static_cast<int>(i + 1), files[i].name, i == selected ? CHOSEN_COLOUR : LISTED_COLOUR);
    outXY(CHOOSER_LABEL_COL, static_cast<int>(i + 1), kindLabel(files[i].kind), LABEL_COLOUR_KIND);
  }
}

}  // namespace

// ---- Public

void drawShapeView() {
  // Ground tiles are shown as a grid even when not all of them fit; other shapes need more than
  // one frame and room for all. oneOnly is kept for the pointer handler, which has no cells to
  // tell apart in a single picture.
  oneOnly = !isGroundTile() && (frameCount <= 1 || !framesFitAsGrid());
  if (frameCount > 0 && oneOnly) drawSingleFrame();
  if (frameCount > 0 && !oneOnly) drawGrid();
  if (frameCount <= 0) fillBuffer(NO_SHAPE_COLOUR);
}

std::string kindMessage(int16_t kind) {
  switch (kind) {
    case KIND_EMPTY:
      return "Empty object";
    case KIND_UNKNOWN:
      return "Unrecognized object";
    case KIND_PALETTE:
      return "Object is a palette";
    case KIND_TEXT:
      return "Object is a text";
    case KIND_MIDI:
      return "Object is a music (.MID)";
    case KIND_XMIDI:
      return "Object is a music (.XMI)";
    case KIND_SPEECH:
      return "Object is a speech (.VOC)";
    case KIND_STRING:
      return "Object is a string";
    case KIND_VIDEO:
      return "Object is a video (.FLI)";
    default:
      return {};
  }
}

// Tests the strongest mark first: an IFF form is accepted only with type INTR or ENDG at byte 8
// and is not tried as anything else. Next comes a first word equal to the file size, then the two
// Flex marks.
char archiveKind(std::span<const uint8_t> head, uint64_t fileSize) {
  const bool form = startsWith(head, "FORM");
  if (form) {
    const auto type = head.size() >= 12 ? head.subspan(8, 4) : std::span<const uint8_t>{};
    return startsWith(type, "INTR") || startsWith(type, "ENDG") ? 'I' : 0;
  }
  if (head.size() < 8) return 0;
  if (u32At(head, 0) == fileSize) return 'S';  // the caller checks its frame table
  return u32At(head, FLEX_MAGIC_AT) == FLX_MAGIC && u32At(head, FLEX_D1_AT) == FLX_D1 ? 'F' : 0;
}

// Compares the last part of the path without regard to case, so static/shapes.vga matches
// SHAPES.VGA.
bool archiveNamed(const std::string& archiveName, const char* name) {
  const size_t cut = archiveName.find_last_of("/\\");
  return upperCase(cut == std::string::npos ? archiveName : archiveName.substr(cut + 1)) == upperCase(name);
}

void calcShapeSizes() {
  // Has to come first, because it sets tileShapes, on which isGroundTile below depends.
  gameShapesFromName();
  clampRecord();
  TShapeRecord rec;
  const bool cached = LoadInCache(Common::shapeType, rec);
  if (rec.size <= 0) {
    // For an empty or unshapely record the sizes and offsets keep their old values; nothing reads
    // them for drawing while frameCount is not above 0.
    frameCount = KIND_EMPTY;
    return;
  }
  if (isGroundTile()) {
    Assert(rec.size % TILE_BYTES == 0);
    // Tiles have no header or table, so the size alone gives the count: 2048 bytes make 2048 / 64
    // = 32 frames.
    frameCount = static_cast<int16_t>(std::min<int32_t>(rec.size / static_cast<int32_t>(TILE_BYTES), MOST_FRAMES));
    sizX = sizY = TILE_CELL;
    ofsX = ofsY = 0;
    return;
  }
  if (recogniseCodedShape(rec, cached)) return;
  frameCount = contentKind(rec);
}

void gameShapesFromName() {
  Shapes::gameShapes = archiveNamed(archive().name, "SHAPES.VGA");
  tileShapes = Shapes::gameShapes ? FIRST_OBJECT_SHAPE : 0;
}

// Shows the number of the frame under the pointer, or the current frame when the pointer is on
// none. It changes the panel only and leaves the current frame as it is.
void MouseShapeView(int16_t x, int16_t y) {
  if (frameCount <= 0) return;
  int32_t f = Common::shapeFrame;
  const bool outside = x < 0 || x >= Screen::vmemX || y < 0 || y >= BUFFER_ROWS;
  if (!oneOnly && !outside) {
    int32_t px = x, py = y;
    if (isGroundTile()) {
      px -= TILE_POINTER_SHIFT;
      py -= TILE_POINTER_SHIFT;
    }
    // The right limit matters: beyond the last column, px / sizX would count into the next row and
    // name a wrong frame.
    if (px >= 0 && py >= 0 && px < int32_t(framePerLine) * sizX && sizY > 0 && sizX > 0) {
      // With 8 tiles a line and cells of 9 by 9, a pointer at (25, 16) shifts to (20, 11), which
      // is row 1, column 2, so k = 10. If frame 3 of 32 is current, the tile there is frame 13.
      const int32_t k = int32_t(framePerLine) * (py / sizY) + px / sizX;
      if (k < frameCount) f = (Common::shapeFrame + k) % frameCount;
    }
  }
  if (panelShown()) outXY(FRAME_NUMBER_COL, FRAME_ROW, IntToHex(static_cast<uint32_t>(f), 2), VALUE_COLOUR);
}

bool chooseShapeFile() {
  setPalette(U7Files::curPalette);
  FillBox(0, 0, Screen::vmemX, BUFFER_ROWS, 0);
  const std::vector<Listed> files = listArchives();
  size_t selected = 0;
  bool opened = false;
  for (bool done = false; !done;) {
    drawChooser(files, selected);
    const char c = ReadKey();
    if (c == KEY_ESC) break;
    if (c == KEY_ENTER && !files.empty()) {
      // make_unique builds the new archive before the assignment destroys the old object, so the
      // old one is finished explicitly beforehand.
      Shapes::shapeFile->done();
      Shapes::shapeFile = std::make_unique<TFlxFile>(files[selected].name, files[selected].kind);
      Common::shapeID = 0;
      Common::shapeType = Common::shapeFrame = 0;
      opened = done = true;
      break;
    }
    if (c != EXTENDED) continue;
    // The second half of an extended key is read even when the list is empty; otherwise its scan
    // code would be taken for the next key.
    const char k = ReadKey();
    if (files.empty()) continue;
    if (k == Scan::up && selected > 0) --selected;
    if (k == Scan::down && selected + 1 < files.size()) ++selected;
    if (k == Scan::pgUp) selected = 0;
    if (k == Scan::pgDn) selected = files.size() - 1;
  }
  cache_clear();  // its records belong to the archive that was open before
  return opened;
}

void HandleShapeView() {
  using Common::shapeID;
  // The current shape arrives as one ID and is split into record and frame, which the rest of the
  // view changes separately.
  Common::shapeType = static_cast<int16_t>(shapeOf(shapeID));
  Common::shapeFrame = frameOf(shapeID);
  recognise();
  setUpScreen();
  while (Common::content == shapeView) {
    composePass();
    const char ch = standardEvent(waitEvent(waitOptions(), MouseShapeView));
    // The event has been dealt with by a change of screen, so it must not reach act as a key.
    // leaveShapeView still runs, as it does when content changes.
    if (ch == EV_MOVED) break;
    act(ch);
  }
  leaveShapeView();
}
