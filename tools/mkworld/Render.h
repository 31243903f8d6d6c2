#pragma once
// A small solid renderer for object pictures in the game's projection.
//
// Scene coordinates are pixels around the reference point: x to the east, y to the south, z up,
// with the reference point at the bottom-right pixel of the footprint (so footprints lie at x, y <= 0).
// In the game's projection a point (x, y, z) is seen at (x - z, y - z): a lift unit is 4 pixels up
// and 4 to the left, so that what stands on a surface is drawn where that surface is. Buildings,
// furniture and everything else that things stand on are drawn so. Beings, plants and posts, on
// which nothing stands, are drawn upright, as the game's artists draw them: (x, y, z) is seen at
// (x, y - z), the picture rising straight up from its footprint.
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

enum class View { oblique, upright };

class Scene {
 public:
  explicit Scene(View v = View::oblique) : view_(v) {}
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
  View view_;
  std::vector<Prim> prims_;
};

// Colour of one texel of a flat surface (ground tiles and flat objects).
int surfaceColour(const Material& m, int x, int y, int z, double light);

}  // namespace mkworld
