// An edit list of 10,000 additions laid on a copy of the full demo world (read, checked and made
// in one file batch, as --apply makes it), against the same 10,000 items added through the item
// editing operations directly (addGameItem, in one file batch, as the edit view's actions on many
// items make them). Both as one step of the journal, which is on; every iteration starts from a
// fresh copy.

#include <benchmark/benchmark.h>

#include "JournalBench.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "mods/ApplyList.h"
#include "mods/EditList.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

constexpr int EDITS = 10000;
constexpr TShapeType COINS = 190;

struct TAddition {
  TRegionID region;
  TRegItem item;
};

struct World {
  World() {
    copyTree(generatedWorld("bg", "full", 1), pristine.path());
    setmainDir(pristine.str());
    startIRegFile();
    // The additions: coins spread over the chunks of every region the item buffer does not hold.
    std::vector<TRegionID> regions;
    for (int r = 0; r < NB_REGIONS; ++r) {
      bool buffered = false;
      for (TRegionID b : IRegFile::itemNode.regionIDs) buffered = buffered || b == r;
      if (!buffered) regions.push_back(static_cast<TRegionID>(r));
    }
    list = "tarvelin edits 1 bg\r\n";
    for (int k = 0; k < EDITS; ++k) {
      TAddition a;
      a.region = regions[static_cast<size_t>(k) % regions.size()];
      const int spot = k / static_cast<int>(regions.size());  // the k-th item of its region
      a.item.len = ITEM6;
      a.item.X = static_cast<uint8_t>((spot * 37) % 256);
      a.item.Y = static_cast<uint8_t>((spot * 101) % 256);
      a.item.shapeID = makeShapeID(COINS, static_cast<uint8_t>(k % 3));
      a.item.info6.quality = static_cast<uint8_t>(k % 256);
      additions.push_back(a);
      const int32_t x = (a.region % REGIONS_PER_ROW) * REGION_TILES + a.item.X;
      const int32_t y = (a.region / REGIONS_PER_ROW) * REGION_TILES + a.item.Y;
      list += "item + " + IntToHex(static_cast<uint32_t>(x), 3) + " " + IntToHex(static_cast<uint32_t>(y), 3) + " 0BE-0" +
              std::to_string(k % 3) + "-0 0 quality=" + std::to_string(k % 256) + " first\r\n";
    }
    list += "end\r\n";
  }
  TempDir pristine, copy;
  RecordingConsole quiet;  // the "Loading" lines
  std::vector<TAddition> additions;
  std::string list;

  // A fresh copy of the world, opened as the console jobs open it.
  void open() {
    runExitChain();
    fs::remove_all(copy.path());
    copyTree(pristine.path(), copy.path());
    resetShellState();
    IRegFile::reset();
    NPCs::reset();
    TFA::reset();
    startU7Files({}, copy.str());
    startTFA();
    startIRegFile();
    startNPCs();
  }
};

World& world() {
  static World w;
  return w;
}

// Runs action once an iteration on a fresh copy, the copy and the journal's opening untimed.
template <typename Action>
void onFreshCopies(benchmark::State& state, Action action) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.open();
    JournalScope journal(state);
    state.ResumeTiming();
    if (!action(w)) break;
  }
}

void BM_ApplyAListOf10000Additions(benchmark::State& state) {
  onFreshCopies(state, [&state](World& w) {
    TEditList list;
    std::vector<TListProblem> problems;
    if (!readEditListForGame(w.list, list, problems)) {
      state.SkipWithError(problemText(problems[0]).c_str());
      return false;
    }
    TApplyOptions o;
    o.step = "Apply list";
    const TApplyResult r = applyEditList(list, o);
    if (!r.done) state.SkipWithError(r.conflicts.empty() ? "not applied" : problemText(r.conflicts[0]).c_str());
    return r.done;
  });
}
BENCHMARK(BM_ApplyAListOf10000Additions)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Add10000ItemsThroughAddGameItem(benchmark::State& state) {
  onFreshCopies(state, [&state](World& w) {
    bool added = true;
    journalStep("Add items", [&] {
      TFileBatch batch(U7Files::mainDir);
      for (const TAddition& a : w.additions) {
        TRegItem item = a.item;
        if (addGameItem(a.region, item) != editDone) added = false;
      }
      if (added) batch.commit();
    });
    if (!added) state.SkipWithError("not added");
    return added;
  });
}
BENCHMARK(BM_Add10000ItemsThroughAddGameItem)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
