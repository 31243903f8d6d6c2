// The game view of the demo world: a view area of 4 x 3 chunks around the avatar, filled by the
// game view's DrawView (chunk templates, the fixed items of U7IFIX, the game items of the region
// and the NPCs standing there), then drawn into the 320-wide buffer: ground tiles first, then
// every item in depth order.

#include <benchmark/benchmark.h>

#include "graphics/ViewArea.h"
#include "views/MGameVw.h"
#include "OpenWorld.h"

namespace {
constexpr uint8_t VIEW_CHUNKS_X = 4, VIEW_CHUNKS_Y = 3;
constexpr uint8_t VIEW_TILES_X = VMEM_FULL / 8, VIEW_TILES_Y = 25;

// The demo world opened once for all benchmarks, the position at the avatar.
struct DemoWorld {
  DemoWorld() {
    openFullWorldToDraw();
    changeVmemX(VMEM_FULL);
    Common::flags = flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC);
    setPos(Common::posX - VIEW_TILES_X / 2, Common::posY - VIEW_TILES_Y / 2);
  }
  RecordingConsole quiet;  // the "Loading" lines
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

// The game view's own composition, as each of its redraws does it.
void fillView(TViewArea& area) {
  area.reinit();
  area.setWidthHeight(VIEW_TILES_X, VIEW_TILES_Y);
  DrawView(static_cast<int16_t>(Common::posX), static_cast<int16_t>(Common::posY),
           static_cast<uint8_t>(VIEW_TILES_X + GAME_VIEW_REACH_X), GAME_VIEW_DEPTH, area);
}

void BM_ComposeAndDrawGameView(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  for (auto _ : state) {
    fillView(area);
    benchmark::DoNotOptimize(area.draw(0));
  }
  state.counters["items"] = static_cast<double>(area.itemCount());
}

// One animation tick of the game view: the filled area drawn again.
void BM_DrawGameView(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  fillView(area);
  int32_t animation = 0;
  for (auto _ : state) benchmark::DoNotOptimize(area.draw(++animation));
  state.counters["items"] = static_cast<double>(area.itemCount());
}

// The first drawing after the cache was emptied: every shape record read from SHAPES.VGA.
void BM_DrawGameViewColdCache(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  fillView(area);
  for (auto _ : state) {
    cache_clear();
    benchmark::DoNotOptimize(area.draw(0));
  }
}
}  // namespace

BENCHMARK(BM_ComposeAndDrawGameView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGameView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGameViewColdCache)->Unit(benchmark::kMicrosecond);
