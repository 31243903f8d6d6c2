/*
 * Manages the off-screen work area, copies it to the screen, draws interface marks straight into
 * screen memory and fades the palette. The buffer routines find row y at videoMem + y * vmemX, so
 * pointer and width have to change together. Boxes, frames and stipples go through two small
 * helpers that cut runs and pixels to the screen. The buffer has to be obtained by reset or
 * changeVmemX before copying or filling it does anything.
 */
#include "graphics/Screen.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/U7Files.h"
#include "graphics/Platform.h"
#include "shell/Cache.h"

namespace {
MemBlock buffer;  // what videoMem points at, except while ScreenAsBuffer lives

constexpr uint8_t GRAY_EVEN = 41, GRAY_ODD = 35;
constexpr uint8_t FRAME_COLOURS[] = {13, 10, 7, 4};  // outside in
constexpr int FLAME_LEFT = 200, FLAME_CENTRE = 203, FLAME_DARK = 207;
constexpr uint8_t FLAME_FIRST = 232;
constexpr int FLAME_COLOURS = 8;

uint8_t* screenRow(int y) { return platform().screen() + y * SCREEN_W; }

// A horizontal run on the screen, cut to the screen.
void screenRun(int x, int y, int len, uint8_t col) {
  if (y < 0 || y >= SCREEN_H) return;
  // Works in int, so a run at x = -5 with length 8 becomes columns 0 to 2, and one wholly outside
  // leaves from >= to.
  int from = std::max(x, 0), to = std::min(x + len, SCREEN_W);
  if (from < to) std::memset(screenRow(y) + from, col, static_cast<size_t>(to - from));
}

void screenPixel(int x, int y, uint8_t col) {
  if (x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H) screenRow(y)[x] = col;
}

void obtainBuffer(int16_t width) {
  buffer.release();
  // A width of 200 takes 40,000 bytes, a width of 320 takes 64,000.
  buffer = getmem(static_cast<uint32_t>(width) * BUFFER_ROWS);
  Screen::vmemX = width;
  Screen::videoMem = buffer.data();
}
}  // namespace

void Screen::reset() {
  palIndex = 0;
  sideBottom = 0;
  // Not changeVmemX, which would keep the present block when the width is already 200.
  obtainBuffer(VMEM_PANEL);
  std::memset(videoMem, 0, buffer.size());
}

// Saves pointer and width as they are now, so nested objects unwind correctly in reverse order.
// The buffer must not be reallocated while one lives, since the destructor puts the saved pointer
// back.
ScreenAsBuffer::ScreenAsBuffer() : savedMem_(Screen::videoMem), savedX_(Screen::vmemX) {
  Screen::videoMem = platform().screen();
  Screen::vmemX = SCREEN_W;
}

ScreenAsBuffer::~ScreenAsBuffer() {
  Screen::videoMem = savedMem_;
  Screen::vmemX = savedX_;
}

void copyScreen() {
  using namespace Screen;
  if (!videoMem) return;
  const int width = std::min<int>(vmemX, SCREEN_W);
  uint8_t* scr = platform().screen();
  // At full width both sides have the same row length, so one copy does. A narrower buffer goes
  // row by row and leaves the columns from vmemX on, the side panel, untouched.
  if (width == SCREEN_W) {
    std::memcpy(scr, videoMem, SCREEN_BYTES);
    return;
  }
  for (int y = 0; y < BUFFER_ROWS; ++y)
    std::memcpy(scr + y * SCREEN_W, videoMem + y * vmemX, static_cast<size_t>(width));
}

void changeVmemX(int16_t newVal) {
  // The pointer is tested too, because vmemX starts at 200 before there is a buffer.
  if (newVal == Screen::vmemX && Screen::videoMem) return;
  if (newVal < 1 || newVal > SCREEN_W) return;
  obtainBuffer(newVal);
}

void fillGray() {
  using namespace Screen;
  if (!videoMem) return;
  // Two rows of the pattern, then each buffer row is a copy of one of them.
  uint8_t even[SCREEN_W], odd[SCREEN_W];
  for (int x = 0; x < vmemX; ++x) {
    even[x] = (x % 2 == 0) ? GRAY_EVEN : GRAY_ODD;
    odd[x] = (x % 2 == 0) ? GRAY_ODD : GRAY_EVEN;
  }
  for (int y = 0; y < BUFFER_ROWS; ++y)
    std::memcpy(videoMem + y * vmemX, (y % 2 == 0) ? even : odd, static_cast<size_t>(vmemX));
}

