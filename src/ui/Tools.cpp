/*
 * Draws the side panel, handles the keys shared by the modes, edits fields of a 32-bit word in
 * place, and runs the prompts for teleporting and searching the map. standardEvent takes a key,
 * changes Common::content or runs a prompt, and gives back the key or an EV_ code for what
 * changed. choice hands a word, a shift and a mask to one of three editors. The map search goes
 * region by region and chunk by chunk; its helpers share Tools::findX and findY for the place of a
 * match, and Common::scrY, which counts result rows and, once negative, tells the loops to stop.
 */
#include "ui/Tools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/Version.h"
#include "ui/Event.h"

namespace {

constexpr int SIDE_LEFT = 200, SIDE_WIDTH = SCREEN_W - SIDE_LEFT;
constexpr int WORK_WIDTH = 200;  // prompts cover the work area beside the side panel
constexpr int16_t TITLE_X = 210, TITLE_Y = -1;
constexpr int16_t TITLE_FONT = 0;
constexpr int16_t NARROW_FONT_A = 0, NARROW_FONT_B = 7;  // fonts whose glyphs overlap by a pixel

constexpr uint8_t PALETTE_NUMBER_COLOUR = 2;
constexpr int PALETTE_NUMBER_COL = 37;
constexpr int NB_PALETTES = 13;
constexpr int16_t PALETTE_FADE_STEPS = 10;
// The file is read straight over a TPalette, so the type must be exactly as large as the data; a
// padded or changed type stops the build at the assertion.
constexpr uint32_t PALETTE_FILE_BYTES = sizeof(TPalette);
static_assert(PALETTE_FILE_BYTES == 768);

constexpr uint8_t PROMPT_COLOUR = 255;  // the palette file prompt, like errorMsg
constexpr uint8_t TELEPORT_COLOUR = 9;
constexpr uint8_t NAME_PROMPT_COLOUR = 4;
constexpr int PROMPT_ROW = 23;

// A negative count gives an empty string. typeNumber counts on this when a number is wider than
// its field: cast to size_t, the negative difference would be a huge length.
std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// Changes ASCII letters only, so control and click codes reach the switch of standardEvent as they
// came.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The side panel's part of a text row, put back when it goes: a line typed at the bottom rows
// echoes past the work area, and what is blanked after it would leave a hole in the panel.
class TPanelRowKeeper {
 public:
  explicit TPanelRowKeeper(int row) : at_(platform().screen() + row * CELL_SIZE * SCREEN_W) {
    // Without a panel nothing is saved, and kept_ stays false so that the destructor does not
    // paint zeros over the view.
    if (Screen::vmemX != VMEM_PANEL) return;  // no side panel
    kept_ = true;
    for (int y = 0; y < CELL_SIZE; ++y) std::copy_n(at_ + y * SCREEN_W + VMEM_PANEL, PANEL_W, pixels_.begin() + y * PANEL_W);
  }
  ~TPanelRowKeeper() {
    if (!kept_) return;
    for (int y = 0; y < CELL_SIZE; ++y) std::copy_n(pixels_.begin() + y * PANEL_W, PANEL_W, at_ + y * SCREEN_W + VMEM_PANEL);
  }
  // A copy would put the row back a second time, over whatever was drawn after the first one went.
  TPanelRowKeeper(const TPanelRowKeeper&) = delete;
  TPanelRowKeeper& operator=(const TPanelRowKeeper&) = delete;

 private:
  static constexpr int PANEL_W = SCREEN_W - VMEM_PANEL;
  uint8_t* at_;
  bool kept_ = false;
  std::array<uint8_t, PANEL_W * CELL_SIZE> pixels_{};
};

// A line typed at text cell (col, row) of the screen.
std::string readLineAt(int col, int row) {
  // GotoXY counts cells from 1, while the cells passed here count from 0 as in outXY.
  GotoXY(col + 1, row + 1);
  return conReadLine();
}

// readHex at text cell (col, row): false and the number, or true and -1 for an empty or
// invalid line.
bool readHexAt(int col, int row, int16_t& value) {
  GotoXY(col + 1, row + 1);
  return readHex(value);
}

// A decimal number of 32 bits with an optional sign, nothing else.
bool parseDecimal(const std::string& s, int32_t& n) {
  // from_chars accepts a minus but no plus, so a leading plus is stepped over first. n may be
  // written even when the result is false: "12x" stores 12 but stops before the end. Callers must
  // look at n only after true.
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, n);
  return ec == std::errc() && end == last && first != last;
}

// One key, with the second character of an extended key read too.
void readWholeKey() {
  // Left unread, the second character would be taken for the next key.
  if (ReadKey() == EXTENDED) ReadKey();
}

// Clears pixel rows from..from + rows - 1 of the work area on the screen.
void clearWorkRows(int from, int rows) { FillBox(0, static_cast<int16_t>(from), WORK_WIDTH, static_cast<int16_t>(rows), 0); }

}  // namespace

void Tools::reset() { findX = findY = 0; }

// ---- Screen layout

