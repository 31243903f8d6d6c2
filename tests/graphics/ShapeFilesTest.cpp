// Shapes read from an archive: the memory cache, frame by frame reading of large records,
// animation frames, translucency, ground tiles and the outline box on the screen.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "graphics/FakePlatform.h"
#include "graphics/ShapeArchive.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/ShapeBytes.h"
#include "support/TestSupport.h"

using shapebytes::Frame;

namespace {
constexpr int TILE3 = 5, TILE33 = 6, PLAIN = 200, STAY_LAST = 201, LAST_EIGHT = 202, LOOP = 203, FEW_EIGHT = 204,
              GLASS = 210, TALL = 220, LARGE = 400, RECORDS = 410;
constexpr int LARGE_FRAMES = 10;

// A frame of one pixel of colour c at the reference point, and one of colour c + 1 five pixels
// left of it and one up.
std::vector<uint8_t> marked(uint8_t c) {
  return Frame(0, 5, 1, 0).plain(0, 0, {c}).plain(-5, -1, {static_cast<uint8_t>(c + 1)}).bytes();
}

std::vector<uint8_t> frames(int n, uint8_t first) {
  std::vector<std::vector<uint8_t>> f;
  for (int i = 0; i < n; ++i) f.push_back(marked(static_cast<uint8_t>(first + i)));
  return shapebytes::record(f);
}

std::vector<uint8_t> tiles(int n) {
  std::vector<uint8_t> t(static_cast<size_t>(n) * TILE_FRAME_BYTES);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i % 251 + 1);
  return t;
}

// Over 70,000 bytes: ten frames of 35 rows of 200 pixels; frame k marks its reference point with 50 + k.
std::vector<uint8_t> largeRecord() {
  std::vector<std::vector<uint8_t>> f;
  for (int k = 0; k < LARGE_FRAMES; ++k) {
    Frame fr(199, 0, 0, 34);
    for (int row = 0; row < 35; ++row) {
      std::vector<uint8_t> colours(200, static_cast<uint8_t>(20 + row));
      if (row == 0) colours[0] = static_cast<uint8_t>(50 + k);
      fr.plain(0, static_cast<int16_t>(row), colours);
    }
    f.push_back(fr.bytes());
  }
  return shapebytes::record(f);
}

class ShapeFiles : public ShapeArchiveTest {
 protected:
  void SetUp() override {
    std::vector<std::vector<uint8_t>> records(RECORDS);
    records[TILE3] = tiles(3);
    records[TILE33] = tiles(33);
    records[PLAIN] = frames(3, 100);
    records[STAY_LAST] = frames(10, 100);
    records[LAST_EIGHT] = frames(10, 100);
    records[LOOP] = frames(4, 100);
    records[FEW_EIGHT] = frames(3, 100);
    records[GLASS] = shapebytes::record({Frame(0, 0, 0, 0).plain(0, 0, {240, 7}).bytes()});
    records[TALL] = frames(1, 90);
    records[LARGE] = largeRecord();
    shapebytes::Tfa tfa;
    tfa.animated(STAY_LAST, 13).animated(LAST_EIGHT, 9).animated(LOOP, 0).animated(FEW_EIGHT, 9);
    tfa.translucent(GLASS).size(TALL, 1, 0, 1);
    startArchive(records, tfa);
  }
};

TEST_F(ShapeFiles, StartLoadsTheArchiveAndTheBlendingTables) {
  EXPECT_NE(console_.out.find("Loading SHAPES.VGA\nLoading XFORM.TBL\n"), std::string::npos) << console_.out;
  EXPECT_EQ(Shapes::xfTable[0][0], 1);
  EXPECT_EQ(Shapes::xfTable[16][10], 27);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeFiles, AnArchiveOfFewerThan400RecordsIsAFailedCheck) {
  doneShapes();
  writeFlexFile(dir_ / "STATIC" / "SHAPES.VGA", std::vector<std::vector<uint8_t>>(399));
  startShapes();
  EXPECT_TRUE(Asserts::gotAssert);
}

