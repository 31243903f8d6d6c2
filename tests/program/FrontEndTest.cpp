/*
 * Checks how parseFrontEnd splits a command line: double-dash options fill fields of TFrontEnd,
 * other arguments stay in args in their order, and bad input throws RunError.
 */
#include "shell/FrontEnd.h"

#include <gtest/gtest.h>

#include "shell/Asserts.h"

TEST(FrontEnd, TakesItsOptionsOutAndLeavesTheProgramItsArguments) {
  // An option's value may follow as the next argument (--game /g) or after an equals sign
  // (--scale=2).
  TFrontEnd fe = parseFrontEnd({"u7", "--game", "/g", "--headless", "-debug", "--scale=2", "--shots", "out",
                                "--script", "s.txt", "-check", "--fullscreen"});
  EXPECT_EQ(fe.args, (std::vector<std::string>{"u7", "-debug", "-check"}));
  EXPECT_EQ(fe.gameDir, "/g");
  EXPECT_TRUE(fe.headless);
  EXPECT_EQ(fe.scale, 2);
  EXPECT_EQ(fe.shots, "out");
  EXPECT_EQ(fe.script, "s.txt");
  EXPECT_TRUE(fe.fullscreen);
}

TEST(FrontEnd, ADoubleDashAloneHandsTheRestOver) {
  // The bare -- is dropped itself, and --game behind it is kept as plain text.
  TFrontEnd fe = parseFrontEnd({"--", "--game", "-map"});
  EXPECT_EQ(fe.args, (std::vector<std::string>{"--game", "-map"}));
  EXPECT_FALSE(fe.gameDir);
}

TEST(FrontEnd, DefaultsAreAWindowOfScale3) {
  TFrontEnd fe = parseFrontEnd({});
  EXPECT_FALSE(fe.headless);
  EXPECT_FALSE(parseFrontEnd({"--shots", "pictures"}).headless) << "the window saves its F12 pictures there";
  EXPECT_EQ(fe.scale, 3);
  EXPECT_FALSE(fe.fullscreen);
  EXPECT_TRUE(fe.args.empty());
}

TEST(FrontEnd, WrongOptionsAreRefused) {
  // Covers an unknown name, a missing value, unusable scales and a value given to a flag.
  for (std::vector<std::string> argv : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--game"}, {"--scale", "0"}, {"--scale", "x"}, {"--scale", "17"}, {"--headless=yes"}}) {
    try {
      parseFrontEnd(argv);
      ADD_FAILURE() << argv[0];
    } catch (const RunError& e) {
      EXPECT_EQ(e.code(), 1);
      EXPECT_NE(std::string(e.what()).find("tarvelin: "), std::string::npos);
    }
  }
}