void ClearSide() {
  // The palette numbered palIndex is loaded again on every call, so colours read from a file by
  // Ctrl+P last only until the panel is next cleared.
  loadPalette(Screen::palIndex, U7Files::curPalette);
  setPalette(U7Files::curPalette);
  FillBox(SIDE_LEFT, 0, SIDE_WIDTH, SCREEN_H, 0);
  sideFlames();
  fontWrite(TITLE_X, TITLE_Y, std::string("Tarvelin ") + TARVELIN_VERSION, TITLE_FONT);
}

void sideKey(int row, const std::string& key, const std::string& meaning, int meaningCol) {
  outXY(SIDE_KEY_COL, row, key, KEY_COLOUR);
  outXY(meaningCol, row, meaning, MEANING_COLOUR);
}

// bottom is the text row of the last key line; the other lines are placed upwards from it, as far
// as bottom - 3. Zero leaves the panel without key lines. It is stored before the early return
// because nextPalette reads sideBottom to know whether there is a palette number to update.
void SetupScreen(int16_t bottom) {
  using Common::content;
  Screen::sideBottom = bottom;
  ClearSide();
  if (bottom == 0) return;
  if (content == entireMap || content == zoomedMap) sideKey(bottom - 3, "T:", "teleport");
  if (content == shapeView)
    sideKey(bottom - 2, "M:", "view map");
  else if (content != editMap && content != editChunk && content != placeItem)
    sideKey(bottom - 2, "S:", "view shapes");
  sideKey(bottom - 1, "P:", "palette (  )");
  // nextPalette writes to the same two cells, so the row and column have to agree with the ones
  // there.
  outXY(PALETTE_NUMBER_COL, bottom - 1, IntToHex(static_cast<uint32_t>(Screen::palIndex), 2), PALETTE_NUMBER_COLOUR);
  sideKey(bottom, "ESC:", "exit", SIDE_KEY_COL + 4);
  // The status labels are left out when the key lines reach down to their rows. The gaps in the
  // labels are filled by showRegion, showChunk and showTile at fixed columns, so moving a label
  // means moving those columns too.
  if (content != shapeView && content != editChunk && bottom < STATUS_REGION_ROW) {
    outXY(SIDE_KEY_COL, STATUS_REGION_ROW, "REG   Chnk=   ", LABEL_COLOUR);
    outXY(SIDE_KEY_COL, STATUS_TILE_ROW, "X=     Y=   ", LABEL_COLOUR);
  }
}

void showTile(int32_t x, int32_t y) {
  outXY(28, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(x), 3), VALUE_COLOUR);
  outXY(35, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(y), 3), VALUE_COLOUR);
}

void showRegion(uint16_t regionID) { outXY(29, STATUS_REGION_ROW, IntToHex(regionID, 2), VALUE_COLOUR); }

void showChunk(uint16_t chunkID) { outXY(37, STATUS_REGION_ROW, IntToHex(chunkID, 3), VALUE_COLOUR); }

void blankTileAndRegion() {
  outXY(28, STATUS_TILE_ROW, "   ", VALUE_COLOUR);
  outXY(35, STATUS_TILE_ROW, "   ", VALUE_COLOUR);
  outXY(29, STATUS_REGION_ROW, "  ", VALUE_COLOUR);
}

// Draws text with a record of FONTS.VGA in which the character code is the frame number of its
// glyph. The file is opened for each call, which suits short titles rather than text drawn often.
void fontWrite(int16_t x, int16_t y, const std::string& s, int16_t fontType) {
  TFlxFile fonts(U7Files::staticDir + "FONTS.VGA", 'F');
  MemBlock font;
  uint32_t size = 0;
  fonts.getL(static_cast<uint32_t>(std::max<int16_t>(fontType, 0)), font, size);
  fonts.done();
  if (s.empty() || !font) return;
  // Asking a span for more than it holds is undefined, so the smaller of the reported size and the
  // block's size bounds the record.
  const std::span<const uint8_t> record = font.span().first(std::min(size, font.size()));
  const int16_t spacing = fontType == NARROW_FONT_A || fontType == NARROW_FONT_B ? -1 : 1;
  ScreenAsBuffer onScreen;
  // Taken as unsigned, since codes above 127 would otherwise become negative frame numbers.
  for (unsigned char c : s) {
    std::span<const uint8_t> glyph = GetShapeFrame(record, static_cast<int32_t>(size), c);
    // A character without a glyph advances by the spacing alone. In font 0 the spacing is -1, so a
    // glyph 6 pixels wide drawn at x = 210 puts the next one at 215.
    const int16_t width = glyph.empty() ? 0 : DrawShapeFrame(x, y, glyph, flagBit(addOffset) | flagBit(retWidth));
    x = static_cast<int16_t>(x + width + spacing);
  }
}

// ---- Common keys

