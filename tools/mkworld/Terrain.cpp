// The lie of the land: islands in the sea, forests, swamps, a desert and rocky hills, and the chunk
// templates that draw them. Open sea and inland grass reuse a few templates everywhere.

#include <cmath>
#include <string>

#include "World.h"

namespace mkworld {

namespace {

enum class Land : uint8_t { deepSea, shallowSea, grass, forest, swamp, desert, rocky, town };

// The first island in the list is the one that carries the town; classify relies on that position.
struct Island {
  double cx, cy, r;  // in chunks
  Land kind;
};

constexpr int TOWN_CHUNK = WORLD_CHUNKS / 2;  // the town's chunks start around world chunk 96

// The frame depends only on the place in the chunk and the salt, so the same arguments give the
// same ground again. frames must be above zero, which framesOf ensures for a shape without frames.
uint16_t tile(int shape, int x, int y, unsigned salt, int frames) {
  return shapeId(shape, static_cast<int>(hash3(x, y, static_cast<int>(salt)) % static_cast<unsigned>(frames)));
}

int framesOf(const World& w, int shape) { return std::max(1, w.cat[shape].frames); }

Template filled(const World& w, int shape, unsigned salt) {
  Template t{};
  for (int y = 0; y < CHUNK_TILES; ++y)
    for (int x = 0; x < CHUNK_TILES; ++x) t[y * CHUNK_TILES + x] = tile(shape, x, y, salt, framesOf(w, shape));
  return t;
}

void put(Template& t, int x, int y, uint16_t id) {
  // Tiles outside the chunk are dropped silently, so callers may draw shapes that run over its
  // edge.
  if (x >= 0 && y >= 0 && x < CHUNK_TILES && y < CHUNK_TILES) t[y * CHUNK_TILES + x] = id;
}

// Objects of a template keep their footprint inside the chunk and apart from each other.
bool roomFor(const Template& t, const World& w, int x, int y, int sx, int sy) {
  // (x, y) is the south-east tile of the footprint, which extends north and west from it. A shape
  // 3 wide at x = 1 would begin at -1 and is refused.
  if (x - sx + 1 < 0 || y - sy + 1 < 0 || x >= CHUNK_TILES || y >= CHUNK_TILES) return false;
  // The loops also cover a ring one tile wide around the footprint. Only shapes from FIRST_OBJECT
  // up count; ground tiles do not matter.
  for (int dy = -1; dy <= sy; ++dy)
    for (int dx = -1; dx <= sx; ++dx) {
      int tx = x - sx + 1 + dx, ty = y - sy + 1 + dy;
      if (tx < 0 || ty < 0 || tx >= CHUNK_TILES || ty >= CHUNK_TILES) continue;
      if ((t[ty * CHUNK_TILES + tx] & 0x3FF) >= FIRST_OBJECT) return false;
    }
  (void)w;
  return true;
}

void scatter(Template& t, const World& w, Rng& r, int shape, int tries) {
  const ShapeInfo& s = w.cat[shape];
  for (int k = 0; k < tries; ++k) {
    // Starting at size - 1 leaves room for the footprint: a shape 3 wide gets x from 2 to 15.
    int x = r.range(s.sizeX - 1, CHUNK_TILES - 1), y = r.range(s.sizeY - 1, CHUNK_TILES - 1);
    // The ground id is read for onGround before put overwrites it with the object. A try that
    // finds no room is not repeated, so tries is only an upper limit.
    if (roomFor(t, w, x, y, s.sizeX, s.sizeY)) put(t, x, y, shapeId(shape, w.cat.onGround(shape, r.below(w.cat.variants(shape)), t[y * CHUNK_TILES + x])));
  }
}

Template grassTemplate(const World& w, int v) {
  // The numbers are seeded from v and not drawn from the world's generator, so a template looks
  // the same whenever it is first needed and does not shift other parts of the world.
  Rng r(1000 + v);
  Template t = filled(w, shape::GRASS, v);
  int patches = r.below(3);
  for (int p = 0; p < patches; ++p) {
    int px = r.below(16), py = r.below(16), rad = r.range(1, 3);
    for (int y = py - rad; y <= py + rad; ++y)
      for (int x = px - rad; x <= px + rad; ++x)
        if ((x - px) * (x - px) + (y - py) * (y - py) <= rad * rad) put(t, x, y, tile(shape::FLOWERS, x, y, v, 4));
  }
  // Flowers are laid before the objects because put replaces whatever a tile holds. The three
  // remainders combine freely: v = 16 gives a rock and a tree but no bush.
  if (v % 3 == 0) scatter(t, w, r, shape::BUSH, 2);
  if (v % 5 == 1) scatter(t, w, r, shape::ROCK, 1);
  if (v % 7 == 2) scatter(t, w, r, shape::TREE, 1);
  return t;
}

Template forestTemplate(const World& w, int v) {
  Rng r(2000 + v);
  Template t{};
  // Floor and grass alternate in blocks of 3 x 3 tiles, with forest floor in a little over half of
  // them.
  for (int y = 0; y < CHUNK_TILES; ++y)
    for (int x = 0; x < CHUNK_TILES; ++x)
      t[y * CHUNK_TILES + x] = hashUnit(x / 3 + v, y / 3, 7) > 0.45 ? tile(shape::FORESTFLOOR, x, y, v, 6) : tile(shape::GRASS, x, y, v, 8);
  // Earlier kinds claim the space first, and later ones fill what is left, so changing this order
  // changes how dense each kind gets.
  scatter(t, w, r, v % 4 == 3 ? shape::PINE : shape::TREE, 9);
  scatter(t, w, r, shape::TREE, 4);
  scatter(t, w, r, shape::BUSH, 4);
  scatter(t, w, r, shape::STUMP, 1);
  scatter(t, w, r, shape::MUSHROOMS, 2);
  return t;
}

Template swampTemplate(const World& w, int v) {
  Rng r(3000 + v);
  Template t{};
  for (int y = 0; y < CHUNK_TILES; ++y)
    for (int x = 0; x < CHUNK_TILES; ++x)
      t[y * CHUNK_TILES + x] = hashUnit(x / 2, y / 2, 40 + v) > 0.55 ? tile(shape::SWAMP, x, y, v, 4) : tile(shape::GRASS, x, y, v, 8);
  scatter(t, w, r, shape::REEDS, 8);
  scatter(t, w, r, shape::STUMP, 2);
  return t;
}

Template desertTemplate(const World& w, int v) {
  Rng r(4000 + v);
  Template t = filled(w, shape::SAND, v);
  scatter(t, w, r, shape::ROCK, 2);
  return t;
}

Template rockyTemplate(const World& w, int v, bool snowy) {
  Rng r(5000 + v);
  Template t = filled(w, snowy ? shape::SNOW : shape::ROCKGROUND, v);
  scatter(t, w, r, shape::BOULDER, 3);
  scatter(t, w, r, shape::ROCK, 3);
  return t;
}

Template seaTemplate(const World& w, bool shallow, int v) {
  return filled(w, shallow ? shape::WATER : shape::DEEPWATER, 100 + v);
}

// Neighbours that are sea, one bit each: N, E, S, W, NE, SE, SW, NW.
enum : int { SEA_N = 1, SEA_E = 2, SEA_S = 4, SEA_W = 8, SEA_NE = 16, SEA_SE = 32, SEA_SW = 64, SEA_NW = 128 };

// Depth of the water along an edge: three tiles at both ends, so that neighbouring chunks meet.
double edgeDepth(int along, int v, unsigned edge) {
  double bump = std::sin(M_PI * along / 15.0);
  // The middle of an edge either bulges to almost six tiles of depth or narrows to little more
  // than one, depending on whether v + edge is odd. Both ends stay at three for every v.
  return 3 + bump * (1.5 + 1.5 * hashUnit(v, static_cast<int>(edge), 3)) * (((v + edge) % 2) ? 1 : -0.6);
}

Template coastTemplate(const World& w, int mask, bool sandy, int v) {
  Template t = filled(w, sandy ? shape::SAND : shape::GRASS, 200 + v);
  for (int y = 0; y < CHUNK_TILES; ++y)
    for (int x = 0; x < CHUNK_TILES; ++x) {
      double d = 99;  // distance from the open water, in tiles
      // Each side lowers d to its own distance, so the nearest water decides. At a depth of 3,
      // rows 0 and 1 are below zero and become water, row 2 is wet sand, rows 3 and 4 are sand,
      // and row 5 keeps its ground.
      if (mask & SEA_N) d = std::min(d, y - edgeDepth(x, v, 0) + 1);
      if (mask & SEA_S) d = std::min(d, (15 - y) - edgeDepth(x, v, 1) + 1);
      if (mask & SEA_W) d = std::min(d, x - edgeDepth(y, v, 2) + 1);
      if (mask & SEA_E) d = std::min(d, (15 - x) - edgeDepth(y, v, 3) + 1);
      // Sea that touches only at a corner cuts a quarter circle of 3.5 tiles there. It is skipped
      // when an adjoining side is sea, since that side's strip already covers the corner.
      auto corner = [&](double cx, double cy) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy) - 3.5; };
      if ((mask & SEA_NE) && !(mask & (SEA_N | SEA_E))) d = std::min(d, corner(16, 0));
      if ((mask & SEA_SE) && !(mask & (SEA_S | SEA_E))) d = std::min(d, corner(16, 16));
      if ((mask & SEA_SW) && !(mask & (SEA_S | SEA_W))) d = std::min(d, corner(0, 16));
      if ((mask & SEA_NW) && !(mask & (SEA_N | SEA_W))) d = std::min(d, corner(0, 0));
      uint16_t id = t[y * CHUNK_TILES + x];
      if (d < 0) id = tile(shape::WATER, x, y, v, 8);
      else if (d < 1) id = tile(shape::WETSAND, x, y, v, 4);
      else if (d < 3) id = tile(shape::SAND, x, y, v, 6);
      t[y * CHUNK_TILES + x] = id;
    }
  if (!sandy && v % 2) {
    Rng r(6000 + mask * 7 + v);
    // Bushes go only on tiles that are still grass after the shore was drawn, so none stands in
    // water or on sand.
    for (int k = 0; k < 4; ++k) {
      int x = r.below(16), y = r.below(16);
      if ((t[y * CHUNK_TILES + x] & 0x3FF) == shape::GRASS) put(t, x, y, shapeId(shape::BUSH, w.cat.onGround(shape::BUSH, r.below(3), shape::GRASS)));
    }
  }
  return t;
}

