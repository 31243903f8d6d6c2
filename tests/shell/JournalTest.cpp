#include "shell/Journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"
#include "support/TestSupport.h"

namespace {

using TTree = std::map<std::string, std::vector<uint8_t>>;

// A small game directory with a journal, and the bytes of its game files.
class JournalGame : public ::testing::Test {
 public:
  // The files are written before the journal opens, so they are its starting point and not a step.
  // Their sizes, 8 and 4 bytes, decide which writes below stay inside a file, cross its end or
  // start beyond it.
  void SetUp() override {
    resetShellState();
    fs::create_directories(dir / "game" / "STATIC");
    fs::create_directories(dir / "game" / "GAMEDAT");
    writeFileBytes(dir / "game" / "STATIC" / "U7MAP", {1, 2, 3, 4, 5, 6, 7, 8});
    writeFileBytes(dir / "game" / "GAMEDAT" / "U7IBUF.DAT", {9, 10, 11, 12});
    Journal::open(game());
  }
  void TearDown() override { resetShellState(); }

  std::string game() const { return dir.str() + "\\GAME\\"; }
  std::string file(const std::string& name) const { return game() + name; }

  // The snapshot must leave out the journal's own file, which grows with every undo while the
  // trees still have to compare equal. Its keys are paths below the game directory with forward
  // slashes.
  TTree tree() const { return gameTree(dir / "game"); }

  // Opening without a mode keeps the other bytes of the file. A position beyond the end is
  // allowed: one byte at 10 in the 4-byte U7IBUF.DAT makes the file 11 bytes long. The close comes
  // before any snapshot, so the bytes are on disk by then.
  void overwrite(const std::string& name, uint64_t at, const std::vector<uint8_t>& bytes) {
    DosFile f = DosFile::open(file(name));
    f.seek(at);
    f.write(bytes.data(), bytes.size());
    f.close();
  }

  // count steps, each writing size bytes of fill at the start of the item buffer (its first byte
  // the step's number, so that no two steps write the same).
  void bufferSteps(int count, size_t size, uint8_t fill) {
    std::vector<uint8_t> block(size, fill);
    for (int i = 0; i < count; ++i) {
      Journal::beginStep("step " + std::to_string(i));
      block[0] = static_cast<uint8_t>(i);
      overwrite("GAMEDAT\\U7IBUF.DAT", 0, block);
    }
  }

  // The bytes of the journal over all its segments (TARVELIN.JNL and TARVELIN.Jnn).
  uint64_t journalBytes() const {
    uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(dir / "game"))
      if (e.path().filename().string().rfind("TARVELIN.J", 0) == 0) total += fs::file_size(e.path());
    return total;
  }

  TempDir dir;
};

// The changes get the fixture as an argument, so that the table needs no captures. This is why the
// fixture's members are public: a test's lambda could not reach protected ones through a reference
// to the base class.
struct TChangeCase {
  const char* name;
  std::function<void(JournalGame&)> change;
};

}  // namespace

TEST_F(JournalGame, EveryKindOfChangeIsUndoneAndRedoneByteForByte) {
  const std::vector<TChangeCase> cases = {
      {"write in place", [](JournalGame& g) { g.overwrite("STATIC\\U7MAP", 2, {0xAA, 0xBB}); }},
      {"write across the end", [](JournalGame& g) { g.overwrite("STATIC\\U7MAP", 6, {0xAA, 0xBB, 0xCC, 0xDD}); }},
      {"write past the end", [](JournalGame& g) { g.overwrite("GAMEDAT\\U7IBUF.DAT", 10, {0xEE}); }},
      {"truncate",
       [](JournalGame& g) {
         DosFile f = DosFile::open(g.file("STATIC\\U7MAP"));
         f.seek(3);
         f.truncate();
       }},
      {"create over an old file",
       [](JournalGame& g) {
         DosFile f = DosFile::open(g.file("STATIC\\U7MAP"), DosFile::Mode::create);
         f.write("new", 3);
       }},
      {"create a new file",
       [](JournalGame& g) {
         DosFile f = DosFile::open(g.file("GAMEDAT\\U7IREG00"), DosFile::Mode::create);
         f.write("abc", 3);
       }},
      {"replace", [](JournalGame& g) { replaceFile(g.file("GAMEDAT\\U7IBUF.DAT"), "replaced", 8); }},
      {"replace into a new file", [](JournalGame& g) { replaceFile(g.file("STATIC\\U7IFIX00"), "fixed", 5); }},
      {"rename over",
       [](JournalGame& g) {
         replaceFile(g.file("GAMEDAT\\NPC.TMP"), "npcs", 4);
         renameFile(g.file("GAMEDAT\\NPC.TMP"), g.file("GAMEDAT\\U7IBUF.DAT"));
       }},
      {"delete", [](JournalGame& g) { deleteFile(g.file("STATIC\\U7MAP")); }},
      {"several writes to two files",
       [](JournalGame& g) {
         g.overwrite("STATIC\\U7MAP", 0, {0x10});
         g.overwrite("GAMEDAT\\U7IBUF.DAT", 1, {0x20, 0x21});
         g.overwrite("STATIC\\U7MAP", 0, {0x30, 0x31, 0x32});
       }},
      // Steps of in-place writes over several blocks, which an undo in the same run takes back
      // from the bytes they changed.
      {"cut, grown past a gap and written across blocks",
       [](JournalGame& g) {
         DosFile f = DosFile::open(g.file("STATIC\\BIG.DAT"));
         f.seek(1000);
         f.truncate();
         f.close();
         g.overwrite("STATIC\\BIG.DAT", 1800, std::vector<uint8_t>(700, 0x5A));
         g.overwrite("STATIC\\BIG.DAT", 200, std::vector<uint8_t>(600, 0xA5));
       }},
      {"grown, then cut below its old end and written again",
       [](JournalGame& g) {
         g.overwrite("STATIC\\BIG.DAT", 2900, std::vector<uint8_t>(500, 0x77));
         DosFile f = DosFile::open(g.file("STATIC\\BIG.DAT"));
         f.seek(2000);
         f.truncate();
         f.close();
         g.overwrite("STATIC\\BIG.DAT", 2500, std::vector<uint8_t>(10, 0x88));
         g.overwrite("STATIC\\BIG.DAT", 1020, {0x99, 0x98});
       }},
  };
  std::vector<uint8_t> big(3000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + i / 256);
  writeFileBytes(dir / "game" / "STATIC" / "BIG.DAT", big);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTree before = tree();
    Journal::beginStep(c.name);
    c.change(*this);
    const TTree after = tree();
    ASSERT_NE(before, after);
    Journal::TUndoResult undone = Journal::undo();
    ASSERT_TRUE(undone.done) << undone.error;
    EXPECT_EQ(undone.what, c.name);
    EXPECT_EQ(tree(), before);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(tree(), after);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    // The next case starts from the files as they were.
    Journal::beginStep("reset");
  }
}

