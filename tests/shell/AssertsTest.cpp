/*
 * Fails checks on purpose and reads TARVELIN.LOG back to pin down what is logged, when and how
 * often; it also covers the exit chain and the text of a file error. The log is written in the
 * working directory, which TempDir dir(true) moves to a scratch directory for the life of the
 * object. The flag gotAssert and the record of checks already logged belong to the whole program,
 * so tests that depend on them call Asserts::reset() before their first check and again at the
 * end.
 */
#include "shell/Asserts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <regex>
#include <thread>

#include "shell/DosFiles.h"

#include "support/TestSupport.h"

namespace {
// The default argument is evaluated where here() is called, so two calls on different lines give
// two different sites. Tests pass them to Assert to know in advance which line will be logged.
TCheckSite here(TCheckSite l = TCheckSite::current()) { return l; }
}  // namespace

TEST(Asserts, AFailedCheckLogsOneLineNamingItsSiteAndGoesOn) {
  TempDir dir(true);
  Asserts::reset();
  Assert(true);
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_FALSE(fs::exists(dir / "TARVELIN.LOG"));
  for (int i = 0; i < 2; ++i) Assert(false);  // one site, twice
  Assert(1 + 1 == 3);                          // another site
  EXPECT_TRUE(Asserts::gotAssert);
  std::string log = readFileText(dir / "TARVELIN.LOG");
  std::regex line("Assertion failed ! Please report \"([0-9A-F]{4}):([0-9A-F]{4}) v1\\.9c\" to the Tarvelin maintainers\r\n");
  std::vector<std::string> sites;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) sites.push_back((*it)[0]);
  ASSERT_EQ(sites.size(), 3u) << log;
  EXPECT_EQ(sites[0], sites[1]);
  EXPECT_NE(sites[1], sites[2]);
  // The pattern has a fixed width, so three times the length of one match equals the size of the
  // log just when no other bytes stand between or around the matches.
  EXPECT_EQ(sites.size() * sites[0].size(), log.size()) << "nothing else in the log";
  Asserts::reset();
}

TEST(Asserts, ACheckOfOneThingIsLoggedOncePerSiteAndPartButAlwaysSetsGotAssert) {
  TempDir dir(true);
  Asserts::reset();
  int logged = 0;
  auto lines = [&] {
    std::string log = fs::exists(dir / "TARVELIN.LOG") ? readFileText(dir / "TARVELIN.LOG") : "";
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  };
  // Six failures at one call, but with two parts: the first round logs two lines and the other two
  // rounds none.
  for (int round = 0; round < 3; ++round)
    for (uint64_t part : {7u, 8u}) {
      // Cleared before each check, so the flag has to be set again even by a failure whose line is
      // held back.
      Asserts::gotAssert = false;
      AssertOnce(false, "SHAPES.VGA", part);
      EXPECT_TRUE(Asserts::gotAssert);
      logged = lines();
    }
  EXPECT_EQ(logged, 2) << "parts 7 and 8, once each";
  for (int round = 0; round < 2; ++round) AssertOnce(false, "FACES.VGA", 7);
  EXPECT_EQ(lines(), 3) << "the same part of another file";
  AssertOnce(true, "TEXT.FLX", 1);
  EXPECT_EQ(lines(), 3);
  // Reset forgets which checks were logged but leaves the file, so both rounds add a line: 3 + 2 =
  // 5.
  for (int round = 0; round < 2; ++round) {
    Asserts::reset();
    AssertOnce(false, "SHAPES.VGA", 7);
  }
  EXPECT_EQ(lines(), 5) << "every new run logs it again";
  Asserts::reset();
}

