#pragma once
// Procedural pictures of the demo world's shapes.

#include <vector>

#include "Frames.h"
#include "Palette.h"
#include "Render.h"

namespace mkworld::art {

inline Material mat(int ramp, double level, double grain = 0.08, Pattern p = Pattern::none) {
  Material m;
  m.ramp = ramp, m.level = level, m.grain = grain, m.pattern = p;
  return m;
}
inline Material cycled(int base, int len, int phase = 0) {
  Material m;
  m.cycleBase = base, m.cycleLen = len, m.phase = phase;
  return m;
}

// Ground tiles: all frames of tile shape n (0..149).
std::vector<Image> groundTile(int n);

// Objects and items: all frames of shape n, or nothing when the art has no picture for it.
std::vector<Image> objectShape(int n);
std::vector<Image> beingShape(int n);
std::vector<Image> animatedShape(int n);
std::vector<Image> fillerShape(int n);

// 2-D touches drawn over a rendered picture, in coordinates around the reference point.
void line(Image& img, int x0, int y0, int x1, int y1, int colour);
void disc(Image& img, int cx, int cy, int r, int colour);
// The picture with transparent margins added, so that touches may reach beyond the solid part.
Image pad(const Image& img, int left, int top, int right, int bottom);
// Every pixel of a ramp on the picture's rim (beside a transparent pixel to its left, right or
// top) made shades darker, down to the darkest of its ramp.
void darkenRim(Image& img, int shades);
// Furniture, and whatever else stands on the floors of the houses (the containers, a statue, a
// banner), is outlined all round in the darkest brown, so that it stands out from the floor, of
// wood, stone, marble or carpet alike.
constexpr int FURNITURE_OUTLINE = RAMP_WOOD;
std::vector<Image> furniture(std::vector<Image> frames);

}  // namespace mkworld::art
