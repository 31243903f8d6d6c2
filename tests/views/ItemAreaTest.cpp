// Many items at once on generated worlds of both editions, in both storage forms of the game
// items: the items of an area, deleted, copied and pasted (once and again), cut and moved, each
// read back tile by tile from the files and compared item by item with what stood at the source,
// contents included; each taken back whole by one undo; and the refusals, which change nothing.

#include <gtest/gtest.h>

#include <cstring>

#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "views/ItemArea.h"
#include "views/ItemOpsWorld.h"
#include "views/TileItems.h"

using MGameVw::TItemEdit;

namespace {

constexpr int W = 12, H = 10;

class ItemArea : public ::testing::TestWithParam<std::string> {
 protected:
  OpsWorld w{GetParam()};
  void SetUp() override {
    ::ItemArea::reset();
    Journal::open(U7Files::mainDir);
  }
  void TearDown() override { Journal::reset(); }

  // An area of W x H tiles around a container that holds a container, in a buffered region or
  // in a region kept as a file; a few static items are added in it.
  TTileRect areaWithNesting(TRegionID region) {
    Spot chest;
    EXPECT_TRUE(findItem(region, nestedContainer, chest));
    const Tile r0 = tileOf(region, 0, 0);
    const int32_t x1 = std::clamp(chest.tile.x - W / 2, r0.x, r0.x + REGION_TILES - W);
    const int32_t y1 = std::clamp(chest.tile.y - H / 2, r0.y, r0.y + REGION_TILES - H);
    const TShapeID wall = makeShapeID(shapeOfClass(TFA_STATIC), 1);
    EXPECT_TRUE(MGameVw::addFGItem(x1, y1, wall, 2, TRegItem{}).done());
    EXPECT_TRUE(MGameVw::addFGItem(x1 + W - 1, y1 + H - 1, wall, 0, TRegItem{}).done());
    EXPECT_TRUE(MGameVw::addFGItem(x1 + W - 1, y1 + H - 1, makeShapeID(shapeOfClass(TFA_STATIC), 0), 4, TRegItem{}).done());
    return {x1, y1, x1 + W - 1, y1 + H - 1};
  }
  static Tile topLeft(const TTileRect& r) { return {r.x1, r.y1}; }

  // Runs op as one journalled step; one undo then gives back every file as it was.
  void expectOneUndoTakesItBack(const Files& before, const char* what) {
    const Journal::TUndoResult u = Journal::undo();
    ASSERT_TRUE(u.done) << what << ": " << u.error;
    w.open();  // the modules read the files again, as the program does after an undo
    Journal::open(U7Files::mainDir);
    EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{}) << what;
  }
  TItemEdit step(const char* what, const std::function<TItemEdit()>& op) {
    Journal::beginStep(what);
    TItemEdit r = op();
    Journal::commitStep();
    EXPECT_EQ(r.message, "") << what;
    return r;
  }
  // Many additions at once, in one batch.
  template <typename Fill>
  void filled(Fill fill) {
    TFileBatch batch(U7Files::mainDir);
    fill();
    batch.commit();
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, ItemArea, ::testing::Values("bg", "si"));

}  // namespace

TEST_P(ItemArea, AnAreaHoldsExactlyTheItemsWhoseFootTilesLieInsideAndNoNPC) {
  for (TRegionID region : {bufferedRegion(), fileRegionWithNesting()}) {
    SCOPED_TRACE(region);
    const TTileRect area = areaWithNesting(region);
    // Just outside: a big item whose picture reaches into the area, and an NPC inside.
    const TShapeID big = shapeOfClass(TFA_STATIC);
    ASSERT_TRUE(MGameVw::addFGItem(area.x2 + 1, area.y2 + 1, big, 3, TRegItem{}).done());
    const std::vector<TAreaItem> items = itemsInArea(area);
    const std::vector<TileItems> inside = block(topLeft(area), W, H);
    EXPECT_EQ(items.size(), count(inside));
    for (const TAreaItem& it : items) {
      EXPECT_TRUE(area.contains(it.x, it.y));
      EXPECT_FALSE(isNPC(it.shapeID));
    }
    // Tile by tile, the same items in the same order.
    for (size_t k = 0; k < inside.size(); ++k) {
      const Tile t{area.x1 + static_cast<int32_t>(k % W), area.y1 + static_cast<int32_t>(k / W)};
      TileItems fromArea;
      for (const TAreaItem& it : itemsInArea({t.x, t.y, t.x, t.y}, true)) {
        if (it.isStatic) {
          fromArea.statics.push_back({it.shapeID, it.lift});
          continue;
        }
        Bytes e = entryOf(it.entry);
        e[1] = e[2] = 0;
        if (it.entry.len == ITEM12 && isContainer(it.shapeID)) e[5] = it.contents.empty() ? 0 : 1, e[6] = 0;
        fromArea.games.push_back({e, {}});
      }
      TileItems expected = inside[k];
      for (auto& g : expected.games) g.second.clear();
      EXPECT_EQ(fromArea, expected) << t.x << "," << t.y;
    }
  }
}