TEST_F(ShapeFiles, RecordsStayInTheCacheAndCountTheirUses) {
  TShapeRecord rec;
  EXPECT_TRUE(LoadInCache(PLAIN, rec));
  EXPECT_EQ(Cache::cache_refs[PLAIN], 1);
  EXPECT_EQ(Cache::cache_size[PLAIN], static_cast<int32_t>(frames(3, 100).size()));
  EXPECT_EQ(rec.size, Cache::cache_size[PLAIN]);
  EXPECT_TRUE(LoadInCache(PLAIN, rec));
  EXPECT_EQ(Cache::cache_refs[PLAIN], 2);
  EXPECT_EQ(rec.bytes.data(), Cache::cache_shape[PLAIN].data());

  Cache::cache_refs[PLAIN] = Cache::REFS_PINNED;
  EXPECT_TRUE(LoadInCache(PLAIN, rec));
  EXPECT_EQ(Cache::cache_refs[PLAIN], Cache::REFS_PINNED);

  EXPECT_FALSE(LoadInCache(300, rec));  // an empty record
  EXPECT_TRUE(rec.bytes.empty());
  EXPECT_FALSE(Cache::cache_shape[300]);
}

TEST_F(ShapeFiles, ARecordOf70000BytesIsDrawnFrameByFrameAndNeverCached) {
  const auto size = static_cast<int32_t>(largeRecord().size());
  ASSERT_GT(size, 70000);
  TShapeRecord rec;
  EXPECT_FALSE(LoadInCache(LARGE, rec));
  EXPECT_EQ(rec.bytes.size(), SHAPE_HEADER_BYTES);
  EXPECT_EQ(rec.size, size);
  EXPECT_EQ(Cache::cache_size[LARGE], size);
  EXPECT_EQ(CountFrames(LARGE), static_cast<uint32_t>(LARGE_FRAMES));
  for (int16_t k : {0, 7, 9}) {
    clear();
    DrawCachedShape(0, 100, LARGE, k, 0, 0);
    EXPECT_EQ(px(0, 100), 50 + k);
    EXPECT_EQ(px(199, 134), 20 + 34);
    EXPECT_EQ(px(0, 135), 0);
  }
  EXPECT_FALSE(Cache::cache_shape[LARGE]);
  EXPECT_EQ(Cache::cache_refs[LARGE], 0);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeFiles, AFrameBeyondTheShapeDrawsNothingAndIsNoError) {
  DrawCachedShape(50, 50, PLAIN, 5, 0, 0);
  EXPECT_EQ(px(50, 50), 0);
  EXPECT_FALSE(Asserts::gotAssert);
  DrawCachedShape(50, 50, PLAIN, 2, 0, 0);
  EXPECT_EQ(px(50, 50), 102);
  EXPECT_EQ(px(45, 49), 103);
}

