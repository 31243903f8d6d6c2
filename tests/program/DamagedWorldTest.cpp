// The program itself on damaged worlds, odd files and odd file systems: what it logs, what it
// refuses, and that it always ends.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v low byte first whatever the byte order of the host: 0x01020304 becomes 04 03 02 01. The
// at() call throws when at + 3 lies past the end, so a file that is too short fails the test
// instead of writing outside the buffer.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// The inverse of put32. The top byte is widened to uint32_t before its shift, because a byte of
// 128 or more shifted left by 24 does not fit in a signed int; the other three are shifted by 16
// at most and fit.
uint32_t u32at(const Bytes& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t{b.at(at + 3)} << 24;
}

// Byte offset in SHAPES.VGA of the four-byte record count that the first test reads and writes
// back a thousand times larger.
constexpr size_t FLX_COUNT_AT = 84;

// Gives each test its own copy of the generated world to damage, then runs the real binary on it
// through a shell. The tests judge the program from outside: by its exit code, its output, its log
// and the files it leaves in work or in the game.
class DamagedWorld : public ::testing::Test {
 public:
  // Commands redirect to bare names such as stderr.txt and the tests read these back under work,
  // so this directory has to be the current one while a test runs.
  TempDir work{true};
  fs::path game;

  // The tests overwrite, delete and lock files of the game, so they get a copy and leave the
  // generated world as it was for the next test.
  void SetUp() override {
    game = work / "game";
    copyTree(generatedWorld("bg"), game);
  }
  fs::path gamedat() const { return game / "GAMEDAT"; }
  fs::path staticDir() const { return game / "STATIC"; }

  // env goes in front of the command as shell assignments (NAME=value), which timeout hands on to
  // the program. A run that hangs is ended after 60 seconds with timeout's own code 124, so it
  // fails the check of the exit code instead of blocking the suite. Standard input is empty, so a
  // question gets end of file as its answer.
  CommandRun run(const std::string& args, const std::string& env = "") {
    return runCommand(env + " timeout 60 " + TARVELIN_BINARY + " --game '" + game.string() + "' " + args + " </dev/null");
  }
  // The program without --game, its standard error apart in `err`.
  CommandRun runWithCfg(const std::string& args, const std::string& input = "") {
    // input is the format string of printf: the test writes \\n in C++, the shell sees \n and
    // printf makes the line end. A percent sign in it would be read as a conversion. The status of
    // a pipeline is that of its last command, so r.code belongs to the program and not to printf.
    CommandRun r = runCommand("(printf '" + input + "' | timeout 60 " + TARVELIN_BINARY + " " + args + " 2>stderr.txt)");
    err = readFileText(work / "stderr.txt");
    return r;
  }
  // Replaced by each call of runWithCfg; run leaves it alone, so it can hold the text of an
  // earlier command.
  std::string err;
  // Splits the log at CR LF. A missing log gives no lines, the same as an empty one, and text
  // after the last CR LF is left out: "a\r\nb" gives the single line "a".
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    if (!fs::exists(work / "TARVELIN.LOG")) return lines;
    const std::string log = readFileText(work / "TARVELIN.LOG");
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(log.substr(at, end - at));
    return lines;
  }
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---- The log

TEST_F(DamagedWorld, ARecordCountPastTheEndOfShapesIsLoggedOncePerRecordNotOncePerTile) {
  Bytes shapes = readFileBytes(staticDir() / "SHAPES.VGA");
  // Only the count grows and the file keeps its length, so most of the records it now promises lie
  // past the end.
  put32(shapes, FLX_COUNT_AT, u32at(shapes, FLX_COUNT_AT) * 1000);
  writeFileBytes(staticDir() / "SHAPES.VGA", shapes);

  CommandRun r = run("-map .");
  EXPECT_EQ(r.code, 0) << r.out;
  // The picture has its full size in spite of the damage: the read-only test below expects the
  // same number of bytes from an undamaged world.
  EXPECT_EQ(fs::file_size(work / "MAP.BMP"), 9438262u);
  const auto lines = logLines();
  // The header check, then one line for each ground tile shape that the world uses.
  EXPECT_GE(lines.size(), 2u);
  // Room for the one line of the header check and 150 lines for shapes. A line for each tile drawn
  // would go far beyond this.
  EXPECT_LE(lines.size(), 151u);
}

