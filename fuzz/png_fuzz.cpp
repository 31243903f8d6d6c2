// The frame pictures of the shape viewer on any bytes: a PNG imported into a coded shape or a
// ground tile record, and a coded frame exported to a PNG and imported back, which must give the
// same picture again.
//
// Input: one byte of choices (bit 0: a ground tile, bit 1: map colours to the nearest entries,
// bits 2-3: the frame, bit 7: the rest is a frame to export rather than a PNG), then the bytes.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "FuzzScratch.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"

namespace {

// Colours that repeat (64 levels of grey, four times), as the game's palettes repeat some.
TPalette greys() {
  TPalette pal{};
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i % 64);
    pal[static_cast<size_t>(i)] = {v, v, static_cast<uint8_t>(i < 128 ? v : 63 - v)};
  }
  return pal;
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A record of four frames of 6 x 4 pixels: a coded span of a repeat and a literal packet and a
// plain span below it, each frame in its own colour.
std::vector<uint8_t> shapeRecord() {
  constexpr uint16_t FRAMES = 4, TABLE = 4 + 4 * FRAMES;
  std::vector<std::vector<uint8_t>> frames;
  for (uint8_t c = 1; c <= FRAMES; ++c) {
    std::vector<uint8_t> f;
    for (int16_t v : {2, 3, 2, 1}) put16(f, static_cast<uint16_t>(v));
    put16(f, 5 << 1 | 1);
    put16(f, static_cast<uint16_t>(-3));
    put16(f, static_cast<uint16_t>(-2));
    f.insert(f.end(), {3 * 2 + 1, c, 2 * 2, c, 9});
    put16(f, 2 << 1);
    put16(f, 0);
    put16(f, 1);
    f.insert(f.end(), {7, 7});
    put16(f, 0);
    frames.push_back(f);
  }
  std::vector<uint8_t> out;
  uint32_t size = TABLE;
  for (const auto& f : frames) size += static_cast<uint32_t>(f.size());
  put16(out, static_cast<uint16_t>(size));
  put16(out, static_cast<uint16_t>(size >> 16));
  uint32_t at = TABLE;
  for (const auto& f : frames) {
    put16(out, static_cast<uint16_t>(at));
    put16(out, static_cast<uint16_t>(at >> 16));
    at += static_cast<uint32_t>(f.size());
  }
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

const TPalette PALETTE = greys();
const std::vector<uint8_t> SHAPE = shapeRecord();
const std::vector<uint8_t> TILE(4 * TILE_FRAME_BYTES, 33);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzScratch();
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const bool tile = choice & 1, nearest = choice & 2;
  const uint32_t frame = (choice >> 2) & 3;
  const std::vector<uint8_t> bytes(data + 1, data + size);  // a heap copy: reads beyond it show
  std::vector<uint8_t> out;
  if (!(choice & 0x80)) {
    recordWithPngFrame(bytes, tile ? TILE : SHAPE, tile, frame, PALETTE, nearest, out);
    fuzzDropLog();
    return 0;
  }
  std::vector<uint8_t> png;
  if (framePng(bytes, tile, PALETTE, png) != nullptr) return 0;
  if (recordWithPngFrame(png, tile ? TILE : SHAPE, tile, frame, PALETTE, false, out) != nullptr) {
    fuzzDropLog();
    return 0;  // refused, as a frame too large for a record of 64 KB is
  }
  // The frame imported is exported as the same picture.
  const std::span<const uint8_t> again =
      tile ? std::span<const uint8_t>(out).subspan(frame * TILE_FRAME_BYTES, TILE_FRAME_BYTES)
           : GetShapeFrame(out, static_cast<int32_t>(out.size()), static_cast<int16_t>(frame));
  std::vector<uint8_t> png2;
  if (framePng(again, tile, PALETTE, png2) != nullptr || png2 != png) std::abort();
  fuzzDropLog();
  return 0;
}
