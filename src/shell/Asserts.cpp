#include "shell/Asserts.h"

#include <cstring>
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

}  // namespace

void Asserts::reset() {
  gotAssert = false;
  exitDatas.clear();
}

std::string assertLine(std::source_location where) {
  return std::string("Assertion failed ! Please report \"") + hex4(fileTag(where.file_name())) + ":" +
         hex4(where.line() & 0xFFFF) + " v" + TARVELIN_VERSION + "\" to the Tarvelin maintainers";
}

void Assert(bool test, std::source_location where) {
  if (test) return;
  Asserts::gotAssert = true;
  Log(assertLine(where));
}

void Log(const std::string& st) {
  TextFile log = TextFile::openAppend("TARVELIN.LOG");
  log.writeLine(st);
  log.close();
}

FileError::FileError(const std::string& operation, const std::string& file, int osError)
    : RunError(osError, "Runtime error " + std::to_string(osError) + ": cannot " + operation + " " + file +
                            (osError == ERR_READ_PAST_END ? std::string(" (read past the end)")
                                                          : std::string(" (") + std::strerror(osError) + ")")),
      operation_(operation),
      file_(file) {}

void fileError(const std::string& operation, const std::string& file, int osError) {
  throw FileError(operation, file, osError);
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
