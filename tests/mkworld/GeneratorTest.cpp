// The generator as a whole: its arguments, the same bytes for the same seed, and the independent
// checker of game installations over several worlds.

#include <gtest/gtest.h>

#include <cstdlib>

#include "MkWorld.h"
#include "Readers.h"

namespace {

// Keys are paths relative to dir, so worlds generated into different directories can be compared
// name by name. Directories themselves get no entry.
std::map<std::string, std::vector<uint8_t>> allFiles(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readFileBytes(e.path());
  return out;
}

// The file count is asserted first because the loop walks only the names of the first world and
// would not notice an extra file in the second.
TEST(Generator, TheSameSeedGivesTheSameBytesAndAnotherSeedAnotherWorld) {
  TempDir a, b, c;
  mkworld::WorldOptions opt;
  opt.size = mkworld::WorldSize::small, opt.seed = 5;
  mkworld::generateWorld(a.path(), opt);
  mkworld::generateWorld(b.path(), opt);
  auto first = allFiles(a.path()), second = allFiles(b.path());
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(bytes == second[name]) << name;
  opt.seed = 6;
  mkworld::generateWorld(c.path(), opt);
  auto third = allFiles(c.path());
  // Another seed has to change these two files; nothing is asked of the others. If both worlds
  // lacked one of them, operator[] would give two empty vectors, which are equal, and the check
  // would fail.
  EXPECT_NE(first["STATIC/U7MAP"], third["STATIC/U7MAP"]);
  EXPECT_NE(first["GAMEDAT/U7IBUF.DAT"], third["GAMEDAT/U7IBUF.DAT"]);
}

// Both runs write into the same directory. The assertion between them proves that the marker was
// there, since otherwise its absence at the end would show nothing.
TEST(Generator, RegeneratingAnotherEditionRemovesTheSerpentIsleMarker) {
  TempDir d;
  mkworld::WorldOptions opt;
  opt.size = mkworld::WorldSize::small, opt.edition = mkworld::Edition::serpentIsle;
  mkworld::generateWorld(d.path(), opt);
  ASSERT_TRUE(fs::exists(d / "SI.EXE"));
  opt.edition = mkworld::Edition::blackGate;
  mkworld::generateWorld(d.path(), opt);
  EXPECT_FALSE(fs::exists(d / "SI.EXE"));
}

TEST(Generator, ReadsItsArguments) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
    mkworld::Edition edition;
    mkworld::WorldSize size;
    uint64_t seed;
  };
  // Rows with an error text leave the last three fields at zero, because the loop goes on to the
  // next case before comparing them. The first row fixes the defaults (Black Gate, full, seed 1),
  // and the third shows that options may come before the directory.
  const Case cases[] = {
      {{"out"}, "", mkworld::Edition::blackGate, mkworld::WorldSize::full, 1},
      {{"out", "--edition", "si", "--seed", "42", "--size", "small"}, "", mkworld::Edition::serpentIsle, mkworld::WorldSize::small, 42},
      {{"--size", "full", "out", "--edition", "bg"}, "", mkworld::Edition::blackGate, mkworld::WorldSize::full, 1},
      {{}, "no output directory given", {}, {}, 0},
      {{"out", "--edition", "u8"}, "unknown edition 'u8' (bg or si)", {}, {}, 0},
      {{"out", "--size", "huge"}, "unknown size 'huge' (small or full)", {}, {}, 0},
      {{"out", "--seed", "12x"}, "the seed must be a number: '12x'", {}, {}, 0},
      {{"out", "--seed"}, "--seed needs a value", {}, {}, 0},
      {{"out", "--fast"}, "unknown option '--fast'", {}, {}, 0},
      {{"out", "other"}, "only one output directory may be given", {}, {}, 0},
  };
  for (const Case& c : cases) {
    // The first element stands for the program name, as in main, so a case without arguments still
    // passes an argc of 1.
    std::vector<const char*> argv{"tarvelin-mkworld"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // dir and opt are new for each case, so an option read in one row cannot leak into the
    // defaults expected by the next.
    fs::path dir;
    mkworld::WorldOptions opt;
    std::string error = mkworld::parseArguments(static_cast<int>(argv.size()), argv.data(), dir, opt);
    EXPECT_EQ(error, c.error) << argv.size();
    if (!c.error.empty()) continue;
    EXPECT_EQ(dir, "out");
    EXPECT_EQ(opt.edition, c.edition);
    EXPECT_EQ(opt.size, c.size);
    EXPECT_EQ(opt.seed, c.seed);
  }
}

TEST(Generator, IndependentCheckerAcceptsEveryWorld) {
  const char* checker = "/work/shared/tools/validate-world";
  if (!fs::exists(checker) || std::system("python3 --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "validate-world is not on this machine";
  for (const char* edition : {"bg", "si"})
    for (const char* size : {"small", "full"})
      for (int seed : {1, 2, 3}) {
        fs::path dir = generatedWorld(edition, size, seed);
        // std::system returns only a status, so the checker's output goes to a file next to the
        // world directory, not inside it where it would be part of the tree being checked. The
        // quotes keep a path with spaces in one piece.
        std::string cmd = std::string(checker) + " '" + dir.string() + "' --edition " + edition + " > '" +
                          dir.string() + ".check' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << edition << " " << size << " seed " << seed << ":\n"
                                               << readFileText(dir.string() + ".check");
      }
}

}  // namespace
