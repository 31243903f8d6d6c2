#pragma once
// Pictures and their coding into shape frames and shape records.
//
// A frame is drawn around a reference point: xLeft pixels to its left, xRight to its right,
// yAbove rows above and yBelow rows below. Pixels are stored as spans of one row; a span is
// plain (one colour byte per pixel) or coded (packets that repeat one colour or list several).

#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace mkworld {

constexpr int TRANSPARENT = -1;
constexpr int TILE_SIDE = 8;
constexpr int TILE_FRAME_SIZE = TILE_SIDE * TILE_SIDE;
constexpr int MAX_TILE_FRAMES = 32;

struct Image {
  int w = 0, h = 0;
  int refX = 0, refY = 0;  // position of the reference point inside the picture
  std::vector<int16_t> px;

  Image() = default;
  Image(int width, int height, int rx, int ry) : w(width), h(height), refX(rx), refY(ry), px(width * height, TRANSPARENT) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  int at(int x, int y) const { return inside(x, y) ? px[y * w + x] : TRANSPARENT; }
  void set(int x, int y, int c) {
    if (inside(x, y)) px[y * w + x] = static_cast<int16_t>(c);
  }
  // Coordinates relative to the reference point.
  void setRel(int dx, int dy, int c) { set(refX + dx, refY + dy, c); }
  int atRel(int dx, int dy) const { return at(refX + dx, refY + dy); }
};

// How spans are chosen: the smaller coding for each run of pixels, or always one kind.
enum class SpanCoding { best, plainOnly, codedOnly };

Bytes encodeFrame(const Image& img, SpanCoding coding = SpanCoding::best);
// A coded shape record: total size, one offset per frame, the frames.
Bytes shapeRecord(const std::vector<Bytes>& frames);
Bytes shapeRecordOf(const std::vector<Image>& frames, SpanCoding coding = SpanCoding::best);
// A ground tile record: frames of 8 x 8 colour bytes.
Bytes tileRecord(const std::vector<Image>& frames);

}  // namespace mkworld