TEST_F(DamagedWorld, TheLogStopsAtTenThousandLinesAndSaysHowManyWereLeftOut) {
  // Every shape of every chunk template is a shape that is no ground tile: 786,432 failed checks
  // at one site, each a separate entry, and every template is still marked.
  Bytes chunks = readFileBytes(staticDir() / "U7CHUNKS");
  std::fill(chunks.begin(), chunks.end(), 0xFF);
  writeFileBytes(staticDir() / "U7CHUNKS", chunks);

  CommandRun r = run("-check");
  EXPECT_EQ(r.code, 1) << "the job found faults";
  // Counts the marks in the output, not in the log: the limit on log lines must not hide a faulty
  // template from the user.
  EXPECT_EQ(count(r.out, " - Error!\n"), 3072u) << "every template";
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 10001u);
  // 3072 templates of 256 tiles make 786432 failed checks. The first 10000 are logged, so the
  // closing line, number 10001, has to report 776432.
  EXPECT_EQ(lines.back(), std::to_string(3072 * 256 - 10000) +
                              " more lines left out: at most 10000 lines are logged in one run");
}

// ---- Start-up messages

TEST_F(DamagedWorld, EachWayOfNamingNoGameHasItsOwnMessageOnBothOutputs) {
  writeFileBytes(work / "afile", {1});
  fs::create_directories(work / "nostatic" / "GAMEDAT");
  fs::create_directories(work / "unplayed" / "STATIC");
  // Far longer than a file name may be; the message is expected to quote the first 255 characters
  // and drop the rest.
  const std::string tooLong = std::string(5000, 'x');
  struct Case {
    std::string cfgLine, message;
  };
  // The cases differ in what exists: nothing at all, a plain file, a directory with GAMEDAT but no
  // STATIC, and one with STATIC but no GAMEDAT. The name with a backslash at its end must still
  // find its directory, or the message would be "No game directory", yet it is quoted as it was
  // typed.
  for (const Case& c : {Case{"missing", "Error! No game directory missing"},
                        Case{"afile", "Error! No game directory afile"},
                        Case{tooLong, "Error! No game directory " + tooLong.substr(0, 255)},
                        Case{"", "Error! No game directory named"},
                        Case{"nostatic\\", "Error! nostatic\\ holds no STATIC directory"},
                        Case{"unplayed", "Error! You must run and play the game once before using Tarvelin"}}) {
    writeFileBytes(work / "TARVELIN.CFG", {c.cfgLine.begin(), c.cfgLine.end()});
    CommandRun r = runWithCfg("-check");
    EXPECT_EQ(r.code, 1) << c.message;
    // Comparing the whole output also shows that no question for a directory is asked when
    // TARVELIN.CFG is there, not even when it is empty.
    EXPECT_EQ(r.out, "\n** Initializing Tarvelin 1.9c **\n" + c.message + "\n");
    EXPECT_EQ(err, c.message + "\n");
  }
}

// The copy starts without a TARVELIN.CFG, so the program asks. Two answers are refused, each with
// its own message, and the third is taken, which makes three questions; the refused ones must
// leave no trace in the saved file.
TEST_F(DamagedWorld, ADirectoryTypedAtThePromptIsSavedOnlyWhenItHoldsAGame) {
  CommandRun r = runWithCfg("-check", "nothere\\n" + work.str() + "\\n" + game.string() + "\\nx");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(readFileText(work / "TARVELIN.CFG"), game.string() + "\r\n");
  EXPECT_EQ(err, "Error! No game directory nothere\nError! " + work.str() + " holds no STATIC directory\n");
  EXPECT_EQ(count(r.out, "Type the U7 directory"), 3u);

  // The first run saved a good directory. With that file in place the second run would have
  // nothing to ask.
  fs::remove(work / "TARVELIN.CFG");
  // The good directory is the fourth answer. It is never reached, because the program gives up
  // after three, and so nothing is saved.
  r = runWithCfg("-check", "a\\nb\\nc\\n" + game.string() + "\\n");
  EXPECT_EQ(r.code, 1) << "three tries";
  EXPECT_EQ(count(r.out, "Type the U7 directory"), 3u);
  EXPECT_EQ(err, "Error! No game directory a\nError! No game directory b\nError! No game directory c\n");
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
}