void DrawFrame(int16_t len) {
  // Ring k lies k pixels inside the first: with len 200, ring 1 covers columns and rows 1 to 198.
  // A len of 4 has room for two rings only.
  for (int k = 0; k < 4; ++k) {
    const int w = len - 2 * k, h = SCREEN_H - 2 * k;
    if (w <= 0) break;
    const uint8_t col = FRAME_COLOURS[k];
    screenRun(k, k, w, col);
    screenRun(k, k + h - 1, w, col);
    for (int y = k + 1; y < k + h - 1; ++y) {
      screenPixel(k, y, col);
      screenPixel(k + w - 1, y, col);
    }
  }
}

void DrawBox(int16_t x, int16_t y, int16_t sx, int16_t sy, uint8_t col) {
  const int right = x + sx - 1, bottom = y + sy - 1;
  if (y >= 0) screenRun(x, y, sx, col);
  // A box one row high is complete with its top row.
  if (sy <= 1) return;
  for (int row = std::max(y + 1, 0); row < bottom && row < SCREEN_H; ++row) {
    if (x >= 0) screenPixel(x, row, col);
    screenPixel(right, row, col);
  }
  if (bottom >= 0) screenRun(x, bottom, sx, col);
}

void FillBox(int16_t x, int16_t y, int16_t sx, int16_t sy, uint8_t col) {
  const int top = std::max<int>(y, 0), end = std::min<int>(y + sy, SCREEN_H);
  for (int row = top; row < end; ++row) screenRun(x, row, sx, col);
}

void GrayZone(int16_t x1, int16_t y1, int16_t sx, int16_t sy, uint8_t col) {
  const int dots = sx / 2;
  for (int y = std::max<int>(y1, 0); y < y1 + sy && y < SCREEN_H; ++y) {
    // The shift follows the screen row, not the distance from y1: with x1 = 10, even rows get
    // columns 10, 12, 14 and odd rows 11, 13, 15. An odd sx loses its last half pair, so 7 gives
    // three dots.
    const int first = x1 + (y % 2 == 0 ? 0 : 1);
    for (int i = 0; i < dots; ++i) screenPixel(first + 2 * i, y, col);
  }
}

void sideFlames() {
  // Rows pair off from the middle outwards; each column steps one colour further from the
  // centre column, so the rotated range seems to rise from the middle.
  constexpr int HALF = SCREEN_H / 2;
  // n = 0 fills rows 99 and 100, n = 99 fills rows 0 and 199.
  for (int n = 0; n < HALF; ++n) {
    uint8_t row[FLAME_DARK - FLAME_LEFT + 1];
    for (int x = FLAME_LEFT; x < FLAME_DARK; ++x) {
      const int dist = x < FLAME_CENTRE ? FLAME_CENTRE - x : x - FLAME_CENTRE;
      // For n = 6, column 203 gets 232 + 6 = 238 and column 200, three away, wraps to 232 + 9 % 8
      // = 233.
      row[x - FLAME_LEFT] = static_cast<uint8_t>(FLAME_FIRST + (n % FLAME_COLOURS + dist) % FLAME_COLOURS);
    }
    // The last column of the strip is a plain edge of colour 0.
    row[FLAME_DARK - FLAME_LEFT] = 0;
    std::memcpy(screenRow(HALF - 1 - n) + FLAME_LEFT, row, sizeof row);
    std::memcpy(screenRow(HALF + n) + FLAME_LEFT, row, sizeof row);
  }
}

namespace {
// One step of a fade: cur + (new - cur) * step / steps per colour byte, the product kept in 16
// bits and the quotient truncated toward zero.
TPalette fadeStep(const TPalette& cur, const TPalette& target, int16_t step, int16_t steps) {
  TPalette out;
  const auto* from = reinterpret_cast<const uint8_t*>(cur.data());
  const auto* to = reinterpret_cast<const uint8_t*>(target.data());
  auto* tmp = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0; i < sizeof(TPalette); ++i) {
    // From 10 to 40 in 4 steps, step 1 gives 10 + 30 / 4 = 17; downwards 40 gives 40 - 7 = 33. A
    // full 6-bit difference of 63 fits the 16 bits up to step 520.
    const auto product = static_cast<int16_t>((to[i] - from[i]) * step);
    tmp[i] = static_cast<uint8_t>(from[i] + product / steps);
  }
  return out;
}
}  // namespace

void slideToPalette(const TPalette& newPal, int16_t steps) {
  Platform& p = platform();
  // A reference, so curPalette must stay as it is until the loop ends: each step is reckoned from
  // the starting colours, not from the step before.
  const TPalette& cur = U7Files::curPalette;
  for (int16_t step = 1; step <= steps; ++step) {
    const uint32_t start = p.getTicks();
    p.setPalette(fadeStep(cur, newPal, step, steps));
    // A waiting key hurries the fade on; it stays unread.
    while (!p.KeyPressed() && p.getTicks() == start) {
    }
  }
  U7Files::curPalette = newPal;
  // Also covers steps of 0 or less, where the loop does not run and the palette changes at once.
  p.setPalette(U7Files::curPalette);
}
