// The shapes of the generated game installations: every frame of every record draws without a
// failed check, at any place and with any flag; large records stay out of the cache; every
// animation kind and the translucent shapes draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gamefiles/TFA.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {
// The parameter names the edition whose generated world is loaded. Every test starts with freshly
// opened shapes and an empty cache, since the screen, the shapes and the cache are globals.
class GeneratedShapes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    resetShellState();
    Screen::reset();
    Shapes::reset();
    const fs::path game = generatedWorld(GetParam(), "small", 1);
    // The directory has to be set before startTFA and startShapes, which load from the
    // installation.
    U7Files::staticDir = game.string() + "/STATIC/";
    setFlxDir(U7Files::staticDir);
    startTFA();
    startShapes();
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_FALSE(Asserts::gotAssert);
  }
  void TearDown() override {
    doneShapes();
    Shapes::reset();
    Cache::reset();
  }
  static void clear(uint8_t c) { std::memset(Screen::videoMem, c, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS); }
  // Adds 1 for each byte of video memory that differs from c. After clear(c) this counts the
  // pixels a draw changed, except those it painted in colour c itself.
  static size_t pixelsNot(uint8_t c) {
    size_t n = 0;
    for (int i = 0; i < Screen::vmemX * BUFFER_ROWS; ++i) n += Screen::videoMem[i] != c;
    return n;
  }
  static uint32_t records() { return Shapes::shapeFile->getCount(); }

  TempDir dir_{true};
  RecordingConsole console_;
};

TEST_P(GeneratedShapes, EveryFrameDrawsAnywhereWithoutAFailedCheck) {
  // Besides one place well inside, these lie on or over the edges, so frames get clipped on
  // different sides.
  const int16_t places[][2] = {{100, 100}, {-3, 198}, {197, -2}, {0, 0}};
  const TDrawFlags flagSets[] = {0, flagBit(rotated), flagBit(addOffset), flagBit(subOffset) | flagBit(rotated)};
  size_t drawn = 0;
  // The archive may hold fewer or more records than there are shapes, so the smaller number is the
  // limit.
  for (uint32_t shape = FIRST_OBJECT_SHAPE; shape < std::min<uint32_t>(records(), NB_SHAPES); ++shape) {
    const uint32_t n = CountFrames(static_cast<int32_t>(shape));
    for (uint32_t f = 0; f < n; ++f)
      for (const auto& p : places)
        for (TDrawFlags flags : flagSets) {
          clear(0);
          DrawCachedShape(p[0], p[1], static_cast<int16_t>(shape), static_cast<int16_t>(f), 0, flags);
          // Counts draws that left a pixel. Only the total is checked, since a single frame at an
          // edge may fall wholly outside.
          drawn += pixelsNot(0) > 0;
          ASSERT_FALSE(Asserts::gotAssert) << "shape " << shape << " frame " << f;
        }
  }
  EXPECT_GT(drawn, 0u);
}

TEST_P(GeneratedShapes, EveryGroundTileFrameDraws) {
  // Shapes below FIRST_OBJECT_SHAPE are ground tiles and go through DrawCachedFloor. A shape
  // without frames simply draws nothing.
  for (uint16_t shape = 0; shape < FIRST_OBJECT_SHAPE; ++shape) {
    const uint32_t n = CountFrames(shape);
    EXPECT_LE(n, MAX_TILE_FRAMES);
    for (uint16_t f = 0; f < n; ++f) DrawCachedFloor(8, 8, shape, f);
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedShapes, LargeRecordsAreDrawnFrameByFrameAndNeverCached) {
  int large = 0;
  for (uint32_t shape = FIRST_OBJECT_SHAPE; shape < std::min<uint32_t>(records(), NB_SHAPES); ++shape) {
    // Records of 65536 bytes and more are the ones the cache refuses.
    if (Shapes::shapeFile->getSize(shape) < 65536) continue;
    ++large;
    TShapeRecord rec;
    // For such a record LoadInCache returns false and hands back only the header, so the frames
    // have to be fetched one at a time when drawn.
    EXPECT_FALSE(LoadInCache(static_cast<int32_t>(shape), rec));
    EXPECT_EQ(rec.bytes.size(), SHAPE_HEADER_BYTES);
    size_t drawn = 0;
    for (uint32_t f = 0; f < CountFrames(static_cast<int32_t>(shape)); ++f) {
      clear(0);
      DrawCachedShape(160, 190, static_cast<int16_t>(shape), static_cast<int16_t>(f), 0, 0);
      drawn += pixelsNot(0);
    }
    EXPECT_GT(drawn, 0u) << shape;
    // Checked after the drawing, so it also shows that DrawCachedShape did not put the record into
    // the cache.
    EXPECT_FALSE(Cache::cache_shape[shape]);
  }
  EXPECT_GE(large, 1) << "the generated archive holds a record of more than 70,000 bytes";
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedShapes, EveryAnimationKindDrawsAtEveryTick) {
  bool kinds[16] = {};
  for (uint16_t shape = FIRST_OBJECT_SHAPE; shape < NB_SHAPES && shape < records(); ++shape) {
    if (!isAnimated(shape)) continue;
    kinds[getAnimationType(shape)] = true;
    const uint32_t n = CountFrames(shape);
    for (int32_t tick = 1; tick < 40; ++tick)
      for (uint32_t f = 0; f < n; f += 3) DrawCachedShape(100, 100, static_cast<int16_t>(shape), static_cast<int16_t>(f), tick, 0);
  }
  // Without this the loop above could pass with a kind that no shape in the archive has.
  for (int k = 0; k < 16; ++k) EXPECT_TRUE(kinds[k]) << "animation kind " << k;
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedShapes, TranslucentShapesBlendThroughTheTables) {
  int translucent = 0;
  for (uint16_t shape = FIRST_OBJECT_SHAPE; shape < NB_SHAPES && shape < records(); ++shape) {
    if (!hasTransparency(shape)) continue;
    ++translucent;
    // The background colour is the index looked up in the blend tables, so a blended pixel must
    // show t[17] for one of them.
    clear(17);
    DrawCachedShape(100, 100, static_cast<int16_t>(shape), 0, 0, 0);
    bool blended = false;
    // Pixels still at 17 are excluded, because a table that maps 17 to itself would otherwise make
    // the untouched background count as blended.
    for (int i = 0; i < Screen::vmemX * BUFFER_ROWS && !blended; ++i)
      for (const TXForm& t : Shapes::xfTable) blended |= Screen::videoMem[i] != 17 && Screen::videoMem[i] == t[17];
    EXPECT_TRUE(blended) << shape;
  }
  EXPECT_GE(translucent, 1);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, GeneratedShapes, ::testing::Values("bg", "si"));
}  // namespace
