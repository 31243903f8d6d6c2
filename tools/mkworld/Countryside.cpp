// Everything outside the town: a camp on another island that shows every kind of game item in a
// region file, eggs and loot in the wilds, and fixed items that give the land some life.

#include <cmath>

#include "World.h"

namespace mkworld {

namespace {

// Entry tail offsets of the 12-byte arms (entry byte 5 is tail 0).
constexpr int T_TYPE = 0, T_PROBA = 2, T_B3 = 3, T_B4 = 4, T_B6 = 6, T_B7 = 7;

uint16_t eggType(int kind, int crit, bool nocturnal, bool once, bool hatched, int dist, bool autoReset) {
  return static_cast<uint16_t>(kind | (crit << 4) | (nocturnal << 7) | (once << 8) | (hatched << 9) | (dist << 10) |
                               (autoReset << 15));
}

Item egg(const World& w, int x, int y, int lift, uint16_t type, int proba) {
  Item e = makeItem(w.cat, shape::EGG, type & 15, x, y, lift, 0);
  e.tail[T_TYPE] = type & 0xFF, e.tail[T_TYPE + 1] = type >> 8;
  e.tail[T_PROBA] = static_cast<uint8_t>(proba);
  e.tail[T_B3] = 0;
  return e;
}

void arm16(Item& e, int at, int v) { e.tail[at] = v & 0xFF, e.tail[at + 1] = (v >> 8) & 0xFF; }

// One egg of every kind, with values the egg screen shows sensibly.
std::vector<Item> eggSet(const World& w, Rng& r, int x, int y, int teleportRegion, int tx, int ty, int usecodeFunc) {
  std::vector<Item> out;
  for (int kind = 1; kind <= 10; ++kind) {
    Item e = egg(w, x, y, 0, eggType(kind, r.below(8), r.chance(20), r.chance(30), false, r.range(1, 12), r.chance(40)),
                 r.range(10, 100));
    switch (kind) {
      case 1: e.tail[T_B3] = static_cast<uint8_t>((r.range(1, 6) << 2) | r.below(4)); e.tail[T_B4] = static_cast<uint8_t>(r.below(32)); arm16(e, T_B6, shape::RAT); break;
      case 2: e.tail[T_B3] = static_cast<uint8_t>(r.below(30)); e.tail[T_B4] = static_cast<uint8_t>(r.below(2)); break;
      case 3: e.tail[T_B3] = static_cast<uint8_t>(r.below(120)); e.tail[T_B4] = 1; break;
      case 4: e.tail[T_B3] = static_cast<uint8_t>(r.below(200)); break;
      case 5: e.tail[T_B3] = static_cast<uint8_t>(r.below(10)); e.tail[T_B4] = 1; arm16(e, T_B6, usecodeFunc); break;
      case 6: arm16(e, T_B3, shape::SWORD); e.tail[T_B6] = static_cast<uint8_t>(r.below(8)); e.tail[T_B7] = static_cast<uint8_t>(r.range(1, 20)); break;
      case 7: e.tail[T_B3] = 255; e.tail[T_B4] = static_cast<uint8_t>(teleportRegion); e.tail[T_B6] = static_cast<uint8_t>(tx); e.tail[T_B7] = static_cast<uint8_t>(ty); break;
      case 8: e.tail[T_B3] = static_cast<uint8_t>(r.below(7)); e.tail[T_B4] = static_cast<uint8_t>(r.chance(30) ? 0 : r.range(5, 90)); break;
      case 9: e.tail[T_B3] = static_cast<uint8_t>(r.below(20)); e.tail[T_B4] = static_cast<uint8_t>(r.below(20)); break;
      default: e.tail[T_B3] = static_cast<uint8_t>(r.range(1, 8)); break;
    }
    out.push_back(e);
  }
  return out;
}

Item spellbook(const World& w, Rng& r, int x, int y) {
  Item b = makeItem(w.cat, shape::SPELLBOOK, 0, x, y, 0, 0);
  for (int c = 0; c < 5; ++c) b.tail[c] = static_cast<uint8_t>(r.below(256));
  for (int c = 0; c < 4; ++c) b.tail[6 + c] = static_cast<uint8_t>(r.below(256));
  b.tail[13] = static_cast<uint8_t>(r.range(1, 255));  // only the top byte of the flags is used
  setLiftByte(b, 18, false);
  return b;
}

Item barge(const World& w, int x, int y, bool northSouth, int id) {
  Item b = makeItem(w.cat, shape::BARGE, northSouth ? 1 : 0, x, y, 0, 0);
  b.tail[0] = northSouth ? 4 : 8, b.tail[1] = northSouth ? 8 : 4;
  b.tail[2] = static_cast<uint8_t>(id);
  b.tail[3] = northSouth ? 0x04 : 0x02;
  return b;
}

Item nested(const World& w, Rng& r, int x, int y) {
  // chest > backpack > bag > coins, key; chest > bottle; chest > bag > gem
  Item chest = makeItem(w.cat, shape::CHEST, 0, x, y, 0, 0);
  Item pack = makeItem(w.cat, shape::BACKPACK, 0, 6, 4, 0, 0);
  Item bag = makeItem(w.cat, shape::BAG, 0, 3, 3, 0, 0);
  bag.contents.push_back(makeItem(w.cat, shape::COINS, 2, 2, 2, 0, r.range(20, 200)));
  bag.contents.push_back(makeItem(w.cat, shape::KEY, 1, 8, 2, 0, r.range(1, 250)));
  pack.contents.push_back(bag);
  pack.contents.push_back(makeItem(w.cat, shape::SCROLL, 0, 14, 5, 0, 0));
  chest.contents.push_back(pack);
  chest.contents.push_back(makeItem(w.cat, shape::BOTTLE, 2, 30, 8, 0, 1));
  Item bag2 = makeItem(w.cat, shape::BAG, 0, 40, 4, 0, 0);
  bag2.contents.push_back(makeItem(w.cat, shape::GEM, r.below(5), 2, 2, 0, 3));
  chest.contents.push_back(bag2);
  chest.contents.push_back(makeItem(w.cat, shape::BAG, 0, 50, 6, 0, 0));  // an empty bag
  return chest;
}

Item deadBody(const World& w, Rng& r, int x, int y) {
  Item body = makeItem(w.cat, shape::BODY, r.below(2), x, y, 0, 0);
  body.contents.push_back(makeItem(w.cat, shape::SWORD, 0, 4, 4, 0, 0));
  body.contents.push_back(makeItem(w.cat, shape::COINS, 1, 12, 6, 0, r.range(3, 30)));
  return body;
}

// A free land tile near (x, y) with room for a footprint, searched in growing squares, where the
// thing (when given) shows whole if it is a container and covers no container if it is not.
bool findSpot(const World& w, int& x, int& y, int sx, int sy, bool water = false, const Thing* thing = nullptr) {
  for (int rad = 0; rad < 40; ++rad)
    for (int dy = -rad; dy <= rad; ++dy)
      for (int dx = -rad; dx <= rad; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != rad) continue;
        int tx = x + dx, ty = y + dy;
        bool ok = w.isFree(tx, ty, sx, sy);
        for (int k = 0; ok && k < sx * sy; ++k) ok = w.isLand(tx - k % sx, ty - k / sx) != water;
        // keep a footprint inside one chunk's region, as the game does
        ok = ok && regionOf(tx, ty) == regionOf(tx - sx + 1, ty - sy + 1);
        if (ok && thing) {
          Thing at = *thing;
          at.x = tx, at.y = ty;
          ok = !hidesContainer(w, at) && (w.cat[at.shape].cls != CLS_CONTAINER || visibleShare(w, at) >= SEEN_SHARE);
        }
        if (ok) {
          x = tx, y = ty;
          return true;
        }
      }
  return false;
}

// A place for a fixed item of a shape near (x, y).
bool fixedSpot(const World& w, int& x, int& y, int shape) {
  Thing thing{shape, 0, x, y, 0, Layer::fixed};
  return findSpot(w, x, y, w.cat[shape].sizeX, w.cat[shape].sizeY, false, &thing);
}

// A barge waits on the water nearest to (x, y) along the four directions.
void placeBarge(World& w, Item it, int x, int y) {
  const ShapeInfo& s = w.cat[it.shape];
  const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  for (int d = 0; d < 600; ++d)
    for (int k = 0; k < 4; ++k) {
      int tx = x + dx[k] * d, ty = y + dy[k] * d;
      bool ok = w.isFree(tx, ty, s.sizeX, s.sizeY) && regionOf(tx, ty) == regionOf(tx - s.sizeX + 1, ty - s.sizeY + 1);
      for (int t = 0; ok && t < s.sizeX * s.sizeY; ++t) ok = !w.isLand(tx - t % s.sizeX, ty - t / s.sizeX);
      ok = ok && !hidesContainer(w, {it.shape, it.frame, tx, ty, 0});
      if (!ok) continue;
      it.x = tx, it.y = ty;
      w.items[regionOf(tx, ty)].push_back(it);
      w.occupy(tx, ty, s.sizeX, s.sizeY);
      return;
    }
}

void place(World& w, Item it, int x, int y) {
  const ShapeInfo& s = w.cat[it.shape];
  Thing thing{it.shape, it.frame, x, y, it.lift};
  if (!findSpot(w, x, y, s.sizeX, s.sizeY, it.shape == shape::BARGE, &thing)) return;
  it.x = x, it.y = y;
  w.items[regionOf(x, y)].push_back(it);
  w.occupy(x, y, s.sizeX, s.sizeY);
}

}  // namespace

