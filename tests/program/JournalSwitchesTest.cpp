// --journal and --undo N run by the program on a generated world: a console job's writes are
// listed as one step and taken back byte for byte, and a file changed since is refused.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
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

  // The journal as a crash before the last step's commit leaves it: without its last record.
  void cutTheLastCommit() {
    const fs::path jnl = game / "TARVELIN.JNL";
    std::vector<uint8_t> bytes = readFileBytes(jnl);
    size_t at = 16, last = 16;  // after the header; each record framed by 12 bytes
    while (at + 12 <= bytes.size()) {
      uint32_t n = 0;
      std::memcpy(&n, bytes.data() + at, 4);
      last = at;
      at += 12 + n;
    }
    bytes.resize(last);
    writeFileBytes(jnl, bytes);
  }
};

}  // namespace

TEST_F(JournalSwitches, AJobIsListedAsOneStepAndUndoneByteForByte) {
  const auto before = tree();
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  ASSERT_NE(tree(), before);
  CommandRun listed = run("--journal");
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(listed.out.find("Building initial game archive  INITGAME.DAT\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 step; 1 can be undone, 0 redone\n"), std::string::npos) << listed.out;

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

// --undo N takes back the last N steps that Ctrl+Z would, --redo N does again the last N undone,
// each under the lock and with the same checks; a game without a journal has nothing to undo and
// gets no journal from asking.
TEST_F(JournalSwitches, UndoAndRedoTakeBackAndDoAgainTheLastNSteps) {
  const auto before = tree();
  CommandRun none = run("--undo 1");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("Error! Nothing to undo"), std::string::npos) << none.out;
  EXPECT_FALSE(fs::exists(game / "TARVELIN.JNL"));
  EXPECT_NE(run("--redo 1").out.find("Error! Nothing to redo"), std::string::npos);
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  const auto once = tree();
  std::vector<uint8_t> map = readFileBytes(game / "STATIC" / "U7MAP");
  ASSERT_EQ(run("-BUILDINIT").code, 0);  // the same archive again: a step that changes nothing
  CommandRun undone = run("--undo 2");
  EXPECT_EQ(undone.code, 0) << undone.out;
  EXPECT_NE(undone.out.find("Undone: Building initial game archive\nUndone: Building initial game archive\ndone.\n"),
            std::string::npos)
      << undone.out;
  EXPECT_EQ(tree(), before);
  CommandRun tooMany = run("--redo 3");
  EXPECT_EQ(tooMany.code, 1);
  EXPECT_NE(tooMany.out.find("Error! Only 2 steps can be redone"), std::string::npos) << tooMany.out;
  CommandRun redone = run("--redo 1");
  EXPECT_EQ(redone.code, 0) << redone.out;
  EXPECT_NE(redone.out.find("Redone: Building initial game archive\ndone.\n"), std::string::npos) << redone.out;
  EXPECT_EQ(tree(), once);
  EXPECT_NE(run("--journal").out.find("5 steps; 1 can be undone, 1 redone\n"), std::string::npos);
  CommandRun oneTooMany = run("--undo 2");
  EXPECT_EQ(oneTooMany.code, 1);
  EXPECT_NE(oneTooMany.out.find("Error! Only 1 step can be undone\n"), std::string::npos) << oneTooMany.out;
  EXPECT_EQ(run("--redo 0").code, 1);
  EXPECT_EQ(run("--undo 1 --redo 1").code, 1);
  EXPECT_EQ(readFileBytes(game / "STATIC" / "U7MAP"), map);
}

// A step that a crash left without its commit record is taken back by the next run that writes,
// which says so; one that only reads the journal does not list it.
TEST_F(JournalSwitches, AnUncommittedStepIsTakenBackByTheNextRunThatWrites) {
  const auto before = tree();
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  cutTheLastCommit();
  const fs::path jnl = game / "TARVELIN.JNL";
  writeFileBytes(game / "STATIC" / "U7CHUNKS-Ab12Cd.$$$", {1, 2});  // a stopped replacement's scratch
  CommandRun listed = run("--journal");
  EXPECT_NE(listed.out.find("0 steps; 0 can be undone, 0 redone\n"), std::string::npos) << listed.out;
  CommandRun undo = run("--undo 1");
  EXPECT_NE(undo.out.find("The last action (Building initial game archive) was interrupted and has been taken back\n"),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("Error! Nothing to undo"), std::string::npos) << undo.out;
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(readFileBytes(jnl).size(), 16u) << "the step is gone from the journal";
}

