// Editing game items on a copy of the full demo world, every change synced to the disk as the
// editors make it: an item added to a chunk and deleted again, in the largest region file and in
// the item buffer, and a container with contents moved between the two forms and back.

#include <benchmark/benchmark.h>

#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "JournalBench.h"
#include "support/TestSupport.h"

namespace {

struct Installation {
  Installation() {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    setmainDir(copy.str());
    startTFA();
    startIRegFile();
    for (int r = 0; r < NB_REGIONS; ++r) {
      uint64_t size = fs::file_size(copy.path() / "GAMEDAT" / ("U7IREG" + IntToHex(static_cast<TRegionID>(r), 2)));
      bool buffered = false;
      for (TRegionID id : IRegFile::itemNode.regionIDs) buffered = buffered || id == r;
      if (!buffered && size > largestSize) largest = static_cast<TRegionID>(r), largestSize = size;
    }
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES && coin == 0; ++s)
      if (getRegItemSize(s) == ITEM6) coin = s;
    fillLargest();
  }
  // A crowded region file: 22 coins in every chunk, about 40 KB.
  void fillLargest() {
    std::vector<uint8_t> f;
    for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk) {
      for (int k = 0; k < 22; ++k) {
        uint8_t x = static_cast<uint8_t>((chunk % 16) << 4 | k % 16),
                y = static_cast<uint8_t>((chunk / 16) << 4 | k / 16);
        f.insert(f.end(), {ITEM6, x, y, static_cast<uint8_t>(coin), static_cast<uint8_t>(coin >> 8), 0, 1});
      }
      f.push_back(END_OF_CHUNK);
    }
    writeFileBytes(copy.path() / "GAMEDAT" / ("U7IREG" + IntToHex(largest, 2)), f);
    largestSize = f.size();
  }
  TempDir copy;
  RecordingConsole quiet;  // the "Loading" lines
  TRegionID largest = 0;
  uint64_t largestSize = 0;
  TShapeID coin = 0;
};

Installation& installation() {
  static Installation i;
  return i;
}

void addAndDelete(benchmark::State& state, TRegionID region) {
  Installation& w = installation();
  JournalScope journal(state);
  for (auto _ : state) {
    TRegItem item{};
    item.len = ITEM6;
    item.shapeID = w.coin;
    item.X = 0x88;
    item.Y = 0x77;
    journalStep("Add item", [&] {
      if (addGameItem(region, item) != editDone) state.SkipWithError("not added");
    });
    TItemContent none;
    journalStep("Delete item", [&] {
      if (deleteGameItem(region, 0x88, 0x77, 1, false, item, none) != editDone) state.SkipWithError("not deleted");
    });
  }
}

void BM_AddAndDeleteInTheLargestRegionFile(benchmark::State& state) {
  addAndDelete(state, installation().largest);
  state.counters["file bytes"] = static_cast<double>(installation().largestSize);
}
BENCHMARK(BM_AddAndDeleteInTheLargestRegionFile)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AddAndDeleteInTheBuffer(benchmark::State& state) { addAndDelete(state, IRegFile::itemNode.regionIDs[0]); }
BENCHMARK(BM_AddAndDeleteInTheBuffer)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A chest with two coins, moved from the buffer into the largest region file and back.
void BM_MoveAContainerBetweenTheForms(benchmark::State& state) {
  Installation& w = installation();
  TRegionID town = IRegFile::itemNode.regionIDs[0];
  TShapeID chest = 0;
  for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES && chest == 0; ++s)
    if (getShapeClass(s) == TFA_CONTAINER) chest = s;
  TRegItem box{};
  box.len = ITEM12;
  box.shapeID = chest;
  box.X = 0x99;
  box.Y = 0x66;
  if (addGameItem(town, box) != editDone) state.SkipWithError("no chest");
  uint32_t at = 0;
  {
    TIRegFile ireg(town);
    ireg.jumpToChunk(9, 6);  // the chest is the chunk's first item
    at = ireg.saveState();
  }
  for (int k = 0; k < 2; ++k) {
    TRegItem coin{};
    coin.len = ITEM6;
    coin.shapeID = w.coin;
    coin.info6.lift = 0x06;
    if (addContainedItem(town, at, -1, coin) != editDone) state.SkipWithError("no coin");
  }
  JournalScope journal(state);
  for (auto _ : state) {
    journalStep("Move item", [&] {
      if (moveGameItem(town, 0x99, 0x66, 1, w.largest, box) != editDone) state.SkipWithError("not moved out");
    });
    journalStep("Move item", [&] {
      if (moveGameItem(w.largest, 0x99, 0x66, 1, town, box) != editDone) state.SkipWithError("not moved back");
    });
  }
}
BENCHMARK(BM_MoveAContainerBetweenTheForms)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
