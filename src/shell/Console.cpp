#include "shell/Console.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "shell/Asserts.h"

namespace {

// Text waits in the stream's buffer until a line ends or a moment has passed since the last
// flush, so that the labels a job overwrites with carriage returns do not cost a write each; the
// bytes are the same, and everything is out before the program reads or ends.
class StdConsole : public ConsoleIO {
 public:
  void write(std::string_view text) override {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    const auto now = std::chrono::steady_clock::now();
    if (text.find('\n') != std::string_view::npos || now - flushed_ >= FLUSH_INTERVAL) flush();
  }
  void flush() {
    std::fflush(stdout);
    flushed_ = std::chrono::steady_clock::now();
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

 private:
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

  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{50};
  std::chrono::steady_clock::time_point flushed_{};
};

StdConsole stdConsole_;
ConsoleIO* current = &stdConsole_;

}  // namespace

ConsoleIO& stdConsole() { return stdConsole_; }

void setConsole(ConsoleIO* io) {
  stdConsole_.flush();
  current = io ? io : &stdConsole_;
}

void conFlush() { stdConsole_.flush(); }
ConsoleIO& console() { return *current; }

void conWrite(std::string_view text) { current->write(text); }
void conWriteLn(std::string_view text) {
  current->write(text);
  current->write("\n");
}
std::string conReadLine() { return current->readLine(); }
char conReadKey() { return current->readKey(); }
