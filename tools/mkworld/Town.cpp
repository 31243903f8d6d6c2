// The town around the avatar: roads and a plaza, buildings with walls, doors and furniture, and
// the goods of their owners. It straddles the corner of four regions, the ones in the item buffer.

#include <string>

#include "World.h"

namespace mkworld {

namespace {

// Lays out a town centred on the middle of the world and writes it into a World as chunk
// templates, fixed items and game items. buildTown works from one TownPlan, whose mirrored
// buildings are in town coordinates; the later steps add its origin to get world tiles. Ground
// comes first, then the plaza, the walls of the whole town, the furniture and last the
// surroundings. That order matters, because the placement checks look at what the World already
// holds: a container goes where the walls leave it visible, and later furniture that would cover
// it is left out.
enum class Use { house, inn, smithy, mage, shop, guards, temple, farm };

// The door has to lie on a wall tile: the path, the gap in the wall and the door's frame are all
// found by comparing it with the wall coordinates.
struct Building {
  int x0, y0, x1, y1;  // walls, inclusive, in town coordinates
  int doorX, doorY;
  Use use;
};

struct TownPlan {
  // Must be a multiple of CHUNK_TILES, since placeTemplates divides it to find the first chunk:
  // 1504 gives chunk 94 for the full town, 1520 gives chunk 95 for the small one.
  int origin;  // world tile of the town's north-west corner (both axes)
  int size;    // tiles across
  std::vector<Building> buildings;
};

// Buildings of the north-west quarter; the other quarters mirror them.
const Building QUARTER_FULL[] = {
    {2, 3, 13, 12, 7, 12, Use::house},
    {16, 2, 27, 11, 21, 11, Use::inn},
    {3, 16, 13, 26, 13, 21, Use::smithy},
};
const Building QUARTER_SMALL[] = {
    {1, 1, 10, 9, 5, 9, Use::house},
};
// Indexed by quarter (0 north-west, 1 north-east, 2 south-west, 3 south-east), then by place in
// QUARTER_FULL. plan takes the use from here or from SMALL_USES, not from the quarter tables.
const Use USES[4][3] = {
    {Use::house, Use::inn, Use::smithy},
    {Use::mage, Use::shop, Use::house},
    {Use::guards, Use::temple, Use::house},
    {Use::farm, Use::inn, Use::house},
};
const Use SMALL_USES[4] = {Use::inn, Use::mage, Use::shop, Use::guards};

TownPlan plan(const World& w) {
  TownPlan p;
  p.size = w.full() ? 64 : 32;
  p.origin = WORLD_TILES / 2 - p.size / 2;
  for (int q = 0; q < 4; ++q) {
    bool mx = q % 2, my = q / 2;
    auto fx = [&](int x) { return mx ? p.size - 1 - x : x; };
    auto fy = [&](int y) { return my ? p.size - 1 - y : y; };
    int n = w.full() ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const Building& b = w.full() ? QUARTER_FULL[i] : QUARTER_SMALL[i];
      // Mirroring swaps the low and high ends, so min and max restore x0 <= x1 and y0 <= y1, which
      // the loops over a building rely on. In the full town's north-east quarter the house's x
      // 2..13 becomes 61 and 50, stored as 50..61, and its door moves from x 7 to 56.
      Building m{std::min(fx(b.x0), fx(b.x1)), std::min(fy(b.y0), fy(b.y1)), std::max(fx(b.x0), fx(b.x1)),
                 std::max(fy(b.y0), fy(b.y1)), fx(b.doorX), fy(b.doorY), w.full() ? USES[q][i] : SMALL_USES[q]};
      p.buildings.push_back(m);
    }
  }
  return p;
}

// Ground of the whole town, tile by tile.
std::vector<uint16_t> townGround(const World& w, const TownPlan& p) {
  std::vector<uint16_t> g(p.size * p.size);
  int mid = p.size / 2, road = 2, plaza = p.size / 8 + 4;
  for (int y = 0; y < p.size; ++y)
    for (int x = 0; x < p.size; ++x) {
      unsigned h = hash3(x, y, 77);
      uint16_t id = shapeId(shape::GRASS, static_cast<int>(h % 8));
      bool onRoad = (x >= mid - road && x < mid + road) || (y >= mid - road && y < mid + road);
      // The 0.5 puts the middle between tiles mid - 1 and mid, so the plaza is symmetrical: 20..43
      // on both axes in the full town, 8..23 in the small one.
      bool onPlaza = std::abs(x - mid + 0.5) < plaza && std::abs(y - mid + 0.5) < plaza;
      if (onRoad || onPlaza) id = shapeId(shape::COBBLE, static_cast<int>(h % 4));
      else if (hashUnit(x / 3, y / 3, 78) > 0.85) id = shapeId(shape::FLOWERS, static_cast<int>(h % 4));
      g[y * p.size + x] = id;
    }
  // Each building lays its floor and then its path, so a later floor covers an earlier path. In
  // the full north-west quarter the house's path runs south from (7, 12) across the smithy's rows
  // 16..26, and the smithy, later in the list, lays its stone over it.
  for (const Building& b : p.buildings) {
    int floor = b.use == Use::temple ? shape::MARBLE : b.use == Use::smithy || b.use == Use::guards ? shape::STONEFLOOR : shape::WOODFLOOR;
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) {
        int s = floor;
        // Leaves two tiles of wooden floor inside the walls: an inn with walls at 16..27 by 2..11
        // gets carpet at 19..24 by 5..8.
        if (b.use == Use::inn && x > b.x0 + 2 && x < b.x1 - 2 && y > b.y0 + 2 && y < b.y1 - 2) s = shape::CARPET;
        g[y * p.size + x] = shapeId(s, static_cast<int>(hash3(x, y, 79) % static_cast<unsigned>(std::max(1, w.cat[s].frames))));
      }
    // a path from the door to the road
    int dx = b.doorX, dy = b.doorY;
    // Points straight out of the wall that holds the door.
    int stepX = dx == b.x0 ? -1 : dx == b.x1 ? 1 : 0, stepY = dy == b.y0 ? -1 : dy == b.y1 ? 1 : 0;
    for (int k = 1; k < p.size; ++k) {
      int x = dx + stepX * k, y = dy + stepY * k;
      if (x < 0 || y < 0 || x >= p.size || y >= p.size) break;
      uint16_t& id = g[y * p.size + x];
      // The mask drops the frame bits, so any variant of cobble ends the path. The inn's path from
      // (21, 11) lays dirt on y 12..19 and stops at the plaza's edge, y 20.
      if ((id & 0x3FF) == shape::COBBLE) break;
      id = shapeId(shape::DIRT, static_cast<int>(hash3(x, y, 80) % 4));
    }
  }
  return g;
}

