/*
 * Draws the pictures of the map objects and returns them as a list of frames for each shape
 * number. objectShape selects a builder; most builders stack boxes, cylinders and blobs in a Scene
 * and render it, while small flat things are set pixel by pixel in an Image. Scene coordinates run
 * from 1 down into the negative, west and north being lower, so an object of one tile spans -7 to
 * 1, and the last pair of a box is its height range. Details that are painted after render use
 * picture coordinates relative to the reference point instead. Some results then pass through
 * furniture for an outline or through onGrounds for a painted ground.
 */
#include <cmath>

#include "Art.h"
#include "Catalogue.h"
#include "Palette.h"
#include "Rng.h"

namespace mkworld::art {

namespace {

// Footprint centre of an object of sx x sy tiles, in scene pixels.
double cx(int sx) { return -4.0 * sx + 1; }

// These materials are shared by the builders below. The first two numbers of a box's colour choice
// are the ramp and the level within it, and a builder that needs another shade makes its own
// material or goes through tinted.
const Material WOOD = mat(RAMP_WOOD, 0.6, 0.06, Pattern::planks);
const Material DARKWOOD = mat(RAMP_WOOD, 0.42, 0.06, Pattern::planks);
// Furniture is of a paler wood than the floors and the doors: it shows on a wooden floor.
const Material OAK = mat(RAMP_TAN, 0.82, 0.05, Pattern::planks);
const Material DARKOAK = mat(RAMP_TAN, 0.6, 0.05, Pattern::planks);
const Material STONE = mat(RAMP_STONE, 0.62, 0.1, Pattern::bricks);
const Material METAL = mat(RAMP_SLATE, 0.7, 0.04, Pattern::metal);
const Material GOLD = mat(RAMP_SAND, 0.85, 0.05, Pattern::metal);
const Material LEAVES = mat(RAMP_FOREST, 0.62, 0.18, Pattern::leaves);
const Material BARK = mat(RAMP_WOOD, 0.4, 0.1, Pattern::bark);
const Material CLOTH = mat(RAMP_RED, 0.6, 0.05, Pattern::cloth);
const Material LINEN = mat(RAMP_STONE, 0.9, 0.04, Pattern::cloth);
const Material STRAW = mat(RAMP_SAND, 0.6, 0.08, Pattern::straw);
const Material FIRE = cycled(CYCLE_FIRE, 8);
const Material WATERM = cycled(CYCLE_WATER, 8);
const Material GLOW = cycled(CYCLE_SPARKLE, 4);

// Works on a copy of the material, so the shared constant stays as it is; everything except ramp
// and level, such as the pattern, is carried over.
Material tinted(Material m, int ramp, double level) {
  m.ramp = ramp, m.level = level;
  return m;
}

std::vector<Image> one(const Scene& s) { return {s.render()}; }

// Four variants in a fixed order: a forest green tree, one with a pale stone-coloured trunk, an
// orange one and a dead one. The frame number is also added to the blob salt, which gives each
// crown its own salt.
std::vector<Image> trees() {
  std::vector<Image> out;
  const int leafRamps[] = {RAMP_FOREST, RAMP_GREEN, RAMP_ORANGE, RAMP_FOREST};
  for (int f = 0; f < 4; ++f) {
    Scene s(View::upright);
    double c = cx(2);
    s.cylinder(c, c, 2.2, 0, 16, tinted(BARK, f == 1 ? RAMP_STONE : RAMP_WOOD, f == 1 ? 0.75 : 0.4));
    if (f == 3) {  // a dead tree: bare branches
      s.box(c - 7, c + 1, c - 1, c + 1, 14, 16, BARK).box(c - 1, c + 1, c - 6, c + 1, 18, 20, BARK);
    } else {
      Material m = tinted(LEAVES, leafRamps[f], f == 2 ? 0.7 : 0.6);
      // The main crown reaches from height 14 to 34, so it covers the trunk's top at 16 and leaves
      // no gap between the two.
      s.blob(c, c, 24, 9, 9, 10, m, 11 + f).blob(c - 4, c + 2, 18, 6, 6, 6, m, 21 + f);
    }
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> pines() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s(View::upright);
    double c = cx(2);
    s.cylinder(c, c, 1.8, 0, 10, BARK);
    Material m = tinted(LEAVES, RAMP_FOREST, 0.5 + 0.1 * f);
    // Each cone is 14 high and starts 6 below the tip of the one before it: 6 to 20, 14 to 28, 22
    // to 36. The overlap makes the tiers read as one tree, and the lowest one hides the trunk's
    // end at 10.
    s.cone(c, c, 9, 6, 20, m).cone(c, c, 7, 14, 28, m).cone(c, c, 5, 22, 36, m);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> bushes() {
  std::vector<Image> out;
  for (int f = 0; f < 3; ++f) {
    Scene s(View::upright);
    s.blob(cx(1), cx(1), 3.5, 4.5, 4.5, 4, tinted(LEAVES, f == 2 ? RAMP_GREEN : RAMP_FOREST, 0.6), 31 + f);
    Image img = s.render();
    // Frame 1 carries berries, dotted onto the finished picture in a zigzag at (-2,-3), (-4,-5),
    // (-6,-3) and (-8,-5).
    if (f == 1)
      for (int k = 0; k < 4; ++k) img.setRel(-2 - 2 * k, -3 - (k % 2) * 2, shade(RAMP_RED, 0.8));
    out.push_back(img);
  }
  return out;
}

// sx is the side of the footprint in tiles, r the radius and h the height. The centre lies at h /
// 2 with the same vertical radius, so the rock rests on the ground: h = 7 spans 0 to 7.
std::vector<Image> rocks(int sx, double r, double h, int frames, unsigned salt) {
  std::vector<Image> out;
  for (int f = 0; f < frames; ++f) {
    Scene s(View::upright);
    Material m = mat(f == 1 ? RAMP_TAN : RAMP_STONE, 0.6, 0.14);
    s.blob(cx(sx), cx(sx), h / 2, r, r * 0.9, h / 2, m, salt + f);
    // Large rocks get a second, smaller lump beside the first. Its salt is 9 higher, so the two
    // series stay apart as long as there are at most nine frames.
    if (sx > 2) s.blob(cx(sx) + r / 2, cx(sx) - r / 3, h / 3, r / 2, r / 2, h / 3, m, salt + 9 + f);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> reeds() {
  Scene s(View::upright);
  for (int k = 0; k < 5; ++k)
    s.cylinder(-6 + 1.5 * k, -5 + (k * 3) % 6, 0.6, 0, 6 + (k % 3) * 2, mat(RAMP_TAN, 0.6 + 0.05 * k, 0.05));
  return one(s);
}

std::vector<Image> stump() {
  Scene s(View::upright);
  s.cylinder(cx(1), cx(1), 3.2, 0, 4, BARK);
  return one(s);
}

std::vector<Image> mushrooms() {
  Scene s(View::upright);
  for (int k = 0; k < 3; ++k) {
    double x = -5 + 2.5 * k, y = -2 - (k % 2) * 3;
    // The cap spans heights 1.5 to 3.5 and so closes over the stem, which ends at 2.
    s.cylinder(x, y, 0.6, 0, 2, LINEN).ellipsoid(x, y, 2.5, 1.6, 1.6, 1, mat(RAMP_RED, 0.7, 0.05));
  }
  return one(s);
}

// The frame number combines two choices: odd frames are plaster instead of stone, and frames 2 and
// 3 have a window. Frame 3 is thus plaster with a window.
std::vector<Image> walls() {
  std::vector<Image> out;
  for (int f = 0; f < 4; ++f) {
    Scene s;
    // stone, or plaster under a dark beam, so that a house's walls stand out from its wooden floor
    if (f % 2) s.tileBox(1, 1, 3.75, mat(RAMP_SAND, 0.78, 0.05)).box(-7, 1, -7, 1, 15, 16, DARKWOOD);
    else s.tileBox(1, 1, 4, STONE);
    Image img = s.render();
    if (f >= 2)  // a window on the south face
      for (int y = -10; y <= -5; ++y)
        for (int x = -5; x <= -2; ++x) img.setRel(x - 0, y + 0, (x == -5 || y == -10) ? shade(RAMP_WOOD, 0.3) : shade(RAMP_BLUE, 0.35));
    out.push_back(img);
  }
  return out;
}

// Odd frames are open, and frames 2 and 3 belong to the other direction. An open leaf stands along
// the north edge in frame 1 and along the west edge in frame 3; the closed frames 0 and 2 are
// drawn alike.
std::vector<Image> doors() {
  std::vector<Image> out;
  for (int f = 0; f < 4; ++f) {
    Scene s;
    bool open = f % 2, northSouth = f >= 2;
    if (!open) {
      s.tileBox(1, 1, 4, DARKWOOD, 0);
      s.box(-1, 1, -1, 1, 7, 9, METAL);
    } else if (northSouth) {
      s.box(-7, -5, -7, 1, 0, 16, DARKWOOD);
    } else {
      s.box(-7, 1, -7, -5, 0, 16, DARKWOOD);
    }
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> table() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    // The two arms are joined into one temporary value, and binding it to a const reference keeps
    // it alive until the end of this pass.
    const Material& top = f ? mat(RAMP_STONE, 0.7, 0.08) : OAK;
    for (double x : {-21.0, -1.0})
      for (double y : {-13.0, -1.0}) s.cylinder(x, y, 1, 0, 3, DARKOAK);
    s.box(-23, 1, -15, 1, 3, 5, top);
    out.push_back(s.render());
  }
  return out;
}

// The head of the bed is at the north end: the headboard rises to 9 there, with the pillow just in
// front of it. The frames differ only in the colour of the blanket.
std::vector<Image> bed() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    s.box(-15, 1, -23, 1, 0, 3, DARKOAK);
    s.box(-14, 0, -18, 0, 3, 5, tinted(CLOTH, f ? RAMP_BLUE : RAMP_RED, 0.6));
    s.box(-14, 0, -22, -18, 3, 6, LINEN);
    s.box(-15, 1, -23, -21, 0, 9, DARKOAK);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> chairs() {
  std::vector<Image> out;
  for (int f = 0; f < 4; ++f) {
    Scene s;
    s.box(-6, 0, -6, 0, 0, 4, OAK);
    // back rest on the north, east, south or west side
    if (f == 0) s.box(-6, 0, -6, -5, 4, 11, OAK);
    if (f == 1) s.box(-1, 0, -6, 0, 4, 11, OAK);
    if (f == 2) s.box(-6, 0, -1, 0, 4, 11, OAK);
    if (f == 3) s.box(-6, -5, -6, 0, 4, 11, OAK);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> fence() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    // The post stands at the south-east corner of the tile, and the rails run the full 8 units
    // from -7 to 1, so that pieces on neighbouring tiles join up: along x in frame 0, along y in
    // frame 1.
    s.box(-1, 1, -1, 1, 0, 7, DARKWOOD);
    if (f == 0) s.box(-7, 1, -1, 0, 2, 3, WOOD).box(-7, 1, -1, 0, 5, 6, WOOD);
    else s.box(-1, 0, -7, 1, 2, 3, WOOD).box(-1, 0, -7, 1, 5, 6, WOOD);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> well() {
  Scene s(View::upright);
  double c = cx(2);
  s.cylinder(c, c, 7, 0, 8, mat(RAMP_STONE, 0.6, 0.12, Pattern::bricks));
  // The stone ring is really a solid cylinder up to 8. The water has to end a little higher, at
  // 8.6, or its surface would be buried in the stone.
  s.cylinder(c, c, 5, 0, 8.6, WATERM);
  s.box(c - 7, c - 6, c - 0.5, c + 0.5, 8, 20, DARKWOOD).box(c + 6, c + 7, c - 0.5, c + 0.5, 8, 20, DARKWOOD);
  s.box(c - 7, c + 7, c - 1, c + 1, 20, 22, WOOD);
  return one(s);
}

std::vector<Image> sign() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s(View::upright);
    s.box(-3, -2, -3, -2, 0, 10, DARKWOOD);
    if (f == 0) s.box(-7, 1, -3, -1, 6, 11, WOOD);
    else s.box(-3, -1, -7, 1, 6, 11, WOOD);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> hearth() {
  Scene s;
  s.box(-15, 1, -7, 1, 0, 8, STONE);
  // The fire reaches to 1.5, half a unit beyond the stone front at 1, because inside the solid
  // block it would not be seen.
  s.box(-11, -3, -1, 1.5, 0, 4, FIRE);
  s.box(-13, -1, -7, -3, 8, 24, STONE);
  return one(s);
}

std::vector<Image> shelf() {
  Scene s;
  s.box(-15, 1, -7, 1, 0, 12, DARKOAK);
  const int bookRamps[] = {RAMP_RED, RAMP_BLUE, RAMP_GREEN, RAMP_PURPLE, RAMP_SAND};
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 6; ++k)
      s.box(-14 + 2.4 * k, -12.6 + 2.4 * k, -2, 1.5, 2 + row * 5, 5.5 + row * 5, mat(bookRamps[(k + row) % 5], 0.6, 0.02));
  return one(s);
}

std::vector<Image> anvil() {
  Scene s;
  s.box(-5, -1, -5, -1, 0, 3, mat(RAMP_STONE, 0.35, 0.05));
  s.box(-7, 1, -5, -1, 3, 5, METAL);
  return one(s);
}

std::vector<Image> bench() {
  Scene s;
  s.box(-14, -12, -5, -1, 0, 3, DARKOAK).box(-2, 0, -5, -1, 0, 3, DARKOAK).box(-15, 1, -6, 0, 3, 4.5, OAK);
  return one(s);
}

std::vector<Image> statue() {
  Scene s(View::upright);
  Material m = mat(RAMP_STONE, 0.75, 0.05);
  s.box(-7, 1, -7, 1, 0, 4, STONE);
  // The parts overlap so that the figure has no gaps: the torso spans 10 to 16 around the top of
  // the cylinder, and the head begins at 15.8.
  s.cylinder(-3, -3, 2, 4, 14, m).ellipsoid(-3, -3, 13, 3, 2.5, 3, m).ellipsoid(-3, -3, 18, 2, 2, 2.2, m);
  return one(s);
}

// Drawn in the translucent colours: the game blends each of them with what lies behind.
std::vector<Image> field() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    // The + 1 makes the count include index 254 itself: a first colour of 240 would give 15
    // colours, 240 to 254. The second frame differs only in the last argument of cycled, 5 instead
    // of 0.
    s.tileBox(1, 1, 4, cycled(FIRST_TRANSLUCENT, 254 - FIRST_TRANSLUCENT + 1, f * 5), 1);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> lamppost() {
  Scene s(View::upright);
  s.cylinder(-3, -3, 1, 0, 18, METAL).box(-5, -1, -5, -1, 18, 22, GLOW).box(-6, 0, -6, 0, 22, 23, METAL);
  return one(s);
}

std::vector<Image> counter() {
  Scene s;
  s.box(-23, 1, -7, 1, 0, 7, OAK).box(-23, 1, -7, 1, 7, 8, DARKOAK);
  return one(s);
}

std::vector<Image> bloodstain() {
  // Nine by seven pixels with the reference point at (7,5) fit exactly the range of the loops, x
  // from -7 to 1 and y from -5 to 1.
  Image img(9, 7, 7, 5);
  for (int y = -5; y <= 1; ++y)
    for (int x = -7; x <= 1; ++x)
      if ((x + 3) * (x + 3) / 16.0 + (y + 2) * (y + 2) / 9.0 < 1 && hashUnit(x, y, 5) > 0.2)
        img.setRel(x, y, shade(RAMP_RED, 0.3 + 0.2 * hashUnit(x, y, 6)));
  return {img};
}

std::vector<Image> chest() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    // The metal bands are half a unit larger than the wood at the front, back and top. With equal
    // faces they would not stand out from it.
    s.box(-14, 0, -6, 0, 0, 5, OAK).box(-14, -12, -6.5, 0.5, 0, 5.5, METAL).box(-2, 0, -6.5, 0.5, 0, 5.5, METAL);
    if (f == 0) s.box(-14, 0, -6, 0, 5, 7, DARKOAK).box(-8, -6, -0.5, 0.5, 3, 6, GOLD);
    else s.box(-14, 0, -7, -6, 5, 12, DARKOAK).box(-13, -1, -5, -1, 4, 5, GOLD);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> barrel() {
  Scene s(View::upright);
  s.cylinder(-3, -3, 3.6, 0, 9, mat(RAMP_WOOD, 0.55, 0.05, Pattern::bark));
  // The hoops have a radius of 3.8 against 3.6 for the barrel, which leaves them showing as raised
  // rings.
  s.cylinder(-3, -3, 3.8, 1.5, 2.5, METAL).cylinder(-3, -3, 3.8, 6.5, 7.5, METAL);
  return one(s);
}

std::vector<Image> bag() {
  Scene s(View::upright);
  Material m = mat(RAMP_TAN, 0.6, 0.06, Pattern::cloth);
  s.blob(-3, -3, 2.5, 3, 3, 2.6, m, 51).cylinder(-3, -3, 1, 4.5, 6, m);
  return one(s);
}

std::vector<Image> crate() {
  Scene s;
  s.tileBox(1, 1, 1.5, OAK, 0.5);
  return one(s);
}

std::vector<Image> body() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    Material skin = mat(RAMP_SKIN, 0.55, 0.04), cloth = tinted(CLOTH, f ? RAMP_SLATE : RAMP_PURPLE, 0.5);
    s.box(-13, -4, -5, -1, 0, 2.5, cloth).ellipsoid(-1.5, -3, 1.5, 2, 2, 1.5, skin);
    s.box(-15, -13, -5, -4, 0, 1.5, mat(RAMP_WOOD, 0.3, 0.04)).box(-15, -13, -2.5, -1, 0, 1.5, mat(RAMP_WOOD, 0.3, 0.04));
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> backpack() {
  Scene s(View::upright);
  s.box(-6, -1, -5, -1, 0, 6, mat(RAMP_WOOD, 0.5, 0.05, Pattern::cloth)).box(-5.5, -1.5, -1, 0, 2, 5, DARKWOOD);
  return one(s);
}

std::vector<Image> coins() {
  std::vector<Image> out;
  for (int f = 0; f < 3; ++f) {
    Scene s;
    int n = f == 0 ? 1 : f == 1 ? 4 : 9;
    // Coins lie in layers of three. k / 3 is an integer division and must come before the factor
    // 0.8: coins 3 to 5 start at height 0.8 and coins 6 to 8 at 1.6. The remainders modulo 5
    // spread them sideways, coin 3 landing at (-3,-6).
    for (int k = 0; k < n; ++k) s.cylinder(-2 - (k * 2) % 5, -2 - (k * 3) % 5, 1.3, k / 3 * 0.8, k / 3 * 0.8 + 0.7, GOLD);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> bread() {
  Scene s(View::upright);
  s.ellipsoid(-3, -3, 1.4, 3.5, 2, 1.6, mat(RAMP_ORANGE, 0.65, 0.05));
  return one(s);
}

std::vector<Image> apple() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s(View::upright);
    s.ellipsoid(-3, -3, 1.5, 1.6, 1.6, 1.5, mat(f ? RAMP_GREEN : RAMP_RED, 0.7, 0.04));
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> keys() {
  std::vector<Image> out;
  const int ramps[] = {RAMP_SLATE, RAMP_ORANGE, RAMP_SAND};
  for (int f = 0; f < 3; ++f) {
    Image img(8, 5, 7, 4);
    int c = shade(ramps[f], 0.75), d = shade(ramps[f], 0.45);
    // The bow is a plus of five pixels whose centre is then overwritten with the darker shade as
    // its hole, so the disc has to come first.
    disc(img, -5, -2, 1, c);
    img.setRel(-5, -2, d);
    line(img, -3, -2, 0, -2, c);
    img.setRel(-1, -1, d);
    img.setRel(0, -1, d);
    out.push_back(img);
  }
  return out;
}

std::vector<Image> candle() {
  Scene s(View::upright);
  s.cylinder(-3, -3, 1.1, 0, 5, LINEN).box(-3.5, -2.5, -3.5, -2.5, 5, 7, FIRE);
  return one(s);
}

std::vector<Image> bottle() {
  std::vector<Image> out;
  const int ramps[] = {RAMP_GREEN, RAMP_BLUE, RAMP_RED, RAMP_PURPLE};
  for (int f = 0; f < 4; ++f) {
    Scene s(View::upright);
    Material m = mat(ramps[f], 0.6, 0.02, Pattern::metal);
    s.cylinder(-3, -3, 1.5, 0, 4, m).cylinder(-3, -3, 0.7, 4, 6.5, m);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> sword() {
  Image img(9, 4, 8, 3);
  line(img, -8, -2, -2, -2, shade(RAMP_SLATE, 0.85));
  line(img, -8, -1, -2, -1, shade(RAMP_SLATE, 0.6));
  // The guard is drawn after the blade because both cover x = -2, where the guard must win.
  line(img, -2, -3, -2, 0, shade(RAMP_SAND, 0.7));
  line(img, -1, -2, 0, -2, shade(RAMP_WOOD, 0.5));
  return {img};
}

std::vector<Image> shield() {
  Scene s(View::upright);
  s.ellipsoid(-3, -3, 1, 3.5, 3.5, 1, mat(RAMP_BLUE, 0.55, 0.03, Pattern::metal)).ellipsoid(-3, -3, 1.6, 1, 1, 0.8, GOLD);
  return one(s);
}

std::vector<Image> book() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    s.box(-6, -1, -5, -1, 0, 1.6, mat(f ? RAMP_GREEN : RAMP_RED, 0.5, 0.03)).box(-6, -1.5, -4.6, -1.4, 0.3, 1.3, LINEN);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> scroll() {
  Scene s;
  s.cylinder(-3, -3, 1, 0, 1.8, mat(RAMP_SAND, 0.8, 0.03)).box(-6, 0, -3.5, -2.5, 0, 1.8, mat(RAMP_SAND, 0.8, 0.03));
  return one(s);
}

std::vector<Image> gems() {
  std::vector<Image> out;
  const int ramps[] = {RAMP_RED, RAMP_BLUE, RAMP_GREEN, RAMP_PURPLE, RAMP_SAND};
  for (int f = 0; f < 5; ++f) {
    Scene s(View::upright);
    s.ellipsoid(-3, -3, 1, 1.5, 1.5, 1.2, mat(ramps[f], 0.8, 0.02, Pattern::metal));
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> ring() {
  Image img(5, 4, 4, 3);
  int c = shade(RAMP_SAND, 0.85);
  // The four corners are left open so that the band looks round. The red stone comes last, as it
  // replaces the middle pixel of the top row.
  for (int x = -3; x <= -1; ++x) img.setRel(x, -3, c), img.setRel(x, 0, c);
  img.setRel(-4, -2, c), img.setRel(-4, -1, c), img.setRel(0, -2, c), img.setRel(0, -1, c);
  img.setRel(-2, -3, shade(RAMP_RED, 0.8));
  return {img};
}

std::vector<Image> torch() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    s.box(-7, -1, -3.5, -2.5, 0, 1, BARK);
    if (f == 1) s.ellipsoid(-7.5, -3, 1.5, 1.5, 1.5, 1.5, FIRE);
    out.push_back(s.render());
  }
  return out;
}

// One frame per egg kind; the game never shows eggs, the editor does.
std::vector<Image> eggs() {
  std::vector<Image> out;
  const int ramps[] = {RAMP_STONE, RAMP_RED,   RAMP_PURPLE, RAMP_BLUE, RAMP_TEAL, RAMP_GREEN,
                       RAMP_ORANGE, RAMP_SLATE, RAMP_SAND,  RAMP_TAN,  RAMP_SKIN};
  // The count must match the length of ramps, since f indexes it directly.
  for (int f = 0; f < 11; ++f) {
    Scene s;
    s.ellipsoid(-3, -3, 3, 2.6, 2.6, 3.2, mat(ramps[f], 0.75, 0.03));
    Image img = s.render();
    img.setRel(-4, -6, shade(ramps[f], 1.0));
    out.push_back(img);
  }
  return out;
}

std::vector<Image> spellbook() {
  Scene s;
  s.box(-7, -1, -6, -1, 0, 2.2, mat(RAMP_PURPLE, 0.45, 0.03)).box(-7, -1.5, -5.6, -1.4, 0.4, 1.8, LINEN);
  Image img = s.render();
  // The two sparkles start two colours apart in a cycle of four, so they glitter in turn rather
  // than together.
  img.setRel(-6, -4, CYCLE_SPARKLE);
  img.setRel(-4, -5, CYCLE_SPARKLE + 2);
  return {img};
}

std::vector<Image> barge() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Scene s;
    bool ns = f == 1;
    // The hull is 64 by 32 units, which is eight by four tiles, and the second frame swaps the
    // sides.
    double w = ns ? 32 : 64, d = ns ? 64 : 32;
    s.box(-w + 1, 1, -d + 1, 1, 0, 6, mat(RAMP_WOOD, 0.45, 0.06, Pattern::planks));
    s.box(-w + 3, -1, -d + 3, -1, 6, 7, WOOD);
    double mx = -w / 2, my = -d / 2;
    // The sail is 24 wide and 2 thick and stands across the hull's long axis, so its two extents
    // swap along with the direction: it runs along y in frame 0 and along x in frame 1.
    s.cylinder(mx, my, 1.5, 7, 44, BARK).box(ns ? mx - 12 : mx - 1, ns ? mx + 12 : mx + 1, ns ? my - 1 : my - 12,
                                             ns ? my + 1 : my + 12, 20, 40, LINEN);
    out.push_back(s.render());
  }
  return out;
}

std::vector<Image> plaque() {
  Scene s;
  s.box(-7, 1, -2, 1, 0, 8, mat(RAMP_SAND, 0.75, 0.03, Pattern::metal));
  return one(s);
}

std::vector<Image> marker() {
  Image img(3, 3, 1, 1);
  // One loop variable serves both strokes of the cross, which share the centre pixel.
  for (int y = -1; y <= 1; ++y) img.setRel(0, y, 252), img.setRel(y, 0, 252);
  return {img};
}

std::vector<Image> lever() {
  std::vector<Image> out;
  for (int f = 0; f < 2; ++f) {
    Image img = Scene().box(-5, -1, -4, -2, 0, 2, METAL).render();
    // The handle is painted over the rendered base from the same foot at (-3,-3), leaning west in
    // frame 0 and east in frame 1.
    line(img, -3, -3, f ? 0 : -6, -9, shade(RAMP_WOOD, 0.5));
    out.push_back(img);
  }
  return out;
}

// The variants of a chunk template's object, each painted over the ground of every kind it may
// stand on (Catalogue.h): the ground fills the part of its own tile that the object leaves open.
std::vector<Image> onGrounds(const std::vector<Image>& variants) {
  std::vector<Image> out;
  // The ground is the outer loop, so the frame index is ground position times the number of
  // variants plus the variant. With four trees, variant 1 on the third ground is frame 2 * 4 + 1 =
  // 9.
  for (int ground : CHUNK_GROUNDS) {
    // Only the first frame of the ground is used, and front() needs groundTile to return at least
    // one.
    const Image tile = groundTile(ground).front();
    for (const Image& v : variants) {
      // Enlarges the picture until it holds the whole tile that ends at the reference point. With
      // refX = 5 there are only five columns to the left of it where seven are needed, so two are
      // added; the right and bottom grow only if the reference point lies beyond the picture.
      int left = std::max(0, TILE_SIDE - 1 - v.refX), top = std::max(0, TILE_SIDE - 1 - v.refY);
      Image img = pad(v, left, top, std::max(0, -(v.w - 1 - v.refX)), std::max(0, -(v.h - 1 - v.refY)));
      for (int y = 0; y < TILE_SIDE; ++y)
        for (int x = 0; x < TILE_SIDE; ++x)
          if (img.atRel(x - 7, y - 7) == TRANSPARENT) img.setRel(x - 7, y - 7, tile.at(x, y));
      out.push_back(img);
    }
  }
  return out;
}

}  // namespace

// A number without a case yields an empty list, not a blank picture. The outline of furniture
// depends on transparent pixels around the object, so it has to be applied to a picture whose
// background is still open.
std::vector<Image> objectShape(int n) {
  using namespace shape;
  switch (n) {
    case TREE: return onGrounds(trees());
    case PINE: return onGrounds(pines());
    case BUSH: return onGrounds(bushes());
    case ROCK: return onGrounds(rocks(2, 6.5, 7, 3, 61));
    case BOULDER: return onGrounds(rocks(4, 14, 22, 2, 71));
    case REEDS: return onGrounds(reeds());
    case STUMP: return onGrounds(stump());
    case MUSHROOMS: return onGrounds(mushrooms());
    case WALL: return walls();
    case TABLE: return furniture(table());
    case BED: return furniture(bed());
    case CHAIR: return furniture(chairs());
    case FENCE: return fence();
    case WELL: return well();
    case SIGN: return sign();
    case HEARTH: return furniture(hearth());
    case SHELF: return furniture(shelf());
    case ANVIL: return furniture(anvil());
    case BENCH: return furniture(bench());
    case STATUE: return furniture(statue());
    case FIELD: return field();
    case LAMPPOST: return lamppost();
    case COUNTER: return furniture(counter());
    case BLOODSTAIN: return bloodstain();
    case DOOR: return doors();
    case CHEST: return furniture(chest());
    case BARREL: return furniture(barrel());
    case BAG: return furniture(bag());
    case CRATE: return furniture(crate());
    case BODY: return furniture(body());
    case BACKPACK: return backpack();
    case COINS: return coins();
    case BREAD: return bread();
    case APPLE: return apple();
    case KEY: return keys();
    case CANDLE: return candle();
    case BOTTLE: return bottle();
    case SWORD: return sword();
    case SHIELD: return shield();
    case BOOK: return book();
    case SCROLL: return scroll();
    case GEM: return gems();
    case RING: return ring();
    case TORCH: return torch();
    case EGG: return eggs();
    case SPELLBOOK: return spellbook();
    case BARGE: return barge();
    case PLAQUE: return plaque();
    case MARKER: return marker();
    case LEVER: return lever();
    default: return {};
  }
}

}  // namespace mkworld::art
