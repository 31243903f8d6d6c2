#pragma once
// The machine as a window through SDL2: the 320 x 200 picture scaled into a resizable window
// (in proportion, letterboxed), the keyboard translated into the PC's key codes, the mouse in
// pixels of the picture with the pointer drawn from its masks, and the clock of the day.
// Before graphics start (and in the console jobs) the text console is the terminal; the window
// opens with the first switch to graphics, so a console job needs no display.
// Closing the window ends the program through its exit chain.

#include <cstdint>
#include <vector>

#include "graphics/PlatformBase.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

struct TSdlOptions {
  int scale = 3;  // window size in multiples of 320 x 200
  bool fullscreen = false;
};

class SdlPlatform : public PlatformBase {
 public:
  explicit SdlPlatform(TSdlOptions options = {});
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  void enterGraphics() override;
  void textMode() override;
  void waitRetrace() override;
  uint32_t getTicks() override;
  void Delay(uint32_t ms) override;

  // The picture as the window shows it now (pointer included), in pixels of the window's
  // drawing area as 0xRRGGBB; for tests of what really reaches the screen.
  std::vector<uint32_t> readFrame(int& w, int& h);
  // Feeds one event as if it had come from the system (for tests).
  void feed(const SDL_Event& e) { handle(e); }
  SDL_Window* window() const { return window_; }

  static constexpr int MAX_SCALE = 16;

  // Whether SDL's video driver of this name puts a window before someone. Without a display SDL
  // falls back to drivers that draw into memory only, and the editor would run unseen; those
  // count only when SDL_VIDEODRIVER (requested, may be null) asks for them.
  static bool showsAWindow(const char* driver, const char* requested);

 protected:
  void poll(PollKind kind) override;
  void waitForKey() override;
  bool hasMouse() override { return true; }
  void textWrite(std::string_view text) override;
  std::string textReadLine() override;
  char textReadKey() override;
  void pointerMoved() override;

 private:
  struct TRect {
    int x, y, w, h;
  };
  void openWindow();
  void pumpEvents();
  void handle(const SDL_Event& e);
  void handleKeyDown(const SDL_Event& e);
  void handleText(const char* utf8);
  void setPointerFromWindow(int wx, int wy);
  TRect pictureRect() const;  // where the picture lies in the drawing area
  void render();
  void present();
  void presentIfDue();
  void idleBreath();
  static uint64_t microsNow();

  TSdlOptions options_;
  bool videoUp_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<uint32_t> frame_;
  uint64_t lastPresent_ = 0;
  uint64_t lastPollEnd_ = 0;
  uint64_t nextRetrace_ = 0;
  int idlePolls_ = 0;
};