// The editor says so as it says its own notices: on the status rows from the first wait for
// input until its event, which acts at once (the key leaves the map), and on standard error in a
// headless run.
TEST_F(JournalSwitches, TheEditorShowsAnInterruptedStepTakenBackAsANotice) {
  const auto before = tree();
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  cutTheLastCommit();
  const std::string script = "shot first\nkey +\nshot second\n";
  writeFileBytes(work / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const CommandRun r = run("--headless --script '" + (work / "script.txt").string() + "' --shots '" + work.str() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string note = "The last action (Building initial game archive) was interrupted and has been taken back";
  EXPECT_NE(r.out.find("message: " + note + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(tree(), before);
  const std::string first = readFileText(work / "first.txt"), second = readFileText(work / "second.txt");
  EXPECT_NE(first.find("The last action (Building initial game"), std::string::npos) << first;
  EXPECT_NE(first.find("archive) was interrupted and has been"), std::string::npos) << first;
  EXPECT_EQ(second.find("interrupted"), std::string::npos) << second;
  EXPECT_NE(second, first) << "the key went on to the zoomed map";
}

// The journal's own files are never followed through a link nor waited on: --journal on a FIFO
// ends at once with a refusal that names it.
TEST_F(JournalSwitches, AJournalThatIsAFifoOrALinkIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((game / "TARVELIN.JNL").c_str(), 0644), 0);
  CommandRun listed = runCommand("timeout 20 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' --journal");
  EXPECT_EQ(listed.code, 1) << listed.out;
  EXPECT_NE(listed.out.find((game / "TARVELIN.JNL").string() + " is not a regular file"), std::string::npos) << listed.out;
  fs::remove(game / "TARVELIN.JNL");
  writeFileBytes(work / "elsewhere", {1, 2, 3});
  fs::create_symlink(work / "elsewhere", game / "TARVELIN.JNL");
  const auto before = tree();
  CommandRun build = run("-BUILDINIT");
  EXPECT_EQ(build.code, 1) << build.out;
  EXPECT_NE(build.out.find("TARVELIN.JNL is not a regular file"), std::string::npos) << build.out;
  EXPECT_EQ(readFileBytes(work / "elsewhere"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(game / "INITGAME.DAT") && !before.count("INITGAME.DAT"));
}

// A disk that fills up while the backup copy is written is reported as a full disk (exit code 28)
// and the game is left as it was. The game lies on a small file system of its own, made in a
// mount namespace that ends with the command.
TEST_F(JournalSwitches, AFullDiskDuringTheBackupIsReportedAsAFullDisk) {
  if (runCommand("unshare -m true").code != 0) GTEST_SKIP() << "no mount namespace on this machine";
  auto quoted = [](const fs::path& p) {
    std::string q = p.string();
    q.insert(q.begin(), '\'');
    q.push_back('\'');
    return q;
  };
  const std::string d = quoted(work / "disk"), g = quoted(work / "disk" / "game");
  const std::string bin = TARVELIN_BINARY;
  fs::create_directories(work / "disk");
  // INITGAME.DAT built once; then the disk filled to leave room for its new version, not for the
  // backup of the old one.
  std::string script = "mount -t tmpfs -o size=64m tmpfs " + d;
  script += " && cp -a '" + game.string() + "' " + g;
  script += " && " + bin + " --game " + g + " -BUILDINIT >/dev/null";
  script += " && s=$(stat -c %s " + g + "/INITGAME.DAT) && a=$(df --output=avail -B1 " + d + " | tail -1)";
  script += " && fallocate -l $((a - s - s / 2)) " + d + "/fill && sha1sum " + g + "/INITGAME.DAT";
  script += " && " + bin + " --game " + g + " -BUILDINIT; echo \"exit $?\"; sha1sum " + g + "/INITGAME.DAT";
  writeFileBytes(work / "full.sh", std::vector<uint8_t>(script.begin(), script.end()));
  CommandRun r = runCommand("unshare -m sh '" + (work / "full.sh").string() + "'");
  EXPECT_NE(r.out.find("exit 28\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
  const size_t first = r.out.find("INITGAME.DAT"), second = r.out.rfind("INITGAME.DAT");
  ASSERT_NE(first, second) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', first) + 1, 40), r.out.substr(r.out.rfind('\n', second) + 1, 40))
      << "the game's file is as it was";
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
// it is again (its frame count), the notice of the undo stands over the status row until the next
// key, and the row is whole again after it.
TEST_P(UndoKeys, AnUndoInTheShapeViewerShowsTheRecordAsItIsAgain) {
  const std::string copy = (work.path() / "many.shp").string();
  const std::string script = "key S\nkey F\nline man\nkey F5\nline " + copy + "\nwait 60\nkey F\nline chest\n" +
                             "move 100 100\nshot before\nkey F6\nkey L\nline " + copy +
                             "\nkey Ctrl+Z\nwait 80\nmove 100 100\nshot noted\nkey Up\nshot undone\nkey Esc\n";
  runUndoingItsEdit(script);
  const std::vector<std::string> shown = shotLines(work.path() / "before.txt");
  const std::vector<std::string> noted = shotLines(work.path() / "noted.txt");
  const std::vector<std::string> undone = shotLines(work.path() / "undone.txt");
  EXPECT_EQ(noted[23].rfind("Undone: Replace shape record", 0), 0u) << noted[23];
  EXPECT_EQ(noted[24], shown[24]) << "the frame count of the record as it is";
  EXPECT_EQ(undone[23], shown[23]) << "the row of the notice";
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
