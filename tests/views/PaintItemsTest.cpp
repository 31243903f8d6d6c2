// Painting with items as the user paints, on generated worlds of both editions: Ctrl+F10 in the
// edit view, a shape chosen, and a stroke with Ctrl and the left button held puts one item on
// every tile it passes, none twice and none between two strokes' ends, at random frames when R
// asks for them; the stroke is one step for Ctrl+Z, and a full item buffer stops it with one
// message.

#include <gtest/gtest.h>

#include <set>

#include "shell/Journal.h"
#include "views/EditViewWorld.h"

namespace {

class PaintItems : public EditViewWorld {
 protected:
  void SetUp() override {
    EditViewWorld::SetUp();
    openJournal();
    c = emptyTile(bufferedRegion(), 5, 6);
  }
  void TearDown() override {
    Journal::reset();
    EditViewWorld::TearDown();
  }
  Tile viewTile(int vx, int vy) const { return {c.x - 13 + vx, c.y - 13 + vy}; }
  static std::string at(int vx, int vy) { return std::to_string(vx * 8 + 3) + " " + std::to_string(vy * 8 + 3); }
  // A stroke from view tile (2, 2) right to (9, 2), then down to (9, 6) in one jump.
  static std::string stroke() {
    return "move " + at(2, 2) + "\nhold ctrl\npress left\nmove " + at(5, 2) + "\nmove " + at(9, 2) + "\nmove " + at(9, 6) +
           "\nrelease left\nfree ctrl\n";
  }
  std::set<std::pair<int, int>> strokeTiles() const {
    std::set<std::pair<int, int>> out;
    for (int x = 2; x <= 9; ++x) out.insert({x, 2});
    for (int y = 3; y <= 6; ++y) out.insert({9, y});
    return out;
  }
  // The game items of shape on the view's tiles: their view tiles, and every frame met.
  std::map<std::pair<int, int>, int> countsOf(TShapeType shape, std::set<TShapeFrame>* frames = nullptr) const {
    std::map<std::pair<int, int>, int> out;
    for (int vy = 0; vy < 25; ++vy)
      for (int vx = 0; vx < 25; ++vx)
        for (const Stood& s : itemsOn(viewTile(vx, vy)))
          if (shapeOf(s.item.shapeID) == shape) {
            ++out[{vx, vy}];
            if (frames) frames->insert(frameOf(s.item.shapeID));
          }
    return out;
  }
  // A game shape of many frames, as the picker's list offers it from the chest on.
  static TShapeType manyFrames() {
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (getRegItemSize(s) == ITEM6 && !isStaticShape(s) && !isContainer(s) && CountFrames(s) >= 4) return s;
    return 0;
  }
  // The picker's keys that bring shape s to the list's current line: F and the name.
  static std::string choose(TShapeType s) {
    Common::shapeType = static_cast<int16_t>(s);
    std::string name = getShapeTitle14();
    name.erase(name.find_last_not_of(' ') + 1);
    return "key f\nline " + name + "\n";
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, PaintItems, ::testing::Values("bg", "si"));

TEST_P(PaintItems, AStrokePutsOneItemOnEachTileItPassesAsOneStep) {
  const TShapeType shape = manyFrames();
  ASSERT_NE(shape, 0);
  const Files before = snapshot();
  edit("key Ctrl+F10\n" + choose(shape) + "key +\n" + stroke() + "shot painted\nkey Esc\n");
  std::map<std::pair<int, int>, int> expected;
  for (auto t : strokeTiles()) expected[t] = 1;
  EXPECT_EQ(countsOf(shape), expected) << "one on each tile, the jump down filled in";
  for (const Stood& s : itemsOn(viewTile(2, 2)))
    if (shapeOf(s.item.shapeID) == shape) {
      EXPECT_EQ(getLift(s.item), 1) << "at the lift set with +";
    }
  EXPECT_NE(readFileText(shots() / "painted.txt").substr(41 * 17 + 26, 14).find("paint items"), std::string::npos);
  EXPECT_EQ(worldValidity(), "valid\n");

  // A second stroke over the same tiles adds one more on each: strokes are counted apart.
  edit("key Ctrl+F10\n" + choose(shape) + stroke() + "key Esc\n");
  for (auto& e : expected) e.second = 2;
  EXPECT_EQ(countsOf(shape), expected);
  edit("key Ctrl+Z\n");
  for (auto& e : expected) e.second = 1;
  EXPECT_EQ(countsOf(shape), expected) << "one Ctrl+Z takes one stroke back";
  edit("key Ctrl+Z\n");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});
}

TEST_P(PaintItems, RGivesEachItemARandomFrameOfItsShape) {
  const TShapeType shape = manyFrames();
  edit("key Ctrl+F10\n" + choose(shape) + "key r\n" + stroke() + "key Esc\n");
  std::set<TShapeFrame> frames;
  EXPECT_EQ(countsOf(shape, &frames).size(), strokeTiles().size());
  EXPECT_GT(frames.size(), 1u) << "12 items of " << CountFrames(shape) << " frames";
  for (TShapeFrame f : frames) EXPECT_LT(f, CountFrames(shape));
}

TEST_P(PaintItems, AFullItemBufferStopsTheStrokeWithOneMessage) {
  const TShapeType shape = manyFrames();
  // Room for three items of one block.
  {
    TFileBatch batch(U7Files::mainDir);
    const Tile filler = emptyTile(bufferedRegion(), 1, 1);
    const TShapeID book = shapeOfClass(TFA_SPELLBOOK);
    while (IRegFile::itemNode.countFree >= 6)
      ASSERT_TRUE(MGameVw::addFGItem(filler.x, filler.y, book, 0, MGameVw::movedRecord(nullptr, filler.x, filler.y, book, 0)).done());
    batch.commit();
  }
  const int room = IRegFile::itemNode.countFree;
  const std::vector<std::string> shown = editWatching("key Ctrl+F10\n" + choose(shape) + stroke() + "key Esc\n");
  EXPECT_EQ(cut(shown, "Item buffer full"), std::vector<std::string>{"Item buffer full"});
  size_t painted = 0;
  for (const auto& [tile, n] : countsOf(shape)) painted += static_cast<size_t>(n);
  EXPECT_EQ(painted, static_cast<size_t>(room)) << "as many as the buffer held";
  EXPECT_EQ(worldValidity(), "valid\n");
}

}  // namespace
