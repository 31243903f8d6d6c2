// Fonts and portraits: coded like shapes, one glyph per character code, one portrait per NPC.

#include <cmath>

#include "Art.h"
#include "Catalogue.h"
#include "Flex.h"
#include "Palette.h"
#include "Rng.h"

namespace mkworld {

namespace {

constexpr int FONT_COUNT = 10;
constexpr int GLYPHS = 128;
constexpr int FIRST_PRINTABLE = 32;
constexpr int GLYPH_ROWS = 7;

// Columns of a 5 x 7 font for the codes 32..126, bit 0 the top row.
const uint8_t GLYPH5X7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02},
};

struct FontStyle {
  int top, bottom;  // colours of the first and last row of a letter
  int outline;      // -1 for none
  int scale;
  bool italic;
};

// Fonts 0 and 7 are outlined; their glyphs carry a margin column on each side, since text in them
// advances by the glyph width less two.
const FontStyle STYLES[FONT_COUNT] = {
    {shade(RAMP_SAND, 1.0), shade(RAMP_ORANGE, 0.55), shade(RAMP_WOOD, 0.15), 1, false},
    {COL_WHITE, COL_GREY, -1, 1, false},
    {2, COL_GOLD, -1, 1, false},
    {shade(RAMP_STONE, 0.95), shade(RAMP_STONE, 0.55), -1, 2, false},
    {shade(RAMP_RED, 0.85), shade(RAMP_RED, 0.45), -1, 1, true},
    {shade(RAMP_WOOD, 0.3), shade(RAMP_WOOD, 0.15), -1, 1, false},
    {shade(RAMP_GREEN, 0.9), shade(RAMP_GREEN, 0.5), -1, 1, false},
    {shade(RAMP_BLUE, 1.0), shade(RAMP_SLATE, 0.6), shade(RAMP_SLATE, 0.1), 1, false},
    {shade(RAMP_SAND, 0.9), shade(RAMP_SAND, 0.6), -1, 2, true},
    {shade(RAMP_PURPLE, 0.9), shade(RAMP_PURPLE, 0.5), -1, 1, false},
};

bool glyphPixel(int code, int x, int y) {
  if (code < FIRST_PRINTABLE || code >= FIRST_PRINTABLE + 95 || x < 0 || x >= 5 || y < 0 || y >= GLYPH_ROWS) return false;
  return (GLYPH5X7[code - FIRST_PRINTABLE][x] >> y) & 1;
}

Image glyph(const FontStyle& st, int code) {
  int first = 5, last = -1;
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < GLYPH_ROWS; ++y)
      if (glyphPixel(code, x, y)) first = std::min(first, x), last = std::max(last, x);
  if (last < 0) first = 0, last = code == ' ' ? 2 : 0;  // blanks and codes without a letter
  int bodyW = (last - first + 1) * st.scale + (st.italic ? 2 : 0), bodyH = GLYPH_ROWS * st.scale;
  int margin = st.outline >= 0 ? 2 : 0;
  Image img(bodyW + 2 * margin + (st.outline >= 0 ? 0 : 1), bodyH + 2 * margin, 0, 0);
  auto lit = [&](int px, int py) {
    int y = py / st.scale;
    int shear = st.italic ? (GLYPH_ROWS - 1 - y) / 3 : 0;
    int x = (px - shear) / st.scale + first;
    return px - shear >= 0 && glyphPixel(code, x, y);
  };
  for (int py = 0; py < bodyH; ++py)
    for (int px = 0; px < bodyW; ++px)
      if (lit(px, py)) {
        double t = static_cast<double>(py) / std::max(1, bodyH - 1);
        img.set(px + margin, py + margin, t < 0.5 ? st.top : st.bottom);
      }
  if (st.outline >= 0) {
    Image body = img;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        if (body.at(x, y) != TRANSPARENT) continue;
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) near = near || body.at(x + dx, y + dy) != TRANSPARENT;
        if (near && x > 0 && x < img.w - 1) img.set(x, y, st.outline);
      }
  }
  return img;
}

// --- portraits -------------------------------------------------------------------------------

constexpr int FACE_W = 80, FACE_H = 82;

struct FaceLook {
  int skinRamp;
  double skin;
  int hairRamp;
  double hair;
  bool longHair, beard;
  int cloth;
};

