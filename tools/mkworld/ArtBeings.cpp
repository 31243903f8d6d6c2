/*
 * Draws people, animals, a dragon, animated props and filler objects as lists of frames.
 * beingShape, animatedShape and fillerShape choose a recipe by shape number; the recipe fills a
 * Scene with solids, renders it and in some cases paints pixels over the flat result. Height moves
 * a point up and left by equal amounts, which is why painted details subtract it from both
 * coordinates. A frame's place in its list carries its meaning, so the loop order in person and
 * animal matters.
 */
#include <cmath>

#include "Art.h"
#include "Catalogue.h"
#include "Palette.h"
#include "Rng.h"

namespace mkworld::art {

namespace {

constexpr int DIRECTIONS = 4;
constexpr int DRAGON_FRAMES = 8;  // north, east, south, west
// Unit step for each direction index: x grows eastward and y southward, so index 0 is (0, -1),
// north.
const double FACE_X[DIRECTIONS] = {0, 1, 0, -1};
const double FACE_Y[DIRECTIONS] = {-1, 0, 1, 0};

struct Look {
  int cloth, legs, hair;
  double scale;
  int hat;  // 0 none, 1 helmet, 2 pointed hat
};

Image humanoid(const Look& look, int dir, int pose) {
  Scene s;
  double c = -3, k = look.scale;
  // (sx, sy) is the facing turned by a quarter, so one set of formulas serves all four directions:
  // facing north, (0, -1), it is (1, 0) and the limbs spread east and west.
  double fx = FACE_X[dir], fy = FACE_Y[dir], sx = -fy, sy = fx;
  // Poses 1 and 2 are the two halves of a stride; 0 and 3 stand still, and 3 also raises both
  // arms.
  double swing = pose == 1 ? 1.6 : pose == 2 ? -1.6 : 0;
  Material skin = mat(RAMP_SKIN, 0.62, 0.03), cloth = mat(look.cloth, 0.6, 0.05, Pattern::cloth),
           legs = mat(look.legs, 0.45, 0.04), hair = mat(look.hair, 0.45, 0.08);
  for (int side : {-1, 1}) {
    // The leg moves by off along the facing and the arm on the same side by the opposite amount,
    // so they swing against each other.
    double off = side * swing;
    s.cylinder(c + sx * side * 1.5 + fx * off, c + sy * side * 1.5 + fy * off, 1.4, 0, 8 * k, legs);
    double arm = pose == 3 ? 4 : 0;
    s.cylinder(c + sx * side * 3.7 - fx * off, c + sy * side * 3.7 - fy * off, 1.1, 6 * k + arm, 13 * k + arm, cloth);
  }
  s.ellipsoid(c, c, 11 * k, 3.4, 3.4, 4.4 * k, cloth);
  s.ellipsoid(c, c, 17.5 * k, 2.5, 2.5, 2.5 * k, skin);
  s.ellipsoid(c - fx * 0.7, c - fy * 0.7, 18.9 * k, 2.6, 2.6, 1.6 * k, hair);
  if (look.hat == 1) s.ellipsoid(c, c, 19 * k, 2.5, 2.5, 1.6 * k, mat(RAMP_SLATE, 0.75, 0.03, Pattern::metal));
  if (look.hat == 2) s.cone(c, c, 2.8, 19 * k, 25 * k, mat(look.cloth, 0.5, 0.04));
  Image img = s.render();
  // eyes on the side the being faces
  if (dir != 0) {
    // Projected spot two units ahead of the head's centre. At scale 1 facing south this is (-20.5,
    // -18.5), rounded away from zero to (-21, -19); the two eyes then go to columns -22 and -20.
    // East and west show one eye, north none.
    int ex = static_cast<int>(std::lround(c + fx * 2 - 17.5 * k)), ey = static_cast<int>(std::lround(c + fy * 2 - 17.5 * k));
    img.setRel(ex + (dir == 2 ? -1 : 0), ey, COL_BLACK);
    if (dir == 2) img.setRel(ex + 1, ey, COL_BLACK);
  }
  return img;
}

std::vector<Image> person(const Look& look) {
  std::vector<Image> out;
  // Direction is the outer loop, so a frame's index is 4 * dir + pose: south with raised arms is
  // 11.
  for (int dir = 0; dir < DIRECTIONS; ++dir)
    for (int pose = 0; pose < 4; ++pose) out.push_back(humanoid(look, dir, pose));
  return out;
}

Image quadruped(int ramp, double level, double length, double height, int dir, int pose, bool spots) {
  Scene s;
  // Setting the centre back by half the length keeps the front of the trunk at -3 when facing east
  // or south, so the head ends at -3 + 1 + 1.8 = -0.2 whatever the length.
  double c = -3 - length / 2;
  double fx = FACE_X[dir], fy = FACE_Y[dir], sx = -fy, sy = fx;
  Material body = mat(ramp, level, spots ? 0.25 : 0.06), leg = mat(ramp, level * 0.7, 0.04);
  double hl = length / 2, legH = height * 0.45;
  for (int a : {-1, 1})
    for (int b : {-1, 1}) {
      // a picks front or hind and b the side; their product gives diagonally opposite legs the
      // same step, and the other pose reverses it.
      double step = (pose == 1 ? 1 : -1) * a * b * 0.8;
      s.cylinder(c + fx * (a * hl * 0.6 + step) + sx * b * 1.4, c + fy * (a * hl * 0.6 + step) + sy * b * 1.4, 0.8, 0, legH, leg);
    }
  // Just one of fx and sx is non-zero, so the long axis follows the facing: a cow of length 11 has
  // rx 5.5 and ry 2.4 facing east, and the reverse facing south.
  double rx = std::abs(fx) * hl + std::abs(sx) * 2.4, ry = std::abs(fy) * hl + std::abs(sy) * 2.4;
  s.ellipsoid(c, c, legH + height * 0.25, rx, ry, height * 0.3, body);
  s.ellipsoid(c + fx * (hl + 1), c + fy * (hl + 1), legH + height * 0.45, 1.8, 1.8, 1.8, body);
  return s.render();
}

std::vector<Image> animal(int ramp, double level, double length, double height, bool spots) {
  std::vector<Image> out;
  for (int dir = 0; dir < DIRECTIONS; ++dir)
    for (int pose = 0; pose < 2; ++pose) out.push_back(quadruped(ramp, level, length, height, dir, pose, spots));
  return out;
}

// The dragon is the shape whose record is larger than 64 KB: its scales are noisy enough that
// most spans stay plain.
std::vector<Image> dragon() {
  std::vector<Image> out;
  Material scales = mat(RAMP_RED, 0.55, 0.35, Pattern::leaves), belly = mat(RAMP_ORANGE, 0.6, 0.3),
           wing = mat(RAMP_PURPLE, 0.5, 0.3, Pattern::cloth);
  const double k = 2.3;  // the beast is far larger than its footprint
  for (int f = 0; f < DRAGON_FRAMES; ++f) {
    Scene s;
    // Eight steps of 45 degrees make one full beat. The wings take this with opposite signs, so at
    // frame 2 one is 18.4 up and the other 18.4 down.
    double lift = 8 * k * std::sin(f * M_PI / 4);
    s.ellipsoid(-15 * k, -15 * k, 14 * k, 13 * k, 9 * k, 9 * k, scales).ellipsoid(-12 * k, -12 * k, 10 * k, 9 * k, 6 * k, 5 * k, belly);
    s.ellipsoid(-2 * k, -16 * k, 24 * k, 4 * k, 4 * k, 9 * k, scales).ellipsoid(2 * k, -16 * k, 33 * k, 6 * k, 4 * k, 4 * k, scales);
    s.cylinder(-34 * k, -15 * k, 3 * k, 6 * k, 10 * k, scales).cylinder(-26 * k, -15 * k, 4 * k, 6 * k, 12 * k, scales);
    for (double x : {-22.0, -8.0})
      for (double y : {-21.0, -9.0}) s.cylinder(x * k, y * k, 2.2 * k, 0, 8 * k, scales);
    s.box(-24 * k, -8 * k, -42 * k, -22 * k, 22 * k + lift, 24 * k + lift, wing).box(-24 * k, -8 * k, -8 * k, 12 * k, 22 * k - lift, 24 * k - lift, wing);
    out.push_back(s.render());
  }
  return out;
}

// --- animated shapes -------------------------------------------------------------------------

std::vector<Image> frames(int n, Image (*draw)(int f, int n)) {
  std::vector<Image> out;
  for (int f = 0; f < n; ++f) out.push_back(draw(f, n));
  return out;
}

Image campfire(int f, int) {
  Scene s;
  Material logs = mat(RAMP_WOOD, 0.35, 0.1, Pattern::bark);
  s.box(-13, -3, -9, -7, 0, 2, logs).box(-9, -7, -13, -3, 0, 2, logs);
  for (int k = 0; k < 3; ++k) {
    double h = 5 + 3 * hashUnit(f, k, 3);
    s.cone(-9 + (k - 1) * 2, -8 + (k % 2), 2.5, 1.5, 1.5 + h, cycled(CYCLE_FIRE, 8, f + k));
  }
  return s.render();
}

Image fountain(int f, int) {
  Scene s;
  s.cylinder(-11, -11, 11, 0, 4, mat(RAMP_STONE, 0.7, 0.06, Pattern::bricks));
  s.cylinder(-11, -11, 9, 0, 4.5, cycled(CYCLE_WATER, 8, f));
  s.cylinder(-11, -11, 1.5, 4, 10, mat(RAMP_STONE, 0.75, 0.05));
  // Six steps of 60 degrees close the wave. The lowest tip, 11.4 at frames 4 and 5, is still above
  // the jet's base at 10.
  double h = 14 + 3 * std::sin(f * M_PI / 3);
  s.cone(-11, -11, 3, 10, h, cycled(CYCLE_WATER, 8, f + 3));
  return s.render();
}

Image banner(int f, int) {
  Scene s;
  s.cylinder(-3, -3, 0.8, 0, 26, mat(RAMP_WOOD, 0.5, 0.05));
  Image img = s.render();
  for (int x = 1; x <= 10; ++x) {
    // The cloth hangs from the pole's top, projected to (-29, -29). The wave shifts a column by at
    // most one pixel, so the cloth stays in rows -29 to -22, inside the rectangle spanned by the
    // slanting pole, and needs no padding.
    int wave = static_cast<int>(std::lround(1.5 * std::sin((x + 2 * f) * 0.9)));
    for (int y = 0; y < 6; ++y) img.setRel(-3 - 26 + x, -3 - 26 + y + wave + 1, shade(y < 3 ? RAMP_BLUE : RAMP_SAND, 0.7 - 0.03 * x));
  }
  return img;
}

Image windmill(int f, int) {
  Scene s;
  s.cylinder(-11, -11, 8, 0, 30, mat(RAMP_STONE, 0.7, 0.08, Pattern::bricks)).cone(-11, -11, 9, 30, 40, mat(RAMP_RED, 0.45, 0.06));
  Image img = pad(s.render(), 8, 8, 8, 8);
  int hx = -11 - 28 + 8, hy = -11 - 28 + 8;
  for (int k = 0; k < 4; ++k) {
    // A frame turns the sails by a quarter of the 90 degrees between them. After four frames sail
    // k stands where sail k + 1 began, so the loop shows no jump.
    double a = (k + f / 4.0) * M_PI / 2;
    line(img, hx, hy, hx + static_cast<int>(14 * std::cos(a)), hy + static_cast<int>(14 * std::sin(a)), shade(RAMP_WOOD, 0.7));
  }
  return img;
}

Image waterwheel(int f, int) {
  Scene s;
  s.box(-15, 1, -3, 1, 0, 3, cycled(CYCLE_WATER, 8, f)).box(-15, 1, -9, -7, 0, 14, mat(RAMP_WOOD, 0.45, 0.06, Pattern::planks));
  Image img = pad(s.render(), 4, 4, 4, 4);
  int hx = -10, hy = -12;
  for (int k = 0; k < 8; ++k) {
    double a = (k + f / 4.0) * M_PI / 4;
    line(img, hx, hy, hx + static_cast<int>(9 * std::cos(a)), hy + static_cast<int>(9 * std::sin(a)), shade(RAMP_WOOD, 0.55));
  }
  return img;
}

Image smoke(int f, int n) {
  Scene s;
  s.box(-7, 1, -7, 1, 0, 14, mat(RAMP_STONE, 0.55, 0.08, Pattern::bricks));
  if (f > 0) s.blob(-3, -3, 16 + 2 * f, 1.5 + f * 0.6, 1.5 + f * 0.6, 1.5 + f * 0.5, mat(RAMP_STONE, 0.85 - 0.08 * f, 0.05), 70 + f);
  (void)n;
  return s.render();
}

Image sconce(int f, int) {
  Scene s;
  s.box(-7, -3, -7, -6, 8, 12, mat(RAMP_SLATE, 0.6, 0.04, Pattern::metal));
  s.cone(-5, -6, 1.6, 12, 15 + (f % 2), cycled(CYCLE_FIRE, 8, f * 2));
  return s.render();
}

Image candelabra(int f, int) {
  Scene s;
  Material brass = mat(RAMP_SAND, 0.75, 0.04, Pattern::metal);
  s.cylinder(-3, -3, 1, 0, 8, brass).box(-7, 1, -3.5, -2.5, 8, 9, brass);
  for (int k = 0; k < 3; ++k) s.cylinder(-7 + 4 * k, -3, 0.7, 9, 12, mat(RAMP_STONE, 0.9, 0.02)).cone(-7 + 4 * k, -3, 0.9, 12, 14, cycled(CYCLE_FIRE, 8, f + k * 3));
  return s.render();
}

Image clock(int f, int n) {
  Scene s;
  s.box(-7, 1, -5, 1, 0, 26, mat(RAMP_WOOD, 0.5, 0.05, Pattern::planks));
  Image img = s.render();
  int hx = -25, hy = -21;  // on the south face, near the top
  disc(img, hx, hy, 3, shade(RAMP_SAND, 0.9));
  // The quarter turn taken off puts frame 0 at twelve o'clock, since y grows downwards. Rounding
  // below keeps the hand's length: at frame 2 of 12 its horizontal reach of 2.6 becomes 3, where a
  // plain cast would give 2.
  double a = f * 2 * M_PI / n - M_PI / 2;
  line(img, hx, hy, hx + static_cast<int>(std::lround(3 * std::cos(a))), hy + static_cast<int>(std::lround(3 * std::sin(a))), COL_BLACK);
  return img;
}

Image forge(int f, int n) {
  Scene s;
  s.box(-15, 1, -7, 1, 0, 7, mat(RAMP_STONE, 0.45, 0.1, Pattern::bricks));
  // the first frames are the cold forge; the last eight glow in turn
  int heat = f - (n - 8);
  // With 10 frames, heat is -2 and -1 for the cold ones and then 0 to 7, one step of the
  // eight-colour fire cycle each.
  if (heat >= 0) s.box(-13, -1, -5, -1, 7, 8 + heat % 3, cycled(CYCLE_FIRE, 8, heat));
  else s.box(-13, -1, -5, -1, 7, 7.5, mat(RAMP_STONE, 0.2, 0.05));
  return s.render();
}

Image butterflies(int f, int n) {
  Image img(16, 16, 15, 15);
  if (f >= n - 6) {
    int k = f - (n - 6);
    for (int b = 0; b < 3; ++b) {
      // The remainders keep x in -14 to -3, so the wings one pixel to either side still fit the
      // columns -15 to 0. For b = 1 and k = 2, x is -3 - 9 = -12 and y is -4 - 3 = -7.
      int x = -3 - ((b * 5 + k * 2) % 12), y = -4 - ((b * 7 + k * 3) % 10);
      int c = shade(b == 0 ? RAMP_SAND : b == 1 ? RAMP_PURPLE : RAMP_ORANGE, 0.85);
      img.setRel(x, y, c);
      img.setRel(x + 1, y + (k % 2), c);
      img.setRel(x - 1, y + (k % 2), c);
    }
  } else {
    img.setRel(-2, -2, shade(RAMP_GREEN, 0.6));
  }
  return img;
}

Image spinwheel(int f, int) {
  Scene s;
  s.box(-11, -1, -4, -2, 0, 6, mat(RAMP_WOOD, 0.5, 0.05)).box(-10, -8, -4, -2, 6, 12, mat(RAMP_WOOD, 0.4, 0.05));
  Image img = pad(s.render(), 4, 6, 4, 0);
  int hx = -13, hy = -16;
  for (int k = 0; k < 3; ++k) {
    double a = (k + f / 4.0) * 2 * M_PI / 3;
    line(img, hx, hy, hx + static_cast<int>(5 * std::cos(a)), hy + static_cast<int>(5 * std::sin(a)), shade(RAMP_WOOD, 0.75));
  }
  return img;
}

Image cauldron(int f, int) {
  Scene s;
  s.cylinder(-7, -7, 6, 0, 7, mat(RAMP_SLATE, 0.35, 0.05, Pattern::metal));
  s.cylinder(-7, -7, 4.5, 0, 7.4, mat(RAMP_GREEN, 0.6 + 0.05 * (f % 3), 0.2));
  if (f % 2) s.ellipsoid(-7 + (f % 3) - 1, -7, 8, 1.2, 1.2, 1, mat(RAMP_GREEN, 0.85, 0.02));
  return s.render();
}

Image hourglass(int f, int n) {
  Scene s;
  Material frame = mat(RAMP_WOOD, 0.5, 0.04), sandm = mat(RAMP_SAND, 0.8, 0.04);
  s.box(-6, 0, -6, 0, 0, 1, frame).box(-6, 0, -6, 0, 11, 12, frame);
  // The two heights add up to 5: frame 0 of 5 has all the sand above, frame 2 has 2.5 in each
  // half. n must be at least 2, or this divides by zero.
  double top = 5.0 * (n - 1 - f) / (n - 1), bottom = 5.0 * f / (n - 1);
  if (bottom > 0) s.cone(-3, -3, 2.5, 1, 1 + bottom, sandm);
  if (top > 0) s.cylinder(-3, -3, 2, 11 - top, 11, sandm);
  return s.render();
}

Image beacon(int f, int) {
  Scene s;
  s.cylinder(-7, -7, 5, 0, 24, mat(RAMP_STONE, 0.8, 0.05, Pattern::bricks));
  s.cylinder(-7, -7, 4, 24, 30, f % 2 ? cycled(CYCLE_SPARKLE, 4, f) : mat(RAMP_SAND, 0.5, 0.05));
  s.cone(-7, -7, 5, 30, 34, mat(RAMP_RED, 0.4, 0.05));
  return s.render();
}

Image crystal(int f, int) {
  Scene s;
  // Frames 0 to 5 are the blue crystal and 6 to 8 the taller purple one. The glint climbs with f %
  // 6, so it starts low again at frame 6.
  int group = f / 6;
  s.cone(-3, -3, 3, 0, 12 + 2 * group, mat(group == 0 ? RAMP_BLUE : RAMP_PURPLE, 0.7, 0.03, Pattern::metal));
  Image img = s.render();
  img.setRel(-6 - (f % 6) / 2, -8 - (f % 6), CYCLE_SPARKLE + f % 4);
  return img;
}

struct AnimatedArt {
  Image (*draw)(int f, int n);
  int frames;
};
// Indexed by the shape number less FIRST_ANIMATED, so the order is fixed. Frame counts belong to
// the drawings: fountain's wave closes only with 6, and forge needs more than 8 to have a cold
// frame.
const AnimatedArt ANIMATED[16] = {
    {campfire, 8}, {fountain, 6},   {banner, 4},      {windmill, 4},   {waterwheel, 4}, {smoke, 6},
    {sconce, 4},   {candelabra, 4}, {clock, 12},      {forge, 10},     {butterflies, 8}, {spinwheel, 4},
    {cauldron, 6}, {hourglass, 5},  {beacon, 4},      {crystal, 9},
};

// --- filler shapes -----------------------------------------------------------------------------

Image fillerPicture(int n, int f) {
  static const int ramps[] = {RAMP_RED, RAMP_ORANGE, RAMP_SAND, RAMP_BLUE, RAMP_GREEN, RAMP_WOOD,
                              RAMP_STONE, RAMP_PURPLE, RAMP_SLATE, RAMP_TAN, RAMP_TEAL};
  // Kind, colour and size come from different divisions of n. For n = 42, 42 % 8 = 2 is a rug, 42
  // / 8 = 5 picks wood, and 42 % 5 = 2 gives v = 1, so it spans x from -16 to 1. A second frame
  // takes the next ramp, stone.
  int ramp = ramps[(n / 8 + f) % 11];
  double v = (n % 5) * 0.5;
  Scene s;
  switch (n % 8) {
    case 0:  // pot
      s.ellipsoid(-3, -3, 3 + v, 3, 3, 3 + v, mat(ramp, 0.6, 0.04)).cylinder(-3, -3, 1.5, 5 + v, 7 + 2 * v, mat(ramp, 0.5, 0.04));
      break;
    case 1:  // flask
      s.cylinder(-3, -3, 1.6, 0, 3 + v, mat(ramp, 0.65, 0.02, Pattern::metal)).cylinder(-3, -3, 0.6, 3 + v, 5 + v, mat(ramp, 0.5, 0.02));
      break;
    case 2:  // rug
      s.box(-14 - 2 * v, 1, -7 - 2 * v, 1, 0, 0.8, mat(ramp, 0.55, 0.06, Pattern::cloth));
      break;
    case 3:  // crates
      s.tileBox(1, 1, 1.5, mat(RAMP_WOOD, 0.55, 0.06, Pattern::planks), 0.5).box(-6, 0, -6, 0, 6, 11, mat(RAMP_WOOD, 0.6, 0.06, Pattern::planks));
      break;
    case 4:  // potted plant
      s.cylinder(-3, -3, 2.2, 0, 4, mat(RAMP_ORANGE, 0.45, 0.04)).blob(-3, -3, 7 + v, 3, 3, 3 + v, mat(RAMP_FOREST, 0.6, 0.2, Pattern::leaves), n);
      break;
    case 5:  // pillar
      s.cylinder(-3, -3, 2.6, 0, 16 + 2 * v, mat(ramp, 0.7, 0.06, Pattern::bricks));
      break;
    case 6:  // sack
      s.blob(-3, -3, 3, 3.2, 3.2, 3 + v * 0.5, mat(RAMP_TAN, 0.55, 0.08, Pattern::straw), n);
      break;
    default:  // gem stone
      s.ellipsoid(-3, -3, 1.2, 1.6, 1.6, 1.2, mat(ramp, 0.8, 0.02, Pattern::metal));
      break;
  }
  return s.render();
}

}  // namespace

std::vector<Image> beingShape(int n) {
  using namespace shape;
  switch (n) {
    case MAN: return person({RAMP_BLUE, RAMP_WOOD, RAMP_WOOD, 1.0, 0});
    case WOMAN: return person({RAMP_RED, RAMP_PURPLE, RAMP_SAND, 0.95, 0});
    case CHILD: return person({RAMP_GREEN, RAMP_TAN, RAMP_ORANGE, 0.7, 0});
    case GUARD: return person({RAMP_SLATE, RAMP_STONE, RAMP_WOOD, 1.05, 1});
    case MAGE: return person({RAMP_PURPLE, RAMP_PURPLE, RAMP_STONE, 1.0, 2});
    case COW: return animal(RAMP_STONE, 0.8, 11, 12, true);
    case SHEEP: return animal(RAMP_STONE, 0.9, 7, 8, false);
    case DOG: return animal(RAMP_WOOD, 0.55, 6, 7, false);
    case RAT: return animal(RAMP_SLATE, 0.45, 3, 3, false);
    case DRAGON: return dragon();
    default: return {};
  }
}

std::vector<Image> animatedShape(int n) {
  // The range check must come before the table is indexed, and its 16 has to follow the table's
  // length.
  int kind = n - shape::FIRST_ANIMATED;
  if (kind < 0 || kind >= 16) return {};
  return frames(ANIMATED[kind].frames, ANIMATED[kind].draw);
}

std::vector<Image> fillerShape(int n) {
  std::vector<Image> out;
  // The comparison adds 1 when n is divisible by 3: shape 42 has two frames, shape 43 one.
  int count = 1 + (n % 3 == 0);
  for (int f = 0; f < count; ++f) out.push_back(fillerPicture(n, f));
  return out;
}

}  // namespace mkworld::art
