// The program's own game-file classes read a generated world without a failed check: the
// generator and the readers were written apart, from the same layouts.

#include <gtest/gtest.h>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/flxFiles.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

constexpr int CANDLE = 194, HEARTH = 167, DRAGON = 219;

class ProgramReads : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    RecordingConsole console;
    world = generatedWorld("bg", "full", 1);
    setmainDir(world.string());
    startTFA();
    startTexts();
  }
  void TearDown() override {
    doneTexts();
    resetShellState();
  }
  fs::path world;
};

TEST_F(ProgramReads, TemplatesAndFixedItemsHoldTheirClassesOfShapes) {
  TChunksFile chunks;
  chunks.init();
  for (TChunkID id = 0; id < 3072; ++id) {
    const TChunk& c = *chunks.get(id);
    for (const auto& row : c)
      for (const auto& tile : row) ASSERT_TRUE(isChunkShape(tile)) << "template " << id;
  }
  chunks.done();
  for (TRegionID r = 0; r < 144; ++r) {
    TIFixFile fix(r);
    for (uint8_t cy = 0; cy < 16; ++cy)
      for (uint8_t cx = 0; cx < 16; ++cx) {
        MemBlock items;
        uint16_t len = 0;
        fix.getItems(cx, cy, items, len);
        for (uint16_t i = 0; i < len / 4; ++i) ASSERT_TRUE(isStaticShape(fixItemAt(items, i).shapeID)) << int(r);
      }
    fix.done();
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ProgramReads, NamesReadBackThroughTheTextRules) {
  Common::shapeType = CANDLE;
  EXPECT_EQ(getShapeTitle14(), "candle        ");
  Common::shapeType = HEARTH;
  EXPECT_EQ(getShapeTitle14(), "chemin\x82" "e      ");
  EXPECT_EQ(getText(static_cast<uint16_t>(1536)), "Combat");
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ProgramReads, TheLargeShapeIsReadFrameByFrame) {
  TFlxFile shapes("SHAPES.VGA", 'F');
  uint32_t total = shapes.getSize(DRAGON), sum = 0;
  ASSERT_GT(total, 70000u);
  MemBlock head;
  uint32_t size = 0;
  shapes.getHeader(DRAGON, head, size);
  uint32_t frames = (head.data()[4] | (head.data()[5] << 8)) / 4 - 1;
  for (uint32_t f = 0; f < frames; ++f) {
    MemBlock frame;
    uint16_t len = 0;
    shapes.getFrame(DRAGON, f, frame, len);
    EXPECT_EQ(len, shapes.getFrameSize(DRAGON, f));
    sum += len;
  }
  EXPECT_EQ(sum + 4 + 4 * frames, total);
  shapes.done();
  EXPECT_FALSE(Asserts::gotAssert);
}

}  // namespace