void placeTemplates(World& w, const TownPlan& p, const std::vector<uint16_t>& g) {
  int chunks = p.size / CHUNK_TILES;
  for (int cy = 0; cy < chunks; ++cy)
    for (int cx = 0; cx < chunks; ++cx) {
      Template t{};
      for (int y = 0; y < CHUNK_TILES; ++y)
        for (int x = 0; x < CHUNK_TILES; ++x) t[y * CHUNK_TILES + x] = g[(cy * CHUNK_TILES + y) * p.size + cx * CHUNK_TILES + x];
      int id = w.templateFor("town:" + std::to_string(cx) + ":" + std::to_string(cy), t);
      int wcx = p.origin / CHUNK_TILES + cx, wcy = p.origin / CHUNK_TILES + cy;
      w.chunkTemplate[wcy * WORLD_CHUNKS + wcx] = static_cast<uint16_t>(id);
    }
}

void walls(World& w, const TownPlan& p, const Building& b) {
  int o = p.origin;
  bool wooden = b.use == Use::farm || b.use == Use::house;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) {
      bool edge = x == b.x0 || x == b.x1 || y == b.y0 || y == b.y1;
      if (!edge || (x == b.doorX && y == b.doorY)) continue;
      bool corner = (x == b.x0 || x == b.x1) && (y == b.y0 || y == b.y1);
      // Windows are only in the south wall, off the corners. For the full north-west house, with
      // y1 = 12, they fall on x 4, 8 and 12.
      bool window = !corner && (x + y) % 4 == 0 && y == b.y1;
      w.addFixed(o + x, o + y, 0, shape::WALL, (wooden ? 1 : 0) + (window ? 2 : 0));
    }
  // Frame 0 is for a door in a north or south wall, 2 for one in a west or east wall. The door is
  // a game item, unlike the fixed wall pieces around it.
  int frame = (b.doorY == b.y0 || b.doorY == b.y1) ? 0 : 2;
  w.addItem(o + b.doorX, o + b.doorY, 0, shape::DOOR, frame);
}