TEST_F(JournalGame, UndoRedoAndNewEditsMixAsInOtherEditors) {
  const TTree start = tree();
  Journal::beginStep("A");
  overwrite("STATIC\\U7MAP", 0, {0xA0});
  const TTree afterA = tree();
  Journal::beginStep("B");
  overwrite("STATIC\\U7MAP", 1, {0xB0});
  EXPECT_EQ(Journal::undo().what, "B");
  EXPECT_TRUE(Journal::canRedo());
  Journal::beginStep("C");
  overwrite("GAMEDAT\\U7IBUF.DAT", 0, {0xC0});
  EXPECT_FALSE(Journal::canRedo());  // a new edit forgets what could be redone
  // After C is undone, the next undo passes over B, which was undone before, and reaches A.
  EXPECT_EQ(Journal::undo().what, "C");
  EXPECT_EQ(tree(), afterA);
  EXPECT_EQ(Journal::undo().what, "A");
  EXPECT_EQ(tree(), start);
  EXPECT_FALSE(Journal::canUndo());
  // With nothing left, undo() reports a text and adds no step, which the count below depends on.
  EXPECT_EQ(Journal::undo().error, "Nothing to undo");
  EXPECT_EQ(Journal::redo().what, "A");
  EXPECT_EQ(tree(), afterA);
  // The steps are listed with their kinds and files.
  std::vector<Journal::TStepInfo> steps = Journal::steps();
  // The seven are A, B, undo of B, C, undo of C, undo of A and redo of A. Steps that were undone
  // stay in the list.
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[0].what, "A");
  EXPECT_EQ(steps[0].files, std::vector<std::string>{"STATIC\\U7MAP"});
  EXPECT_EQ(steps[2].kind, Journal::TStepKind::undo);
  EXPECT_EQ(steps[6].kind, Journal::TStepKind::redo);
}

TEST_F(JournalGame, AnEditThatFailedHalfWayIsUndone) {
  const TTree before = tree();
  Journal::beginStep("Item added");
  // The two overwrites use up the allowance, so the replacement is the one that fails, with half
  // of the edit already on disk.
  DosFiles::writesLeft = 2;
  EXPECT_THROW(
      {
        overwrite("GAMEDAT\\U7IBUF.DAT", 0, {1});
        overwrite("STATIC\\U7MAP", 4, {2, 2});
        replaceFile(file("STATIC\\U7MAP"), "never", 5);
      },
      FileError);
  // A negative count lifts the limit. This has to come before the undo, which must write to the
  // files itself.
  DosFiles::writesLeft = -1;
  ASSERT_NE(tree(), before);
  ASSERT_TRUE(Journal::undo().done);
  EXPECT_EQ(tree(), before);
}

// A change that fails after its entry is on the disk leaves the file in a state that the entry
// cannot tell: the entry is marked, and its undo puts the old bytes back without the check.
TEST_F(JournalGame, AChangeThatFailedAfterItsEntryIsUndoneWithoutTheCheck) {
  const TTree before = tree();
  Journal::beginStep("cut");
  overwrite("STATIC\\U7MAP", 0, {0xA0});
  DosFile f = DosFile::open(file("STATIC\\U7MAP"), DosFile::Mode::readOnly);
  // The cut would be at 2, so had it worked the file would have lost six bytes. The step also
  // holds the finished write of 0xA0, and one undo must deal with both entries.
  f.seek(2);
  EXPECT_THROW(f.truncate(), FileError);  // a file open for reading cannot be cut
  f.close();
  const Journal::TUndoResult r = Journal::undo();
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(tree(), before);
}

TEST_F(JournalGame, AFileChangedSinceIsRefusedByNameAndNothingIsUndone) {
  Journal::beginStep("A");
  overwrite("GAMEDAT\\U7IBUF.DAT", 0, {0xA0});
  Journal::beginStep("B");
  overwrite("STATIC\\U7MAP", 0, {0xB0});
  // Another program writes the file of the older step.
  writeFileBytes(dir / "game" / "GAMEDAT" / "U7IBUF.DAT", {7, 7, 7, 7});
  const TTree changed = tree();
  // Two steps are asked for at once. B could be undone, but A cannot, so the check of all the
  // files has to come before the first byte is put back.
  Journal::TUndoResult r = Journal::undo(2);
  EXPECT_FALSE(r.done);
  EXPECT_NE(r.error.find("GAMEDAT\\U7IBUF.DAT"), std::string::npos) << r.error;
  EXPECT_EQ(tree(), changed);
  // The newer step alone is still whole.
  EXPECT_TRUE(Journal::undo().done);
  // With B gone, A is next and is still refused: a refusal does not drop the step.
  r = Journal::undo();
  EXPECT_FALSE(r.done);
  EXPECT_NE(r.error.find("GAMEDAT\\U7IBUF.DAT"), std::string::npos);
}

TEST_F(JournalGame, AChangeOutsideTheBytesWrittenIsRefusedToo) {
  Journal::beginStep("A");
  overwrite("STATIC\\U7MAP", 0, {0xA0, 0xA1});
  DosFile f = DosFile::open(file("STATIC\\U7MAP"));
  // The cut takes bytes 6 and 7 away, and the write before it touched bytes 0 and 1.
  f.seek(6);
  f.truncate();
  f.close();
  // The game writes the file again: the bytes of the write and of the cut stay as they were.
  std::vector<uint8_t> rewritten = readFileBytes(dir / "game" / "STATIC" / "U7MAP");
  // Byte 5 lies in neither recorded range. A check of only the recorded bytes would find nothing
  // wrong, so the whole file has to count.
  rewritten[5] ^= 0xFF;
  writeFileBytes(dir / "game" / "STATIC" / "U7MAP", rewritten);
  Journal::TUndoResult r = Journal::undo();
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.file, "STATIC\\U7MAP");
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "U7MAP"), rewritten);
}

TEST_F(JournalGame, ADamagedTailIsCutAtTheLastWholeRecord) {
  const TTree before = tree();
  Journal::beginStep("A");
  overwrite("STATIC\\U7MAP", 0, {0xA0});
  const TTree afterA = tree();
  Journal::beginStep("B");
  overwrite("STATIC\\U7MAP", 1, {0xB0});
  Journal::close();
  const fs::path jnl = dir / "game" / "TARVELIN.JNL";
  std::vector<uint8_t> bytes = readFileBytes(jnl);
  const std::vector<std::vector<uint8_t>> tails = {
      std::vector<uint8_t>(bytes.begin(), bytes.end() - 3),  // the last record cut short
      [&] {
        auto b = bytes;
        b[b.size() - 6] ^= 0xFF;  // the last record damaged
        return b;
      }(),
  };
  for (const auto& damaged : tails) {
    writeFileBytes(jnl, damaged);
    // B's write never happened: a kill during the append of its entry comes before it.
    writeFileBytes(dir / "game" / "STATIC" / "U7MAP", afterA.at("STATIC/U7MAP"));
    Journal::open(game());
    ASSERT_EQ(Journal::steps().size(), 1u);  // B lost its only entry
    EXPECT_EQ(Journal::steps().back().what, "A");
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    // The undo was appended after the last whole record, where the next reading finds it.
    Journal::close();
    Journal::open(game());
    ASSERT_EQ(Journal::steps().size(), 2u);
    EXPECT_EQ(Journal::steps().back().kind, Journal::TStepKind::undo);
    Journal::close();
  }
  // Garbage that is no journal at all starts a new one.
  writeFileBytes(jnl, {'x', 'y'});
  Journal::open(game());
  EXPECT_TRUE(Journal::steps().empty());
  overwrite("STATIC\\U7MAP", 0, {0xC0});
  Journal::commitStep();  // the run ends as it should
  Journal::close();
  Journal::open(game());
  EXPECT_EQ(Journal::steps().size(), 1u);
}

