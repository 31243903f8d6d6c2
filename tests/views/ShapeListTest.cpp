// The shape list of the chunk editor and the item picker: normalising a value into the list, the
// keys that move through it, the lines it draws in the colours of the shape classes, and a kind
// of shape that has no member at all.

#include "views/ShapeLst.h"

#include <gtest/gtest.h>

#include <bitset>

#include "gamefiles/TFA.h"
#include "graphics/Keys.h"
#include "views/ViewsWorld.h"

namespace {

// Checks the shape list functions against a member set that each test chooses, so the expected
// neighbours, wraps and ends can be read off the numbers given to only(). The functions learn
// about membership through inSet, a plain function without state of its own, which is why the set
// lives at namespace scope and is shared by the tests. A test fills the set first, then normalises
// a value, sends keys or draws. Drawing goes through run(), and its result is read back from the
// screen as text and colours.
std::bitset<NB_SHAPES> members;
// Looks up the shape number alone, so the frame and bit 15 of a value have no influence on
// membership.
bool inSet(TShapeID id) { return members[shapeOf(id)]; }

class ShapeList : public ViewsWorld {
 protected:
  void SetUp() override {
    ViewsWorld::SetUp();
    // The set outlives the fixture, so without this a test would start with the members of the one
    // before.
    members.reset();
  }
  // Replaces the set instead of adding to it. A number outside 0 .. NB_SHAPES - 1 makes
  // bitset::set throw.
  static void only(std::initializer_list<int> shapes) {
    members.reset();
    for (int n : shapes) members.set(static_cast<size_t>(n));
  }
  // A shape from 150 on with at least `frames` frames.
  static int shapeWithFrames(uint32_t frames) {
    // Depends on the shapes of the generated world; -1 tells the caller that none fits.
    for (int n = FIRST_OBJECT_SHAPE; n < NB_SHAPES; ++n)
      if (CountFrames(n) >= frames && CountFrames(n) <= 32) return n;
    return -1;
  }
  // shapeListKey changes its argument in place; here that is the by-value copy, so the result is
  // the new value and the caller's own stays as it was.
  uint16_t key(char k, uint16_t current, TShapeType min = 150) {
    shapeListKey(k, current, min, inSet);
    return current;
  }
};

TEST_F(ShapeList, InitMakesTheValueAMemberOfTheList) {
  // 100 lies below the usual min of 150 and can be reached only in the case with min 0. 1000 is
  // the member just before 1001, so those cases tell wrapping round from stepping back.
  only({160, 170, 1000, 100});
  struct Case {
    uint16_t in;
    TShapeType min;
    uint16_t out;
    const char* why;
  } cases[] = {
      {makeShapeID(170, 3, true), 150, makeShapeID(170, 3), "bit 15 cleared, frame kept on a member"},
      {20, 150, 160, "below min: the first member from min on"},
      {makeShapeID(161, 2), 150, 170, "the next member, frame dropped"},
      {1001, 150, 160, "past the last member the walk wraps to min, never to the member below it"},
      {1001, 0, 100, "with min 0 it wraps to 0"},
  };
  for (const Case& c : cases) {
    uint16_t v = c.in;
    EXPECT_TRUE(shapeListInit(v, c.min, inSet)) << c.why;
    EXPECT_EQ(v, c.out) << c.why;
  }
}

TEST_F(ShapeList, AKindWithoutMembersIsAnEmptyListThatNeitherLoopsNorMoves) {
  uint16_t v = makeShapeID(300, 1, true);
  // With no member to stop at, a search that waits for one would never end. The value becomes min
  // itself, with frame 1 and bit 15 dropped.
  EXPECT_FALSE(shapeListHasMember(150, inSet));
  EXPECT_FALSE(shapeListInit(v, 150, inSet));
  EXPECT_EQ(v, 150);
  only({100});
  EXPECT_FALSE(shapeListHasMember(150, inSet)) << "a member below min does not count";
  // F10 is among the keys because on a list with members it flips bit 15; here even that must not
  // happen.
  for (char k : {Scan::up, Scan::down, Scan::home, Scan::end, Scan::right, Scan::f10}) EXPECT_EQ(key(k, 150), 150);

  run("", [] { shapeListDraw(150, 150, inSet); });
  EXPECT_EQ(text(26, 9, 14), "No shape of   ");
  EXPECT_EQ(text(26, 10, 14), "this kind     ");
  EXPECT_EQ(text(32, 20, 8), "        ");
}

TEST_F(ShapeList, KeysMoveThroughTheMembersAndStopAtTheEnds) {
  // A page is six members, not six shape numbers: from 160 the sixth one on is 174, and from 175
  // the sixth one back is 162. Bit 15 survives a move, as the step from 170 to 171 shows.
  only({160, 162, 170, 171, 172, 173, 174, 175, 176, 177, 200, 1023});
  struct Case {
    char k;
    uint16_t from, to;
  } cases[] = {
      {Scan::down, 160, 162},          {Scan::ctrlEnd, 160, 162},     {Scan::up, 162, 160},
      {Scan::ctrlHome, 162, 160},      {Scan::up, 160, 160},          {Scan::pgDn, 160, 174},
      {Scan::ctrlPgDn, 160, 174},      {Scan::pgUp, 174, 160},        {Scan::ctrlPgUp, 175, 162},
      {Scan::home, 200, 160},          {Scan::end, 170, 1023},        {Scan::down, 1023, 1023},
      {Scan::f10, 170, 0x8000 | 170},  {Scan::ctrlF10, 0x8000 | 170, 170},
      {Scan::down, 0x8000 | makeShapeID(170, 0), 0x8000 | 171},
      {'x', 170, 170},                 {Scan::ins, 170, 170},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.k, c.from), c.to) << int(c.k) << " from " << c.from;
}

