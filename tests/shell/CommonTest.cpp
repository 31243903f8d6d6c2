/*
 * Tests small helpers for text, positions, colours, paths and random numbers against fixed inputs,
 * chiefly at the edges where values wrap, are cut or are refused.
 */
#include "shell/Common.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(Common, IntToHexKeepsExactlyLenDigits) {
  // Surplus digits are dropped from the left, so 0x1234 in two digits is "34".
  struct Case {
    uint32_t value;
    uint8_t len;
    const char* want;
  } cases[] = {{0x1234, 2, "34"}, {0xFFFFFFFF, 4, "FFFF"}, {0xAB, 4, "00AB"}, {7, 0, ""}, {0x8F, 2, "8F"}};
  for (const auto& c : cases) EXPECT_EQ(IntToHex(c.value, c.len), c.want) << c.value;
}

TEST(Common, StrLPadsAndCuts) {
  EXPECT_EQ(StrL(7, 3), "7  ");
  // Unlike IntToHex, this cuts at the right.
  EXPECT_EQ(StrL(12345, 3), "123");
  EXPECT_EQ(StrL(-5, 4), "-5  ");
}

TEST(Common, SetPosWrapsAroundTheWorld) {
  setPos(-1, 3072);
  EXPECT_EQ(Common::posX, 3071);
  EXPECT_EQ(Common::posY, 0);
  // More than one turn is taken off: -3073 + 2 * 3072 = 3071 and 6145 - 2 * 3072 = 1.
  setPos(-3073, 6145);
  EXPECT_EQ(Common::posX, 3071);
  EXPECT_EQ(Common::posY, 1);
}

TEST(Common, InsideTestsCircularRanges) {
  // The range from 190 to 10 on a circle of 192 runs through 191 and 0, so it holds 5. Both ends
  // belong to it, and -3 counts as 189.
  EXPECT_TRUE(inside(5, 190, 10, 192));
  EXPECT_FALSE(inside(100, 190, 10, 192));
  EXPECT_TRUE(inside(-3, 189, 191, 192));
  EXPECT_TRUE(inside(10, 10, 10, 192));
  EXPECT_FALSE(inside(11, 5, 10, 192));
}

TEST(Common, ReadHexAcceptsOnlyHexDigits) {
  RecordingConsole con;
  con.lines = {"1a", "1g", "", "12345", "FFFF"};
  int16_t v = 0;
  // The result is true when the input is refused, and the value is then -1.
  EXPECT_FALSE(readHex(v));
  EXPECT_EQ(v, 26);
  EXPECT_TRUE(readHex(v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(readHex(v));
  EXPECT_EQ(v, -1);
  EXPECT_FALSE(readHex(v));
  EXPECT_EQ(v, 0x2345);  // digits beyond four wrap
  // FFFF also reads as -1 in 16 bits, so only the result tells it from refused input.
  EXPECT_FALSE(readHex(v));
  EXPECT_EQ(v, -1);
}

TEST(Common, FixColorMapsCyclingRanges) {
  // Both ends of each range are tried, and the neighbours 223 and 252 must stay as they are.
  struct Case {
    int in, out;
  } cases[] = {{224, 76}, {231, 76}, {232, 36}, {239, 36}, {240, 68}, {243, 68},
               {244, 26}, {247, 26}, {248, 5},  {251, 5},  {252, 252}, {223, 223}};
  for (const auto& c : cases) EXPECT_EQ(FixColor(static_cast<uint8_t>(c.in)), c.out) << c.in;
}

TEST(Common, SlashedRepEndsPathsWithABackslash) {
  std::string a, b = "C:\\OUT", c = "C:\\OUT\\", d = "/tmp/out/";
  slashedRep(a);
  slashedRep(b);
  slashedRep(c);
  slashedRep(d);
  EXPECT_EQ(a, ".\\");
  EXPECT_EQ(b, "C:\\OUT\\");
  EXPECT_EQ(c, "C:\\OUT\\");
  EXPECT_EQ(d, "/tmp/out/");
}

TEST(Common, UppercaseAndCompareMem) {
  // The last byte lies outside ASCII and must come through unchanged.
  std::string s = "abc-xyz\x82";
  Uppercase(s);
  EXPECT_EQ(s, "ABC-XYZ\x82");
  const char bytes[] = "FORMxyz";
  // Only as many bytes as the second text has are compared, so an empty one matches.
  EXPECT_TRUE(CompareMem(bytes, "FORM"));
  EXPECT_FALSE(CompareMem(bytes, "FORX"));
  EXPECT_TRUE(CompareMem(bytes, ""));
}

TEST(Common, RandomStaysInRangeAndRepeatsFromTheSameSeed) {
  Randomize(1234);
  std::vector<uint32_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random(8));
  Randomize(1234);
  // The seed is fixed, so whether fifty draws reach all eight values does not vary between runs.
  bool seen[8] = {};
  for (int i = 0; i < 50; ++i) {
    uint32_t v = Random(8);
    EXPECT_EQ(v, first[i]);
    ASSERT_LT(v, 8u);
    seen[v] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s) << "fifty draws reach every value of eight";
  EXPECT_EQ(Random(0), 0u);
}
