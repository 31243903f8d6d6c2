#pragma once
// What the editor needs of the machine: a 320 x 200 screen of palette indices, the palette,
// keyboard, mouse and clock, and the text console. Two backends provide it (a window through
// SDL2, and a headless one for tests and scripted runs); nothing above this interface knows
// which one runs. The program hands its platform over once at start-up (installPlatform).

#include <cstdint>
#include <string>
#include <string_view>

#include "gamefiles/U7Types.h"
#include "shell/Console.h"

inline constexpr int SCREEN_W = 320;
inline constexpr int SCREEN_H = 200;
inline constexpr int SCREEN_BYTES = SCREEN_W * SCREEN_H;
// Text cells of the 8 x 8 font: 40 columns, 25 rows.
inline constexpr int CELL_SIZE = 8;
inline constexpr int TEXT_COLS = SCREEN_W / CELL_SIZE;
inline constexpr int TEXT_ROWS = SCREEN_H / CELL_SIZE;

// A 16 x 16 pointer image: 16 rows of screen mask (AND), then 16 rows of pointer mask (XOR),
// bit 15 leftmost.
struct TMouseCursor {
  uint16_t screenMask[16];
  uint16_t cursorMask[16];
};

// Mouse buttons as mouseBtn reports them.
inline constexpr uint8_t MOUSE_LEFT = 1;
inline constexpr uint8_t MOUSE_RIGHT = 2;

class Platform : public ConsoleIO {
 public:
  ~Platform() override = default;

  // Display. The screen is 64,000 bytes, 320 per row, top row first; what is stored is shown
  // (at the latest when the program next waits: a retrace wait, an input poll or a delay).
  virtual void enterGraphics() = 0;  // the 320 x 200 mode
  virtual void textMode() = 0;       // back to the 80 x 25 text console
  virtual bool inGraphics() const = 0;
  virtual uint8_t* screen() = 0;
  virtual void setPalette(const TPalette& pal) = 0;  // 6-bit components; all colours at once
  virtual void waitRetrace() = 0;                    // returns at the start of the next retrace

  // Text in the 8 x 8 font at text cell column x (0..39), row y (0..24), colour b on colour 0.
  // Cells beyond the screen are not drawn.
  virtual void outXY(int x, int y, const std::string& s, uint8_t b) = 0;
  // Places the text cursor for line input (cells counted from 1).
  virtual void GotoXY(int col, int row) = 0;

  // Keyboard. ReadKey waits; a function or cursor key gives 0, then its scan code.
  virtual bool KeyPressed() = 0;
  virtual char ReadKey() = 0;
  virtual bool CtrlKey() = 0;
  virtual bool ShiftKey() = 0;
  // Whether a key waits or a mouse button is down or about to change, for work that polls only
  // to be interrupted: it takes nothing, so the wait that follows still sees the whole click.
  virtual bool inputPending() { return KeyPressed() || mouseBtn() != 0; }

  // Mouse. mouseInit tells whether there is one; without it the others do nothing,
  // mouseBtn gives 0 and mouseXY gives -1, -1. Show and hide nest like a counter.
  virtual bool mouseInit() = 0;
  virtual void mouseShow() = 0;
  virtual void mouseHide() = 0;
  virtual uint8_t mouseBtn() = 0;
  virtual void mouseXY(int16_t& x, int16_t& y) = 0;
  virtual void mouseSetXY(int16_t x, int16_t y) = 0;
  virtual void mouseSetCur(int16_t hotX, int16_t hotY, const TMouseCursor& cursor) = 0;

  // Clock: ticks since midnight, 18.2 per second; Delay waits ms milliseconds.
  virtual uint32_t getTicks() = 0;
  virtual void Delay(uint32_t ms) = 0;

  // The program waits for input now: called on every turn of a loop that waits for a key, a
  // click or a release (a key read that blocks says so itself). Work that polls only to be
  // interrupted does not call it, and polls themselves never rest, so such work runs at full
  // speed. The window rests briefly here; the headless backend takes its shots here.
  virtual void waitingForInput() {}
  // Whether the system pointer is over the window (a pointer taken out of the window keeps its
  // last place, but scrolls nothing).
  virtual bool pointerInWindow() { return true; }
  // A one-line message is shown on the screen (errorMsg, a notice): the headless backend also
  // writes it on standard error as "message: TEXT", so that a script can see it.
  virtual void messageShown(std::string_view text) {}
  // When the waiting keys begin with chars, takes them and gives true.
  virtual bool takeKeys(std::string_view chars) { return false; }

  // ConsoleIO: lines and keys of the text console. In graphics mode readLine is the line
  // input at the text cursor (echo on the screen; Backspace deletes, Escape clears, Enter ends).
};

// What F1 shows while a line is typed on the screen (the key overlay of the screens above);
// without it F1 does nothing there. The screen is to be as it was when show returns.
void setLineInputHelp(void (*show)());

// Hands the machine to p (nullptr: none) and makes it the text console as well.
void installPlatform(Platform* p);
Platform& platform();
bool hasPlatform();
