// When the console's text reaches standard output: kept back while it is a file or a pipe (until
// a prompt, a report on standard error or the end), and on a terminal sent within a moment even
// when nothing is written after it; and sent whatever ends the program (a stop signal, an
// exception that nothing catches, exit).

#include "shell/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace {

// Standard output (or another descriptor) pointed at fd for the life of the object.
class Redirected {
 public:
  Redirected(int target, int fd) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(fd, target_);
    conForgetTerminal();
  }
  ~Redirected() {
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
    conForgetTerminal();
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int target_, saved_;
};

std::string fileText(const fs::path& p) { return readFileText(p); }

}  // namespace

TEST(Console, IntoAFileTheTextWaitsForAPromptAReportOrTheEnd) {
  TempDir dir;
  const fs::path out = dir / "out.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    Redirected stdoutToFile(STDOUT_FILENO, fd);
    Redirected stderrToFile(STDERR_FILENO, fd);
    conWriteLn("Checking U7MAP");
    for (int r = 0; r < 3; ++r) conWrite("\rRegion 0" + std::to_string(r));
    EXPECT_EQ(fileText(out), "") << "nothing is sent while the program goes on";
    conReport("Warning! on standard error");
    EXPECT_EQ(fileText(out), "Checking U7MAP\n\rRegion 00\rRegion 01\rRegion 02Warning! on standard error\n")
        << "the console's text comes before the report";
    const std::string reported = fileText(out);
    conWrite("\r         \r");
    EXPECT_EQ(fileText(out), reported);
    conFlush();
    EXPECT_EQ(fileText(out), reported + "\r         \r");
  }
  ::close(fd);

  // A prompt: its text is out before the answer is read.
  const fs::path in = dir / "in.txt";
  writeFileBytes(in, {'D', '\n'});
  const int outFd = ::open(out.c_str(), O_WRONLY | O_TRUNC), inFd = ::open(in.c_str(), O_RDONLY);
  {
    Redirected stdoutToFile(STDOUT_FILENO, outFd);
    Redirected stdinFromFile(STDIN_FILENO, inFd);
    std::cin.clear();
    conWrite("Game directory? ");
    EXPECT_EQ(conReadLine(), "D");
    EXPECT_EQ(fileText(out), "Game directory? ");
  }
  std::cin.clear();
  ::close(outFd);
  ::close(inFd);
}

TEST(Console, OnATerminalTextShowsWithoutAnotherWrite) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::string shown;
  {
    Redirected stdoutToTerminal(STDOUT_FILENO, slave);
    // Labels that overwrite each other, faster than the terminal is sent to: the last one comes
    // although nothing is written after it.
    for (int u = 0; u < 200; ++u) conWrite("\rChunk " + std::to_string(u));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.size() < 9 || shown.substr(shown.size() - 9) != "Chunk 199") {
      pollfd p{master, POLLIN, 0};
      if (std::chrono::steady_clock::now() > until || ::poll(&p, 1, 100) < 0) break;
      if (!(p.revents & POLLIN)) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, static_cast<size_t>(n));
    }
  }
  std::string expected;
  for (int u = 0; u < 200; ++u) expected += "\rChunk " + std::to_string(u);
  EXPECT_EQ(shown, expected);
  ::close(slave);
  ::close(master);
}

namespace {

struct TChild {
  std::string out;
  int status = 0;
};

// body run in a child process with standard output into a pipe. Once `before` bytes have come,
// the child is sent `sig` (when not 0); the rest is read to the end.
TChild runChild(const std::function<void()>& body, size_t before = 0, int sig = 0) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {"no pipe", -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    conForgetTerminal();
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  TChild c;
  bool sent = sig == 0;
  for (;;) {
    if (!sent && c.out.size() >= before) {
      ::kill(child, sig);
      sent = true;
    }
    char buf[65536];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    c.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ::waitpid(child, &c.status, 0);
  return c;
}

bool endedBy(const TChild& c, int sig) { return WIFSIGNALED(c.status) && WTERMSIG(c.status) == sig; }

std::string numberedLine(uint64_t i) {
  char line[24];
  std::snprintf(line, sizeof line, "%07u\n", static_cast<unsigned>(i % 10000000));
  return line;
}

}  // namespace

TEST(Console, AStopSignalAtAnyMomentSendsEveryWholeWriteOnceAndInOrder) {
  // The signal falls wherever the writer is, in a write or in a sending of the full buffer:
  // what comes is every write up to one, each whole and once.
  for (int round = 0; round < 24; ++round) {
    const int sig = round % 2 ? SIGTERM : SIGINT;
    const TChild c = runChild([] {
      installStopSignals();
      for (uint64_t i = 0;; ++i) conWrite(numberedLine(i));
    }, 40000 + 7919 * size_t(round), sig);
    EXPECT_TRUE(endedBy(c, sig)) << "round " << round << ": status " << c.status;
    ASSERT_EQ(c.out.size() % 8, 0u) << "round " << round << ": a write cut short";
    for (size_t at = 0; at < c.out.size(); at += 8)
      ASSERT_EQ(c.out.compare(at, 8, numberedLine(at / 8)), 0) << "round " << round << " at byte " << at;
  }
}

TEST(Console, WhatWaitsIsSentWhateverEndsTheProgram) {
  struct TCase {
    const char* what;
    std::function<void()> body;
    std::function<bool(int)> ended;
  };
  auto waitForever = [] {
    for (;;) ::pause();
  };
  const std::vector<TCase> cases = {
      {"an exception that nothing catches", [] {
         installStopSignals();
         conWrite("before the end");
         std::terminate();
       }, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGABRT; }},
      {"exit", [] {
         conWrite("before the end");
         std::exit(3);
       }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }},
      {"a stop signal taken by another thread", [&] {
         installStopSignals();
         conWrite("before the end");
         sigset_t term;
         sigemptyset(&term);
         sigaddset(&term, SIGTERM);
         ::pthread_sigmask(SIG_BLOCK, &term, nullptr);  // only the other thread takes it
         std::thread([&] {
           ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
           waitForever();
         }).detach();
         ::kill(::getpid(), SIGTERM);
         waitForever();
       }, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }},
      {"Ctrl+C, when the program was started with it ignored (nohup, a background job)", [] {
         ::signal(SIGINT, SIG_IGN);
         installStopSignals();
         conWrite("before the end");
         ::kill(::getpid(), SIGINT);
         conFlush();
       }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
  };
  for (const TCase& c : cases) {
    const TChild child = runChild(c.body);
    EXPECT_EQ(child.out, "before the end") << c.what;
    EXPECT_TRUE(c.ended(child.status)) << c.what << ": status " << child.status;
  }
}
