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

// A run does one job. Of several switches the first runs, as ever (the program's own reading
// of them); the jobs of the options go alone: with another of them, or with a switch that
// names a job, the run is refused naming the two, in the order given.
TEST(FrontEnd, TwoJobsAreRefusedNamingBoth) {
  using Args = std::vector<std::string>;
  const std::pair<Args, std::string> refused[] = {
      {{"--atlas", "d", "-check"}, "--atlas and -CHECK"},
      {{"-Map", ".", "--atlas", "d"}, "-MAP and --atlas"},
      {{"--diff", "x", "--find", "y"}, "--diff and --find"},
      {{"--stamp", "0", "0", "1", "1", "--output", "s", "--apply", "l"}, "--stamp and --apply"},
      {{"--journal", "--undo", "1"}, "--journal and --undo"},
      {{"--redo", "1", "--atlas", "d"}, "--redo and --atlas"},
      {{"--apply", "l", "-debug", "-disasm", "600", "."}, "--apply and -DISASM"},
      {{"--atlas", "d", "--atlas", "e"}, "--atlas and --atlas"},
      {{"--find", "x", "--", "-test"}, "--find and -TEST"},
      {{"--undo", "1", "--redo", "1"}, "--undo and --redo go in two runs"},
  };
  for (const auto& [argv, named] : refused) {
    try {
      parseFrontEnd(argv);
      ADD_FAILURE() << named;
    } catch (const RunError& e) {
      EXPECT_EQ(e.code(), 1) << named;
      const std::string expected = named.ends_with("runs") ? named : named + " are two jobs";
      EXPECT_EQ(std::string(e.what()), "tarvelin: " + expected + " (see tarvelin --help)");
    }
  }
  const Args taken[] = {
      {"-check", "-map", "."},              // the first runs
      {"--atlas", "d", "-debug", "u7"},     // no job
      {"--atlas", "d", "-chek"},            // no job: skipped, as ever
      {"-check", "--", "--atlas", "d"},     // after "--", no option
      {"--journal", "--game", "g"},
  };
  for (const Args& argv : taken) EXPECT_NO_THROW(parseFrontEnd(argv)) << argv[0] << " " << argv[1];
}