TEST_F(ShapeFiles, AnimationKindsChooseTheirFrames) {
  struct Case {
    uint8_t kind;
    int32_t f, n, a;
    int16_t cx, cy;
    int32_t want;
  } cases[] = {
      {13, 2, 10, 5, 0, 0, 9},    // the last frame
      {9, 0, 10, 3, 0, 0, 5},     // n - 5
      {9, 7, 10, 3, 0, 0, 4},     // wraps within the last eight
      {10, 1, 10, 7, 0, 0, 6},    // the last six
      {8, 3, 10, 99, 0, 0, 3},    // external: unchanged
      {15, 7, 14, 4, 0, 0, 11},   // within its own group of six
      {15, 13, 14, 1, 0, 0, 12},  // the last group has two frames
      {15, 12, 14, 1, 0, 0, 13},
      {5, 0, 5, 0, 0, 0, 0},      // rests on frame 0
      {5, 0, 5, 12, 0, 0, 2},
      {5, 1, 5, 20, 1, 1, 1},     // its place shifts the phase: 20 + 1 + 2 + 3 = 26 -> 11 - 10
      {5, 0, 5, 5, -20, 0, 0},    // a negative remainder counts as resting
      {0, 3, 4, 2, 0, 0, 1},      // every other kind cycles through all frames
      {14, 0, 7, 15, 0, 0, 1},
      {9, 1, 3, 4, 0, 0, 2},      // too few frames for the last eight: all of them
      {10, 0, 1, 5, 0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(animationFrame(c.kind, c.f, c.n, c.a, c.cx, c.cy), c.want)
        << "kind " << int(c.kind) << " f " << c.f << " n " << c.n << " a " << c.a;
}

TEST_F(ShapeFiles, AnimatedShapesShowTheirStoredFrameAtTickZero) {
  struct Case {
    int shape;
    int16_t frame;
    int32_t animation;
    uint8_t colour;
  } cases[] = {{STAY_LAST, 2, 0, 102}, {STAY_LAST, 2, 5, 109}, {LAST_EIGHT, 0, 3, 105},
               {LOOP, 3, 2, 101},      {FEW_EIGHT, 1, 4, 102}, {PLAIN, 1, 7, 101}};  // PLAIN is not animated
  for (const auto& c : cases) {
    clear();
    DrawCachedShape(60, 60, static_cast<int16_t>(c.shape), c.frame, c.animation, 0);
    EXPECT_EQ(px(60, 60), c.colour) << c.shape << " " << c.animation;
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeFiles, TranslucentShapesBlendOnlyFromTheGameArchive) {
  clear(17);
  DrawCachedShape(30, 30, GLASS, 0, 0, 0);
  EXPECT_EQ(px(30, 30), Shapes::xfTable[14][17]);
  EXPECT_EQ(px(31, 30), 7);
  Shapes::gameShapes = false;
  clear(17);
  DrawCachedShape(30, 30, GLASS, 0, 0, 0);
  EXPECT_EQ(px(30, 30), 240);
}

TEST_F(ShapeFiles, GroundTilesAreDrawnFromTheirRecord) {
  EXPECT_EQ(CountFrames(TILE3), 3u);
  DrawCachedFloor(16, 8, TILE3, 1);
  const auto t = tiles(3);
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 8; ++l) ASSERT_EQ(px(16 + l, 8 + k), t[64 + 8 * k + l]);
  EXPECT_FALSE(Asserts::gotAssert);

  clear();
  DrawCachedFloor(16, 8, TILE3, 3);  // beyond the record
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(px(16, 8), 0);

  Asserts::reset();
  DrawCachedFloor(0, 0, TILE33, 32);  // more than 32 frames: logged, the frame is in the record
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(px(0, 0), tiles(33)[32 * 64]);
}

TEST_F(ShapeFiles, ShapeBoxOutlinesFootprintAndHeightOnTheScreen) {
  FakePlatform fake;
  uint8_t* buffer = Screen::videoMem;
  Common::shapeID = TALL;
  DrawShapeBox(10, 10, 0);
  EXPECT_EQ(Screen::videoMem, buffer);
  EXPECT_EQ(Screen::vmemX, VMEM_PANEL);
  EXPECT_EQ(Common::shapeType, TALL);
  EXPECT_EQ(Common::shapeFrame, 0);

  // Footprint 2 x 1 tiles ending at tile (10, 10), one lift high.
  std::set<std::pair<int, int>> want;
  auto box = [&](int x, int y, int sx, int sy) {
    for (int i = 0; i < sx; ++i) want.insert({x + i, y}), want.insert({x + i, y + sy - 1});
    for (int j = 0; j < sy; ++j) want.insert({x, y + j}), want.insert({x + sx - 1, y + j});
  };
  box(71, 79, 18, 10);
  box(67, 75, 18, 10);
  for (int t = 0; t < 4; ++t) want.insert({70 - t, 78 - t});
  for (int t = 0; t < 3; ++t) want.insert({87 - t, 87 - t}), want.insert({87 - t, 78 - t}), want.insert({70 - t, 87 - t});
  std::set<std::pair<int, int>> got;
  for (int y = 0; y < SCREEN_H; ++y)
    for (int x = 0; x < SCREEN_W; ++x)
      if (fake.px(x, y) == 224) got.insert({x, y});
  EXPECT_EQ(got, want);
  EXPECT_EQ(fake.px(82, 86), 91);  // the shape's own pixel left of its reference point

  fake.pixels.fill(0);
  Common::shapeID = makeShapeID(TILE3, 2);
  DrawShapeBox(3, 4, 5);
  EXPECT_EQ(Common::shapeType, TILE3);
  EXPECT_EQ(Common::shapeFrame, 2);
  EXPECT_EQ(fake.px(23, 31), 224);
  EXPECT_EQ(fake.px(32, 40), 224);
  EXPECT_EQ(fake.px(24, 32), tiles(3)[128]);
}

TEST_F(ShapeFiles, VideoShapeDrawsRotatedOnTheScreen) {
  FakePlatform fake;
  Common::shapeID = makeShapeID(PLAIN, 1, true);
  DrawVideoShape(16, 16, 1);
  // Reference point at (8 * 16 + 7 - 4, same); the pixel 5 left and 1 up lands 1 left and 5 up.
  EXPECT_EQ(fake.px(131, 131), 101);
  EXPECT_EQ(fake.px(130, 126), 102);
}
}  // namespace