TEST_F(JournalGame, TheCapDropsTheOldestStepsFirst) {
  Journal::setCap(4096);
  bufferSteps(20, 1000, 0x55);
  EXPECT_LE(fs::file_size(dir / "game" / "TARVELIN.JNL"), 4096u);
  std::vector<Journal::TStepInfo> steps = Journal::steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_GT(steps.size(), 1u);
  EXPECT_EQ(steps.back().what, "step 19");
  EXPECT_NE(steps.front().what, "step 0");
  Journal::TUndoResult r = Journal::undo();
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(readFileBytes(dir / "game" / "GAMEDAT" / "U7IBUF.DAT")[0], 18);
  // The journal read anew holds what was kept.
  Journal::close();
  Journal::open(game(), 4096);
  EXPECT_EQ(Journal::steps().back().kind, Journal::TStepKind::undo);
}

TEST_F(JournalGame, OnlyTheGameFilesAreJournalled) {
  fs::create_directories(dir / "out");
  writeFileBytes(dir / "game" / "TARVELIN.LOG", {1});
  Journal::beginStep("outside");
  replaceFile(dir.str() + "\\OUT\\MAP.BMP", "bmp", 3);
  // The log lies inside the game directory and is written through the same file layer, so being
  // there is not enough to be recorded.
  TextFile log = TextFile::openAppend(file("TARVELIN.LOG"));
  log.writeLine("a line");
  log.close();
  EXPECT_TRUE(Journal::steps().empty());
  EXPECT_FALSE(Journal::canUndo());
  EXPECT_TRUE(Journal::watches(dir / "game" / "STATIC" / "U7MAP"));
  EXPECT_FALSE(Journal::watches(dir / "game" / "TARVELIN.BAK" / "STATIC" / "U7MAP"));
}

TEST_F(JournalGame, TheBackupFolderHoldsTheFilesAsTheRunFoundThem) {
  Journal::setBackups(true);
  const TTree before = tree();
  overwrite("STATIC\\U7MAP", 0, {0xA0});
  overwrite("STATIC\\U7MAP", 1, {0xA1});
  replaceFile(file("GAMEDAT\\U7IBUF.DAT"), "new", 3);
  replaceFile(file("GAMEDAT\\U7IREG00"), "created", 7);
  ASSERT_TRUE(Journal::backupFolder());
  const fs::path run = *Journal::backupFolder();
  EXPECT_EQ(run.parent_path(), dir / "game" / "TARVELIN.BAK");
  EXPECT_EQ(readFileBytes(run / "STATIC" / "U7MAP"), before.at("STATIC/U7MAP"));
  EXPECT_EQ(readFileBytes(run / "GAMEDAT" / "U7IBUF.DAT"), before.at("GAMEDAT/U7IBUF.DAT"));
  EXPECT_FALSE(fs::exists(run / "GAMEDAT" / "U7IREG00"));  // there was nothing to keep

  // The next run has a folder of its own; with room for one run only, the older one goes.
  const std::vector<uint8_t> firstRun = readFileBytes(dir / "game" / "STATIC" / "U7MAP");
  Journal::commitStep();  // the run ends as it should
  Journal::close();
  Journal::open(game());
  Journal::setBackups(true, 1);
  overwrite("STATIC\\U7MAP", 0, {0xB0});
  ASSERT_TRUE(Journal::backupFolder());
  EXPECT_NE(*Journal::backupFolder(), run);
  EXPECT_EQ(readFileBytes(*Journal::backupFolder() / "STATIC" / "U7MAP"), firstRun);
  EXPECT_FALSE(fs::exists(run));
  // Off, nothing is copied.
  Journal::close();
  Journal::open(game());
  Journal::setBackups(false);
  overwrite("STATIC\\U7MAP", 0, {0xC0});
  EXPECT_FALSE(Journal::backupFolder());
}

