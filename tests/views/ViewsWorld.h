#pragma once
// The map screens on a generated world: the fixture starts the entire map's module too, runs the
// screens as the mode loop does, and reads the region map and chunk templates from the files
// themselves to tell what the screens should show.

#include <array>
#include <vector>

#include "support/ScreenWorld.h"
#include "views/MEntMap.h"
#include "views/MZoomed.h"

class ViewsWorld : public ScreenWorld {
 protected:
  void startViews() override {
    startMEntMap();
    MZoomed::reset();
  }

  // The screens that exist, run as the mode loop runs them, until a mode without a screen.
  HeadlessPlatform& runScreens(const std::string& script) {
    return run(script, [] {
      for (;;) {
        switch (Common::content) {
          case entireMap: HandleEntireMap(); break;
          case zoomedMap: HandleZoomedMap(); break;
          case editMap: HandleEditZoomed(); break;
          default: return;
        }
      }
    });
  }

  // The template of world chunk (col, row) as U7MAP stores it.
  static TChunkID slotIn(const std::vector<uint8_t>& u7map, int col, int row) {
    col = (col % 192 + 192) % 192;
    row = (row % 192 + 192) % 192;
    const size_t region = static_cast<size_t>((row / 16) * 12 + col / 16);
    const size_t at = region * 512 + static_cast<size_t>((row % 16) * 16 + col % 16) * 2;
    return static_cast<TChunkID>(u7map[at] | u7map[at + 1] << 8);
  }
  TChunkID slot(int col, int row) const { return slotIn(readFileBytes(staticFile("U7MAP")), col, row); }

  // True when the 16 x 16 pixels at (x, y) of the screen are what DrawChunk draws for chunkID:
  // drawing the template over them changes nothing.
  bool showsChunk(int x, int y, TChunkID chunkID) {
    uint8_t* screen = machine_->machine.screen();
    std::array<uint8_t, 256> before{};
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) before[i * 16 + j] = screen[(y + i) * SCREEN_W + x + j];
    DrawChunk(chunkID, static_cast<uint32_t>(y * SCREEN_W + x));
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        if (screen[(y + i) * SCREEN_W + x + j] != before[i * 16 + j]) return false;
    return true;
  }

  // The colour of the lit pixels of a text cell (0 when the cell is blank).
  uint8_t cellColour(int col, int row) const {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (uint8_t c = pixel(col * 8 + x, row * 8 + y)) return c;
    return 0;
  }

  // Writes tile (row, col) of a template into U7CHUNKS of the installation.
  static void setTemplateTile(const fs::path& u7chunks, TChunkID t, int row, int col, TShapeID word) {
    std::vector<uint8_t> b = readFileBytes(u7chunks);
    const size_t at = size_t{t} * 512 + static_cast<size_t>(row * 16 + col) * 2;
    b[at] = static_cast<uint8_t>(word);
    b[at + 1] = static_cast<uint8_t>(word >> 8);
    writeFileBytes(u7chunks, b);
  }
};
