#pragma once
// The front end of this system: the options that begin with "--" choose how the program meets
// the machine (window or headless, script, shots, scale) and are taken out of the command line
// before the program reads its own switches, so that "u7" is still the first argument.

#include <optional>
#include <string>
#include <vector>

#include "mods/ModJobs.h"

struct TFrontEnd {
  std::optional<std::string> gameDir;  // --game DIR
  std::optional<std::string> demo;     // --demo [DIR]: empty for the default place
  bool headless = false;               // --headless (also implied by --script)
  std::optional<std::string> script;   // --script FILE
  std::string shots = ".";             // --shots DIR
  int scale = 3;                       // --scale N
  bool fullscreen = false;             // --fullscreen
  bool help = false, version = false;  // --help, --version
  bool journal = false;                // --journal
  int undo = 0;                        // --undo N
  int redo = 0;                        // --redo N
  std::optional<std::string> atlas;    // --atlas DIR
  int lift = 0;                        // --lift N (1..16) for the atlas; 0: the game view's
  TModsRequest mods{};                 // --diff, --apply, --find, --stamp and their options
  std::vector<std::string> args;       // everything else, in order, for DoParams
};

// Takes the front end's options out of the arguments (argv[0] not included). A "--" alone ends
// them: whatever follows goes to the program untouched. Throws RunError (exit code 1) for an
// unknown option or a missing or bad value.
TFrontEnd parseFrontEnd(const std::vector<std::string>& argv);

std::string frontEndHelp();

// The program as started from the command line: gives the exit code.
int frontEndMain(int argc, char** argv);
