// The game-file readers on the full demo world: every U7IREG file walked through the item
// cursor, the buffered regions walked through U7IBUF.DAT, the NPC table's start step, and a shape
// record of SHAPES.VGA grown and shrunk in place, which moves every record behind it.

#include <benchmark/benchmark.h>

#include <functional>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "gamefiles/flxFiles.h"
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
  }
  TempDir copy;
  RecordingConsole quiet;  // the "Loading" lines
};

Installation& installation() {
  static Installation i;
  return i;
}

size_t walk(TIRegFile& ireg) {
  size_t entries = 0;
  TRegItem item;
  std::function<void()> contents = [&] {
    while (ireg.readInner(item) != END_OF_CONTENT) {
      ++entries;
      if (ireg.hasContent(item)) contents();
    }
  };
  for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk) {
    while (ireg.readOuter(item) != END_OF_CHUNK) {
      ++entries;
      if (ireg.hasContent(item)) contents();
    }
  }
  return entries;
}

void BM_WalkEveryRegionFile(benchmark::State& state) {
  installation();
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (int r = 0; r < NB_REGIONS; ++r) {
      TIRegFile ireg;
      ireg.initReg(static_cast<TRegionID>(r));
      entries += walk(ireg);
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WalkEveryRegionFile)->Unit(benchmark::kMillisecond);

void BM_WalkTheBufferedRegions(benchmark::State& state) {
  installation();
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (TRegionID region : IRegFile::itemNode.regionIDs) {
      TIRegFile ireg(region);
      entries += walk(ireg);
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WalkTheBufferedRegions)->Unit(benchmark::kMillisecond);

void BM_StartNPCs(benchmark::State& state) {
  installation();
  for (auto _ : state) startNPCs();
}
BENCHMARK(BM_StartNPCs)->Unit(benchmark::kMillisecond);

// Record 400 of SHAPES.VGA grows by 1,000 bytes, then shrinks back: the records behind it move
// twice through the transfer buffer.
void BM_ReplaceAShapeRecord(benchmark::State& state) {
  installation();
  TFlxFile shapes("SHAPES.VGA", 'F');
  MemBlock rec;
  uint32_t size = 0;
  shapes.getL(400, rec, size);
  uint64_t moved = 0;
  for (uint32_t i = 401; i < shapes.getCount(); ++i) moved += shapes.getSize(i);
  std::vector<uint8_t> grown(rec.data(), rec.data() + size), same = grown;
  grown.resize(size + 1000, 0);
  JournalScope journal(state);
  for (auto _ : state) {
    journalStep("Replace shape record", [&] { shapes.replace(400, grown); });
    journalStep("Replace shape record", [&] { shapes.replace(400, same); });
  }
  state.counters["bytes moved"] = static_cast<double>(2 * moved);
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(2 * moved), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReplaceAShapeRecord)->ArgName("journal")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
