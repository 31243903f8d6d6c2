#include "shell/Console.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/Asserts.h"

namespace {

// Standard output costs one system call per sending, so text waits in the stream's buffer: when
// standard output is no terminal (a file, a pipe), until the buffer is full, the program reads
// or ends, or a report goes to standard error; on a terminal, until a moment has passed since
// the last sending. What a write leaves waiting on a terminal is sent by a thread of the
// console's own once that moment has passed, so that a line shows at once even when the program
// then works for long without writing. The bytes are the same either way.
class StdConsole : public ConsoleIO {
 public:
  void write(std::string_view text) override {
    if (text.empty()) return;
    std::lock_guard lock(m_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!onTerminal()) return;
    if (Clock::now() - flushed_ >= FLUSH_INTERVAL)
      flushLocked();
    else
      sendLater();
  }
  void flush() {
    std::lock_guard lock(m_);
    flushLocked();
  }
  std::string readLine() override {
    flush();
    std::string line;
    if (!std::getline(std::cin, line)) throw ProgramExit{1};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  char readKey() override {
    flush();
    int c = isatty(STDIN_FILENO) ? rawKey() : std::cin.get();
    if (c == EOF) throw ProgramExit{1};
    return c == '\n' ? '\r' : static_cast<char>(c);
  }
  // Standard output is looked at again at the next write (tests point it elsewhere).
  void forgetTerminal() {
    std::lock_guard lock(m_);
    flushLocked();
    terminal_.reset();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{50};

  bool onTerminal() {
    if (!terminal_) terminal_ = isatty(fileno(stdout)) == 1;
    return *terminal_;
  }
  void flushLocked() {
    std::fflush(stdout);
    flushed_ = Clock::now();
    waiting_ = false;
  }
  void sendLater() {
    waiting_ = true;
    if (!sender_) {
      // Never joined nor destroyed: it may still wait when the program ends, and the stream is
      // flushed at the end anyway.
      sender_ = true;
      std::thread([this] { sendWaiting(); }).detach();
    }
    wake_.notify_one();
  }
  void sendWaiting() {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return waiting_; });
      const Clock::time_point due = flushed_ + FLUSH_INTERVAL;
      if (Clock::now() >= due)
        flushLocked();
      else
        wake_.wait_until(lock, due);
    }
  }

  // One key from the terminal, without waiting for Enter and without echo.
  static int rawKey() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::cin.get();
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? c : EOF;
  }

  std::mutex m_;
  std::condition_variable wake_;
  std::optional<bool> terminal_;
  Clock::time_point flushed_{};
  bool waiting_ = false;  // text is in the buffer that the sender sends once the moment is over
  bool sender_ = false;
};

// Never destroyed: the sender thread may use it while the program ends.
StdConsole& standardOutput() {
  static StdConsole* const console = new StdConsole;
  return *console;
}
ConsoleIO* current = nullptr;  // nothing: standard output

}  // namespace

ConsoleIO& stdConsole() { return standardOutput(); }

void setConsole(ConsoleIO* io) {
  standardOutput().flush();
  current = io;
}

void conFlush() { standardOutput().flush(); }
void conForgetTerminal() { standardOutput().forgetTerminal(); }
void conReport(std::string_view line) {
  conFlush();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
ConsoleIO& console() { return current ? *current : standardOutput(); }

void conWrite(std::string_view text) { console().write(text); }
void conWriteLn(std::string_view text) {
  ConsoleIO& io = console();
  io.write(text);
  io.write("\n");
}
std::string conReadLine() { return console().readLine(); }
char conReadKey() { return console().readKey(); }
