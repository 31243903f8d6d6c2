#pragma once
// A console that takes the lines of the jobs and answers nothing, so that a fuzz run's output
// stays libFuzzer's own.

#include "shell/Console.h"

class FuzzConsole : public ConsoleIO {
 public:
  FuzzConsole() { setConsole(this); }
  ~FuzzConsole() override { setConsole(nullptr); }
  void write(std::string_view) override {}
  std::string readLine() override { return {}; }
  char readKey() override { return '\r'; }
};
