#include "graphics/Shapes.h"

#include <algorithm>
#include <cstring>

#include "graphics/Screen.h"
#include "shell/Asserts.h"

namespace {
constexpr uint16_t SPAN_CODED = 1;          // bit 0 of a span word
constexpr uint16_t FIRST_SPAN_LIMIT = 32768;  // a first span word from here on is damage
constexpr uint32_t RECORD_SIZE_FIELD = 0, FRAME_TABLE = 4, FRAME_ENTRY = 4;
constexpr uint32_t FRAME_OFFSET_MASK = 0xFFFF;  // a frame lies within the first 64 KB of its record

uint32_t readU32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Reads a frame front to back; a read that the bytes left cannot serve fails and moves nothing.
class FrameReader {
 public:
  explicit FrameReader(std::span<const uint8_t> bytes) : b_(bytes) {}
  bool word(uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<uint16_t>(b_[at_] | b_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool signedWord(int16_t& v) {
    uint16_t u;
    if (!word(u)) return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  bool byte(uint8_t& v) {
    if (left() < 1) return false;
    v = b_[at_++];
    return true;
  }
  bool take(size_t n, const uint8_t*& p) {
    if (left() < n) return false;
    p = b_.data() + at_;
    at_ += n;
    return true;
  }

 private:
  size_t left() const { return b_.size() - at_; }
  std::span<const uint8_t> b_;
  size_t at_ = 0;
};

bool translucent(uint8_t c) { return c >= XFORM_FIRST && c <= XFORM_LAST; }
const TXForm& blendTable(uint8_t c) { return Shapes::xfTable[XFORM_LAST - c]; }

// One run of pixels: count bytes from src, or count times the colour fill when src is null.
struct Run {
  const uint8_t* src;
  uint8_t fill;
  int count;
};

// Where the runs of one frame go: the buffer as it is now, rows of `width` bytes.
class FrameTarget {
 public:
  FrameTarget(bool blend, bool transposed)
      : mem_(Screen::videoMem), width_(Screen::vmemX), blend_(blend), transposed_(transposed) {}

  // Draws the run starting at (x, y): along the row, or down the column when transposed.
  void put(int x, int y, const Run& r) const {
    if (transposed_)
      column(x, y, r);
    else
      row(x, y, r);
  }

 private:
  void row(int x, int y, const Run& r) const {
    if (!mem_ || y < 0 || y >= BUFFER_ROWS || x >= width_) return;
    const int skip = x < 0 ? -x : 0;
    if (skip >= r.count) return;
    const int len = std::min(r.count - skip, width_ - (x + skip));
    uint8_t* dst = mem_ + y * width_ + x + skip;
    if (r.src)
      copyRow(dst, r.src + skip, len);
    else
      fillRow(dst, r.fill, len);
  }

  void column(int x, int y, const Run& r) const {
    if (!mem_ || x < 0 || x >= width_ || y >= BUFFER_ROWS) return;
    const int skip = y < 0 ? -y : 0;
    if (skip >= r.count) return;
    const int len = std::min(r.count - skip, BUFFER_ROWS - (y + skip));
    uint8_t* dst = mem_ + (y + skip) * width_ + x;
    for (int i = 0; i < len; ++i, dst += width_) store(dst, r.src ? r.src[skip + i] : r.fill);
  }

  void copyRow(uint8_t* dst, const uint8_t* src, int len) const {
    if (!blend_) {
      std::memcpy(dst, src, static_cast<size_t>(len));
      return;
    }
    for (int i = 0; i < len; ++i) store(dst + i, src[i]);
  }

  void fillRow(uint8_t* dst, uint8_t c, int len) const {
    if (!blend_ || !translucent(c)) {
      std::memset(dst, c, static_cast<size_t>(len));
      return;
    }
    const TXForm& t = blendTable(c);
    for (int i = 0; i < len; ++i) dst[i] = t[dst[i]];
  }

  void store(uint8_t* dst, uint8_t c) const { *dst = (blend_ && translucent(c)) ? blendTable(c)[*dst] : c; }

  uint8_t* mem_;
  int width_;
  bool blend_, transposed_;
};

struct FrameHeader {
  int16_t xRight, xLeft, yAbove, yBelow;
};

bool readHeader(FrameReader& r, FrameHeader& h) {
  return r.signedWord(h.xRight) && r.signedWord(h.xLeft) && r.signedWord(h.yAbove) && r.signedWord(h.yBelow);
}

// The packets of a coded span, until their counts reach the span's length. False when the
// packets run past the frame's bytes.
bool drawPackets(FrameReader& r, const FrameTarget& t, int x, int y, int length, bool transposed) {
  for (int done = 0; done < length;) {
    uint8_t p;
    if (!r.byte(p)) return false;
    Run run{nullptr, 0, p / 2};
    if (p % 2 == 1) {
      if (!r.byte(run.fill)) return false;
    } else if (!r.take(static_cast<size_t>(run.count), run.src)) {
      return false;
    }
    t.put(x, y, run);
    (transposed ? y : x) += run.count;
    done += run.count;
  }
  return true;
}

// The spans from the first span word on. False when a span runs past the frame's bytes.
bool drawSpans(FrameReader& r, const FrameTarget& t, int cx, int cy, uint16_t spanWord, bool transposed) {
  while (spanWord != 0) {
    int16_t xOff, yOff;
    if (!r.signedWord(xOff) || !r.signedWord(yOff)) return false;
    const int length = spanWord >> 1;
    const int x = transposed ? cx + yOff : cx + xOff;
    const int y = transposed ? cy + xOff : cy + yOff;
    if (spanWord & SPAN_CODED) {
      if (!drawPackets(r, t, x, y, length, transposed)) return false;
    } else {
      Run run{nullptr, 0, length};
      if (!r.take(static_cast<size_t>(length), run.src)) return false;
      t.put(x, y, run);
    }
    if (!r.word(spanWord)) return false;
  }
  return true;
}
}  // namespace

void Shapes::reset() {
  xfTable = {};
  gameShapes = true;
}

int16_t DrawShapeFrame(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags) {
  FrameReader r(frame);
  FrameHeader h;
  uint16_t firstSpan = 0;
  const bool complete = readHeader(r, h) && r.word(firstSpan);
  Assert(complete);
  if (!complete) return 0;
  const int16_t width = hasFlag(flags, retWidth) ? static_cast<int16_t>(h.xRight + h.xLeft) : 0;

  int x = cx, y = cy;
  if (hasFlag(flags, addOffset)) {
    x += h.xLeft;
    y += h.yAbove;
  } else if (hasFlag(flags, subOffset)) {
    x -= h.xRight;
    y -= h.yBelow;
  }
  Assert(firstSpan < FIRST_SPAN_LIMIT);
  if (firstSpan >= FIRST_SPAN_LIMIT) return width;

  const bool transposed = hasFlag(flags, rotated);
  const FrameTarget target(hasFlag(flags, transparency), transposed);
  const bool intact = drawSpans(r, target, x, y, firstSpan, transposed);
  Assert(intact);
  return width;
}

uint32_t codedFrameCount(std::span<const uint8_t> header) {
  if (header.size() < FRAME_TABLE + FRAME_ENTRY) return 0;
  const uint32_t first = readU32(header, FRAME_TABLE);
  return first < FRAME_TABLE ? 0 : (first - FRAME_TABLE) / FRAME_ENTRY;
}

std::span<const uint8_t> GetShapeFrame(std::span<const uint8_t> shape, int32_t shapeSize, int16_t shapeFrame) {
  const bool sized = shapeSize > 0 && shape.size() >= FRAME_TABLE && shape.size() == static_cast<uint32_t>(shapeSize) &&
                     readU32(shape, RECORD_SIZE_FIELD) == static_cast<uint32_t>(shapeSize);
  Assert(sized);
  if (!sized) return {};
  const uint32_t n = codedFrameCount(shape);
  const size_t entry = FRAME_TABLE + FRAME_ENTRY * static_cast<size_t>(shapeFrame < 0 ? 0 : shapeFrame);
  const bool listed = shapeFrame >= 0 && static_cast<uint32_t>(shapeFrame) < n && entry + FRAME_ENTRY <= shape.size();
  Assert(listed);
  if (!listed) return {};
  const uint32_t offset = readU32(shape, entry) & FRAME_OFFSET_MASK;
  Assert(offset < shape.size());
  if (offset >= shape.size()) return {};
  return shape.subspan(offset);
}

void DrawFloor(uint16_t cx, uint16_t cy, std::span<const uint8_t, TILE_FRAME_BYTES> frame) {
  using namespace Screen;
  if (!videoMem || cx >= vmemX) return;
  const int len = std::min<int>(TILE_PIXELS, vmemX - cx);
  for (int k = 0; k < TILE_PIXELS && cy + k < BUFFER_ROWS; ++k)
    std::memcpy(videoMem + (cy + k) * vmemX + cx, frame.data() + k * TILE_PIXELS, static_cast<size_t>(len));
}