std::vector<Island> placeIslands(World& w) {
  std::vector<Island> out;
  bool full = w.full();
  out.push_back({static_cast<double>(TOWN_CHUNK), static_cast<double>(TOWN_CHUNK), full ? 14.0 : 10.0, Land::grass});
  const Land kinds[] = {Land::forest, Land::desert, Land::swamp, Land::rocky, Land::grass, Land::forest,
                        Land::grass, Land::rocky, Land::forest, Land::grass};
  // The town's island does not count towards wanted. The limit on tries ends the search when the
  // map is crowded, so there may be fewer islands than wanted.
  int wanted = full ? 10 : 4, tries = 0;
  Rng r = w.rng.fork(1);
  while (static_cast<int>(out.size()) < wanted + 1 && tries++ < 2000) {
    // The kind follows from the number of islands accepted so far, so a refused place does not use
    // up a kind. The margin of 18 chunks exceeds the largest reach, 14 * 1.2 = 16.8, which keeps
    // land off the world's edge.
    Island is{static_cast<double>(r.range(18, WORLD_CHUNKS - 18)), static_cast<double>(r.range(18, WORLD_CHUNKS - 18)),
              static_cast<double>(full ? r.range(6, 14) : r.range(4, 7)), kinds[(out.size() - 1) % 10]};
    bool clear = true;
    // Coasts may reach 1.2 times the radius. For two radii of 14 that is 33.6 together, below the
    // 34 demanded here, so islands do not merge.
    for (const Island& o : out) clear = clear && std::hypot(o.cx - is.cx, o.cy - is.cy) > o.r + is.r + 6;
    if (clear) out.push_back(is);
  }
  return out;
}