TEST_F(DamagedWorld, AWorkingDirectoryThatCannotTakeTheLogWarnsOnceAndTheJobGoesOn) {
  Bytes map = readFileBytes(staticDir() / "U7MAP");
  std::fill(map.begin(), map.begin() + 512, 0xFF);  // region 0: every chunk number out of range
  writeFileBytes(staticDir() / "U7MAP", map);
  // A directory under the log's name stops the log for root as well, whom permission bits would
  // not hold back.
  fs::create_directory(work / "TARVELIN.LOG");
  CommandRun r = runCommand("(timeout 60 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() +
                            "' -check 2>stderr.txt)");
  EXPECT_EQ(r.code, 1) << "the job found faults";
  EXPECT_NE(r.out.find("\rRegion 00 - Error!\n"), std::string::npos);
  EXPECT_NE(r.out.find("done.\n"), std::string::npos);
  const std::string e = readFileText(work / "stderr.txt");
  // One line end in the whole of standard error means one warning and nothing else beside it.
  EXPECT_EQ(count(e, "\n"), 1u) << e;
  EXPECT_NE(e.find("TARVELIN.LOG cannot be written"), std::string::npos) << e;
}

// ---- Files that are no files, and files too big for what they hold

TEST_F(DamagedWorld, AFifoInPlaceOfAGameFileIsRefusedAndNeverWaitedOn) {
  fs::remove(staticDir() / "TFA.DAT");
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. The program has to look at the kind of file before it reads.
  ASSERT_EQ(::mkfifo((staticDir() / "TFA.DAT").c_str(), 0644), 0);
  CommandRun r = run("-check");
  // A program stuck on the FIFO would be ended by timeout and give 124 here instead.
  EXPECT_EQ(r.code, 22) << r.out;
  EXPECT_NE(r.out.find("TFA.DAT (not a regular file"), std::string::npos) << r.out;
}

TEST_F(DamagedWorld, AnEndlessOrHugeIdentityIsReadOnlyAsFarAsItsLine) {
  fs::remove(gamedat() / "IDENTITY");
  // /dev/zero has neither a line end nor an end of file, so a reader that waits for one of them
  // without a limit would never come back.
  fs::create_symlink("/dev/zero", gamedat() / "IDENTITY");
  CommandRun r = run("-check");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("done.\n"), std::string::npos);

  fs::remove(gamedat() / "IDENTITY");
  {
    const std::string line = std::string(300, 'I') + "\r\n";
    writeFileBytes(gamedat() / "IDENTITY", {line.begin(), line.end()});
  }
  // A reader that loads the whole file would need 3 GB of memory for one line of 300 characters.
  // The cast comes before the shift because 3 << 30 does not fit in an int.
  fs::resize_file(gamedat() / "IDENTITY", uint64_t{3} << 30);  // sparse: 3 GB of zeros after the line
  r = run("-check");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("done.\n"), std::string::npos);
}