// Goods: every building holds a container with something in it.
Item goods(const World& w, Rng& r, int shape, int x, int y) {
  Item c = makeItem(w.cat, shape, 0, x, y, 0, r.below(4));
  const int small[] = {shape::COINS, shape::BREAD, shape::APPLE, shape::BOTTLE, shape::RING, shape::GEM, shape::SCROLL, shape::CANDLE};
  int n = r.range(1, 4);
  for (int k = 0; k < n; ++k) {
    int s = small[r.below(8)];
    int q = s == shape::COINS ? r.range(5, 120) : r.below(3);
    // The place is inside the container's picture, not on the map: up to four things go to (4, 3),
    // (13, 8), (22, 3) and (31, 8).
    c.contents.push_back(makeItem(w.cat, s, r.below(std::max(1, w.cat[s].frames)), 4 + 9 * k, 3 + 5 * (k % 2), 0, q));
  }
  return c;
}

void furnish(World& w, Rng& r, const TownPlan& p, const Building& b) {
  int o = p.origin, ix0 = o + b.x0 + 1, iy0 = o + b.y0 + 1, ix1 = o + b.x1 - 1, iy1 = o + b.y1 - 1;
  // A shape extends west and north from its tile, so its size is subtracted for the low bounds
  // while the tile itself is tested against the high ones.
  auto inside = [&](int x, int y, int s) { return x - w.cat[s].sizeX + 1 >= ix0 && y - w.cat[s].sizeY + 1 >= iy0 && x <= ix1 && y <= iy1; };
  auto fits = [&](int x, int y, int lift, int s, int f, Layer layer) {
    return w.isFree(x, y, w.cat[s].sizeX, w.cat[s].sizeY) && inside(x, y, s) && !hidesContainer(w, {s, f, x, y, lift, layer});
  };
  auto fixedIfFree = [&](int x, int y, int lift, int s, int f) {
    if (fits(x, y, lift, s, f, Layer::fixed)) w.addFixed(x, y, lift, s, f);
  };
  // A container goes where the view shows it (SEEN_SHARE of its picture): at its own place when it
  // shows there, else at the nearest place of the room where it does.
  auto shows = [&](int x, int y, int s, int f) { return fits(x, y, 0, s, f, Layer::item) && visibleShare(w, {s, f, x, y, 0}) >= SEEN_SHARE; };
  // Only containers get a second choice: square rings 1 to 11 tiles out are searched, and setting
  // found ends all three loops before the shifted x and y are used again. Anything else that does
  // not fit gives nullptr. Use the returned pointer before the next addItem, as the items live in
  // vectors that may move them when they grow.
  auto itemIfFree = [&](int x, int y, int s, int f, int q) -> Item* {
    if (w.cat[s].cls == CLS_CONTAINER && !shows(x, y, s, f)) {
      bool found = false;
      for (int rad = 1; rad < 12 && !found; ++rad)
        for (int dy = -rad; dy <= rad && !found; ++dy)
          for (int dx = -rad; dx <= rad && !found; ++dx)
            if (std::max(std::abs(dx), std::abs(dy)) == rad && shows(x + dx, y + dy, s, f)) x += dx, y += dy, found = true;
      if (!found) return nullptr;
    } else if (!fits(x, y, 0, s, f, Layer::item)) {
      return nullptr;
    }
    return &w.addItem(x, y, 0, s, f, q);
  };
  // the owner's goods first, where the view shows them; then nothing may be put in front of them
  if (Item* chest = itemIfFree(ix0 + 2, iy1 - 2, shape::CHEST, 0, 0)) {
    Item bag = goods(w, r, shape::BAG, 20, 6);
    bag.contents.push_back(makeItem(w.cat, shape::KEY, r.below(3), 2, 2, 0, r.range(1, 200)));
    chest->contents.push_back(bag);
    // Only the first thing of a second bag is kept, lying loose in the chest beside the first bag.
    // goods puts in at least one, so front() has something to return.
    chest->contents.push_back(goods(w, r, shape::BAG, 40, 10).contents.front());
  }
  // The empty barrel finds the place, then a filled one replaces it. Its own x and y are passed on
  // because the search may have moved it.
  if (Item* barrel = itemIfFree(ix0, iy0 + 1, shape::BARREL, 0, 0)) *barrel = goods(w, r, shape::BARREL, barrel->x, barrel->y);
  // an empty crate in the shop, an empty bag on the farm
  if (b.use == Use::shop) itemIfFree(ix0 + 1, iy1 - 2, shape::CRATE, 0, 0);
  if (b.use == Use::farm) itemIfFree(ix0 + 1, iy1 - 2, shape::BAG, 0, 0);
  // things on the table (lift 1, its height), when there is one
  auto onTable = [&](int x, int y, int s, int f, int q) {
    if (!hidesContainer(w, {s, f, x, y, 1})) w.addItem(x, y, 1, s, f, q);
  };
  // table with chairs and things on it (lift 1, the table's height)
  int tx = ix0 + 4, ty = iy0 + 3;
  fixedIfFree(tx, ty, 0, shape::TABLE, b.use == Use::temple ? 1 : 0);
  fixedIfFree(tx - 3, ty, 0, shape::CHAIR, 1);
  fixedIfFree(tx + 1, ty - 1, 0, shape::CHAIR, 3);
  onTable(tx - 1, ty - 1, r.chance(50) ? shape::CANDLE : shape::CANDELABRA, 0, 0);
  onTable(tx, ty, shape::BREAD, 0, 1);
  onTable(tx - 2, ty, shape::BOTTLE, r.below(4), 0);
  fixedIfFree(ix1, iy0 + 3, 0, shape::BED, r.below(2));
  fixedIfFree(ix0 + 2, iy0, 0, shape::HEARTH, 0);
  fixedIfFree(ix1 - 3, iy0, 0, shape::SHELF, 0);
  // These places are tried once, and a piece that does not fit is left out without notice.
  switch (b.use) {
    case Use::smithy:
      fixedIfFree(ix0 + 2, iy1 - 2, 0, shape::ANVIL, 0);
      fixedIfFree(ix0 + 5, iy1 - 1, 0, shape::FORGE, 0);
      itemIfFree(ix0 + 6, iy1 - 3, shape::SWORD, 0, 0);
      itemIfFree(ix0 + 7, iy1 - 3, shape::SHIELD, 0, 0);
      break;
    case Use::mage:
      fixedIfFree(ix0 + 2, iy1 - 1, 0, shape::CAULDRON, 0);
      onTable(tx - 1, ty, shape::HOURGLASS, 0, 0);
      break;
    case Use::shop:
      fixedIfFree(ix0 + 7, iy1 - 2, 0, shape::COUNTER, 0);
      break;
    case Use::inn:
      fixedIfFree(ix1, iy1 - 3, 0, shape::BED, 1);
      fixedIfFree(ix0 + 3, iy1 - 1, 0, shape::BENCH, 0);
      fixedIfFree(ix0 + 1, iy0 + 1, 0, shape::SCONCE, 0);
      break;
    case Use::temple:
      fixedIfFree(ix0 + 5, iy1 - 1, 0, shape::STATUE, 0);
      itemIfFree(ix0 + 2, iy1 - 1, shape::CANDELABRA, 0, 0);
      break;
    case Use::guards:
      itemIfFree(ix0 + 1, iy1 - 1, shape::SWORD, 0, 0);
      itemIfFree(ix0 + 2, iy1 - 1, shape::TORCH, 1, 0);
      break;
    case Use::farm:
      fixedIfFree(ix0 + 6, iy1 - 1, 0, shape::SPINWHEEL, 0);
      break;
    case Use::house:
      fixedIfFree(ix0 + 6, iy1 - 1, 0, shape::CLOCK, 0);
      break;
  }
}

