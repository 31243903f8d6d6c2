// A frame of the viewer as an 8-bit palette PNG picture, and back.
//
// The picture is the frame's box (xLeft + xRight + 1 by yAbove + yBelow + 1 pixels) in the
// colours of the screen's numbered palette. Frames have no transparent colour of their own: the
// pixels that no span covers take an index that the frame does not use, which the tRNS chunk
// makes transparent. The oFFs chunk holds the box's top-left corner relative to the frame's
// reference point (-xLeft, -yAbove), so that an import puts the reference point back.

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <limits>

#include "gamefiles/U7Files.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "shapeview/MShapeVwShared.h"
#include "shell/Common.h"

namespace {

constexpr int FILENAME_ROW = 23, FILENAME_COL = 9;
constexpr uint32_t FRAME_HEADER = 8, SPAN_HEADER = 6;
constexpr uint32_t MAX_PICTURE_SIDE = 2048;
constexpr uint64_t MAX_PNG_FILE = 16u << 20;
constexpr uint32_t MAX_FRAME_START = 0xFFFF;
constexpr int MAX_PACKET = 127;         // pixels of one packet (its byte holds count * 2)
constexpr int MIN_REPEAT = 3;           // shorter runs of one colour go into literal packets
constexpr uint8_t OPAQUE = 255, CLEAR = 0, OPAQUE_FROM = 128;
constexpr int COMPONENT_SCALE = 4, COMPONENT_MAX = 255;

// ---- Bounded little-endian access

uint16_t u16At(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t u32At(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- Frames as pictures

struct Picture {
  uint32_t w = 0, h = 0;
  int32_t left = 0, above = 0;  // the reference point: xLeft, yAbove
  std::vector<uint8_t> pixels, covered;
  void size(uint32_t width, uint32_t height) {
    w = width;
    h = height;
    pixels.assign(size_t(w) * h, 0);
    covered.assign(size_t(w) * h, 0);
  }
  void set(int64_t x, int64_t y, uint8_t colour) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;  // damaged data: outside the frame's box
    pixels[size_t(y) * w + size_t(x)] = colour;
    covered[size_t(y) * w + size_t(x)] = 1;
  }
};

// A coded frame into a picture; false when its header is damaged or its box is too large.
bool decodeFrame(std::span<const uint8_t> frame, Picture& pic) {
  if (frame.size() < FRAME_HEADER) return false;
  const auto right = static_cast<int16_t>(u16At(frame, 0)), left = static_cast<int16_t>(u16At(frame, 2));
  const auto above = static_cast<int16_t>(u16At(frame, 4)), below = static_cast<int16_t>(u16At(frame, 6));
  const int64_t w = int64_t(left) + right + 1, h = int64_t(above) + below + 1;
  if (w <= 0 || h <= 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) return false;
  pic.size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  pic.left = left;
  pic.above = above;
  size_t at = FRAME_HEADER;
  while (at + 2 <= frame.size()) {
    const uint16_t word = u16At(frame, at);
    if (word == 0) return true;
    if (at + SPAN_HEADER > frame.size()) return false;
    const int length = word >> 1;
    int64_t x = int64_t(static_cast<int16_t>(u16At(frame, at + 2))) + left;
    const int64_t y = int64_t(static_cast<int16_t>(u16At(frame, at + 4))) + above;
    at += SPAN_HEADER;
    if ((word & 1) == 0) {
      if (at + size_t(length) > frame.size()) return false;
      for (int i = 0; i < length; ++i) pic.set(x + i, y, frame[at + size_t(i)]);
      at += size_t(length);
      continue;
    }
    for (int done = 0; done < length;) {
      if (at >= frame.size()) return false;
      const uint8_t p = frame[at++];
      const int count = p >> 1;
      if (p & 1) {
        if (at >= frame.size()) return false;
        for (int i = 0; i < count; ++i) pic.set(x + done + i, y, frame[at]);
        ++at;
      } else {
        if (at + size_t(count) > frame.size()) return false;
        for (int i = 0; i < count; ++i) pic.set(x + done + i, y, frame[at + size_t(i)]);
        at += size_t(count);
      }
      done += count;
      if (count == 0) return false;  // a packet that covers nothing would never end the span
    }
  }
  return false;  // no end word inside the frame
}

// The packets of one coded span: runs of one colour of MIN_REPEAT or more repeat, the rest are
// literal.
void encodePackets(std::vector<uint8_t>& out, const uint8_t* px, int n) {
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < MAX_PACKET && px[i + run] == px[i]) ++run;
    if (run >= MIN_REPEAT) {
      out.push_back(static_cast<uint8_t>(run * 2 + 1));
      out.push_back(px[i]);
      i += run;
      continue;
    }
    int lit = 0;
    while (i + lit < n && lit < MAX_PACKET) {
      int ahead = 1;
      while (i + lit + ahead < n && ahead < MIN_REPEAT && px[i + lit + ahead] == px[i + lit]) ++ahead;
      if (ahead >= MIN_REPEAT) break;
      ++lit;
    }
    out.push_back(static_cast<uint8_t>(lit * 2));
    out.insert(out.end(), px + i, px + i + lit);
    i += lit;
  }
}