namespace {

// Steps gameView to zoomedMap to entireMap; any other mode stays as it is. zoomIn goes the other
// way and also leads from editMap to editChunk, a step that has no way back here.
void zoomOut() {
  using Common::content;
  if (content == zoomedMap)
    content = entireMap;
  else if (content == gameView)
    content = zoomedMap;
}

void zoomIn() {
  using Common::content;
  if (content == entireMap)
    content = zoomedMap;
  else if (content == zoomedMap)
    content = gameView;
  else if (content == editMap)
    content = editChunk;
}

bool searchesTheMap(TContent mode) {
  return mode == entireMap || mode == zoomedMap || mode == gameView || mode == editMap || mode == editView;
}

// Ctrl+P: a palette of 768 bytes from a file of the static directory that the user names.
void loadPaletteFile() {
  const std::string prompt = "PAL Filename:";
  // Must be made before the prompt is drawn, so that it saves the untouched panel, and must
  // outlive the blanking below, which covers the prompt and the whole name: 13 + 20 = 33 cells for
  // a name of 20 characters.
  const TPanelRowKeeper panel(PROMPT_ROW);
  outXY(0, PROMPT_ROW, prompt, PROMPT_COLOUR);
  const std::string name = readLineAt(static_cast<int>(prompt.size()), PROMPT_ROW);
  if (!name.empty()) {
    // If the file is missing or too short, curPalette keeps its colours and they are simply set
    // again at the end. Of a longer file only the first 768 bytes are read.
    std::optional<DosFile> f = DosFile::tryOpen(U7Files::staticDir + name, DosFile::Mode::readOnly);
    if (!f)
      errorMsg("file not found        ");
    else if (f->size() < PALETTE_FILE_BYTES)
      errorMsg("file too short        ");  // a file the user named: refused, no reason to stop
    else
      f->read(U7Files::curPalette.data(), PALETTE_FILE_BYTES);
  }
  outXY(0, PROMPT_ROW, spaces(static_cast<int>(prompt.size() + name.size())), PROMPT_COLOUR);
  setPalette(U7Files::curPalette);
}

void nextPalette() {
  using namespace Screen;
  // Wraps after the last palette: (12 + 1) % 13 is 0.
  palIndex = static_cast<int16_t>((palIndex + 1) % NB_PALETTES);
  if (vmemX == VMEM_PANEL && sideBottom != 0)
    outXY(PALETTE_NUMBER_COL, sideBottom - 1, IntToHex(static_cast<uint32_t>(palIndex), 2), PALETTE_NUMBER_COLOUR);
  TPalette pal;
  loadPalette(palIndex, pal);
  slideToPalette(pal, PALETTE_FADE_STEPS);
}

}  // namespace

// Only the comparison ignores case; a key given back is the character as it was typed. EV_MOVED
// means the position was changed by a prompt, EV_REDRAW that the prompt wrote over the view but
// led nowhere, so the caller has to repaint either way.
char standardEvent(char ch) {
  using Common::content;
  switch (upper(ch)) {
    case CLICK_RIGHT:
    case '-':
      zoomOut();
      return ch;
    case '+':
      zoomIn();
      return ch;
    case KEY_ESC:
      content = terminate;
      return ch;
    case 'F':
      // In the other modes F is passed back untouched, without starting a search.
      if (!searchesTheMap(content)) return ch;
      return findEntireMap() ? EV_MOVED : EV_REDRAW;
    case KEY_CTRL_P:
      loadPaletteFile();
      return EV_PALETTE;
    case 'P':
      nextPalette();
      return EV_PALETTE;
    case 'S':
      // Pressing S while already viewing shapes must not store shapeView as the mode to go back
      // to.
      if (content != shapeView) Common::lastContent = content;
      content = shapeView;
      return ch;
    case 'M':
      content = entireMap;
      return ch;
    case 'T':
      return askTeleport() ? EV_MOVED : EV_REDRAW;
    case 'N':
      return askTeleportNPC() ? EV_MOVED : EV_REDRAW;
    case '!':
      Common::flags ^= flagBit(allowMouseMove);
      return ch;
    default:
      return ch;
  }
}

// Breaks text at spaces into lines of at most width characters. With width 5, "aa bb ccc" gives
// "aa bb" (2 + 1 + 2 still fits) and "ccc". A word longer than width is cut and its rest dropped,
// not carried to the next line. Empty text gives no lines.
std::vector<std::string> wrapText(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(at, end - at));
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line.push_back(' ');
    line.append(word, 0, width);
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- The field editor