TEST(JournalSettings, AreReadFromTheSettingsFileWithDefaultsForTheRest) {
  // A null text means no file at all, an empty one a file without settings; both give the
  // defaults. Keys match in any case, and sizes are in units of 2^20 bytes, so 10 becomes
  // 10485760. A value that cannot be used (x, -1, 0 or maybe) falls back to its own default and
  // leaves the other settings as read.
  struct Case {
    const char* text;
    bool backups;
    uint64_t backupSize, journalSize;
  } cases[] = {
      {nullptr, true, 256ull << 20, 64ull << 20},
      {"", true, 256ull << 20, 64ull << 20},
      {"[Tarvelin]\r\nBackups = off\r\nbackupsize=10\r\nJOURNALSIZE=3\r\n", false, 10ull << 20, 3ull << 20},
      {"; a comment\nBackups=no\nJournalSize=x\nBackupSize=-1\nOther=1\n", false, 256ull << 20, 64ull << 20},
      {"Backups=maybe\nJournalSize=0\n", true, 256ull << 20, 64ull << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    TempDir dir;
    if (c.text) writeFileBytes(dir / "TARVELIN.INI", std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
    const Journal::TSettings s = Journal::readSettings(dir.str() + "\\");
    EXPECT_EQ(s.backups, c.backups);
    EXPECT_EQ(s.backupSize, c.backupSize);
    EXPECT_EQ(s.journalSize, c.journalSize);
  }
}

namespace {

// One action of many kinds of change, in two files and a new one.
void mixedAction(JournalGame& g) {
  Journal::beginStep("Mixed");
  g.overwrite("STATIC\\U7MAP", 1, {0xA1, 0xA2});
  g.overwrite("GAMEDAT\\U7IBUF.DAT", 2, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
  DosFile f = DosFile::open(g.file("STATIC\\U7MAP"));
  f.seek(5);
  f.truncate();
  f.close();
  replaceFile(g.file("GAMEDAT\\U7IREG00"), "region", 6);
  g.overwrite("STATIC\\U7MAP", 0, {0xC0});
  replaceFile(g.file("GAMEDAT\\U7IBUF.DAT"), "whole", 5);
  deleteFile(g.file("GAMEDAT\\U7IREG00"));
  replaceFile(g.file("GAMEDAT\\U7IREG01"), "kept", 4);
  Journal::commitStep();
}

}  // namespace

// A crash at every write-side step of an action (and of its undo and redo): the next run that
// writes finds the files exactly as before the action or as after it, says which action it took
// back, and every step that stands is then undone byte for byte.
TEST_F(JournalGame, ACrashAtAnyWriteOfAStepLeavesItWhollyDoneOrNotAtAll) {
  const TTree pristine = tree();
  const fs::path jnl = dir / "game" / "TARVELIN.JNL";
  mixedAction(*this);
  const TTree edited = tree();
  ASSERT_TRUE(Journal::undo().done);
  Journal::close();
  fs::remove(jnl);
  writeFileBytes(jnl, {});
  struct Phase {
    const char* what;
    std::function<void()> act;
    TTree end;
  };
  const Phase phases[] = {
      {"Mixed", [this] { mixedAction(*this); }, edited},
      {"Mixed", [] { EXPECT_TRUE(Journal::undo().done); }, pristine},
      {"Mixed", [] { EXPECT_TRUE(Journal::redo().done); }, edited},
  };
  // Each phase with the journal's cap as it is, and with one that makes the step begin a new
  // segment of the journal (TARVELIN.JNL closed as TARVELIN.J00, a new one begun).
  for (int i = 0; i < 6; ++i) {
    const Phase& phase = phases[i / 2];
    const bool newSegment = i % 2 == 1;
    const TTree start = tree();
    const std::vector<uint8_t> startJournal = readFileBytes(jnl);
    const uint64_t cap = newSegment ? std::max<uint64_t>(4 * startJournal.size(), 256) : Journal::DEFAULT_CAP;
    auto act = [&] {
      Journal::open(game(), cap);
      phase.act();
      Journal::commitStep();
    };
    const int64_t steps = runCrashing(-1, act);
    ASSERT_GT(steps, 0);
    auto putBack = [&] {
      for (const auto& e : fs::directory_iterator(dir / "game"))
        if (e.path().filename().string().rfind("TARVELIN.J", 0) == 0) fs::remove(e.path());
      writeFileBytes(jnl, startJournal);
      for (const auto& [name, bytes] : tree()) fs::remove(dir / "game" / name);
      for (const auto& [name, bytes] : start) writeFileBytes(dir / "game" / name, bytes);
    };
    for (int64_t k = 0; k < steps; ++k) {
      SCOPED_TRACE("phase " + std::to_string(i) + ", crash at write step " + std::to_string(k) + " of " +
                   std::to_string(steps));
      putBack();
      EXPECT_EQ(runCrashing(k, act), -1);
      RecordingConsole console;
      Journal::open(game());
      const std::optional<std::string> note = Journal::recover();
      const TTree got = tree();
      EXPECT_TRUE(got == start || got == phase.end);
      if (note) {
        EXPECT_EQ(*note, "The last action (Mixed) was interrupted and has been taken back");
        EXPECT_EQ(got, start);
      }
      // Back to the files as they were before any edit: every step that stands undone.
      if (const size_t n = Journal::undoableCount()) {
        const Journal::TUndoResult r = Journal::undo(static_cast<int>(n));
        ASSERT_TRUE(r.done) << r.error;
      }
      EXPECT_EQ(tree(), pristine);
      Journal::close();
    }
    putBack();
    ASSERT_EQ(runCrashing(-1, act), steps);
    ASSERT_EQ(tree(), phase.end);
    if (newSegment && startJournal.size() > 16) {
      EXPECT_TRUE(fs::exists(dir / "game" / "TARVELIN.J00")) << "a segment was closed";
    }
    if (!newSegment) putBack();  // the next case starts from the same files and journal
  }
}

// The cap's rewrite goes to a scratch file of its own: a link left as TARVELIN.JN$ (the cap's
// scratch name of old) is not written through, and the next run that writes removes it.
TEST_F(JournalGame, TheCapNeverWritesThroughALinkAndLeftoverScratchFilesGo) {
  const fs::path outside = dir / "outside.bin";
  writeFileBytes(outside, {1, 2, 3});
  fs::create_symlink(outside, dir / "game" / "TARVELIN.JN$");
  writeFileBytes(dir / "game" / "STATIC" / "U7MAP-a1B2c3.$$$", {4});
  const fs::path backupRun = dir / "game" / "TARVELIN.BAK" / "2027-01-01_000000" / "STATIC";
  fs::create_directories(backupRun);
  writeFileBytes(backupRun / "U7MAP-Zz9y8X.$$$", {5});
  writeFileBytes(backupRun / "U7MAP", {6});
  Journal::setCap(4096);
  bufferSteps(12, 1000, 0x55);
  Journal::commitStep();
  EXPECT_EQ(readFileBytes(outside), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::is_symlink(dir / "game" / "TARVELIN.JNL"));
  Journal::close();
  Journal::open(game());
  RecordingConsole console;
  EXPECT_FALSE(Journal::recover());
  EXPECT_FALSE(fs::is_symlink(dir / "game" / "TARVELIN.JN$"));
  EXPECT_FALSE(fs::exists(dir / "game" / "STATIC" / "U7MAP-a1B2c3.$$$"));
  EXPECT_FALSE(fs::exists(backupRun / "U7MAP-Zz9y8X.$$$"));
  EXPECT_TRUE(fs::exists(backupRun / "U7MAP"));
  EXPECT_TRUE(fs::exists(dir / "game" / "STATIC" / "U7MAP"));
  EXPECT_EQ(readFileBytes(outside), (std::vector<uint8_t>{1, 2, 3}));
}

// TARVELIN.JNL, TARVELIN.INI and TARVELIN.BAK are never followed through a link, and a FIFO, a
// device or a directory in their place is refused by name before anything is written or waited
// on.
TEST_F(JournalGame, TheProgramsOwnFilesAreRefusedWhenTheyAreNoRegularFiles) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "dir");
  writeFileBytes(outside / "file", {1, 2, 3});
  const fs::path g = dir / "game";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool backups;
  };
  const Case cases[] = {
      {"TARVELIN.JNL", [&] { fs::create_symlink(outside / "file", g / "TARVELIN.JNL"); }, false},
      {"TARVELIN.JNL", [&] { ASSERT_EQ(::mkfifo((g / "TARVELIN.JNL").c_str(), 0644), 0); }, false},
      {"TARVELIN.JNL", [&] { fs::create_directories(g / "TARVELIN.JNL"); }, false},
      {"TARVELIN.INI", [&] { fs::create_symlink(outside / "file", g / "TARVELIN.INI"); }, false},
      {"TARVELIN.INI", [&] { ASSERT_EQ(::mkfifo((g / "TARVELIN.INI").c_str(), 0644), 0); }, false},
      {"TARVELIN.BAK", [&] { fs::create_directory_symlink(outside / "dir", g / "TARVELIN.BAK"); }, true},
      {"TARVELIN.BAK", [&] { writeFileBytes(g / "TARVELIN.BAK", {7}); }, true},
  };
  const TTree before = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(&c - cases));
    Journal::close();
    for (const char* own : {"TARVELIN.JNL", "TARVELIN.INI", "TARVELIN.BAK"}) fs::remove_all(g / own);
    c.plant();
    try {
      Journal::readSettings(game());
      Journal::open(game());
      Journal::setBackups(c.backups);
      if (std::string(c.name) != "TARVELIN.BAK") {
        EXPECT_TRUE(Journal::steps().empty());
      }
      overwrite("STATIC\\U7MAP", 0, {0xEE});
      ADD_FAILURE() << "not refused";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code(), 1);
      EXPECT_NE(std::string(e.what()).find((g / c.name).string() + " is not a regular file"), std::string::npos)
          << e.what();
    }
    TTree now = tree();
    std::erase_if(now, [](const auto& f) { return f.first.rfind("..", 0) == 0; });  // a link named as it leads
    EXPECT_EQ(now, before);
    EXPECT_EQ(readFileBytes(outside / "file"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::is_empty(outside / "dir"));
  }
  for (const char* own : {"TARVELIN.JNL", "TARVELIN.INI", "TARVELIN.BAK"}) fs::remove_all(g / own);
}

