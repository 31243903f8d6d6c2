#pragma once
// A scratch directory that a fuzz target works in for its whole run: the game's STATIC directory
// and the program's own directory both point at it, and TARVELIN.LOG is written there.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/U7Files.h"

inline const std::string& fuzzScratch() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelin-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::filesystem::current_path(tmpl);
    return tmpl + "/";
  }();
  U7Files::staticDir = dir;
  U7Files::tarvelinDir = dir;
  return dir;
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