// Every kind of game item around (x, y): used in the town (buffer form) and in the camp (file form).
void showcase(World& w, Rng& r, int x, int y, int teleportRegion, int tx, int ty, int usecodeFunc) {
  place(w, nested(w, r, x, y), x, y);
  place(w, deadBody(w, r, x + 3, y + 2), x + 3, y + 2);
  place(w, spellbook(w, r, x - 2, y + 1), x - 2, y + 1);
  int k = 0;
  for (Item& e : eggSet(w, r, x, y, teleportRegion, tx, ty, usecodeFunc)) {
    int ex = x - 5 + (k % 5) * 2, ey = y - 4 + (k / 5) * 2;
    place(w, e, ex, ey);
    ++k;
  }
  Item torch = makeItem(w.cat, shape::TORCH, 1, x, y, 0, 0);
  place(w, torch, x + 1, y - 2);
  Item plaque = makeItem(w.cat, shape::PLAQUE, 0, x, y, 0, 7);
  place(w, plaque, x + 4, y - 3);
  place(w, makeItem(w.cat, shape::LEVER, 0, x, y, 0, 0), x + 5, y);
  place(w, makeItem(w.cat, shape::COINS, 2, x, y, 0, 250), x - 3, y + 3);
  place(w, makeItem(w.cat, shape::KEY, 2, x, y, 0, 42), x - 1, y + 4);
  placeBarge(w, barge(w, x, y, false, 1 + r.below(20)), x + 12, y);
}

