/*
 * Checks how the shell settles which game it works on: how the directories and the edition follow
 * from one path, where that path comes from (one given for the run, the first argument,
 * TARVELIN.CFG or a typed answer), and where the program's own data lies. Each test builds a bare
 * game below a temporary directory that is also the working directory, so names like "bg" resolve
 * there. The results sit in U7Files statics, which outlive a test, so the fixture resets them
 * before and after.
 */
#include "shell/U7Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/Asserts.h"
#include "support/TestSupport.h"

namespace {

// A played game: STATIC and GAMEDAT\U7IBUF.DAT exist.
void makeGame(const fs::path& dir, bool serpent = false) {
  fs::create_directories(dir / "STATIC");
  fs::create_directories(dir / "GAMEDAT");
  writeFileBytes(dir / "GAMEDAT" / "U7IBUF.DAT", {0});
  if (serpent) writeFileBytes(dir / "SI.EXE", {0});
}

class U7FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetShellState(); }
  void TearDown() override {
    // Runs after a failed assertion too, so neither the statics nor the drive variable, which
    // belongs to the whole process, reaches the next test.
    resetShellState();
    ::unsetenv("TARVELIN_DRIVE_D");
  }
  TempDir work{true};
  RecordingConsole con;
};

}  // namespace

TEST_F(U7FilesTest, SetmainDirDerivesTheDirectoriesAndNeverDoublesTheBackslash) {
  makeGame(work / "bg");
  for (std::string path : {"bg", "bg\\"}) {
    setmainDir(path);
    EXPECT_EQ(U7Files::mainDir, "bg\\");
    EXPECT_EQ(U7Files::staticDir, "bg\\STATIC\\");
    EXPECT_EQ(U7Files::gamedatDir, "bg\\GAMEDAT\\");
    EXPECT_EQ(U7Files::flxDir, "bg\\STATIC\\");
    EXPECT_FALSE(U7Files::isSerpent);
    EXPECT_EQ(U7Files::workText_start, 1536);
    EXPECT_EQ(U7Files::cheatText_start, 2048);
    EXPECT_EQ(U7Files::combatText_start, 2095);
  }
}

TEST_F(U7FilesTest, SiExeMeansSerpentIsleWithItsTextRanges) {
  makeGame(work / "si", true);
  setmainDir("si");
  EXPECT_TRUE(U7Files::isSerpent);
  // Each start lies 134 above its value in the other edition: 1536 + 134 = 1670, 2048 + 134 =
  // 2182, 2095 + 134 = 2229.
  EXPECT_EQ(U7Files::workText_start, 1670);
  EXPECT_EQ(U7Files::cheatText_start, 2182);
  EXPECT_EQ(U7Files::combatText_start, 2229);
}

TEST_F(U7FilesTest, AGameNeverPlayedEndsTheProgramWithExitCode1) {
  // Both directories exist, so U7IBUF.DAT is the one thing makeGame would have added.
  fs::create_directories(work / "fresh" / "GAMEDAT");
  fs::create_directories(work / "fresh" / "STATIC");
  try {
    setmainDir("fresh");
    FAIL() << "no U7IBUF.DAT";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(con.out, "Error! You must run and play the game once before using Tarvelin\n");
}

TEST_F(U7FilesTest, WithoutTarvelinCfgTheDirectoryIsAskedForAndSaved) {
  makeGame(work / "game");
  con.lines = {"game"};
  con.keys = "x";
  startU7Files({}, std::nullopt);
  EXPECT_EQ(con.out,
            "\n** Initializing Tarvelin 1.9c **\n"
            "Type the U7 directory: (e.g: C:\\SERPENT)\n"
            "Directory saved in TARVELIN.CFG. Press any key\n");
  // An empty key queue would answer Enter, so only the missing 'x' proves that a key was read.
  EXPECT_TRUE(con.keys.empty()) << "one key was read";
  EXPECT_EQ(readFileText(work / "TARVELIN.CFG"), "game\r\n");
  EXPECT_EQ(U7Files::mainDir, "game\\");
  EXPECT_EQ(U7Files::tarvelinDir.back(), '\\');
}

TEST_F(U7FilesTest, TarvelinCfgGivesItsFirstLine) {
  makeGame(work / "game");
  // The name is in lower case, the path already ends in a backslash and a second line follows;
  // none of these may change the result.
  writeFileBytes(work / "tarvelin.cfg", {'g', 'a', 'm', 'e', '\\', '\r', '\n', 'x', '\r', '\n'});
  startU7Files({}, std::nullopt);
  EXPECT_EQ(U7Files::mainDir, "game\\");
  EXPECT_EQ(con.out.find("Type the U7"), std::string::npos);
}

TEST_F(U7FilesTest, AGameDirectoryForTheRunLeavesTarvelinCfgAlone) {
  makeGame(work / "other");
  startU7Files({}, std::string((work / "other").string()));
  EXPECT_EQ(U7Files::mainDir, (work / "other").string() + "\\");
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
}

TEST_F(U7FilesTest, AFirstArgumentU7InLowerCaseSelectsDriveD) {
  TempDir drive;
  makeGame(drive / "ULTIMA7");
  ::setenv("TARVELIN_DRIVE_D", drive.str().c_str(), 1);
  makeGame(work / "game");
  writeFileBytes(work / "TARVELIN.CFG", {'g', 'a', 'm', 'e', '\r', '\n'});
  // mainDir keeps the DOS spelling, although the files lie in the directory the variable names.
  startU7Files({"u7"}, std::nullopt);
  EXPECT_EQ(U7Files::mainDir, "D:\\ULTIMA7\\");
  startU7Files({"U7"}, std::nullopt);
  EXPECT_EQ(U7Files::mainDir, "game\\");
  startU7Files({"-debug", "u7"}, std::nullopt);
  EXPECT_EQ(U7Files::mainDir, "game\\") << "only the first argument counts";
}

TEST_F(U7FilesTest, TheDataDirectoryIsTheInstalledOneOrTheBuildTreesBesideTheProgram) {
  const std::string root = work.str();
  fs::create_directories(work / "usr" / "bin");
  fs::create_directories(work / "usr" / "share" / "tarvelin");
  fs::create_directories(work / "build" / "share" / "tarvelin");
  fs::create_directories(work / "build" / "tests");
  // The share directory below the program's own is expected where it exists (build), otherwise the
  // one beside the program, which is also the answer when neither exists (opt).
  struct Case {
    std::string programDir, dataDir;
  } cases[] = {
      {root + "/usr/bin\\", root + "/usr/share/tarvelin\\"},         // installed
      {root + "/build\\", root + "/build/share/tarvelin\\"},          // the build tree, as installed
      {root + "/build/tests\\", root + "/build/share/tarvelin\\"},    // a program below it
      {root + "/opt/tarvelin\\", root + "/opt/share/tarvelin\\"},     // installed, the data missing
      {"/tarvelin\\", "/share/tarvelin\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataDirectoryOf(c.programDir), c.dataDir) << c.programDir;
}