// A picture as a coded frame in the game's run format: one coded span per run of covered pixels.
std::vector<uint8_t> encodeFrame(const Picture& pic) {
  std::vector<uint8_t> out;
  put16(out, static_cast<uint16_t>(static_cast<int16_t>(int32_t(pic.w) - 1 - pic.left)));
  put16(out, static_cast<uint16_t>(static_cast<int16_t>(pic.left)));
  put16(out, static_cast<uint16_t>(static_cast<int16_t>(pic.above)));
  put16(out, static_cast<uint16_t>(static_cast<int16_t>(int32_t(pic.h) - 1 - pic.above)));
  for (uint32_t y = 0; y < pic.h; ++y) {
    const uint8_t* cov = pic.covered.data() + size_t(y) * pic.w;
    const uint8_t* px = pic.pixels.data() + size_t(y) * pic.w;
    for (uint32_t x = 0; x < pic.w;) {
      if (!cov[x]) {
        ++x;
        continue;
      }
      uint32_t end = x;
      while (end < pic.w && cov[end]) ++end;
      put16(out, static_cast<uint16_t>((end - x) << 1 | 1));
      put16(out, static_cast<uint16_t>(static_cast<int16_t>(int32_t(x) - pic.left)));
      put16(out, static_cast<uint16_t>(static_cast<int16_t>(int32_t(y) - pic.above)));
      encodePackets(out, px + x, static_cast<int>(end - x));
      x = end;
    }
  }
  put16(out, 0);
  return out;
}

// ---- PNG in memory

using Rgb = std::array<uint8_t, 3>;

Rgb shownColour(const TRGB& c) {
  auto scale = [](uint8_t v) { return static_cast<uint8_t>(std::min(COMPONENT_MAX, COMPONENT_SCALE * v)); };
  return {scale(c.red), scale(c.green), scale(c.blue)};
}

std::array<Rgb, 256> coloursOf(const TPalette& pal) {
  std::array<Rgb, 256> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = shownColour(pal[i]);
  return out;
}

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void noFlush(png_structp) {}

// libpng's own handlers print to the console; a refusal here is reported on the screen.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// rows: w * h palette indices; clear: the index that tRNS makes transparent, or -1.
bool writePalettePng(std::vector<uint8_t>& out, const std::vector<uint8_t>& rows, uint32_t w, uint32_t h,
                     const std::array<Rgb, 256>& colours, int clear, int32_t offX, int32_t offY) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = {colours[i][0], colours[i][1], colours[i][2]};
  png_set_PLTE(png, info, pal, 256);
  png_byte alpha[256];
  if (clear >= 0) {
    std::fill(alpha, alpha + 256, OPAQUE);
    alpha[clear] = CLEAR;
    png_set_tRNS(png, info, alpha, clear + 1, nullptr);
  }
  png_set_oFFs(png, info, offX, offY, PNG_OFFSET_PIXEL);
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, rows.data() + size_t(y) * w);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct PngInput {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

void readBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (n > in->bytes.size() - in->at) png_error(png, "truncated");
  std::memcpy(data, in->bytes.data() + in->at, n);
  in->at += n;
}

// What an imported picture holds, as the file says it.
struct PngPicture {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> indices;
  std::vector<Rgb> colours;
  std::vector<uint8_t> alpha;  // per palette entry; 255 where tRNS says nothing
  bool hasOffset = false;
  int32_t offX = 0, offY = 0;
};

const char* PNG_NOT_PNG = "not a PNG file";
const char* PNG_NOT_PALETTE = "not an 8-bit palette PNG";
const char* PNG_DAMAGED = "damaged PNG file";
const char* PNG_TOO_LARGE = "PNG picture too large";