namespace {

constexpr uint8_t EDIT_COLOUR = 1, SHOWN_COLOUR = 4;
constexpr size_t SHOWN_TEXT = 14;  // entries and texts are cut to this
constexpr uint32_t BYTE_MASK = 0xFF;
constexpr int DECIMAL_CLEARED = 8;
constexpr int SHAPE_NUMBER_COL = 37;
constexpr int16_t FIRST_NAMED_SHAPE = FIRST_OBJECT_SHAPE;
constexpr int32_t TEXT_ROW_STEP = 16, TEXT_PAGE_STEP = 64;
constexpr int CHEAT_NAMES_OFFSET = 58;

// max is both the mask and the largest value, so it is expected to be a run of low bits such as
// 0x0F. With v = 0x1234, deca = 4 and max = 0x0F the field is 3. The & 31 keeps the shift within
// the 32-bit word, as a longer one is undefined.
uint32_t bitField(uint32_t v, uint8_t deca, uint16_t max) { return (v >> (deca & 31)) & max; }

// Clears the field, then puts n there without its bits above max, so neighbouring fields are
// untouched. Storing 0x1A in v = 0x1234 with deca = 4 and max = 0x0F gives 0x12A4. max is widened
// before the shift so that the mask is built in unsigned 32 bits.
void storeBitField(uint32_t& v, uint8_t deca, uint16_t max, uint32_t n) {
  const unsigned shift = deca & 31;
  v = (v & ~(uint32_t{max} << shift)) | ((n & max) << shift);
}

std::string cut(std::string s) {
  if (s.size() > SHOWN_TEXT) s.resize(SHOWN_TEXT);
  return s;
}

void showRightAligned(int y, const std::string& s, uint8_t colour) {
  outXY(SIDE_LAST_COL + 1 - static_cast<int>(s.size()), y, s, colour);
}

// Compares addresses, not words: a copy of the yesno table would be laid out like an ordinary one.
bool isYesNo(TStrTable tab) { return tab.data() == yesno.data(); }

// Here dat is the width in cells, counted back from the panel's last column. Those cells are
// blanked first, or a short entry would leave the tail of a longer one; yes/no entries are written
// without blanking. A value past the end of the table shows as blank instead of reading outside
// it.
void showTableEntry(int y, TStrTable tab, uint16_t dat, TChoiceKind typ, uint32_t valu, uint8_t colour) {
  const std::string entry = valu < tab.size() ? cut(std::string(tab[valu])) : std::string();
  const int first = SIDE_LAST_COL + 1 - dat;
  if (isYesNo(tab)) {
    outXY(first, y, entry, colour);
    return;
  }
  outXY(first, y, spaces(dat), colour);
  if (typ == chTable)
    outXY(SIDE_KEY_COL, y, entry, colour);
  else
    showRightAligned(y, entry, colour);
}

// The extended keys that step through a choice: -1 back, +1 forward, 0 neither.
int arrowStep(char scan) {
  if (scan == Scan::left || scan == Scan::up) return -1;
  if (scan == Scan::right || scan == Scan::down) return 1;
  return 0;
}

// A key of the field editor, with the second character of an extended key in scan; F1 shows the
// keys of editing a field and is read past.
char fieldKey(char& scan) {
  for (;;) {
    const char c = ReadKey();
    scan = c == EXTENDED ? ReadKey() : 0;
    if (c != EXTENDED || scan != Scan::f1) return c;
    showKeyHelp(keyHelpTopic("fieldEditor"));
  }
}

void chooseFromTable(int16_t y, uint32_t& v, uint8_t deca, uint16_t max, TStrTable tab, uint16_t dat,
                     TChoiceKind typ) {
  // chByteTable takes the whole low byte and ignores deca and max here, so the stored value may
  // lie above max. Stepping forward then does nothing, while stepping back goes down by one.
  const uint32_t stored = typ == chByteTable ? (v & BYTE_MASK) : bitField(v, deca, max);
  // The steps change this copy only; v is written on Enter alone, so Esc needs no undo beyond
  // showing the stored value again.
  uint32_t valu = stored;
  for (;;) {
    showTableEntry(y, tab, dat, typ, valu, EDIT_COLOUR);
    char scan = 0;
    const char c = fieldKey(scan);
    int step = 0;
    if (c == EXTENDED)
      step = arrowStep(scan);
    else if (c == '-')
      step = -1;
    else if (c == '+')
      step = 1;
    if (step < 0 && valu > 0) --valu;
    if (step > 0 && valu < max) ++valu;
    // Max 1 marks a two-way choice, which Y and N set directly; Enter is still needed to store it.
    if (max == 1 && (c == 'Y' || c == 'y')) valu = 1;
    if (max == 1 && (c == 'N' || c == 'n')) valu = 0;
    if (c == KEY_ENTER) {
      if (typ == chByteTable)
        v = (v & ~BYTE_MASK) | (valu & BYTE_MASK);
      else
        storeBitField(v, deca, max, valu);
      break;
    }
    if (c == KEY_ESC) {
      valu = stored;
      break;
    }
  }
  showTableEntry(y, tab, dat, typ, valu, SHOWN_COLOUR);
}

// Here dat is the column where the number starts, not a width as for the tables.
void typeNumber(int16_t y, uint32_t& v, uint8_t deca, uint16_t max, uint16_t dat, TChoiceKind typ) {
  const int col = dat;
  const int width = SIDE_LAST_COL + 1 - col;
  outXY(col, y, spaces(std::min(DECIMAL_CLEARED, width)), EDIT_COLOUR);
  if (typ == chDecimal) {
    int32_t n = 0;
    const std::string line = readLineAt(col, y);
    // An empty or invalid line leaves the field as it was. A number too large for the field loses
    // its high bits: 300 with max = 0xFF is stored as 44.
    if (!line.empty() && parseDecimal(line, n)) storeBitField(v, deca, max, static_cast<uint32_t>(n));
    // Read back from the word, so what is shown is what was stored and not what was typed.
    std::string shown = std::to_string(bitField(v, deca, max));
    outXY(col, y, spaces(width - static_cast<int>(shown.size())) + shown, SHOWN_COLOUR);
  } else {
    int16_t n = 0;
    // True from readHexAt means no number was given, and the -1 that comes with it must not be
    // stored.
    if (!readHexAt(col, y, n)) storeBitField(v, deca, max, static_cast<uint16_t>(n));
    outXY(col, y, IntToHex(bitField(v, deca, max), static_cast<uint8_t>(std::max(width, 0))), SHOWN_COLOUR);
  }
}

std::string choiceText(TChoiceKind typ, uint32_t valu) {
  // For cheat and work texts the value counts from the start of their group, so 3 in a chWorkText
  // field names text workText_start + 3; a shape's value is the text number itself.
  int32_t txt = static_cast<int32_t>(valu);
  if (typ == chCheatText) txt += U7Files::cheatText_start + CHEAT_NAMES_OFFSET;
  if (typ == chWorkText) txt += U7Files::workText_start;
  return cut(getText(static_cast<uint16_t>(txt)));
}

// Steps through names by their number, showing each at the right edge of row y. For chShapeName
// the number itself appears in the row above, so y must be at least 1. As in chooseFromTable, v
// changes only on Enter.
void chooseText(int16_t y, uint32_t& v, uint8_t deca, uint16_t max, TChoiceKind typ) {
  const uint32_t stored = bitField(v, deca, max);
  int32_t valu = static_cast<int32_t>(stored);
  std::string text;
  for (;;) {
    text = choiceText(typ, static_cast<uint32_t>(valu));
    showRightAligned(y, text, EDIT_COLOUR);
    if (typ == chShapeName) outXY(SHAPE_NUMBER_COL, y - 1, IntToHex(static_cast<uint32_t>(valu), 3), EDIT_COLOUR);
    char scan = 0;
    const char c = fieldKey(scan);
    // Blanked at its own length before the next text is drawn: right-aligned, a shorter name would
    // leave the beginning of a longer one standing.
    showRightAligned(y, spaces(static_cast<int>(text.size())), EDIT_COLOUR);
    if (c == EXTENDED) valu += textStep(scan);
    if (c == '-' && valu > 0) --valu;
    if (c == '+' && valu < max) ++valu;
    // The page steps may overshoot either end; signed arithmetic lets a value such as 5 - 16 = -11
    // come back to 0 instead of wrapping.
    valu = std::clamp<int32_t>(valu, 0, max);
    if (typ == chShapeName && (c == 'F' || c == 'f')) {
      int16_t shape = static_cast<int16_t>(valu);
      if (findShapeByName(shape, FIRST_NAMED_SHAPE, nullptr)) valu = std::clamp<int32_t>(shape, 0, max);
      copyScreen();
    }
    if (c == KEY_ENTER) {
      storeBitField(v, deca, max, static_cast<uint32_t>(valu));
      break;
    }
    if (c == KEY_ESC) {
      valu = static_cast<int32_t>(stored);
      break;
    }
  }
  showRightAligned(y, choiceText(typ, static_cast<uint32_t>(valu)), SHOWN_COLOUR);
  if (typ == chShapeName) outXY(SHAPE_NUMBER_COL, y - 1, "   ", SHOWN_COLOUR);
}

}  // namespace

