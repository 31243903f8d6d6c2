// The edit view's item operations on a copy of the full demo world, as the screen runs them
// (each with its checks: the NPC table looked through for a body, the static list read whole,
// the new place before the old one): a game item added and deleted in the item buffer and in a
// region file, a container with nested contents moved to another chunk and back within the
// buffer and between the two forms, a static item added and deleted, and moved to another region
// and back.

#include <benchmark/benchmark.h>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "JournalBench.h"
#include "support/TestSupport.h"
#include "views/MGameVw.h"

using namespace MGameVw;

namespace {

// The high hex digit of X is the chunk and the low one the tile in it, so 0x99 is tile 9 of chunk
// 9. Regions are numbered row by row: the remainder gives the column, and the quotient in worldY
// the row.
int32_t worldX(TRegionID r, uint8_t X) { return (r % REGIONS_PER_ROW) * REGION_TILES + X; }
int32_t worldY(TRegionID r, uint8_t Y) { return (r / REGIONS_PER_ROW) * REGION_TILES + Y; }

// Everything here works on a copy, so the edits leave the generated world alone. The modules are
// started before the shape searches and the first added item, which use them.
struct Installation {
  Installation() {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    setmainDir(copy.str());
    startTFA();
    startIRegFile();
    startNPCs();
    town = IRegFile::itemNode.regionIDs[0];
    // Takes the lowest-numbered region that is not buffered, whose items are therefore edited in
    // its own file; the loop ends once one is found.
    for (int r = 0; r < NB_REGIONS && file == NO_REGION; ++r) {
      bool buffered = false;
      for (TRegionID id : IRegFile::itemNode.regionIDs) buffered = buffered || id == r;
      if (!buffered) file = static_cast<TRegionID>(r);
    }
    // The first shape of each kind is kept, with 0 meaning none found yet. One pass serves all
    // three searches, so it runs to the end.
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s) {
      if (coin == 0 && getRegItemSize(s) == ITEM6) coin = s;
      if (chest == 0 && getShapeClass(s) == TFA_CONTAINER) chest = s;
      if (wall == 0 && isStaticShape(s)) wall = s;
    }
    // A chest holding a chest holding a coin, first in chunk (9, 6) of the town.
    cx = worldX(town, 0x99), cy = worldY(town, 0x66);
    TRegItem box = movedRecord(nullptr, cx, cy, chest, 0);
    addFGItem(cx, cy, chest, 0, box);
    // The cursor's saved state serves as the chest's address when contents are added to it.
    uint32_t at = 0;
    {
      TIRegFile ireg(town);
      ireg.jumpToChunk(9, 6);
      at = ireg.saveState();
    }
    // The inner chest starts as a copy of the outer one. Contained records get position 0, 0,
    // since they lie in a chest and not on the map.
    TRegItem inner = box, money = movedRecord(nullptr, cx, cy, coin, 0);
    inner.X = inner.Y = 0;
    money.X = money.Y = 0;
    addContainedItem(town, at, -1, money);
    addContainedItem(town, at, -1, inner);
    {
      // The outer chest now holds a coin and then the inner chest. Reading the outer record and
      // skipping the coin brings the cursor to the inner chest, whose place is saved before it is
      // read.
      TIRegFile ireg(town);
      ireg.restoreState(at);
      TRegItem outer, in;
      ireg.readOuter(outer);
      ireg.skipItem();
      uint32_t innerAt = ireg.saveState();
      ireg.readInner(in);
      (void)in;
      addContainedItem(town, innerAt, -1, money);
    }
  }
  TempDir copy;
  RecordingConsole quiet;  // the "Loading" lines
  TRegionID town = NO_REGION, file = NO_REGION;
  TShapeID coin = 0, chest = 0, wall = 0;
  int32_t cx = 0, cy = 0;
};

// Built at the first call and shared by all benchmarks here, so what one leaves in the world the
// next one finds.
Installation& installation() {
  static Installation i;
  return i;
}

// SkipWithError marks the run as failed but does not leave the caller, so the steps after a failed
// one still run.
void check(benchmark::State& state, const TItemEdit& r, const char* what) {
  if (!r.done()) state.SkipWithError((std::string(what) + ": " + r.message).c_str());
}

