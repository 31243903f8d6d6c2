/*
 * Checks how the program starts, runs and ends: the job switches on the command line, the loop
 * over screens, the chain of closing steps, and the whole start-up on a tiny game written to a
 * temporary directory. The switch tests feed DoParams a table of fake jobs that record what they
 * were given. The later tests run Tarvelin or its modules inside this process with a scripted
 * headless console, and the last one launches the built binary. Nearly all of them touch global
 * state such as Common::debug, Common::content and the exit chain, so a test has to start from a
 * reset state and leave no closing step behind.
 */
#include "shell/Tarvelin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Journal.h"
#include "shell/Cache.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

// Resets the shell's global state on both sides of a test, so neither a leftover from an earlier
// test nor a failure halfway through this one reaches the next.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { resetShellState(); }
  void TearDown() override { resetShellState(); }
};

// A job table whose CHECK notes whether debug was set when it ran and what it was given.
struct JobProbe {
  // Counted by all three jobs, so a value of 1 also proves that no second job ran.
  int runs = 0;
  bool debugSeen = false;
  // The dash means "never run": a job started without arguments overwrites it with an empty
  // string, and the two cases stay distinct.
  std::string arg1 = "-", arg2 = "-";
  // The jobs capture this, so the probe must outlive the table. The three differ in how they end,
  // which is what decides the exit code and the closing "done." line: done, failed and
  // faultsFound.
  std::vector<TJob> jobs() {
    return {{"CHECK", "Checking data integrity", "-CHECK",
             [this](const std::string& a, const std::string& b) {
               ++runs;
               debugSeen = Common::debug;
               arg1 = a;
               arg2 = b;
               conWriteLn("checked");
               return TJobEnd::done;
             }},
            {"DISASM", "Disassembling usecode function", "-DISASM", [this](const std::string&, const std::string&) {
               ++runs;
               conWriteLn("Error! Invalid function number");
               return TJobEnd::failed;
             }},
            {"MAP", "Generating map picture", "-MAP", [this](const std::string&, const std::string&) {
               ++runs;
               conWriteLn("marked - Error!");
               return TJobEnd::faultsFound;
             }}};
  }
};

// DoParams with the probe's table; gives the exit code of the job that ended it, -1 if none did.
int doParams(JobProbe& probe, const std::vector<std::string>& args) {
  auto jobs = probe.jobs();
  try {
    DoParams(args, jobs);
  } catch (const ProgramExit& e) {
    // DoParams leaves by this exception once a job has run, even a successful one with code 0; a
    // plain return means that no job switch was found.
    return e.code;
  }
  return -1;
}

// The least of a game that the program starts on: every file of the start-up, empty of content,
// and palette 0 with colour 1 a bright red.
void makeGame(const fs::path& dir) {
  // The sizes come to 10752, 1572864 and 73728 bytes. The files are all zeros, so only their
  // lengths matter to the start.
  constexpr size_t TFA_BYTES = 3072 * 3 + 3072 / 2, CHUNK_BYTES = 3072 * 512, MAP_BYTES = 144 * 512;
  fs::create_directories(dir / "GAMEDAT");
  fs::create_directories(dir / "STATIC");
  writeFileBytes(dir / "GAMEDAT" / "U7IBUF.DAT", {0});
  writeFileBytes(dir / "GAMEDAT" / "ITEMNODE.DAT", std::vector<uint8_t>(2059));
  writeFileBytes(dir / "GAMEDAT" / "U7NBUF.DAT", std::vector<uint8_t>(356 * 105));
  writeFileBytes(dir / "STATIC" / "TFA.DAT", std::vector<uint8_t>(TFA_BYTES));
  writeFileBytes(dir / "STATIC" / "U7CHUNKS", std::vector<uint8_t>(CHUNK_BYTES));
  writeFileBytes(dir / "STATIC" / "U7MAP", std::vector<uint8_t>(MAP_BYTES));
  writeFlexFile(dir / "STATIC" / "TEXT.FLX", {{'x', 0}});
  writeFlexFile(dir / "STATIC" / "SHAPES.VGA", std::vector<std::vector<uint8_t>>(400));
  writeFlexFile(dir / "STATIC" / "XFORM.TBL", std::vector<std::vector<uint8_t>>(17, std::vector<uint8_t>(256)));
  writeFlexFile(dir / "STATIC" / "FONTS.VGA", {{}});  // the side panel's title
  std::vector<uint8_t> palette(768);
  // A colour takes three bytes, so colour 1 begins at byte 3 with its red part. The prompt test
  // looks for this 63 in the machine's palette.
  palette[3] = 63;
  writeFlexFile(dir / "STATIC" / "PALETTES.FLX", {palette});
}

}  // namespace

