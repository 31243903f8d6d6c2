// --journal and --undo N run by the program on a generated world: a console job's writes are
// listed as one step and taken back byte for byte, and a file changed since is refused.

#include <gtest/gtest.h>

#include <map>

#include "support/TestSupport.h"

namespace {

class JournalSwitches : public ::testing::Test {
 public:
  TempDir work{true};
  fs::path game = work / "game";

  void SetUp() override { copyTree(generatedWorld("bg"), game); }

  CommandRun run(const std::string& args) {
    return runCommand(std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' " + args);
  }

  std::map<std::string, std::vector<uint8_t>> tree() const { return gameTree(game); }
};

}  // namespace

TEST_F(JournalSwitches, AJobIsListedAsOneStepAndUndoneByteForByte) {
  const auto before = tree();
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  ASSERT_NE(tree(), before);
  CommandRun listed = run("--journal");
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(listed.out.find("Building initial game archive  INITGAME.DAT\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 steps; 1 can be undone, 0 redone\n"), std::string::npos) << listed.out;

  CommandRun undone = run("--undo 1");
  EXPECT_EQ(undone.code, 0) << undone.out;
  EXPECT_NE(undone.out.find("Undone: Building initial game archive\ndone.\n"), std::string::npos) << undone.out;
  EXPECT_EQ(tree(), before);

  CommandRun again = run("--undo=1");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("Error! Nothing to undo"), std::string::npos) << again.out;
  EXPECT_NE(run("--undo 0").code, 0);
}

TEST_F(JournalSwitches, AnUndoOfAFileChangedSinceIsRefusedAndChangesNothing) {
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  std::vector<uint8_t> init = readFileBytes(game / "INITGAME.DAT");
  init[0] ^= 0xFF;
  writeFileBytes(game / "INITGAME.DAT", init);
  const auto changed = tree();
  CommandRun refused = run("--undo 1");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("Error! Not undone: INITGAME.DAT was changed since"), std::string::npos) << refused.out;
  EXPECT_EQ(tree(), changed);
}

namespace {

// Runs the editor headless on the game with this script.
CommandRun runScript(const fs::path& work, const fs::path& game, const std::string& script) {
  writeFileBytes(work / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
  return runCommand(std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' --headless --script '" +
                    (work / "script.txt").string() + "' --shots '" + work.string() + "'");
}

class UndoKeys : public JournalSwitches, public ::testing::WithParamInterface<const char*> {
 public:
  void SetUp() override { copyTree(generatedWorld(GetParam()), game); }

  // Runs a script that edits and takes the edit back: the game's files end as they began.
  void runUndoingItsEdit(const std::string& script) {
    const auto before = tree();
    ASSERT_EQ(runScript(work.path(), game, script).code, 0);
    EXPECT_EQ(tree(), before);
  }
};

}  // namespace

// Two paint strokes in the chunk editor (the first over two tiles), then, in later runs, Ctrl+Z
// twice on the entire map and Ctrl+Y twice: each stroke is one step, and the files come back
// byte for byte each way.
TEST_P(UndoKeys, PaintStrokesAreUndoneAndRedoneInLaterRuns) {
  const auto before = tree();
  ASSERT_EQ(runScript(work.path(), game,
                      "click left 100 100\nclick left 100 100\nmove 100 100\nkey F6\n"
                      "hold ctrl\nmove 44 44\npress right\nmove 52 44\nmove 60 44\nrelease right\n"
                      "click right 44 60\nfree ctrl\nkey Esc\n")
                .code,
            0);
  const auto painted = tree();
  ASSERT_NE(painted, before);
  CommandRun listed = run("--journal");
  EXPECT_NE(listed.out.find("2 steps; 2 can be undone"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Paint template  STATIC\\U7CHUNKS"), std::string::npos) << listed.out;

  ASSERT_EQ(runScript(work.path(), game, "key Ctrl+Z\nshot one\nkey Ctrl+Z\nkey Esc\n").code, 0);
  EXPECT_EQ(tree(), before);
  ASSERT_EQ(runScript(work.path(), game, "key Ctrl+Y\nkey Ctrl+Y\nkey Esc\n").code, 0);
  EXPECT_EQ(tree(), painted);
  listed = run("--journal");
  EXPECT_NE(listed.out.find("6 steps; 2 can be undone, 0 redone"), std::string::npos) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Editions, UndoKeys, ::testing::Values("bg", "si"));

namespace {

// The 25 text rows of a shot (empty rows when the shot is missing or short, which fails).
std::vector<std::string> shotLines(const fs::path& txt) {
  const std::vector<uint8_t> bytes = fs::exists(txt) ? readFileBytes(txt) : std::vector<uint8_t>{};
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  EXPECT_EQ(lines.size(), 25u) << txt;
  lines.resize(25);
  return lines;
}

}  // namespace

// A record replaced in the shape viewer and taken back at once: the viewer shows the record as
// it is again (its frame count), and the message about the undo leaves the side panel whole.
TEST_P(UndoKeys, AnUndoInTheShapeViewerShowsTheRecordAsItIsAgain) {
  const std::string copy = (work.path() / "many.shp").string();
  const std::string script = "key S\nkey F\nline man\nkey F5\nline " + copy + "\nwait 60\nkey F\nline chest\n" +
                             "move 100 100\nshot before\nkey F6\nkey L\nline " + copy +
                             "\nkey Ctrl+Z\nwait 80\nmove 100 100\nshot undone\nkey Esc\n";
  runUndoingItsEdit(script);
  const std::vector<std::string> shown = shotLines(work.path() / "before.txt");
  const std::vector<std::string> undone = shotLines(work.path() / "undone.txt");
  EXPECT_EQ(undone[24], shown[24]) << "the frame count of the record as it is";
  EXPECT_EQ(undone[23], shown[23]) << "the row of the message";
}

// The chunk editor opened on a slot just painted with an unused template: Ctrl+Z there takes the
// slot back, and the editor counts the template's references again, so F7 finds none.
TEST_P(UndoKeys, AnUndoInTheChunkEditorCountsTheReferencesAgain) {
  const std::string script =
      "key +\nkey F6\nkey End\nclick right 295 141\nhold ctrl\nclick right 100 100\nfree ctrl\n"
      "click left 100 100\nshot painted\nkey Ctrl+Z\nwait 80\nshot undone\nkey F7\nwait 80\nshot after\nkey Esc\n";
  runUndoingItsEdit(script);
  const std::vector<std::string> painted = shotLines(work.path() / "painted.txt");
  const std::vector<std::string> undone = shotLines(work.path() / "undone.txt");
  const std::vector<std::string> after = shotLines(work.path() / "after.txt");
  EXPECT_NE(painted[23].find("Chunk=BFF"), std::string::npos) << painted[23];
  EXPECT_NE(painted[24].find("Refs=1 "), std::string::npos) << painted[24];
  EXPECT_NE(undone[24].find("Refs=0 "), std::string::npos) << undone[24];
  EXPECT_NE(after[23].find("Chunk=BFF"), std::string::npos) << "F7 stays in the editor: " << after[23];
}