// A file replaced by a version that differs in a few places (an archive with a record replaced:
// its index moved on, one record grown) journals what changed, and is undone and redone byte for
// byte.
TEST_F(JournalGame, AReplacementThatChangesLittleJournalsLittle) {
  std::vector<uint8_t> archive(40000);
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<uint8_t>(i * 7 + i / 251);
  replaceFile(file("STATIC\\SHAPES.VGA"), archive.data(), archive.size());
  Journal::commitStep();
  const TTree before = tree();
  const uint64_t journalBefore = fs::file_size(dir / "game" / "TARVELIN.JNL");
  for (const int grow : {300, -300, 0}) {
    SCOPED_TRACE(grow);
    std::vector<uint8_t> next = archive;
    next[100] ^= 0xFF;  // an index entry
    next[104] ^= 0x0F;
    const auto record = next.begin() + 20000;
    if (grow > 0) next.insert(record, static_cast<size_t>(grow), 0xAB);
    if (grow < 0) next.erase(record, record - grow);
    next[20000 - 1] ^= 0x55;
    Journal::beginStep("Replace shape record");
    replaceFile(file("STATIC\\SHAPES.VGA"), next.data(), next.size());
    Journal::commitStep();
    const TTree after = tree();
    EXPECT_LT(fs::file_size(dir / "game" / "TARVELIN.JNL") - journalBefore, 2000u);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(tree(), after);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    // The undo and the redo journal what they change too.
    EXPECT_LT(fs::file_size(dir / "game" / "TARVELIN.JNL") - journalBefore, 4 * 2000u);
    Journal::close();
    fs::remove(dir / "game" / "TARVELIN.JNL");
    Journal::open(game());
    replaceFile(file("STATIC\\SHAPES.VGA"), archive.data(), archive.size());
    Journal::commitStep();
  }
}

// A writer that builds the new version from the old one (an item inserted into a region file, one
// deleted) says which ranges it replaced: the entry is made from the old bytes there. A
// description that does not fit the files (a wrong size) or names another new file is not used:
// the files are read whole as for any replacement. Each way, undo and redo give the files byte for
// byte; described, the journal grows by the bytes of the ranges alone (one splice each), else by
// those from the first difference of another size to the end of the last.
TEST_F(JournalGame, AReplacementItsWriterDescribesIsJournalledFromTheBytesItReplaces) {
  std::vector<uint8_t> old(40000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 13 + i / 253);
  replaceFile(file("GAMEDAT\\U7IREG05"), old.data(), old.size());
  Journal::commitStep();
  const TTree before = tree();
  std::vector<uint8_t> next = old;
  const std::vector<uint8_t> entry = {0xE1, 0xE2, 0xE3, 0xE4};
  std::copy(entry.begin(), entry.end(), next.begin() + 100);  // an index entry
  next.erase(next.begin() + 30000, next.begin() + 30005);  // 5 bytes deleted
  const std::vector<uint8_t> inserted = {6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  next.insert(next.begin() + 20000, inserted.begin(), inserted.end());
  enum class TSaid { right, wrongSize, otherFile };
  for (const TSaid said : {TSaid::right, TSaid::wrongSize, TSaid::otherFile}) {
    SCOPED_TRACE(static_cast<int>(said));
    const uint64_t journalBefore = fs::file_size(dir / "game" / "TARVELIN.JNL");
    Journal::beginStep("Add item");
    {
      FileReplacement r(file("GAMEDAT\\U7IREG05"));
      r.file().write(next.data(), next.size());
      const fs::path target = *dosResolve(file("GAMEDAT\\U7IREG05"));
      Journal::expectReplacement(target, said == TSaid::otherFile ? target : r.file().path(),
                                 {{100, 104, entry.size()}, {20000, 20000, inserted.size()}, {30000, 30005, 0}},
                                 next.size() + (said == TSaid::wrongSize ? 1 : 0),
                                 Journal::crc32(next.data(), next.size()));
      r.commit();
    }
    Journal::commitStep();
    const TTree after = tree();
    EXPECT_EQ(readFileBytes(dir / "game" / "GAMEDAT" / "U7IREG05"), next);
    const uint64_t entry = said == TSaid::right ? 1000u : 10005u + 1000u;
    EXPECT_LT(fs::file_size(dir / "game" / "TARVELIN.JNL") - journalBefore, entry);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(tree(), after);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(tree(), before);
    // The undo and the redo are journalled as the ranges they replace as well.
    EXPECT_LT(fs::file_size(dir / "game" / "TARVELIN.JNL") - journalBefore, 4 * entry);
  }
}

namespace {

// An archive of 40 KB rewritten as an archive's writer rewrites it when a record in the middle
// shrinks by 8 bytes: an index entry changed, the record shorter, the records after it moved down
// and the 8 bytes that they leave behind them kept at the end; described to the journal as those
// three ranges and the insertion at the old end.
const std::vector<uint8_t>& shrinkOld() {
  static const std::vector<uint8_t> old = [] {
    std::vector<uint8_t> b(40000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 253);
    return b;
  }();
  return old;
}
std::vector<uint8_t> shrinkNext() {
  const std::vector<uint8_t>& old = shrinkOld();
  std::vector<uint8_t> next = old;
  next[100] ^= 0x5A;
  next.erase(next.begin() + 20000, next.begin() + 20008);
  next.insert(next.end(), old.end() - 8, old.end());
  return next;
}
void shrinkRecord(JournalGame& g) {
  Journal::beginStep("Shrink");
  const std::vector<uint8_t> next = shrinkNext();
  FileReplacement r(g.file("STATIC\\SHAPES.VGA"));
  r.file().write(next.data(), next.size());
  Journal::expectReplacement(*dosResolve(g.file("STATIC\\SHAPES.VGA")), r.file().path(),
                             {{100, 101, 1}, {19990, 20010, 12}, {40000, 40000, 8}}, next.size(),
                             Journal::crc32(next.data(), next.size()));
  r.commit();
  Journal::commitStep();
}

}  // namespace

// A replacement described as several ranges of a new size is journalled as one splice each (the
// entry holds their old bytes, not the bytes between them), and a crash at any write of it, of
// its undo or of its redo leaves the file as before or as after: the next run rolls the step back
// from the splices. Undone and redone in the run that made it, and undone in a later run, it gives
// the files byte for byte, each time journalling as little.
TEST_F(JournalGame, AReplacementOfSeveralSplicesIsRolledBackUndoneAndRedoneFromThem) {
  const TTree origin = tree();
  const std::vector<uint8_t>& old = shrinkOld();
  replaceFile(file("STATIC\\SHAPES.VGA"), old.data(), old.size());
  Journal::commitStep();
  const TTree pristine = tree();
  const fs::path jnl = dir / "game" / "TARVELIN.JNL";
  uint64_t was = fs::file_size(jnl);
  shrinkRecord(*this);
  const TTree shrunk = tree();
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "SHAPES.VGA"), shrinkNext());
  EXPECT_LT(fs::file_size(jnl) - was, 500u);
  ASSERT_TRUE(Journal::undo().done);
  EXPECT_EQ(tree(), pristine);
  ASSERT_TRUE(Journal::redo().done);
  EXPECT_EQ(tree(), shrunk);
  EXPECT_LT(fs::file_size(jnl) - was, 3 * 500u);
  Journal::close();
  was = fs::file_size(jnl);
  Journal::open(game());
  ASSERT_TRUE(Journal::undo().done);
  EXPECT_EQ(tree(), pristine);
  EXPECT_LT(fs::file_size(jnl) - was, 500u);
  Journal::close();

  // The crashes: the action, its undo and its redo, each from the files and journal before it.
  const std::vector<uint8_t> startJournal = readFileBytes(jnl);
  struct Phase {
    std::function<void()> act;
    TTree start, end;
  };
  const Phase phases[] = {
      {[this] { shrinkRecord(*this); }, pristine, shrunk},
      {[] { EXPECT_TRUE(Journal::redo().done); }, pristine, shrunk},
      {[this] {
         shrinkRecord(*this);
         EXPECT_TRUE(Journal::undo().done);
       },
       pristine, pristine},
  };
  for (const Phase& phase : phases) {
    auto act = [&] {
      Journal::open(game());
      phase.act();
      Journal::commitStep();
    };
    auto putBack = [&] {
      writeFileBytes(jnl, startJournal);
      for (const auto& [name, bytes] : phase.start) writeFileBytes(dir / "game" / name, bytes);
      for (const auto& e : fs::directory_iterator(dir / "game" / "STATIC"))
        if (e.path().extension() == ".$$$") fs::remove(e.path());
    };
    putBack();
    const int64_t steps = runCrashing(-1, act);
    ASSERT_GT(steps, 0);
    for (int64_t k = 0; k < steps; ++k) {
      SCOPED_TRACE("crash at write step " + std::to_string(k) + " of " + std::to_string(steps));
      putBack();
      EXPECT_EQ(runCrashing(k, act), -1);
      RecordingConsole console;
      Journal::open(game());
      Journal::recover();
      const TTree got = tree();
      EXPECT_TRUE(got == phase.start || got == phase.end || got == shrunk);
      if (const size_t n = Journal::undoableCount()) {
        const Journal::TUndoResult r = Journal::undo(static_cast<int>(n));
        ASSERT_TRUE(r.done) << r.error;
      }
      EXPECT_EQ(tree(), origin) << "every step undone";
      Journal::close();
    }
  }
}

