#pragma once
// The off-screen buffer in which every screen composes its picture of the world, and the
// primitives that draw the marks of the user interface straight onto the screen.
//
// The buffer is vmemX x BUFFER_ROWS bytes, row by row, each a palette index. The work area on
// the screen shows it from column 0; with vmemX = 200 the columns 200..319 are the side panel.
// Every primitive keeps its writes inside the 320 x 200 screen whatever its arguments.

#include <cstdint>

#include "gamefiles/U7Types.h"

inline constexpr int BUFFER_ROWS = 200;
inline constexpr int16_t VMEM_PANEL = 200;  // work area beside the side panel
inline constexpr int16_t VMEM_FULL = 320;   // work area over the whole screen

namespace Screen {
inline int16_t palIndex = 0;    // record of PALETTES.FLX in use, 0..12
inline int16_t sideBottom = 0;  // text row of the last legend line in the side panel; 0: none
// The buffer: vmemX x BUFFER_ROWS bytes. Shape drawing may point it at the screen for a while
// (ScreenAsBuffer); the block it normally points at is owned by this module.
inline uint8_t* videoMem = nullptr;
inline int16_t vmemX = VMEM_PANEL;

// The start state: palette 0, no legend, a 200-wide buffer of zeros.
void reset();
}  // namespace Screen

// Points the buffer at the screen (320 wide) while it lives, so that shape drawing lands on the
// screen; the buffer comes back when it ends.
class ScreenAsBuffer {
 public:
  ScreenAsBuffer();
  ~ScreenAsBuffer();
  ScreenAsBuffer(const ScreenAsBuffer&) = delete;
  ScreenAsBuffer& operator=(const ScreenAsBuffer&) = delete;

 private:
  uint8_t* savedMem_;
  int16_t savedX_;
};

// Copies each buffer row (vmemX bytes) to the same screen row at column 0.
void copyScreen();
// Gives the buffer a new width (newVal x 200 bytes, content undefined); nothing when the width
// is already newVal. Widths outside 1..320 are refused.
void changeVmemX(int16_t newVal);
// A checkerboard over the whole buffer: colour 41 where x + y is even, 35 where it is odd.
void fillGray();

// On the screen: four nested outlines of the work area, len pixels wide, colours 13, 10, 7, 4
// from the outside in.
void DrawFrame(int16_t len);
// On the screen: the outline of an sx x sy box at (x, y). Above the screen the top row and the
// rows above row 0 are dropped; left of it the left side is dropped and the top and bottom rows
// start at column 0. Pixels beyond the right or bottom edge are not drawn.
void DrawBox(int16_t x, int16_t y, int16_t sx, int16_t sy, uint8_t col);
// On the screen: a filled sx x sy box at (x, y), cut to the screen.
void FillBox(int16_t x, int16_t y, int16_t sx, int16_t sy, uint8_t col);
// On the screen: a 50 % stipple over sy rows from y1, sx div 2 pixels on every second column
// from x1 on even rows and from x1 + 1 on odd rows.
void GrayZone(int16_t x1, int16_t y1, int16_t sx, int16_t sy, uint8_t col);
// On the screen: the flame strip in columns 200..207 (colours 232..239, which the wait loop
// rotates).
void sideFlames();
// Fades the shown palette from curPalette to newPal in steps (at least one clock tick each unless
// a key is waiting); curPalette is newPal at the end.
void slideToPalette(const TPalette& newPal, int16_t steps);
