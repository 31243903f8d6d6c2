/*
 * Writes pixels to PNG files, loads them back, and reads text off a screen of palette indices. The
 * PNG side keeps its libpng calls in two helpers that report failure as false; the public
 * functions own the file handle and the pixel vectors and turn that false into an exception. The
 * text side packs a cell into a 64-bit pattern and looks it up in a table of the font's glyphs.
 * The table and the cell reader must pack bits in the same order, or no glyph would match.
 */
#include "graphics/Shots.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "graphics/Font8x8.h"
#include "graphics/Platform.h"

namespace {

struct FileCloser {
  // The result of fclose is dropped here, so a writer has to flush and check before the handle
  // goes.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The glyphs of the font by their bits (8 rows in one number), each with the character that a
// cell showing it reads as; printable ASCII is preferred where glyphs look alike.
const std::unordered_map<uint64_t, uint8_t>& glyphCharacters() {
  // Built once, on the first call, and shared by later calls.
  static const std::unordered_map<uint64_t, uint8_t> table = [] {
    std::unordered_map<uint64_t, uint8_t> t;
    auto add = [&](int c) {
      uint64_t bits = 0;
      for (int r = 0; r < CELL_SIZE; ++r) bits = bits << 8 | FONT_8X8[c][r];
      // emplace keeps an entry that is already there, so among identical glyphs the character
      // added first wins; the order of the loops below is the order of preference.
      t.emplace(bits, static_cast<uint8_t>(c));
    };
    for (int c = ' '; c < 127; ++c) add(c);
    for (int c = 128; c < 256; ++c) add(c);
    for (int c = 1; c < ' '; ++c) add(c);
    add(127);
    return t;
  }();
  return table;
}

}  // namespace

namespace {

// libpng reports failures by a long jump; these two keep every C++ object outside the jump's
// reach, so nothing is skipped when it happens.
bool writeRows(std::FILE* f, const std::vector<png_byte>& pixels, int w, int h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later call lands here with a nonzero value, so this one branch frees the
  // structures for both a failed setup and a failed write.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, pixels.data() + static_cast<size_t>(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads an image of at most maxPixels pixels as 8-bit RGB rows into pixels (resized to fit).
bool readRows(std::FILE* f, std::vector<png_byte>& pixels, size_t maxPixels, int& w, int& h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  w = static_cast<int>(png_get_image_width(png, info));
  h = static_cast<int>(png_get_image_height(png, info));
  // png_error jumps back to the setjmp above, so an oversized image returns false before any pixel
  // memory is claimed.
  if (static_cast<size_t>(w) * static_cast<size_t>(h) > maxPixels) png_error(png, "image too large");
  pixels.resize(static_cast<size_t>(w) * h * 3);  // the caller's vector: nothing of this frame is skipped
  // These conversions bring palette, grey, 16-bit and alpha images to 3 bytes per pixel. They must
  // be requested before png_read_update_info, which works out the resulting row size.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  // Each row below is given exactly w * 3 bytes; a longer row would run over the next one or past
  // the end of the vector.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) png_error(png, "unexpected row layout");
  for (int y = 0; y < h; ++y) png_read_row(png, pixels.data() + static_cast<size_t>(y) * w * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

constexpr size_t READ_LIMIT_PIXELS = 4096 * 4096;

}  // namespace

void writePng(const std::filesystem::path& file, const uint32_t* rgb, int w, int h) {
  std::vector<png_byte> pixels(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // 0x123456 becomes the bytes 0x12, 0x34, 0x56; the top byte of the number is ignored.
    pixels[i * 3] = static_cast<png_byte>(rgb[i] >> 16);
    pixels[i * 3 + 1] = static_cast<png_byte>(rgb[i] >> 8);
    pixels[i * 3 + 2] = static_cast<png_byte>(rgb[i]);
  }
  FilePtr f(std::fopen(file.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + file.string());
  // The flush forces out buffered bytes, so that a full disk is reported as an error here.
  if (!writeRows(f.get(), pixels, w, h) || std::fflush(f.get()) != 0)
    throw std::runtime_error("cannot write " + file.string());
}

std::vector<uint32_t> readPng(const std::filesystem::path& file, int& w, int& h) {
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) throw std::runtime_error("cannot open " + file.string());
  std::vector<png_byte> pixels;
  if (!readRows(f.get(), pixels, READ_LIMIT_PIXELS, w, h)) throw std::runtime_error("cannot read " + file.string());
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint32_t{pixels[i * 3]} << 16 | uint32_t{pixels[i * 3 + 1]} << 8 | pixels[i * 3 + 2];
  return out;
}

int cellCharacter(const uint8_t* screen, int col, int row) {
  // With 8-pixel cells on a 320-pixel row, column 2 of text row 1 starts at 1 * 8 * 320 + 2 * 8 =
  // 2576.
  const uint8_t* at = screen + row * CELL_SIZE * SCREEN_W + col * CELL_SIZE;
  uint8_t ink = 0;
  uint64_t bits = 0;
  for (int y = 0; y < CELL_SIZE; ++y, at += SCREEN_W) {
    for (int x = 0; x < CELL_SIZE; ++x) {
      uint8_t p = at[x];
      // The shift comes before the test for colour 0, so background pixels also take their place
      // in the pattern.
      bits <<= 1;
      if (p == 0) continue;
      // A second colour besides 0 rules out a glyph at once.
      if (ink != 0 && p != ink) return -1;
      ink = p;
      bits |= 1;
    }
  }
  if (ink == 0) return ' ';
  auto hit = glyphCharacters().find(bits);
  return hit == glyphCharacters().end() ? -1 : hit->second;
}

std::vector<std::string> screenTextLines(const uint8_t* screen) {
  std::vector<std::string> lines;
  for (int row = 0; row < TEXT_ROWS; ++row) {
    std::string line;
    for (int col = 0; col < TEXT_COLS; ++col) {
      int c = cellCharacter(screen, col, row);
      line += c < 0 ? std::string("~") : cp437ToUtf8(static_cast<uint8_t>(c));
    }
    lines.push_back(line);
  }
  return lines;
}
