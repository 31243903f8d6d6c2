// The zoomed map's chunk drawer: one pixel per tile, coloured from the tile's ground tile or,
// for an object, from a neighbouring tile.

#include "views/MZoomed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gamefiles/ChnkFile.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

constexpr uint16_t OBJECT = 200;
constexpr uint32_t AT = SCREEN_W * 10 + 20;

// Ground tile shape s: `frames` frames of 64 bytes, pixel 24 of frame f coloured colours[f].
std::vector<uint8_t> tileRecord(std::vector<uint8_t> colours) {
  std::vector<uint8_t> r(colours.size() * TILE_FRAME_BYTES, 99);
  for (size_t f = 0; f < colours.size(); ++f) r[f * TILE_FRAME_BYTES + GROUND_COLOUR_PIXEL] = colours[f];
  return r;
}

class DrawChunkTest : public ::testing::Test {
 protected:
  TempDir dir{true};
  RecordingConsole con;
  ScopedHeadless h;
  TChunk chunk{};

  void SetUp() override {
    resetShellState();
    fs::create_directories(dir / "STATIC");
    std::vector<std::vector<uint8_t>> shapes(OBJECT + 1);
    shapes[1] = tileRecord({11});
    shapes[2] = tileRecord({22});
    shapes[3] = tileRecord({33});
    shapes[4] = tileRecord({44});
    shapes[5] = tileRecord({55, 230});  // a cycled colour, drawn in its fixed one
    shapes[6] = tileRecord({66, 67});
    writeFlexFile(dir / "STATIC" / "SHAPES.VGA", shapes);
    Shapes::shapeFile = std::make_unique<TFlxFile>(dir.str() + "/STATIC/SHAPES.VGA", 'F');
    for (auto& row : chunk)
      for (auto& w : row) w = 1;
  }
  void TearDown() override {
    ChnkFile::reset();
    Shapes::reset();
    resetShellState();
  }
  void put(int i, int j, TShapeID w) { chunk[i][j] = w; }
  void draw() {
    std::vector<uint8_t> bytes(2 * sizeof(TChunk));
    std::memcpy(bytes.data() + sizeof(TChunk), &chunk, sizeof(TChunk));
    writeFileBytes(dir / "STATIC" / "U7CHUNKS", bytes);
    U7Files::staticDir = dir.str() + "/STATIC/";
    ChnkFile::chunksFile = std::make_unique<TChunksFile>();
    ChnkFile::chunksFile->init();
    DrawChunk(1, AT);
  }
  uint8_t pixel(int i, int j) { return h.machine.screen()[AT + SCREEN_W * i + j]; }
};

}  // namespace

TEST_F(DrawChunkTest, ObjectsTakeTheirColourFromLeftRightAboveBelowInTurn) {
  put(0, 0, OBJECT);  // no tile to the left: the right one
  put(1, 0, 2), put(1, 1, OBJECT);  // the left one
  put(1, 2, OBJECT), put(1, 3, OBJECT), put(1, 4, 3);  // left is an object: the right one
  put(2, 5, 4), put(3, 4, OBJECT), put(3, 5, OBJECT), put(3, 6, OBJECT), put(4, 5, 3);  // above, not below
  put(13, 1, OBJECT), put(13, 2, OBJECT), put(13, 3, OBJECT), put(12, 2, OBJECT), put(14, 2, 2);  // below
  put(8, 7, OBJECT), put(8, 8, OBJECT), put(8, 9, OBJECT), put(7, 8, OBJECT), put(9, 8, OBJECT);  // none
  put(1, 15, 3), put(2, 14, OBJECT), put(2, 15, OBJECT);  // no tile to the right: above
  put(14, 0, OBJECT), put(15, 0, OBJECT), put(15, 1, OBJECT);  // bottom-left corner: nothing left
  draw();
  EXPECT_EQ(pixel(0, 0), 11);
  EXPECT_EQ(pixel(1, 1), 22);
  EXPECT_EQ(pixel(1, 3), 33);
  EXPECT_EQ(pixel(3, 5), 44);
  EXPECT_EQ(pixel(13, 2), 22);
  EXPECT_EQ(pixel(8, 8), NO_GROUND_COLOUR);
  EXPECT_EQ(pixel(2, 15), 33);
  EXPECT_EQ(pixel(15, 0), NO_GROUND_COLOUR);
  EXPECT_EQ(pixel(4, 4), 11);
  EXPECT_EQ(pixel(4, 5), 33);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(DrawChunkTest, GroundTilesGiveRowThreeColumnZeroOfTheirFrame) {
  put(10, 10, makeShapeID(5, 1));      // colour 230 of the cycled range
  put(10, 11, makeShapeID(5, 0));
  put(11, 11, makeShapeID(6, 3));      // a frame the record does not hold
  put(12, 13, makeShapeID(2, 0, true));  // bit 15 on a ground tile is allowed
  put(15, 15, makeShapeID(6, 1));
  draw();
  EXPECT_EQ(pixel(10, 10), 76);  // the fixed colour of the range 224..231
  EXPECT_EQ(pixel(10, 11), 55);
  EXPECT_EQ(pixel(11, 11), NO_GROUND_COLOUR);
  EXPECT_EQ(pixel(12, 13), 22);
  EXPECT_EQ(pixel(15, 15), 67);
  EXPECT_EQ(h.machine.screen()[AT + 16], 0) << "nothing beside the chunk";
  EXPECT_EQ(h.machine.screen()[AT + SCREEN_W * 16], 0) << "nothing below the chunk";
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_EQ(Common::shapeID, makeShapeID(6, 1));
  EXPECT_EQ(Common::shapeType, 6);
  EXPECT_EQ(Common::shapeFrame, 1);
}

TEST_F(DrawChunkTest, AnObjectWithBitFifteenIsLoggedAndDrawnAsUsual) {
  put(12, 12, makeShapeID(OBJECT, 0, true));
  put(12, 11, 4);
  draw();
  EXPECT_EQ(pixel(12, 12), 44);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG").find("Assertion failed"), 0u);
}

TEST_F(DrawChunkTest, ATemplateWithObjectsWithBitFifteenIsLoggedOncePerRun) {
  put(12, 12, makeShapeID(OBJECT, 0, true));
  put(3, 4, makeShapeID(OBJECT, 2, true));
  draw();
  Asserts::gotAssert = false;
  DrawChunk(1, AT);
  EXPECT_TRUE(Asserts::gotAssert) << "every drawing still says so";
  const std::string log = readFileText(dir / "TARVELIN.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(DrawChunkTest, PixelsBeyondTheScreenAreNotDrawn) {
  draw();
  DrawChunk(1, SCREEN_BYTES - 5);
  for (int x = SCREEN_W - 5; x < SCREEN_W; ++x) EXPECT_EQ(h.machine.screen()[SCREEN_W * (SCREEN_H - 1) + x], 11);
}