void buildCountryside(World& w) {
  Rng r = w.rng.fork(3);
  int c = WORLD_TILES / 2;
  // The town's own showcase, in the buffered regions.
  showcase(w, r, c + (w.full() ? 22 : 12), c + (w.full() ? 24 : 13), 0, 0, 0, 0x0600);
  // The camp stands on the second island, in a region kept as a file.
  auto [cx, cy] = w.islandCentres.size() > 1 ? w.islandCentres[1] : std::pair<int, int>{c + 600, c + 600};
  findSpot(w, cx, cy, 2, 2);
  w.campX = cx, w.campY = cy;
  int townRegion = regionOf(c, c);
  showcase(w, r, cx, cy, townRegion, c % REGION_TILES, (c + 8) % REGION_TILES, 0x0601);
  // Point the town's teleport egg at the camp.
  for (uint8_t reg : w.buffered)
    for (Item& it : w.items[reg])
      if (it.shape == shape::EGG && (it.tail[0] & 15) == 7) {
        it.tail[4] = static_cast<uint8_t>(regionOf(cx, cy));
        it.tail[6] = static_cast<uint8_t>(cx % REGION_TILES), it.tail[7] = static_cast<uint8_t>(cy % REGION_TILES);
      }
  // Fixed items of the camp.
  int fx = cx - 6, fy = cy - 6;
  if (fixedSpot(w, fx, fy, shape::CAMPFIRE)) w.addFixed(fx, fy, 0, shape::CAMPFIRE);
  fx = cx + 7, fy = cy + 5;
  if (fixedSpot(w, fx, fy, shape::WATERWHEEL)) w.addFixed(fx, fy, 0, shape::WATERWHEEL);
  fx = cx - 8, fy = cy + 6;
  if (fixedSpot(w, fx, fy, shape::CRYSTAL)) w.addFixed(fx, fy, 0, shape::CRYSTAL);
  fx = cx + 2, fy = cy + 8;
  if (fixedSpot(w, fx, fy, shape::FIELD)) w.addFixed(fx, fy, 0, shape::FIELD);
  fx = cx - 3, fy = cy - 8;
  if (fixedSpot(w, fx, fy, shape::STATUE)) w.addFixed(fx, fy, 0, shape::STATUE);
  fx = cx + 9, fy = cy - 7;
  if (fixedSpot(w, fx, fy, shape::SIGN)) w.addFixed(fx, fy, 0, shape::SIGN);
  // Eggs and loot in the wilds of every other island.
  int perIsland = w.full() ? 14 : 3;
  for (size_t i = 2; i < w.islandCentres.size(); ++i) {
    auto [ix, iy] = w.islandCentres[i];
    for (int k = 0; k < perIsland; ++k) {
      int x = ix + r.range(-60, 60), y = iy + r.range(-60, 60);
      if (!w.isLand(x, y) || w.isBuffered(regionOf(x, y))) continue;
      switch (k % 5) {
        case 0: {
          Item e = egg(w, x, y, 0, eggType(1, 2, r.chance(50), false, false, 8, true), 40);
          e.tail[T_B3] = static_cast<uint8_t>((r.range(1, 4) << 2) | 2);  // a few, hostile
          arm16(e, T_B6, shape::MONSTERS[r.below(4)]);
          place(w, e, x, y);
          break;
        }
        case 1: place(w, deadBody(w, r, x, y), x, y); break;
        case 2: place(w, makeItem(w.cat, shape::BAG, 0, x, y, 0, 0), x, y); break;
        case 3: {
          int fx2 = x, fy2 = y;
          if (fixedSpot(w, fx2, fy2, shape::CAMPFIRE)) w.addFixed(fx2, fy2, 0, shape::CAMPFIRE);
          break;
        }
        default: place(w, makeItem(w.cat, shape::APPLE, r.below(2), x, y, 0, r.range(1, 6)), x, y); break;
      }
    }
  }
}

}  // namespace mkworld