TEST_P(ItemArea, DeletingAnAreaLeavesItsTilesEmptyAndTheRestAsItWasInOneStep) {
  for (TRegionID region : {bufferedRegion(), fileRegionWithNesting()}) {
    SCOPED_TRACE(region);
    const TTileRect area = areaWithNesting(region);
    const TTileRect around{area.x1 - 2, area.y1 - 2, area.x2 + 2, area.y2 + 2};
    const std::vector<TileItems> before = block(topLeft(around), W + 4, H + 4);
    const Files files = w.files();
    size_t deleted = 0;
    ASSERT_TRUE(step("Delete items", [&] { return deleteArea(area, &deleted); }).done());
    EXPECT_EQ(deleted, count(block(topLeft(area), W, H)) + deleted) << "the area is empty";
    EXPECT_GT(deleted, 5u);
    const std::vector<TileItems> after = block(topLeft(around), W + 4, H + 4);
    for (size_t k = 0; k < after.size(); ++k) {
      const Tile t{around.x1 + static_cast<int32_t>(k % (W + 4)), around.y1 + static_cast<int32_t>(k / (W + 4))};
      if (area.contains(t.x, t.y))
        EXPECT_TRUE(after[k].empty()) << t.x << "," << t.y;
      else
        EXPECT_EQ(after[k], before[k]) << "outside the area " << t.x << "," << t.y;
    }
    EXPECT_EQ(w.validity(), "valid\n");
    expectOneUndoTakesItBack(files, "the deletion");
  }
}