TEST_F(ProgramTest, DebugCountsOnlyBeforeTheJobSwitch) {
  RecordingConsole con;
  struct Case {
    std::vector<std::string> args;
    bool debug;
  } cases[] = {{{"-debug", "-check"}, true}, {{"-check", "-debug"}, false}, {{"-DeBuG", "-CHECK"}, true}};
  for (const auto& c : cases) {
    // The flag is global and the first case leaves it set; without this line the second case,
    // where -debug comes after the job and is merely its argument, would see true.
    Common::debug = false;
    JobProbe probe;
    EXPECT_EQ(doParams(probe, c.args), 0);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.debugSeen, c.debug) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(ProgramTest, OnlyTheFirstJobRunsWithTheArgumentsAfterIt) {
  RecordingConsole con;
  JobProbe probe;
  // The first four words are passed over, -check is the first job found, and the two words after
  // it become its arguments. So -disasm is handed over as text and its job does not start.
  EXPECT_EQ(doParams(probe, {"u7", "", "-", "-nothing", "-check", "one", "-disasm"}), 0);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(probe.arg1, "one");
  EXPECT_EQ(probe.arg2, "-disasm");
  EXPECT_EQ(con.out, "** Checking data integrity **\nchecked\ndone.\n");
  JobProbe late;
  EXPECT_EQ(doParams(late, {"-check"}), 0);
  EXPECT_EQ(late.arg1, "");
  EXPECT_EQ(late.arg2, "");
}

TEST_F(ProgramTest, WithoutAJobSwitchDoParamsReturns) {
  JobProbe probe;
  // "check" lacks its dash and so is no switch. The -debug at the end still counts, since no job
  // came before it.
  EXPECT_EQ(doParams(probe, {"u7", "-", "--", "check", "-debug"}), -1);
  EXPECT_EQ(probe.runs, 0);
  EXPECT_TRUE(Common::debug);
}

TEST_F(ProgramTest, AFailedJobClosesWithoutDoneAndAJobThatFoundFaultsWithIt) {
  struct Case {
    const char* sw;
    int code;
    const char* out;
  } cases[] = {
      {"-disasm", 1, "** Disassembling usecode function **\nError! Invalid function number\n"},
      {"-map", 1, "** Generating map picture **\nmarked - Error!\ndone.\n"},
      {"-check", 0, "** Checking data integrity **\nchecked\ndone.\n"},
  };
  for (const Case& c : cases) {
    // A new console for each case, so its text holds the output of that one job alone.
    RecordingConsole con;
    JobProbe probe;
    EXPECT_EQ(doParams(probe, {c.sw, "zz"}), c.code) << c.sw;
    EXPECT_EQ(con.out, c.out);
  }
}

TEST_F(ProgramTest, SwitchesThatTheProgramLacksAreNamedOnStandardErrorAndSkipped) {
  RecordingConsole con;
  JobProbe probe;
  testing::internal::CaptureStderr();
  EXPECT_EQ(doParams(probe, {"u7", "-chek", "-", "--", "--demo", "x", "-debug", "-H", "-check", "-later"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unknown switch -chek (tarvelin --help lists them)\n"
            "Unknown switch -H (tarvelin --help lists them)\n")
      << "options of the front end, a dash alone and what follows the job are not switches";
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(probe.debugSeen);
}

// Leading blanks are skipped, while an empty or blank text, a sign or a stray letter gives no
// number. Larger values keep their low 16 bits: 12345 hexadecimal becomes 2345.
TEST_F(ProgramTest, FunctionNumbersAreHexadecimalModulo64K) {
  struct Case {
    const char* text;
    std::optional<uint16_t> want;
  } cases[] = {{"4d2", 0x4D2}, {"  FFFF", 0xFFFF}, {"12345", 0x2345}, {"12g", std::nullopt},
               {"", std::nullopt}, {"   ", std::nullopt}, {"0", 0}, {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseFunctionNumber(c.text), c.want) << c.text;
}

TEST_F(ProgramTest, TheModeLoopRunsScreensUntilOneTerminates) {
  // Static because the screens' lambdas capture nothing and could not reach a local variable.
  static std::string trace;
  trace.clear();
  const TScreen screens[] = {
      {entireMap, [] { trace += "E"; Common::content = zoomedMap; }},
      {zoomedMap, [] { trace += "Z"; Common::content = trace.size() < 4 ? entireMap : terminate; }},
  };
  Common::content = entireMap;
  // Each screen picks the next by setting Common::content. The zoomed map goes back while the
  // trace is shorter than four letters: after "EZ" it chooses the entire map, after "EZEZ" it
  // terminates.
  modeLoop(screens);
  EXPECT_EQ(trace, "EZEZ");
  trace.clear();
  // A mode without a screen must end the loop and leave content at terminate, not spin forever.
  Common::content = gameView;  // no screen for it
  modeLoop(screens);
  EXPECT_EQ(trace, "");
  EXPECT_EQ(Common::content, terminate);
}

TEST_F(ProgramTest, InitSetsTheDisplayDefaultsAndTheFirstMode) {
  // Both values start out different from the expected ones, so the checks pass only if Init itself
  // sets them.
  Common::liftLimit = 0;
  Common::content = terminate;
  Init();
  EXPECT_EQ(Common::liftLimit, 5);
  EXPECT_EQ(Common::content, entireMap);
  EXPECT_TRUE(Common::hasFlag(showFixed) && Common::hasFlag(showMoveable) && Common::hasFlag(showNPC) &&
              Common::hasFlag(allowMouseMove));
  EXPECT_FALSE(Common::hasFlag(clipOnly));
}

// The four ways out are a normal return, an exit with code 0, an exit with code 1 and a file
// error, whose code 2 becomes the exit code. The steps run last registered first, hence "BA".
TEST_F(ProgramTest, TheExitChainRunsOnEveryWayOutBeforeTheReport) {
  struct Case {
    std::function<void()> end;
    int code;
    const char* report;
  } cases[] = {
      {[] {}, 0, ""},
      {[] { throw ProgramExit{0}; }, 0, ""},
      {[] { throw ProgramExit{1}; }, 1, ""},
      {[] { DosFile::open("NO\\SUCH\\U7MAP"); }, 2, "Runtime error 2: cannot open NO/SUCH/U7MAP"},
  };
  for (const auto& c : cases) {
    std::string trace;
    testing::internal::CaptureStderr();
    int code = runProgram([&] {
      LibStart(nullptr, [&] { trace += "A"; std::fputs("<closing A>", stderr); });
      LibStart(nullptr, [&] { trace += "B"; });
      c.end();
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trace, "BA");
    EXPECT_EQ(exitChainDepth(), 0);
    if (*c.report) {
      // Position 0 shows that step A wrote to standard error before the error report did.
      EXPECT_EQ(err.find("<closing A>"), 0u) << "the chain runs before the report: " << err;
      EXPECT_NE(err.find(c.report), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "<closing A>");
    }
  }
}

TEST_F(ProgramTest, AFailingClosingStepStopsNoOtherStep) {
  std::string trace;
  testing::internal::CaptureStderr();
  int code = runProgram([&] {
    LibStart(nullptr, [&] { trace += "A"; });
    // B notes its letter and then fails with code 5. A, registered earlier and therefore run
    // later, must still get its turn, and the 5 becomes the exit code of a run that otherwise went
    // well.
    LibStart(nullptr, [&] { trace += "B"; fileError("close", "U7MAP", 5); });
    LibStart(nullptr, [&] { trace += "C"; });
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace, "CBA");
  EXPECT_EQ(code, 5);
  EXPECT_NE(err.find("close U7MAP"), std::string::npos);
}

TEST_F(ProgramTest, TheConfigurationPromptIsAnsweredThroughTheHeadlessConsole) {
  TempDir work(true);
  makeGame(work / "MyGame");
  // The line answers the directory prompt and the key answers "Press any key". The directory on
  // disk is MyGame, so the start also has to find it whatever the case of its letters, and the
  // name is saved as typed.
  ScopedHeadless h("line mygame\nkey Enter\n");
  int code = runProgram([] { Tarvelin({}, {}); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFileText(work / "TARVELIN.CFG"), "mygame\r\n");
  EXPECT_EQ(h.machine.transcript(),
            "\n** Initializing Tarvelin 1.9c **\n"
            "Type the U7 directory: (e.g: C:\\SERPENT)\n"
            "mygame\n"
            "Directory saved in TARVELIN.CFG. Press any key\n"
            "Loading MAPCOORDS.DAT\n"
            "Loading TFA.DAT\n"
            "Loading SHAPES.VGA\n"
            "Loading XFORM.TBL\n"
            "Loading TEXT.FLX\n"
            "Loading ITEMNODE.DAT\n"
            "Loading U7NBUF.DAT\n"
            "Loading U7IBUF.DAT\n"
            "Loading U7CHUNKS\n"
            "Loading U7MAP\n"
            "Loading IDENTITY\n"
            "** Starting Tarvelin 1.9c **\n");
  EXPECT_FALSE(h.machine.inGraphics()) << "the end returns to the text console";
  EXPECT_EQ(U7Files::mainDir, "mygame\\");
  EXPECT_EQ(h.machine.palette()[1].red, 63) << "palette 0 of the game was set";
  EXPECT_EQ(exitChainDepth(), 0);
}

TEST_F(ProgramTest, TheModulesThatKeepFilesOpenCloseInReverseOrderOfTheirStart) {
  TempDir work(true);
  makeGame(work / "game");
  ScopedHeadless h("");
  // Called outside runProgram, so nothing unwinds the exit chain by itself; the loop below does it
  // one step at a time.
  startModules({}, {(work / "game").string()});
  auto open = [] {
    return std::string(RegsFile::regionsFile ? "R" : "-") + (ChnkFile::chunksFile ? "C" : "-") +
           (Texts::textFile.isOpen() ? "T" : "-") + (Shapes::shapeFile ? "S" : "-") +
           (Journal::isOpen() ? "J" : "-");
  };
  // One letter for each module that holds a file open, a dash once it is closed. The first state
  // is taken before any step, so five closings give six states.
  std::vector<std::string> states{open()};
  while (exitChainDepth() > 0) {
    LibExit();
    states.push_back(open());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"RCTSJ", "-CTSJ", "--TSJ", "---SJ", "----J", "-----"}));
}

TEST_F(ProgramTest, TheMemoryBudgetIsTakenFromItsSettingAtTheStart) {
  TempDir work(true);
  makeGame(work / "game");
  constexpr uint32_t KILOBYTES = 3000;
  ::setenv("TARVELIN_MEMORY", std::to_string(KILOBYTES).c_str(), 1);
  // A known starting value, so the budget checked at the end can only come from the setting: 3000
  // kilobytes are 3072000 bytes.
  Cache::setBudget(Cache::DEFAULT_BUDGET);
  ScopedHeadless h("");
  int code = runProgram([&] { Tarvelin({}, {(work / "game").string()}); });
  ::unsetenv("TARVELIN_MEMORY");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Cache::budget(), KILOBYTES * 1024);
}

TEST_F(ProgramTest, AMissingGameFileEndsTheStartWithItsErrorCode) {
  TempDir work(true);
  makeGame(work / "game");
  // U7MAP is opened late in the start, after other modules have registered their closing steps, so
  // the failure also tests that those steps run.
  fs::remove(work / "game" / "STATIC" / "U7MAP");
  ScopedHeadless h("");
  testing::internal::CaptureStderr();
  int code = runProgram([&] { Tarvelin({}, {(work / "game").string()}); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("cannot open " + (work / "game").string() + "/STATIC/U7MAP ("), std::string::npos) << err;
  EXPECT_EQ(h.machine.transcript().find("Starting"), std::string::npos);
  EXPECT_EQ(exitChainDepth(), 0) << "the modules opened before were closed";
}

TEST_F(ProgramTest, AScriptThatEndsAtThePromptEndsTheProgramWithoutSavingIt) {
  TempDir work(true);
  // With an empty script the prompt gets no answer. That counts as an orderly end with code 0, and
  // no configuration file may be written for a directory nobody typed.
  ScopedHeadless h("");
  EXPECT_EQ(runProgram([] { Tarvelin({}, {}); }), 0);
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
}

TEST_F(ProgramTest, AGameNeverPlayedEndsTheRunWithExitCode1BeforeGraphics) {
  TempDir work(true);
  // Both directories exist but hold no files, so the start stops at the check for a played game
  // and not at a file that cannot be opened.
  fs::create_directories(work / "game" / "GAMEDAT");
  fs::create_directories(work / "game" / "STATIC");
  ScopedHeadless h("");
  EXPECT_EQ(runProgram([&] { Tarvelin({}, {(work / "game").string()}); }), 1);
  EXPECT_NE(h.machine.transcript().find("Error! You must run and play the game once before using Tarvelin\n"),
            std::string::npos);
  EXPECT_EQ(h.machine.transcript().find("Starting"), std::string::npos);
}

// Runs in a process of its own, so it needs no reset of the shell state. Standard error goes to a
// file in the current directory, read back from the temporary one, to show that the message
// appears on both streams while the title appears on standard output only.
TEST(ProgramBinary, AGameWithoutU7IbufDatPrintsTheMessageAndExits1) {
  TempDir work(true);
  fs::create_directories(work / "game" / "STATIC");
  const CommandRun r = runCommand(std::string("(") + TARVELIN_BINARY + " --headless --game '" +
                                  (work / "game").string() + "' 2>stderr.txt)");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "\n** Initializing Tarvelin 1.9c **\nError! You must run and play the game once before using Tarvelin\n");
  EXPECT_EQ(readFileText(work / "stderr.txt"), "Error! You must run and play the game once before using Tarvelin\n");
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
}
