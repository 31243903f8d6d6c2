// The edit view's item operations taken back and done again through the edit journal, on
// generated worlds of both editions and in both storage forms of the game items: every file of
// the game is byte for byte what it was before, and after the redo what the operation left.

#include <gtest/gtest.h>

#include <functional>

#include "shell/Journal.h"
#include "views/ItemOpsWorld.h"

using namespace MGameVw;

namespace {

// Takes a table of edits through operation, undo, redo and undo, each in a world of its own, and
// compares snapshots of the game tree between the steps. An entry's prepare does the set-up and
// returns a function with its tiles and shapes already fixed, so the journal step holds the edit
// and nothing else. The order matters: open the world, open the journal on its directory, prepare,
// take the snapshot, begin the step, run the operation.
struct TOpCase {
  const char* what;
  // Prepares (outside the step) and gives the operation to journal.
  std::function<std::function<TItemEdit()>()> prepare;
};

std::function<TItemEdit()> addTo(TRegionID region) {
  Tile t = emptyTile(region, 3, 5);
  TShapeID shape = makeShapeID(plainShapeOfLength(ITEM12), 1);
  // Captures by value, because the function runs after addTo has returned.
  return [=] { return addFGItem(t.x, t.y, shape, 2, movedRecord(nullptr, t.x, t.y, shape, 2)); };
}

std::function<TItemEdit()> deleteChestIn(TRegionID region) {
  Spot chest;
  EXPECT_TRUE(findItem(region, nestedContainer, chest));
  return [=] {
    TRegItem item;
    TItemContent content;
    return delGameItem(chest.tile.x, chest.tile.y, chest.n, item, false, content);
  };
}

std::function<TItemEdit()> moveChest(TRegionID from, TRegionID to) {
  Spot chest;
  EXPECT_TRUE(findItem(from, nestedContainer, chest));
  // The destination is searched now, while the world is still as the snapshot will show it.
  Tile dest = emptyTile(to, 9, 11);
  return [=] { return moveGameEntry(chest.tile.x, chest.tile.y, chest.n, dest.x, dest.y, chest.stood.item.shapeID, 3); };
}

// The table is built before a world is open, so the region lookups must stay inside the prepare
// functions.
const TOpCase CASES[] = {
    {"an item added to the buffer", [] { return addTo(bufferedRegion()); }},
    {"an item added to a region file", [] { return addTo(fileRegionWithNesting()); }},
    {"a static item added",
     [] {
       Tile t = emptyTile(bufferedRegion(), 2, 2);
       TShapeID wall = makeShapeID(shapeOfClass(TFA_STATIC), 1);
       return std::function<TItemEdit()>([=] { return addFGItem(t.x, t.y, wall, 0, TRegItem{}); });
     }},
    {"a static item deleted",
     [] {
       Tile t = emptyTile(bufferedRegion(), 2, 2);
       // Added during preparation, so the snapshot already contains the entry and the step
       // consists of its deletion. The tile was empty, so the entry has the number 1.
       EXPECT_TRUE(addFGItem(t.x, t.y, makeShapeID(shapeOfClass(TFA_STATIC), 1), 0, TRegItem{}).done());
       return std::function<TItemEdit()>([=] { return delFixedItem(t.x, t.y, 1); });
     }},
    {"a container deleted from the buffer", [] { return deleteChestIn(bufferedRegion()); }},
    {"a container deleted from a region file", [] { return deleteChestIn(fileRegionWithNesting()); }},
    {"a container moved from the buffer to a file", [] { return moveChest(bufferedRegion(), fileRegionWithNesting()); }},
    {"a container moved from a file to the buffer", [] { return moveChest(fileRegionWithNesting(), bufferedRegion(1)); }},
    {"an NPC moved into a region file",
     [] {
       TNpcID npc = -1;
       TRegItem body;
       for (TNpcID n = 1; n <= MAX_NPC && npc < 0; ++n) {
         TIRegFile ibuf;
         ibuf.initIBuf();
         if (getNPCitem(n, ibuf, body) && ibuf.hasContent(body)) npc = n;
       }
       EXPECT_GE(npc, 0);
       Tile dest = emptyTile(fileRegionWithNesting(), 5, 5);
       // Copied out of body, which is gone by the time the operation runs.
       TShapeID shape = body.shapeID;
       return std::function<TItemEdit()>([=] { return moveNPC(npc, dest.x, dest.y, shape, 1); });
     }},
};

class ItemOpsUndo : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Editions, ItemOpsUndo, ::testing::Values("bg", "si"));

}  // namespace

TEST_P(ItemOpsUndo, EveryOperationIsUndoneAndRedoneByteForByte) {
  for (const TOpCase& c : CASES) {
    SCOPED_TRACE(c.what);
    OpsWorld w(GetParam());
    Journal::open(U7Files::mainDir);
    std::function<TItemEdit()> op = c.prepare();
    // Must follow prepare, which may itself change files; undo has to lead back to this state.
    const Files before = gameTree(w.dir.path());
    Journal::beginStep(c.what);
    const TItemEdit r = op();
    ASSERT_TRUE(r.done()) << r.message;
    const Files after = gameTree(w.dir.path());
    // An operation that changed nothing would make the comparisons after undo and redo pass
    // without proving anything.
    ASSERT_NE(after, before);
    const Journal::TUndoResult undone = Journal::undo();
    ASSERT_TRUE(undone.done) << undone.error;
    EXPECT_EQ(undone.what, c.what);
    EXPECT_EQ(changedFiles(gameTree(w.dir.path()), before), std::vector<std::string>{});
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(changedFiles(gameTree(w.dir.path()), after), std::vector<std::string>{});
    // A second undo shows that the redo left a step that can be taken back again.
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(gameTree(w.dir.path()), before);
    EXPECT_EQ(w.validity(), "valid\n");
  }
}