void addAndDelete(benchmark::State& state, TRegionID region) {
  Installation& w = installation();
  const int32_t x = worldX(region, 0x88), y = worldY(region, 0x77);
  // The world must be set up before this line, because the journal is opened in the main directory
  // that the setup chose.
  JournalScope journal(state);
  for (auto _ : state) {
    // Each round deletes what it added, so the next one meets the same number of items.
    journalStep("Add item", [&] { check(state, addFGItem(x, y, w.coin, 2, movedRecord(nullptr, x, y, w.coin, 2)), "add"); });
    TRegItem item;
    TItemContent none;
    journalStep("Delete item", [&] { check(state, delGameItem(x, y, 1, item, false, none), "delete"); });
  }
}
void BM_AddAndDeleteAGameItemInTheBuffer(benchmark::State& state) { addAndDelete(state, installation().town); }
BENCHMARK(BM_AddAndDeleteAGameItemInTheBuffer)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
void BM_AddAndDeleteAGameItemInARegionFile(benchmark::State& state) { addAndDelete(state, installation().file); }
BENCHMARK(BM_AddAndDeleteAGameItemInARegionFile)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Needs the chest at (cx, cy) and puts it back there each round, so the benchmarks that use it can
// follow one another.
void moveThereAndBack(benchmark::State& state, int32_t tx, int32_t ty) {
  Installation& w = installation();
  JournalScope journal(state);
  for (auto _ : state) {
    journalStep("Move item", [&] { check(state, moveGameEntry(w.cx, w.cy, 1, tx, ty, w.chest, 0), "move there"); });
    journalStep("Move item", [&] { check(state, moveGameEntry(tx, ty, 1, w.cx, w.cy, w.chest, 0), "move back"); });
  }
}
void BM_MoveANestedContainerWithinTheBuffer(benchmark::State& state) {
  Installation& w = installation();
  // 0x3C, 0x2D is chunk (3, 2), away from the chest's own chunk (9, 6), so the record has to
  // change chunks.
  moveThereAndBack(state, worldX(w.town, 0x3C), worldY(w.town, 0x2D));
}
BENCHMARK(BM_MoveANestedContainerWithinTheBuffer)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
void BM_MoveANestedContainerToARegionFile(benchmark::State& state) {
  Installation& w = installation();
  moveThereAndBack(state, worldX(w.file, 0x3C), worldY(w.file, 0x2D));
}
BENCHMARK(BM_MoveANestedContainerToARegionFile)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AddAndDeleteAStaticItem(benchmark::State& state) {
  Installation& w = installation();
  const int32_t x = worldX(w.town, 0x45), y = worldY(w.town, 0x54);
  JournalScope journal(state);
  for (auto _ : state) {
    // A static shape goes through the same adding call as a game item, here with an empty item
    // record, but has its own call for deletion.
    journalStep("Add item", [&] { check(state, addFGItem(x, y, w.wall, 0, TRegItem{}), "add"); });
    journalStep("Delete item", [&] { check(state, delFixedItem(x, y, 1), "delete"); });
  }
}
BENCHMARK(BM_AddAndDeleteAStaticItem)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MoveAStaticItemToAnotherRegion(benchmark::State& state) {
  Installation& w = installation();
  const int32_t x = worldX(w.town, 0x46), y = worldY(w.town, 0x55);
  const int32_t fx = worldX(w.file, 0x46), fy = worldY(w.file, 0x55);
  // Placed before the journal opens and before the timed loop, so it is neither a journalled step
  // nor part of the figure.
  if (state.range(0) != 0) addFGItem(x, y, w.wall, 0, TRegItem{});  // once
  JournalScope journal(state);
  for (auto _ : state) {
    journalStep("Move item", [&] { check(state, moveFixedItem(x, y, 1, fx, fy, w.wall, 0), "move there"); });
    journalStep("Move item", [&] { check(state, moveFixedItem(fx, fy, 1, x, y, w.wall, 0), "move back"); });
  }
}
// The order of the arguments matters: the journal:0 run places no wall and moves the one left by
// journal:1.
BENCHMARK(BM_MoveAStaticItemToAnotherRegion)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
