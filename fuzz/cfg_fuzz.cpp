// TARVELIN.CFG as it comes, and the start-up checks of the directory its first line names: as
// typed, and inside a scratch tree that holds a played game ("game"), one without STATIC
// ("nostatic") and a file ("file").

#include <filesystem>

#include "FuzzConsole.h"
#include "FuzzScratch.h"
#include "shell/Asserts.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {
void makeTree(const std::string& dir) {
  namespace fs = std::filesystem;
  static bool made = false;
  if (made) return;
  fs::create_directories(dir + "game/STATIC");
  fs::create_directories(dir + "game/GAMEDAT");
  fs::create_directories(dir + "nostatic/GAMEDAT");
  const uint8_t zero = 0;
  fuzzWrite(dir + "game/GAMEDAT/U7IBUF.DAT", &zero, 1);
  fuzzWrite(dir + "file", &zero, 1);
  made = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  makeTree(dir);
  FuzzConsole quiet;
  fuzzWrite(dir + "TARVELIN.CFG", data, size);
  std::string line;
  if (auto cfg = TextFile::tryOpenRead(dir + "TARVELIN.CFG", ONE_LINE_BYTES)) cfg->readLine(line);
  if (line.size() > MAX_LINE_CHARS) std::abort();
  for (const std::string& path : {line, dir + line}) {
    if (gameDirProblem(path)) continue;
    try {
      setmainDir(path);
    } catch (const ProgramExit&) {
    }
  }
  U7Files::reset();
  fuzzDropLog();
  return 0;
}
