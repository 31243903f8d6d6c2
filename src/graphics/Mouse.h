#pragma once
// The platform layer as the program uses it: the pointer images, the start and end of graphics,
// the short error message, and the operations of the installed platform under the names the
// program calls them by.

#include <cstdint>
#include <string>

#include "graphics/Platform.h"

struct THotSpot {
  int16_t x, y;
};

namespace Mouse {
inline bool mouseok = false;  // a mouse is there (set by InitGraphic)
// The two pointer images: 0 a cross with its hot spot in the middle, 1 an arrow pointing up-left.
extern const TMouseCursor mCurs[2];
extern const THotSpot mHots[2];
void reset();
}  // namespace Mouse

// Selects pointer image i (0 or 1) of mCurs with its hot spot.
void mouseCur(int i);

// The start of graphics: mouseInit, the 320 x 200 mode, pointer image 0 at (106, 106), palette 0
// of the game into curPalette and on the screen.
void InitGraphic();
// Back to the 80 x 25 text console (mode 3 is the only one there is).
void TextMode(int mode = 3);

// Shows st at text cell (0, 23) in colour 255 for 3,100 ms, then blanks the same cells.
void errorMsg(const std::string& st);

inline constexpr int ERROR_ROW = 23;
inline constexpr uint8_t ERROR_COLOR = 255;
inline constexpr uint32_t ERROR_SHOW_MS = 3100;

// The operations of the platform under their own names.
inline void outXY(int x, int y, const std::string& s, uint8_t b) { platform().outXY(x, y, s, b); }
inline void GotoXY(int col, int row) { platform().GotoXY(col, row); }
inline bool KeyPressed() { return platform().KeyPressed(); }
inline char ReadKey() { return platform().ReadKey(); }
inline bool CtrlKey() { return platform().CtrlKey(); }
inline bool ShiftKey() { return platform().ShiftKey(); }
inline void mouseShow() { platform().mouseShow(); }
inline void mouseHide() { platform().mouseHide(); }
inline uint8_t mouseBtn() { return platform().mouseBtn(); }
inline void mouseXY(int16_t& x, int16_t& y) { platform().mouseXY(x, y); }
inline void mouseSetXY(int16_t x, int16_t y) { platform().mouseSetXY(x, y); }
inline uint32_t getTicks() { return platform().getTicks(); }
inline void Delay(uint32_t ms) { platform().Delay(ms); }
inline void setPalette(const TPalette& pal) { platform().setPalette(pal); }
inline void waitRetrace() { platform().waitRetrace(); }
