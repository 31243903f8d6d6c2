// Many items at once on a copy of the full demo world, with the edit journal open, as the edit
// view runs them: the items of an area of the town (500 or a few more, the buffer's game items
// and static items) selected, deleted, pasted into a region kept as a file and into the buffer,
// and moved into that region file, each as one journalled step that is committed (its files synced,
// then its commit record). Every action is taken back by an undo outside the timing.

#include <benchmark/benchmark.h>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"
#include "views/ItemArea.h"

namespace {

constexpr size_t AREA_ITEMS = 500;

struct Installation {
  Installation() {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    setmainDir(copy.str());
    startTFA();
    startIRegFile();
    startNPCs();
    Journal::open(U7Files::mainDir);
    const TRegionID town = IRegFile::itemNode.regionIDs[0];
    const int32_t x0 = (town % REGIONS_PER_ROW) * REGION_TILES, y0 = (town / REGIONS_PER_ROW) * REGION_TILES;
    // The smallest square from the region's corner that holds enough items (the town spans the
    // four buffered regions).
    for (int32_t side = 8; side <= 2 * REGION_TILES; side += 4) {
      area = {x0, y0, x0 + side - 1, y0 + side - 1};
      if (itemsInArea(area).size() >= AREA_ITEMS) break;
    }
    items = itemsInArea(area).size();
    for (int r = 0; r < NB_REGIONS && file == NO_REGION; ++r) {
      bool buffered = false;
      for (TRegionID id : IRegFile::itemNode.regionIDs) buffered = buffered || id == r;
      if (!buffered) file = static_cast<TRegionID>(r);
    }
  }
  int32_t regionX(TRegionID r) const { return (r % REGIONS_PER_ROW) * REGION_TILES; }
  int32_t regionY(TRegionID r) const { return (r / REGIONS_PER_ROW) * REGION_TILES; }
  TempDir copy;
  RecordingConsole quiet;  // the "Loading" lines
  TTileRect area;
  size_t items = 0;
  TRegionID file = NO_REGION;
};

Installation& installation() {
  static Installation i;
  return i;
}

bool check(benchmark::State& state, const MGameVw::TItemEdit& r, const char* what) {
  if (!r.done()) state.SkipWithError((std::string(what) + ": " + r.message).c_str());
  return r.done();
}

// One action as the edit view takes it: a step begun, the work, the step committed.
template <typename Work>
MGameVw::TItemEdit action(const char* what, Work work) {
  Journal::beginStep(what);
  MGameVw::TItemEdit r = work();
  Journal::commitStep();
  return r;
}

// Outside the timing: the action taken back, and the buffer's directory read again.
void takeBack(benchmark::State& state) {
  state.PauseTiming();
  if (!Journal::undo().done) state.SkipWithError("undo");
  startIRegFile();
  state.ResumeTiming();
}

void BM_SelectTheItemsOfAnArea(benchmark::State& state) {
  Installation& w = installation();
  for (auto _ : state) benchmark::DoNotOptimize(itemsInArea(w.area).size());
  state.counters["items"] = static_cast<double>(w.items);
}
BENCHMARK(BM_SelectTheItemsOfAnArea)->Unit(benchmark::kMillisecond);

void BM_DeleteTheItemsOfAnArea(benchmark::State& state) {
  Installation& w = installation();
  for (auto _ : state) {
    if (!check(state, action("Delete items", [&] { return deleteArea(w.area); }), "delete")) break;
    takeBack(state);
  }
  state.counters["items"] = static_cast<double>(w.items);
}
BENCHMARK(BM_DeleteTheItemsOfAnArea)->Unit(benchmark::kMillisecond);

void pasteInto(benchmark::State& state, int32_t x, int32_t y) {
  Installation& w = installation();
  const TClipboard clip = copyArea(w.area);
  for (auto _ : state) {
    if (!check(state, action("Paste items", [&] { return pasteAt(clip, x, y); }), "paste")) break;
    takeBack(state);
  }
  state.counters["items"] = static_cast<double>(clip.items.size());
}
void BM_PasteAnAreaIntoARegionFile(benchmark::State& state) {
  Installation& w = installation();
  pasteInto(state, w.regionX(w.file) + 16, w.regionY(w.file) + 16);
}
BENCHMARK(BM_PasteAnAreaIntoARegionFile)->Unit(benchmark::kMillisecond);
// The buffer's free blocks do not hold a second town: the area is deleted first (outside the
// timing) and pasted back where it stood.
void BM_PasteAnAreaIntoTheBuffer(benchmark::State& state) {
  Installation& w = installation();
  const TClipboard clip = copyArea(w.area);
  if (!check(state, action("Delete items", [&] { return deleteArea(w.area); }), "delete")) return;
  for (auto _ : state) {
    if (!check(state, action("Paste items", [&] { return pasteAt(clip, w.area.x1, w.area.y1); }), "paste")) break;
    takeBack(state);
  }
  Journal::undo();
  startIRegFile();
  state.counters["items"] = static_cast<double>(clip.items.size());
}
BENCHMARK(BM_PasteAnAreaIntoTheBuffer)->Unit(benchmark::kMillisecond);

void BM_MoveAnAreaIntoARegionFile(benchmark::State& state) {
  Installation& w = installation();
  for (auto _ : state) {
    if (!check(state, action("Move items", [&] { return moveArea(w.area, w.regionX(w.file) + 16, w.regionY(w.file) + 16); }),
               "move"))
      break;
    takeBack(state);
  }
  state.counters["items"] = static_cast<double>(w.items);
}
BENCHMARK(BM_MoveAnAreaIntoARegionFile)->Unit(benchmark::kMillisecond);

}  // namespace
