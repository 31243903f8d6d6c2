#include "views/ShapeLst.h"

#include <algorithm>
#include <string>

#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Shapes.h"
#include "shell/Common.h"
#include "ui/Tools.h"

namespace {

constexpr int32_t LAST_SHAPE = NB_SHAPES - 1;  // 1023
constexpr int LINES_AROUND = 6;                // lines above and below the current one
constexpr int STEP_LINE = 1, STEP_PAGE = 6, STEP_FAR = 30;
constexpr uint16_t ROTATED_BIT = 0x8000;
constexpr int32_t FRAME_SHIFT = 10;
constexpr int32_t MAX_FRAMES = 32;  // what the 5-bit frame field of a shape ID can hold
constexpr int SELECTION_SHAPE_COL = 32, SELECTION_FRAME_COL = 36, SELECTION_BIT_COL = 39;
constexpr size_t LINE_WIDTH = SHAPE_TITLE;

// The colours of a class's lines: the current line, the other lines.
struct TClassColours {
  uint8_t current, other;
};
constexpr TClassColours OTHER_CLASSES = {3, 8};

TClassColours classColours(uint8_t shapeClass) {
  switch (shapeClass) {
    case TFA_CHUNK: return {165, 169};
    case TFA_CONTAINER: return {21, 26};
    case TFA_EGG:
    case TFA_BARGE:
    case TFA_SPECIAL2: return {63, 69};
    case TFA_SPELLBOOK: return {89, 94};
    case TFA_NPC1:
    case TFA_NPC2: return {76, 81};
    case TFA_STATIC: return {121, 126};
    default: return OTHER_CLASSES;
  }
}

bool member(int32_t n, TShapeType min, TShapeClassFunc inClass) {
  return n >= min && n <= LAST_SHAPE && inClass(static_cast<TShapeID>(n));
}

// One member back from n; below min when there is none.
int32_t stepBack(int32_t n, TShapeType min, TShapeClassFunc inClass) {
  do --n;
  while (n >= min && !member(n, min, inClass));
  return n;
}

// One member forward from n; past 1023 when there is none. A number below min is a step of its
// own.
int32_t stepForward(int32_t n, TShapeType min, TShapeClassFunc inClass) {
  do ++n;
  while (n >= min && n <= LAST_SHAPE && !member(n, min, inClass));
  return n;
}

std::string blankLine() { return std::string(LINE_WIDTH, ' '); }

void showSelection(uint16_t current) {
  outXY(SELECTION_SHAPE_COL, SHAPE_LIST_SELECTION_ROW, IntToHex(shapeOf(current), 3), VALUE_COLOUR);
  outXY(SELECTION_FRAME_COL, SHAPE_LIST_SELECTION_ROW, IntToHex(frameOf(current), 2), VALUE_COLOUR);
  outXY(SELECTION_BIT_COL, SHAPE_LIST_SELECTION_ROW, IntToHex(current >> 15, 1), VALUE_COLOUR);
}

// The empty list: the message over two lines of the list, no selection.
void drawEmptyList() {
  for (int row = SHAPE_LIST_FIRST_ROW; row <= SHAPE_LIST_LAST_ROW; ++row)
    outXY(SIDE_KEY_COL, row, blankLine(), VALUE_COLOUR);
  const std::string message = NO_SHAPE_OF_KIND;
  const size_t cut = message.rfind(' ', LINE_WIDTH);
  outXY(SIDE_KEY_COL, SHAPE_LIST_ROW, message.substr(0, cut), OTHER_CLASSES.current);
  outXY(SIDE_KEY_COL, SHAPE_LIST_ROW + 1, message.substr(cut + 1), OTHER_CLASSES.current);
  outXY(SELECTION_SHAPE_COL, SHAPE_LIST_SELECTION_ROW, "   ", VALUE_COLOUR);
  outXY(SELECTION_FRAME_COL, SHAPE_LIST_SELECTION_ROW, "  ", VALUE_COLOUR);
  outXY(SELECTION_BIT_COL, SHAPE_LIST_SELECTION_ROW, " ", VALUE_COLOUR);
}

// The frame f of shape n, wrapped into the frames that the shape has and a shape ID can name.
int32_t wrapFrame(int32_t f, int32_t n) {
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(CountFrames(n)), MAX_FRAMES);
  if (count <= 0) return 0;
  if (f < 0) return count - 1;
  if (f >= count) return 0;
  return f;
}

}  // namespace