namespace {

// A record of the journal's first form: length, body, checksum.
void oldRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size()), crc = Journal::crc32(body.data(), body.size());
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&crc), reinterpret_cast<const uint8_t*>(&crc) + 4);
}

template <typename T>
void put(std::vector<uint8_t>& b, T v) {
  b.insert(b.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + sizeof v);
}

}  // namespace

// A journal of the first form keeps its steps: a run that reads lists them, and the first run
// that writes turns it into the present form and takes them back as before.
TEST_F(JournalGame, AJournalOfTheFirstFormIsReadAndTakenBack) {
  const TTree before = tree();
  Journal::close();
  std::vector<uint8_t> jnl = {'T', 'V', 'J', 'N', 'L', '0', '2', 0x1A};
  std::vector<uint8_t> step = {1};
  put<uint32_t>(step, 1);
  step.push_back(0);  // an edit
  put<uint32_t>(step, 0);
  put<uint64_t>(step, 1700000000);
  put<uint16_t>(step, 4);
  step.insert(step.end(), {'P', 'a', 'i', 'n'});
  oldRecord(jnl, step);
  // STATIC\U7MAP bytes 2 and 3 written with AA BB; the file after: 1 2 AA BB 5 6 7 8.
  const std::vector<uint8_t> after = {1, 2, 0xAA, 0xBB, 5, 6, 7, 8};
  std::vector<uint8_t> write = {2};
  const std::string file = "STATIC\\U7MAP";
  put<uint16_t>(write, static_cast<uint16_t>(file.size()));
  write.insert(write.end(), file.begin(), file.end());
  put<uint64_t>(write, 2);
  put<uint64_t>(write, 8);
  put<uint32_t>(write, 2);
  put<uint32_t>(write, Journal::crc32(after.data() + 2, 2));
  put<uint32_t>(write, Journal::crc32(after.data(), after.size()));
  write.insert(write.end(), {3, 4});
  oldRecord(jnl, write);
  writeFileBytes(dir / "game" / "TARVELIN.JNL", jnl);
  writeFileBytes(dir / "game" / "STATIC" / "U7MAP", after);

  Journal::open(game());
  ASSERT_EQ(Journal::steps().size(), 1u);
  EXPECT_EQ(Journal::steps()[0].what, "Pain");
  EXPECT_EQ(Journal::undoableCount(), 1u);
  const Journal::TUndoResult r = Journal::undo();
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(tree(), before);
  Journal::close();
  Journal::open(game());
  EXPECT_EQ(Journal::steps().size(), 2u);
  EXPECT_EQ(Journal::redoableCount(), 1u);
  ASSERT_TRUE(Journal::redo().done);
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "U7MAP"), after);
}