// The header checks happen before any pixel memory is taken; plain arrays only between
// setjmp and the reads, since a failure unwinds by longjmp.
const char* readPalettePng(std::span<const uint8_t> bytes, PngPicture& pic) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return PNG_NOT_PNG;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (!png) return PNG_DAMAGED;
  png_infop info = png_create_info_struct(png);
  PngInput in{bytes, 0};
  const char* volatile problem = PNG_DAMAGED;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return problem;
  }
  png_set_read_fn(png, &in, readBytes);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
    problem = PNG_NOT_PALETTE;
    png_error(png, "kind");
  }
  if (w == 0 || h == 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) {
    problem = PNG_TOO_LARGE;
    png_error(png, "size");
  }
  png_colorp plte = nullptr;
  int entries = 0;
  if (!png_get_PLTE(png, info, &plte, &entries) || entries <= 0) png_error(png, "palette");
  png_bytep trans = nullptr;
  int transCount = 0;
  png_get_tRNS(png, info, &trans, &transCount, nullptr);
  png_int_32 ox = 0, oy = 0;
  int unit = 0;
  pic.hasOffset = png_get_oFFs(png, info, &ox, &oy, &unit) != 0 && unit == PNG_OFFSET_PIXEL;
  pic.offX = ox;
  pic.offY = oy;
  pic.w = w;
  pic.h = h;
  pic.colours.resize(static_cast<size_t>(entries));
  pic.alpha.assign(static_cast<size_t>(entries), OPAQUE);
  for (int i = 0; i < entries; ++i) pic.colours[size_t(i)] = {plte[i].red, plte[i].green, plte[i].blue};
  for (int i = 0; i < transCount && i < entries; ++i) pic.alpha[size_t(i)] = trans[i];
  pic.indices.resize(size_t(w) * h);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != w) png_error(png, "rows");
  for (int p = 0; p < passes; ++p)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pic.indices.data() + size_t(y) * w, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  for (uint8_t i : pic.indices)
    if (i >= pic.colours.size()) return PNG_DAMAGED;  // an index beyond the palette
  return nullptr;
}

// ---- Export

// A frame as a picture: a coded frame, or the 64 pixels of a ground tile's frame.
bool pictureOf(std::span<const uint8_t> frame, bool tile, Picture& pic) {
  if (!tile) return decodeFrame(frame, pic);
  if (frame.size() < TILE_FRAME_BYTES) return false;
  pic.size(TILE_PIXELS, TILE_PIXELS);
  std::memcpy(pic.pixels.data(), frame.data(), TILE_FRAME_BYTES);
  std::fill(pic.covered.begin(), pic.covered.end(), 1);
  return true;
}

// An index that no covered pixel uses, or -1; -2 when every pixel is covered.
int clearIndex(const Picture& pic) {
  std::array<bool, 256> used{};
  bool anyClear = false;
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    if (pic.covered[i])
      used[pic.pixels[i]] = true;
    else
      anyClear = true;
  }
  if (!anyClear) return -2;
  for (int i = 255; i >= 0; --i)
    if (!used[size_t(i)]) return i;
  return -1;
}

// The bytes of the current frame: a coded frame, or the 64 bytes of a ground tile's frame.
std::vector<uint8_t> currentFrameBytes() {
  TShapeRecord rec;
  const bool cached = LoadInCache(Common::shapeType, rec);
  const auto frame = static_cast<uint32_t>(Common::shapeFrame);
  if (Common::shapeType < static_cast<int16_t>(MShapeVw::tileShapes)) {
    const uint64_t end = (uint64_t(frame) + 1) * TILE_FRAME_BYTES;
    if (!cached || end > rec.bytes.size()) return {};
    return {rec.bytes.begin() + static_cast<long>(end - TILE_FRAME_BYTES), rec.bytes.begin() + static_cast<long>(end)};
  }
  if (cached) {
    const auto f = GetShapeFrame(rec.bytes, rec.size, Common::shapeFrame);
    return {f.begin(), f.end()};
  }
  MemBlock owned;
  uint16_t size = 0;
  Shapes::shapeFile->getFrame(static_cast<uint32_t>(Common::shapeType), frame, owned, size);
  return {owned.data(), owned.data() + std::min<size_t>(owned.size(), size)};
}

// ---- Import

