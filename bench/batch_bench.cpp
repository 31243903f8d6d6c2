// The integrity check and the map picture on the full demo world: the whole CHECK job and each of
// its four passes, and MAP.BMP written with the shape cache warm and emptied.

#include <benchmark/benchmark.h>

#include "batch/Extras.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "graphics/Shapes.h"
#include "shell/Cache.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

// The demo world opened once for all benchmarks, with the modules that the two jobs use.
struct DemoWorld {
  DemoWorld() {
    setmainDir(generatedWorld("bg", "full", 1).string());
    loadMapCoords();  // the position the static items among the game items are checked against
    startTFA();
    startShapes();
    startChnkFile();
    startRegsFile();
  }
  TempDir out{true};  // MAP.BMP, and TARVELIN.LOG should a check fail
  RecordingConsole console;
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

void runCheck(benchmark::State& state, void (*pass)()) {
  DemoWorld& w = world();
  for (auto _ : state) {
    w.console.out.clear();
    pass();
  }
  if (w.console.out.find(" - Error!") != std::string::npos) state.SkipWithError("the demo world failed a check");
}

void BM_CheckAll(benchmark::State& state) { runCheck(state, checkAll); }
void BM_CheckMAP(benchmark::State& state) { runCheck(state, CheckMAP); }
void BM_CheckCHUNKS(benchmark::State& state) { runCheck(state, CheckCHUNKS); }
void BM_CheckIFIX(benchmark::State& state) { runCheck(state, CheckIFIX); }
void BM_CheckIREG(benchmark::State& state) { runCheck(state, CheckIREG); }

void BM_Map(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  DemoWorld& w = world();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      cache_clear();
      state.ResumeTiming();
    }
    mapJob(w.out.str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BMP_FILE_SIZE);
}

}  // namespace

BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckMAP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCHUNKS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIFIX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIREG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond);
