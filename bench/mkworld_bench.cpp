// The world generator: a small world (the tests' fixture) and the full demo world, each written
// whole into a scratch directory.

#include <benchmark/benchmark.h>

#include "MkWorld.h"
#include "support/TestSupport.h"

namespace {

void generate(benchmark::State& state, mkworld::WorldSize size) {
  TempDir dir;
  mkworld::WorldOptions opt;
  opt.size = size;
  for (auto _ : state) {
    mkworld::generateWorld(dir.path(), opt);
    benchmark::ClobberMemory();
  }
}

void BM_GenerateSmallWorld(benchmark::State& state) { generate(state, mkworld::WorldSize::small); }
void BM_GenerateFullWorld(benchmark::State& state) { generate(state, mkworld::WorldSize::full); }

BENCHMARK(BM_GenerateSmallWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateFullWorld)->Unit(benchmark::kMillisecond);

}  // namespace
