// Builds the program's 8 x 8 font from PSF1 console fonts with Unicode tables: each of the 256
// characters of the PC character set (code page 437) takes the glyph that the first of the fonts
// draws faithfully for its Unicode code point. A console font often lends one glyph to several
// characters (double box lines drawn as single ones); such a glyph is not faithful, and the next
// font is asked. Writes a C++ source with the glyphs and the code page table.
//
//   tarvelin-fontgen OUTPUT.cpp FONT.psf.gz...

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int CHARS = 256;
constexpr int GLYPH_ROWS = 8;
using Glyph = std::array<uint8_t, GLYPH_ROWS>;

// Unicode code points of the 256 characters of code page 437, the graphic forms of 1..31 and
// 127 included (0 is a blank).
constexpr uint16_t CP437_UNICODE[CHARS] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code points that console fonts often lack, with a look-alike that they usually have.
const std::map<uint16_t, uint16_t> LOOK_ALIKES = {{0x25BA, 0x25B6}, {0x25C4, 0x25C0}};

// Glyphs drawn here for the few characters that no font draws faithfully.
const std::map<int, Glyph> OWN_GLYPHS = {
    {0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {224, {0x00, 0x00, 0x76, 0xDC, 0xC8, 0xDC, 0x76, 0x00}},  // alpha
    {226, {0xFE, 0xC6, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x00}},  // Gamma
    {233, {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0x6C, 0x38, 0x00}},  // Theta
    {234, {0x38, 0x6C, 0xC6, 0xC6, 0x6C, 0x6C, 0xEE, 0x00}},  // Omega
    {158, {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},  // peseta sign
    {169, {0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0x00, 0x00}},  // reversed not sign
    {236, {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},  // infinity
    {239, {0x00, 0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00}},  // intersection
    {237, {0x06, 0x0C, 0x7E, 0xDB, 0xDB, 0x7E, 0x60, 0xC0}},  // phi
    {240, {0x00, 0x7E, 0x00, 0x7E, 0x00, 0x7E, 0x00, 0x00}},  // identical to
};

// Characters that share one blank picture in every font.
bool isBlank(int c) { return c == 0 || c == ' ' || c == 255; }

constexpr uint8_t PSF1_MAGIC0 = 0x36, PSF1_MAGIC1 = 0x04;
constexpr uint8_t PSF1_MODE512 = 0x01, PSF1_MODEHASTAB = 0x02;
constexpr size_t PSF1_HEADER = 4;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF, PSF1_STARTSEQ = 0xFFFE;

bool readGzip(const char* path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

struct ConsoleFont {
  std::vector<Glyph> glyphs;
  std::map<uint16_t, int> byCodePoint;  // first glyph that the table gives to a code point
};

bool parsePsf1(const std::vector<uint8_t>& d, ConsoleFont& font, std::string& why) {
  if (d.size() < PSF1_HEADER || d[0] != PSF1_MAGIC0 || d[1] != PSF1_MAGIC1) return why = "not a PSF1 font", false;
  uint8_t mode = d[2];
  if (d[3] != GLYPH_ROWS) return why = "glyphs are not 8 rows high", false;
  if (!(mode & PSF1_MODEHASTAB)) return why = "the font has no Unicode table", false;
  size_t count = (mode & PSF1_MODE512) ? 512 : 256;
  size_t tableAt = PSF1_HEADER + count * GLYPH_ROWS;
  if (d.size() < tableAt) return why = "the font is cut short", false;
  for (size_t g = 0; g < count; ++g) {
    Glyph gl;
    for (int r = 0; r < GLYPH_ROWS; ++r) gl[r] = d[PSF1_HEADER + g * GLYPH_ROWS + r];
    font.glyphs.push_back(gl);
  }
  size_t g = 0;
  bool inSequence = false;  // sequences of several code points name composed characters: skipped
  for (size_t at = tableAt; at + 1 < d.size() && g < count; at += 2) {
    uint16_t u = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
    if (u == PSF1_SEPARATOR) {
      ++g;
      inSequence = false;
    } else if (u == PSF1_STARTSEQ) {
      inSequence = true;
    } else if (!inSequence) {
      font.byCodePoint.emplace(u, static_cast<int>(g));
    }
  }
  return true;
}

// The glyph of font for code page character c, when the font has one that it gives to no other
// character of the code page.
std::optional<Glyph> faithfulGlyph(const ConsoleFont& font, int c) {
  auto glyphOf = [&](int ch) -> int {
    uint16_t u = CP437_UNICODE[ch];
    auto hit = font.byCodePoint.find(u);
    if (hit == font.byCodePoint.end())
      if (auto alike = LOOK_ALIKES.find(u); alike != LOOK_ALIKES.end()) hit = font.byCodePoint.find(alike->second);
    return hit == font.byCodePoint.end() ? -1 : hit->second;
  };
  int g = glyphOf(c);
  if (g < 0) return std::nullopt;
  if (!isBlank(c))
    for (int other = 0; other < CHARS; ++other)
      if (other != c && !isBlank(other) && glyphOf(other) >= 0 && font.glyphs[glyphOf(other)] == font.glyphs[g])
        return std::nullopt;
  return font.glyphs[g];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp FONT.psf.gz...\n", argv[0]);
    return 1;
  }
  std::vector<ConsoleFont> fonts;
  std::string sources;
  for (int i = 2; i < argc; ++i) {
    std::vector<uint8_t> data;
    if (!readGzip(argv[i], data)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 1;
    }
    ConsoleFont font;
    std::string why;
    if (!parsePsf1(data, font, why)) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[i], why.c_str());
      return 1;
    }
    fonts.push_back(std::move(font));
    sources += std::string(" ") + argv[i];
  }

  std::array<Glyph, CHARS> glyphs{};
  std::set<Glyph> taken;  // every character must look different from every other one
  for (int c = 0; c < CHARS; ++c) {
    std::optional<Glyph> g;
    for (const ConsoleFont& font : fonts) {
      g = faithfulGlyph(font, c);
      if (g && (isBlank(c) || !taken.count(*g))) break;
      g.reset();
    }
    if (!g)
      if (auto own = OWN_GLYPHS.find(c); own != OWN_GLYPHS.end()) g = own->second;
    if (!g) {
      std::fprintf(stderr, "%s: no font has a glyph for character %d (U+%04X)\n", argv[0], c, CP437_UNICODE[c]);
      return 1;
    }
    glyphs[c] = *g;
    if (!isBlank(c)) taken.insert(*g);
  }

  const char* outName = argv[1];
  std::ofstream out(outName, std::ios::trunc);
  out << "// Generated by tarvelin-fontgen from" << sources << ". Do not edit.\n"
      << "#include \"graphics/Font8x8.h\"\n\n"
      << "const uint8_t FONT_8X8[256][8] = {\n";
  char line[96];
  for (int c = 0; c < CHARS; ++c) {
    const Glyph& g = glyphs[c];
    std::snprintf(line, sizeof line, "    {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X},  // %d\n", g[0],
                  g[1], g[2], g[3], g[4], g[5], g[6], g[7], c);
    out << line;
  }
  out << "};\n\nconst char32_t CP437_UNICODE[256] = {\n";
  for (int c = 0; c < CHARS; c += 8) {
    out << "   ";
    for (int i = 0; i < 8; ++i) {
      std::snprintf(line, sizeof line, " 0x%04X,", CP437_UNICODE[c + i]);
      out << line;
    }
    out << "\n";
  }
  out << "};\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], outName);
    return 1;
  }
  return 0;
}