bool isTownChunk(const World& w, int cx, int cy) {
  // The upper bound is exclusive, so the town is a square of 4 x 4 chunks in a full world and 2 x
  // 2 in a small one.
  int half = w.full() ? 2 : 1;
  return cx >= TOWN_CHUNK - half && cx < TOWN_CHUNK + half && cy >= TOWN_CHUNK - half && cy < TOWN_CHUNK + half;
}

std::vector<Land> classify(World& w, const std::vector<Island>& islands) {
  std::vector<Land> land(WORLD_CHUNKS * WORLD_CHUNKS, Land::deepSea);
  unsigned salt = static_cast<unsigned>(w.opt.seed);
  for (int cy = 0; cy < WORLD_CHUNKS; ++cy)
    for (int cx = 0; cx < WORLD_CHUNKS; ++cx) {
      for (size_t i = 0; i < islands.size(); ++i) {
        const Island& is = islands[i];
        double d = std::hypot(cx - is.cx, cy - is.cy) / is.r;
        // Noise moves the coast between 0.75 and 1.2 of the radius, which makes it ragged instead
        // of round.
        double edge = 0.75 + 0.45 * smoothNoise(cx, cy, 6, salt + 11);
        if (d >= edge) continue;
        Land k = is.kind;
        if (k == Land::grass || k == Land::forest) {
          // The island's index is part of the salt, so each island has its own pattern of woods.
          // The lower limit on a forest island lets more of it be wooded.
          double f = smoothNoise(cx, cy, 7, salt + 23 + static_cast<unsigned>(i));
          k = (f > (is.kind == Land::forest ? 0.35 : 0.62)) ? Land::forest : Land::grass;
        }
        // Rock keeps to the core of the island and grass surrounds it.
        if (k == Land::rocky && d > 0.55) k = Land::grass;
        if (i == 0 && std::hypot(cx - is.cx, cy - is.cy) < 5) k = Land::grass;  // fields around the town
        land[cy * WORLD_CHUNKS + cx] = k;
        break;
      }
      // This comes after the islands and outside their loop, so a town chunk stays town whatever
      // was chosen before.
      if (isTownChunk(w, cx, cy)) land[cy * WORLD_CHUNKS + cx] = Land::town;
    }
  return land;
}

