// Decoding and drawing one large coded frame (190 x 190 pixels, every row a coded span of repeat
// and literal packets, as the game's large shapes are), straight, transposed and translucent.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "support/ShapeBytes.h"

namespace {
// Builds the frame in memory before the clock starts, points the global screen at a private buffer
// and times DrawShapeFrame alone. The benchmarks share one driver and differ in the draw flags and
// in whether the frame holds colour 240. The screen pointer is set before the loop and cleared
// after it.
constexpr int SIDE = 190;

std::vector<uint8_t> largeFrame(bool withTranslucent) {
  using shapebytes::Packet;
  // Extents of 95 and 94 plus the origin pixel make 190 both ways, which matches spans running
  // from -94 to 95.
  shapebytes::Frame f(SIDE / 2, SIDE / 2 - 1, SIDE / 2 - 1, SIDE / 2);
  for (int row = 0; row < SIDE; ++row) {
    std::vector<Packet> packets;
    for (int done = 0; done < SIDE;) {
      // Lengths run from 12 to 31, and the last packet is cut so that the row sums to SIDE: row 0
      // reaches 172, where 24 would follow, and takes the 18 left.
      const int n = std::min(SIDE - done, 12 + (row + done) % 20);
      if ((row + done) % 3 == 0) {
        // The other colours stay at or below 191, so 240 appears just in the repeat packets of odd
        // rows.
        const uint8_t colour = withTranslucent && row % 2 ? 240 : static_cast<uint8_t>(16 + row % 64);
        packets.push_back(Packet::fill(static_cast<uint8_t>(n), colour));
      } else {
        std::vector<uint8_t> colours(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) colours[i] = static_cast<uint8_t>(32 + (row * 7 + i) % 160);
        packets.push_back(Packet::literal(std::move(colours)));
      }
      done += n;
    }
    f.coded(-(SIDE / 2 - 1), static_cast<int16_t>(row - (SIDE / 2 - 1)), packets);
  }
  return f.bytes();
}

void drawFrame(benchmark::State& state, bool translucent, TDrawFlags flags) {
  std::vector<uint8_t> buffer(VMEM_FULL * BUFFER_ROWS);
  Screen::videoMem = buffer.data();
  Screen::vmemX = VMEM_FULL;
  const auto frame = largeFrame(translucent);
  for (auto _ : state) {
    DrawShapeFrame(160, 100, frame, flags);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
  // The buffer dies with this function, so the global pointer must not outlive it.
  Screen::videoMem = nullptr;
}

void BM_LargeFrame(benchmark::State& state) { drawFrame(state, false, 0); }
void BM_LargeFrameRotated(benchmark::State& state) { drawFrame(state, false, flagBit(rotated)); }
void BM_LargeFrameTranslucent(benchmark::State& state) { drawFrame(state, true, flagBit(transparency)); }
}  // namespace

BENCHMARK(BM_LargeFrame);
BENCHMARK(BM_LargeFrameRotated);
BENCHMARK(BM_LargeFrameTranslucent);
