#include "Frames.h"

#include <stdexcept>

namespace mkworld {

namespace {

constexpr int MAX_PACKET = 127;       // a packet's count is its byte shifted right once
constexpr int MAX_SPAN = 0x3FFF;      // keeps the span word below 32768
constexpr int MIN_REPEAT = 3;         // shorter runs cost less as literals
constexpr uint32_t MAX_FRAME_OFFSET = 0xFFFF;  // readers use the low 16 bits of a frame offset

struct Packet {
  bool repeat;
  int start, count;
};

std::vector<Packet> packetsOf(const Image& img, int y, int x0, int len) {
  std::vector<Packet> out;
  int x = x0, end = x0 + len;
  while (x < end) {
    int c = img.at(x, y);
    int run = 1;
    while (x + run < end && img.at(x + run, y) == c && run < MAX_PACKET) ++run;
    if (run >= MIN_REPEAT) {
      out.push_back({true, x, run});
      x += run;
      continue;
    }
    // A literal packet runs until the next worthwhile repeat.
    int lit = 0;
    while (x + lit < end && lit < MAX_PACKET) {
      int c2 = img.at(x + lit, y), r = 1;
      while (x + lit + r < end && img.at(x + lit + r, y) == c2 && r < MIN_REPEAT) ++r;
      if (r >= MIN_REPEAT) break;
      ++lit;
    }
    out.push_back({false, x, lit});
    x += lit;
  }
  return out;
}

size_t codedSize(const std::vector<Packet>& packets) {
  size_t n = 0;
  for (const Packet& p : packets) n += 1 + (p.repeat ? 1 : p.count);
  return n;
}

void putSpan(Bytes& out, const Image& img, int y, int x0, int len, SpanCoding coding) {
  std::vector<Packet> packets = packetsOf(img, y, x0, len);
  bool coded = coding == SpanCoding::codedOnly ||
               (coding == SpanCoding::best && codedSize(packets) < static_cast<size_t>(len));
  put16(out, (len << 1) | (coded ? 1 : 0));
  put16(out, static_cast<uint16_t>(x0 - img.refX));
  put16(out, static_cast<uint16_t>(y - img.refY));
  if (!coded) {
    for (int x = x0; x < x0 + len; ++x) put8(out, img.at(x, y));
    return;
  }
  for (const Packet& p : packets) {
    if (p.repeat) {
      put8(out, (p.count << 1) | 1);
      put8(out, img.at(p.start, y));
    } else {
      put8(out, p.count << 1);
      for (int x = p.start; x < p.start + p.count; ++x) put8(out, img.at(x, y));
    }
  }
}

}  // namespace

Bytes encodeFrame(const Image& img, SpanCoding coding) {
  Bytes out;
  put16(out, img.w - 1 - img.refX);  // xRight
  put16(out, img.refX);              // xLeft
  put16(out, img.refY);              // yAbove
  put16(out, img.h - 1 - img.refY);  // yBelow
  for (int y = 0; y < img.h; ++y) {
    int x = 0;
    while (x < img.w) {
      if (img.at(x, y) == TRANSPARENT) {
        ++x;
        continue;
      }
      int len = 0;
      while (x + len < img.w && img.at(x + len, y) != TRANSPARENT && len < MAX_SPAN) ++len;
      putSpan(out, img, y, x, len, coding);
      x += len;
    }
  }
  put16(out, 0);
  return out;
}

Bytes shapeRecord(const std::vector<Bytes>& frames) {
  if (frames.empty()) throw std::logic_error("a shape record needs a frame");
  Bytes out;
  put32(out, 0);
  size_t at = 4 + 4 * frames.size();
  for (const Bytes& f : frames) {
    if (at > MAX_FRAME_OFFSET) throw std::logic_error("a frame starts beyond the first 64 KB of its record");
    put32(out, static_cast<uint32_t>(at));
    at += f.size();
  }
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  set32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

Bytes shapeRecordOf(const std::vector<Image>& frames, SpanCoding coding) {
  std::vector<Bytes> coded;
  for (const Image& img : frames) coded.push_back(encodeFrame(img, coding));
  return shapeRecord(coded);
}

Bytes tileRecord(const std::vector<Image>& frames) {
  if (frames.empty() || frames.size() > MAX_TILE_FRAMES) throw std::logic_error("a ground tile has 1 to 32 frames");
  Bytes out;
  for (const Image& f : frames) {
    for (int y = 0; y < TILE_SIDE; ++y)
      for (int x = 0; x < TILE_SIDE; ++x) put8(out, f.at(x, y) < 0 ? 0 : f.at(x, y));
  }
  return out;
}

}  // namespace mkworld
