#pragma once
// The main program: the start of the modules in their fixed order, the command line with its
// console jobs, the mode loop over the screens, and the one place where every way out of the
// program ends (the exit chain, the report of a failure, the exit code).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mods/ModJobs.h"
#include "shell/Common.h"

// How a job ended, which says whether "done." closes its lines and gives the exit code.
enum class TJobEnd {
  done,         // "done.", exit code 0
  faultsFound,  // "done.", exit code 1: the job ran through and found faults in the data
  failed,       // no "done.", exit code 1: the job could not do what it was asked
};

// The exit code of a job or of the program that refused to go on (no game, a wrong option).
inline constexpr int EXIT_REFUSED = 1;

// A switch that runs one job on the console and ends the program.
struct TJob {
  const char* name;   // the switch in upper case, without its dash
  const char* title;  // written as "** title **" before the job
  const char* usage;  // the switch with its arguments and what it does, for --help
  // The job's own work and lines; arg1 and arg2 are the arguments after the switch (empty when
  // missing).
  std::function<TJobEnd(const std::string& arg1, const std::string& arg2)> work;
};

// The console jobs of the program, in the order of the switch table.
std::span<const TJob> programJobs();
// The job that a command-line argument names ("-check", "-MAP"), as DoParams reads it: nothing
// for an argument that is no switch, for -DEBUG and for a switch that names no job.
const TJob* switchJob(const std::string& arg, std::span<const TJob> jobs = programJobs());

// Writes a job's title line, "** title **".
void jobTitle(const std::string& title);
// Runs a job with its lines and ends the program with the job's exit code.
[[noreturn]] void runJob(const TJob& job, const std::string& arg1, const std::string& arg2);

// Reads the command line (the front end's own options already taken out): DEBUG sets `debug`,
// the first job switch runs its job and ends the program, everything else is skipped. A skipped
// switch that is no switch of the program is named on standard error ("--" options, which belong
// to the front end, and a dash alone are skipped silently).
void DoParams(const std::vector<std::string>& args, std::span<const TJob> jobs = programJobs());

// A function number as the usecode switches take it: hexadecimal digits after leading blanks,
// modulo 65,536. Nothing when the text is not entirely hexadecimal (or holds no digit).
std::optional<uint16_t> parseFunctionNumber(const std::string& text);

// A screen of the mode loop: runs until `content` no longer names its mode.
struct TScreen {
  TContent mode;
  void (*handler)();
};
std::span<const TScreen> programScreens();
// Hands control to the screen of `content` until a screen sets `terminate`; a mode without a
// screen ends the loop.
void modeLoop(std::span<const TScreen> screens = programScreens());

struct TStartOptions {
  std::optional<std::string> gameDir;  // the game directory for this run instead of TARVELIN.CFG
  bool listJournal = false;            // list the steps of the edit journal and end
  int undoSteps = 0;                   // take back this many steps of the edit journal and end
  int redoSteps = 0;                   // do this many undone steps again and end
  std::optional<std::string> atlasDir{};  // write the world atlas into this directory and end
  int atlasLift = 0;                   // its lift limit, 1..16; 0: the game view's
  TModsRequest mods{};                 // an edit list job to run instead of the editor
};

// The exit code of a job that Ctrl+C stopped (the atlas): 128 + SIGINT, as the shell gives it.
inline constexpr int EXIT_INTERRUPTED = 130;

// The console work on the edit journal (--journal, --undo N, --redo N): starts only the game
// directory, writes its lines, gives the exit code (1 when the undo or redo was refused).
int journalJob(const std::vector<std::string>& args, const TStartOptions& options);

// The start steps of the modules, in their fixed order.
void startModules(const std::vector<std::string>& args, const TStartOptions& options);
// The program's own first step after the modules: the display settings and the first mode.
void Init();
// Back to the text console at the end.
void Done();
// The whole run: modules, Init, DoParams, graphics, the mode loop, Done.
void Tarvelin(const std::vector<std::string>& args, const TStartOptions& options);

// Runs body as the program, and then the exit chain whichever way body ends; gives the exit code:
// 0 at the normal end, the code of ProgramExit, or the error code of a failure, whose one-line
// report is written to standard error after the exit chain has run.
int runProgram(const std::function<void()>& body);