uint8_t shapeClassColour(TShapeID shapeID, bool current) {
  const TClassColours c = classColours(getShapeClass(shapeID));
  return current ? c.current : c.other;
}

bool shapeListHasMember(TShapeType min, TShapeClassFunc inClass) {
  return stepForward(int32_t{min} - 1, min, inClass) <= LAST_SHAPE;
}

bool shapeListInit(uint16_t& current, TShapeType min, TShapeClassFunc inClass) {
  current &= static_cast<uint16_t>(~ROTATED_BIT);
  if (shapeOf(current) < min) current = min;
  if (!shapeListHasMember(min, inClass)) {
    current = min;
    return false;
  }
  // The walk wraps to min rather than to 0, so that it never ends on a member of the class that
  // lies below the list's lowest shape.
  int32_t n = shapeOf(current);
  if (member(n, min, inClass)) return true;
  n = stepForward(n, min, inClass);
  if (n > LAST_SHAPE) n = stepForward(int32_t{min} - 1, min, inClass);
  current = static_cast<uint16_t>(n);
  return true;
}

void shapeListDraw(uint16_t current, TShapeType min, TShapeClassFunc inClass) {
  using Common::shapeType;
  if (!shapeListHasMember(min, inClass)) {
    drawEmptyList();
    return;
  }
  int32_t n = shapeOf(current);
  for (int i = 0; i < LINES_AROUND; ++i) n = n < min ? n - 1 : stepBack(n, min, inClass);
  for (int i = -LINES_AROUND; i <= LINES_AROUND; ++i) {
    shapeType = static_cast<int16_t>(n);
    const bool blank = n < min || n > LAST_SHAPE;
    const uint16_t asID = static_cast<uint16_t>(n & LAST_SHAPE);
    outXY(SIDE_KEY_COL, SHAPE_LIST_ROW + i, blank ? blankLine() : getShapeTitle14(), shapeClassColour(asID, i == 0));
    n = stepForward(n, min, inClass);
  }
  shapeType = static_cast<int16_t>(n);
  showSelection(current);
}

void shapeListKey(char key, uint16_t& current, TShapeType min, TShapeClassFunc inClass) {
  if (!shapeListHasMember(min, inClass)) return;
  int steps = 0;  // negative: back
  int32_t frameStep = 0;
  bool flip = false;
  switch (key) {
    case Scan::up:
    case Scan::ctrlHome: steps = -STEP_LINE; break;
    case Scan::pgUp:
    case Scan::ctrlPgUp: steps = -STEP_PAGE; break;
    case Scan::home: steps = -STEP_FAR; break;
    case Scan::down:
    case Scan::ctrlEnd: steps = STEP_LINE; break;
    case Scan::pgDn:
    case Scan::ctrlPgDn: steps = STEP_PAGE; break;
    case Scan::end: steps = STEP_FAR; break;
    case Scan::left:
    case Scan::ctrlLeft: frameStep = -1; break;
    case Scan::right:
    case Scan::ctrlRight: frameStep = 1; break;
    case Scan::f10:
    case Scan::ctrlF10: flip = true; break;
    default: return;
  }
  int32_t n = shapeOf(current);
  int32_t f = frameOf(current);
  for (int i = 0; i < -steps; ++i) n = stepBack(n, min, inClass);
  for (int i = 0; i < steps; ++i) n = stepForward(n, min, inClass);
  if (n < min) n = stepForward(int32_t{min} - 1, min, inClass);
  if (n > LAST_SHAPE) n = stepBack(LAST_SHAPE + 1, min, inClass);
  if (n != shapeOf(current)) f = 0;
  f = wrapFrame(f + frameStep, n);
  const uint16_t rotated = static_cast<uint16_t>((current & ROTATED_BIT) ^ (flip ? ROTATED_BIT : 0));
  current = static_cast<uint16_t>(n + (f << FRAME_SHIFT) + rotated);
}
