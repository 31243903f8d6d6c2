#pragma once
// The error channels of the program:
//  - Assert: a broken rule of the game data. Logs one line, sets gotAssert and returns.
//  - RunError (FileError, ...): a failure that ends the program after the exit chain has run.
//  - ProgramExit: a deliberate end of the program with an exit code (batch end, missing game).
// And the exit chain through which modules close their files on every way out.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Asserts {
inline bool gotAssert = false;  // a check has failed since it was last cleared
// The log's name: TARVELIN.LOG in the working directory (a fuzz target puts it in its scratch
// directory, so that it never changes its working directory).
inline std::string logName = "TARVELIN.LOG";
// Clears gotAssert, the log's line count and the checks logged once, and drops the exit chain
// without running it.
void reset();
}

// Where a check stands in the source: the file and line of the call. (std::source_location
// needs a builtin that clang 14 does not have; these two builtins every compiler here has.)
struct TCheckSite {
  const char* file;
  unsigned lineNo;
  static constexpr TCheckSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return lineNo; }
};

// Checks a rule of the data. When test is false, writes one line to TARVELIN.LOG naming the
// check site and sets Asserts::gotAssert; the caller always goes on.
void Assert(bool test, TCheckSite where = TCheckSite::current());

// A check of one thing that the program may read again and again (a record of a file, the
// header of an archive): thing names the file, part the record or place in it. A failure sets
// gotAssert every time but is logged only the first time in a run for this site and thing, so
// that one damaged record read once per tile cannot flood the log.
void AssertOnce(bool test, std::string_view thing, uint64_t part, TCheckSite where = TCheckSite::current());

// The failed checks of work done ahead of its turn (on another thread, or before the file it
// writes is made), kept so that they are logged where that work would have made them: while a
// TKeepChecks lives, the checks its thread fails go into its TCheckLog instead of the log, and
// gotAssert stays as it was. replay() then logs them, in order, on the thread that owns the log.
class TCheckLog {
 public:
  void replay();
  // The checks as bytes, for the process that forked this one (the sites' file names are that
  // program's own texts), and back: unpack appends the whole checks that packed bytes hold and
  // gives how many bytes they took, so that a stream of them can be read in pieces.
  std::string pack() const;
  size_t unpack(std::string_view packed);

 private:
  friend void Assert(bool, TCheckSite);
  friend void AssertOnce(bool, std::string_view, uint64_t, TCheckSite);
  struct Check {
    TCheckSite where;
    bool once;
    std::string thing;
    uint64_t part;
  };
  std::vector<Check> checks_;
};
class TKeepChecks {
 public:
  explicit TKeepChecks(TCheckLog& into);
  ~TKeepChecks();
  TKeepChecks(const TKeepChecks&) = delete;
  TKeepChecks& operator=(const TKeepChecks&) = delete;

 private:
  TCheckLog* outer_;
};

// The text written for a failed check at the given site (without line end).
std::string assertLine(TCheckSite where);

// TARVELIN.LOG takes at most this many lines in a run; further lines are counted, and
// finishLog notes how many were left out.
inline constexpr uint32_t LOG_MAX_LINES = 10000;

// Appends one line to TARVELIN.LOG in the working directory. When the log cannot be written (a
// full or read-only directory) the program warns once on standard error and goes on without it.
void Log(const std::string& st);

// The end of the run's log: one line saying how many lines the cap left out, if any.
void finishLog();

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
  // With the reason told in words instead of the system's text for the code.
  FileError(const std::string& operation, const std::string& file, int osError, const std::string& reason);
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_, file_, reason_;
};

// Error code used for a read that runs past the end of a file (the disk read error).
inline constexpr int ERR_READ_PAST_END = 100;
// Error code of a game file that is no regular file (a FIFO, a device, a directory): EINVAL.
inline constexpr int ERR_NOT_REGULAR = 22;
// Error code of the out-of-memory stop (the heap overflow error).
inline constexpr int ERR_OUT_OF_MEMORY = 203;

[[noreturn]] void fileError(const std::string& operation, const std::string& file, int osError);
[[noreturn]] void fileError(const std::string& operation, const std::string& file, int osError,
                            const std::string& reason);

// Exit chain. LibStart runs init at once and pushes done on the chain; LibExit runs and removes
// the top link; runExitChain runs every link, last registered first.
using TExitProc = std::function<void()>;
void LibStart(const TExitProc& init, const TExitProc& done);
void LibExit();
void runExitChain();
int exitChainDepth();
