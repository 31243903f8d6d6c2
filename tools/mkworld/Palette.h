#pragma once
// The game's palettes and blending tables, all worked out from one daylight palette.
//
// Colour plan of palette 0: 0 black; 1..15 interface colours; 16..223 thirteen ramps of 16 shades,
// darkest first; 224..254 the ranges that the game cycles (water, fire, deep water, lava, sparkle,
// blinking); 255 white.

#include <array>
#include <cstdint>

#include "Bytes.h"

namespace mkworld {

struct Rgb {
  double r, g, b;  // 0..63
};
using Palette = std::array<Rgb, 256>;

constexpr int PALETTE_COUNT = 13;
constexpr int XFORM_COUNT = 17;
constexpr int FIRST_TRANSLUCENT = 238;  // colours 238..254 blend through table 254 - colour

// Ramps of 16 shades, index = ramp base + shade (0 darkest .. 15 lightest).
enum Ramp : int {
  RAMP_RED = 16,
  RAMP_ORANGE = 32,
  RAMP_SAND = 48,
  RAMP_BLUE = 64,
  RAMP_GREEN = 80,
  RAMP_FOREST = 96,
  RAMP_WOOD = 112,
  RAMP_STONE = 128,
  RAMP_SKIN = 144,
  RAMP_PURPLE = 160,
  RAMP_SLATE = 176,
  RAMP_TAN = 192,
  RAMP_TEAL = 208,
};

// Cycling ranges.
constexpr int CYCLE_WATER = 224;      // 224..231
constexpr int CYCLE_FIRE = 232;       // 232..239
constexpr int CYCLE_DEEPWATER = 240;  // 240..243
constexpr int CYCLE_LAVA = 244;       // 244..247
constexpr int CYCLE_SPARKLE = 248;    // 248..251
constexpr int CYCLE_BLINK = 252;      // 252..254

// Interface colours.
constexpr int COL_BLACK = 0, COL_WHITE = 1, COL_GOLD = 4, COL_GREY = 7, COL_DARKGREY = 11;

const Palette& daylightPalette();
Bytes paletteRecord(int number);  // 768 bytes of 6-bit components
Bytes xformRecord(int table);     // 256 bytes

// A colour of a ramp for a brightness 0..1 (clamped).
inline int shade(int ramp, double level) {
  int s = static_cast<int>(level * 15.0 + 0.5);
  if (s < 0) s = 0;
  if (s > 15) s = 15;
  return ramp + s;
}

}  // namespace mkworld
