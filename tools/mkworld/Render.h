#pragma once
// A small solid renderer for object pictures in the game's projection.
//
// Scene coordinates are pixels around the reference point: x to the east, y to the south, z up,
// with the reference point at the bottom-right pixel of the footprint (so footprints lie at x, y <= 0).
// A point (x, y, z) is seen at (x - z, y - z): a lift unit is 4 pixels up and 4 to the left.
// Along the line of sight through one screen pixel the visible point is the one with the largest z.

#include <vector>

#include "Frames.h"

namespace mkworld {

enum class Pattern { none, planks, bricks, bark, leaves, metal, straw, cloth, cobble };

struct Material {
  int ramp = 0;          // base of a 16-shade ramp (Palette.h)
  double level = 0.5;    // brightness of a lit top face, 0..1
  double grain = 0.08;   // amplitude of the noise texture
  Pattern pattern = Pattern::none;
  int cycleBase = -1;    // when set, colours come from a cycled range instead of the ramp
  int cycleLen = 0;
  int phase = 0;         // moves a cycled texture or a pattern from frame to frame
};

enum class Solid { box, ellipsoid, cylinder, cone, blob };

struct Prim {
  Solid kind;
  double x0, x1, y0, y1, z0, z1;  // bounding box in scene pixels
  Material mat;
  unsigned seed = 0;              // shape noise of blobs
};

class Scene {
 public:
  Scene& box(double x0, double x1, double y0, double y1, double z0, double z1, const Material& m);
  Scene& ellipsoid(double cx, double cy, double cz, double rx, double ry, double rz, const Material& m);
  Scene& cylinder(double cx, double cy, double r, double z0, double z1, const Material& m);
  Scene& cone(double cx, double cy, double r, double z0, double z1, const Material& m);
  Scene& blob(double cx, double cy, double cz, double rx, double ry, double rz, const Material& m, unsigned seed);
  // A box given by its footprint in tiles from the reference point and its height in lifts.
  Scene& tileBox(int sx, int sy, double lifts, const Material& m, double inset = 0);
  Image render() const;
  bool empty() const { return prims_.empty(); }

 private:
  std::vector<Prim> prims_;
};

// Colour of one texel of a flat surface (ground tiles and flat objects).
int surfaceColour(const Material& m, int x, int y, int z, double light);

}  // namespace mkworld
