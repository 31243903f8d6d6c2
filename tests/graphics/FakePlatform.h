/*
 * Drawing code writes into the pixels array that screen() hands out, and a test reads the result
 * back with px. Creating the object installs it as the current platform and destroying it removes
 * it, so it must outlive every drawing call. Input calls return at once with nothing pressed,
 * apart from the keyWaiting flag a test may set.
 */
#pragma once
// A screen in memory behind the platform interface, for the drawing tests that need no input.

#include <array>
#include <vector>

#include "graphics/Platform.h"

class FakePlatform : public Platform {
 public:
  FakePlatform() { installPlatform(this); }
  // Leaves no platform installed, not the one that was there before, so two of these must not be
  // nested.
  ~FakePlatform() override { installPlatform(nullptr); }

  void enterGraphics() override {}
  void textMode() override {}
  bool inGraphics() const override { return true; }
  uint8_t* screen() override { return pixels.data(); }
  void setPalette(const TPalette& pal) override { palettes.push_back(pal); }
  void waitRetrace() override {}
  void outXY(int, int, const std::string&, uint8_t) override {}
  void GotoXY(int, int) override {}
  // ReadKey does not clear the flag, so a test that sets it sees a waiting key until it resets it.
  bool KeyPressed() override { return keyWaiting; }
  char ReadKey() override { return 0; }
  bool CtrlKey() override { return false; }
  bool ShiftKey() override { return false; }
  bool mouseInit() override { return false; }
  void mouseShow() override {}
  void mouseHide() override {}
  uint8_t mouseBtn() override { return 0; }
  void mouseXY(int16_t& x, int16_t& y) override { x = y = -1; }
  void mouseSetXY(int16_t, int16_t) override {}
  void mouseSetCur(int16_t, int16_t, const TMouseCursor&) override {}
  // The clock moves one tick every ticksEvery looks at it.
  uint32_t getTicks() override { return looks++ / ticksEvery; }
  void Delay(uint32_t) override {}
  void write(std::string_view) override {}
  std::string readLine() override { return {}; }
  char readKey() override { return 0; }

  // Rows lie one after another, so px(2, 1) is element SCREEN_W + 2. Coordinates are not checked.
  uint8_t px(int x, int y) const { return pixels[y * SCREEN_W + x]; }

  std::array<uint8_t, SCREEN_BYTES> pixels{};
  std::vector<TPalette> palettes;  // every palette set, in order
  bool keyWaiting = false;
  // With 3, the first three looks give tick 0 and the fourth gives 1. ticksEvery is a divisor and
  // must not be 0.
  uint32_t looks = 0, ticksEvery = 3;
};
