// A game archive as it comes, unpacked by EXTRACT into a scratch directory that is emptied
// after each run: member names of every kind, sizes past the file, records too short for a name.

#include <filesystem>

#include "FuzzConsole.h"
#include "FuzzScratch.h"
#include "batch/Extras.h"
#include "gamefiles/flxFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  FuzzConsole quiet;
  setFlxDir(dir);
  fuzzWrite(dir + "SAVE.FLX", data, size);
  extractGame("SAVE.FLX", dir + "out");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename() != "SAVE.FLX" && e.path().filename() != "TARVELIN.LOG" && e.path().filename() != "out")
      std::abort();  // nothing written outside the destination
  std::filesystem::remove_all(dir + "out", ec);
  fuzzDropLog();
  return 0;
}