// A crash while the next run rolls back an interrupted replacement (and a write in place after it)
// leaves the file as before the step or as the step left it, and the run after that finishes the
// rollback: the rollback writes such a file whole, and leaves a file already as before alone.
// The archive repeats itself every 8 bytes, so that the versions before and after the record shrunk
// by 8 bytes differ in two short runs alone, which a rollback would otherwise write where they lie.
TEST_F(JournalGame, ACrashWhileAReplacementIsRolledBackLeavesItAsBeforeOrAsAfter) {
  std::vector<uint8_t> old(40000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i % 8 * 29);
  replaceFile(file("STATIC\\SHAPES.VGA"), old.data(), old.size());
  Journal::commitStep();
  Journal::close();
  std::vector<uint8_t> next = old;
  next[100] ^= 0x5A;
  next.erase(next.begin() + 20000, next.begin() + 20008);
  std::fill(next.begin() + 19995, next.begin() + 20001, 0xEE);  // the new record's bytes
  next.insert(next.end(), old.end() - 8, old.end());
  const fs::path jnl = dir / "game" / "TARVELIN.JNL", shapes = dir / "game" / "STATIC" / "SHAPES.VGA";
  const std::vector<uint8_t> startJournal = readFileBytes(jnl);
  auto act = [&] {
    Journal::open(game());
    Journal::beginStep("Shrink");
    FileReplacement r(file("STATIC\\SHAPES.VGA"));
    r.file().write(next.data(), next.size());
    Journal::expectReplacement(*dosResolve(file("STATIC\\SHAPES.VGA")), r.file().path(),
                               {{100, 101, 1}, {19990, 20010, 12}, {40000, 40000, 8}}, next.size(),
                               Journal::crc32(next.data(), next.size()));
    r.commit();
    // Written where it lies in the same step too, in the block of the new record.
    overwrite("STATIC\\SHAPES.VGA", 20100, {1, 2, 3});
    std::_Exit(0);  // killed before the commit: the next run rolls the step back
  };
  auto recover = [&] {
    RecordingConsole console;
    Journal::open(game());
    Journal::recover();
    Journal::close();
  };
  auto putBack = [&](const std::vector<uint8_t>& journal, const std::vector<uint8_t>& archive) {
    writeFileBytes(jnl, journal);
    writeFileBytes(shapes, archive);
    for (const auto& e : fs::directory_iterator(dir / "game" / "STATIC"))
      if (e.path().extension() == ".$$$") fs::remove(e.path());
  };
  putBack(startJournal, old);
  runCrashing(-1, act);
  std::copy_n(std::vector<uint8_t>{1, 2, 3}.begin(), 3, next.begin() + 20100);
  ASSERT_EQ(readFileBytes(shapes), next) << "replaced and written, not committed";
  const std::vector<uint8_t> crashedJournal = readFileBytes(jnl);
  const int64_t steps = runCrashing(-1, recover);
  ASSERT_GT(steps, 0);
  EXPECT_EQ(readFileBytes(shapes), old) << "rolled back";
  for (int64_t k = 0; k < steps; ++k) {
    SCOPED_TRACE("crash at write step " + std::to_string(k) + " of the rollback's " + std::to_string(steps));
    putBack(crashedJournal, next);
    EXPECT_EQ(runCrashing(k, recover), -1);
    const std::vector<uint8_t> got = readFileBytes(shapes);
    EXPECT_TRUE(got == old || got == next);
    recover();
    EXPECT_EQ(readFileBytes(shapes), old);
  }
}

namespace {

// A record of the present form: length, body, checksum, length again.
void record(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  oldRecord(out, body);
  put<uint32_t>(out, static_cast<uint32_t>(body.size()));
}

void putStr(std::vector<uint8_t>& b, const std::string& s) {
  put<uint16_t>(b, static_cast<uint16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

}  // namespace

// A PATCH entry as earlier builds wrote it (runs of their own length before one splice) is still
// read and taken back: undone and redone in one run and undone in a later one, byte for byte.
TEST_F(JournalGame, APatchEntryOfTheFirstFormIsStillTakenBack) {
  Journal::close();
  const std::vector<uint8_t>& old = shrinkOld();
  std::vector<uint8_t> next = old;
  next[100] ^= 0x5A;
  next.erase(next.begin() + 20000, next.begin() + 20008);
  const std::string name = "STATIC\\SHAPES.VGA";
  std::vector<uint8_t> jnl = {'T', 'V', 'J', 'N', 'L', '0', '4', 0x1A};
  put<int64_t>(jnl, 0);
  std::vector<uint8_t> step = {1};
  put<uint32_t>(step, 1);
  step.push_back(0);  // an edit
  put<uint32_t>(step, 0);
  put<uint64_t>(step, 1700000000);
  putStr(step, "Shrink");
  put<uint64_t>(step, 0);
  put<uint64_t>(step, 0);
  const uint64_t stepAt = jnl.size();
  record(jnl, step);
  std::vector<uint8_t> patch = {0x15};
  putStr(patch, name);
  put<uint64_t>(patch, old.size());
  put<uint32_t>(patch, Journal::crc32(old.data(), old.size()));
  put<uint64_t>(patch, next.size());
  put<uint32_t>(patch, Journal::crc32(next.data(), next.size()));
  put<uint64_t>(patch, 20000);  // the splice: 8 bytes taken out there
  put<uint64_t>(patch, 0);
  put<uint32_t>(patch, 1);  // one run: the byte at 100
  put<uint64_t>(patch, 100);
  put<uint32_t>(patch, 1);
  patch.push_back(old[100]);
  patch.insert(patch.end(), old.begin() + 20000, old.begin() + 20008);
  record(jnl, patch);
  std::vector<uint8_t> commit = {0x16};
  put<uint32_t>(commit, 1);
  put<uint16_t>(commit, 1);
  putStr(commit, name);
  commit.push_back(1);
  put<uint64_t>(commit, next.size());
  put<uint32_t>(commit, Journal::crc32(next.data(), next.size()));
  put<uint64_t>(commit, stepAt);  // the undo stack's top: the step
  put<uint64_t>(commit, 0);
  record(jnl, commit);
  writeFileBytes(dir / "game" / "TARVELIN.JNL", jnl);
  writeFileBytes(dir / "game" / "STATIC" / "SHAPES.VGA", next);

  Journal::open(game());
  ASSERT_EQ(Journal::undoableCount(), 1u);
  Journal::TUndoResult r = Journal::undo();
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "SHAPES.VGA"), old);
  ASSERT_TRUE(Journal::redo().done);
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "SHAPES.VGA"), next);
  Journal::close();
  Journal::open(game());
  r = Journal::undo();
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(readFileBytes(dir / "game" / "STATIC" / "SHAPES.VGA"), old);
}

