#pragma once
// The error channels of the program:
//  - Assert: a broken rule of the game data. Logs one line, sets gotAssert and returns.
//  - RunError (FileError, ...): a failure that ends the program after the exit chain has run.
//  - ProgramExit: a deliberate end of the program with an exit code (batch end, missing game).
// And the exit chain through which modules close their files on every way out.

#include <cstdint>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace Asserts {
inline bool gotAssert = false;  // a check has failed since it was last cleared
void reset();                   // clears gotAssert and drops the exit chain without running it
}

// Checks a rule of the data. When test is false, writes one line to TARVELIN.LOG naming the
// check site and sets Asserts::gotAssert; the caller always goes on.
void Assert(bool test, std::source_location where = std::source_location::current());

// The text written for a failed check at the given site (without line end).
std::string assertLine(std::source_location where);

// Appends one line to TARVELIN.LOG in the working directory.
void Log(const std::string& st);

// Ends the program through the exit chain with the given exit code.
struct ProgramExit {
  int code;
};

// A failure that stops the program: the exit chain runs, then `report` is printed and the
// program's exit code is `code`.
class RunError : public std::runtime_error {
 public:
  RunError(int code, const std::string& report) : std::runtime_error(report), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A failed file operation: names the operation, the file and the operating system's error code.
class FileError : public RunError {
 public:
  FileError(const std::string& operation, const std::string& file, int osError);
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }

 private:
  std::string operation_, file_;
};

// Error code used for a read that runs past the end of a file (the disk read error).
inline constexpr int ERR_READ_PAST_END = 100;
// Error code of the out-of-memory stop (the heap overflow error).
inline constexpr int ERR_OUT_OF_MEMORY = 203;

[[noreturn]] void fileError(const std::string& operation, const std::string& file, int osError);

// Exit chain. LibStart runs init at once and pushes done on the chain; LibExit runs and removes
// the top link; runExitChain runs every link, last registered first.
using TExitProc = std::function<void()>;
void LibStart(const TExitProc& init, const TExitProc& done);
void LibExit();
void runExitChain();
int exitChainDepth();
