#pragma once
// The machine as a window through SDL2: the 320 x 200 picture scaled into a resizable window
// (by the largest whole factor that fits, letterboxed), the keyboard translated into the PC's
// key codes, the mouse in pixels of the picture with the pointer drawn from its masks (the
// system's pointer is hidden over the picture), and the clock of the day.
// The window layer keeps two keys for itself, so no screen ever sees them: Alt+Enter switches
// full screen, and F12 saves the picture as the next free TARVELIN-nnnn.PNG in the shot
// directory, telling so in the window's title for a few seconds.
// Button changes are queued like keys: a press and release that arrive together are both seen,
// each state held for at least BUTTON_HOLD_US so that a test for input that reads the buttons
// does not take the click away from the wait that follows it; inputPending sees a queued change
// without taking it at all. Changes made while the program blocks on a key read are dropped,
// keeping only the state the buttons have when the key comes.
// Before graphics start (and in the console jobs) the text console is the terminal; the window
// opens with the first switch to graphics, so a console job needs no display.
// Closing the window ends the program through its exit chain.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/PlatformBase.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

struct TSdlOptions {
  int scale = 3;  // window size in multiples of 320 x 200
  bool fullscreen = false;
  std::filesystem::path shotsDir = ".";  // where F12 saves the picture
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
  void waitingForInput() override;
  bool pointerInWindow() override { return pointerInside_; }

  // The picture as the window shows it now (pointer included), in pixels of the window's
  // drawing area as 0xRRGGBB; for tests of what really reaches the screen.
  std::vector<uint32_t> readFrame(int& w, int& h);
  // Feeds one event as if it had come from the system (for tests).
  void feed(const SDL_Event& e) { handle(e); }
  SDL_Window* window() const { return window_; }

  static constexpr int MAX_SCALE = 16;
  static constexpr uint64_t BUTTON_HOLD_US = 20000;
  static constexpr uint64_t NOTICE_US = 3000000;  // how long a notice stays in the title

  // The window's title: the program, the game directory (a DOS directory text; its final
  // separator is left out) and a notice when one is given.
  static std::string windowTitle(const std::string& gameDir, const std::string& notice);
  // The largest whole factor from 1 up to `wanted` at which 320 x 200 fits into w x h.
  static int fittingScale(int wanted, int w, int h);
  // The next free shot name TARVELIN-0001.PNG, TARVELIN-0002.PNG, ... in dir.
  static std::string nextShotName(const std::filesystem::path& dir);
  // Saves the picture (without the pointer) under the next free name; gives the notice.
  std::string saveShot();
  const std::string& title() const { return title_; }

  // Whether SDL's video driver of this name puts a window before someone. Without a display SDL
  // falls back to drivers that draw into memory only, and the editor would run unseen; those
  // count only when SDL_VIDEODRIVER (requested, may be null) asks for them.
  static bool showsAWindow(const char* driver, const char* requested);

 protected:
  void poll(PollKind kind) override;
  void waitForKey() override;
  bool hasMouse() override { return true; }
  bool buttonsPending() const override { return buttons_ != 0 || !buttonQueue_.empty(); }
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
  void handleButton(const SDL_Event& e);
  void nextButtonState();
  void pointerEntered(bool inside);
  void readSystemPointer();
  void toggleFullscreen();
  void showNotice(const std::string& notice);
  void updateTitle();
  void setPointerFromWindow(int wx, int wy);
  TRect pictureRect() const;  // where the picture lies in the drawing area
  void render();
  void present();
  void presentIfDue();
  static uint64_t microsNow();

  TSdlOptions options_;
  bool videoUp_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<uint32_t> frame_;
  uint64_t lastPresent_ = 0;
  uint64_t nextRetrace_ = 0;
  bool pointerInside_ = false;
  std::deque<uint8_t> buttonQueue_;  // button states still to be seen, oldest first
  uint64_t buttonsShownAt_ = 0;      // when buttons_ was first reported
  std::string title_, notice_;
  uint64_t noticeUntil_ = 0;
};