TEST_P(ItemArea, APasteElsewhereInTheRegionOrInAnotherOfTheOtherFormGivesTheSameItemsAgain) {
  struct Case {
    const char* what;
    TRegionID from, to;
  } cases[] = {{"buffer, same region", bufferedRegion(), bufferedRegion()},
               {"buffer to a region file", bufferedRegion(), fileRegionWithNesting()},
               {"region file to the buffer", fileRegionWithNesting(), bufferedRegion(1)},
               {"region file, same region", fileRegionWithNesting(), fileRegionWithNesting()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The small world's buffer has few free blocks: the items of the other buffered regions
    // make room.
    for (int slot = 0; slot < 4 && isBuffered(c.to) && !isBuffered(c.from); ++slot) {
      const Tile r0 = tileOf(bufferedRegion(slot), 0, 0);
      if (bufferedRegion(slot) == c.to) continue;
      ASSERT_TRUE(deleteArea({r0.x, r0.y, r0.x + REGION_TILES - 1, r0.y + REGION_TILES - 1}).done());
    }
    const TTileRect area = areaWithNesting(c.from);
    const std::vector<TileItems> source = block(topLeft(area), W, H);
    const TClipboard clip = copyArea(area);
    EXPECT_EQ(clip.items.size(), count(source));
    EXPECT_EQ(clip.width, W);
    // Another chunk of the target region, clear of the source.
    const Tile r0 = tileOf(c.to, 0, 0);
    const Tile at{r0.x + (c.from == c.to && area.x1 - r0.x < 128 ? 160 : 32), r0.y + 100};
    const std::vector<TileItems> there = block(at, W, H);
    const Files files = w.files();
    ASSERT_TRUE(step("Paste items", [&] { return pasteAt(clip, at.x, at.y); }).done());
    EXPECT_EQ(block(at, W, H), pastedOver(source, there));
    EXPECT_EQ(block(topLeft(area), W, H), source) << "the copy leaves the source";
    EXPECT_EQ(w.validity(), "valid\n");
    expectOneUndoTakesItBack(files, "the paste");
  }
}

TEST_P(ItemArea, PastingAgainMultipliesAndCutPasteAndMoveCarryTheItemsAway) {
  const TTileRect area = areaWithNesting(bufferedRegion());
  const std::vector<TileItems> source = block(topLeft(area), W, H);
  const Tile r0 = tileOf(fileRegionWithNesting(), 0, 0);
  const Tile first{r0.x + 40, r0.y + 40}, second{r0.x + 40 + W, r0.y + 40}, third{r0.x + 40, r0.y + 40 + H};
  const std::vector<TileItems> firstBefore = block(first, W, H), secondBefore = block(second, W, H);
  const TClipboard clip = copyArea(area);
  ASSERT_TRUE(step("Paste items", [&] { return pasteAt(clip, first.x, first.y); }).done());
  ASSERT_TRUE(step("Paste items", [&] { return pasteAt(clip, second.x, second.y); }).done());
  EXPECT_EQ(block(first, W, H), pastedOver(source, firstBefore));
  EXPECT_EQ(block(second, W, H), pastedOver(source, secondBefore));

  // Cut (a copy, then the area deleted) and pasted: the items stand at the target only.
  const TClipboard cut = copyArea(area);
  ASSERT_TRUE(step("Cut items", [&] { return deleteArea(area); }).done());
  const std::vector<TileItems> thirdBefore = block(third, W, H);
  ASSERT_TRUE(step("Paste items", [&] { return pasteAt(cut, third.x, third.y); }).done());
  EXPECT_EQ(block(third, W, H), pastedOver(source, thirdBefore));
  EXPECT_EQ(count(block(topLeft(area), W, H)), 0u);
  EXPECT_EQ(w.validity(), "valid\n");

  // Moved back, one lift higher, in one step.
  std::vector<TileItems> raised = source;
  for (TileItems& t : raised) {
    for (auto& st : t.statics) ++st.second;
    for (auto& g : t.games) {
      TRegItem it{};
      std::memcpy(&it, g.first.data(), g.first.size());
      setLift(it, static_cast<uint8_t>(getLift(it) + 1));
      g.first = entryOf(it);
    }
  }
  const Files beforeMove = w.files();
  const TTileRect there{third.x, third.y, third.x + W - 1, third.y + H - 1};
  ASSERT_TRUE(step("Move items", [&] { return moveArea(there, area.x1, area.y1, 1); }).done());
  EXPECT_EQ(block(third, W, H), thirdBefore) << "the move took them all";
  EXPECT_EQ(block(topLeft(area), W, H), raised);
  EXPECT_EQ(w.validity(), "valid\n");
  expectOneUndoTakesItBack(beforeMove, "the move");
}

TEST_P(ItemArea, APasteThatDoesNotFitIsRefusedWholeAndChangesNothing) {
  const TTileRect area = areaWithNesting(bufferedRegion());
  const TClipboard clip = copyArea(area);
  const Tile r0 = tileOf(bufferedRegion(1), 0, 0);
  const Tile at{r0.x + 50, r0.y + 50};

  // Lift beyond 15: an item at lift 4 raised by 12.
  Files before = w.files();
  TItemEdit r = pasteAt(clip, at.x, at.y, 12);
  EXPECT_EQ(r.message, MSG_LIFT_BEYOND);
  EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{});

  // The item buffer out of room: its free blocks used up but for a few.
  const TShapeID book = shapeOfClass(TFA_SPELLBOOK);
  const Tile filler = emptyTile(bufferedRegion(), 1, 1);
  filled([&] {
    while (IRegFile::itemNode.countFree >= 3)
      ASSERT_TRUE(MGameVw::addFGItem(filler.x, filler.y, book, 0, MGameVw::movedRecord(nullptr, filler.x, filler.y, book, 0)).done());
  });
  before = w.files();
  const TItemNodes node = IRegFile::itemNode;
  r = pasteAt(clip, at.x, at.y);
  EXPECT_EQ(r.message, "Item buffer full");
  EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{});
  EXPECT_EQ(std::memcmp(&node, &IRegFile::itemNode, sizeof node), 0) << "the buffer's directory in memory too";

  // A full static list: the target chunk's list one entry short of its limit.
  const Tile fileAt = emptyTile(fileRegionWithNesting(), 4, 4);
  const TShapeID wall = shapeOfClass(TFA_STATIC);
  {
    TIFixFile fix(fileAt.region());
    std::vector<uint8_t> list;
    for (const TFixItem& e : staticList(fileAt)) list.insert(list.end(), {e.XY, e.lift, uint8_t(e.shapeID), uint8_t(e.shapeID >> 8)});
    while (list.size() + 8 < MGameVw::STATIC_LIST_LIMIT) list.insert(list.end(), {fixXYOf(fileAt), 0, uint8_t(wall), uint8_t(wall >> 8)});
    ASSERT_TRUE(fix.replace(chunkInRegion(fileAt.y) * 16u + chunkInRegion(fileAt.x), list));
  }
  TClipboard twoStatics;
  twoStatics.items = {{true, 0, 0, 0, wall, {}, {}}, {true, 1, 0, 0, wall, {}, {}}};
  before = w.files();
  r = pasteAt(twoStatics, fileAt.x, fileAt.y);
  EXPECT_EQ(r.message, MGameVw::MSG_STATIC_FULL);
  EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{}) << "the first entry, which fitted, is gone too";
  EXPECT_EQ(w.validity(), "valid\n");
}