TEST_F(ShapeList, LeftAndRightWrapTheFrameAndAnotherShapeStartsAtFrameZero) {
  // Three frames are needed because frame 2 is used below both as a start for Left and as the
  // frame that must be dropped.
  const int n = shapeWithFrames(3);
  ASSERT_GE(n, 0);
  const int last = static_cast<int>(CountFrames(n)) - 1;
  // If n is the last shape number, the second member is the one before it, and the key further
  // down changes from Down to Up to match.
  only({n, n + 1 < NB_SHAPES ? n + 1 : n - 1});
  const auto id = [&](int f) { return makeShapeID(static_cast<TShapeType>(n), static_cast<TShapeFrame>(f)); };
  EXPECT_EQ(key(Scan::right, id(0)), id(1));
  EXPECT_EQ(key(Scan::ctrlRight, id(last)), id(0));
  EXPECT_EQ(key(Scan::left, id(0)), id(last));
  EXPECT_EQ(key(Scan::ctrlLeft, id(2)), id(1));
  const uint16_t moved = key(n + 1 < NB_SHAPES ? Scan::down : Scan::up, id(2));
  EXPECT_NE(shapeOf(moved), n);
  EXPECT_EQ(frameOf(moved), 0);
}

TEST_F(ShapeList, TheListShowsTheMembersAroundTheCurrentOneInTheirClassColours) {
  only({200, 201, 205});
  TFA::tfa2[200] = TFA_CONTAINER;
  TFA::tfa2[201] = TFA_STATIC;
  TFA::tfa2[205] = TFA_NPC1;
  run("", [] { shapeListDraw(makeShapeID(201, 4, true), 150, inSet); });
  // getShapeTitle14 takes its shape from Common::shapeType, so that must be set before each call.
  const auto name = [](int n) {
    Common::shapeType = static_cast<int16_t>(n);
    return getShapeTitle14();
  };
  // The current member is on row 9, with its neighbours 200 and 205 directly above and below. The
  // rows beyond them stay blank: the list is not continued from its other end.
  for (int row = 3; row <= 7; ++row) EXPECT_EQ(text(26, row, 14), std::string(14, ' ')) << row;
  EXPECT_EQ(text(26, 8, 14), name(200));
  EXPECT_EQ(text(26, 9, 14), name(201));
  EXPECT_EQ(text(26, 10, 14), name(205));
  for (int row = 11; row <= 15; ++row) EXPECT_EQ(text(26, row, 14), std::string(14, ' ')) << row;
  EXPECT_EQ(cellColour(26, 8), 26);
  EXPECT_EQ(cellColour(26, 9), 121) << "the current line";
  EXPECT_EQ(cellColour(26, 10), 81);
  // Shape 201 is 0x0C9, followed by frame 4 and bit 15.
  EXPECT_EQ(text(32, 20, 8), "0C9 04 1");
  EXPECT_EQ(cellColour(32, 20), VALUE_COLOUR);
}

TEST_F(ShapeList, EveryClassHasItsPairOfColours) {
  // Classes 7, 9 and 11 share a pair, as do 12 and 13, and 1, 10 and 15. Shape 300 merely carries
  // the class under test.
  struct Case {
    uint8_t shapeClass, current, other;
  } cases[] = {{0, 165, 169},  {6, 21, 26},   {7, 63, 69},   {9, 63, 69},   {11, 63, 69}, {8, 89, 94},
               {12, 76, 81},   {13, 76, 81},  {14, 121, 126}, {1, 3, 8},    {10, 3, 8},   {15, 3, 8}};
  for (const Case& c : cases) {
    TFA::tfa2[300] = c.shapeClass;
    EXPECT_EQ(shapeClassColour(300, true), c.current) << int(c.shapeClass);
    EXPECT_EQ(shapeClassColour(300, false), c.other) << int(c.shapeClass);
  }
}

}  // namespace
