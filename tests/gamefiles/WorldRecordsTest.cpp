// The world's coordinates, shape IDs, lift nibbles, record layouts and the names of the shape
// classes and animation kinds.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "gamefiles/U7Files.h"
#include "gamefiles/U7Types.h"

namespace {

// Every field the editors and the readers address by name lies at the byte the files give it.
static_assert(offsetof(TRegItem, info6) == 1 && offsetof(TRegItem, shape12) == 1 && offsetof(TRegItem, parent) == 1);
// The views of an entry start at byte 1, after the length byte. An offset inside a view is
// therefore added to the view's own start: info18 begins at 5, so its lift at 5 is entry byte 10.
static_assert(offsetof(TRegItem, info18) == 5 && offsetof(TRegItem, more18) == 11);
// With info6 starting at entry byte 1, this lift is entry byte 5, the byte the lift test below
// expects for ITEM6.
static_assert(offsetof(TInfo6, lift) == 4 && offsetof(TInfo6, quality) == 5);
static_assert(offsetof(TInfo12, owned) == 2 && offsetof(TInfo12, quality) == 3 && offsetof(TInfo12, npcMorph) == 4 &&
              offsetof(TInfo12, resist) == 6 && offsetof(TInfo12, flags) == 7);
// From here on many names share the same bytes of TInfo12. Offset 3, for example, is quality,
// em_mode, ej_score, es_sound, ev_speech, eu_qual, et_qual, ew_type, ep_qual and eb_area, so a
// write through one name changes what the others read.
static_assert(offsetof(TInfo12, eggType) == 0 && offsetof(TInfo12, proba) == 2);
static_assert(offsetof(TInfo12, em_mode) == 3 && offsetof(TInfo12, em_acty) == 4 && offsetof(TInfo12, em_lift) == 5);
static_assert(offsetof(TInfo12, ej_score) == 3 && offsetof(TInfo12, ej_flags) == 4);
static_assert(offsetof(TInfo12, es_sound) == 3 && offsetof(TInfo12, es_flags) == 4 && offsetof(TInfo12, ev_speech) == 3);
static_assert(offsetof(TInfo12, eu_qual) == 3 && offsetof(TInfo12, eu_quant) == 4 && offsetof(TInfo12, eu_lift) == 5);
static_assert(offsetof(TInfo12, em_lift2) == 5 && offsetof(TInfo12, em_dir) == 6 && offsetof(TInfo12, em_freq) == 7);
static_assert(offsetof(TInfo12, et_qual) == 3 && offsetof(TInfo12, et_regID) == 4 && offsetof(TInfo12, et_lift) == 5 &&
              offsetof(TInfo12, et_x) == 6);
static_assert(offsetof(TInfo12, ew_type) == 3 && offsetof(TInfo12, ew_mins) == 4 && offsetof(TInfo12, ep_qual) == 3 &&
              offsetof(TInfo12, ep_nqual) == 4 && offsetof(TInfo12, eb_area) == 3);
static_assert(offsetof(TInfo12, sizeX) == 0 && offsetof(TInfo12, sizeY) == 1 && offsetof(TInfo12, brgID) == 2);
static_assert(offsetof(TInfo18, lift) == 5 && offsetof(TMore18, flags) == 4);
// In a block, shape and info6 start after the link in next, but info18 and more18 start at byte 0
// and lie over it. Filling a block with one of those two overwrites its link.
static_assert(offsetof(TBufBlock, next) == 0 && offsetof(TBufBlock, shape) == 2 && offsetof(TBufBlock, info6) == 2 &&
              offsetof(TBufBlock, info18) == 0 && offsetof(TBufBlock, more18) == 0);
static_assert(offsetof(TItemNodes, countFree) == 2 && offsetof(TItemNodes, dummy) == 4 &&
              offsetof(TItemNodes, curRegion) == 2058);
static_assert(offsetof(TFixItem, lift) == 1 && offsetof(TFixItem, shapeID) == 2);
// The checks are spread along the record, so a field added, resized or padded anywhere before one
// of them shifts it and stops the build.
static_assert(offsetof(TBufNPC, ref) == 2 && offsetof(TBufNPC, d_1) == 12 && offsetof(TBufNPC, status2) == 15 &&
              offsetof(TBufNPC, index2) == 17 && offsetof(TBufNPC, training) == 24 && offsetof(TBufNPC, primary) == 25 &&
              offsetof(TBufNPC, SVr) == 35 && offsetof(TBufNPC, status3) == 39 && offsetof(TBufNPC, acty2) == 46 &&
              offsetof(TBufNPC, d_4) == 52 && offsetof(TBufNPC, d_5) == 82);
static_assert(sizeof(TVector) == 4);

// A region is 256 tiles wide and 12 regions make a row, so the region is y / 256 * 12 + x / 256.
// Tile (0, 3071) gives 11 * 12 + 0 = 132. Within the region a chunk is 16 tiles: x = 314 is 58
// tiles into region 1, which is chunk 3, tile 10. The highest coordinate is 3071, the last tile of
// region 11.
TEST(WorldRecords, ATileLiesInItsRegionChunkAndTile) {
  struct Case {
    int32_t x, y;
    uint16_t region;
    uint8_t chunkX, chunkY, tileX, tileY;
  } cases[] = {
      {3071, 0, 11, 15, 0, 15, 0},
      {0, 3071, 132, 0, 15, 0, 15},
      {3071, 3071, 143, 15, 15, 15, 15},
      {256 + 3 * 16 + 10, 15, 1, 3, 0, 10, 15},
      {255, 256, 12, 15, 0, 15, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(regionOfTile(c.x, c.y), c.region);
    EXPECT_EQ(chunkInRegion(c.x), c.chunkX);
    EXPECT_EQ(chunkInRegion(c.y), c.chunkY);
    EXPECT_EQ(tileInChunk(c.x), c.tileX);
    EXPECT_EQ(tileInChunk(c.y), c.tileY);
  }
}

// The low 10 bits hold the shape, the next 5 the frame and the top bit the rotation. 0x8421 is
// 0x8000 + 1 * 1024 + 33, hence rotated, frame 1, shape 33.
TEST(WorldRecords, AShapeIdHoldsShapeFrameAndRotation) {
  EXPECT_EQ(shapeOf(0x8421), 33);
  EXPECT_EQ(frameOf(0x8421), 1);
  EXPECT_TRUE(isRotated(0x8421));
  EXPECT_EQ(makeShapeID(33, 1, true), 0x8421);
  // The largest shape and frame fill all 15 lower bits and must leave the rotation bit clear.
  EXPECT_EQ(makeShapeID(1023, 31), 0x7FFF);
  EXPECT_FALSE(isRotated(0x7FFF));
}

TEST(WorldRecords, TheLiftIsTheHighNibbleOfItsEntrysLiftByte) {
  struct Case {
    uint8_t len;
    size_t byte;  // entry byte holding the lift
  } cases[] = {{ITEM6, 5}, {ITEM12, 10}, {ITEM18, 10}};
  // The length is all that tells getLift and setLift which byte to use, so each length is tried
  // with its own byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.len));
    // The entry starts all zero, so the loop at the end can spot a write to a wrong byte.
    TRegItem item{};
    item.len = c.len;
    uint8_t* entry = reinterpret_cast<uint8_t*>(&item);
    // The high nibble 3 is the lift and the low nibble 5 belongs to something else. Setting lift 7
    // must therefore give 0x75, not 0x70.
    entry[c.byte] = 0x35;
    EXPECT_EQ(getLift(item), 3);
    setLift(item, 7);
    EXPECT_EQ(entry[c.byte], 0x75) << "the low nibble stays";
    EXPECT_EQ(getLift(item), 7);
    // Byte 0 is left out because it holds the length set above.
    for (size_t b = 1; b < sizeof item; ++b) {
      EXPECT_EQ(entry[b], b == c.byte ? 0x75 : 0) << "byte " << b;
    }
  }
}

TEST(WorldRecords, ShapeClassesAndAnimationKindsHaveTheirNames) {
  const char* classes[] = {"Chunk item",   "Game item #1",   "Game item #2", "Groupable item", "Game item #3",
                           "Game item #4", "Container",      "Egg",          "Spellbook",      "Barge",
                           "Game item #5", "Special item",   "Living being", "Speaking being", "Static item",
                           "Static item #2"};
  const char* kinds[] = {"Full loop #1", "Full loop #2",   "Full loop #3",   "Full loop #4", "Full loop #5",
                         "Full, random", "Full loop #6",   "Full loop #7",   "External",     "Loop last 8 fr",
                         "Loop last 6 fr", "Full loop #8", "Full loop #9",   "Stay on last", "Full loop #10",
                         "Cycles 6 fr."};
  // The position in each table is the class or kind number, so the order matters as much as the
  // wording: sType[6] is "Container" and aType[13] is "Stay on last".
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(std::string(sType[i]), classes[i]) << i;
    // Several names, such as "Speaking being", use all 14 characters, so there is no room to
    // lengthen them.
    EXPECT_LE(std::string(sType[i]).size(), 14u);
    EXPECT_EQ(std::string(U7Files::aType[i]), kinds[i]) << i;
    EXPECT_LE(std::string(U7Files::aType[i]).size(), 14u);
  }
}

}  // namespace