// Home and End are steps of 64, not jumps to the ends. The range is unknown here, so the caller
// has to clamp the result.
int32_t textStep(char scan) {
  switch (scan) {
    case Scan::left:
    case Scan::up: return -1;
    case Scan::right:
    case Scan::down: return 1;
    case Scan::pgUp: return -TEXT_ROW_STEP;
    case Scan::pgDn: return TEXT_ROW_STEP;
    case Scan::home: return -TEXT_PAGE_STEP;
    case Scan::end: return TEXT_PAGE_STEP;
    default: return 0;
  }
}

// Edits the bits of v selected by deca and max at row y. What dat means depends on typ: a width
// for the tables, a starting column for the numbers, nothing for the texts. tab matters only to
// the three table kinds.
void choice(int16_t y, uint32_t& v, uint8_t deca, uint16_t max, TStrTable tab, uint16_t dat, TChoiceKind typ) {
  switch (typ) {
    case chTable:
    case chTableRight:
    case chByteTable:
      chooseFromTable(y, v, deca, max, tab, dat, typ);
      break;
    case chDecimal:
    case chHex:
      typeNumber(y, v, deca, max, dat, typ);
      break;
    case chShapeName:
    case chCheatText:
    case chWorkText:
      chooseText(y, v, deca, max, typ);
      break;
  }
}

// ---- Teleport and names