TEST_F(DamagedWorld, AHugeUsecodeFileOfZerosListsAtMostOneRecordPerFunctionNumber) {
  // 3 GB of zeros read as records of four bytes would index 800 million of them.
  fs::resize_file(staticDir() / "USECODE", uint64_t{3} << 30);
  CommandRun r = run("-usecode '" + work.str() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string list = readFileText(work / "INDEX.LST");
  // 65536 is the number of values that 16 bits can hold, so the list stays bounded however long
  // the file is.
  EXPECT_EQ(count(list, "\r\n"), 65536u);
}

// ---- Two runs on one game

// Another Tarvelin's lock on the game, as the tests hold it: the game directory locked, and the
// lock file with a pid in it.
class HeldLock {
 public:
  // An flock belongs to the open file description, so the program, which opens the directory for
  // itself, runs into this lock although the test started it. LOCK_NB makes a lock that is already
  // taken fail the check at once instead of hanging the test.
  HeldLock(const fs::path& game, const std::string& pid) {
    fd_ = ::open(game.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    writeFileBytes(game / "TARVELIN.LCK", Bytes(pid.begin(), pid.end()));
  }
  // Closing the descriptor gives up the lock. TARVELIN.LCK is not removed here, so a pid left in
  // that file must not keep later runs out.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// Finds what an unfinished build would leave at any depth. NPC.DAT counts as a leftover too, which
// works because the generated world has no file of that name; adding one would break the callers
// that expect an empty list.
std::vector<std::string> scratchFilesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".$$$" || e.path().filename() == "NPC.DAT") found.push_back(e.path().string());
  return found;
}

TEST_F(DamagedWorld, ASecondWriterIsToldWhoHoldsTheGameAndReadersGoOn) {
  HeldLock other(game, "4242\n");
  const std::string message = "The game in " + game.string() + " is in use by another Tarvelin (pid 4242)";
  // A batch job and the editor both take the lock as writers, so both must give the same message.
  for (const std::string& args : {std::string("-buildinit"), std::string("--headless")}) {
    CommandRun r = runCommand("(timeout 60 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' " +
                              args + " 2>stderr.txt)");
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_NE(r.out.find(message + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(readFileText(work / "stderr.txt"), message + "\n");
    EXPECT_EQ(r.out.find("Starting"), std::string::npos) << "the editor never opens";
  }
  EXPECT_FALSE(fs::exists(game / "INITGAME.DAT"));
  EXPECT_TRUE(scratchFilesIn(game).empty());
  // The lock is still held at this point: other lives to the end of the test.
  CommandRun check = run("-check");
  EXPECT_EQ(check.code, 0) << "a job that only reads needs no lock";
}

TEST_F(DamagedWorld, AJobIsRefusedWhileAnEditorHasTheGame) {
  // The window on SDL's dummy driver: an editor that waits for input until it is ended.
  CommandRun start = runCommand("SDL_VIDEODRIVER=dummy " + std::string(TARVELIN_BINARY) + " --game '" +
                                game.string() + "' >editor.txt 2>&1 & echo $!");
  // The editor is started without timeout in front, so $! is the pid of the program itself, the
  // one its lock message must name. Its output goes to editor.txt, which leaves the pid as the
  // first line here.
  const std::string pid = start.out.substr(0, start.out.find('\n'));
  // Waits up to 200 times 50 ms, ten seconds, for the editor to report its start. A build begun
  // sooner could take the lock first and succeed.
  for (int i = 0; i < 200 && readFileText(work / "editor.txt").find("Starting") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CommandRun r = run("-buildinit");
  // The lock is held on the game directory: deleting TARVELIN.LCK lets no second writer in, it
  // only takes the pid out of the message.
  fs::remove(game / "TARVELIN.LCK");
  CommandRun again = run("-buildinit");
  // No timeout guards the editor, so it is ended before the results are checked.
  runCommand("kill " + pid);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("is in use by another Tarvelin (pid " + pid + ")"), std::string::npos) << r.out;
  EXPECT_EQ(again.code, 1) << again.out;
  EXPECT_NE(again.out.find("is in use by another Tarvelin (pid ?)"), std::string::npos) << again.out;
  EXPECT_FALSE(fs::exists(game / "INITGAME.DAT"));
}

TEST_F(DamagedWorld, TheLockFileIsNeverWrittenThroughALinkNorIntoAFifoOrADirectory) {
  TempDir outside;
  writeFileBytes(outside / "victim", {'v'});
  const fs::path lock = game / "TARVELIN.LCK";
  struct Case {
    const char* what;
    // A function, because each obstacle can be made only after the one before it has been taken
    // away: they all stand at the same path.
    std::function<void()> plant;
    const char* kind;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(outside / "victim", lock); }, "a link"},
      {"a dangling link", [&] { fs::create_symlink(outside / "new", lock); }, "a link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, "a FIFO"},
      {"a directory", [&] { fs::create_directory(lock); }, "a directory"},
  };
  for (const auto& c : cases) {
    // Removes a link and not its target, and also an empty directory. On the first round nothing
    // is there, which is no error.
    fs::remove(lock);
    c.plant();
    // An undo writes to the game just as a build does, so it must meet the same refusal, even with
    // nothing to undo.
    for (const char* args : {"-buildinit", "--undo 1"}) {
      CommandRun r = runCommand("(timeout 60 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' " +
                                args + " 2>stderr.txt)");
      const std::string refusal = "Error! " + lock.string() + " is not a regular file: " + c.kind +
                                  " stands there; Tarvelin leaves it alone and writes nothing\n";
      EXPECT_EQ(r.code, 1) << c.what << " " << args << ": " << r.out;
      EXPECT_NE(r.out.find(refusal), std::string::npos) << c.what << " " << args << ": " << r.out;
      EXPECT_EQ(readFileText(work / "stderr.txt"), refusal) << c.what << " " << args;
    }
    EXPECT_FALSE(fs::exists(game / "INITGAME.DAT")) << c.what;
    EXPECT_FALSE(fs::exists(game / "TARVELIN.JNL")) << c.what << ": nothing written";
    EXPECT_TRUE(scratchFilesIn(game).empty()) << c.what;
  }
  fs::remove(lock);
  EXPECT_EQ(readFileBytes(outside / "victim"), Bytes{'v'});
  // Opening a dangling link with permission to create makes the file it points to. This file would
  // then exist, although no victim was harmed.
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_EQ(run("-buildinit").code, 0) << "with the file gone, the job runs";
}

TEST_F(DamagedWorld, EightBuildsAtOnceGiveOneWholeArchiveOrAClearRefusal) {
  // A build on its own gives the archive to compare with, so the test relies on a build giving the
  // same bytes each time. That archive is then deleted, so the one found at the end must come from
  // the eight runs.
  CommandRun first = run("-buildinit");
  ASSERT_EQ(first.code, 0) << first.out;
  const Bytes expected = readFileBytes(game / "INITGAME.DAT");
  fs::remove(game / "INITGAME.DAT");

  // Each run stores its output and exit code in files of its own, because a plain wait returns 0
  // whatever the runs returned.
  std::string cmd;
  for (int i = 0; i < 8; ++i)
    cmd += "(" + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' -buildinit >run" +
           std::to_string(i) + ".txt 2>&1; echo $? >code" + std::to_string(i) + ".txt) & ";
  runCommand(cmd + "wait");
  int built = 0;
  for (int i = 0; i < 8; ++i) {
    const std::string out = readFileText(work / ("run" + std::to_string(i) + ".txt"));
    const std::string code = readFileText(work / ("code" + std::to_string(i) + ".txt"));
    // More than one run may succeed: one that starts after another has given up the lock simply
    // builds again. The others must name the lock as their reason.
    if (code == "0\n") {
      ++built;
      EXPECT_NE(out.find("INITGAME.DAT written\ndone.\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(code, "1\n") << out;
      EXPECT_NE(out.find("is in use by another Tarvelin (pid "), std::string::npos) << out;
    }
  }
  EXPECT_GE(built, 1);
  EXPECT_EQ(readFileBytes(game / "INITGAME.DAT"), expected) << "whichever built it, the archive is whole";
  EXPECT_TRUE(scratchFilesIn(game).empty());
}

// ---- EXTRACT

Bytes member(const std::string& name, const Bytes& data) {
  // Lays a member out as a name field of 13 bytes filled up with zeros, then the data:
  // member("link", {1}) is 14 bytes, four letters, nine zeros and the 1. A name may have 12
  // characters if a zero is to follow it, as "schedule.dat" has; one of more than 13 would run
  // into the data.
  Bytes m(13 + data.size(), 0);
  std::copy(name.begin(), name.end(), m.begin());
  std::copy(data.begin(), data.end(), m.begin() + 13);
  return m;
}

TEST_F(DamagedWorld, ExtractWritesOverNoLinkNoDirectoryAndNoEarlierMember) {
  TempDir outside;
  writeFileBytes(outside / "victim", {'v'});
  // Three members meet an obstacle: a link, a name already written, and a directory. Npc.dat and
  // NPC.DAT count as one name although they differ in case. The member "last" comes after them to
  // show that a refused member does not end the job.
  writeFlexFile(staticDir() / "SAVED.FLX", {member("link", {1}), member("Npc.dat", {2}), member("NPC.DAT", {3}),
                                            member("dir", {4}), member("last", {5})});
  fs::create_directories(work / "out" / "dir");
  fs::create_symlink(outside / "victim", work / "out" / "link");
  CommandRun r = run("-extract SAVED.FLX '" + (work / "out").string() + "'");
  EXPECT_EQ(r.code, 1) << r.out;
  for (const char* line : {"\rlink - Error! not written over a link\n",
                           "\rNPC.DAT - Error! written twice, second copy not written\n",
                           "\rdir - Error! not written over a directory\n", "done.\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(readFileBytes(outside / "victim"), Bytes{'v'});
  // The first copy wins: the 3 of NPC.DAT must not replace the 2.
  EXPECT_EQ(readFileBytes(work / "out" / "Npc.dat"), Bytes{2});
  EXPECT_EQ(readFileBytes(work / "out" / "last"), Bytes{5});
}

TEST_F(DamagedWorld, ExtractNamesAMissingArchiveAndMakesAMissingDestination) {
  CommandRun r = run("-extract");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("** Extracting game **\nError! No archive named: -EXTRACT archive dir\n"), std::string::npos)
      << r.out;
  // A missing argument has to end in the message above, not in an uncaught failure.
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);

  writeFlexFile(staticDir() / "SAVED.FLX", {member("schedule.dat", {7, 8})});
  r = run("-extract SAVED.FLX '" + (work / "new").string() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(readFileBytes(work / "new" / "schedule.dat"), (Bytes{7, 8}));

  // Into the game, under its lock: refused while another run holds it, and nothing is made.
  HeldLock other(game, "77\n");
  r = run("-extract SAVED.FLX '" + (gamedat() / "SAVE").string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("is in use by another Tarvelin (pid 77)"), std::string::npos) << r.out;
  // The lock comes before the making of the destination, so a refused job leaves not even an empty
  // directory.
  EXPECT_FALSE(fs::exists(gamedat() / "SAVE"));
}

// Whatever a job writes into the game directory is kept in its edit journal as a step: like the
// editor, the job waits for no other writer there, and a job that writes elsewhere needs no lock.
TEST_F(DamagedWorld, AJobThatWritesIntoTheGameIsRefusedWhileAnotherRunHasIt) {
  // The -test job takes its place of output from TARVELIN_DRIVE_D and not from an argument.
  // Pointing that at the game makes it a writer there, and these directories stand ready for its
  // files.
  fs::create_directories(game / "DISASM" / "TXT");
  fs::create_directories(game / "DISASM" / "C");
  const std::string g = "'" + game.string() + "'", into = "'" + gamedat().string() + "'";
  const struct Case {
    std::string args, env;
    fs::path output;
  } cases[] = {
      {"-map " + g, "", game / "MAP.BMP"},
      {"-usecode " + into, "", gamedat() / "INDEX.LST"},
      {"-disasm 600 " + into, "", gamedat() / "0600.ASM"},
      {"-decomp 600 " + into, "", gamedat() / "0600.C"},
      {"-test", "TARVELIN_DRIVE_D=" + g, game / "DISASM" / "TXT" / "0600.TXT"},
  };
  {
    // Held for this block only. The loop after it runs the same jobs without the lock and shows
    // that the lock alone had stopped them.
    HeldLock other(game, "77\n");
    for (const Case& c : cases) {
      CommandRun r = run(c.args, c.env);
      EXPECT_EQ(r.code, 1) << c.args << ": " << r.out;
      EXPECT_NE(r.out.find("is in use by another Tarvelin (pid 77)"), std::string::npos) << c.args << ": " << r.out;
      EXPECT_FALSE(fs::exists(c.output)) << c.args;
    }
    EXPECT_FALSE(fs::exists(game / "TARVELIN.JNL")) << "nothing reached the journal";
    CommandRun elsewhere = run("-map '" + work.path().string() + "'");
    EXPECT_EQ(elsewhere.code, 0) << "an output outside the game needs no lock: " << elsewhere.out;
  }
  for (const Case& c : cases) {
    CommandRun r = run(c.args, c.env);
    EXPECT_EQ(r.code, 0) << c.args << ": " << r.out;
    EXPECT_TRUE(fs::exists(c.output)) << c.args;
  }
}

// ---- A read-only installation

class ReadOnlyGame : public DamagedWorld {
 public:
  // The program on the game mounted read-only in a mount namespace of its own, which ends with
  // it; nothing when this machine cannot make one.
  std::optional<CommandRun> runReadOnly(const std::string& args) {
    const std::string g = "'" + game.string() + "'";
    // The bind mount of the directory onto itself turns it into a mount point, which the remount
    // to read-only needs. Such a mount stops root too, unlike permission bits. exec puts timeout
    // in the place of the shell, so its exit code comes through. args stands inside double quotes
    // and must hold no double quote or dollar sign.
    return runCommand("unshare -m sh -c \"mount --bind " + g + " " + g + " && mount -o remount,ro,bind " + g + " " +
                      g + " && exec timeout 60 " + TARVELIN_BINARY + " --game " + g + " " + args + "\" </dev/null");
  }
  // The copy is made first, while the game can still be written. Skipping in SetUp keeps the test
  // body from running, so the bodies may use the result of runReadOnly without checking it.
  void SetUp() override {
    DamagedWorld::SetUp();
    if (runCommand("unshare -m true").code != 0) GTEST_SKIP() << "no mount namespace on this machine";
  }
};

TEST_F(ReadOnlyGame, JobsThatOnlyReadTheGameRunAndBuildinitFailsWithTheErrorOfTheFileSystem) {
  const Bytes map = readFileBytes(staticDir() / "U7MAP");
  EXPECT_EQ(runReadOnly("-check")->code, 0);
  CommandRun picture = *runReadOnly("-map '" + work.str() + "'");
  EXPECT_EQ(picture.code, 0) << picture.out;
  EXPECT_EQ(fs::file_size(work / "MAP.BMP"), 9438262u);
  EXPECT_EQ(runReadOnly("-usecode '" + work.str() + "'")->code, 0);
  EXPECT_TRUE(fs::exists(work / "INDEX.LST"));
  CommandRun build = *runReadOnly("-buildinit");
  // 30 is EROFS on Linux, the error whose text the next check looks for.
  EXPECT_EQ(build.code, 30) << build.out;
  EXPECT_NE(build.out.find("(Read-only file system)"), std::string::npos) << build.out;
  EXPECT_EQ(readFileBytes(staticDir() / "U7MAP"), map);
  EXPECT_FALSE(fs::exists(game / "TARVELIN.LCK")) << "a read-only game is used without a lock";
}

// --undo on a read-only game says so (or that there is nothing to undo), exit code 1, and
// changes nothing.
TEST_F(ReadOnlyGame, AnUndoSaysTheGameIsReadOnlyOrThatThereIsNothingToUndo) {
  // The fresh copy has no recorded step yet, so the program has to say that and not complain about
  // the read-only game.
  CommandRun nothing = *runReadOnly("--undo 1");
  EXPECT_EQ(nothing.code, 1) << nothing.out;
  EXPECT_NE(nothing.out.find("Error! Nothing to undo"), std::string::npos) << nothing.out;
  // Runs outside the mount namespace, where the game can be written, and so records a step. Now
  // --undo has something to refuse, while --redo may still find nothing; the check in the loop
  // takes either answer.
  EXPECT_EQ(run("-buildinit").code, 0);
  const Bytes init = readFileBytes(game / "INITGAME.DAT");
  for (const char* args : {"--undo 1", "--redo 1"}) {
    CommandRun r = *runReadOnly(args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.find("Error! The game in " + game.string() + " is read-only: nothing is undone") !=
                    std::string::npos ||
                r.out.find("Error! Nothing to redo") != std::string::npos)
        << r.out;
  }
  EXPECT_EQ(readFileBytes(game / "INITGAME.DAT"), init);
}

TEST_F(ReadOnlyGame, TheEditorSaysItOnlyShowsTheGameAndRefusesAnEditAndGoesOn) {
  const Bytes map = readFileBytes(staticDir() / "U7MAP");
  // The region editor: a template painted with Ctrl + right button, then a shot after the refusal.
  const std::string script = "move 5 5\nwait 5\nclick left 100 100\nwait 3\nkey F6\nwait 3\nhold ctrl\n"
                             "click right 50 50\nfree ctrl\nkey Esc\n";
  writeFileBytes(work / "paint.txt", {script.begin(), script.end()});
  CommandRun r = *runReadOnly("--headless --script '" + (work / "paint.txt").string() + "' --shots '" + work.str() + "'");
  // The refused edit must not end the session: the script runs on to its Esc and the editor closes
  // normally.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("The game in " + game.string() + " is read-only: viewing only\n** Starting"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
  EXPECT_EQ(readFileBytes(staticDir() / "U7MAP"), map);
}

}  // namespace