Image portrait(const FaceLook& f) {
  // The portrait stands on its bottom-right corner, as the property screens place it.
  Image img(FACE_W, FACE_H, FACE_W - 1, FACE_H - 1);
  const double hx = 40, hy = 36, rx = 17, ry = 22;
  for (int y = 0; y < FACE_H; ++y)
    for (int x = 0; x < FACE_W; ++x) {
      double dx = (x - hx) / rx, dy = (y - hy) / ry, d = dx * dx + dy * dy;
      double sh = (y - 58) / 24.0, sx = (x - 40) / (34 - 10 * (1 - sh));
      if (y > 58 && std::abs(sx) <= 1) img.set(x, y, shade(f.cloth, 0.5 - 0.2 * std::abs(sx) + 0.05 * hashUnit(x, y, 3)));
      if (y > 52 && y <= 62 && std::abs(x - hx) < 7) img.set(x, y, shade(f.skinRamp, f.skin * 0.8));
      if (d <= 1) img.set(x, y, shade(f.skinRamp, f.skin * (1.05 - 0.35 * d) - 0.12 * dx));
      bool hairTop = d <= 1.12 && y < hy - ry * 0.45;
      bool hairSide = f.longHair && std::abs(x - hx) > rx * 0.8 && std::abs(x - hx) < rx * 1.25 && y > hy - ry * 0.6 && y < 66;
      bool beard = f.beard && d <= 1 && y > hy + ry * 0.35 && std::abs(x - hx) < rx * 0.85;
      if (hairTop || hairSide || beard) img.set(x, y, shade(f.hairRamp, f.hair + 0.12 * hashUnit(x / 2, y, 9) - 0.06));
    }
  for (int side : {-1, 1}) {  // eyes and brows
    int ex = static_cast<int>(hx) + side * 7, ey = static_cast<int>(hy) - 3;
    img.set(ex - 1, ey, COL_WHITE), img.set(ex, ey, COL_BLACK), img.set(ex + 1, ey, COL_WHITE);
    for (int k = -2; k <= 2; ++k) img.set(ex + k, ey - 3, shade(f.hairRamp, f.hair * 0.8));
  }
  for (int y = 0; y < 6; ++y) img.set(static_cast<int>(hx), static_cast<int>(hy) + y, shade(f.skinRamp, f.skin * 0.7));
  for (int k = -4; k <= 4; ++k) img.set(static_cast<int>(hx) + k, static_cast<int>(hy) + 10 + (std::abs(k) > 2 ? -1 : 0), shade(RAMP_RED, 0.4));
  return img;
}

FaceLook lookOf(Rng& rng, int skinIndex, bool male) {
  static const int hairRamps[] = {RAMP_WOOD, RAMP_SAND, RAMP_STONE, RAMP_ORANGE, RAMP_WOOD};
  FaceLook f;
  f.skinRamp = skinIndex == 2 ? RAMP_WOOD : RAMP_SKIN;
  f.skin = skinIndex == 0 ? 0.85 : skinIndex == 1 ? 0.6 : 0.5;
  f.hairRamp = hairRamps[rng.below(5)];
  f.hair = 0.3 + 0.4 * rng.unit();
  f.longHair = !male;
  f.beard = male && rng.chance(40);
  static const int cloths[] = {RAMP_BLUE, RAMP_RED, RAMP_GREEN, RAMP_PURPLE, RAMP_TAN, RAMP_SLATE};
  f.cloth = cloths[rng.below(6)];
  return f;
}

}  // namespace

Bytes fontsArchive() {
  FlexRecords recs;
  for (const FontStyle& st : STYLES) {
    std::vector<Image> frames;
    for (int c = 0; c < GLYPHS; ++c) frames.push_back(glyph(st, c));
    recs.push_back(shapeRecordOf(frames));
  }
  return makeFlex("Tarvelin demo fonts", recs);
}

Bytes facesArchive(int portraits) {
  Rng rng(0xFACE);
  FlexRecords recs(portraits);
  // The avatar's portrait has one frame per skin and sex: frame 2 x skin + sex.
  std::vector<Image> avatar;
  for (int skin = 0; skin < 3; ++skin)
    for (int male = 0; male < 2; ++male) {
      Rng r(0xA7A7 + skin);
      avatar.push_back(portrait(lookOf(r, skin, male)));
    }
  recs[0] = shapeRecordOf(avatar);
  for (int n = 1; n < portraits; ++n) {
    Rng r = rng.fork(n);
    // A few NPCs have no portrait.
    if (n % 11 == 7) continue;
    recs[n] = shapeRecordOf({portrait(lookOf(r, r.below(3), n % 2 == 1))});
  }
  return makeFlex("Tarvelin demo faces", recs);
}

}  // namespace mkworld
