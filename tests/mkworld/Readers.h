/*
 * Decodes little-endian game files from byte vectors that are already in memory. Archives go
 * through readFlex, which yields numbered records; a shape record then goes to frameOffsets, and
 * the offsets found there go to walkFrame or decodeFrame. walkFrame reports broken coding through
 * a flag and keeps counts, while decodeFrame throws and builds the picture. Nothing is shared
 * between calls, so the functions can be used in whatever order the data allows.
 */
#pragma once
// Small readers of the game files, written apart from the generator so that the two check each other.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace mkworldtest {

using Bytes = std::vector<uint8_t>;

// Low byte first: 34 12 reads as 0x1234. The throw turns a bad offset into a test failure instead
// of a read outside the vector.
inline unsigned u16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("16-bit read past the end at " + std::to_string(at));
  return b[at] | (b[at + 1] << 8);
}
inline uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16); }
inline int s16(const Bytes& b, size_t at) { return static_cast<int16_t>(u16(b, at)); }

struct Flex {
  std::string problem;  // empty when the layout holds
  // Absent entries stay as nullopt, so a record's position here equals its number in the archive.
  std::vector<std::optional<Bytes>> records;
};

// Reads a Flex archive and checks its header and that records follow each other without gaps.
inline Flex readFlex(const Bytes& d) {
  Flex f;
  if (d.size() < 128) return {"shorter than its header", {}};
  if (u32(d, 80) != 0xFFFF1A00 || u32(d, 88) != 204 || u32(d, 104) != 0xFFFFFFFF) return {"header values wrong", {}};
  uint32_t count = u32(d, 84);
  // The 8ull makes the product 64 bits wide; in 32 bits a count of 0x20000000 would wrap to 0 and
  // pass.
  if (d.size() < 128 + 8ull * count) return {"index past the end", {}};
  size_t end = 128 + 8ull * count;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t off = u32(d, 128 + 8 * i), size = u32(d, 132 + 8 * i);
    if (off == 0 || size == 0) {
      f.records.push_back(std::nullopt);
      continue;
    }
    // A gap is noted but reading goes on, so records stay usable and a later problem replaces this
    // text.
    if (off != end) f.problem = "record " + std::to_string(i) + " does not follow the previous one";
    if (off + size > d.size()) return {"record " + std::to_string(i) + " past the end", {}};
    f.records.emplace_back(Bytes(d.begin() + off, d.begin() + off + size));
    end = off + size;
  }
  if (end != d.size()) f.problem = "bytes after the last record";
  return f;
}

// The mask drops the frame bits, so a whole id may be passed: 0x0C05 is shape 5, frame 3, and
// reads byte 16.
inline int shapeClass(const Bytes& tfa, unsigned shapeId) { return tfa.at(3 * (shapeId & 0x3FF) + 1) & 15; }
inline int entryLength(int cls) {
  if (cls >= 1 && cls <= 5) return 6;
  if (cls == 8) return 18;
  if (cls >= 6 && cls <= 13) return 12;
  return 0;
}
inline bool isContainerClass(int cls) { return cls == 6 || cls == 12 || cls == 13; }

// What a walk over the spans of one frame found.
struct FrameStats {
  bool ok = true;
  int plain = 0, coded = 0, repeats = 0, literals = 0;
  int pixels = 0;
  // A repeat packet adds its colour once, so this may be shorter than pixels.
  std::vector<int> colours;
};

