#pragma once
// The demo world while it is being made: ground, chunk templates, fixed items, game items, NPCs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Rng.h"

namespace mkworld {

enum class Edition { blackGate, serpentIsle };
enum class WorldSize { small, full };

struct WorldOptions {
  Edition edition = Edition::blackGate;
  WorldSize size = WorldSize::full;
  uint64_t seed = 1;
};

// The first line of GAMEDAT\IDENTITY of a generated world; EXTERNAL.DAT's sections end with it.
inline std::string identityOf(Edition e) { return e == Edition::serpentIsle ? "TARVELIN-DEMO-SI" : "TARVELIN-DEMO-BG"; }

constexpr int WORLD_TILES = 3072;
constexpr int CHUNK_TILES = 16;
constexpr int REGION_CHUNKS = 16;
constexpr int REGION_TILES = CHUNK_TILES * REGION_CHUNKS;
constexpr int WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;   // 192
constexpr int REGIONS_ACROSS = WORLD_TILES / REGION_TILES; // 12
constexpr int REGION_COUNT = REGIONS_ACROSS * REGIONS_ACROSS;
constexpr int CHUNKS_PER_REGION = REGION_CHUNKS * REGION_CHUNKS;
constexpr int TEMPLATE_COUNT = 3072;
constexpr int NPC_COUNT = 356;
constexpr int BUFFERED_REGIONS = 4;

inline int regionOf(int wx, int wy) { return (wy / REGION_TILES) * REGIONS_ACROSS + wx / REGION_TILES; }
inline int chunkIndexOf(int wx, int wy) { return ((wy / CHUNK_TILES) % REGION_CHUNKS) * REGION_CHUNKS + (wx / CHUNK_TILES) % REGION_CHUNKS; }
inline uint16_t shapeId(int shape, int frame) { return static_cast<uint16_t>((shape & 0x3FF) | ((frame & 31) << 10)); }

using Template = std::array<uint16_t, CHUNK_TILES * CHUNK_TILES>;  // [row][column] shape IDs

struct FixItem {
  uint8_t xy, lift;
  uint16_t shapeId;
};

// A game item. Outer items stand on world tile (x, y); contained items keep (x, y) as their place
// in the container's picture. tail holds the entry bytes from byte 5 on (the lift byte among them).
struct Item {
  int shape = 0, frame = 0;
  int x = 0, y = 0;
  int lift = 0;
  std::array<uint8_t, 14> tail{};
  std::vector<Item> contents;
  int npc = -1;  // the NPC whose body this is
};

struct NpcPlan {
  std::string name;
  int shape = -1;          // -1: no body
  int x = 0, y = 0, lift = 0;
  int heading = 0;         // 0 north, 1 east, 2 south, 3 west, as the record's status holds it
  int face = 0;            // frame: the heading's group of poses, one pose of it
  std::vector<Item> inventory;
  int activity = 11;
};

class World {
 public:
  World(const WorldOptions& opt, const Catalogue& cat);

  const WorldOptions opt;
  const Catalogue& cat;
  Rng rng;
  bool full() const { return opt.size == WorldSize::full; }

  // Chunk templates and the map.
  std::vector<Template> templates;
  std::vector<uint16_t> chunkTemplate;  // by world chunk, row * 192 + column
  int templateFor(const std::string& key, const Template& t);
  int templateIfKnown(const std::string& key) const;

  // Fixed items, by region and chunk.
  std::vector<std::vector<std::vector<FixItem>>> fixed;
  void addFixed(int wx, int wy, int lift, int shape, int frame = 0);

  // Game items by region, in placement order; npcs by number.
  std::vector<std::vector<Item>> items;
  Item& addItem(int wx, int wy, int lift, int shape, int frame, int quality = 0);
  std::vector<NpcPlan> npcs;

  // What stands on each tile, so that nothing is placed into something else.
  std::vector<bool> occupied;
  bool isFree(int wx, int wy, int sx = 1, int sy = 1) const;
  void occupy(int wx, int wy, int sx, int sy);
  uint16_t groundAt(int wx, int wy) const;
  bool isLand(int wx, int wy) const;

  int avatarX = 0, avatarY = 0;
  std::array<uint8_t, BUFFERED_REGIONS> buffered{};
  bool isBuffered(int region) const;
  // Where the showcase of a file-form region stands.
  int campX = 0, campY = 0;
  std::vector<std::pair<int, int>> islandCentres;  // world tiles
  std::string identity;

 private:
  std::map<std::string, int> templateKeys_;
};

// A thing to be drawn: a shape's frame on a world tile at a lift.
// Its layer says among which things of its chunk the view puts it into the drawing order.
enum class Layer { fixed, item, npc };
struct Thing {
  int shape = 0, frame = 0;
  int x = 0, y = 0, lift = 0;
  Layer layer = Layer::item;
};
// How much of a thing's picture the game view shows at its place, 0..1: the share that nothing
// drawn after it covers (Sight.cpp), with extra standing there too when given. A thing that is
// not among the game items yet is drawn as the last of its chunk.
double visibleShare(const World& w, const Thing& t, const Thing* extra = nullptr);
// The share of a container's picture that the view shows wherever the generator puts one: a
// corner may be drawn over by the edge of a wall that the view puts after it.
constexpr double SEEN_SHARE = 0.9;
// Whether a thing put at its place would leave a container near it shown less than that.
bool hidesContainer(const World& w, const Thing& t);

// Item helpers: entry tails for the common kinds.
void setLiftByte(Item& it, int entryLen, bool contained);
Item makeItem(const Catalogue& cat, int shape, int frame, int x, int y, int lift, int quality);

// The steps of the generator.
void buildTerrain(World& w);
void buildTown(World& w);
void buildCountryside(World& w);
void showcase(World& w, Rng& r, int x, int y, int teleportRegion, int tx, int ty, int usecodeFunc);
void buildNpcs(World& w);
// Fills U7CHUNKS up to its 3,072 templates with spare ones.
void finishTemplates(World& w);
// Smooth noise 0..1 over world chunks.
double smoothNoise(double x, double y, double scale, unsigned salt);

}  // namespace mkworld