TEST(Asserts, TheLogTakesTenThousandLinesThenOneLineCountingTheRest) {
  TempDir dir(true);
  Asserts::reset();
  // Numbers 0 to 9999 fill the 10000 lines allowed; 10000 to 10024 are the 25 that finishLog()
  // counts in its closing line.
  for (uint32_t i = 0; i < LOG_MAX_LINES + 25; ++i) Log("line " + std::to_string(i));
  finishLog();
  std::string log = readFileText(dir / "TARVELIN.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), LOG_MAX_LINES + 1);
  EXPECT_NE(log.find("line 9999\r\n25 more lines left out: at most 10000 lines are logged in one run\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("line 10000"), std::string::npos);
  fs::remove(dir / "TARVELIN.LOG");
  // The first finishLog() used up the count, so a second one has nothing to report and must not
  // create the file again.
  finishLog();
  EXPECT_FALSE(fs::exists(dir / "TARVELIN.LOG")) << "nothing was left out since";
  Asserts::reset();
}

// The log is never written through a link or into a FIFO (which would also stop the run until a
// reader came), a device or a directory: the run goes on without it.
TEST(Asserts, ALogThatCannotBeWrittenWarnsOnceAndTheProgramGoesOn) {
  TempDir outside;
  writeFileBytes(outside / "victim", {'v'});
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* reason;
  } cases[] = {
      {"a full disk", [](const fs::path&) { DosFiles::writesLeft = 0; }, "(No space left on device)"},
      {"a directory", [](const fs::path& log) { fs::create_directory(log); }, "a directory stands there"},
      {"a link", [&](const fs::path& log) { fs::create_symlink(outside / "victim", log); }, "a link stands there"},
      {"a dangling link", [&](const fs::path& log) { fs::create_symlink(outside / "new", log); }, "a link stands there"},
      {"a FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); }, "a FIFO stands there"},
  };
  // Each case starts with a new directory and a reset, since the warning is given once per run;
  // the obstacle is put in place before the first check touches the log.
  for (const auto& c : cases) {
    TempDir dir(true);
    Asserts::reset();
    c.prepare(dir / "TARVELIN.LOG");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Assert(false));
    EXPECT_NO_THROW(Assert(false));
    EXPECT_NO_THROW(Log("more"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Asserts::gotAssert);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_NE(err.find("TARVELIN.LOG cannot be written"), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    DosFiles::reset();
    Asserts::reset();
  }
  EXPECT_EQ(readFileBytes(outside / "victim"), std::vector<uint8_t>{'v'}) << "nothing written through the link";
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST(Asserts, TheSiteIsStableAcrossCallsAndDiffersBetweenLines) {
  auto a = here();
  auto b = here();
  EXPECT_EQ(assertLine(a), assertLine(a));
  EXPECT_NE(assertLine(a), assertLine(b));
}

TEST(Asserts, LogAppendsLines) {
  TempDir dir(true);
  Log("first");
  Log("second");
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), "first\r\nsecond\r\n");
}

// The log stays open between lines; it must still land where a fresh opening would put it.
TEST(Asserts, TheLogFollowsOtherWritersARemovedLogAndTheWorkingDirectory) {
  TempDir dir(true);
  Log("one");
  // The temporary stream is closed at the end of the statement, so its line is on disk before the
  // next Log.
  std::ofstream(dir / "TARVELIN.LOG", std::ios::app | std::ios::binary) << "other\r\n";
  Log("two");
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), "one\r\nother\r\ntwo\r\n");
  // A log kept open would go on writing to the removed file; the next line has to land in a new
  // one.
  fs::remove(dir / "TARVELIN.LOG");
  Log("three");
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), "three\r\n");
  {
    TempDir elsewhere(true);
    Log("four");
    EXPECT_EQ(readFileText(elsewhere / "TARVELIN.LOG"), "four\r\n");
  }
  Log("five");
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), "three\r\nfive\r\n");
}

