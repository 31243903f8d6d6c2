#pragma once
// A scratch directory that a fuzz target works in for its whole run: the game's STATIC directory
// and the program's own directory both point at it, and TARVELIN.LOG is written there. The
// working directory stays where it was, so that libFuzzer's relative corpus paths keep working.
// It lies in memory when the machine has /dev/shm, since every run rewrites its files, and it is
// removed when the program ends normally (a crash leaves it to be looked at).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/Asserts.h"
#include "shell/U7Files.h"

class FuzzScratch {
 public:
  FuzzScratch() {
    namespace fs = std::filesystem;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "tarvelin-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl + "/";
    Asserts::logName = dir + "TARVELIN.LOG";
  }
  ~FuzzScratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

inline const std::string& fuzzScratch() {
  static const FuzzScratch scratch;
  U7Files::staticDir = scratch.dir;
  U7Files::tarvelinDir = scratch.dir;
  return scratch.dir;
}

inline void fuzzWrite(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Keeps the log of failed checks from growing over millions of runs.
inline void fuzzDropLog() {
  std::error_code ec;
  std::filesystem::remove(fuzzScratch() + "TARVELIN.LOG", ec);
}
