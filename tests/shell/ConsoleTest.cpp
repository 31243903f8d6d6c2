// When the console's text reaches standard output: kept back while it is a file or a pipe (until
// a prompt, a report on standard error or the end), and on a terminal sent within a moment even
// when nothing is written after it.

#include "shell/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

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