namespace {

// NPC numbers run from 0 to MAX_NPC inclusive.
constexpr int NB_NPCS = MAX_NPC + 1;

// Clears the top text row of the work area and writes the teleport prompt there.
void teleportPrompt(const std::string& text) {
  clearWorkRows(0, CELL_SIZE);
  outXY(0, 0, text, TELEPORT_COLOUR);
}

void teleported() {
  Common::content = gameView;
  mouseCur(0);
}

// The place of an NPC's body: its region and its place within it.
bool npcPlace(TNpcID npc, int32_t& x, int32_t& y) {
  if (npc < 0 || npc > MAX_NPC) return false;
  TIRegFile ireg;
  ireg.initIBuf();
  TRegItem body;
  if (!getNPCitem(npc, ireg, body)) return false;
  const TRegionID r = body.info12.owned;
  // A body whose region byte names no region stands nowhere in the world.
  if (r >= NB_REGIONS) return false;
  // Regions are numbered row by row, so the remainder gives the column and the quotient the row;
  // were there 12 in a row, region 14 would be column 2, row 1. x and y are written only on
  // success.
  x = REGION_TILES * (r % REGIONS_PER_ROW) + body.X;
  y = REGION_TILES * (r / REGIONS_PER_ROW) + body.Y;
  return true;
}

// A string shorter than start simply does not match. An empty start would match everything, which
// is why the name searches turn an empty line away first.
bool beginsWith(const std::string& s, const std::string& start) { return s.compare(0, start.size(), start) == 0; }

}  // namespace

std::string promptLine(const std::string& prompt) {
  clearWorkRows(0, CELL_SIZE);
  outXY(0, 0, prompt, TELEPORT_COLOUR);
  const std::string line = readLineAt(static_cast<int>(prompt.size()), 0);
  // A line of blanks alone counts as empty; otherwise both positions exist and the text between
  // them is returned.
  const size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : line.substr(a, b - a + 1);
}

bool askTeleport() {
  const std::string xPrompt = "Teleport to X=";
  teleportPrompt(xPrompt);
  int16_t x = 0, y = 0;
  if (readHexAt(static_cast<int>(xPrompt.size()), 0, x)) return false;
  // The prompt for X is 14 cells long, so its digits have cells 14 to 17 before this label. The
  // position is set only once both numbers are in, and an empty answer to either leaves it alone.
  outXY(18, 0, "Y=", TELEPORT_COLOUR);
  if (readHexAt(20, 0, y)) return false;
  // readHex gives the signed 16-bit value of the digits (FFFF is -1); setPos wraps it into the
  // world, so FFFF is the last tile column or row, as a step back from 0 would be.
  setPos(x, y);
  teleported();
  return true;
}

bool askTeleportNPC() {
  const std::string prompt = "Teleport to NPC=";
  teleportPrompt(prompt);
  int32_t npc = 0;
  const std::string line = readLineAt(static_cast<int>(prompt.size()), 0);
  if (line.empty() || !parseDecimal(line, npc)) return false;
  int32_t x = 0, y = 0;
  // The range is tested on the 32-bit number before the cast, since a narrower type could turn a
  // large number into that of an existing NPC.
  if (npc < 0 || npc > MAX_NPC || !npcPlace(static_cast<TNpcID>(npc), x, y)) {
    errorMsg("NPC not found");
    return false;
  }
  setPos(x, y);
  teleported();
  return true;
}

// Looks for a shape whose name begins with the typed text, upper and lower case being distinct.
// inClass may be null for no restriction. With current shape 500 and strt 150 the order is 501 to
// the last, then 150 to 499. shpType changes only when true is returned.
bool findShapeByName(int16_t& shpType, int16_t strt, TShapeClassFunc inClass) {
  const std::string prompt = "Shape Name:";
  const TPanelRowKeeper panel(PROMPT_ROW);
  outXY(0, PROMPT_ROW, prompt, NAME_PROMPT_COLOUR);
  const std::string text = readLineAt(static_cast<int>(prompt.size()), PROMPT_ROW);
  if (text.empty()) return false;
  auto matches = [&](int n) {
    if (inClass && !inClass(static_cast<TShapeID>(n))) return false;
    return beginsWith(getText(static_cast<uint16_t>(n)), text);
  };
  const int current = shpType;
  // First the shapes after the current one, then from strt up to the current one, which itself
  // is not tried; numbers from strt on are never tried twice.
  for (int n = std::max(current + 1, 0); n < NB_SHAPES; ++n)
    if (matches(n)) return shpType = static_cast<int16_t>(n), true;
  for (int n = std::max<int>(strt, 0); n < NB_SHAPES && n < current; ++n)
    if (matches(n)) return shpType = static_cast<int16_t>(n), true;
  return false;
}

// Ignores case, unlike findShapeByName, and goes once round all NPCs from the one after npcID. The
// current one is tried last, so a repeated search with a single match finds it again.
bool findNPCByName(int16_t& npcID) {
  const std::string prompt = "NPC Name:";
  const TPanelRowKeeper panel(PROMPT_ROW);
  outXY(0, PROMPT_ROW, prompt, NAME_PROMPT_COLOUR);
  std::string text = readLineAt(static_cast<int>(prompt.size()), PROMPT_ROW);
  if (text.empty()) return false;
  Uppercase(text);
  // Brings any starting number into range, negative ones included: -1 becomes the last NPC, so the
  // search begins at 0.
  const int current = ((npcID % NB_NPCS) + NB_NPCS) % NB_NPCS;
  for (int k = 1; k <= NB_NPCS; ++k) {
    const int n = (current + k) % NB_NPCS;
    std::string name = getNPCname(static_cast<TNpcID>(n));
    Uppercase(name);
    if (beginsWith(name, text)) {
      npcID = static_cast<int16_t>(n);
      return true;
    }
  }
  return false;
}

