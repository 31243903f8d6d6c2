/*
 * Draws the pictures of beings, animated things and filler objects and returns them as lists of
 * frames. Most pictures are built as solids in a Scene and rendered to an Image; touches such as
 * eyes, sails and clock hands are then set as pixels, so they must follow the render. The three
 * functions at the end choose the drawing helper from the shape number, and the helpers keep no
 * state between frames. The order of frames carries meaning: heading and pose for beings, the step
 * of the animation for animated shapes.
 */
#include <cmath>

#include "Art.h"
#include "Catalogue.h"
#include "Palette.h"
#include "Rng.h"

namespace mkworld::art {

namespace {

// A being's frames: direction × poses + pose, the directions in the order of the heading of
// the NPC records (north, east, south, west), so that a body's frame shows the way it faces.
constexpr int DIRECTIONS = 4;
// Unit vectors of the four headings, with y growing southwards, so north is (0, -1). The drawing
// code derives the side vector as (-fy, fx), which is the being's right hand: facing north it
// gives (1, 0), east.
const double FACE_X[DIRECTIONS] = {0, 1, 0, -1};
const double FACE_Y[DIRECTIONS] = {-1, 0, 1, 0};

// Beings are drawn upright and a little darker at their rim, so that they stand out from the ground.
void rim(Image& img) { darkenRim(img, 4); }

// An ellipsoid stretched along a being's facing (along) and across it (across).
void facing(Scene& s, double x, double y, double z, double along, double across, double rz, int dir, const Material& m) {
  // The exact comparison with 0 is sound because the table holds only 0, 1 and -1. Facing east or
  // west, the length along the body becomes the x radius; facing north or south, it becomes the y
  // radius.
  bool northSouth = FACE_X[dir] == 0;
  s.ellipsoid(x, y, z, northSouth ? across : along, northSouth ? along : across, rz, m);
}

// Filled by position in beingShape, so the order of the fields matters. The last two have
// defaults, and most beings leave them out; cloth, legs, hair and skin are colour ramps.
struct Look {
  int cloth, legs, hair;
  double scale;
  int hat;     // 0 none, 1 helmet, 2 pointed hat
  bool skirt;  // a dress or a robe down to the feet
  int skin = RAMP_SKIN;
  double skinLevel = 0.62;
};

// Poses: 0 standing, 1 and 2 the two steps of walking, 3 arms raised (at work or calling out).
constexpr int PERSON_POSES = 4;

// Builds one person from overlapping solids around the centre line x = y = c. The scale k
// stretches heights but not widths, so a child at 0.7 is shorter than a man yet equally broad.
Image humanoid(const Look& look, int dir, int pose) {
  Scene s(View::upright);
  const double c = -3.5, k = look.scale;
  double fx = FACE_X[dir], fy = FACE_Y[dir], sx = -fy, sy = fx;
  // Pose 1 puts the right leg forward and pose 2 the left; standing and raised arms both have no
  // stride.
  double stride = pose == 1 ? 1.4 : pose == 2 ? -1.4 : 0;
  Material skin = mat(look.skin, look.skinLevel, 0.03), cloth = mat(look.cloth, 0.6, 0.05, Pattern::cloth),
           legs = mat(look.legs, 0.45, 0.04), hair = mat(look.hair, 0.45, 0.08), shoes = mat(RAMP_WOOD, 0.25, 0.02);
  double hip = 7.5 * k, shoulder = 13.5 * k, headZ = 17.6 * k;
  for (int side : {-1, 1}) {
    // The sign of side sends the two legs opposite ways: in pose 1 the right one moves 1.4 forward
    // and the left one 1.4 back. The arms below take the same step negated and shortened to 0.7 of
    // it.
    double step = side * stride;
    double lx = c + sx * side * 1.2 + fx * step, ly = c + sy * side * 1.2 + fy * step;
    // Centre height and vertical radius are equal, so the leg stands exactly on the ground at any
    // scale. At scale 1 it reaches from 0 to 8.3, overlapping the torso above the hip at 7.5.
    if (!look.skirt) s.ellipsoid(lx, ly, hip / 2 + 0.4, 1.15, 1.15, hip / 2 + 0.4, legs);
    s.ellipsoid(lx + fx * 0.6, ly + fy * 0.6, 0.6, 1.3, 1.3, 0.7, shoes);
    // arms swing against the legs, or are raised above the shoulders
    double ax = c + sx * side * 3.4 - fx * step * 0.7, ay = c + sy * side * 3.4 - fy * step * 0.7;
    // At scale 1 a raised sleeve is centred at 15.7 with the hand at 18.7, beside the head; a
    // lowered one is centred at 10.5 with the hand at 6.9.
    if (pose == 3) {
      s.ellipsoid(ax + fx * 0.8, ay + fy * 0.8, shoulder + 2.2 * k, 1.0, 1.0, 3.2 * k, cloth);
      s.ellipsoid(ax + fx * 0.8, ay + fy * 0.8, shoulder + 5.2 * k, 1.0, 1.0, 0.9, skin);
    } else {
      s.ellipsoid(ax, ay, shoulder - 3.0 * k, 1.0, 1.0, 3.4 * k, cloth);
      s.ellipsoid(ax, ay, shoulder - 6.6 * k, 0.9, 0.9, 0.9, skin);
    }
  }
  // Takes the place of the legs and is coloured by the legs ramp, not the cloth ramp. At scale 1
  // it spans -0.3 to 10.8, so it meets the ground and runs up into the torso.
  if (look.skirt) s.ellipsoid(c, c, hip / 2 + 1.5 * k, 2.9, 2.9, hip / 2 + 1.8 * k, mat(look.legs, 0.5, 0.05, Pattern::cloth));
  // Deeper across than along (3.1 against 2.4), so the shoulders look broad from the front and
  // narrow from the side.
  facing(s, c, c, hip + 3.2 * k, 2.4, 3.1, 3.6 * k, dir, cloth);
  s.cylinder(c, c, 1.0, shoulder, headZ - 1.5, skin);  // neck
  s.ellipsoid(c, c, headZ, 2.3, 2.3, 2.4 * k, skin);
  // hair over the crown and the back of the head
  s.ellipsoid(c - fx * 0.9, c - fy * 0.9, headZ + 0.9, 2.4, 2.4, 1.8 * k, hair);
  // The radius of 2.6 exceeds the 2.4 of the hair, so the helmet covers the hair instead of
  // sinking into it.
  if (look.hat == 1) s.ellipsoid(c, c, headZ + 1.2, 2.6, 2.6, 1.7 * k, mat(RAMP_SLATE, 0.75, 0.03, Pattern::metal));
  if (look.hat == 2) s.cone(c, c, 3.0, headZ + 1.2, headZ + 8 * k, mat(look.cloth, 0.5, 0.04));
  Image img = s.render();
  // Comes before the eyes, so that the darkening works on the rendered body alone and the eyes
  // stay plain black.
  rim(img);
  // eyes on the side the being faces; seen from behind it shows none
  int eyeY = static_cast<int>(std::lround(c - headZ + 1.0));
  // In the upright view height is subtracted from y, so at scale 1 the eye row is round(-3.5 -
  // 17.6 + 1) = -20. Deriving it from headZ keeps the eyes on the face of smaller and larger
  // people.
  if (dir == 2) {
    img.setRel(-5, eyeY, COL_BLACK);
    img.setRel(-3, eyeY, COL_BLACK);
  } else if (dir == 1 || dir == 3) {
    // A profile shows one eye, a row higher than from the front: at x = -2 facing east and at x =
    // -6 facing west.
    img.setRel(static_cast<int>(std::lround(c + fx * 1.6)) - (dir == 1 ? 0 : 1), eyeY - 1, COL_BLACK);
  }
  return img;
}

// Gives 16 frames; facing south with raised arms, for example, is 2 × 4 + 3 = frame 11.
std::vector<Image> person(const Look& look) {
  std::vector<Image> out;
  for (int dir = 0; dir < DIRECTIONS; ++dir)
    for (int pose = 0; pose < PERSON_POSES; ++pose) out.push_back(humanoid(look, dir, pose));
  return out;
}

// Poses of animals: 0 standing, 1 in mid-step.
constexpr int ANIMAL_POSES = 2;

// Builds a four-legged animal from its length and height, centred 4 units back from the reference
// point for each unit of footprint. Spots are not drawn one by one: they only raise the grain of
// the body from 0.06 to 0.25.
Image quadruped(int ramp, double level, double length, double height, int dir, int pose, bool spots, int footprint) {
  Scene s(View::upright);
  double c = -4.0 * footprint;
  double fx = FACE_X[dir], fy = FACE_Y[dir], sx = -fy, sy = fx;
  Material body = mat(ramp, level, spots ? 0.25 : 0.06), leg = mat(ramp, level * 0.7, 0.04),
           dark = mat(ramp, level * 0.35, 0.04);
  // The lower limit keeps small animals from becoming threads: a length of 3 would give a girth of
  // 0.9 and gets 2.0, while a length of 11 gives 3.3.
  double hl = length / 2, legH = height * 0.45, girth = std::max(2.0, length * 0.3);
  for (int a : {-1, 1})
    for (int b : {-1, 1}) {
      // The product a * b moves diagonal legs together, as in a trot: front right and back left go
      // 0.9 forward, the other two 0.9 back.
      double step = (pose == 1 ? 1 : 0) * a * b * 0.9;
      // The leg ends one unit above legH, inside the body. For a height of 12, legH is 5.4 and the
      // body begins at about 4.6, so no gap shows.
      s.cylinder(c + fx * (a * hl * 0.6 + step) + sx * b * girth * 0.6, c + fy * (a * hl * 0.6 + step) + sy * b * girth * 0.6,
                 0.8, 0, legH + 1, leg);
    }
  facing(s, c, c, legH + height * 0.2, hl, girth, height * 0.27, dir, body);
  double hx = c + fx * (hl + 0.6), hy = c + fy * (hl + 0.6), hz = legH + height * 0.45;
  s.ellipsoid(hx, hy, hz, 1.7, 1.7, 1.7, body);
  s.ellipsoid(hx + fx * 1.3, hy + fy * 1.3, hz - 0.6, 1.0, 1.0, 0.9, dark);  // muzzle
  s.ellipsoid(c - fx * (hl + 0.3), c - fy * (hl + 0.3), legH + height * 0.25, 0.6, 0.6, 1.4, dark);  // tail
  Image img = s.render();
  rim(img);
  return img;
}

// Gives 8 frames, two poses for each heading. The footprint moves only the centre; length and
// height set the size.
std::vector<Image> animal(int ramp, double level, double length, double height, bool spots, int footprint = 1) {
  std::vector<Image> out;
  for (int dir = 0; dir < DIRECTIONS; ++dir)
    for (int pose = 0; pose < ANIMAL_POSES; ++pose) out.push_back(quadruped(ramp, level, length, height, dir, pose, spots, footprint));
  return out;
}

// The dragon is the shape whose record is larger than 64 KB: its scales are noisy enough that
// most spans stay plain. Two frames a direction: wings raised, wings lowered.
std::vector<Image> dragon() {
  std::vector<Image> out;
  Material scales = mat(RAMP_RED, 0.55, 0.35, Pattern::leaves), belly = mat(RAMP_ORANGE, 0.6, 0.3),
           wing = mat(RAMP_PURPLE, 0.5, 0.3, Pattern::cloth), horn = mat(RAMP_SAND, 0.8, 0.05);
  const double k = 3.8;  // the beast is far larger than its footprint
  for (int dir = 0; dir < DIRECTIONS; ++dir)
    for (int pose = 0; pose < ANIMAL_POSES; ++pose) {
      Scene s(View::upright);
      double fx = FACE_X[dir], fy = FACE_Y[dir], sx = -fy, sy = fx;
      double c = -16;
      // seen head-on its length is foreshortened, or the upright view would make it twice as tall
      double shorten = fx == 0 ? 0.5 : 1;
      // Turns a place in the beast's own measure, along and across its heading, into scene
      // coordinates. Facing east, 12 along is x = -16 + 12 × 3.8 = 29.6; facing south it is
      // halved, y = -16 + 22.8 = 6.8.
      auto at = [&](double along, double across, double& x, double& y) {
        x = c + fx * along * k + sx * across * k, y = c + fy * along * shorten * k + sy * across * k;
      };
      double x, y;
      for (int a : {-1, 1})
        for (int b : {-1, 1}) {
          at(a * 6.0, b * 4.0, x, y);
          s.cylinder(x, y, 2.0 * k, 0, 8 * k, scales);
        }
      at(0, 0, x, y);
      // The radius along the body is shortened like the distances in at(), so the parts keep their
      // overlap when seen head-on.
      facing(s, x, y, 12 * k, 11 * k * shorten, 6.5 * k, 6 * k, dir, scales);
      at(1, 0, x, y);
      facing(s, x, y, 10 * k, 8 * k * shorten, 4 * k, 3.5 * k, dir, belly);
      at(12, 0, x, y);
      facing(s, x, y, 18 * k, 3 * k * shorten, 3 * k, 6 * k, dir, scales);  // neck
      at(15, 0, x, y);
      facing(s, x, y, 24 * k, 4.5 * k * shorten, 3 * k, 3 * k, dir, scales);  // head
      double hx, hy;
      at(14, 1.8, hx, hy);
      s.cone(hx, hy, 0.8 * k, 26 * k, 30 * k, horn);
      at(14, -1.8, hx, hy);
      s.cone(hx, hy, 0.8 * k, 26 * k, 30 * k, horn);
      at(-15, 0, x, y);
      facing(s, x, y, 8 * k, 7 * k * shorten, 2 * k, 2.5 * k, dir, scales);  // tail
      // wings raised over the back, or spread out to the sides, narrowing in three steps
      for (int side : {-1, 1})
        for (int step = 0; step < 3; ++step) {
          double a0 = -7 + 2 * step, a1 = 5 - 2 * step;
          // Raised wings stay between 5 and 6.2 across and climb in height: 13 to 18, 18 to 23, 23
          // to 28. Lowered ones stay level and reach outwards: 5 to 9, 9 to 13, 13 to 17. Each
          // panel starts where the last one ends, so the wing has no gaps.
          double b0 = side * (pose == 0 ? 5.0 : 5.0 + 4 * step), b1 = side * (pose == 0 ? 6.2 : 9.0 + 4 * step);
          double z0 = pose == 0 ? 13 + 5 * step : 15, z1 = pose == 0 ? 18 + 5 * step : 16.5;
          double x0, y0, x1, y1;
          at(a0, b0, x0, y0);
          at(a1, b1, x1, y1);
          // The corners must be sorted, since heading and side can reverse them: facing west, a0 =
          // -7 lands at x = 10.6 and a1 = 5 at x = -35.
          s.box(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1), z0 * k, z1 * k, wing);
        }
      Image img = s.render();
      rim(img);
      out.push_back(img);
    }
  return out;
}

// --- animated shapes -------------------------------------------------------------------------

std::vector<Image> frames(int n, Image (*draw)(int f, int n)) {
  // The draw function also receives the number of frames, because some animations count back from
  // the last frame or divide a full turn by it.
  std::vector<Image> out;
  for (int f = 0; f < n; ++f) out.push_back(draw(f, n));
  return out;
}

Image campfire(int f, int) {
  Scene s(View::upright);
  Material logs = mat(RAMP_WOOD, 0.35, 0.1, Pattern::bark);
  s.box(-13, -3, -9, -7, 0, 2, logs).box(-9, -7, -13, -3, 0, 2, logs);
  for (int k = 0; k < 3; ++k) {
    double h = 5 + 3 * hashUnit(f, k, 3);
    // Each flame is one phase ahead of its neighbour, so the three do not flicker in step.
    s.cone(-9 + (k - 1) * 2, -8 + (k % 2), 2.5, 1.5, 1.5 + h, cycled(CYCLE_FIRE, 8, f + k));
  }
  return s.render();
}

Image fountain(int f, int) {
  Scene s(View::upright);
  s.cylinder(-11, -11, 11, 0, 4, mat(RAMP_STONE, 0.7, 0.06, Pattern::bricks));
  s.cylinder(-11, -11, 9, 0, 4.5, cycled(CYCLE_WATER, 8, f));
  s.cylinder(-11, -11, 1.5, 4, 10, mat(RAMP_STONE, 0.75, 0.05));
  // Six frames make one full period of the sine, so the jet loops without a jump. Another frame
  // count in ANIMATED would break the loop.
  double h = 14 + 3 * std::sin(f * M_PI / 3);
  s.cone(-11, -11, 3, 10, h, cycled(CYCLE_WATER, 8, f + 3));
  return s.render();
}

Image banner(int f, int) {
  Scene s(View::upright);
  s.cylinder(-3, -3, 0.8, 0, 26, mat(RAMP_WOOD, 0.5, 0.05));
  // The cloth runs from x = -2 to 7, to the right of the pole, so the picture needs room on that
  // side before the pixels are set.
  Image img = pad(s.render(), 0, 0, 11, 0);
  for (int x = 1; x <= 10; ++x) {
    // The wave moves two columns a frame and shifts a column by at most one row up or down.
    int wave = static_cast<int>(std::lround(1.5 * std::sin((x + 2 * f) * 0.9)));
    for (int y = 0; y < 6; ++y) img.setRel(-3 + x, -3 - 26 + y + wave + 1, shade(y < 3 ? RAMP_BLUE : RAMP_SAND, 0.7 - 0.03 * x));
  }
  return img;
}

Image windmill(int f, int) {
  Scene s(View::upright);
  s.cylinder(-11, -11, 8, 0, 30, mat(RAMP_STONE, 0.7, 0.08, Pattern::bricks)).cone(-11, -11, 9, 30, 40, mat(RAMP_RED, 0.45, 0.06));
  Image img = pad(s.render(), 8, 8, 8, 8);
  int hx = -11, hy = -3 - 28;  // on the tower's south side, under the roof
  for (int k = 0; k < 4; ++k) {
    // A frame turns the sails by a quarter of the angle between them, 22.5 degrees. After four
    // frames each sail stands where the next one began, so the loop closes.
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
    // Eight spokes stand 45 degrees apart and turn 11.25 degrees a frame, so four frames close the
    // loop here too.
    double a = (k + f / 4.0) * M_PI / 4;
    line(img, hx, hy, hx + static_cast<int>(9 * std::cos(a)), hy + static_cast<int>(9 * std::sin(a)), shade(RAMP_WOOD, 0.55));
  }
  return img;
}

Image smoke(int f, int n) {
  Scene s;
  s.box(-7, 1, -7, 1, 0, 14, mat(RAMP_STONE, 0.55, 0.08, Pattern::bricks));
  // Frame 0 is the bare chimney. After it the puff rises, swells and darkens: in frame 1 it is at
  // height 18 with radius 2.1, in frame 5 at 26 with radius 4.5.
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
  Scene s(View::upright);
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
  // The quarter turn taken off makes frame 0 point straight up, since y grows downwards. With 12
  // frames the hand moves 30 degrees each, and frame 3 points right.
  double a = f * 2 * M_PI / n - M_PI / 2;
  line(img, hx, hy, hx + static_cast<int>(std::lround(3 * std::cos(a))), hy + static_cast<int>(std::lround(3 * std::sin(a))), COL_BLACK);
  return img;
}

Image forge(int f, int n) {
  Scene s;
  s.box(-15, 1, -7, 1, 0, 7, mat(RAMP_STONE, 0.45, 0.1, Pattern::bricks));
  // the first frames are the cold forge; the last eight glow in turn
  int heat = f - (n - 8);
  // With 10 frames, 0 and 1 are cold and 2 to 9 have heat 0 to 7, one for each phase of the
  // 8-colour cycle. The top of the fire steps through 8, 9 and 10.
  if (heat >= 0) s.box(-13, -1, -5, -1, 7, 8 + heat % 3, cycled(CYCLE_FIRE, 8, heat));
  else s.box(-13, -1, -5, -1, 7, 7.5, mat(RAMP_STONE, 0.2, 0.05));
  return s.render();
}

Image butterflies(int f, int n) {
  Image img(16, 16, 15, 15);
  if (f >= n - 6) {
    int k = f - (n - 6);
    for (int b = 0; b < 3; ++b) {
      // The remainders keep the insects inside the 16 × 16 picture: x is at least -14, and its
      // left wing at -15 is the last column left of the reference point. Larger moduli would need
      // a larger picture.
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
    // Three spokes stand 120 degrees apart and turn 30 degrees a frame, closing the loop in four
    // frames.
    double a = (k + f / 4.0) * 2 * M_PI / 3;
    line(img, hx, hy, hx + static_cast<int>(5 * std::cos(a)), hy + static_cast<int>(5 * std::sin(a)), shade(RAMP_WOOD, 0.75));
  }
  return img;
}

Image cauldron(int f, int) {
  Scene s(View::upright);
  s.cylinder(-7, -7, 6, 0, 7, mat(RAMP_SLATE, 0.35, 0.05, Pattern::metal));
  s.cylinder(-7, -7, 4.5, 0, 7.4, mat(RAMP_GREEN, 0.6 + 0.05 * (f % 3), 0.2));
  // A bubble shows in odd frames only, at x = -7, -8 and -6 for frames 1, 3 and 5. The brew's
  // brightness repeats every three frames, so all six pictures differ.
  if (f % 2) s.ellipsoid(-7 + (f % 3) - 1, -7, 8, 1.2, 1.2, 1, mat(RAMP_GREEN, 0.85, 0.02));
  return s.render();
}

Image hourglass(int f, int n) {
  Scene s(View::upright);
  Material frame = mat(RAMP_WOOD, 0.5, 0.04), sandm = mat(RAMP_SAND, 0.8, 0.04);
  s.box(-6, 0, -6, 0, 0, 1, frame).box(-6, 0, -6, 0, 11, 12, frame);
  // Sand leaving the top arrives at the bottom, and the two always add up to 5: frame 1 of 5 has
  // 3.75 above and 1.25 below. The division needs at least two frames.
  double top = 5.0 * (n - 1 - f) / (n - 1), bottom = 5.0 * f / (n - 1);
  if (bottom > 0) s.cone(-3, -3, 2.5, 1, 1 + bottom, sandm);
  if (top > 0) s.cylinder(-3, -3, 2, 11 - top, 11, sandm);
  return s.render();
}

Image beacon(int f, int) {
  Scene s(View::upright);
  s.cylinder(-7, -7, 5, 0, 24, mat(RAMP_STONE, 0.8, 0.05, Pattern::bricks));
  s.cylinder(-7, -7, 4, 24, 30, f % 2 ? cycled(CYCLE_SPARKLE, 4, f) : mat(RAMP_SAND, 0.5, 0.05));
  s.cone(-7, -7, 5, 30, 34, mat(RAMP_RED, 0.4, 0.05));
  return s.render();
}

Image crystal(int f, int) {
  Scene s(View::upright);
  // Frames 0 to 5 are a blue crystal 12 high, and 6 to 8 a purple one 14 high. The sparkle climbs
  // a row each frame and starts again from the bottom with the second group.
  int group = f / 6;
  s.cone(-3, -3, 3, 0, 12 + 2 * group, mat(group == 0 ? RAMP_BLUE : RAMP_PURPLE, 0.7, 0.03, Pattern::metal));
  Image img = s.render();
  img.setRel(-4 - (f % 6) / 2, -6 - (f % 6), CYCLE_SPARKLE + f % 4);
  return img;
}

struct AnimatedArt {
  Image (*draw)(int f, int n);
  int frames;
};
// Indexed by shape number minus FIRST_ANIMATED, so the order must follow the shape numbers. The
// counts are part of the drawings: the loops above close only with these numbers.
const AnimatedArt ANIMATED[16] = {
    {campfire, 8}, {fountain, 6},   {banner, 4},      {windmill, 4},   {waterwheel, 4}, {smoke, 6},
    {sconce, 4},   {candelabra, 4}, {clock, 12},      {forge, 10},     {butterflies, 8}, {spinwheel, 4},
    {cauldron, 6}, {hourglass, 5},  {beacon, 4},      {crystal, 9},
};

// --- filler shapes -----------------------------------------------------------------------------

Image fillerPicture(int n, int f) {
  static const int ramps[] = {RAMP_RED, RAMP_ORANGE, RAMP_SAND, RAMP_BLUE, RAMP_GREEN, RAMP_WOOD,
                              RAMP_STONE, RAMP_PURPLE, RAMP_SLATE, RAMP_TAN, RAMP_TEAL};
  // Eight neighbouring numbers share a ramp, and a second frame takes the next one: n = 9 gives
  // RAMP_ORANGE in frame 0 and RAMP_SAND in frame 1. The 11 must match the length of the table.
  int ramp = ramps[(n / 8 + f) % 11];
  // Size runs from 0 to 2 in steps of 0.5. As kinds repeat every 8 numbers and sizes every 5, a
  // pair returns only after 40: n = 13 is a pillar with v = 1.5, 19 high.
  double v = (n % 5) * 0.5;
  // rugs and crates are things to put other things on; the rest stand upright
  Scene s(n % 8 == 2 || n % 8 == 3 ? View::oblique : View::upright);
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

// The braces fill Look in the order cloth, legs, hair, scale, hat, skirt, then optionally skin and
// its level, which the skeleton and the troll use to replace human skin.
std::vector<Image> beingShape(int n) {
  using namespace shape;
  switch (n) {
    case MAN: return person({RAMP_BLUE, RAMP_WOOD, RAMP_WOOD, 1.0, 0, false});
    case WOMAN: return person({RAMP_RED, RAMP_PURPLE, RAMP_SAND, 0.95, 0, true});
    case CHILD: return person({RAMP_GREEN, RAMP_TAN, RAMP_ORANGE, 0.7, 0, false});
    case GUARD: return person({RAMP_SLATE, RAMP_STONE, RAMP_WOOD, 1.05, 1, false});
    case MAGE: return person({RAMP_PURPLE, RAMP_PURPLE, RAMP_STONE, 1.0, 2, true});
    case COW: return animal(RAMP_STONE, 0.8, 11, 12, true, 2);
    case SHEEP: return animal(RAMP_STONE, 0.9, 7, 8, false);
    case DOG: return animal(RAMP_WOOD, 0.55, 6, 7, false);
    case RAT: return animal(RAMP_SLATE, 0.45, 3, 3, false);
    case DRAGON: return dragon();
    case WOLF: return animal(RAMP_SLATE, 0.5, 8, 8, false);
    case SKELETON: return person({RAMP_STONE, RAMP_STONE, RAMP_STONE, 1.0, 0, false, RAMP_STONE, 0.85});
    case TROLL: return person({RAMP_TAN, RAMP_WOOD, RAMP_FOREST, 1.3, 0, false, RAMP_TEAL, 0.5});
    default: return {};
  }
}

std::vector<Image> animatedShape(int n) {
  int kind = n - shape::FIRST_ANIMATED;
  // Must come before the table is indexed; numbers on either side of the 16 animated shapes get an
  // empty list.
  if (kind < 0 || kind >= 16) return {};
  std::vector<Image> out = frames(ANIMATED[kind].frames, ANIMATED[kind].draw);
  // These shapes stand or hang in houses, so their finished frames also get the furniture outline;
  // the others are returned as drawn.
  const bool onFloors = n == shape::CLOCK || n == shape::FORGE || n == shape::SPINWHEEL || n == shape::CAULDRON ||
                        n == shape::SCONCE || n == shape::BANNER;
  return onFloors ? furniture(out) : out;
}

std::vector<Image> fillerShape(int n) {
  std::vector<Image> out;
  // The comparison adds 1 when n is divisible by 3, so such shapes have two frames and the rest
  // one.
  int count = 1 + (n % 3 == 0);
  for (int f = 0; f < count; ++f) out.push_back(fillerPicture(n, f));
  return out;
}

}  // namespace mkworld::art
