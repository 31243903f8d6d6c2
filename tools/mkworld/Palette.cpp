/*
 * Builds one daylight palette from fixed colours and ramps, and derives the other tables from it.
 * paletteRecord scales it by a mood, while xformRecord mixes each colour with a tint and looks for
 * the nearest fixed colour. Both read the same shared palette, which is made on first use and
 * stays constant. Components remain fractions on a 0 to 63 scale until they are written as bytes.
 */
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace mkworld {

namespace {

// The exponent 0.9 lifts the middle shades a little and leaves both ends exact: shade 7 lies at
// about 0.50 of the way instead of 0.47.
void ramp(Palette& p, int base, Rgb dark, Rgb light) {
  for (int i = 0; i < 16; ++i) {
    double t = std::pow(i / 15.0, 0.9);
    p[base + i] = {dark.r + (light.r - dark.r) * t, dark.g + (light.g - dark.g) * t, dark.b + (light.b - dark.b) * t};
  }
}

void range(Palette& p, int first, int count, Rgb from, Rgb to) {
  for (int i = 0; i < count; ++i) {
    // Both ends are included, so count - 1 is the divisor; a single colour takes `from` and avoids
    // dividing by zero.
    double t = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
    p[first + i] = {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
  }
}

Palette makeDaylight() {
  Palette p{};
  const Rgb ui[16] = {{0, 0, 0},    {63, 63, 63}, {63, 60, 40}, {52, 58, 40}, {63, 48, 10}, {63, 63, 50},
                      {30, 58, 30}, {48, 48, 48}, {32, 32, 32}, {30, 48, 63}, {40, 40, 44}, {20, 20, 22},
                      {48, 40, 60}, {24, 24, 30}, {60, 36, 10}, {60, 40, 44}};
  for (int i = 0; i < 16; ++i) p[i] = ui[i];
  ramp(p, RAMP_RED, {10, 1, 1}, {63, 30, 24});
  ramp(p, RAMP_ORANGE, {14, 6, 1}, {63, 46, 22});
  ramp(p, RAMP_SAND, {20, 15, 6}, {63, 58, 40});
  ramp(p, RAMP_BLUE, {2, 6, 18}, {34, 50, 63});
  ramp(p, RAMP_GREEN, {4, 12, 3}, {38, 56, 22});
  ramp(p, RAMP_FOREST, {2, 8, 4}, {22, 40, 16});
  ramp(p, RAMP_WOOD, {10, 5, 2}, {48, 34, 18});
  ramp(p, RAMP_STONE, {8, 8, 8}, {58, 57, 54});
  ramp(p, RAMP_SKIN, {22, 12, 7}, {63, 50, 40});
  ramp(p, RAMP_PURPLE, {8, 2, 12}, {50, 36, 60});
  ramp(p, RAMP_SLATE, {6, 8, 12}, {44, 48, 56});
  ramp(p, RAMP_TAN, {16, 12, 6}, {56, 48, 32});
  ramp(p, RAMP_TEAL, {3, 10, 9}, {30, 52, 44});
  // The cycled ranges: rotating them makes water ripple, fire flicker and crystals sparkle.
  const Rgb water[8] = {{8, 22, 44}, {10, 26, 48}, {14, 32, 52}, {20, 40, 58},
                        {28, 46, 62}, {20, 40, 58}, {14, 32, 52}, {10, 26, 48}};
  // The shades rise to the fifth and fall back by the same steps, so the wrap from last to first
  // shows no jump.
  for (int i = 0; i < 8; ++i) p[CYCLE_WATER + i] = water[i];
  const Rgb fire[8] = {{40, 4, 0}, {52, 12, 0}, {60, 24, 0}, {63, 36, 4},
                       {63, 50, 12}, {63, 60, 30}, {63, 44, 8}, {56, 20, 0}};
  for (int i = 0; i < 8; ++i) p[CYCLE_FIRE + i] = fire[i];
  range(p, CYCLE_DEEPWATER, 4, {4, 12, 30}, {8, 20, 40});
  // Replaces the brightest end of the range with a middle shade, so that the step back to the
  // first colour is smaller: blue falls from 36 to 30, not from 40.
  p[CYCLE_DEEPWATER + 3] = {6, 16, 36};
  range(p, CYCLE_LAVA, 4, {44, 8, 2}, {63, 30, 6});
  const Rgb sparkle[4] = {{63, 63, 63}, {50, 52, 63}, {40, 44, 60}, {56, 58, 63}};
  for (int i = 0; i < 4; ++i) p[CYCLE_SPARKLE + i] = sparkle[i];
  p[CYCLE_BLINK] = {63, 10, 10};
  p[CYCLE_BLINK + 1] = {30, 4, 4};
  p[CYCLE_BLINK + 2] = {12, 2, 2};
  p[255] = {63, 63, 63};
  return p;
}

// How each of the other twelve palettes changes daylight: a brightness and a tint.
struct Mood {
  double bright, r, g, b;
};
const Mood MOODS[PALETTE_COUNT] = {
    {1.00, 1.00, 1.00, 1.00},  // day
    {0.85, 1.05, 0.95, 0.85},  // late afternoon
    {0.70, 1.10, 0.85, 0.80},  // dusk
    {0.50, 0.80, 0.85, 1.15},  // evening
    {0.38, 0.75, 0.80, 1.20},  // night
    {0.30, 0.70, 0.75, 1.25},  // midnight
    {0.60, 1.15, 0.90, 0.95},  // dawn
    {0.90, 1.00, 1.00, 0.95},  // morning
    {0.60, 0.90, 0.95, 1.00},  // storm
    {1.30, 1.00, 1.00, 1.10},  // lightning
    {0.70, 1.40, 0.50, 0.50},  // infravision
    {0.80, 0.80, 0.80, 0.80},  // invisibility
    {0.75, 0.70, 1.20, 0.80},  // poison
};

// The clamp matters for lightning, whose factor of 1.30 turns 50 into 65; the stored value is 63.
int to6(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 63); }

}  // namespace

const Palette& daylightPalette() {
  static const Palette p = makeDaylight();
  return p;
}

// number must not be negative, as it picks the mood by remainder.
Bytes paletteRecord(int number) {
  const Palette& day = daylightPalette();
  const Mood& m = MOODS[number % PALETTE_COUNT];
  Bytes out;
  for (int i = 0; i < 256; ++i) {
    Rgb c = day[i];
    // Interface colours stay readable in every palette.
    if (i >= 16 && number != 0) {
      // Palette 11 first loses half its colour, then is dimmed: {60, 30, 0} has grey 30, becomes
      // {45, 30, 15}, and times 0.64 is stored as 29, 19, 10.
      double grey = (c.r + c.g + c.b) / 3;
      if (number == 11) c = {(c.r + grey) / 2, (c.g + grey) / 2, (c.b + grey) / 2};
      c = {c.r * m.bright * m.r, c.g * m.bright * m.g, c.b * m.bright * m.b};
    }
    put8(out, to6(c.r));
    put8(out, to6(c.g));
    put8(out, to6(c.b));
  }
  return out;
}

// table runs from 0 to 16, for colours 254 down to 238; the share of the tint grows from 0.35 to
// 0.67.
Bytes xformRecord(int table) {
  const Palette& day = daylightPalette();
  const Rgb tint = day[254 - table];
  // Tables for the lower translucent colours blend more strongly.
  const double alpha = 0.35 + 0.02 * table;
  Bytes out;
  for (int x = 0; x < 256; ++x) {
    Rgb want{day[x].r * (1 - alpha) + tint.r * alpha, day[x].g * (1 - alpha) + tint.g * alpha,
             day[x].b * (1 - alpha) + tint.b * alpha};
    int best = 0;
    double bestDist = 1e9;
    // Only fixed colours: a blended pixel must not start cycling.
    for (int c = 0; c < CYCLE_WATER; ++c) {
      double dr = day[c].r - want.r, dg = day[c].g - want.g, db = day[c].b - want.b;
      // Green differences weigh most and blue least. The largest possible distance is 9 * 63 * 63
      // = 35721, so the first colour always beats the starting 1e9, and on a tie the lower index
      // stays.
      double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (d < bestDist) bestDist = d, best = c;
    }
    put8(out, best);
  }
  return out;
}

}  // namespace mkworld