// Offsets count from the town's centre, so they serve both sizes. Nothing here asks isFree, so
// check a new offset by hand against the buildings of both layouts.
void plaza(World& w, const TownPlan& p) {
  int c = p.origin + p.size / 2;
  w.addFixed(c + 1, c + 1, 0, shape::FOUNTAIN);
  w.addFixed(c - 4, c - 4, 0, shape::LAMPPOST);
  w.addFixed(c + 5, c - 4, 0, shape::LAMPPOST);
  w.addFixed(c - 4, c + 5, 0, shape::BENCH);
  w.addFixed(c + 6, c + 6, 0, shape::BANNER);
  w.addFixed(c - 6, c + 2, 0, shape::SIGN, 1);
  w.addFixed(c + 3, c - 6, 0, shape::WELL);
  w.addFixed(c - 7, c - 6, 0, shape::BUTTERFLIES);
  // the avatar stands by the fountain
  w.avatarX = c - 1, w.avatarY = c + 3;
  // a stain on the cobbles: a static shape among the game items, near the avatar as it must be
  w.addItem(c - 2, c + 5, 0, shape::BLOODSTAIN, 0);
}

void outskirts(World& w, const TownPlan& p) {
  int o = p.origin, s = p.size;
  auto fixedOnLand = [&](int x, int y, int sh, int f = 0) {
    if (w.isLand(x, y) && w.isFree(x, y, w.cat[sh].sizeX, w.cat[sh].sizeY) && !hidesContainer(w, {sh, f, x, y, 0, Layer::fixed}))
      w.addFixed(x, y, 0, sh, f);
  };
  fixedOnLand(o + s + 6, o + 8, shape::WINDMILL);
  fixedOnLand(o - 5, o + s / 2 + 6, shape::SMOKE);
  fixedOnLand(o + s + 4, o + s - 6, shape::BEACON);
  // a fenced paddock east of the town
  for (int k = 0; k < 10; ++k) {
    // In the full town the rows run along x 1570..1579 at y 1540 and 1550, the columns along y
    // 1540..1549 at x 1570 and 1580. Pieces that would stand off land or on a taken tile are
    // skipped.
    fixedOnLand(o + s + 2 + k, o + s / 2 + 4, shape::FENCE, 0);
    fixedOnLand(o + s + 2 + k, o + s / 2 + 14, shape::FENCE, 0);
    fixedOnLand(o + s + 2, o + s / 2 + 4 + k, shape::FENCE, 1);
    fixedOnLand(o + s + 12, o + s / 2 + 4 + k, shape::FENCE, 1);
  }
}

}  // namespace

void buildTown(World& w) {
  TownPlan p = plan(w);
  placeTemplates(w, p, townGround(w, p));
  // One stream serves all buildings in turn, so an added or removed draw in furnish or goods
  // changes what the buildings after it get.
  Rng r = w.rng.fork(2);
  plaza(w, p);
  // All walls stand before any room is furnished, so the visibility test for a container also
  // counts the walls of neighbouring buildings.
  for (const Building& b : p.buildings) walls(w, p, b);
  for (const Building& b : p.buildings) furnish(w, r, p, b);
  outskirts(w, p);
  int c = p.origin + p.size / 2;
  // The centre, tile 1536, is the first of region column and row 6, so the four tiles around that
  // corner give regions 65, 66, 77 and 78.
  w.buffered = {static_cast<uint8_t>(regionOf(c - 1, c - 1)), static_cast<uint8_t>(regionOf(c, c - 1)),
                static_cast<uint8_t>(regionOf(c - 1, c)), static_cast<uint8_t>(regionOf(c, c))};
}

}  // namespace mkworld
