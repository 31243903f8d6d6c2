/*
 * Keeps the one installed platform and builds the start of graphics, the pointer choice and the
 * error message on it. installPlatform has to come before anything that calls platform(), which
 * aborts when nothing is installed. InitGraphic then finds the mouse, enters graphics and sets
 * pointer and palette through that same object.
 */
#include "graphics/Mouse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gamefiles/U7Files.h"


namespace {

Platform* installed = nullptr;

// A pointer image drawn as 16 rows of 16 cells: '.' shows the screen, 'B' is black (colour 0),
// 'W' is white (colour 0 flipped by the XOR mask).
constexpr TMouseCursor pointerImage(const char* const (&rows)[16]) {
  TMouseCursor c{};
  for (int r = 0; r < 16; ++r)
    for (int col = 0; col < 16; ++col) {
      // Bit 15 is the leftmost cell. The row "BWB............." gives screenMask 0x1FFF and
      // cursorMask 0x4000; a 'B' sets neither bit.
      uint16_t bit = static_cast<uint16_t>(0x8000 >> col);
      char cell = rows[r][col];
      if (cell == '.') c.screenMask[r] |= bit;
      if (cell == 'W') c.cursorMask[r] |= bit;
    }
  return c;
}

constexpr const char* CROSS[16] = {
    "......BWB.......", "......BWB.......", "......BWB.......", "......BWB.......",
    "......BWB.......", "......BWB.......", "BBBBBBBWBBBBBBB.", "WWWWWWWWWWWWWWW.",
    "BBBBBBBWBBBBBBB.", "......BWB.......", "......BWB.......", "......BWB.......",
    "......BWB.......", "......BWB.......", "......BWB.......", "................",
};

constexpr const char* ARROW[16] = {
    "BB..............", "BWB.............", "BWWB............", "BWWWB...........",
    "BWWWWB..........", "BWWWWWB.........", "BWWWWWWB........", "BWWWWWWWB.......",
    "BWWWWWWWWB......", "BWWWWWBBBB......", "BWWBWWB.........", "BWB.BWWB........",
    "BB..BWWB........", ".....BWWB.......", ".....BWWB.......", "......BB........",
};

constexpr int16_t START_X = 106, START_Y = 106;

}  // namespace

const TMouseCursor Mouse::mCurs[2] = {pointerImage(CROSS), pointerImage(ARROW)};
const THotSpot Mouse::mHots[2] = {{7, 7}, {1, 0}};

void Mouse::reset() { mouseok = false; }

void installPlatform(Platform* p) {
  // The pointer is only borrowed: nothing here deletes it, so the platform must outlive its use.
  installed = p;
  setConsole(p);
}

Platform& platform() {
  if (!installed) {
    std::fputs("tarvelin: no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

bool hasPlatform() { return installed != nullptr; }

void mouseCur(int i) {
  // Keeps i within both arrays: -3 selects the cross, 5 the arrow.
  i = std::clamp(i, 0, 1);
  platform().mouseSetCur(Mouse::mHots[i].x, Mouse::mHots[i].y, Mouse::mCurs[i]);
}

void InitGraphic() {
  Mouse::mouseok = platform().mouseInit();
  platform().enterGraphics();
  mouseCur(0);
  platform().mouseSetXY(START_X, START_Y);
  loadPalette(0, U7Files::curPalette);
  platform().setPalette(U7Files::curPalette);
}

void TextMode(int) { platform().textMode(); }

void errorMsg(const std::string& st) {
  platform().messageShown(st);
  platform().outXY(0, ERROR_ROW, st, ERROR_COLOR);
  platform().Delay(ERROR_SHOW_MS);
  // Blanks at most TEXT_COLS cells, however long st is. What the cells showed before the message
  // is not brought back.
  platform().outXY(0, ERROR_ROW, std::string(std::min<size_t>(st.size(), TEXT_COLS), ' '), ERROR_COLOR);
}