bool seaAt(const std::vector<Land>& land, int cx, int cy) {
  // The world wraps around, so a neighbour at -1 is the last chunk. Adding the width first keeps
  // the remainder from being negative.
  cx = (cx + WORLD_CHUNKS) % WORLD_CHUNKS, cy = (cy + WORLD_CHUNKS) % WORLD_CHUNKS;
  Land l = land[cy * WORLD_CHUNKS + cx];
  return l == Land::deepSea || l == Land::shallowSea;
}

int seaMask(const std::vector<Land>& land, int cx, int cy) {
  // The order of these offsets must match the SEA_ bits, as bit k stands for neighbour k. Sea to
  // the north and north-east alone gives 1 + 16 = 17.
  const int dx[8] = {0, 1, 0, -1, 1, 1, -1, -1}, dy[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
  int mask = 0;
  for (int k = 0; k < 8; ++k)
    if (seaAt(land, cx + dx[k], cy + dy[k])) mask |= 1 << k;
  return mask;
}

// The template of a key, drawn only the first time the key is met.
template <typename Draw>
int cached(World& w, const std::string& key, Draw draw) {
  int known = w.templateIfKnown(key);
  return known >= 0 ? known : w.templateFor(key, draw());
}

int templateOf(World& w, const std::vector<Land>& land, int cx, int cy) {
  Land l = land[cy * WORLD_CHUNKS + cx];
  int variants = w.full() ? 24 : 6;
  int v = static_cast<int>(hash3(cx, cy, static_cast<int>(w.opt.seed)) % static_cast<unsigned>(variants));
  bool snowy = w.opt.edition == Edition::serpentIsle;
  if (l == Land::deepSea || l == Land::shallowSea) {
    // Water is deep only when all eight neighbours are sea too, which puts a belt of shallow water
    // around the land.
    bool shallow = seaMask(land, cx, cy) != 0xFF;
    int sv = v % 4;
    return cached(w, (shallow ? "sea:s:" : "sea:d:") + std::to_string(sv), [&] { return seaTemplate(w, shallow, sv); });
  }
  int mask = seaMask(land, cx, cy);
  // Any sea neighbour turns the chunk into coast before its own kind is looked at, so a wood or
  // hill by the sea gets a grassy shore.
  if (mask) {
    bool sandy = l == Land::desert;
    int cv = v % 2;
    // The key must name everything that the drawing depends on, or chunks would share a wrong
    // template. Rocky ground leaves out snowy because the edition fixes it for the whole world.
    std::string key = "coast:" + std::to_string(mask) + (sandy ? ":s:" : ":g:") + std::to_string(cv);
    return cached(w, key, [&] { return coastTemplate(w, mask, sandy, cv); });
  }
  switch (l) {
    case Land::forest: return cached(w, "forest:" + std::to_string(v), [&] { return forestTemplate(w, v); });
    case Land::swamp: return cached(w, "swamp:" + std::to_string(v % 8), [&] { return swampTemplate(w, v % 8); });
    case Land::desert: return cached(w, "desert:" + std::to_string(v % 8), [&] { return desertTemplate(w, v % 8); });
    case Land::rocky: return cached(w, "rocky:" + std::to_string(v % 8), [&] { return rockyTemplate(w, v % 8, snowy); });
    default: return cached(w, "grass:" + std::to_string(v), [&] { return grassTemplate(w, v); });
  }
}

void occupyTemplateObjects(World& w, int cx, int cy) {
  const Template& t = w.templates[w.chunkTemplate[cy * WORLD_CHUNKS + cx]];
  for (int y = 0; y < CHUNK_TILES; ++y)
    for (int x = 0; x < CHUNK_TILES; ++x) {
      int s = t[y * CHUNK_TILES + x] & 0x3FF;
      // Ground tiles stay free. Objects mark their full footprint, although the template stores
      // only their reference tile.
      if (s >= FIRST_OBJECT) w.occupy(cx * CHUNK_TILES + x, cy * CHUNK_TILES + y, w.cat[s].sizeX, w.cat[s].sizeY);
    }
}

}  // namespace

