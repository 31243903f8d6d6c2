// The shape viewer's grid: all 32 frames of a coded shape (24 x 20 pixels each, coded spans of
// repeat and literal packets) drawn into the 200-wide work area, with the record in the cache and
// with the record read from the archive again.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gamefiles/flxFiles.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "support/ShapeBytes.h"
#include "support/TestSupport.h"

namespace {
// Writes an archive with one filled record to a scratch directory, opens it as the global shape
// file, selects the shape through Common and times drawShapeView. The sizes are worked out once
// the file is open and the shape chosen, and the frame count is checked before the loop. Both
// benchmarks take this path and differ in whether the cached record is dropped before a drawing.
constexpr int FRAMES = 32, W = 24, H = 20;
constexpr uint16_t SHAPE = 0x300, RECORDS = 1024;

std::vector<uint8_t> frame(int n) {
  using shapebytes::Packet;
  // The origin is the bottom right pixel: x runs from -23 to 0 and y from -19 to 0.
  shapebytes::Frame f(0, W - 1, H - 1, 0);
  for (int y = 0; y < H; ++y) {
    std::vector<uint8_t> literal;
    for (int i = 0; i < W / 2; ++i) literal.push_back(static_cast<uint8_t>(16 + (n * 7 + y + i) % 200));
    f.coded(1 - W, static_cast<int16_t>(y - H + 1), {Packet::fill(W / 2, static_cast<uint8_t>(32 + n)), Packet::literal(literal)});
  }
  return f.bytes();
}

std::vector<uint8_t> archive() {
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < FRAMES; ++n) frames.push_back(frame(n));
  const std::vector<uint8_t> rec = shapebytes::record(frames);
  // The 128-byte header and 1,024 index entries of 8 bytes put the record at offset 8,320; the
  // entries of the other shapes stay zero.
  std::vector<uint8_t> out(128 + 8 * RECORDS, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Lowest byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(80, FLX_MAGIC);
  put32(84, RECORDS);
  put32(88, FLX_D1);
  // The size is still the end of the index here, so it must be read before the resize below. Entry
  // 0x300 has its offset at byte 6,272 and its length at 6,276.
  put32(128 + 8 * SHAPE, static_cast<uint32_t>(out.size()));
  put32(132 + 8 * SHAPE, static_cast<uint32_t>(rec.size()));
  const size_t at = out.size();
  out.resize(at + rec.size());
  std::memcpy(out.data() + at, rec.data(), rec.size());
  return out;
}

void drawGrid(benchmark::State& state, bool cold) {
  TempDir dir;
  writeFileBytes(dir / "SHAPES.VGA", archive());
  Shapes::shapeFile = std::make_unique<TFlxFile>((dir / "SHAPES.VGA").string(), 'F');
  Screen::reset();
  Common::shapeType = SHAPE;
  Common::shapeFrame = 0;
  calcShapeSizes();
  // An error here keeps the loop from running, but the clean-up after it still happens.
  if (MShapeVw::frameCount != FRAMES) state.SkipWithError("the shape was not recognised");
  for (auto _ : state) {
    // Freed with the clock running, so the disk figure includes this small cost.
    if (cold) cache_free(SHAPE);
    drawShapeView();
    benchmark::ClobberMemory();
  }
  state.counters["grid"] = MShapeVw::oneOnly ? 0 : 1;
  // The file is closed before its directory goes, and the cache emptied so that a later run starts
  // without this record.
  Shapes::shapeFile.reset();
  cache_clear();
}

void BM_ShapeGridCached(benchmark::State& state) { drawGrid(state, false); }
void BM_ShapeGridFromDisk(benchmark::State& state) { drawGrid(state, true); }
}  // namespace

BENCHMARK(BM_ShapeGridCached);
BENCHMARK(BM_ShapeGridFromDisk);