// ---- The map search

namespace {

constexpr uint8_t CRITERIA_COLOUR = 5, ANY_COLOUR = 7, RESULT_COLOUR = 1, END_COLOUR = 4;
constexpr int FIRST_RESULT_ROW = 5, LAST_RESULT_ROW = 24;
// foundItem adds 1 before drawing, so the first result lands on row 5. With 25 text rows a full
// page ends at scrY = 24; adding PAGE_SKIP gives 29, and the next result is 30 % 25 = 5 again,
// below the criteria.
constexpr int16_t RESULTS_START = 4;   // scrY before the first result
constexpr int16_t PAGE_SKIP = 5;       // scrY moves on by this after a full page
// Kept in scrY in place of a row. Being negative, they can't be mistaken for one, and cancelled()
// need only test the sign.
constexpr int16_t CANCELLED = -1, CANCELLED_TELEPORT = -2;
constexpr size_t RESULT_NAME = 11;
constexpr int16_t POINTER_AFTER_SEARCH = 107;

bool cancelled() { return Common::scrY < 0; }

// The criteria; -1 is "any".
void askCriteria() {
  using namespace Common;
  clearWorkRows(0, SCREEN_H);
  outXY(0, 0, "Enter hexadecimal value", CRITERIA_COLOUR);
  outXY(0, 1, "or empty to match any", CRITERIA_COLOUR);
  // A criterion that ends as -1 matches anything, however it was typed (empty, invalid, FFFF).
  auto showAny = [](int col, int row, int16_t criterion) {
    if (criterion == -1) outXY(col, row, "any  ", ANY_COLOUR);
  };
  outXY(0, 2, "Shape Type?", CRITERIA_COLOUR);
  // The result can be ignored, because the -1 left by an empty or invalid line is just what the
  // search takes as "any".
  readHexAt(12, 2, shapeType);
  showAny(12, 2, shapeType);
  outXY(0, 3, "Shape Frame?", CRITERIA_COLOUR);
  readHexAt(13, 3, shapeFrame);
  showAny(13, 3, shapeFrame);
  outXY(0, 4, "Quality?    ", CRITERIA_COLOUR);
  // Padded to cover the longer heading it replaces; only the quality is typed in decimal.
  outXY(0, 0, "Enter DECIMAL value     ", CRITERIA_COLOUR);
  // The quality is a 16-bit number: a longer one is no number, not its low bits.
  int32_t q = 0;
  const bool number = parseDecimal(readLineAt(9, 4), q) && q >= INT16_MIN && q <= INT16_MAX;
  shapeQuality = number ? static_cast<int16_t>(q) : int16_t{-1};
  showAny(9, 4, shapeQuality);
}

bool shapeMatches(TShapeID id) {
  using namespace Common;
  return (shapeType == -1 || shapeType == shapeOf(id)) && (shapeFrame == -1 || shapeFrame == frameOf(id));
}

bool itemMatches(const TRegItem& item) {
  const int16_t q = Common::shapeQuality;
  if (!shapeMatches(item.shapeID)) return false;
  // len tells which of the two layouts holds the quality. Items of another length match only when
  // any quality will do.
  return q == -1 || (item.len == ITEM6 && item.info6.quality == q) || (item.len == ITEM12 && item.info12.quality == q);
}

// Lists a match at (findX, findY); a full page waits for a key, which may cancel the search.
void foundItem(const char* where, TShapeID id, int& matches) {
  using Common::scrY;
  ++matches;
  // Moving the position at each match means that after a single one the view already stands there;
  // findEntireMap puts the old position back in the other cases.
  setPos(Tools::findX, Tools::findY);
  ++scrY;
  const int row = scrY % TEXT_ROWS;
  std::string name = getText(shapeOf(id));
  // The line is then at most 25 cells: 4 for where, 7 for the coordinates, 3 for the bracket and
  // colon, 11 for the name.
  if (name.size() > RESULT_NAME) name.resize(RESULT_NAME);
  outXY(0, row, where, RESULT_COLOUR);
  outXY(4, row, IntToHex(static_cast<uint16_t>(Tools::findX), 3) + "," + IntToHex(static_cast<uint16_t>(Tools::findY), 3) +
                    "): " + name, RESULT_COLOUR);
  if (row != LAST_RESULT_ROW) return;
  // Done before the key is read, so that a cancel value set below is not overwritten.
  scrY = static_cast<int16_t>(scrY + PAGE_SKIP);
  const char c = ReadKey();
  if (c == EXTENDED) ReadKey();
  if (c == KEY_ESC) {
    scrY = CANCELLED;
  } else if (c == 'T' || c == 't') {
    scrY = CANCELLED_TELEPORT;
  } else {
    clearWorkRows(FIRST_RESULT_ROW * CELL_SIZE, (LAST_RESULT_ROW - FIRST_RESULT_ROW + 1) * CELL_SIZE);
  }
}

// The contents of the item just read, nested contents included, each reported "in" at the place
// of the outer item. Nesting is counted rather than recursed into, so that no file, however
// deep its containers go, can exhaust the stack.
void findInContent(TIRegFile& ireg, int& matches) {
  // The outer item has already been read, hence 1. For a bag with a box holding a ring, the box
  // raises the depth to 2, the ring leaves it, and the two ends of content bring it to 1 and then
  // 0. findX and findY stay those of the bag.
  int depth = 1;
  TRegItem item;
  while (depth > 0 && !cancelled()) {
    if (ireg.readInner(item) == END_OF_CONTENT) {
      --depth;
      continue;
    }
    if (itemMatches(item)) foundItem("in (", item.shapeID, matches);
    if (ireg.hasContent(item)) ++depth;
  }
}

void searchFixedItems(TIFixFile& fix, int i, int j, int32_t baseX, int32_t baseY, int& matches) {
  MemBlock list;
  uint16_t bytes = 0;  // getItems gives the list's size in bytes, cut to whole entries
  fix.getItems(static_cast<uint8_t>(j), static_cast<uint8_t>(i), list, bytes);
  const uint16_t entries = static_cast<uint16_t>(bytes / sizeof(TFixItem));
  for (uint16_t k = 0; k < entries && !cancelled(); ++k) {
    const TFixItem f = fixItemAt(list, k);
    if (!shapeMatches(f.shapeID)) continue;
    // XY packs the place within the chunk, x in the high four bits and y in the low four: 0x5C is
    // x = 5, y = 12. j is the chunk's column and i its row.
    Tools::findX = static_cast<int16_t>(baseX + CHUNK_TILES * j + (f.XY >> 4));
    Tools::findY = static_cast<int16_t>(baseY + CHUNK_TILES * i + (f.XY & 0x0F));
    foundItem("at (", f.shapeID, matches);
  }
}

void searchGameItems(TIRegFile& ireg, int32_t baseX, int32_t baseY, int& matches) {
  TRegItem item;
  // Reads on from where the last call stopped, up to the end of one chunk, so it must be called
  // once for each chunk in order. Item places count from the region's corner, so no chunk offset
  // is added.
  while (!cancelled() && ireg.readOuter(item) != END_OF_CHUNK) {
    Tools::findX = static_cast<int16_t>(baseX + item.X);
    Tools::findY = static_cast<int16_t>(baseY + item.Y);
    if (itemMatches(item)) foundItem("at (", item.shapeID, matches);
    // The contents follow their container in the stream and have to be read past even when the
    // container itself did not match, or the next outer read would start among them.
    if (ireg.hasContent(item)) findInContent(ireg, matches);
  }
}

void searchRegion(TRegionID r, int& matches) {
  const int32_t baseX = REGION_TILES * (r % REGIONS_PER_ROW), baseY = REGION_TILES * (r / REGIONS_PER_ROW);
  // Fixed items are matched by shape and frame only, so they are left out when a quality is asked
  // for.
  const bool withFixed = Common::shapeQuality == -1;
  TIRegFile ireg(r);
  TIFixFile fix;
  if (withFixed) fix.init(r);
  for (int i = 0; i < CHUNKS_PER_ROW && !cancelled(); ++i)
    for (int j = 0; j < CHUNKS_PER_ROW && !cancelled(); ++j) {
      if (withFixed) searchFixedItems(fix, i, j, baseX, baseY, matches);
      if (!cancelled()) searchGameItems(ireg, baseX, baseY, matches);
    }
}

}  // namespace