double smoothNoise(double x, double y, double scale, unsigned salt) {
  double fx = x / scale, fy = y / scale;
  int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  // This curve is flat at both ends, so no creases show along the grid lines. A quarter of the
  // way, 0.25, becomes about 0.16, while 0.5 stays 0.5.
  tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
  int s = static_cast<int>(salt);
  double a = hashUnit(ix, iy, s), b = hashUnit(ix + 1, iy, s), c = hashUnit(ix, iy + 1, s), d = hashUnit(ix + 1, iy + 1, s);
  // A weighted mean of the four corner values, so the result stays from 0 to just under 1.
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

void buildTerrain(World& w) {
  std::vector<Island> islands = placeIslands(w);
  // The whole map is classified before any template is chosen, because templateOf looks at the
  // neighbours on all sides.
  std::vector<Land> land = classify(w, islands);
  for (const Island& is : islands)
    w.islandCentres.push_back({static_cast<int>(is.cx * CHUNK_TILES) + 8, static_cast<int>(is.cy * CHUNK_TILES) + 8});
  for (int cy = 0; cy < WORLD_CHUNKS; ++cy)
    for (int cx = 0; cx < WORLD_CHUNKS; ++cx) {
      if (land[cy * WORLD_CHUNKS + cx] == Land::town) continue;  // the town draws its own
      w.chunkTemplate[cy * WORLD_CHUNKS + cx] = static_cast<uint16_t>(templateOf(w, land, cx, cy));
      // This reads the entry of chunkTemplate that was just set, so it has to follow it.
      occupyTemplateObjects(w, cx, cy);
    }
}

void finishTemplates(World& w) {
  // Spare templates: variations nobody has placed yet, for the chunk editor to offer.
  int v = 1000;
  // Each round uses a new v and so a new key, and the prefix keeps spare keys apart from those of
  // placed templates. It belongs after all placing, since it fills the list up to TEMPLATE_COUNT.
  while (w.templates.size() < TEMPLATE_COUNT) {
    switch (v % 4) {
      case 0: w.templateFor("spare:grass:" + std::to_string(v), grassTemplate(w, v)); break;
      case 1: w.templateFor("spare:forest:" + std::to_string(v), forestTemplate(w, v)); break;
      case 2: w.templateFor("spare:desert:" + std::to_string(v), desertTemplate(w, v)); break;
      default: w.templateFor("spare:swamp:" + std::to_string(v), swampTemplate(w, v)); break;
    }
    ++v;
  }
}

}  // namespace mkworld
