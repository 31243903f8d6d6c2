/*
 * Holds the machine's state in memory and answers the program's calls from it. A backend's poll
 * and waitForKey put keys, buttons and the pointer's place in, and KeyPressed, ReadKey, mouseBtn
 * and mouseXY hand them out. Text is drawn straight into the screen bytes, and composeRGB turns
 * those, the palette and the pointer masks into the picture a backend shows. Console reads flush
 * the console first, then go to the line editor in graphics mode and to the backend's text console
 * otherwise.
 */
#include "graphics/PlatformBase.h"

#include <algorithm>

#include "graphics/Font8x8.h"
#include "graphics/Keys.h"

namespace {

// The 16 colours of the text console (6-bit components), which the display holds until the
// program sets a palette of its own.
constexpr TRGB TEXT_COLORS[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                  {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                  {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

constexpr uint16_t LEFTMOST_BIT = 0x8000;
constexpr int POINTER_SIZE = 16;

void (*lineInputHelp)() = nullptr;

}  // namespace

void setLineInputHelp(void (*show)()) { lineInputHelp = show; }

PlatformBase::PlatformBase() { std::copy(std::begin(TEXT_COLORS), std::end(TEXT_COLORS), palette_.begin()); }

void PlatformBase::enterGraphics() {
  graphics_ = true;
  screen_.fill(0);
  cursorCol_ = cursorRow_ = 1;
}

void PlatformBase::textMode() { graphics_ = false; }

void PlatformBase::drawGlyph(int col, int row, uint8_t c, uint8_t color) {
  if (col < 0 || col >= TEXT_COLS || row < 0 || row >= TEXT_ROWS) return;
  // Cell (2, 1) starts at byte 1 * 8 * 320 + 2 * 8 = 2576.
  uint8_t* at = screen_.data() + row * CELL_SIZE * SCREEN_W + col * CELL_SIZE;
  for (int y = 0; y < CELL_SIZE; ++y, at += SCREEN_W) {
    uint8_t bits = FONT_8X8[c][y];
    // Clear bits write colour 0, so a glyph replaces its whole cell; editLine erases by drawing a
    // space in colour 0.
    for (int x = 0; x < CELL_SIZE; ++x) at[x] = (bits & (0x80 >> x)) ? color : 0;
  }
}

void PlatformBase::outXY(int x, int y, const std::string& s, uint8_t b) {
  for (size_t i = 0; i < s.size(); ++i) drawGlyph(x + static_cast<int>(i), y, static_cast<uint8_t>(s[i]), b);
}

void PlatformBase::GotoXY(int col, int row) {
  cursorCol_ = col;
  cursorRow_ = row;
}

void PlatformBase::queueKey(const std::string& chars) {
  for (char c : chars) keys_.push_back(c);
}

bool PlatformBase::takeKeys(std::string_view chars) {
  // The size test must come before std::equal, which would read past the end of a shorter queue.
  if (chars.empty() || keys_.size() < chars.size() || !std::equal(chars.begin(), chars.end(), keys_.begin()))
    return false;
  keys_.erase(keys_.begin(), keys_.begin() + static_cast<long>(chars.size()));
  return true;
}

bool PlatformBase::KeyPressed() {
  poll(PollKind::keyboard);
  return !keys_.empty();
}

bool PlatformBase::inputPending() {
  poll(PollKind::peek);
  // Looks at the buttons without calling mouseBtn, whose poll may take a button change.
  return !keys_.empty() || (mouseok_ && buttonsPending());
}

char PlatformBase::ReadKey() {
  // waitForKey must leave at least one character, since front on an empty deque is undefined.
  if (keys_.empty()) waitForKey();
  char c = keys_.front();
  keys_.pop_front();
  return c;
}

bool PlatformBase::CtrlKey() {
  poll(PollKind::modifiers);
  return ctrl_;
}

bool PlatformBase::ShiftKey() {
  poll(PollKind::modifiers);
  return shift_;
}

bool PlatformBase::mouseInit() {
  mouseok_ = hasMouse();
  showLevel_ = -1;
  buttons_ = 0;
  mouseX_ = SCREEN_W / 2;
  mouseY_ = SCREEN_H / 2;
  return mouseok_;
}

void PlatformBase::mouseShow() {
  // The level stops at 0, so surplus shows do not add up: after two hides (-2) two shows are
  // needed, and a third changes nothing.
  if (mouseok_ && showLevel_ < 0) ++showLevel_;
}

void PlatformBase::mouseHide() {
  if (mouseok_) --showLevel_;
}

uint8_t PlatformBase::mouseBtn() {
  if (!mouseok_) return 0;
  poll(PollKind::buttons);
  return buttons_;
}

void PlatformBase::mouseXY(int16_t& x, int16_t& y) {
  if (!mouseok_) {
    x = y = -1;
    return;
  }
  poll(PollKind::position);
  x = mouseX_;
  y = mouseY_;
}

void PlatformBase::mouseSetXY(int16_t x, int16_t y) {
  if (!mouseok_) return;
  mouseX_ = std::clamp<int16_t>(x, 0, SCREEN_W - 1);
  mouseY_ = std::clamp<int16_t>(y, 0, SCREEN_H - 1);
  pointerMoved();
}

void PlatformBase::mouseSetCur(int16_t hotX, int16_t hotY, const TMouseCursor& cursor) {
  if (!mouseok_) return;
  hotX_ = hotX;
  hotY_ = hotY;
  cursor_ = cursor;
}

void PlatformBase::write(std::string_view text) { textWrite(text); }

// What the console holds is out before the program asks for anything.
std::string PlatformBase::readLine() {
  conFlush();
  return graphics_ ? editLine(true) : textReadLine();
}

char PlatformBase::readKey() {
  conFlush();
  return graphics_ ? ReadKey() : textReadKey();
}

std::string PlatformBase::editLine(bool echo) {
  const int col = cursorCol_ - 1, row = cursorRow_ - 1;
  auto show = [&](size_t at, uint8_t c, uint8_t color) {
    if (echo) drawGlyph(col + static_cast<int>(at), row, c, color);
  };
  std::string line;
  auto showCursor = [&](bool on) { show(line.size(), on ? LINE_CURSOR_CHAR : ' ', on ? LINE_ECHO_COLOR : 0); };
  for (;;) {
    showCursor(true);
    char c = ReadKey();
    // The mark goes before the key is handled, because its cell follows from the line's length,
    // which the key may change.
    showCursor(false);
    if (c == 0) {  // an extended key has no place in a line; F1 shows the keys of one
      if (ReadKey() == Scan::f1 && lineInputHelp) lineInputHelp();
      continue;
    }
    if (c == KEY_ENTER) break;
    if (c == KEY_BACKSPACE) {
      if (!line.empty()) {
        line.pop_back();
        show(line.size(), ' ', 0);
      }
    } else if (c == KEY_ESC) {
      for (size_t i = 0; i < line.size(); ++i) show(i, ' ', 0);
      line.clear();
    } else if (static_cast<uint8_t>(c) >= ' ' && line.size() < LINE_INPUT_MAX) {
      show(line.size(), static_cast<uint8_t>(c), LINE_ECHO_COLOR);
      line += c;
    }
  }
  if (echo) {
    cursorCol_ = 1;
    ++cursorRow_;
  }
  return line;
}

void PlatformBase::composeRGB(uint32_t* out, bool withPointer) const {
  uint32_t rgb[256];
  for (int i = 0; i < 256; ++i)
    rgb[i] = uint32_t{expand6(palette_[i].red)} << 16 | uint32_t{expand6(palette_[i].green)} << 8 |
             expand6(palette_[i].blue);
  for (int i = 0; i < SCREEN_BYTES; ++i) out[i] = rgb[screen_[i]];
  if (!withPointer || !pointerVisible()) return;
  const int left = mouseX_ - hotX_, top = mouseY_ - hotY_;
  for (int r = 0; r < POINTER_SIZE; ++r) {
    int y = top + r;
    if (y < 0 || y >= SCREEN_H) continue;
    for (int c = 0; c < POINTER_SIZE; ++c) {
      int x = left + c;
      if (x < 0 || x >= SCREEN_W) continue;
      uint16_t bit = static_cast<uint16_t>(LEFTMOST_BIT >> c);
      uint8_t index = screen_[y * SCREEN_W + x];
      // Screen bit 1 with pointer bit 0 keeps the pixel, 0 with 0 gives colour 0, 0 with 1 gives
      // 15, and 1 with 1 flips the low four bits (7 becomes 8). Only out changes, so the pointer
      // never has to be erased from the screen bytes.
      if (!(cursor_.screenMask[r] & bit)) index = 0;
      if (cursor_.cursorMask[r] & bit) index ^= POINTER_XOR;
      out[y * SCREEN_W + x] = rgb[index];
    }
  }
}