bool findEntireMap() {
  using namespace Common;
  askCriteria();
  outXY(0, FIRST_RESULT_ROW, "searching...", ANY_COLOUR);
  scrY = RESULTS_START;
  // foundItem moves the position while listing, so the old one is kept to return to.
  const int32_t oldX = posX, oldY = posY;
  int matches = 0;
  for (int r = 0; r < NB_REGIONS && !cancelled(); ++r) searchRegion(static_cast<TRegionID>(r), matches);

  if (!cancelled()) {
    if (matches == 0)
      outXY(0, FIRST_RESULT_ROW, "Not found   ", END_COLOUR);
    else
      outXY(0, (scrY + 1) % TEXT_ROWS, "done.", END_COLOUR);
    readWholeKey();
  }
  // A single match keeps the position foundItem set; no match, several matches or a cancelled
  // search go back to where the user was.
  if (matches != 1 || cancelled()) setPos(oldX, oldY);
  bool moved = false;
  if (matches == 1 && !cancelled()) {
    moved = true;
  } else if ((matches > 1 && !cancelled()) || scrY == CANCELLED_TELEPORT) {
    // Only the two heading rows go, so the listed coordinates stay readable while the user types
    // one of them.
    clearWorkRows(0, 2 * CELL_SIZE);
    moved = askTeleport();
  }
  // Replaces the gameView that askTeleport has set, so a move made from the search ends in
  // editView whichever way it came about.
  if (moved) content = editView;
  mouseSetXY(POINTER_AFTER_SEARCH, POINTER_AFTER_SEARCH);
  // -1 stands for "any" only during the search, and these two are shared through Common;
  // shapeQuality keeps its value.
  if (shapeType == -1) shapeType = 0;
  if (shapeFrame == -1) shapeFrame = 0;
  return moved;
}