// The screen index for each colour of the picture's palette: the same index when it shows the
// same colour (a picture exported here comes back unchanged whatever colours repeat), else the
// nearest index (one of that colour when there is one).
std::vector<uint8_t> mapColours(const PngPicture& in, const std::array<Rgb, 256>& screen) {
  std::vector<uint8_t> map(in.colours.size(), 0);
  for (size_t i = 0; i < in.colours.size(); ++i) {
    if (i < screen.size() && screen[i] == in.colours[i]) {
      map[i] = static_cast<uint8_t>(i);
      continue;
    }
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (int k = 0; k < 256; ++k) {
      int64_t d = 0;
      for (int c = 0; c < 3; ++c) {
        const int64_t diff = int64_t(in.colours[i][size_t(c)]) - screen[size_t(k)][size_t(c)];
        d += diff * diff;
      }
      if (d < bestDistance) {
        bestDistance = d;
        map[i] = static_cast<uint8_t>(k);
      }
    }
  }
  return map;
}

// The colours that opaque pixels use all lie in the palette.
bool usedColoursExact(const PngPicture& in, const std::vector<uint8_t>& map, const std::array<Rgb, 256>& screen) {
  for (uint8_t i : in.indices)
    if (in.alpha[i] >= OPAQUE_FROM && screen[map[i]] != in.colours[i]) return false;
  return true;
}

// The record with frame `frame` replaced by newFrame: the other frames' bytes kept, the frame
// table rebuilt.
const char* rebuildCodedRecord(std::span<const uint8_t> rec, uint32_t frame, std::span<const uint8_t> newFrame,
                               std::vector<uint8_t>& out) {
  const char* damaged = "damaged shape record";
  if (rec.size() < 8 || u32At(rec, 0) != rec.size()) return damaged;
  const uint32_t first = u32At(rec, 4);
  if (first < 8 || first > rec.size() || first % 4 != 0) return damaged;
  const uint32_t n = (first - 4) / 4;
  if (frame >= n) return "no such frame";
  std::vector<std::span<const uint8_t>> frames;
  for (uint32_t f = 0; f < n; ++f) {
    const uint32_t start = u32At(rec, 4 + 4 * size_t(f));
    const uint32_t end = f + 1 == n ? static_cast<uint32_t>(rec.size()) : u32At(rec, 4 + 4 * size_t(f + 1));
    if (start < first || start > end || end > rec.size()) return damaged;
    frames.push_back(f == frame ? newFrame : rec.subspan(start, end - start));
  }
  // Frames are found by the low 16 bits of their offsets: each must start within 64 KB.
  size_t start = first;
  for (const auto& f : frames) {
    if (start > MAX_FRAME_START) return "the frames would not start within 64 KB";
    start += f.size();
  }
  if (start > UINT32_MAX) return "the shape would be too large";
  out.assign(first, 0);
  for (uint32_t f = 0; f < n; ++f) {
    put32(out, 4 + 4 * size_t(f), static_cast<uint32_t>(out.size()));
    out.insert(out.end(), frames[f].begin(), frames[f].end());
  }
  put32(out, 0, static_cast<uint32_t>(out.size()));
  return nullptr;
}

const char* tileWithPicture(const PngPicture& in, const std::vector<uint8_t>& map, std::span<const uint8_t> record,
                            uint32_t frame, std::vector<uint8_t>& out) {
  if (in.w != TILE_PIXELS || in.h != TILE_PIXELS) return "a ground tile is 8 x 8 pixels";
  const uint64_t end = (uint64_t(frame) + 1) * TILE_FRAME_BYTES;
  if (end > record.size()) return "no such frame";
  out.assign(record.begin(), record.end());
  for (size_t i = 0; i < TILE_FRAME_BYTES; ++i) {
    if (in.alpha[in.indices[i]] < OPAQUE_FROM) return "a ground tile has no transparent pixels";
    out[end - TILE_FRAME_BYTES + i] = map[in.indices[i]];
  }
  return nullptr;
}

// Without an offset chunk the reference point is the picture's bottom-right pixel, where the
// game's objects have it.
const char* shapeWithPicture(const PngPicture& in, const std::vector<uint8_t>& map, std::span<const uint8_t> record,
                             uint32_t frame, std::vector<uint8_t>& out) {
  Picture pic;
  pic.size(in.w, in.h);
  pic.left = in.hasOffset ? -in.offX : int32_t(in.w) - 1;
  pic.above = in.hasOffset ? -in.offY : int32_t(in.h) - 1;
  // Every extent of the frame header must be a 16-bit number.
  const int64_t limit = std::numeric_limits<int16_t>::max();
  auto fits = [&](int64_t v) { return v >= -limit && v <= limit; };
  if (!fits(pic.left) || !fits(pic.above) || !fits(int64_t(in.w) - 1 - pic.left) || !fits(int64_t(in.h) - 1 - pic.above))
    return "PNG offset out of range";
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    pic.covered[i] = in.alpha[in.indices[i]] >= OPAQUE_FROM;
    pic.pixels[i] = map[in.indices[i]];
  }
  return rebuildCodedRecord(record, frame, encodeFrame(pic), out);
}

