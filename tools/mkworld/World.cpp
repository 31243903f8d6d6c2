/*
 * Keeps the tables of the growing world and the rules for placing things in them. Coordinates are
 * world tiles that wrap at the edges; addFixed() and addItem() wrap them, file the object under
 * its region and mark its footprint in the map that isFree() reads. Neither asks isFree() itself,
 * so callers must do so first. Ground is looked up in two steps, from chunk to template and from
 * template to tile.
 */
#include "World.h"

#include <stdexcept>

namespace mkworld {

namespace {
constexpr int LIFT_AT_6 = 0;   // tail index of the lift byte in a 6-byte entry (entry byte 5)
constexpr int LIFT_AT_12 = 5;  // and in 12- and 18-byte entries (entry byte 10)
constexpr uint8_t CONTAINED_BITS = 0x06;
}  // namespace

// Keeps a reference to the catalogue, which must outlive the world. Chunks all start with template
// 0, so groundAt() throws until a first template exists.
World::World(const WorldOptions& o, const Catalogue& c)
    : opt(o), cat(c), rng(o.seed), chunkTemplate(WORLD_CHUNKS * WORLD_CHUNKS, 0),
      fixed(REGION_COUNT, std::vector<std::vector<FixItem>>(CHUNKS_PER_REGION)), items(REGION_COUNT),
      npcs(NPC_COUNT), occupied(static_cast<size_t>(WORLD_TILES) * WORLD_TILES, false) {
  identity = identityOf(o.edition);
}

// The key alone decides: for a known key the old number is returned and t is ignored.
int World::templateFor(const std::string& key, const Template& t) {
  auto it = templateKeys_.find(key);
  if (it != templateKeys_.end()) return it->second;
  if (templates.size() >= TEMPLATE_COUNT) throw std::logic_error("more chunk templates than U7CHUNKS holds");
  templates.push_back(t);
  int id = static_cast<int>(templates.size()) - 1;
  templateKeys_[key] = id;
  return id;
}

int World::templateIfKnown(const std::string& key) const {
  auto it = templateKeys_.find(key);
  return it == templateKeys_.end() ? -1 : it->second;
}

void World::addFixed(int wx, int wy, int lift, int shape, int frame) {
  // Adding the width once handles coordinates down to -3072: -1 becomes 3071.
  wx = (wx + WORLD_TILES) % WORLD_TILES, wy = (wy + WORLD_TILES) % WORLD_TILES;
  // Tile (37, 20) is column 5, row 4 of its chunk and is packed as 0x54.
  FixItem f{static_cast<uint8_t>(((wx % CHUNK_TILES) << 4) | (wy % CHUNK_TILES)), static_cast<uint8_t>(lift),
            shapeId(shape, frame)};
  fixed[regionOf(wx, wy)][chunkIndexOf(wx, wy)].push_back(f);
  occupy(wx, wy, cat[shape].sizeX, cat[shape].sizeY);
}

// The reference points into the region's vector, so the next item added to that region can
// invalidate it.
Item& World::addItem(int wx, int wy, int lift, int shape, int frame, int quality) {
  wx = (wx + WORLD_TILES) % WORLD_TILES, wy = (wy + WORLD_TILES) % WORLD_TILES;
  Item it = makeItem(cat, shape, frame, wx, wy, lift, quality);
  auto& list = items[regionOf(wx, wy)];
  list.push_back(it);
  // Raised items leave the tiles free, unlike in addFixed(), which marks them at any lift.
  if (lift == 0) occupy(wx, wy, cat[shape].sizeX, cat[shape].sizeY);
  return list.back();
}

bool World::isFree(int wx, int wy, int sx, int sy) const {
  for (int dy = 0; dy < sy; ++dy)
    for (int dx = 0; dx < sx; ++dx) {
      int x = (wx - dx + WORLD_TILES) % WORLD_TILES, y = (wy - dy + WORLD_TILES) % WORLD_TILES;
      if (occupied[static_cast<size_t>(y) * WORLD_TILES + x]) return false;
    }
  return true;
}

// A footprint covers the tiles to the west and north of its reference tile.
void World::occupy(int wx, int wy, int sx, int sy) {
  for (int dy = 0; dy < sy; ++dy)
    for (int dx = 0; dx < sx; ++dx) {
      int x = (wx - dx + WORLD_TILES) % WORLD_TILES, y = (wy - dy + WORLD_TILES) % WORLD_TILES;
      occupied[static_cast<size_t>(y) * WORLD_TILES + x] = true;
    }
}

uint16_t World::groundAt(int wx, int wy) const {
  wx = (wx + WORLD_TILES) % WORLD_TILES, wy = (wy + WORLD_TILES) % WORLD_TILES;
  // Tile (37, 20) lies in chunk 1 * 192 + 2 = 194, at place 4 * 16 + 5 = 69 of its template.
  const Template& t = templates.at(chunkTemplate[(wy / CHUNK_TILES) * WORLD_CHUNKS + wx / CHUNK_TILES]);
  return t[(wy % CHUNK_TILES) * CHUNK_TILES + wx % CHUNK_TILES];
}

bool World::isLand(int wx, int wy) const {
  // Drops the frame bits, so that every frame of water counts as water.
  int s = groundAt(wx, wy) & 0x3FF;
  return s != shape::WATER && s != shape::DEEPWATER;
}

bool World::isBuffered(int region) const {
  for (uint8_t r : buffered)
    if (r == region) return true;
  return false;
}

void setLiftByte(Item& it, int entryLen, bool contained) {
  uint8_t& b = it.tail[entryLen == 6 ? LIFT_AT_6 : LIFT_AT_12];
  // Lift goes in the high half and the low half is kept: lift 3 over 0x06 gives 0x36.
  b = static_cast<uint8_t>((it.lift << 4) | (b & 0x0F));
  if (contained) b |= CONTAINED_BITS;
}

Item makeItem(const Catalogue& cat, int shape, int frame, int x, int y, int lift, int quality) {
  Item it;
  it.shape = shape, it.frame = frame, it.x = x, it.y = y, it.lift = lift;
  int len = cat.entryLen(shape);
  // Length 0 is treated like 6. For lengths other than 0, 6 and 12 the quality is not stored.
  if (len == 6 || len == 0) it.tail[1] = static_cast<uint8_t>(quality);
  else if (len == 12) it.tail[3] = static_cast<uint8_t>(quality);
  setLiftByte(it, len == 0 ? 6 : len, false);
  return it;
}

}  // namespace mkworld
