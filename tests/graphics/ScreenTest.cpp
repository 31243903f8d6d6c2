/*
 * Checks the drawing primitives, the palette fade and the text output against pictures and values
 * worked out in the tests. The primitives work on shared static state: some write to the work
 * buffer Screen::videoMem, others straight to the screen that FakePlatform keeps, and copyScreen
 * links the two. The fixtures put that state into a known start before their tests run, so these
 * do not depend on their order. The fade tests read the palettes the fake has recorded, and the
 * text test reads back the character rows of a headless machine.
 */
#include "graphics/Screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "gamefiles/U7Files.h"
#include "graphics/FakePlatform.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {
class ScreenPrimitives : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    Screen::reset();
  }
  // The screen pixels of colour col, as (x, y).
  std::set<std::pair<int, int>> pixelsOf(uint8_t col) const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < SCREEN_H; ++y)
      for (int x = 0; x < SCREEN_W; ++x)
        if (fake.px(x, y) == col) out.insert({x, y});
    return out;
  }
  // Corners are added twice and the set merges them. With sy = 0 the first loop would add row y -
  // 1, so a height of 0 cannot be described here and its expected picture is given with sy = 1.
  static std::set<std::pair<int, int>> outline(int x, int y, int sx, int sy) {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < sx; ++i) out.insert({x + i, y}), out.insert({x + i, y + sy - 1});
    for (int j = 0; j < sy; ++j) out.insert({x, y + j}), out.insert({x + sx - 1, y + j});
    return out;
  }
  FakePlatform fake;
};

TEST_F(ScreenPrimitives, ChangingToTheSameWidthKeepsThePicture) {
  Screen::videoMem[123] = 77;
  uint8_t* before = Screen::videoMem;
  changeVmemX(VMEM_PANEL);
  EXPECT_EQ(Screen::videoMem, before);
  EXPECT_EQ(Screen::videoMem[123], 77);

  changeVmemX(VMEM_FULL);
  EXPECT_EQ(Screen::vmemX, VMEM_FULL);
  Screen::videoMem[VMEM_FULL * BUFFER_ROWS - 1] = 5;  // the whole 64,000 bytes are there
  changeVmemX(VMEM_PANEL);
  EXPECT_EQ(Screen::vmemX, VMEM_PANEL);

  changeVmemX(400);  // wider than the screen: refused
  EXPECT_EQ(Screen::vmemX, VMEM_PANEL);
}

TEST_F(ScreenPrimitives, CopyScreenCopiesTheWorkAreaRowByRow) {
  fake.pixels.fill(9);
  // x ^ y depends on both column and row, so a wrong row length or swapped rows would change the
  // picture; the last row holds 17 ^ 199 = 214 in column 17.
  for (int y = 0; y < BUFFER_ROWS; ++y)
    for (int x = 0; x < Screen::vmemX; ++x) Screen::videoMem[y * Screen::vmemX + x] = static_cast<uint8_t>(x ^ y);
  copyScreen();
  EXPECT_EQ(fake.px(0, 0), 0);
  EXPECT_EQ(fake.px(199, 3), 199 ^ 3);
  EXPECT_EQ(fake.px(17, 199), 17 ^ 199);
  EXPECT_EQ(fake.px(200, 3), 9);  // the side panel stays

  changeVmemX(VMEM_FULL);
  std::memset(Screen::videoMem, 4, SCREEN_BYTES);
  copyScreen();
  EXPECT_EQ(pixelsOf(4).size(), static_cast<size_t>(SCREEN_BYTES));
}

TEST_F(ScreenPrimitives, FillGrayIsACheckerboardAtEitherWidth) {
  // Both widths are even, so colours alternated simply along the buffer would start every row
  // alike and give stripes; row 1 and the last columns catch that.
  for (int16_t width : {VMEM_PANEL, VMEM_FULL}) {
    changeVmemX(width);
    fillGray();
    for (int y : {0, 1, 199})
      for (int x : {0, 1, width - 2, width - 1})
        EXPECT_EQ(Screen::videoMem[y * width + x], (x + y) % 2 == 0 ? 41 : 35) << width << " " << x << "," << y;
  }
}

