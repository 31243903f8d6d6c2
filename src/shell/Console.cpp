#include "shell/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "shell/Asserts.h"

namespace {

class StdConsole : public ConsoleIO {
 public:
  void write(std::string_view text) override {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  std::string readLine() override {
    std::string line;
    if (!std::getline(std::cin, line)) throw ProgramExit{1};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  char readKey() override {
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
};

StdConsole stdConsole_;
ConsoleIO* current = &stdConsole_;

}  // namespace

ConsoleIO& stdConsole() { return stdConsole_; }

void setConsole(ConsoleIO* io) { current = io ? io : &stdConsole_; }
ConsoleIO& console() { return *current; }

void conWrite(std::string_view text) { current->write(text); }
void conWriteLn(std::string_view text) {
  current->write(text);
  current->write("\n");
}
std::string conReadLine() { return current->readLine(); }
char conReadKey() { return current->readKey(); }
