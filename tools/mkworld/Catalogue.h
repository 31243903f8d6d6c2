#pragma once
// The shapes of the demo world: their numbers, classes, sizes and names.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Frames.h"

namespace mkworld {

// Shape classes of TFA.DAT.
enum ShapeClass : uint8_t {
  CLS_CHUNK = 0,
  CLS_ITEM1 = 1,
  CLS_ITEM2 = 2,
  CLS_GROUPABLE = 3,
  CLS_ITEM3 = 4,
  CLS_ITEM4 = 5,
  CLS_CONTAINER = 6,
  CLS_EGG = 7,
  CLS_SPELLBOOK = 8,
  CLS_BARGE = 9,
  CLS_SPECIAL1 = 10,
  CLS_SPECIAL2 = 11,
  CLS_NPC1 = 12,
  CLS_NPC2 = 13,
  CLS_STATIC = 14,
  CLS_UNUSED = 15,
};

// Entry length of a game item of a class: 6, 12, 18, or 0 for classes that are no game items.
int entryLength(int cls);

constexpr int SHAPE_COUNT = 1024;
constexpr int FIRST_OBJECT = 150;  // 0..149 are ground tiles

namespace shape {
// Ground tiles.
constexpr int GRASS = 0, FLOWERS = 1, SAND = 2, DIRT = 3, COBBLE = 4, STONEFLOOR = 5, WOODFLOOR = 6, WATER = 7,
              DEEPWATER = 8, SWAMP = 9, FORESTFLOOR = 10, CARPET = 11, ROCKGROUND = 12, SNOW = 13, MARBLE = 14,
              WETSAND = 15;
constexpr int FIRST_FILLER_TILE = 16;
// Objects of the chunk templates (class 0).
constexpr int TREE = 150, PINE = 151, BUSH = 152, ROCK = 153, BOULDER = 154, REEDS = 155, STUMP = 156,
              MUSHROOMS = 157;
// Fixed items (class 14).
constexpr int WALL = 160, TABLE = 161, BED = 162, CHAIR = 163, FENCE = 164, WELL = 165, SIGN = 166, HEARTH = 167,
              SHELF = 168, ANVIL = 169, BENCH = 170, STATUE = 171, FIELD = 172, LAMPPOST = 173, COUNTER = 174,
              BLOODSTAIN = 175;
// Game items.
constexpr int DOOR = 180, CHEST = 181, BARREL = 182, BAG = 183, CRATE = 184, BODY = 185, BACKPACK = 186;
constexpr int COINS = 190, BREAD = 191, APPLE = 192, KEY = 193, CANDLE = 194, BOTTLE = 195, SWORD = 196,
              SHIELD = 197, BOOK = 198, SCROLL = 199, GEM = 200, RING = 201, TORCH = 202, EGG = 203,
              SPELLBOOK = 204, BARGE = 205, PLAQUE = 206, MARKER = 207, LEVER = 208;
// Beings.
constexpr int MAN = 210, WOMAN = 211, CHILD = 212, GUARD = 213, MAGE = 214, COW = 215, SHEEP = 216, DOG = 217,
              RAT = 218, DRAGON = 219;
// Animated shapes, one per animation kind 0..15.
constexpr int FIRST_ANIMATED = 220;
constexpr int CAMPFIRE = 220, FOUNTAIN = 221, BANNER = 222, WINDMILL = 223, WATERWHEEL = 224, SMOKE = 225,
              SCONCE = 226, CANDELABRA = 227, CLOCK = 228, FORGE = 229, BUTTERFLIES = 230, SPINWHEEL = 231,
              CAULDRON = 232, HOURGLASS = 233, BEACON = 234, CRYSTAL = 235;
// Monsters of the wilds, whose eggs make them appear.
constexpr int WOLF = 236, SKELETON = 237, TROLL = 238;
constexpr int MONSTERS[] = {RAT, WOLF, SKELETON, TROLL};
constexpr int FIRST_FILLER = 240;
}  // namespace shape

// A chunk template's tile holds either a ground tile or an object, and the view draws no ground
// under an object: so every object of the templates paints the ground of its own tile, one group
// of frames for each ground it stands on. Its frame is ground index × variants + variant.
constexpr int CHUNK_GROUNDS[] = {shape::GRASS, shape::FORESTFLOOR, shape::SAND, shape::ROCKGROUND, shape::SNOW,
                                 shape::SWAMP};
constexpr int CHUNK_GROUND_COUNT = sizeof CHUNK_GROUNDS / sizeof CHUNK_GROUNDS[0];
// The index in CHUNK_GROUNDS of the ground that a tile of this ground shape shows under an object.
int chunkGroundOf(int groundShape);

struct ShapeInfo {
  std::string name;  // as stored in TEXT.FLX: codes 1..31 stand for accented letters
  uint8_t cls = CLS_UNUSED;
  uint8_t sizeX = 1, sizeY = 1, sizeZ = 0;  // footprint in tiles, height in lifts
  bool animated = false;
  uint8_t animKind = 0;
  bool translucent = false, light = false, solid = false;
  uint8_t weight = 0, volume = 0;
  uint8_t dimX = 0, dimY = 0;  // SHPDIMS.DAT: cover in bits 1..7, obstacle in bit 0
  bool present = false;        // whether SHAPES.VGA holds a record for it
  bool hasUsecode = false;     // whether USECODE has the shape's function
  int frames = 0;
};

struct Catalogue {
  std::array<ShapeInfo, SHAPE_COUNT> info;
  std::vector<std::vector<Image>> pictures;  // by shape number; empty when the record is empty
  const ShapeInfo& operator[](int n) const { return info.at(n & 0x3FF); }
  int entryLen(int n) const { return entryLength(info.at(n & 0x3FF).cls); }
  // Objects of the chunk templates: how many variants each ground has, and the frame of one.
  int variants(int n) const { return std::max(1, info.at(n).frames / CHUNK_GROUND_COUNT); }
  int onGround(int n, int variant, int groundShape) const { return chunkGroundOf(groundShape) * variants(n) + variant % variants(n); }
};

// Draws every shape. The small world leaves the filler shapes out.
Catalogue buildCatalogue(bool full);

Bytes shapesArchive(const Catalogue& cat);
Bytes tfaFile(const Catalogue& cat);
Bytes wgtvolFile(const Catalogue& cat);
Bytes shpdimsFile(const Catalogue& cat);

// Fonts and portraits, coded like shapes.
Bytes fontsArchive();
Bytes facesArchive(int portraits);

}  // namespace mkworld