TEST_F(ScreenPrimitives, DrawFrameNestsFourOutlines) {
  DrawFrame(200);
  const uint8_t colours[] = {13, 10, 7, 4};
  // Outline k lies k pixels in from every side: k = 3 covers 3..196 in both directions, so (4, 4)
  // is the first pixel inside.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pixelsOf(colours[k]), outline(k, k, 200 - 2 * k, 200 - 2 * k)) << k;
  EXPECT_EQ(fake.px(4, 4), 0);
  fake.pixels.fill(0);
  DrawFrame(312);
  EXPECT_EQ(pixelsOf(13), outline(0, 0, 312, 200));
}

TEST_F(ScreenPrimitives, DrawBoxClipsAtEveryEdge) {
  // Builds the expected picture by dropping the off-screen pixels of the full outline, so a cut
  // side stays open instead of being redrawn along the edge.
  auto box = [](int x, int y, int sx, int sy) {
    std::set<std::pair<int, int>> out;
    for (auto p : outline(x, y, sx, sy))
      if (p.first >= 0 && p.first < SCREEN_W && p.second >= 0 && p.second < SCREEN_H) out.insert(p);
    return out;
  };
  struct Case {
    int x, y, sx, sy;
    std::set<std::pair<int, int>> want;
  } cases[] = {
      {10, 20, 10, 10, outline(10, 20, 10, 10)},
      {10, -1, 5, 4, box(10, -1, 5, 4)},        // sides from row 0, bottom at row 2, no top
      {-1, 10, 5, 4, box(-1, 10, 5, 4)},        // no left side; rows from column 0, 4 pixels
      {-6, 10, 5, 4, {}},                       // nothing left of the screen remains
      {315, 10, 10, 3, box(315, 10, 10, 3)},    // cut at the right edge, no wrap onto row 11
      {100, 195, 10, 10, box(100, 195, 10, 10)},  // near the bottom: cut at row 199
      {50, 50, 7, 1, box(50, 50, 7, 1)},        // one row: the top row only
      {50, 50, 7, 0, box(50, 50, 7, 1)},
      {50, -3, 7, 1, {}},
  };
  for (const auto& c : cases) {
    fake.pixels.fill(0);
    DrawBox(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>(c.sx),
            static_cast<int16_t>(c.sy), 224);
    EXPECT_EQ(pixelsOf(224), c.want) << c.x << "," << c.y << " " << c.sx << "x" << c.sy;
  }
  // The spelled-out case: y = -1 keeps the sides and the bottom row only.
  fake.pixels.fill(0);
  DrawBox(10, -1, 3, 3, 224);
  EXPECT_EQ(pixelsOf(224), (std::set<std::pair<int, int>>{{10, 0}, {12, 0}, {10, 1}, {11, 1}, {12, 1}}));
}

TEST_F(ScreenPrimitives, FillBoxFillsAndStaysOnTheScreen) {
  FillBox(2, 3, 4, 2, 8);
  EXPECT_EQ(pixelsOf(8).size(), 8u);
  EXPECT_EQ(fake.px(5, 4), 8);
  EXPECT_EQ(fake.px(6, 4), 0);
  fake.pixels.fill(0);
  FillBox(316, 196, 10, 10, 8);
  EXPECT_EQ(pixelsOf(8).size(), 16u);
}

TEST_F(ScreenPrimitives, GrayZoneStipplesHalfThePixels) {
  // Width 85 gives 85 / 2 = 42 dots a row, at 10, 12 and so on up to 92; x = 94 is still inside
  // the zone but would be the 43rd dot.
  GrayZone(10, 20, 85, 3, 6);
  auto dots = pixelsOf(6);
  EXPECT_EQ(dots.size(), 3u * 42);
  EXPECT_TRUE(dots.count({10, 20}));  // even row from x1
  EXPECT_TRUE(dots.count({11, 21}));  // odd row from x1 + 1
  EXPECT_FALSE(dots.count({10, 21}));
  EXPECT_TRUE(dots.count({92, 20}));
  EXPECT_FALSE(dots.count({94, 20}));
  fake.pixels.fill(0);
  GrayZone(10, 20, 85, 0, 6);
  EXPECT_TRUE(pixelsOf(6).empty());
}

