#pragma once
// A small game installation for the drawing tests: STATIC\SHAPES.VGA with the given records
// (padded to 410), XFORM.TBL whose table t maps colour c to c + t + 1, and TFA.DAT; the shape
// and attribute modules started on it in the working directory.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamefiles/TFA.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Cache.h"
#include "shell/Asserts.h"
#include "shell/U7Files.h"
#include "support/ShapeBytes.h"
#include "support/TestSupport.h"

inline void startShapeArchive(const fs::path& dir, std::vector<std::vector<uint8_t>> records,
                              const shapebytes::Tfa& tfa) {
  constexpr size_t MIN_RECORDS = 410;
  if (records.size() < MIN_RECORDS) records.resize(MIN_RECORDS);
  fs::create_directories(dir / "STATIC");
  writeFlexFile(dir / "STATIC" / "SHAPES.VGA", records);
  std::vector<std::vector<uint8_t>> xform;
  for (int t = 0; t < XFORM_TABLES; ++t) {
    std::vector<uint8_t> table(256);
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c + t + 1);
    xform.push_back(table);
  }
  writeFlexFile(dir / "STATIC" / "XFORM.TBL", xform);
  writeFileBytes(dir / "STATIC" / "TFA.DAT", tfa.bytes);
  U7Files::staticDir = "STATIC\\";
  setFlxDir(U7Files::staticDir);
  startTFA();
  startShapes();
  Asserts::reset();
}

// A test on such an installation, with the buffer reset and the archive closed again after it.
class ShapeArchiveTest : public ::testing::Test {
 protected:
  void startArchive(const std::vector<std::vector<uint8_t>>& records, const shapebytes::Tfa& tfa) {
    resetShellState();
    Screen::reset();
    Shapes::reset();
    startShapeArchive(dir_.path(), records, tfa);
  }
  void TearDown() override {
    doneShapes();
    Shapes::reset();
    Cache::reset();
  }
  static uint8_t px(int x, int y) { return Screen::videoMem[y * Screen::vmemX + x]; }
  static void clear(uint8_t c = 0) { std::memset(Screen::videoMem, c, static_cast<size_t>(Screen::vmemX) * BUFFER_ROWS); }

  TempDir dir_{true};
  RecordingConsole console_;
};
