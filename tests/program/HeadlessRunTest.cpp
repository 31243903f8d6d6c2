// The built program run headless with a script, as a user runs it: when shots are taken, and
// what is said about script lines that the program's end left unrun.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/TestSupport.h"

namespace {

struct HeadlessRun {
  TempDir work{true};
  fs::path game = work / "game";
  HeadlessRun() { copyTree(generatedWorld("bg", "small", 1), game); }

  // Runs the program on the script; gives the exit code and standard error alone.
  CommandRun run(const std::string& script, const std::string& switches = "") {
    writeFileBytes(work / "s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const std::string cmd = std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' --script '" +
                            (work / "s.txt").string() + "' --shots '" + (work / "shots").string() + "' " +
                            switches + " 2>'" + (work / "err.txt").string() + "' >/dev/null";
    CommandRun r = runCommand("(" + cmd + ")");
    r.out = readFileText(work / "err.txt");
    return r;
  }
  std::string shot(const std::string& name) const { return readFileText(work / "shots" / (name + ".txt")); }
};

TEST(HeadlessRun, AShotWaitsUntilTheProgramWaitsForInput) {
  HeadlessRun h;
  // The first screen works out its colours while it polls for a key; a first shot comes after.
  CommandRun r = h.run("shot first\nwait 40\nshot settled\nkey +\nshot zoomed\nwait 40\nshot later\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(h.shot("first"), h.shot("settled"));
  EXPECT_NE(h.shot("first").find("F:Find item"), std::string::npos);
  EXPECT_EQ(h.shot("zoomed"), h.shot("later")) << "the zoomed map at once, not the map it replaced";
  EXPECT_NE(h.shot("zoomed").find("zoom out"), std::string::npos) << h.shot("zoomed");
  EXPECT_NE(h.shot("zoomed"), h.shot("first"));
}

TEST(HeadlessRun, LinesAfterTheKeyThatEndsTheProgramAreReportedOnStandardError) {
  HeadlessRun h;
  CommandRun r = h.run("key Esc\n# after the end\nkey +\nshot never\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, (h.work / "s.txt").string() + ": the program ended with 2 script lines not run, from line 3: key +\n");
  EXPECT_FALSE(fs::exists(h.work / "shots" / "never.txt"));
}

TEST(HeadlessRun, TeleportingToFFFFIsTeleportingToTheLastColumn) {
  HeadlessRun h;
  CommandRun r = h.run("key t\nline 0\nline 10\nshot zero\nkey t\nline FFFF\nline 10\nshot minus1\n"
                       "key t\nline BFF\nline 10\nshot last\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(h.shot("minus1"), h.shot("last")) << "FFFF is -1, one step west of column 0";
  EXPECT_NE(h.shot("minus1"), h.shot("zero"));
  EXPECT_NE(h.shot("last").find("ESC:exit"), std::string::npos) << h.shot("last");
}

TEST(HeadlessRun, TheDebugMemoryFigureStaysInItsSixCells) {
  HeadlessRun h;
  CommandRun r = h.run("wait 5\nshot debug\n", "-debug");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string shot = h.shot("debug");
  const std::string row24 = shot.substr(shot.rfind('\n', shot.size() - 2) + 1);
  // The default budget of 64 MB is more than six digits of bytes: kilobytes, then the map's cells.
  EXPECT_TRUE(row24.size() > 7 && std::all_of(row24.begin(), row24.begin() + 5, ::isdigit) && row24[5] == 'K' &&
              !std::isdigit(static_cast<unsigned char>(row24[6])))
      << row24;
}

}  // namespace