TEST_F(ScreenPrimitives, SideFlamesPairRowsFromTheMiddle) {
  sideFlames();
  // n is the distance from the middle pair of rows, 99 and 100. For n = 5, rows 94 and 105 show
  // 237 in column 203, 238 beside it, then 239, and 232 in columns 200 and 206, where the colour
  // wraps after eight.
  for (int n : {0, 5, 9, 99}) {
    const int b = n % 8;
    for (int y : {99 - n, 100 + n}) {
      EXPECT_EQ(fake.px(203, y), 232 + b) << y;
      EXPECT_EQ(fake.px(202, y), 232 + (b + 1) % 8);
      EXPECT_EQ(fake.px(204, y), 232 + (b + 1) % 8);
      EXPECT_EQ(fake.px(201, y), 232 + (b + 2) % 8);
      EXPECT_EQ(fake.px(205, y), 232 + (b + 2) % 8);
      EXPECT_EQ(fake.px(200, y), 232 + (b + 3) % 8);
      EXPECT_EQ(fake.px(206, y), 232 + (b + 3) % 8);
      EXPECT_EQ(fake.px(207, y), 0);
    }
  }
  EXPECT_EQ(pixelsOf(0).size(), static_cast<size_t>(SCREEN_BYTES - 7 * 200));
}
}  // namespace

namespace {
class PaletteFade : public ::testing::Test {
 protected:
  // Red must rise, green must fall and blue goes up or down by entry, so the steps are checked
  // with differences of both signs.
  void SetUp() override {
    for (int i = 0; i < 256; ++i) {
      U7Files::curPalette[i] = {0, 63, static_cast<uint8_t>(i % 64)};
      target[i] = {63, 0, 10};
    }
  }
  FakePlatform fake;
  TPalette target{};
};

TEST_F(PaletteFade, StepsMoveLinearlyAndEndOnTheNewPalette) {
  const TPalette start = U7Files::curPalette;
  slideToPalette(target, 10);
  ASSERT_EQ(fake.palettes.size(), 11u);
  EXPECT_EQ(fake.palettes[0][5].red, 6);     // 63 * 1 / 10
  EXPECT_EQ(fake.palettes[0][5].green, 57);  // 63 - 63 * 1 / 10, truncated toward zero
  // Index 4 is the fifth step. The difference is multiplied before it is divided: -63 * 5 / 10 is
  // -31, while dividing first would give -6 * 5 = -30 and a green of 33.
  EXPECT_EQ(fake.palettes[4][0].green, 32);  // 63 + (-315 / 10)
  EXPECT_EQ(fake.palettes[4][40].blue, 25);  // 40 + (-150 / 10)
  EXPECT_EQ(fake.palettes[9], target);
  EXPECT_EQ(fake.palettes[10], target);
  EXPECT_EQ(U7Files::curPalette, target);
  EXPECT_NE(start, target);
  // Each step waited for the clock to move on: at least ten ticks passed.
  EXPECT_GE(fake.looks / fake.ticksEvery, 10u);
}

TEST_F(PaletteFade, NoStepsSetsTheNewPaletteAtOnce) {
  slideToPalette(target, 0);
  ASSERT_EQ(fake.palettes.size(), 1u);
  EXPECT_EQ(fake.palettes[0], target);
  EXPECT_EQ(U7Files::curPalette, target);
}

TEST_F(PaletteFade, AWaitingKeyRunsEveryStepWithoutWaiting) {
  fake.keyWaiting = true;
  fake.ticksEvery = 1000000;  // the clock would never move on
  slideToPalette(target, 25);
  EXPECT_EQ(fake.palettes.size(), 26u);
  EXPECT_EQ(U7Files::curPalette, target);
}
}  // namespace

// Text that would reach past the screen's edge is cut at the last cell, both from outXY and from
// the echo of a typed line.
TEST(ScreenText, TextPastTheEdgeIsCutAtTheLastCell) {
  ScopedHeadless h("line ABCDEFGHIJKLMNOP\n");
  h.machine.enterGraphics();
  h.machine.outXY(37, 22, "xyzuvw", 15);
  h.machine.outXY(-1, 3, "ab", 15);
  h.machine.outXY(0, 25, "hidden", 15);
  // GotoXY counts from 1 and outXY from 0, so this is column 32 of row 24 in screenText. The line
  // is returned whole although only its first 8 letters fit.
  h.machine.GotoXY(33, 25);  // the last row, 8 cells from the right edge
  EXPECT_EQ(h.machine.readLine(), "ABCDEFGHIJKLMNOP");
  const auto text = h.machine.screenText();
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text[22].substr(36), " xyz");
  EXPECT_EQ(text[24].substr(32), "ABCDEFGH");
  EXPECT_EQ(text[3].substr(0, 2), "b ");
  // A blank row 23 shows that the text cut on row 22 did not wrap.
  EXPECT_EQ(text[23], std::string(40, ' '));
}
