#pragma once
// Builds coded shape frames and records byte by byte, for tests, benchmarks and fuzz seeds.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace shapebytes {

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v));
  put16(b, static_cast<uint16_t>(v >> 16));
}

// One packet of a coded span: count times colour (repeat) or the given colours (literal).
struct Packet {
  bool repeat;
  uint8_t count;
  std::vector<uint8_t> colours;
  static Packet fill(uint8_t count, uint8_t colour) { return {true, count, {colour}}; }
  static Packet literal(std::vector<uint8_t> colours) {
    return {false, static_cast<uint8_t>(colours.size()), std::move(colours)};
  }
};

class Frame {
 public:
  Frame(int16_t xRight, int16_t xLeft, int16_t yAbove, int16_t yBelow) {
    for (int16_t v : {xRight, xLeft, yAbove, yBelow}) put16(b_, static_cast<uint16_t>(v));
  }
  // A plain span: one colour per pixel.
  Frame& plain(int16_t x, int16_t y, const std::vector<uint8_t>& colours) {
    put16(b_, static_cast<uint16_t>(colours.size() << 1));
    put16(b_, static_cast<uint16_t>(x));
    put16(b_, static_cast<uint16_t>(y));
    b_.insert(b_.end(), colours.begin(), colours.end());
    return *this;
  }
  // A coded span; its length is the sum of the packet counts.
  Frame& coded(int16_t x, int16_t y, const std::vector<Packet>& packets) {
    unsigned length = 0;
    for (const auto& p : packets) length += p.count;
    put16(b_, static_cast<uint16_t>(length << 1 | 1));
    put16(b_, static_cast<uint16_t>(x));
    put16(b_, static_cast<uint16_t>(y));
    for (const auto& p : packets) {
      b_.push_back(static_cast<uint8_t>(p.count * 2 + (p.repeat ? 1 : 0)));
      b_.insert(b_.end(), p.colours.begin(), p.colours.end());
    }
    return *this;
  }
  // The frame's bytes, ended by a span word of 0.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = b_;
    put16(out, 0);
    return out;
  }

 private:
  std::vector<uint8_t> b_;
};

// A coded shape record: its size, the frame table, then the frames.
inline std::vector<uint8_t> record(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  const uint32_t table = 4 + 4 * static_cast<uint32_t>(frames.size());
  uint32_t size = table;
  for (const auto& f : frames) size += static_cast<uint32_t>(f.size());
  put32(out, size);
  uint32_t at = table;
  for (const auto& f : frames) {
    put32(out, at);
    at += static_cast<uint32_t>(f.size());
  }
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// TFA.DAT: three attribute bytes per shape, then the animation kinds two to a byte.
struct Tfa {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(3584, 0);
  // Footprint of (dx + 1) x (dy + 1) tiles, dz lifts high.
  Tfa& size(int shape, int dx, int dy, int dz) {
    bytes[3 * shape] = static_cast<uint8_t>((bytes[3 * shape] & 0x1F) | dz << 5);
    bytes[3 * shape + 2] = static_cast<uint8_t>((bytes[3 * shape + 2] & 0xC0) | dx | dy << 3);
    return *this;
  }
  Tfa& animated(int shape, int kind) {
    bytes[3 * shape] |= 0x04;
    uint8_t& b = bytes[3072 + shape / 2];
    b = shape % 2 ? static_cast<uint8_t>((b & 0x0F) | kind << 4) : static_cast<uint8_t>((b & 0xF0) | kind);
    return *this;
  }
  Tfa& translucent(int shape) {
    bytes[3 * shape + 2] |= 0x80;
    return *this;
  }
};

}  // namespace shapebytes
