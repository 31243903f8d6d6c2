#include "graphics/ViewArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/Screen.h"
#include "graphics/ShapeArchive.h"
#include "shell/Common.h"

using shapebytes::Frame;

namespace {
// Shapes of the test archive: each coded shape draws one pixel of its own colour at its reference
// point.
constexpr uint16_t GRASS = 3;            // ground tile, 2 frames: colours 60 and 61
constexpr uint16_t FLAT = 150;           // 1 x 1, height 0
constexpr uint16_t CRATE = 151;          // 1 x 1, height 1
constexpr uint16_t TABLE = 152;          // 3 x 2 tiles, height 2
constexpr uint16_t FOUNTAIN = 153;       // animated, 2 frames
constexpr uint16_t FLAT2 = 154;          // another flat one
constexpr uint16_t COLOUR_BASE = 100;    // shape s draws colour s - COLOUR_BASE (frame 1: + 100)

std::vector<uint8_t> dot(uint16_t shape, int nFrames = 1) {
  std::vector<std::vector<uint8_t>> f;
  for (int i = 0; i < nFrames; ++i)
    f.push_back(Frame(0, 0, 0, 0).plain(0, 0, {static_cast<uint8_t>(shape - COLOUR_BASE + 100 * i)}).bytes());
  return shapebytes::record(f);
}

// The crate also has a pixel two to the right of its reference point, over the next tile.
std::vector<uint8_t> crate() {
  const auto c = static_cast<uint8_t>(CRATE - COLOUR_BASE);
  return shapebytes::record({Frame(2, 0, 0, 0).plain(0, 0, {c}).plain(2, 0, {c}).bytes()});
}

class ViewAreaTest : public ShapeArchiveTest {
 protected:
  void SetUp() override {
    std::vector<std::vector<uint8_t>> records(410);
    records[GRASS] = std::vector<uint8_t>(64, 60);
    records[GRASS].resize(128, 61);
    for (uint16_t s : {FLAT, TABLE, FLAT2}) records[s] = dot(s);
    records[CRATE] = crate();
    records[FOUNTAIN] = dot(FOUNTAIN, 2);
    shapebytes::Tfa tfa;
    tfa.size(CRATE, 0, 0, 1).size(TABLE, 2, 1, 2).animated(FOUNTAIN, 0);
    startArchive(records, tfa);
  }
  // The only chunk of a 1 x 1 area showing 16 x 16 tiles, without ground.
  static TChunkArea& bareChunk(TViewArea& area) {
    area.setWidthHeight(16, 16);
    TChunkArea& c = area.getChunkArea(0, 0);
    for (auto& row : c.floor) row.fill(NO_FLOOR);
    return c;
  }
  static std::vector<uint16_t> order(const TShapeList& items) {
    std::vector<uint16_t> out;
    for (const auto& i : items) out.push_back(i.shapeID);
    return out;
  }
};

TEST_F(ViewAreaTest, ItemSizesComeFromTheShapeAttributes) {
  const TShapeItem table{makeShapeID(TABLE, 3, true), 0, 0, 0};
  EXPECT_EQ(table.dx(), 2);
  EXPECT_EQ(table.dy(), 1);
  EXPECT_EQ(table.dz(), 2);
}

TEST_F(ViewAreaTest, ComparAppliesItsRulesInOrder) {
  struct Case {
    const char* rule;
    TShapeItem i1, i2;
    int want;
  } cases[] = {
      {"1: i2 stands on i1", {CRATE, 5, 5, 0}, {CRATE, 5, 5, 1}, -1},
      {"1: flat items on the same tile", {FLAT, 5, 5, 0}, {FLAT, 5, 5, 0}, -1},
      {"2: i1 stands on i2", {CRATE, 5, 5, 3}, {TABLE, 5, 5, 1}, 1},
      {"3: i1 behind i2's footprint", {CRATE, 5, 3, 0}, {TABLE, 6, 5, 0}, -1},
      {"3 with i1 in i2's column", {CRATE, 6, 3, 0}, {TABLE, 6, 5, 0}, -1},
      {"3 needs i1.x <= i2.x", {CRATE, 7, 3, 0}, {TABLE, 6, 5, 0}, 0},
      {"4: i1 left of i2's footprint", {CRATE, 3, 5, 0}, {TABLE, 6, 5, 0}, -1},
      {"4 needs i1.y <= i2.y", {CRATE, 3, 6, 0}, {TABLE, 6, 5, 0}, 0},
      {"5: i2 behind i1's footprint", {TABLE, 6, 5, 0}, {CRATE, 4, 3, 0}, 1},
      {"5 needs the footprints' left edges in order", {TABLE, 6, 5, 0}, {CRATE, 6, 3, 0}, 0},
      {"6: i2 left of i1's footprint", {TABLE, 6, 5, 0}, {CRATE, 3, 4, 0}, 1},
      {"6 needs the footprints' top edges in order", {TABLE, 6, 5, 0}, {CRATE, 3, 5, 0}, 0},
      {"7: overlapping footprints", {CRATE, 5, 5, 0}, {CRATE, 5, 5, 0}, 0},
      {"7: overlap at the table's corner", {CRATE, 4, 4, 0}, {TABLE, 6, 5, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compar(c.i1, c.i2), c.want) << c.rule;
}

TEST_F(ViewAreaTest, PushShapeKeepsTheDrawingOrder) {
  TShapeList items;
  pushShape(items, CRATE, 5, 5, 0);
  pushShape(items, makeShapeID(CRATE, 1), 5, 5, 0);  // same tile and lift, has height: after
  EXPECT_EQ(order(items), (std::vector<uint16_t>{CRATE, makeShapeID(CRATE, 1)}));

  TShapeList flats;
  pushShape(flats, FLAT, 5, 5, 0);
  pushShape(flats, FLAT2, 5, 5, 0);  // flat on a flat one: before, by rule 1
  EXPECT_EQ(order(flats), (std::vector<uint16_t>{FLAT2, FLAT}));

  TShapeList stack;
  pushShape(stack, CRATE, 5, 5, 2);
  pushShape(stack, FLAT, 5, 5, 0);  // under the crate standing on it at lift 2
  EXPECT_EQ(order(stack), (std::vector<uint16_t>{FLAT, CRATE}));

  TShapeList row;  // nothing orders them: the order of insertion stays
  pushShape(row, CRATE, 5, 5, 0);
  pushShape(row, TABLE, 6, 5, 0);
  pushShape(row, makeShapeID(CRATE, 2), 5, 5, 0);
  EXPECT_EQ(order(row), (std::vector<uint16_t>{CRATE, TABLE, makeShapeID(CRATE, 2)}));
}

TEST_F(ViewAreaTest, DrawPutsGroundFirstThenItemsInTheProjection) {
  TViewArea area(2, 1);
  area.setTopLeft(-2, 0);
  area.setWidthHeight(25, 25);
  TChunkArea& left = area.getChunkArea(0, 0);
  TChunkArea& right = area.getChunkArea(1, 0);
  for (auto& row : left.floor) row.fill(NO_FLOOR);
  for (auto& row : right.floor) row.fill(NO_FLOOR);
  left.floor[3][4] = GRASS;
  right.floor[3][0] = makeShapeID(GRASS, 1);
  pushShape(left.items, CRATE, 15, 3, 0);  // its right pixel lies on the next chunk's ground
  pushShape(right.items, TABLE, 2, 6, 0);
  pushShape(right.items, CRATE, 8, 12, 5);  // at the lift limit

  std::memset(Screen::videoMem, 9, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS);
  EXPECT_FALSE(area.draw(0));
  EXPECT_EQ(px(16, 24), 60);  // tile (4 - 2, 3) of the left chunk
  EXPECT_EQ(px(23, 31), 60);
  EXPECT_EQ(px(15, 24), 9);    // untouched where no ground is
  EXPECT_EQ(px(112, 24), 61);  // tile (16 - 2, 3) of the right chunk
  // The crate on tile (13, 3): reference point (8 * 13 + 7, 8 * 3 + 7), over the ground of tile 14.
  EXPECT_EQ(px(111, 31), CRATE - COLOUR_BASE);
  EXPECT_EQ(px(113, 31), CRATE - COLOUR_BASE);
  EXPECT_EQ(px(8 * 16 + 7, 8 * 6 + 7), TABLE - COLOUR_BASE);
  const int liftedX = 8 * 22 + 7 - 20, liftedY = 8 * 12 + 7 - 20;
  EXPECT_EQ(px(liftedX, liftedY), 9);
  EXPECT_FALSE(Asserts::gotAssert);

  Common::liftLimit = 6;
  area.draw(0);
  EXPECT_EQ(px(liftedX, liftedY), CRATE - COLOUR_BASE);
}

TEST_F(ViewAreaTest, ItemsOutsideTheViewAreSkippedByTheirReferenceTile) {
  TViewArea area(1, 1);
  area.setTopLeft(-5, 0);
  area.setWidthHeight(10, 10);
  TChunkArea& c = area.getChunkArea(0, 0);
  for (auto& row : c.floor) row.fill(NO_FLOOR);
  pushShape(c.items, FOUNTAIN, 4, 2, 0);  // tile (-1, 2): left of the view
  pushShape(c.items, CRATE, 15, 2, 0);    // tile (10, 2): right of the view
  EXPECT_FALSE(area.draw(1));             // the animated one was not drawn
  EXPECT_EQ(px(87, 23), CRATE - COLOUR_BASE);

  Screen::reset();
  area.setClip(true);
  area.draw(1);
  EXPECT_EQ(px(87, 23), 0);
}

TEST_F(ViewAreaTest, DrawTellsWhenAnAnimatedItemIsShown) {
  TViewArea area(1, 1);
  TChunkArea& c = bareChunk(area);
  pushShape(c.items, FOUNTAIN, 2, 2, 0);
  EXPECT_TRUE(area.draw(0));
  EXPECT_EQ(px(23, 23), FOUNTAIN - COLOUR_BASE);
  EXPECT_TRUE(area.draw(1));
  EXPECT_EQ(px(23, 23), FOUNTAIN - COLOUR_BASE + 100);
}

TEST_F(ViewAreaTest, AGroundTileInTheItemListIsAFailedCheckAndNotDrawn) {
  TViewArea area(1, 1);
  TChunkArea& c = bareChunk(area);
  pushShape(c.items, GRASS, 2, 2, 0);
  area.draw(0);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(px(16, 16), 0);
  EXPECT_EQ(px(23, 23), 0);
}

TEST_F(ViewAreaTest, ReinitEmptiesTheListsAndKeepsTheFloors) {
  TViewArea area(4, 3);
  EXPECT_EQ(area.getChunkArea(3, 2).floor[15][15], 0);  // floors start as tile 0
  area.getChunkArea(3, 2).floor[1][1] = GRASS;
  pushShape(area.getChunkArea(3, 2).items, CRATE, 1, 1, 0);
  pushShape(area.getChunkArea(0, 0).items, CRATE, 1, 1, 0);
  EXPECT_EQ(area.itemCount(), 2u);
  area.reinit();
  EXPECT_EQ(area.itemCount(), 0u);
  EXPECT_EQ(area.getChunkArea(3, 2).floor[1][1], GRASS);
}
}  // namespace
