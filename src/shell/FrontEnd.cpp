/*
 * Turns the command line into one run of the program and gives its exit code. frontEndMain has
 * parseFrontEnd sort the arguments into a TFrontEnd: what begins with "--" is read here, the rest
 * is kept in order in args for the program. Each value is checked as it is read, and the rules
 * between options are checked after the loop, when their order no longer matters. A refusal
 * travels as a RunError up to frontEndMain, which prints it and returns its code. Otherwise help,
 * version and the demo world are dealt with first, and then a platform is made, installed and
 * handed to Tarvelin for as long as the program runs.
 */
#include "shell/FrontEnd.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "graphics/HeadlessPlatform.h"
#include "graphics/Mouse.h"
#include "graphics/SdlPlatform.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/DemoWorld.h"
#include "shell/Tarvelin.h"
#include "shell/Version.h"

namespace {

// Throws and never returns, so the value readers below can call it in the middle of an expression
// or a branch and go on as if the value were good.
[[noreturn]] void usageError(const std::string& why) {
  throw RunError(EXIT_REFUSED, "tarvelin: " + why + " (see tarvelin --help)");
}

int scaleValue(const std::string& v) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars must stop exactly at the end of the text, so "3x" is refused as well as "x". An
  // empty value or one too large for an int comes back as an error in ec, and a leading "+" is not
  // accepted.
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > SdlPlatform::MAX_SCALE)
    usageError("--scale takes a whole number from 1 to " + std::to_string(SdlPlatform::MAX_SCALE));
  return n;
}

// Shared by --undo and --redo, hence the option's name for the message. The least value is 1,
// which leaves 0 in TFrontEnd free to mean that the option was not given.
int stepCount(const std::string& option, const std::string& v) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1)
    usageError(option + " takes a number of steps, 1 or more");
  return n;
}

int liftValue(const std::string& v) {
  // As with the step counts, 0 is refused, so parseFrontEnd can take a lift other than 0 as proof
  // that --lift was given.
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 16) usageError("--lift takes a lift limit from 1 to 16");
  return n;
}

// A tile coordinate or size as T takes it: hexadecimal, 0 to C00.
int32_t tileValue(const std::string& option, const std::string& v) {
  int32_t n = 0;
  // Base 16 without a prefix: "1F" gives 31, while "0x1F" stops at the x after reading 0 and is
  // refused for its unread rest.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 16);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 0xC00)
    usageError(option + " takes tile coordinates in hexadecimal (0 to BFF)");
  return n;
}

// The options of edit lists, once all are read: only the options that their job takes.
void checkModsOptions(const TFrontEnd& fe) {
  using K = TModsRequest::TKind;
  const TModsRequest& m = fe.mods;
  // A kind of none fails these tests too, so --output, --dry-run, --at or --chunks without any job
  // is refused here and not silently ignored.
  if (m.output && m.kind != K::diff && m.kind != K::find && m.kind != K::stamp)
    usageError("--output goes with --diff, --find or --stamp");
  if (m.kind == K::stamp && !m.output) usageError("--stamp writes its stamp to --output FILE");
  if ((m.dryRun || m.atGiven) && m.kind != K::apply) usageError("--dry-run and --at go with --apply");
  if (m.chunks && m.kind != K::stamp) usageError("--chunks goes with --stamp");
  // The demo counts as a game of its own here because its directory is put into gameDir only
  // later, in frontEndMain.
  if (m.kind != K::none && !fe.gameDir && !fe.demo) usageError("--diff, --apply, --find and --stamp need --game DIR or --demo");
}

// A run does one job. Of the program's switches the first that names one runs and the rest go
// unread; a job of these options goes alone, with no other job of them and no such switch.
class TJobsGiven {
 public:
  // Every occurrence is recorded, so the same job option given twice, such as --undo 1 --undo 2,
  // is refused as two jobs.
  void option(const std::string& name) { jobs_.push_back(name); }
  // An argument for the program's switches.
  void argument(const std::string& arg) {
    // Once a switch has named a job the later arguments are not looked at, so several switches add
    // one entry at most and never conflict with each other.
    if (switched_) return;
    if (const TJob* job = switchJob(arg)) {
      jobs_.push_back(std::string("-") + job->name);
      switched_ = true;
    }
  }
  // Called once the whole line is read, so a job option and a switch conflict in either order. The
  // message names the first two jobs in the order they were given.
  void check() const {
    if (jobs_.size() > 1) usageError(jobs_[0] + " and " + jobs_[1] + " are two jobs");
  }

