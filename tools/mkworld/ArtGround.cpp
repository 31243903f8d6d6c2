/*
 * Paints the ground tiles and supplies small drawing helpers, several of which the object art uses
 * too. A ground tile is computed pixel by pixel: a texel function turns a position and a frame
 * number into a palette index, with hashes of those numbers as noise, so no state is kept between
 * pixels. groundTile takes the function from a table for the low tile numbers and a generated
 * pattern for the others. The helpers work on pictures that already exist: lines and discs are
 * placed relative to the reference point, and the rim functions recolour pixels that border on
 * transparent ones.
 */
#include <cmath>

#include "Art.h"
#include "Catalogue.h"
#include "Palette.h"
#include "Rng.h"

namespace mkworld::art {

namespace {

using Texel = int (*)(int x, int y, int frame);

int grass(int x, int y, int f) {
  double n = hashUnit(x, y, f * 17 + 1);
  if (n > 0.93) return shade(RAMP_GREEN, 0.75);
  if (n < 0.08) return shade(RAMP_GREEN, 0.28);
  return shade(RAMP_GREEN, 0.46 + 0.12 * hashUnit(x, y, f));
}
int flowers(int x, int y, int f) {
  double n = hashUnit(x, y, f * 5 + 3);
  if (n > 0.92) return (f % 3 == 0) ? shade(RAMP_RED, 0.8) : (f % 3 == 1) ? 2 : shade(RAMP_PURPLE, 0.8);
  return grass(x, y, f);
}
int sand(int x, int y, int f) { return shade(RAMP_SAND, 0.62 + 0.14 * hashUnit(x, y, f + 40)); }
int wetSand(int x, int y, int f) { return shade(RAMP_SAND, 0.42 + 0.12 * hashUnit(x, y, f + 41)); }
int dirt(int x, int y, int f) {
  double n = hashUnit(x, y, f + 60);
  return n > 0.9 ? shade(RAMP_STONE, 0.55) : shade(RAMP_TAN, 0.42 + 0.14 * n);
}
int cobble(int x, int y, int f) {
  // Every second course is shifted by two pixels so that the upright joints do not line up: rows 1
  // and 2 have them at x = 0 and 4, rows 4 and 5 at x = 2 and 6.
  bool joint = ((x + (y / 3 % 2) * 2) % 4 == 0) || (y % 3 == 0);
  return joint ? shade(RAMP_STONE, 0.25) : shade(RAMP_STONE, 0.5 + 0.15 * hashUnit(x / 4, y / 3, f));
}
int stoneFloor(int x, int y, int f) {
  bool joint = x % 4 == 3 || y % 4 == 3;
  return joint ? shade(RAMP_STONE, 0.38) : shade(RAMP_STONE, 0.62 + 0.08 * hashUnit(x / 4 + f, y / 4, 9));
}
int woodFloor(int x, int y, int f) {
  bool joint = y % 3 == 2 || (x + 3 * (y / 3) + f) % 8 == 0;
  return joint ? shade(RAMP_WOOD, 0.3) : shade(RAMP_WOOD, 0.55 + 0.1 * hashUnit(x, y / 3, f));
}
// Water is drawn in the cycled colours: rotating the range makes the waves move.
int water(int x, int y, int f) {
  if (hashUnit(x, y, f + 90) > 0.9) return CYCLE_DEEPWATER + static_cast<int>(hash3(x, y, f) % 4);
  // The modulus keeps the index inside the cycled range, as a colour outside it would not move
  // with the waves. At x = 3, y = 2, f = 1 the sum is 3 + 4 + 3 = 10, or 11 with the jitter, which
  // gives offset 2 or 3.
  return CYCLE_WATER + (x + 2 * y + 3 * f + static_cast<int>(hash3(x / 3, y / 2, f) % 2)) % 8;
}
int deepWater(int x, int y, int f) {
  if (hashUnit(x, y, f + 91) > 0.85) return CYCLE_WATER + static_cast<int>(hash3(x, y, f) % 8);
  return CYCLE_DEEPWATER + (x + y + f) % 4;
}
int swamp(int x, int y, int f) {
  double n = hashUnit(x / 2, y / 2, f + 70);
  return n > 0.7 ? CYCLE_WATER + (x + y + f) % 8 : shade(RAMP_TEAL, 0.35 + 0.2 * hashUnit(x, y, f));
}
int forestFloor(int x, int y, int f) {
  double n = hashUnit(x, y, f + 80);
  if (n > 0.85) return shade(RAMP_WOOD, 0.45);
  return shade(RAMP_FOREST, 0.35 + 0.2 * n);
}
int carpet(int x, int y, int f) {
  bool border = x == 0 || y == 0 || x == 7 || y == 7;
  if (border) return shade(RAMP_SAND, 0.7);
  return ((x + y + f) % 4 == 0) ? shade(RAMP_PURPLE, 0.6) : shade(RAMP_RED, 0.45);
}
int rockGround(int x, int y, int f) { return shade(RAMP_STONE, 0.28 + 0.25 * hashUnit(x, y, f + 100)); }
int snow(int x, int y, int f) { return shade(RAMP_STONE, 0.86 + 0.12 * hashUnit(x, y, f + 110)); }
int marble(int x, int y, int f) {
  bool vein = (x + y * 2 + f) % 7 == 0;
  return vein ? shade(RAMP_SLATE, 0.55) : shade(RAMP_STONE, 0.82 + 0.06 * hashUnit(x, y, f));
}

struct TileKind {
  Texel texel;
  int frames;
};
// The position in this table is the tile number, so entries cannot be reordered freely. If
// FIRST_FILLER_TILE is raised without a new entry, the rest is filled with zeros and groundTile
// returns no frames for it.
const TileKind TILES[shape::FIRST_FILLER_TILE] = {
    {grass, 8}, {flowers, 4}, {sand, 6},       {dirt, 4},        {cobble, 4},     {stoneFloor, 4},
    {woodFloor, 4}, {water, 8}, {deepWater, 4}, {swamp, 4},     {forestFloor, 6}, {carpet, 2},
    {rockGround, 4}, {snow, 4}, {marble, 2},    {wetSand, 4},
};

// The other tile numbers hold patterned floors and grounds built from the ramps.
int fillerTexel(int n, int x, int y, int f) {
  static const int ramps[] = {RAMP_RED, RAMP_ORANGE, RAMP_SAND, RAMP_BLUE, RAMP_GREEN, RAMP_FOREST, RAMP_WOOD,
                              RAMP_STONE, RAMP_SKIN, RAMP_PURPLE, RAMP_SLATE, RAMP_TAN, RAMP_TEAL};
  // Thirteen ramps times five patterns: n = 40 takes ramp 1, orange, and since 40 / 13 = 3 the
  // diagonals of case 3. The pairs repeat after 65 numbers.
  int ramp = ramps[n % 13];
  switch ((n / 13) % 5) {
    case 0:
      return shade(ramp, 0.4 + 0.25 * hashUnit(x, y, n * 7 + f));
    case 1:
      return ((x / 4 + y / 4 + f) % 2) ? shade(ramp, 0.65) : shade(ramp, 0.4);
    case 2:
      return (y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0) ? shade(ramp, 0.25) : shade(ramp, 0.6);
    case 3:
      return ((x + y) % 3 == 0) ? shade(ramp, 0.7) : shade(ramp, 0.45 + 0.1 * hashUnit(x, y, f));
    default:
      return (x % 2 == y % 2) ? shade(ramp, 0.5) : shade(ramp, 0.56);
  }
}

}  // namespace

std::vector<Image> groundTile(int n) {
  std::vector<Image> frames;
  int count = n < shape::FIRST_FILLER_TILE ? TILES[n].frames : 1 + n % 3;
  for (int f = 0; f < count; ++f) {
    Image img(TILE_SIDE, TILE_SIDE, 0, 0);
    for (int y = 0; y < TILE_SIDE; ++y)
      for (int x = 0; x < TILE_SIDE; ++x)
        img.set(x, y, n < shape::FIRST_FILLER_TILE ? TILES[n].texel(x, y, f) : fillerTexel(n, x, y, f));
    frames.push_back(img);
  }
  return frames;
}

// Bresenham's algorithm for all directions, with both ends drawn; equal ends give a single pixel.
// From (0,0) to (3,1) it sets (0,0), (1,0), (2,1) and (3,1).
void line(Image& img, int x0, int y0, int x1, int y1, int colour) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  while (true) {
    img.setRel(x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    // Both tests below need the error as it was before this step, and the first of them changes
    // err.
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// The reference point moves along with the pixels, so relative coordinates keep pointing at the
// same spot of the picture.
Image pad(const Image& img, int left, int top, int right, int bottom) {
  Image out(img.w + left + right, img.h + top + bottom, img.refX + left, img.refY + top);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) out.set(x + left, y + top, img.at(x, y));
  return out;
}

namespace {
// Each pixel of a ramp on the picture's rim (beside a transparent pixel to its left, right or
// top, and below too when underside is set) recoloured; the cycled colours are left alone.
template <typename Recolour>
void recolourRim(Image& img, bool underside, Recolour recolour) {
  const Image copy = img;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      int c = copy.at(x, y);
      if (c < RAMP_RED || c >= CYCLE_WATER) continue;
      bool edge = copy.at(x - 1, y) == TRANSPARENT || copy.at(x + 1, y) == TRANSPARENT || copy.at(x, y - 1) == TRANSPARENT ||
                  (underside && copy.at(x, y + 1) == TRANSPARENT);
      if (edge) img.set(x, y, recolour(c));
    }
}
}  // namespace

void darkenRim(Image& img, int shades) {
  // A ramp is treated as a block of 16 indices, and the lower bound stops a pixel from sliding
  // into the block before: 37 less 8 would be 29, but is held at 32.
  recolourRim(img, false, [shades](int c) { return std::max(c - shades, c / 16 * 16); });
}

std::vector<Image> furniture(std::vector<Image> frames) {
  for (Image& img : frames) recolourRim(img, true, [](int) { return FURNITURE_OUTLINE; });
  return frames;
}

void disc(Image& img, int cx, int cy, int r, int colour) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) img.setRel(cx + x, cy + y, colour);
}

}  // namespace mkworld::art