std::vector<uint8_t> wholeRecord() {
  const uint32_t size = Shapes::shapeFile->getSize(static_cast<uint32_t>(Common::shapeType));
  std::vector<uint8_t> rec(size);
  if (size == 0) return rec;
  DosFile& f = Shapes::shapeFile->jumpTo(static_cast<uint32_t>(Common::shapeType));
  f.read(rec.data(), rec.size());
  return rec;
}

// The numbered palette as loaded, not the one the wait loop has cycled.
TPalette numberedPalette() {
  TPalette pal{};
  loadPalette(Screen::palIndex, pal);
  return pal;
}

bool currentIsTile() { return Common::shapeType < static_cast<int16_t>(MShapeVw::tileShapes); }

}  // namespace

const char* framePng(std::span<const uint8_t> frame, bool tile, const TPalette& palette, std::vector<uint8_t>& png) {
  Picture pic;
  if (!pictureOf(frame, tile, pic)) return "no frame to export";
  const int clear = clearIndex(pic);
  if (clear == -1) return "frame uses all 256 colours";
  std::vector<uint8_t> rows(pic.pixels);
  for (size_t i = 0; i < rows.size(); ++i)
    if (!pic.covered[i]) rows[i] = static_cast<uint8_t>(clear);
  png.clear();
  if (!writePalettePng(png, rows, pic.w, pic.h, coloursOf(palette), clear, -pic.left, -pic.above)) return "cannot make the PNG";
  return nullptr;
}

const char* recordWithPngFrame(std::span<const uint8_t> png, std::span<const uint8_t> record, bool tile, uint32_t frame,
                               const TPalette& palette, bool mapNearest, std::vector<uint8_t>& out) {
  PngPicture in;
  if (const char* problem = readPalettePng(png, in)) return problem;
  const std::array<Rgb, 256> screen = coloursOf(palette);
  const std::vector<uint8_t> map = mapColours(in, screen);
  if (!mapNearest && !usedColoursExact(in, map, screen)) return PNG_NEEDS_MAPPING;
  return tile ? tileWithPicture(in, map, record, frame, out) : shapeWithPicture(in, map, record, frame, out);
}

void exportFramePng() {
  std::vector<uint8_t> png;
  const char* problem = MShapeVw::frameCount <= 0 ? "no frame to export" : framePng(currentFrameBytes(), currentIsTile(), numberedPalette(), png);
  if (problem) {
    errorMsg(problem);
    return;
  }
  const std::optional<std::string> name = askFileName(FILENAME_COL, FILENAME_ROW);
  if (!name) return;
  writeUserFile(*name, [&](DosFile& out) { out.write(png.data(), png.size()); });
}

void importFramePng() {
  if (MShapeVw::frameCount <= 0 || Shapes::shapeFile->fType != 'F') {
    errorMsg("no frame to replace");
    return;
  }
  const std::optional<std::string> name = askFileName(FILENAME_COL, FILENAME_ROW);
  if (!name) return;
  const std::optional<fs::path> path = dosResolve(*name);
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec) && fs::file_size(*path, ec) > MAX_PNG_FILE) {
    errorMsg(PNG_TOO_LARGE);
    return;
  }
  const std::optional<std::vector<uint8_t>> bytes = readUserFile(*name);
  if (!bytes) return;
  const std::vector<uint8_t> record = wholeRecord();
  const auto frame = static_cast<uint32_t>(Common::shapeFrame);
  const TPalette palette = numberedPalette();
  std::vector<uint8_t> replaced;
  const char* problem = recordWithPngFrame(*bytes, record, currentIsTile(), frame, palette, false, replaced);
  if (problem == PNG_NEEDS_MAPPING) {
    if (!askYes("Map colours to the palette? [Y/N]", FILENAME_ROW)) {
      errorMsg("cancelled");
      return;
    }
    problem = recordWithPngFrame(*bytes, record, currentIsTile(), frame, palette, true, replaced);
  }
  if (problem) {
    errorMsg(problem);
    return;
  }
  if (!replaceShapeRecord(replaced)) errorMsg("the archive cannot take it");
}