inline FrameStats walkFrame(const Bytes& rec, size_t off, size_t end) {
  FrameStats st;
  size_t p = off + 8;
  while (true) {
    if (p + 2 > end) return st.ok = false, st;
    unsigned w = u16(rec, p);
    if (w == 0) break;
    // The low bit marks a coded span and the rest is the length: 21 means ten coded pixels.
    if (w >= 32768 || p + 6 > end) return st.ok = false, st;
    unsigned len = w >> 1;
    p += 6;
    if (!(w & 1)) {
      ++st.plain;
      if (p + len > end) return st.ok = false, st;
      for (unsigned k = 0; k < len; ++k) st.colours.push_back(rec[p + k]);
      p += len;
    } else {
      ++st.coded;
      unsigned done = 0;
      while (done < len) {
        if (p >= end) return st.ok = false, st;
        // A control byte of 11 repeats the next byte five times; 10 is followed by five literal
        // bytes.
        unsigned c = rec[p++], n = c >> 1;
        if (n == 0) return st.ok = false, st;
        if (c & 1) {
          ++st.repeats;
          if (p >= end) return st.ok = false, st;
          st.colours.push_back(rec[p++]);
        } else {
          ++st.literals;
          if (p + n > end) return st.ok = false, st;
          for (unsigned k = 0; k < n; ++k) st.colours.push_back(rec[p + k]);
          p += n;
        }
        done += n;
      }
      if (done != len) st.ok = false;
    }
    st.pixels += static_cast<int>(len);
  }
  return st;
}

// One frame as a picture: colours by row, -1 where no span draws; the reference point at (refX, refY).
struct FramePicture {
  int w = 0, h = 0, refX = 0, refY = 0;
  std::vector<int> px;
  // Outside the picture reads as -1, the same as an undrawn pixel, so callers can probe neighbours
  // across the border.
  int at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[y * w + x] : -1; }
  int atRel(int dx, int dy) const { return at(refX + dx, refY + dy); }
  bool operator==(const FramePicture&) const = default;
};

inline FramePicture decodeFrame(const Bytes& rec, size_t off) {
  FramePicture f;
  // The extents exclude the reference pixel, hence the + 1: left 7 and right 0 give width 8 with
  // refX 7.
  int right = static_cast<int16_t>(u16(rec, off)), left = static_cast<int16_t>(u16(rec, off + 2));
  int above = static_cast<int16_t>(u16(rec, off + 4)), below = static_cast<int16_t>(u16(rec, off + 6));
  f.w = left + right + 1, f.h = above + below + 1, f.refX = left, f.refY = above;
  if (f.w <= 0 || f.h <= 0) throw std::runtime_error("frame of no size");
  f.px.assign(static_cast<size_t>(f.w) * f.h, -1);
  size_t p = off + 8;
  for (unsigned word; (word = u16(rec, p)) != 0;) {
    int len = static_cast<int>(word >> 1), x = f.refX + static_cast<int16_t>(u16(rec, p + 2)), y = f.refY + static_cast<int16_t>(u16(rec, p + 4));
    p += 6;
    auto put = [&](int c) {
      if (x < 0 || y < 0 || x >= f.w || y >= f.h) throw std::runtime_error("a span outside its frame");
      f.px[static_cast<size_t>(y) * f.w + x++] = c;
    };
    if (!(word & 1)) {
      for (int k = 0; k < len; ++k) put(rec.at(p++));
      continue;
    }
    for (int done = 0; done < len;) {
      unsigned c = rec.at(p++), n = c >> 1;
      if (n == 0) throw std::runtime_error("an empty packet");
      // A repeat reads the same byte n times, so p may move only after the loop.
      for (unsigned k = 0; k < n; ++k) put(rec.at((c & 1) ? p : p + k));
      p += (c & 1) ? 1 : n;
      done += static_cast<int>(n);
    }
  }
  return f;
}

// Frame offsets of a coded shape record, checked against the record.
inline std::vector<size_t> frameOffsets(const Bytes& rec) {
  if (rec.size() < 8 || u32(rec, 0) != rec.size()) throw std::runtime_error("first field differs from the size");
  uint32_t first = u32(rec, 4);
  if (first < 8 || first % 4 || first > rec.size()) throw std::runtime_error("frame table broken");
  std::vector<size_t> out;
  // The first frame's offset also marks the end of the table: 16 leaves entries at 4, 8 and 12, so
  // three frames.
  for (uint32_t k = 0; k < first / 4 - 1; ++k) out.push_back(u32(rec, 4 + 4 * k));
  return out;
}

inline std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

}  // namespace mkworldtest
