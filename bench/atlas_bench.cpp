// The atlas's pictures of the demo world, drawn on one processor by the game view's composition
// and drawing: a row of 8 and a square of 8 x 8 top-level pictures (a region) over the town, so
// that the time per picture shows the work growing with the number of pictures, not faster; and
// the halving of a region's pictures to the level below.

#include <benchmark/benchmark.h>

#include <vector>

#include "batch/Atlas.h"
#include "OpenWorld.h"

namespace {

struct DemoWorld {
  DemoWorld() {
    openFullWorldToDraw();
    Common::flags = flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC);
    reach = atlasReach(ATLAS_DEFAULT_LIFT);
  }
  RecordingConsole quiet;  // the "Loading" lines
  TAtlasReach reach;
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

// state.range(0) pictures, 8 to a row, from the top-left of the town's region.
void BM_AtlasPictures(benchmark::State& state) {
  DemoWorld& w = world();
  std::vector<uint8_t> picture(ATLAS_PICTURE * ATLAS_PICTURE);
  const int32_t left = Common::posX / REGION_TILES * REGION_TILES, top = Common::posY / REGION_TILES * REGION_TILES;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state)
    for (int i = 0; i < n; ++i)
      drawAtlasPicture(left + i % 8 * ATLAS_TOP_TILES, top + i / 8 * ATLAS_TOP_TILES, w.reach, picture);
  state.counters["per picture"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AtlasPictures)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A region's 2048 x 2048 pixels of the top level halved to the level below.
void BM_AtlasHalving(benchmark::State& state) {
  std::vector<uint8_t> level(2048 * 2048), half(1024 * 1024);
  for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(i * 7 / 5);
  for (auto _ : state) {
    halvePicture(level.data(), 2048, 2048, 2048, half.data(), 1024);
    benchmark::DoNotOptimize(half.data());
  }
}
BENCHMARK(BM_AtlasHalving)->Unit(benchmark::kMillisecond);

}  // namespace