 private:
  std::vector<std::string> jobs_;  // in the order given
  bool switched_ = false;
};

std::unique_ptr<Platform> makePlatform(const TFrontEnd& fe) {
  // The options are passed by position, so their order must follow TSdlOptions. A headless run
  // makes no use of scale or fullscreen.
  if (!fe.headless) return std::make_unique<SdlPlatform>(TSdlOptions{fe.scale, fe.fullscreen, fe.shots});
  THeadlessOptions options;
  options.shotsDir = fe.shots;
  // parseFrontEnd sets headless together with script, so a script given there always gets here.
  if (fe.script) return HeadlessPlatform::fromFile(*fe.script, options);
  return std::make_unique<HeadlessPlatform>("", options);
}

}  // namespace

TFrontEnd parseFrontEnd(const std::vector<std::string>& argv) {
  TFrontEnd fe;
  TJobsGiven jobs;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A single "-" switch, a plain word and an empty argument all pass through unchanged. The size
    // test comes first because a[1] needs two characters.
    if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
      fe.args.push_back(a);
      jobs.argument(a);
      continue;
    }
    if (a == "--") {
      // The rest is copied without being read as options, but it is still shown to the job check:
      // a job switch after "--" conflicts with a job option before it.
      fe.args.insert(fe.args.end(), argv.begin() + static_cast<long>(i) + 1, argv.end());
      for (size_t k = i + 1; k < argv.size(); ++k) jobs.argument(argv[k]);
      break;
    }
    // "--name value" or "--name=value"
    std::string name = a, inlineValue;
    bool hasInline = false;
    // Only the first "=" divides, so a value may hold more of them: "--game=A=B" gives the name
    // --game and the value "A=B".
    if (size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    // Takes the next argument whatever it looks like, even one that begins with "--". Moving i
    // forward, which the lambda holds by reference, keeps the loop from reading that argument
    // again as an option.
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= argv.size()) usageError(name + " needs a value");
      return argv[++i];
    };
    // An option of several values: the first may be inline, the others follow.
    auto values = [&](size_t count) {
      std::vector<std::string> v{value()};
      // Without this each further call of value() would give the inline text again: "--at=10 20"
      // would read 10 twice and leave 20 behind as a program argument.
      hasInline = false;
      while (v.size() < count) v.push_back(value());
      return v;
    };
    auto flag = [&]() {
      if (hasInline) usageError(name + " takes no value");
      return true;
    };
    // Only options that are jobs by themselves are recorded. --lift, --output, --at and the like
    // belong to a job and are checked against it after the loop.
    if (name == "--journal" || name == "--undo" || name == "--redo" || name == "--atlas" || name == "--diff" ||
        name == "--apply" || name == "--find" || name == "--stamp")
      jobs.option(name);
    if (name == "--game") fe.gameDir = value();
    else if (name == "--headless") fe.headless = flag();
    else if (name == "--script") fe.script = value(), fe.headless = true;
    else if (name == "--shots") fe.shots = value();
    else if (name == "--scale") fe.scale = scaleValue(value());
    else if (name == "--fullscreen") fe.fullscreen = flag();
    else if (name == "--help") fe.help = flag();
    else if (name == "--version") fe.version = flag();
    else if (name == "--journal") fe.journal = flag();
    else if (name == "--undo") fe.undo = stepCount(name, value());
    else if (name == "--redo") fe.redo = stepCount(name, value());
    else if (name == "--atlas") fe.atlas = value();
    else if (name == "--lift") fe.lift = liftValue(value());
    else if (name == "--diff" || name == "--apply" || name == "--find" || name == "--stamp") {
      using K = TModsRequest::TKind;
      // The last case needs no test of its own, since the enclosing condition lets only these four
      // names in.
      fe.mods.kind = name == "--diff" ? K::diff : name == "--apply" ? K::apply : name == "--find" ? K::find : K::stamp;
      if (fe.mods.kind != K::stamp) {
        fe.mods.what = value();
      } else {
        std::vector<std::string> v = values(4);
        // The four values are hexadecimal and keep the order X, Y, W, H: "--stamp 10 20 8 8"
        // stores 16, 32, 8, 8.
        for (size_t k = 0; k < v.size(); ++k) fe.mods.area[k] = tileValue(name, v[k]);
      }
    }
    else if (name == "--at") {
      std::vector<std::string> v = values(2);
      // A flag of its own is needed because 0 is a valid coordinate, so atX and atY cannot show
      // whether --at was given.
      fe.mods.atGiven = true;
      fe.mods.atX = tileValue(name, v[0]);
      fe.mods.atY = tileValue(name, v[1]);
    }
    else if (name == "--output") fe.mods.output = value();
    else if (name == "--dry-run") fe.mods.dryRun = flag();
    else if (name == "--chunks") fe.mods.chunks = flag();
    // The directory of --demo is optional: the next argument when it is no option or switch.
    else if (name == "--demo") fe.demo = hasInline ? inlineValue : (i + 1 < argv.size() && !argv[i + 1].empty() && argv[i + 1][0] != '-') ? argv[++i] : "";
    else usageError("unknown option " + name);
  }
  // Tests whether both were given, whatever they name. It has to happen here, since frontEndMain
  // later writes the demo's directory over gameDir.
  if (fe.demo && fe.gameDir) usageError("--demo and --game name two games");
  // Comes before the job check, which would refuse the same pair with its more general message.
  if (fe.undo && fe.redo) usageError("--undo and --redo go in two runs");
  jobs.check();
  if (fe.lift && !fe.atlas) usageError("--lift is the lift limit of --atlas");
  checkModsOptions(fe);
  return fe;
}

