/*
 * Builds the table of all 1024 shapes and turns it into the bytes of the shape files.
 * buildCatalogue comes first: it copies the fixed definitions into ShapeInfo records, adds
 * animation, light and filler data, then draws each shape and measures its first frame. The four
 * writers after it only read the finished Catalogue, so they can run in any order. They share one
 * rule, that a shape's number alone fixes its place in the output, so shapes without a picture or
 * definition still take up their slot.
 */
#include "Catalogue.h"

#include <algorithm>

#include "Art.h"
#include "Flex.h"

namespace mkworld {

namespace {

// Three bytes per shape come first, then one nibble per shape for the animation kind: 3 * 1024 =
// 3072 bytes, plus 512, gives the 3584 asserted below.
constexpr size_t TFA_GROUP = 3;
constexpr size_t TFA_ANIM_AT = 3 * SHAPE_COUNT;
constexpr size_t TFA_SIZE = TFA_ANIM_AT + SHAPE_COUNT / 2;
static_assert(TFA_SIZE == 3584);

// One row of the fixed table. n is used directly as an index into Catalogue::info, so it must lie
// in 0..1023. A number with no row keeps the ShapeInfo defaults, among them class CLS_UNUSED and a
// 1 by 1 footprint.
struct Def {
  int n;
  const char* name;
  uint8_t cls, sx, sy, sz;
  uint8_t weight, volume;
  // Feeds two outputs: the not walkable bit of the TFA record and the obstacle bit of both cover
  // bytes.
  bool solid;
};

// Names hold codes 1..31 for accented letters (3 = é, 12 = è, 20 = ö, 28 = ß, 2 = ü) and the
// /stem/singular/plural/ form of countable things.
const Def DEFS[] = {
    {shape::GRASS, "grass", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::FLOWERS, "flowers", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::SAND, "sand", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::DIRT, "dirt road", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::COBBLE, "cobblestones", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::STONEFLOOR, "stone floor", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::WOODFLOOR, "wooden floor", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::WATER, "water", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::DEEPWATER, "deep water", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::SWAMP, "swamp", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::FORESTFLOOR, "forest floor", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::CARPET, "carpet", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::ROCKGROUND, "rocky ground", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::SNOW, "snow", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::MARBLE, "marble floor", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::WETSAND, "wet sand", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::TREE, "/tre/e/es/", CLS_CHUNK, 2, 2, 7, 0, 0, true},
    {shape::PINE, "pine tree", CLS_CHUNK, 2, 2, 7, 0, 0, true},
    {shape::BUSH, "/bush//es/", CLS_CHUNK, 1, 1, 1, 0, 0, true},
    {shape::ROCK, "rock", CLS_CHUNK, 2, 2, 2, 0, 0, true},
    {shape::BOULDER, "boulder", CLS_CHUNK, 4, 4, 6, 0, 0, true},
    {shape::REEDS, "reeds", CLS_CHUNK, 1, 1, 1, 0, 0, false},
    {shape::STUMP, "tree stump", CLS_CHUNK, 1, 1, 1, 0, 0, true},
    {shape::MUSHROOMS, "mushrooms", CLS_CHUNK, 1, 1, 0, 0, 0, false},
    {shape::WALL, "wall", CLS_STATIC, 1, 1, 4, 0, 0, true},
    {shape::TABLE, "table", CLS_STATIC, 3, 2, 1, 60, 90, true},
    {shape::BED, "bed", CLS_STATIC, 2, 3, 1, 80, 120, true},
    {shape::CHAIR, "chair", CLS_STATIC, 1, 1, 1, 15, 20, true},
    {shape::FENCE, "fence", CLS_STATIC, 1, 1, 1, 0, 0, true},
    {shape::WELL, "well", CLS_STATIC, 2, 2, 2, 0, 0, true},
    {shape::SIGN, "Stra\x1C" "e sign", CLS_STATIC, 1, 1, 2, 0, 0, true},
    {shape::HEARTH, "chemin\x03" "e", CLS_STATIC, 2, 1, 2, 0, 0, true},
    {shape::SHELF, "\x03tag\x0C" "re", CLS_STATIC, 2, 1, 3, 50, 80, true},
    {shape::ANVIL, "anvil", CLS_STATIC, 1, 1, 1, 120, 20, true},
    {shape::BENCH, "bench", CLS_STATIC, 2, 1, 1, 30, 40, true},
    {shape::STATUE, "statue", CLS_STATIC, 1, 1, 5, 0, 0, true},
    {shape::FIELD, "energy field", CLS_STATIC, 1, 1, 4, 0, 0, false},
    {shape::LAMPPOST, "lamp post", CLS_STATIC, 1, 1, 5, 0, 0, true},
    {shape::COUNTER, "sm\x14rgasbord", CLS_STATIC, 3, 1, 2, 0, 0, true},
    {shape::BLOODSTAIN, "blood", CLS_STATIC, 1, 1, 0, 0, 0, false},
    {shape::DOOR, "door", CLS_ITEM2, 1, 1, 4, 0, 0, true},
    {shape::CHEST, "chest", CLS_CONTAINER, 2, 1, 1, 40, 100, true},
    {shape::BARREL, "barrel", CLS_CONTAINER, 1, 1, 2, 30, 60, true},
    {shape::BAG, "bag", CLS_CONTAINER, 1, 1, 0, 2, 20, false},
    {shape::CRATE, "crate", CLS_CONTAINER, 1, 1, 1, 20, 50, true},
    {shape::BODY, "/bod/y/ies/", CLS_CONTAINER, 2, 1, 0, 100, 60, false},
    {shape::BACKPACK, "backpack", CLS_CONTAINER, 1, 1, 1, 3, 40, false},
    {shape::COINS, "/gold coin//s/", CLS_GROUPABLE, 1, 1, 0, 1, 1, false},
    {shape::BREAD, "/loa/f/ves/", CLS_GROUPABLE, 1, 1, 0, 2, 3, false},
    {shape::APPLE, "/appl/e/es/", CLS_GROUPABLE, 1, 1, 0, 1, 1, false},
    {shape::KEY, "key", CLS_ITEM3, 1, 1, 0, 1, 1, false},
    {shape::CANDLE, "/cand/le/les/", CLS_ITEM1, 1, 1, 0, 1, 1, false},
    {shape::BOTTLE, "/bottl/e/es/", CLS_ITEM1, 1, 1, 0, 2, 2, false},
    {shape::SWORD, "sword", CLS_ITEM4, 1, 1, 0, 6, 4, false},
    {shape::SHIELD, "shield", CLS_ITEM4, 1, 1, 0, 8, 6, false},
    {shape::BOOK, "book", CLS_ITEM1, 1, 1, 0, 3, 3, false},
    {shape::SCROLL, "scroll", CLS_ITEM1, 1, 1, 0, 1, 1, false},
    {shape::GEM, "/gem//s/", CLS_GROUPABLE, 1, 1, 0, 1, 1, false},
    {shape::RING, "ring", CLS_ITEM1, 1, 1, 0, 1, 1, false},
    {shape::TORCH, "torch", CLS_SPECIAL1, 1, 1, 0, 3, 3, false},
    {shape::EGG, "egg", CLS_EGG, 1, 1, 0, 0, 0, false},
    {shape::SPELLBOOK, "spellbook", CLS_SPELLBOOK, 1, 1, 0, 4, 4, false},
    {shape::BARGE, "barge", CLS_BARGE, 8, 4, 1, 0, 0, false},
    {shape::PLAQUE, "plaque", CLS_SPECIAL2, 1, 1, 2, 0, 0, false},
    {shape::MARKER, "path marker", CLS_UNUSED, 1, 1, 0, 0, 0, false},
    {shape::LEVER, "lever", CLS_ITEM2, 1, 1, 0, 10, 5, false},
    {shape::MAN, "man", CLS_NPC2, 1, 1, 4, 150, 0, true},
    {shape::WOMAN, "woman", CLS_NPC2, 1, 1, 4, 120, 0, true},
    {shape::CHILD, "/child//ren/", CLS_NPC2, 1, 1, 3, 60, 0, true},
    {shape::GUARD, "guard", CLS_NPC2, 1, 1, 4, 180, 0, true},
    {shape::MAGE, "mage", CLS_NPC2, 1, 1, 4, 140, 0, true},
    {shape::COW, "cow", CLS_NPC1, 2, 2, 3, 200, 0, true},
    {shape::SHEEP, "/sheep//", CLS_NPC1, 1, 1, 2, 80, 0, true},
    {shape::DOG, "dog", CLS_NPC1, 1, 1, 2, 40, 0, true},
    {shape::RAT, "rat", CLS_NPC1, 1, 1, 0, 2, 0, false},
    {shape::DRAGON, "dragon", CLS_NPC1, 4, 4, 7, 255, 0, true},
    {shape::WOLF, "/wol/f/ves/", CLS_NPC1, 1, 1, 2, 50, 0, true},
    {shape::SKELETON, "skeleton", CLS_NPC1, 1, 1, 4, 40, 0, true},
    {shape::TROLL, "troll", CLS_NPC1, 1, 1, 5, 250, 0, true},
    {shape::CAMPFIRE, "campfire", CLS_STATIC, 2, 2, 1, 0, 0, false},
    {shape::FOUNTAIN, "fountain", CLS_STATIC, 3, 3, 2, 0, 0, true},
    {shape::BANNER, "banner", CLS_STATIC, 1, 1, 7, 0, 0, false},
    {shape::WINDMILL, "windmill", CLS_STATIC, 2, 2, 7, 0, 0, true},
    {shape::WATERWHEEL, "water wheel", CLS_STATIC, 2, 1, 4, 0, 0, true},
    {shape::SMOKE, "chimney", CLS_STATIC, 1, 1, 4, 0, 0, true},
    {shape::SCONCE, "sconce", CLS_STATIC, 1, 1, 3, 0, 0, false},
    {shape::CANDELABRA, "candelabra", CLS_ITEM1, 1, 1, 3, 8, 6, false},
    {shape::CLOCK, "clock", CLS_STATIC, 1, 1, 6, 0, 0, true},
    {shape::FORGE, "forge", CLS_STATIC, 2, 1, 2, 0, 0, true},
    {shape::BUTTERFLIES, "butterflies", CLS_STATIC, 2, 2, 0, 0, 0, false},
    {shape::SPINWHEEL, "spinning wheel", CLS_STATIC, 2, 1, 2, 0, 0, true},
    {shape::CAULDRON, "cauldron", CLS_STATIC, 2, 2, 2, 0, 0, true},
    {shape::HOURGLASS, "hourglass", CLS_ITEM1, 1, 1, 3, 2, 2, false},
    {shape::BEACON, "beacon", CLS_STATIC, 2, 2, 7, 0, 0, true},
    {shape::CRYSTAL, "crystal", CLS_STATIC, 1, 1, 3, 0, 0, false},
};

// The lengths 12 and 8 are written out as moduli in buildCatalogue, so a longer or shorter list
// needs those changed as well.
const char* const FILLER_ADJ[] = {"red", "old", "fine", "small", "large", "painted", "broken", "dusty", "green", "blue", "golden", "plain"};
const char* const FILLER_NOUN[] = {"pot", "flask", "rug", "crates", "plant", "pillar", "sack", "stone"};
// Runs parallel to FILLER_NOUN: entry k is the class of noun k, so a "sack" is groupable and a
// "stone" is CLS_ITEM4.
const uint8_t FILLER_CLASS[] = {CLS_ITEM1, CLS_ITEM1, CLS_STATIC, CLS_STATIC, CLS_STATIC, CLS_STATIC, CLS_GROUPABLE, CLS_ITEM4};

// Chooses the drawing routine by number range. Beings form two ranges, 210..219 and 236..238, with
// the sixteen animated shapes between them. Anything left over goes to objectShape, including
// numbers without a definition, and an empty result there means the shape has no record.
std::vector<Image> pictureOf(int n) {
  if (n < FIRST_OBJECT) return art::groundTile(n);
  if (n >= shape::FIRST_ANIMATED && n < shape::FIRST_ANIMATED + 16) return art::animatedShape(n);
  if ((n >= shape::MAN && n <= shape::DRAGON) || (n >= shape::WOLF && n <= shape::TROLL)) return art::beingShape(n);
  return art::objectShape(n);
}

// Packs a pixel length as whole tiles of 8 pixels, rounded up, in bits 1..7 and the obstacle flag
// in bit 0. A solid shape 20 pixels wide gives (20 + 7) / 8 = 3 tiles, so 3 << 1 | 1 = 7.
uint8_t cover(int pixels, bool obstacle) {
  // The upper limit of 127 is the largest count that still fits a byte after the shift; the lower
  // limit gives even a tiny picture one tile.
  int tiles = std::clamp((pixels + 7) / 8, 1, 127);
  return static_cast<uint8_t>((tiles << 1) | (obstacle ? 1 : 0));
}

// Records what can only be known once the pictures exist. It reads s.solid, so the definition must
// already be in place. Only frame 0 is measured, and a shape without frames keeps its cover bytes
// at 0.
void finish(ShapeInfo& s, const std::vector<Image>& frames) {
  s.present = !frames.empty();
  s.frames = static_cast<int>(frames.size());
  if (frames.empty()) return;
  s.dimX = cover(frames[0].w, s.solid);
  s.dimY = cover(frames[0].h, s.solid);
}

}  // namespace

// The result is the ground part of Catalogue::onGround. With 12 frames over 6 grounds there are 2
// variants each, so variant 1 on snow (index 4) is frame 4 * 2 + 1 = 9. Bits above the low ten are
// dropped before the lookup.
int chunkGroundOf(int groundShape) {
  switch (groundShape & 0x3FF) {
    case shape::FLOWERS: return 0;  // grass
    case shape::WETSAND: return 2;  // sand
    default: break;
  }
  for (int k = 0; k < CHUNK_GROUND_COUNT; ++k)
    if (CHUNK_GROUNDS[k] == (groundShape & 0x3FF)) return k;
  // Grounds with no group of their own, such as a dirt road, fall back to grass, which keeps the
  // index inside CHUNK_GROUNDS.
  return 0;
}

int entryLength(int cls) {
  // The range takes in classes 1..5, so groupable things and CLS_ITEM3 count here too.
  if (cls >= CLS_ITEM1 && cls <= CLS_ITEM4) return 6;
  // Must be tested before the next range, which also contains class 8 and would answer 12.
  if (cls == CLS_SPELLBOOK) return 18;
  if (cls >= CLS_CONTAINER && cls <= CLS_NPC2) return 12;
  return 0;
}

// The steps build on each other: definitions first, then the flags set by number, then the
// pictures, because finish needs the solid flag. Without full, filler shapes from 240 up keep
// their defaults and get no picture, while filler tiles still get their class.
Catalogue buildCatalogue(bool full) {
  Catalogue cat;
  cat.pictures.resize(SHAPE_COUNT);
  for (const Def& d : DEFS) {
    ShapeInfo& s = cat.info[d.n];
    s.name = d.name, s.cls = d.cls, s.sizeX = d.sx, s.sizeY = d.sy, s.sizeZ = d.sz;
    s.weight = d.weight, s.volume = d.volume, s.solid = d.solid;
  }
  for (int k = 0; k < 16; ++k) {
    ShapeInfo& s = cat.info[shape::FIRST_ANIMATED + k];
    // Kind 0 is also the default of animKind, so the animated flag is what tells the campfire from
    // a still shape.
    s.animated = true, s.animKind = static_cast<uint8_t>(k);
  }
  for (int n : {shape::CAMPFIRE, shape::SCONCE, shape::CANDELABRA, shape::LAMPPOST, shape::TORCH, shape::CANDLE,
                shape::HEARTH, shape::BEACON, shape::FORGE})
    cat.info[n].light = true;
  cat.info[shape::FIELD].translucent = true;
  for (int n = shape::FIRST_FILLER_TILE; n < FIRST_OBJECT; ++n) {
    ShapeInfo& s = cat.info[n];
    s.cls = CLS_CHUNK;
    // Tile 16 takes adjective 16 % 12 = 4 and becomes "large floor #16".
    if (full) s.name = std::string(FILLER_ADJ[n % 12]) + " floor #" + std::to_string(n);
  }
  for (int n = 0; n < SHAPE_COUNT; ++n) {
    bool filler = (n >= shape::FIRST_FILLER_TILE && n < FIRST_OBJECT) || n >= shape::FIRST_FILLER;
    if (filler && !full) continue;
    std::vector<Image> frames;
    // Fillers get all their properties from their number, so repeated runs agree. Shape 240 has
    // adjective (240 / 8) % 12 = 6 and noun 240 % 8 = 0: a "broken pot" of class CLS_ITEM1, weight
    // 1 and volume 1. Eight neighbours share one adjective.
    if (n >= shape::FIRST_FILLER) {
      ShapeInfo& s = cat.info[n];
      // Every 97th shape stays without a name, as unused records do in a real archive.
      if (n % 97 != 0) s.name = std::string(FILLER_ADJ[(n / 8) % 12]) + " " + FILLER_NOUN[n % 8];
      s.cls = FILLER_CLASS[n % 8];
      // Only pillars (5) and crates (3) have height.
      s.sizeZ = static_cast<uint8_t>(n % 8 == 5 ? 4 : n % 8 == 3 ? 2 : 0);
      s.sizeX = s.sizeY = 1;
      if (n % 8 == 2) s.sizeX = 2;
      s.weight = static_cast<uint8_t>(1 + n % 20), s.volume = static_cast<uint8_t>(1 + n % 30);
      frames = art::fillerShape(n);
    } else {
      frames = pictureOf(n);
    }
    // Has to come before the move below, which empties frames.
    finish(cat.info[n], frames);
    cat.pictures[n] = std::move(frames);
  }
  return cat;
}

Bytes shapesArchive(const Catalogue& cat) {
  FlexRecords recs(SHAPE_COUNT);
  for (int n = 0; n < SHAPE_COUNT; ++n) {
    const auto& pics = cat.pictures[n];
    // The record stays empty but is still passed on, so later shapes keep their record numbers.
    if (pics.empty()) continue;
    if (n < FIRST_OBJECT) recs[n] = tileRecord(pics);
    // The dragon's frames keep their noisy spans plain; the rest choose the smaller coding.
    else recs[n] = shapeRecordOf(pics, n == shape::DRAGON ? SpanCoding::plainOnly : SpanCoding::best);
  }
  return makeFlex("Tarvelin demo shapes", recs);
}

// The buffer starts zeroed because the animation nibbles are merged into it with OR.
Bytes tfaFile(const Catalogue& cat) {
  Bytes out(TFA_SIZE, 0);
  for (int n = 0; n < SHAPE_COUNT; ++n) {
    const ShapeInfo& s = cat.info[n];
    // Height takes the top three bits, hence the cap at 7. A door, 4 lifts high and solid, gives 4
    // << 5 | 0x08 = 0x88.
    uint8_t t1 = static_cast<uint8_t>((s.animated ? 0x04 : 0) | (std::min<int>(s.sizeZ, 7) << 5));
    if (s.solid) t1 |= 0x08;                              // not walkable
    if (n == shape::WATER || n == shape::DEEPWATER) t1 |= 0x02;  // water
    // The class fills the low four bits, leaving bit 4 free for the door mark: class 2 becomes
    // 0x12.
    uint8_t t2 = s.cls;
    if (n == shape::DOOR) t2 |= 0x10;                     // a door
    // Sizes are stored less one, so three bits cover 1..8. The 8 by 4 barge gives 7 | 3 << 3 =
    // 0x1F.
    uint8_t t3 = static_cast<uint8_t>(((s.sizeX - 1) & 7) | (((s.sizeY - 1) & 7) << 3) | (s.light ? 0x40 : 0) |
                                      (s.translucent ? 0x80 : 0));
    out[TFA_GROUP * n] = t1;
    out[TFA_GROUP * n + 1] = t2;
    out[TFA_GROUP * n + 2] = t3;
    uint8_t& anim = out[TFA_ANIM_AT + n / 2];
    // Two shapes share each byte, the even number in the low nibble and the odd one in the high.
    // Shape 221 with kind 1 adds 0x10 to byte 3072 + 110.
    anim |= static_cast<uint8_t>((s.animKind & 15) << ((n % 2) * 4));
  }
  return out;
}

// Two bytes per shape starting from shape 0, so shape n is found at 2 * n.
Bytes wgtvolFile(const Catalogue& cat) {
  Bytes out;
  for (int n = 0; n < SHAPE_COUNT; ++n) put8(out, cat.info[n].weight), put8(out, cat.info[n].volume);
  return out;
}

// Ground tiles are left out, so shape n is found at 2 * (n - 150).
Bytes shpdimsFile(const Catalogue& cat) {
  Bytes out;
  for (int n = FIRST_OBJECT; n < SHAPE_COUNT; ++n) put8(out, cat.info[n].dimX), put8(out, cat.info[n].dimY);
  return out;
}

}  // namespace mkworld