// After every step the journal holds at most its cap, over all its segments: the oldest steps go,
// also those in the segment of a step that needs more than the room left; only the newest step
// always stays, one larger than the cap alone (and it can be undone and redone, each of those a
// step as large).
TEST_F(JournalGame, TheJournalStaysWithinItsCapAndAStepLargerIsKeptAlone) {
  const fs::path g = dir / "game";
  constexpr uint64_t CAP = 8192;
  Journal::setCap(CAP);
  std::vector<uint8_t> big(20000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  writeFileBytes(g / "STATIC" / "BIG.DAT", big);
  const std::vector<uint8_t> pristine = big;
  std::vector<uint8_t> beforeLarge;
  // Step i writes sizes[i] bytes of i + 1 at 100 i: steps of 700 bytes, one of 7,000 (over three
  // quarters of the cap), two more, one of 12,000 (over the cap), and small ones again.
  const std::vector<size_t> sizes = {700, 700, 700, 700, 700, 700, 700, 700, 700, 700, 700, 700,
                                     7000, 700, 700, 12000, 700, 700, 700};
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " of " + std::to_string(sizes[i]) + " bytes");
    if (sizes[i] > CAP) beforeLarge = big;
    Journal::beginStep("step " + std::to_string(i));
    std::vector<uint8_t> bytes(sizes[i], static_cast<uint8_t>(i + 1));
    overwrite("STATIC\\BIG.DAT", 100 * i, bytes);
    Journal::commitStep();
    std::copy(bytes.begin(), bytes.end(), big.begin() + static_cast<long>(100 * i));
    const std::vector<Journal::TStepInfo> steps = Journal::steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().what, "step " + std::to_string(i));
    if (sizes[i] <= CAP) {
      EXPECT_LE(journalBytes(), CAP);
      continue;
    }
    EXPECT_EQ(steps.size(), 1u) << "kept alone";
    EXPECT_LT(journalBytes(), sizes[i] + 2048) << "the old bytes of the blocks written, and the records' frames";
    // A later run finds it, and takes it back and does it again byte for byte.
    Journal::close();
    Journal::open(game(), CAP);
    EXPECT_EQ(Journal::undoableCount(), 1u);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(readFileBytes(g / "STATIC" / "BIG.DAT"), beforeLarge);
    EXPECT_EQ(beforeLarge[1500], 15) << "step 14's bytes";
    EXPECT_EQ(beforeLarge[8000], 13) << "step 12's bytes";
    EXPECT_EQ(beforeLarge[13000], pristine[13000]);
    EXPECT_EQ(Journal::steps().size(), 1u) << "the undo, as large, alone";
    ASSERT_EQ(Journal::redoableCount(), 1u);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(readFileBytes(g / "STATIC" / "BIG.DAT"), big);
  }
  EXPECT_EQ(Journal::undoableCount(), 3u) << "the steps after the large one, which went with the first of them";
  EXPECT_LE(journalBytes(), CAP);
}

// A crash at any write of a step that leaves the journal over its cap, its older steps cut away
// after its commit: the next run finds the step wholly done (and undoes it) or not done at all.
TEST_F(JournalGame, ACrashWhileTheJournalIsCutToItsCapLeavesTheStepWhole) {
  const fs::path g = dir / "game";
  constexpr uint64_t CAP = 8192;
  writeFileBytes(g / "STATIC" / "BIG.DAT", std::vector<uint8_t>(12000, 0x42));
  Journal::setCap(CAP);
  for (int i = 0; i < 3; ++i) {
    Journal::beginStep("small");
    overwrite("STATIC\\BIG.DAT", 0, std::vector<uint8_t>(300, static_cast<uint8_t>(i)));
  }
  Journal::commitStep();
  Journal::close();
  const TTree start = tree();
  const std::map<std::string, std::vector<uint8_t>> startJournal = [&] {
    std::map<std::string, std::vector<uint8_t>> j;
    for (const auto& e : fs::directory_iterator(g))
      if (e.path().filename().string().rfind("TARVELIN.", 0) == 0) j[e.path().filename().string()] = readFileBytes(e.path());
    return j;
  }();
  auto act = [&] {
    Journal::open(game(), CAP);
    Journal::beginStep("large");
    overwrite("STATIC\\BIG.DAT", 500, std::vector<uint8_t>(7800, 0x99));
    Journal::commitStep();
  };
  auto putBack = [&] {
    for (const auto& e : fs::directory_iterator(g))
      if (e.path().filename().string().rfind("TARVELIN.", 0) == 0) fs::remove(e.path());
    for (const auto& [name, bytes] : startJournal) writeFileBytes(g / name, bytes);
    for (const auto& [name, bytes] : start) writeFileBytes(g / name, bytes);
  };
  const int64_t steps = runCrashing(-1, act);
  ASSERT_GT(steps, 0);
  const TTree end = tree();
  ASSERT_NE(end, start);
  Journal::open(game(), CAP);
  ASSERT_EQ(Journal::steps().size(), 1u) << "the older steps were cut away";
  Journal::close();
  for (int64_t k = 0; k < steps; ++k) {
    SCOPED_TRACE("a crash at write step " + std::to_string(k) + " of " + std::to_string(steps));
    putBack();
    EXPECT_EQ(runCrashing(k, act), -1);
    RecordingConsole console;
    Journal::open(game(), CAP);
    Journal::recover();
    const TTree got = tree();
    EXPECT_TRUE(got == start || got == end);
    if (got == end) {
      ASSERT_EQ(Journal::steps().back().what, "large");
      ASSERT_TRUE(Journal::undo().done);
      EXPECT_EQ(tree(), start);
    } else {
      EXPECT_EQ(Journal::undoableCount(), 3u);
    }
    for (const auto& e : fs::directory_iterator(g)) EXPECT_NE(e.path().extension(), ".$$$") << "a scratch file left";
    Journal::close();
  }
}

// The journal is kept in segments: the newest is TARVELIN.JNL, each older one TARVELIN.Jnn; the
// oldest are dropped whole under the cap, and an undo follows the steps across segments, also
// in a later run and after a stop between closing a segment and beginning the next.
TEST_F(JournalGame, TheJournalGrowsInSegmentsWhoseOldestAreDropped) {
  const fs::path g = dir / "game";
  Journal::setCap(8192);
  bufferSteps(40, 900, 0x33);
  Journal::commitStep();
  EXPECT_TRUE(fs::exists(g / "TARVELIN.J00") || fs::exists(g / "TARVELIN.J01"));
  EXPECT_LE(journalBytes(), 8192u);
  const size_t kept = Journal::undoableCount();
  EXPECT_GT(kept, 3u);
  EXPECT_LT(kept, 40u);
  EXPECT_EQ(Journal::steps().back().what, "step 39");
  ASSERT_TRUE(Journal::undo(3).done);  // across a segment's end
  EXPECT_EQ(readFileBytes(g / "GAMEDAT" / "U7IBUF.DAT")[0], 36);
  const size_t left = Journal::undoableCount();  // the undos are steps too: older ones may go
  EXPECT_LE(left, kept - 3);
  Journal::close();
  // A later run; then one that finds TARVELIN.JNL gone (as a stop right after closing it leaves).
  Journal::open(game(), 8192);
  EXPECT_EQ(Journal::undoableCount(), left);
  EXPECT_EQ(Journal::redoableCount(), 3u);
  ASSERT_TRUE(Journal::redo().done);
  EXPECT_EQ(readFileBytes(g / "GAMEDAT" / "U7IBUF.DAT")[0], 37);
  Journal::close();
  fs::remove(g / "TARVELIN.JNL");
  Journal::open(game(), 8192);
  EXPECT_GT(Journal::undoableCount(), 0u);
  ASSERT_TRUE(Journal::undo().done);  // the steps of the segment that went are gone with it
  Journal::close();
  EXPECT_TRUE(fs::exists(g / "TARVELIN.JNL"));
}
