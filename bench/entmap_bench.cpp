// The entire map's first drawing on the full demo world: all 3,072 chunk colours worked out and
// the 36,864 slots of the world plotted, with the progress square, on a headless screen; beside
// it the bare work, the same slots plotted from a table of their colours.

#include <benchmark/benchmark.h>

#include <vector>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "graphics/HeadlessPlatform.h"
#include "graphics/Mouse.h"
#include "graphics/Shapes.h"
#include "shell/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"
#include "views/MEntMap.h"

namespace {

constexpr int WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;
constexpr int MAP_LEFT = 4, MAP_TOP = 4;

struct DemoWorld {
  DemoWorld() {
    setmainDir(generatedWorld("bg", "full", 1).string());
    startTFA();
    startShapes();
    startChnkFile();
    startRegsFile();
    startMEntMap();
    InitGraphic();
  }
  RecordingConsole quiet;  // the "Loading" lines
  // Polling for input moves the virtual clock: a script that waits far longer than the run.
  ScopedHeadless headless{"wait 100000000\n"};
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

void BM_EntireMapFirstDrawing(benchmark::State& state) {
  world();
  for (auto _ : state) {
    MEntMap::reset();  // no colour known: the first visit of a run
    DrawEntireMap();
  }
  int known = 0;
  for (uint8_t c : MEntMap::chunksColor) known += c != COLOUR_UNKNOWN;
  state.counters["colours"] = known;
}

// The bare work: each slot's template read from a copy of the region map and its colour plotted.
void BM_EntireMapPlotFromTable(benchmark::State& state) {
  world();
  std::vector<TChunkID> slots(WORLD_CHUNKS * WORLD_CHUNKS);
  for (int cy = 0; cy < WORLD_CHUNKS; ++cy)
    for (int cx = 0; cx < WORLD_CHUNKS; ++cx) {
      const TRegion& region = *RegsFile::regionsFile->get(
          static_cast<TRegionID>(cy / CHUNKS_PER_ROW * REGIONS_PER_ROW + cx / CHUNKS_PER_ROW));
      slots[cy * WORLD_CHUNKS + cx] = region[cy % CHUNKS_PER_ROW][cx % CHUNKS_PER_ROW];
    }
  std::vector<uint8_t> colours(NB_CHUNK_TEMPLATES);
  for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c) colours[c] = static_cast<uint8_t>(c);
  uint8_t* screen = platform().screen();
  for (auto _ : state) {
    for (int cy = 0; cy < WORLD_CHUNKS; ++cy)
      for (int cx = 0; cx < WORLD_CHUNKS; ++cx) {
        const TChunkID c = slots[cy * WORLD_CHUNKS + cx];
        if (c < NB_CHUNK_TEMPLATES) screen[(MAP_TOP + cy) * SCREEN_W + MAP_LEFT + cx] = colours[c];
      }
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_EntireMapFirstDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EntireMapPlotFromTable)->Unit(benchmark::kMicrosecond)->UseRealTime();
