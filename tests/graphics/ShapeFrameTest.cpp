/*
 * Draws small shape frames, built byte by byte with the Frame and Packet helpers, and compares the
 * pixels found in Screen::videoMem with lists worked out by hand. One part covers placement: span
 * offsets, the flags that shift the reference point, clipping, rotation and translucent colours.
 * The other feeds in damaged frames and records, where a failed check has to set
 * Asserts::gotAssert and only pixels decoded before the damage may show. Screen, Shapes and
 * Asserts are global state, so tests that draw several cases clear what the last one left before
 * they compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "support/ShapeBytes.h"
#include "support/TestSupport.h"

using shapebytes::Frame;
using shapebytes::Packet;

namespace {
class ShapeFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    Screen::reset();
    Shapes::reset();
  }
  void TearDown() override { Screen::reset(); }

  // The row stride is the current Screen::vmemX, so the same coordinates mean another byte after
  // changeVmemX. Nothing is range checked here; x and y must lie inside the buffer.
  static uint8_t px(int x, int y) { return Screen::videoMem[y * Screen::vmemX + x]; }
  static std::vector<uint8_t> buffer() {
    return {Screen::videoMem, Screen::videoMem + Screen::vmemX * BUFFER_ROWS};
  }
  // Pixels that differ from 0, as (x, y, colour).
  static std::vector<std::array<int, 3>> drawn() {
    // Pixels are collected row by row, left to right, and expected lists must be in that order. A
    // pixel of colour 0 can't be told from an untouched one, so the frames here use other colours.
    std::vector<std::array<int, 3>> out;
    for (int y = 0; y < BUFFER_ROWS; ++y)
      for (int x = 0; x < Screen::vmemX; ++x)
        if (px(x, y)) out.push_back({x, y, px(x, y)});
    return out;
  }

  TempDir dir_{true};  // TARVELIN.LOG of the failed checks lands here
};

using Pixels = std::vector<std::array<int, 3>>;

TEST_F(ShapeFrame, PlainAndCodedSpansLandAtTheirOffsets) {
  // The extents come in the order xRight, xLeft, yAbove, yBelow. Span offsets count from the
  // reference point: -2, -1 at (50, 40) starts at (48, 39). In the coded span the repeat packet
  // fills columns 49 and 50, and the literal packet goes on at 51.
  auto f = Frame(3, 2, 1, 1)
               .plain(-2, -1, {11, 12, 13})
               .coded(-1, 0, {Packet::fill(2, 20), Packet::literal({21, 22})})
               .bytes();
  DrawShapeFrame(50, 40, f, 0);
  EXPECT_EQ(drawn(), (Pixels{{48, 39, 11}, {49, 39, 12}, {50, 39, 13},
                             {49, 40, 20}, {50, 40, 20}, {51, 40, 21}, {52, 40, 22}}));
  EXPECT_FALSE(Asserts::gotAssert);
}

// With addOffset the reference point moves by xLeft and yAbove, to (103, 104); with subOffset it
// moves back by xRight and yBelow, to (95, 98). When both are set addOffset wins. The width is
// xRight + xLeft, here 8, and the result is 0 without retWidth. Rotation doesn't swap the two
// parts of the offset.
TEST_F(ShapeFrame, OffsetFlagsMoveTheReferencePointAndRetWidthGivesTheWidth) {
  // xRight 5, xLeft 3, yAbove 4, yBelow 2: one pixel at the reference point.
  auto f = Frame(5, 3, 4, 2).plain(0, 0, {7}).bytes();
  struct Case {
    TDrawFlags flags;
    int x, y;
    int16_t result;
  } cases[] = {{0, 100, 100, 0},
               {flagBit(addOffset), 103, 104, 0},
               {flagBit(subOffset), 95, 98, 0},
               {static_cast<TDrawFlags>(flagBit(addOffset) | flagBit(subOffset)), 103, 104, 0},
               {static_cast<TDrawFlags>(flagBit(addOffset) | flagBit(retWidth)), 103, 104, 8},
               {static_cast<TDrawFlags>(flagBit(addOffset) | flagBit(rotated)), 103, 104, 0}};
  for (const auto& c : cases) {
    // The pixel of the previous case would otherwise still be in the list.
    Screen::reset();
    EXPECT_EQ(DrawShapeFrame(100, 100, f, c.flags), c.result) << int(c.flags);
    EXPECT_EQ(drawn(), (Pixels{{c.x, c.y, 7}})) << int(c.flags);
  }
}

TEST_F(ShapeFrame, FontGlyphsAdvanceByTheirWidth) {
  auto glyph = Frame(2, 1, 0, 0).plain(-1, 0, {9, 9, 9}).bytes();
  int x = 10;
  // The glyph is 2 + 1 = 3 wide and addOffset makes its leftmost pixel land on x itself. With one
  // blank column added each step is 4, so the glyphs start at 10, 14 and 18.
  for (int i = 0; i < 3; ++i) x += DrawShapeFrame(static_cast<int16_t>(x), 0, glyph, flagBit(addOffset) | flagBit(retWidth)) + 1;
  EXPECT_EQ(x, 10 + 3 * 4);
  for (int col : {10, 11, 12, 14, 15, 16, 18, 19, 20}) EXPECT_EQ(px(col, 0), 9) << col;
  EXPECT_EQ(px(13, 0), 0);
}

TEST_F(ShapeFrame, FrameWithoutSpansDrawsNothing) {
  DrawShapeFrame(10, 10, Frame(4, 4, 4, 4).bytes(), 0);
  EXPECT_TRUE(drawn().empty());
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeFrame, EachRunIsClippedOnItsOwn) {
  // Six different colours show which end of the run was cut: at x = -4 the first four are lost and
  // 5 and 6 land in columns 0 and 1.
  const std::vector<uint8_t> ramp = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    int16_t vmemX;
    int16_t cx, cy;
    bool rotate;
    Pixels want;
  } cases[] = {
      {"left edge loses -x pixels", 200, -4, 5, false, {{0, 5, 5}, {1, 5, 6}}},
      {"right edge cuts the run", 200, 197, 5, false, {{197, 5, 1}, {198, 5, 2}, {199, 5, 3}}},
      {"wide buffer right edge", 320, 317, 0, false, {{317, 0, 1}, {318, 0, 2}, {319, 0, 3}}},
      {"row 200 is never drawn, even 320 wide", 320, 10, 200, false, {}},
      {"row above the buffer", 200, 10, -1, false, {}},
      {"run right of the buffer", 200, 200, 3, false, {}},
      {"transposed top edge loses -y pixels", 200, 5, -5, true, {{5, 0, 6}}},
      {"transposed bottom edge", 200, 5, 197, true, {{5, 197, 1}, {5, 198, 2}, {5, 199, 3}}},
      {"transposed left of the buffer", 200, -1, 10, true, {}},
      {"transposed column 200", 200, 200, 10, true, {}},
  };
  // The extents are all 0 although the run is six pixels long, so clipping has to go by the run
  // itself.
  auto f = Frame(0, 0, 0, 0).plain(0, 0, ramp).bytes();
  for (const auto& c : cases) {
    // The width must change before the clearing below, which takes its size from vmemX.
    changeVmemX(c.vmemX);
    std::memset(Screen::videoMem, 0, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
    DrawShapeFrame(c.cx, c.cy, f, c.rotate ? flagBit(rotated) : 0);
    EXPECT_EQ(drawn(), c.want) << c.what;
  }
}

TEST_F(ShapeFrame, PacketsAreClippedOneByOneAndAdvanceByTheirFullCount) {
  // The span starts 3 left of the buffer: the repeat packet of 4 keeps one pixel, the literal
  // packet that follows starts at column 1 whole.
  auto f = Frame(0, 0, 0, 0).coded(0, 0, {Packet::fill(4, 30), Packet::literal({31, 32})}).bytes();
  // If the position advanced only by the one visible pixel, the literal packet would start at
  // column -2 and vanish.
  DrawShapeFrame(-3, 0, f, 0);
  EXPECT_EQ(drawn(), (Pixels{{0, 0, 30}, {1, 0, 31}, {2, 0, 32}}));
}

TEST_F(ShapeFrame, RotatedIsTheMirrorImageAboutTheDiagonal) {
  auto f = Frame(4, 3, 2, 3)
               .plain(-3, -2, {1, 2, 3, 4, 5})
               .coded(-1, 0, {Packet::fill(3, 6), Packet::literal({7, 8, 9})})
               .plain(2, 3, {10})
               .bytes();
  const int cx = 60, cy = 70;
  DrawShapeFrame(cx, cy, f, 0);
  const auto straight = drawn();
  Screen::reset();
  DrawShapeFrame(cx, cy, f, flagBit(rotated));
  Pixels mirrored;
  // An offset (dx, dy) from the reference point becomes (dy, dx): colour 1, drawn straight at (57,
  // 68), is expected at (58, 67).
  for (const auto& p : straight) mirrored.push_back({cx + (p[1] - cy), cy + (p[0] - cx), p[2]});
  // Swapping the axes breaks the row by row order that drawn() gives, so the list is sorted by y,
  // then x.
  std::sort(mirrored.begin(), mirrored.end(), [](const auto& a, const auto& b) {
    return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0];
  });
  // 5 + 6 + 1 pixels, none overlapping; this also keeps two empty pictures from passing as equal.
  EXPECT_EQ(straight.size(), 12u);
  EXPECT_EQ(drawn(), mirrored);
}

TEST_F(ShapeFrame, TranslucentColoursBlendThePixelUnderThem) {
  for (int t = 0; t < XFORM_TABLES; ++t)
    for (int c = 0; c < 256; ++c) Shapes::xfTable[t][c] = static_cast<uint8_t>((c + 16 * t + 1) & 0xFF);
  std::memset(Screen::videoMem, 17, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
  auto f = Frame(0, 0, 0, 0)
               .plain(0, 0, {240, 237, 238, 254, 255})
               .coded(0, 1, {Packet::fill(2, 240), Packet::fill(2, 100), Packet::literal({254, 3})})
               .bytes();
  DrawShapeFrame(10, 10, f, flagBit(transparency));
  const uint8_t under = 17;
  // The table is chosen by the colour's distance from XFORM_LAST and indexed by the pixel
  // underneath. Colour 240 takes table 14, which turns 17 into 17 + 224 + 1 = 242.
  auto blend = [&](int c) { return Shapes::xfTable[XFORM_LAST - c][under]; };
  EXPECT_EQ(px(10, 10), Shapes::xfTable[14][17]);
  EXPECT_EQ(px(10, 10), blend(240));
  EXPECT_EQ(px(11, 10), 237);
  EXPECT_EQ(px(12, 10), blend(238));  // table 16
  EXPECT_EQ(px(13, 10), blend(254));  // table 0
  EXPECT_EQ(px(14, 10), 255);         // no table: stored as it is
  const uint8_t row1[] = {blend(240), blend(240), 100, 100, blend(254), 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(px(10 + i, 11), row1[i]) << i;

  // Without the flag every colour is stored.
  DrawShapeFrame(10, 10, f, 0);
  EXPECT_EQ(px(10, 10), 240);
  EXPECT_EQ(px(13, 10), 254);
}

TEST_F(ShapeFrame, TranslucentRotatedRunsBlendToo) {
  // With every entry the same, this test depends only on which colours blend, not on the table
  // chosen.
  for (auto& t : Shapes::xfTable) t.fill(99);
  auto f = Frame(0, 0, 0, 0).plain(0, 0, {240, 5}).bytes();
  DrawShapeFrame(3, 3, f, flagBit(transparency) | flagBit(rotated));
  EXPECT_EQ(drawn(), (Pixels{{3, 3, 99}, {3, 4, 5}}));
}

// Damaged frames: the check is logged, what came before stays, nothing after is drawn.
TEST_F(ShapeFrame, DamagedFramesStopAtTheDamage) {
  auto good = Frame(0, 0, 0, 0).plain(0, 0, {1, 2}).bytes();
  good.resize(good.size() - 2);  // drop the end word
  std::vector<uint8_t> bigFirst = Frame(0, 0, 0, 0).bytes();
  bigFirst[8] = 0x02;
  bigFirst[9] = 0x80;  // first span word 0x8002
  // Zero offsets and two pixels follow the word, so accepting it would leave something to draw.
  bigFirst.insert(bigFirst.end(), {0, 0, 0, 0, 9, 9});

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Pixels want;
  } cases[] = {
      {"header cut short", {1, 0, 2, 0, 3}, {}},
      {"no end word", good, {{20, 20, 1}, {21, 20, 2}}},
      {"plain span past the end", [] {
         auto b = Frame(0, 0, 0, 0).plain(0, 0, {1}).plain(0, 1, {4, 5, 6}).bytes();
         // Cuts the end word and two of the three pixels. The 4 is still there but isn't drawn: a
         // span that doesn't fit is dropped whole.
         b.resize(b.size() - 4);
         return b;
       }(), {{20, 20, 1}}},
      {"literal packet past the end", [] {
         auto b = Frame(0, 0, 0, 0).coded(0, 0, {Packet::fill(2, 3), Packet::literal({4, 5, 6})}).bytes();
         // Cuts the end word and the 6; the packet is dropped whole, while the repeat packet
         // before it stays.
         b.resize(b.size() - 3);
         return b;
       }(), {{20, 20, 3}, {21, 20, 3}}},
      {"repeat packet without its colour", [] {
         auto b = Frame(0, 0, 0, 0).coded(0, 0, {Packet::fill(2, 3)}).bytes();
         b.resize(b.size() - 3);
         return b;
       }(), {}},
      {"span offsets cut short", [] {
         auto b = Frame(0, 0, 0, 0).plain(0, 0, {1}).bytes();
         // Ten bytes hold the four extents and the span word, but no offsets.
         b.resize(10);
         b[8] = 2;
         return b;
       }(), {}},
      {"first span word of 32768 or more", bigFirst, {}},
  };
  for (const auto& c : cases) {
    Screen::reset();
    // Without this a failed check in one case would satisfy the next.
    Asserts::reset();
    DrawShapeFrame(20, 20, c.bytes, 0);
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
    EXPECT_EQ(drawn(), c.want) << c.what;
  }
}

TEST_F(ShapeFrame, GetShapeFrameFindsFramesAndRefusesTablesThatLie) {
  auto f0 = Frame(0, 0, 0, 0).plain(0, 0, {1}).bytes();
  auto f1 = Frame(0, 0, 0, 0).plain(0, 0, {2, 2}).bytes();
  auto rec = shapebytes::record({f0, f1});
  const auto size = static_cast<int32_t>(rec.size());
  // The count comes from the first offset: the table starts at byte 4 with 4 bytes an entry, so an
  // offset of 12 means (12 - 4) / 4 = 2 frames.
  EXPECT_EQ(codedFrameCount(rec), 2u);

  auto frame1 = GetShapeFrame(rec, size, 1);
  ASSERT_EQ(frame1.size(), f1.size());
  EXPECT_TRUE(std::equal(frame1.begin(), frame1.end(), f1.begin()));
  EXPECT_FALSE(Asserts::gotAssert);

  auto wrongSize = rec;
  wrongSize[0] ^= 1;
  auto pastEnd = rec;
  pastEnd[8] = 0xF0;  // frame 1 at 240, beyond the record
  auto longTable = rec;
  longTable[4] = 0x40;  // frame 0 at 0x40: 15 frames announced, the table is 2 entries
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t size;
    int16_t frame;
  } cases[] = {{"frame beyond the count", rec, size, 2},    {"negative frame", rec, size, -1},
               {"size field differs", wrongSize, size, 0},  {"size of zero", rec, 0, 0},
               {"offset past the end", pastEnd, size, 1},   {"table runs past the record", longTable, size, 14}};
  for (const auto& c : cases) {
    Asserts::reset();
    EXPECT_TRUE(GetShapeFrame(c.bytes, c.size, c.frame).empty()) << c.what;
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
  }
}

TEST_F(ShapeFrame, FloorTilesAreCopiedWholeAndCutAtTheBufferEdge) {
  std::array<uint8_t, TILE_FRAME_BYTES> tile;
  // Values run from 1 to 64, so no tile pixel is 0 and drawn() counts them all.
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i + 1);
  DrawFloor(8, 16, tile);
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 8; ++l) EXPECT_EQ(px(8 + l, 16 + k), tile[k * 8 + l]);
  EXPECT_EQ(drawn().size(), 64u);
  Screen::reset();
  // Only 4 columns and 4 rows fit before 200, which leaves 16 pixels.
  DrawFloor(196, 196, tile);
  EXPECT_EQ(drawn().size(), 16u);
  EXPECT_EQ(px(199, 199), tile[3 * 8 + 3]);
}
}  // namespace
