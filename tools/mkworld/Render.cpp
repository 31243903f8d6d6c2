/*
 * Turns a scene built from simple solids into a picture in palette colours. The Scene methods
 * append solids to one list; render then works out the picture's size from them and follows a line
 * of sight through each pixel. Every solid is tried against the same Hit, which keeps the point
 * with the greatest t, so the order of the solids matters only in a tie, where the earlier one
 * stays. The normal at that point gives the light, and its place in the scene gives the texture.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Palette.h"
#include "Rng.h"

namespace mkworld {

namespace {

constexpr double STEP = 0.5;

// t is both the height of the point and its nearness to the viewer. It starts very low so that the
// first solid met can replace it.
struct Hit {
  double t = -1e9;
  double nx = 0, ny = 0, nz = 1;
  const Prim* prim = nullptr;
  bool found = false;
};

double blobRadius(const Prim& p, double dx, double dy, double dz) {
  double a = std::atan2(dy, dx), b = std::atan2(dz, std::hypot(dx, dy));
  // The directions are cut into patches a third of a radian wide, each with its own hashed radius.
  // The radius runs from 0.82 to just under 1, so a blob stays inside its bounding box and the
  // limits that trace takes from that box hold.
  int ia = static_cast<int>((a + M_PI) * 3), ib = static_cast<int>((b + M_PI) * 3);
  return 0.82 + 0.18 * hashUnit(ia, ib, static_cast<int>(p.seed));
}

bool contains(const Prim& p, double x, double y, double z) {
  double cx = (p.x0 + p.x1) / 2, cy = (p.y0 + p.y1) / 2, cz = (p.z0 + p.z1) / 2;
  double rx = (p.x1 - p.x0) / 2, ry = (p.y1 - p.y0) / 2, rz = (p.z1 - p.z0) / 2;
  double dx = (x - cx) / rx, dy = (y - cy) / ry, dz = (z - cz) / rz;
  switch (p.kind) {
    case Solid::box:
      return true;
    case Solid::ellipsoid:
      return dx * dx + dy * dy + dz * dz <= 1;
    case Solid::blob: {
      double r = blobRadius(p, dx, dy, dz);
      return dx * dx + dy * dy + dz * dz <= r * r;
    }
    case Solid::cylinder:
      return dx * dx + dy * dy <= 1;
    case Solid::cone: {
      double k = 1 - (z - p.z0) / (p.z1 - p.z0);
      return dx * dx + dy * dy <= k * k;
    }
  }
  return false;
}

void normalAt(const Prim& p, double x, double y, double z, double t, double tTop, Hit& h) {
  double cx = (p.x0 + p.x1) / 2, cy = (p.y0 + p.y1) / 2, cz = (p.z0 + p.z1) / 2;
  double rx = (p.x1 - p.x0) / 2, ry = (p.y1 - p.y0) / 2, rz = (p.z1 - p.z0) / 2;
  double nx = (x - cx) / (rx * rx), ny = (y - cy) / (ry * ry), nz = (z - cz) / (rz * rz);
  if (p.kind == Solid::cylinder) {
    // The huge upward part swamps the other two, so the flat top faces straight up, while the side
    // has no upward part at all.
    nz = (t >= tTop - STEP) ? 1e9 : 0;
  } else if (p.kind == Solid::cone) {
    // The taller the cone, the less its side faces up: with radius 4 and height 8 the outward and
    // upward parts are equal.
    nz = std::hypot(nx * rx, ny * ry) / (p.z1 - p.z0) * 2;
  }
  double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len == 0) len = 1;
  h.nx = nx / len, h.ny = ny / len, h.nz = nz / len;
}

// The line of sight through screen pixel (px, py) meets the points (px + lean * t, py + t, t):
// lean is 1 in the game's projection and 0 in the upright one.
void trace(const Prim& p, double px, double py, int lean, Hit& best) {
  double lo = std::max(p.y0 - py, p.z0), hi = std::min(p.y1 - py, p.z1);
  if (lean) {
    lo = std::max(lo, p.x0 - px), hi = std::min(hi, p.x1 - px);
  } else if (px < p.x0 || px > p.x1) {
    return;
  }
  if (lo > hi || hi <= best.t) return;
  if (p.kind == Solid::box) {
    best.t = hi, best.prim = &p, best.found = true;
    best.nx = best.ny = best.nz = 0;
    // hi is a copy of one of the upper limits, so an exact comparison tells which face is met.
    // With x1 = 1, y1 = 1 and z1 = 4, the point (-2.5, -3.5) gives the limits 3.5, 4.5 and 4; x is
    // the smallest, so the east face shows.
    if (hi == p.z1) best.nz = 1;
    else if (hi == p.y1 - py) best.ny = 1;
    else best.nx = 1;
    return;
  }
  // A flat top is where the line of sight first meets the solid: at its first sample in the game's
  // projection, at its top height in the upright one (where the first sample may lie on a side).
  double top = lean ? hi : p.z1;
  // Going down from the nearest possible point, the first sample inside is the visible one. At
  // best.t the search can stop, since anything lower is hidden.
  for (double t = hi; t >= lo && t > best.t; t -= STEP) {
    double x = px + lean * t, y = py + t, z = t;
    if (contains(p, x, y, z)) {
      best.t = t, best.prim = &p, best.found = true;
      normalAt(p, x, y, z, t, top, best);
      return;
    }
  }
}

double patternShade(const Material& m, int x, int y, int z) {
  switch (m.pattern) {
    case Pattern::planks:
      return ((x + y) % 5 == 0) ? -0.18 : 0;
    case Pattern::bricks: {
      int row = (z + y) / 4;
      bool mortar = (z + y) % 4 == 0 || ((x + (row % 2) * 4) % 8 == 0);
      return mortar ? -0.22 : 0;
    }
    case Pattern::bark:
      return (hash3(x / 2, 0, z / 3) % 3 == 0) ? -0.2 : 0;
    case Pattern::leaves:
      return (hash3(x, y, z) % 4 == 0) ? -0.25 : ((hash3(x, y, z + 7) % 7 == 0) ? 0.15 : 0);
    case Pattern::metal:
      return ((x - y) % 6 == 0) ? 0.2 : 0;
    case Pattern::straw:
      return ((x * 3 + y) % 4 == 0) ? 0.12 : -0.04;
    case Pattern::cloth:
      return ((x + z) % 3 == 0) ? -0.08 : 0.03;
    case Pattern::cobble:
      return ((x % 4 == 0) || (y % 3 == 0)) ? -0.2 : 0;
    case Pattern::none:
      break;
  }
  return 0;
}

}  // namespace

int surfaceColour(const Material& m, int x, int y, int z, double light) {
  double noise = (hashUnit(x, y, z * 31 + m.ramp) - 0.5) * 2 * m.grain;
  if (m.cycleBase >= 0) {
    int k = static_cast<int>(hash3(x / 2, y / 2, z) % 3) + (x + y) / 2 + m.phase;
    // Coordinates are often negative here, and so may k be; the second remainder brings it back
    // into the range. With a length of 8, k = -3 gives colour 5 of the cycle.
    return m.cycleBase + ((k % m.cycleLen) + m.cycleLen) % m.cycleLen;
  }
  return shade(m.ramp, m.level * light + noise + patternShade(m, x, y, z));
}

Scene& Scene::box(double x0, double x1, double y0, double y1, double z0, double z1, const Material& m) {
  prims_.push_back({Solid::box, x0, x1, y0, y1, z0, z1, m});
  return *this;
}
Scene& Scene::ellipsoid(double cx, double cy, double cz, double rx, double ry, double rz, const Material& m) {
  prims_.push_back({Solid::ellipsoid, cx - rx, cx + rx, cy - ry, cy + ry, cz - rz, cz + rz, m});
  return *this;
}
Scene& Scene::cylinder(double cx, double cy, double r, double z0, double z1, const Material& m) {
  prims_.push_back({Solid::cylinder, cx - r, cx + r, cy - r, cy + r, z0, z1, m});
  return *this;
}
Scene& Scene::cone(double cx, double cy, double r, double z0, double z1, const Material& m) {
  prims_.push_back({Solid::cone, cx - r, cx + r, cy - r, cy + r, z0, z1, m});
  return *this;
}
Scene& Scene::blob(double cx, double cy, double cz, double rx, double ry, double rz, const Material& m, unsigned seed) {
  prims_.push_back({Solid::blob, cx - rx, cx + rx, cy - ry, cy + ry, cz - rz, cz + rz, m, seed});
  return *this;
}
Scene& Scene::tileBox(int sx, int sy, double lifts, const Material& m, double inset) {
  // The reference pixel covers 0 to 1, hence the + 1: two tiles reach from -15 to 1, which is 16
  // pixels.
  return box(-8 * sx + 1 + inset, 1 - inset, -8 * sy + 1 + inset, 1 - inset, 0, lifts * 4, m);
}

Image Scene::render() const {
  int lean = view_ == View::oblique ? 1 : 0;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  // The bounds start at 0, so the reference pixel is part of the picture even when no solid covers
  // it.
  for (const Prim& p : prims_) {
    minX = std::min(minX, p.x0 - lean * p.z1), maxX = std::max(maxX, p.x1 - lean * p.z0);
    minY = std::min(minY, p.y0 - p.z1), maxY = std::max(maxY, p.y1 - p.z0);
  }
  int left = static_cast<int>(std::floor(minX)), top = static_cast<int>(std::floor(minY));
  int right = static_cast<int>(std::ceil(maxX)), bottom = static_cast<int>(std::ceil(maxY));
  Image img(right - left + 1, bottom - top + 1, -left, -top);
  for (int sy = top; sy <= bottom; ++sy) {
    for (int sx = left; sx <= right; ++sx) {
      Hit hit;
      for (const Prim& p : prims_) trace(p, sx + 0.5, sy + 0.5, lean, hit);
      if (!hit.found) continue;
      double light = 0.55 + 0.40 * hit.nz + 0.12 * hit.ny - 0.12 * hit.nx;
      // Rounding down, not towards zero, keeps the texture even across the reference point, where
      // coordinates change sign.
      int x = static_cast<int>(std::floor(sx + 0.5 + lean * hit.t)), y = static_cast<int>(std::floor(sy + 0.5 + hit.t));
      img.set(sx - left, sy - top, surfaceColour(hit.prim->mat, x, y, static_cast<int>(hit.t), light));
    }
  }
  return img;
}

}  // namespace mkworld
