#pragma once
// What both backends share: the screen and palette in memory, the key queue with its #0 + scan
// code protocol, the modifier and mouse state with the show/hide counter, text in the 8 x 8 font,
// the text cursor with line input, and the pointer drawn from its masks. A backend only feeds
// input into this state, tells the time and shows the picture.

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "graphics/Platform.h"

class PlatformBase : public Platform {
 public:
  PlatformBase();

  void enterGraphics() override;
  void textMode() override;
  bool inGraphics() const override { return graphics_; }
  uint8_t* screen() override { return screen_.data(); }
  const uint8_t* screen() const { return screen_.data(); }
  void setPalette(const TPalette& pal) override { palette_ = pal; }
  const TPalette& palette() const { return palette_; }

  void outXY(int x, int y, const std::string& s, uint8_t b) override;
  void GotoXY(int col, int row) override;

  bool KeyPressed() override;
  char ReadKey() override;
  bool takeKeys(std::string_view chars) override;
  bool inputPending() override;
  bool CtrlKey() override;
  bool ShiftKey() override;

  bool mouseInit() override;
  void mouseShow() override;
  void mouseHide() override;
  uint8_t mouseBtn() override;
  void mouseXY(int16_t& x, int16_t& y) override;
  void mouseSetXY(int16_t x, int16_t y) override;
  void mouseSetCur(int16_t hotX, int16_t hotY, const TMouseCursor& cursor) override;

  // The text console: the terminal or script before graphics start, the screen's line input
  // (and its keys) while graphics run. Written text always goes to the text console.
  void write(std::string_view text) override;
  std::string readLine() override;
  char readKey() override;

  // Whether the pointer is drawn now: a mouse, set up, and shown as often as hidden.
  bool pointerVisible() const { return mouseok_ && showLevel_ == 0; }
  // The screen through the palette as 0xRRGGBB, 320 x 200, optionally with the pointer on it.
  void composeRGB(uint32_t* out, bool withPointer) const;
  // The 8-bit form of one 6-bit palette component.
  static uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

  // The colour in which line input echoes what is typed (the text console's light grey).
  static constexpr uint8_t LINE_ECHO_COLOR = 7;
  // The text cursor of line input: the cell where the next character goes.
  static constexpr uint8_t LINE_CURSOR_CHAR = '_';
  // Longest line that line input takes (texts of the program are at most 255 characters).
  static constexpr size_t LINE_INPUT_MAX = 255;
  // The palette index that the pointer's XOR mask flips (white in the default palette).
  static constexpr uint8_t POINTER_XOR = 15;

 protected:
  // What the program is asking for when a backend is polled.
  // A peek gathers input as a keyboard poll does but takes no button change.
  enum class PollKind { keyboard, buttons, position, modifiers, peek };
  // Gathers input into the shared state. May end the program (throw ProgramExit).
  virtual void poll(PollKind kind) = 0;
  // Returns when a key is queued, or ends the program.
  virtual void waitForKey() = 0;
  // Whether the machine has a mouse.
  virtual bool hasMouse() = 0;
  // Whether a button is down, or a change of the buttons waits to be read by mouseBtn.
  virtual bool buttonsPending() const { return buttons_ != 0; }
  // The text console outside graphics.
  virtual void textWrite(std::string_view text) = 0;
  virtual std::string textReadLine() = 0;
  virtual char textReadKey() = 0;
  // Called when the program moves the pointer, so a backend can move the real one.
  virtual void pointerMoved() {}

  // Reads keys up to Enter into a line: Backspace deletes, Escape clears, extended keys are
  // ignored. With echo the line shows at the text cursor as it is typed (cut at the screen's
  // edge) with the cursor mark in the cell where typing goes; at the end the mark is erased
  // and the cursor goes to the start of the next row.
  std::string editLine(bool echo);

  // Appends the characters of one key press (one, or #0 and a scan code).
  void queueKey(const std::string& chars);
  bool keyWaiting() const { return !keys_.empty(); }
  void clearKeys() { keys_.clear(); }

  bool ctrl_ = false, shift_ = false;
  int16_t mouseX_ = SCREEN_W / 2, mouseY_ = SCREEN_H / 2;
  uint8_t buttons_ = 0;
  int16_t hotX_ = 0, hotY_ = 0;
  TMouseCursor cursor_{};

 private:
  void drawGlyph(int col, int row, uint8_t c, uint8_t color);

  std::array<uint8_t, SCREEN_BYTES> screen_{};
  TPalette palette_{};
  bool graphics_ = false;
  std::deque<char> keys_;
  bool mouseok_ = false;
  int showLevel_ = -1;  // the pointer shows at 0; a fresh mouse is hidden
  int cursorCol_ = 1, cursorRow_ = 1;
};