TEST(Asserts, KeptChecksAreLoggedOnlyWhenReplayedInTheOrderTheyFailedOnAnyThread) {
  TempDir dir(true);
  Asserts::reset();
  const TCheckSite kept = here();
  const TCheckSite keptOnce = here();
  const TCheckSite onThread = here();
  const TCheckSite inTurn = here();
  TCheckLog early, ahead;
  {
    // While keep lives, failures on this thread go to early; they are written only by replay(),
    // and gotAssert stays unset until then.
    TKeepChecks keep(early);
    Assert(false, kept);
    AssertOnce(false, "U7MAP", 7, keptOnce);
  }
  std::thread([&] {
    TKeepChecks keep(ahead);
    Assert(false, onThread);
  }).join();
  EXPECT_FALSE(Asserts::gotAssert) << "nothing is logged while the checks are kept";
  EXPECT_FALSE(fs::exists(dir / "TARVELIN.LOG"));

  // Replay decides the place in the log: this direct failure comes first, then ahead, then early
  // with its two checks in the order they failed.
  Assert(false, inTurn);
  ahead.replay();
  early.replay();
  early.replay();  // replayed once only
  EXPECT_TRUE(Asserts::gotAssert);
  std::string expected;
  for (TCheckSite site : {inTurn, onThread, kept, keptOnce}) expected += assertLine(site) + "\r\n";
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), expected);
  AssertOnce(false, "U7MAP", 7, keptOnce);
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), expected) << "the replayed check counts as logged once";
  Asserts::reset();
}

TEST(ExitChain, ClosingStepsRunOnceInReverseOrder) {
  Asserts::reset();
  std::string trace;
  // LibStart runs its first function at once and keeps the second for the end; a null first
  // function is skipped, but its closing step still counts.
  LibStart([&] { trace += "a"; }, [&] { trace += "A"; });
  LibStart(nullptr, [&] { trace += "B"; });
  LibStart([&] { trace += "c"; }, [&] { trace += "C"; });
  EXPECT_EQ(trace, "ac");
  EXPECT_EQ(exitChainDepth(), 3);
  // Takes just the newest closing step off the chain, leaving B and A for runExitChain(); a second
  // run finds the chain empty.
  LibExit();
  EXPECT_EQ(trace, "acC");
  runExitChain();
  runExitChain();
  EXPECT_EQ(trace, "acCBA");
  EXPECT_EQ(exitChainDepth(), 0);
}

TEST(Asserts, AFileErrorNamesTheOperationTheFileAndTheCode) {
  FileError e("open", "C:\\GAME\\STATIC\\U7MAP", 2);
  EXPECT_EQ(e.code(), 2);
  std::string report = e.what();
  EXPECT_NE(report.find("open"), std::string::npos);
  EXPECT_NE(report.find("C:\\GAME\\STATIC\\U7MAP"), std::string::npos);
  EXPECT_NE(report.find(" 2"), std::string::npos);
}

// A test program works in a scratch directory of its own, so that the logs of the checks that
// its tests fail on purpose never land in the checkout (or beside another test program running at
// the same time); the checkout keeps no log and ignores one.
TEST(TestRun, ATestProgramWorksInAScratchDirectoryOfItsOwnAndTheCheckoutIgnoresTheLog) {
  const fs::path here = fs::current_path();
  const auto inside = [&](const fs::path& tree) {
    // A path outside the tree comes out starting with .. and an unrelated one empty; the tree is
    // made canonical because the working directory has its links resolved.
    const fs::path rel = here.lexically_relative(fs::weakly_canonical(tree));
    return !rel.empty() && *rel.begin() != "..";
  };
  EXPECT_FALSE(inside(TARVELIN_SOURCE_DIR)) << here;
  EXPECT_FALSE(inside(TARVELIN_BUILD_DIR)) << here;
  EXPECT_TRUE(inside(fs::temp_directory_path())) << here;
  Asserts::reset();
  Assert(false);
  EXPECT_TRUE(fs::exists(here / "TARVELIN.LOG"));
  Asserts::reset();

  const std::string git = std::string("git -C '") + TARVELIN_SOURCE_DIR + "' ";
  if (runCommand(git + "rev-parse --is-inside-work-tree").code != 0) GTEST_SKIP() << "the sources are no git checkout";
  EXPECT_EQ(runCommand(git + "ls-files TARVELIN.LOG").out, "") << "TARVELIN.LOG is in the repository";
  EXPECT_EQ(runCommand(git + "check-ignore -q TARVELIN.LOG").code, 0) << "git does not ignore TARVELIN.LOG";
}