std::string frontEndHelp() {
  std::string help = std::string("Tarvelin ") + TARVELIN_VERSION +
         ", world editor for Ultima VII: The Black Gate and Serpent Isle\n"
         "\n"
         "usage: tarvelin [options] [u7] [switches]\n"
         "\n"
         "Options of this system:\n"
         "  --game DIR     the game directory for this run (TARVELIN.CFG is neither read nor written)\n"
         "  --demo [DIR]   the generated demo world in DIR (default $XDG_DATA_HOME/tarvelin/demo or\n"
         "                 ~/.local/share/tarvelin/demo), made there first when it is missing;\n"
         "                 TARVELIN.CFG is left alone\n"
         "  --scale N      window size in multiples of 320 x 200, 1 to 16 (default 3)\n"
         "  --fullscreen   the whole screen instead of a window\n"
         "  --headless     no window: a virtual clock, input from a script\n"
         "  --script FILE  the script of a headless run (implies --headless)\n"
         "  --shots DIR    where the script's shots and the window's F12 pictures go (default: the\n"
         "                 working directory)\n"
         "  --journal      list the steps of the game's edit journal TARVELIN.JNL\n"
         "  --undo N       take back the last N steps, those that Ctrl+Z would take back one after\n"
         "                 the other\n"
         "  --redo N       do again the last N steps undone, as Ctrl+Y would\n"
         "  --atlas DIR    write the world atlas into DIR: a web page of the whole world as the\n"
         "                 game view draws it, with its NPCs, eggs and containers (Ctrl+C stops it\n"
         "                 and writes nothing); DIR is new, empty or an earlier atlas\n"
         "  --lift N       the atlas's lift limit, 1 to 16 (default 5, as the game view starts)\n"
         "  --diff OLD     write the edit list that turns the game OLD into this one (--output FILE\n"
         "                 instead of standard output); reads only\n"
         "  --apply LIST   check every edit of LIST against the game, then make them all as one step\n"
         "                 (--dry-run: only check); a stamp needs --at X Y, its top-left tile (hex)\n"
         "  --find WHAT    list the items matching WHAT as changes to edit and --apply (--output FILE)\n"
         "  --stamp X Y W H  write the stamp of W x H tiles from X, Y (hex) to --output FILE\n"
         "                 (--chunks: with the chunk templates under it)\n"
         "  --help, --version\n"
         "  --             ends the options: what follows goes to the switches untouched\n"
         "\n"
         "Switches of the program (letter case ignored):\n"
         "  -DEBUG                  extra checks and displays\n";
  // The lines for the job switches come from programJobs(), so a job added there shows up in the
  // help without a change to this text.
  for (const TJob& job : programJobs()) help += std::string("  ") + job.usage + "\n";
  help += "A first argument u7 uses the game in D:\\ULTIMA7\\ (drive D: is $TARVELIN_DRIVE_D).\n"
          "A run does one job: of several switches the first runs; --journal, --undo, --redo, --atlas,\n"
          "--diff, --apply, --find and --stamp go alone, without another of them or a switch.\n"
          "\n"
          "Exit codes:\n"
          "  0      done\n"
          "  1      the program refused or the job found faults: a wrong option, a game never played\n"
          "         or in use by another run, a function that is not there, a check that marked a\n"
          "         unit \" - Error!\", drive D: not mapped, an output onto Tarvelin's own files, an\n"
          "         edit list that cannot be read or does not fit (nothing written), nothing to undo\n"
          "  130    the atlas stopped by Ctrl+C (nothing written)\n"
          "  203    out of memory\n"
          "  128+n  as the shell shows a run stopped by signal n (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP);\n"
          "         the window takes Ctrl+C and SIGTERM as its close (0)\n"
          "  other  the operating system's error code of the file error that ended the run, named in\n"
          "         a one-line report on standard error (2 a missing file, 13 no permission, 28 a full\n"
          "         disk, ...); a file error whose code is 1 is told from a refusal by that report;\n"
          "         also the code of a standard output that did not take all the lines (28 > /dev/full,\n"
          "         9 >&-, 32 a reader gone while SIGPIPE is ignored): the job ran to its end, its\n"
          "         lines are lost, and a run that ends with another code keeps it\n"
          "\n"
          "The settings (TARVELIN.INI beside the game), the files, the keys of every screen and the\n"
          "edit lists: man tarvelin.\n";
  return help;
}
int frontEndMain(int argc, char** argv) {
  openStandardFiles();
  installStopSignals();
  TFrontEnd fe;
  try {
    fe = parseFrontEnd(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const RunError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return e.code();
  }
  // The whole line has been parsed by now, so a wrong option beside --help is reported in place of
  // the help. With --version as well, the help wins.
  if (fe.help) {
    stdConsole().write(frontEndHelp());
    // The exit code is what conEndOutput returns and not a plain 0: the help text lists codes for
    // a standard output that did not take all the lines.
    return conEndOutput(0);
  }
  if (fe.version) {
    stdConsole().write(std::string("Tarvelin ") + TARVELIN_VERSION + "\n");
    return conEndOutput(0);
  }
  if (fe.demo) {
    try {
      // From here on the demo is an ordinary game directory, and the rest of the run reads only
      // gameDir. This stands outside runProgram, so a RunError needs its own handler.
      fe.gameDir = prepareDemoWorld(*fe.demo);
    } catch (const RunError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return e.code();
    }
  }
  // Declared outside the lambda so that the platform outlives the program's run and can still be
  // asked for its report. It stays null when makePlatform throws, and the cast below then gives
  // null too.
  std::unique_ptr<Platform> machine;
  int code = runProgram([&] {
    machine = makePlatform(fe);
    // Hands over a bare pointer while machine keeps the ownership.
    installPlatform(machine.get());
    // Passed by position: undo and redo are both int, so swapping them would still compile.
    Tarvelin(fe.args, TStartOptions{fe.gameDir, fe.journal, fe.undo, fe.redo, fe.atlas, fe.lift, fe.mods});
  });
  // Withdraws the installed pointer before machine is destroyed at the return, so that it is not
  // left pointing at a dead object.
  installPlatform(nullptr);
  // A script that the program's end cut short says so; the run itself ended as it should.
  if (auto* headless = dynamic_cast<HeadlessPlatform*>(machine.get()))
    if (std::string left = headless->leftOverReport(); !left.empty()) std::fprintf(stderr, "%s\n", left.c_str());
  return code;
}
