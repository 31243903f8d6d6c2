// A console job writing into a pipe, stopped from outside in the middle of its run (Ctrl+C,
// kill): the console's text that waited in its buffer is out before the program stops, and the
// program ends by the signal, as it would have without the console's buffer.
//
// The program runs in a child process (the program's own entry, frontEndMain) whose standard
// output is a pipe read here. At a chosen write-side step of the file layer the child tells this
// process and waits; the signal is sent from here while it waits.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/FrontEnd.h"
#include "support/TestSupport.h"

namespace {

int stepReached = -1;  // the child's end of the pipe that tells of the step

void tellAndWait() {
  const char c = 's';
  (void)!::write(stepReached, &c, 1);
  for (;;) ::pause();
}

struct TRun {
  std::string out;
  int status = 0;
};

// The program with these arguments, run in dir with standard output into a pipe. atStep >= 0:
// the child waits at that write-side step and gets `sig` there (0: it sends what waits the normal
// way there and ends, as a run that stopped there in order would have written).
TRun runProgramInChild(const fs::path& dir, std::vector<std::string> args, int64_t atStep = -1, int sig = 0) {
  int out[2], told[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0) return {"no pipe", -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    conForgetTerminal();
    resetShellState();
    stepReached = told[1];
    DosFiles::crashAfter = atStep;
    DosFiles::atCrash = sig != 0 ? tellAndWait : [] {
      conFlush();
      ::_exit(0);
    };
    args.insert(args.begin(), "tarvelin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::_exit(frontEndMain(static_cast<int>(argv.size()), argv.data()));
  }
  ::close(out[1]);
  ::close(told[1]);
  TRun run;
  bool outOpen = true, toldOpen = true;
  while (outOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {toldOpen ? told[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, 30000) <= 0) break;
    char buf[65536];
    if (fds[1].revents) {
      toldOpen = false;
      if (::read(told[0], buf, 1) == 1) ::kill(child, sig);
    }
    if (fds[0].revents) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) outOpen = false;
      else run.out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(out[0]);
  ::close(told[0]);
  ::waitpid(child, &run.status, 0);
  return run;
}

// The last characters of a console text, its line ends shown.
std::string tail(const std::string& text) {
  std::string shown;
  for (char c : text.substr(text.size() < 40 ? 0 : text.size() - 40)) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return shown;
}

TEST(StopSignals, AJobStoppedInTheMiddleHasWrittenWhatWaitedAndEndsByTheSignal) {
  TempDir dir;
  // A world whose last region file is damaged: the check logs its first failure late in its
  // run, when its labels have filled the console's buffer twice over.
  const fs::path game = dir / "game";
  copyTree(generatedWorld("bg", "small"), game);
  writeFileBytes(game / "GAMEDAT" / "U7IREG8F", {0x07, 0x01});
  fs::create_directories(dir / "map");
  struct TJobCase {
    const char* what;
    std::vector<std::string> args;
    int64_t step;  // where it is stopped
  };
  const std::vector<TJobCase> jobs = {
      {"-MAP at its first write", {"--game", game.string(), "-MAP", (dir / "map").string()}, 0},
      {"-CHECK at its first line of the log", {"--game", game.string(), "-CHECK"}, 0},
  };
  for (const TJobCase& job : jobs) {
    const TRun whole = runProgramInChild(dir.path(), job.args);
    ASSERT_TRUE(WIFEXITED(whole.status)) << job.what << whole.out;
    const TRun upToThere = runProgramInChild(dir.path(), job.args, job.step);
    ASSERT_TRUE(WIFEXITED(upToThere.status) && WEXITSTATUS(upToThere.status) == 0) << job.what;
    ASSERT_EQ(whole.out.compare(0, upToThere.out.size(), upToThere.out), 0) << job.what;
    ASSERT_LT(upToThere.out.size(), whole.out.size()) << job.what << ": the step is before the end";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      const TRun stopped = runProgramInChild(dir.path(), job.args, job.step, sig);
      EXPECT_TRUE(WIFSIGNALED(stopped.status) && WTERMSIG(stopped.status) == sig)
          << job.what << ", " << strsignal(sig) << ": status " << stopped.status;
      EXPECT_TRUE(stopped.out == upToThere.out)
          << job.what << ", " << strsignal(sig) << ": " << stopped.out.size() << " bytes, not " << upToThere.out.size()
          << ", ending in \"" << tail(stopped.out) << "\" instead of \"" << tail(upToThere.out) << "\"";
    }
  }
}

}  // namespace
