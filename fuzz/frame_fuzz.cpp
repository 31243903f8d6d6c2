// The coded frame decoder on any bytes: a frame drawn at any place with any flags into a buffer
// of either width, and the same bytes taken as a whole shape record.
//
// Input: cx, cy (16 bits each), the draw flags, the buffer width choice, then the frame bytes.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzScratch.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"

namespace {
constexpr size_t PREFIX = 6;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzScratch();  // the failed checks are logged there
  if (size < PREFIX) return 0;
  const auto cx = static_cast<int16_t>(data[0] | data[1] << 8);
  const auto cy = static_cast<int16_t>(data[2] | data[3] << 8);
  const TDrawFlags flags = data[4];
  const int16_t width = (data[5] & 1) ? VMEM_FULL : VMEM_PANEL;
  // Exactly the buffer's bytes, so that a sanitizer sees any write beyond them.
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * BUFFER_ROWS, 0);
  std::vector<uint8_t> bytes(data + PREFIX, data + size);  // a heap copy: reads beyond it show too
  Screen::videoMem = buffer.data();
  Screen::vmemX = width;

  DrawShapeFrame(cx, cy, bytes, flags);
  const auto frame = GetShapeFrame(bytes, static_cast<int32_t>(bytes.size()), static_cast<int16_t>(data[4] & 0x1F));
  if (!frame.empty()) DrawShapeFrame(cx, cy, frame, flags);

  Screen::videoMem = nullptr;
  fuzzDropLog();
  return 0;
}
