#include "shell/Asserts.h"
#include "shell/Console.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "shell/DosFiles.h"
#include "shell/Version.h"

namespace {

struct TExitData {
  TExitProc done;
};
std::vector<TExitData> exitDatas;  // top of the chain at the back

// A stable 16-bit tag for a source file, so that the "segment" part of a check's location
// names the module and the "offset" part its line.
uint16_t fileTag(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  uint16_t h = 0x5A17;
  for (const char* c = base; *c; ++c) h = static_cast<uint16_t>(h * 31 + static_cast<unsigned char>(*c));
  return h;
}

std::string hex4(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
  return s;
}

// The log of this run.
struct TLogState {
  uint64_t written = 0;   // lines written
  uint64_t left = 0;      // lines the cap left out
  bool unwritable = false;  // the log could not be written: no further tries
  std::unordered_set<uint64_t> loggedOnce;  // site, thing and part of every AssertOnce logged
  std::optional<TextFile> file;  // kept open between lines
  dev_t device = 0;              // and the file it is, to notice a log moved, removed or
  ino_t inode = 0;               // another working directory
};
TLogState logState;

bool identify(const std::string& dosName, dev_t& device, ino_t& inode) {
  const std::optional<fs::path> path = dosResolve(dosName);
  struct stat st;
  if (!path || ::lstat(path->c_str(), &st) != 0) return false;  // a link put there is not the log
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

// The log, open at its end: the one kept open while TARVELIN.LOG is still that file, else opened
// anew.
TextFile& openLog() {
  dev_t device = 0;
  ino_t inode = 0;
  const bool there = identify(Asserts::logName, device, inode);
  if (logState.file && there && device == logState.device && inode == logState.inode) {
    logState.file->toEnd();  // another program may have added to it
    return *logState.file;
  }
  logState.file.reset();
  TextFile log = TextFile::openAppend(Asserts::logName);
  identify(Asserts::logName, logState.device, logState.inode);
  return logState.file.emplace(std::move(log));
}

}  // namespace

void Asserts::reset() {
  gotAssert = false;
  exitDatas.clear();
  logState = {};
}

std::string assertLine(TCheckSite where) {
  return std::string("Assertion failed ! Please report \"") + hex4(fileTag(where.file_name())) + ":" +
         hex4(where.line() & 0xFFFF) + " v" + TARVELIN_VERSION + "\" to the Tarvelin maintainers";
}

namespace {
thread_local TCheckLog* keeping = nullptr;  // where this thread's failed checks go, if not to the log
}

TKeepChecks::TKeepChecks(TCheckLog& into) : outer_(keeping) { keeping = &into; }
TKeepChecks::~TKeepChecks() { keeping = outer_; }

void TCheckLog::replay() {
  std::vector<Check> checks = std::move(checks_);
  checks_.clear();
  for (const Check& c : checks) {
    if (c.once)
      AssertOnce(false, c.thing, c.part, c.where);
    else
      Assert(false, c.where);
  }
}

namespace {
template <typename T>
void packValue(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
bool unpackValue(std::string_view& in, T& v) {
  if (in.size() < sizeof v) return false;
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return true;
}
}  // namespace

std::string TCheckLog::pack() const {
  std::string out;
  for (const Check& c : checks_) {
    packValue(out, reinterpret_cast<uintptr_t>(c.where.file));
    packValue(out, c.where.lineNo);
    packValue(out, c.once);
    packValue(out, c.part);
    packValue(out, static_cast<uint32_t>(c.thing.size()));
    out += c.thing;
  }
  return out;
}

size_t TCheckLog::unpack(std::string_view packed) {
  std::string_view in = packed;
  for (;;) {
    std::string_view at = in;
    uintptr_t file = 0;
    Check c{};
    uint32_t len = 0;
    if (!unpackValue(at, file) || !unpackValue(at, c.where.lineNo) || !unpackValue(at, c.once) ||
        !unpackValue(at, c.part) || !unpackValue(at, len) || at.size() < len)
      return packed.size() - in.size();
    c.where.file = reinterpret_cast<const char*>(file);
    c.thing.assign(at.substr(0, len));
    at.remove_prefix(len);
    checks_.push_back(std::move(c));
    in = at;
  }
}

void Assert(bool test, TCheckSite where) {
  if (test) return;
  if (keeping) {
    keeping->checks_.push_back({where, false, {}, 0});
    return;
  }
  Asserts::gotAssert = true;
  Log(assertLine(where));
}

void AssertOnce(bool test, std::string_view thing, uint64_t part, TCheckSite where) {
  if (test) return;
  if (keeping) {
    keeping->checks_.push_back({where, true, std::string(thing), part});
    return;
  }
  Asserts::gotAssert = true;
  // One number for site, thing and part: a check that fails once per tile drawn must stay cheap.
  uint64_t key = std::hash<std::string_view>{}(thing);
  for (uint64_t v : {uint64_t(fileTag(where.file_name())), uint64_t(where.line()), part})
    key = (key ^ v) * 0x100000001B3ull;
  // Past the cap nothing more is logged: the line is only counted, and the set stops growing.
  if (logState.written >= LOG_MAX_LINES || logState.loggedOnce.insert(key).second) Log(assertLine(where));
}

void Log(const std::string& st) {
  if (logState.unwritable) return;
  if (logState.written >= LOG_MAX_LINES) {
    ++logState.left;
    return;
  }
  try {
    TextFile& log = openLog();
    log.writeLine(st);
    log.flush();  // the line is in the file before the program goes on
    ++logState.written;
  } catch (const FileError& e) {
    logState.file.reset();
    logState.unwritable = true;
    conReport(std::string("Warning! TARVELIN.LOG cannot be written, going on without it: ") + e.what());
  }
}

void finishLog() {
  if (logState.left == 0) return;
  const uint64_t left = logState.left;
  logState.left = 0;
  logState.written = 0;  // the closing line itself is never left out
  Log(std::to_string(left) + " more lines left out: at most " + std::to_string(LOG_MAX_LINES) +
      " lines are logged in one run");
}

FileError::FileError(const std::string& operation, const std::string& file, int osError)
    : FileError(operation, file, osError,
                osError == ERR_READ_PAST_END ? std::string("read past the end") : std::string(std::strerror(osError))) {}

FileError::FileError(const std::string& operation, const std::string& file, int osError, const std::string& reason)
    : RunError(osError, "Runtime error " + std::to_string(osError) + ": cannot " + operation + " " +
                            shownName(file) + " (" + reason + ")"),
      operation_(operation),
      file_(file),
      reason_(reason) {}

void fileError(const std::string& operation, const std::string& file, int osError) {
  throw FileError(operation, file, osError);
}

void fileError(const std::string& operation, const std::string& file, int osError, const std::string& reason) {
  throw FileError(operation, file, osError, reason);
}

void LibStart(const TExitProc& init, const TExitProc& done) {
  if (init) init();
  exitDatas.push_back({done});
}

void LibExit() {
  if (exitDatas.empty()) return;
  TExitProc done = std::move(exitDatas.back().done);
  exitDatas.pop_back();
  if (done) done();
}

void runExitChain() {
  while (!exitDatas.empty()) LibExit();
}

int exitChainDepth() { return static_cast<int>(exitDatas.size()); }
