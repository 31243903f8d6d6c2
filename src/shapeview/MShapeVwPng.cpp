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
constexpr uint32_t MAX_RECORD = 65534;  // the largest record that the cache holds and frames address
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

// The numbered palette as loaded, not the one the wait loop has cycled.
std::array<Rgb, 256> screenColours() {
  TPalette pal{};
  loadPalette(Screen::palIndex, pal);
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

const char* PNG_NOT_PALETTE = "not an 8-bit palette PNG";
const char* PNG_DAMAGED = "damaged PNG file";
const char* PNG_TOO_LARGE = "PNG picture too large";

// The header checks happen before any pixel memory is taken; plain arrays only between
// setjmp and the reads, since a failure unwinds by longjmp.
const char* readPalettePng(std::span<const uint8_t> bytes, PngPicture& pic) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return PNG_NOT_PALETTE;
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

// The current frame as a picture: a coded shape's frame or a ground tile's 64 pixels.
bool currentPicture(Picture& pic) {
  TShapeRecord rec;
  const bool cached = LoadInCache(Common::shapeType, rec);
  const auto frame = static_cast<uint32_t>(Common::shapeFrame);
  if (Common::shapeType < static_cast<int16_t>(MShapeVw::tileShapes)) {
    const uint64_t end = (uint64_t(frame) + 1) * TILE_FRAME_BYTES;
    if (!cached || end > rec.bytes.size()) return false;
    pic.size(TILE_PIXELS, TILE_PIXELS);
    std::memcpy(pic.pixels.data(), rec.bytes.data() + end - TILE_FRAME_BYTES, TILE_FRAME_BYTES);
    std::fill(pic.covered.begin(), pic.covered.end(), 1);
    return true;
  }
  if (cached) return decodeFrame(GetShapeFrame(rec.bytes, rec.size, Common::shapeFrame), pic);
  MemBlock owned;
  uint16_t size = 0;
  Shapes::shapeFile->getFrame(static_cast<uint32_t>(Common::shapeType), frame, owned, size);
  return decodeFrame({owned.data(), std::min<size_t>(owned.size(), size)}, pic);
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

// ---- Import

// The screen index for each colour of the picture's palette: the same index when it shows the
// same colour (a picture exported here comes back unchanged whatever colours repeat), else an
// index of that colour, else, when allowed, the nearest.
bool mapColours(const PngPicture& in, const std::array<Rgb, 256>& screen, bool nearest, std::vector<uint8_t>& map, bool& exact) {
  map.assign(in.colours.size(), 0);
  exact = true;
  for (size_t i = 0; i < in.colours.size(); ++i) {
    if (i < screen.size() && screen[i] == in.colours[i]) {
      map[i] = static_cast<uint8_t>(i);
      continue;
    }
    int best = -1;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (int k = 0; k < 256; ++k) {
      int64_t d = 0;
      for (int c = 0; c < 3; ++c) {
        const int64_t diff = int64_t(in.colours[i][size_t(c)]) - screen[size_t(k)][size_t(c)];
        d += diff * diff;
      }
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    if (bestDistance != 0) exact = false;
    map[i] = static_cast<uint8_t>(best);
  }
  return exact || nearest;
}

// The colours that opaque pixels use all lie in the palette.
bool usedColoursExact(const PngPicture& in, const std::vector<uint8_t>& map, const std::array<Rgb, 256>& screen) {
  for (uint8_t i : in.indices)
    if (in.alpha[i] >= OPAQUE_FROM && screen[map[i]] != in.colours[i]) return false;
  return true;
}

// The record with frame `frame` replaced by newFrame: the other frames' bytes kept, the frame
// table rebuilt.
bool rebuildCodedRecord(std::span<const uint8_t> rec, uint32_t frame, std::span<const uint8_t> newFrame,
                        std::vector<uint8_t>& out, const char*& problem) {
  problem = "damaged shape record";
  if (rec.size() < 8 || u32At(rec, 0) != rec.size()) return false;
  const uint32_t first = u32At(rec, 4);
  if (first < 8 || first > rec.size() || first % 4 != 0) return false;
  const uint32_t n = (first - 4) / 4;
  if (frame >= n) return false;
  std::vector<std::span<const uint8_t>> frames;
  for (uint32_t f = 0; f < n; ++f) {
    const uint32_t start = u32At(rec, 4 + 4 * size_t(f));
    const uint32_t end = f + 1 == n ? static_cast<uint32_t>(rec.size()) : u32At(rec, 4 + 4 * size_t(f + 1));
    if (start < first || start > end || end > rec.size()) return false;
    frames.push_back(f == frame ? newFrame : rec.subspan(start, end - start));
  }
  out.assign(first, 0);
  for (uint32_t f = 0; f < n; ++f) {
    put32(out, 4 + 4 * size_t(f), static_cast<uint32_t>(out.size()));
    out.insert(out.end(), frames[f].begin(), frames[f].end());
  }
  if (out.size() > MAX_RECORD) {
    problem = "the shape would not fit in 64 KB";
    return false;
  }
  put32(out, 0, static_cast<uint32_t>(out.size()));
  return true;
}

std::vector<uint8_t> wholeRecord() {
  const uint32_t size = Shapes::shapeFile->getSize(static_cast<uint32_t>(Common::shapeType));
  std::vector<uint8_t> rec(size);
  if (size == 0) return rec;
  DosFile& f = Shapes::shapeFile->jumpTo(static_cast<uint32_t>(Common::shapeType));
  f.read(rec.data(), rec.size());
  return rec;
}

// The picture as the new record, or a reason why not.
const char* importedRecord(const PngPicture& in, const std::vector<uint8_t>& map, std::vector<uint8_t>& record) {
  const bool tile = Common::shapeType < static_cast<int16_t>(MShapeVw::tileShapes);
  const auto frame = static_cast<uint32_t>(Common::shapeFrame);
  record = wholeRecord();
  if (tile) {
    if (in.w != TILE_PIXELS || in.h != TILE_PIXELS) return "a ground tile is 8 x 8 pixels";
    const uint64_t end = (uint64_t(frame) + 1) * TILE_FRAME_BYTES;
    if (end > record.size()) return "no such frame";
    for (size_t i = 0; i < TILE_FRAME_BYTES; ++i) {
      if (in.alpha[in.indices[i]] < OPAQUE_FROM) return "a ground tile has no transparent pixels";
      record[end - TILE_FRAME_BYTES + i] = map[in.indices[i]];
    }
    return nullptr;
  }
  Picture pic;
  pic.size(in.w, in.h);
  pic.left = in.hasOffset ? -in.offX : int32_t(in.w) - 1;
  pic.above = in.hasOffset ? -in.offY : int32_t(in.h) - 1;
  const int32_t limit = std::numeric_limits<int16_t>::max();
  if (std::abs(pic.left) > limit - int32_t(in.w) || std::abs(pic.above) > limit - int32_t(in.h)) return "PNG offset out of range";
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    pic.covered[i] = in.alpha[in.indices[i]] >= OPAQUE_FROM;
    pic.pixels[i] = map[in.indices[i]];
  }
  const std::vector<uint8_t> coded = encodeFrame(pic);
  std::vector<uint8_t> rebuilt;
  const char* problem = nullptr;
  if (!rebuildCodedRecord(record, frame, coded, rebuilt, problem)) return problem;
  record = std::move(rebuilt);
  return nullptr;
}

}  // namespace

void exportFramePng() {
  Picture pic;
  if (MShapeVw::frameCount <= 0 || !currentPicture(pic)) {
    errorMsg("no frame to export");
    return;
  }
  const int clear = clearIndex(pic);
  if (clear == -1) {
    errorMsg("frame uses all 256 colours");
    return;
  }
  std::vector<uint8_t> rows(pic.pixels);
  for (size_t i = 0; i < rows.size(); ++i)
    if (!pic.covered[i]) rows[i] = static_cast<uint8_t>(clear);
  std::vector<uint8_t> png;
  if (!writePalettePng(png, rows, pic.w, pic.h, screenColours(), clear, -pic.left, -pic.above)) {
    errorMsg("cannot make the PNG");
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
  PngPicture in;
  if (const char* problem = readPalettePng(*bytes, in)) {
    errorMsg(problem);
    return;
  }
  const std::array<Rgb, 256> screen = screenColours();
  std::vector<uint8_t> map;
  bool exact = true;
  mapColours(in, screen, true, map, exact);
  if (!usedColoursExact(in, map, screen) && !askYes("Map colours to the palette? [Y/N]", FILENAME_ROW)) {
    errorMsg("cancelled");
    return;
  }
  std::vector<uint8_t> record;
  if (const char* problem = importedRecord(in, map, record)) {
    errorMsg(problem);
    return;
  }
  if (!replaceShapeRecord(record)) errorMsg("the archive cannot take it");
}
