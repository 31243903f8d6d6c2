#include "shell/Console.h"

#include <cstdio>
#include <iostream>

namespace {

class StdConsole : public ConsoleIO {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  std::string readLine() override {
    std::string line;
    if (!std::getline(std::cin, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  char readKey() override {
    int c = std::getchar();
    return c == EOF ? '\r' : static_cast<char>(c);
  }
};

StdConsole stdConsole;
ConsoleIO* current = &stdConsole;

}  // namespace

void setConsole(ConsoleIO* io) { current = io ? io : &stdConsole; }
ConsoleIO& console() { return *current; }

void conWrite(std::string_view text) { current->write(text); }
void conWriteLn(std::string_view text) {
  current->write(text);
  current->write("\n");
}
std::string conReadLine() { return current->readLine(); }
char conReadKey() { return current->readKey(); }
