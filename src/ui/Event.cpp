#include "ui/Event.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gamefiles/U7Files.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Platform.h"
#include "graphics/Screen.h"
#include "graphics/ViewArea.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "ui/Tools.h"

namespace {
struct ColourRange {
  uint8_t start, last;
};
// The palette's animated ranges, rotated together.
constexpr ColourRange CYCLING_RANGES[] = {{224, 231}, {232, 239}, {240, 243}, {244, 247}, {248, 251}, {252, 254}};
constexpr uint32_t TICKS_PER_ROTATION = 2;  // about nine rotations a second

constexpr int16_t EDGE_RIGHT = SCREEN_W - 1, EDGE_BOTTOM = SCREEN_H - 1;
constexpr int DEBUG_COL = 0, DEBUG_ROW = 24;
constexpr size_t DEBUG_WIDTH = 6;
constexpr uint8_t DEBUG_COLOUR = 15;
constexpr int32_t LARGEST_CACHED = 65534;  // a larger record is read frame by frame, never cached

bool isClick(uint8_t buttons) { return buttons == MOUSE_LEFT || buttons == MOUSE_RIGHT; }

// What ReadKey gives for F1, which the waits keep for the key overlay.
const std::string F1_KEY = dosKeyChars(TKey::f1, {});

bool helpAsked() { return platform().takeKeys(F1_KEY); }

// An edge step is due when the clock has ticked since the last one and the system pointer is
// over the window.
bool edgeStepDue() {
  Platform& p = platform();
  if (!p.pointerInWindow()) return false;
  const uint32_t now = p.getTicks();
  if (Event::edgeStepped && now == Event::edgeTick) return false;
  Event::edgeTick = now;
  Event::edgeStepped = true;
  return true;
}

// Rotates the six ranges once the clock has moved on by two ticks since `last`.
bool rotationDue(uint32_t& last) {
  const uint32_t now = platform().getTicks();
  if (now - last < TICKS_PER_ROTATION) return false;
  last = now;
  for (const auto& r : CYCLING_RANGES) rotatePal(r.start, r.last);
  return true;
}

// The edge-scroll direction for a pointer on an edge of the screen, or 0 when it is not on one.
char edgeDirection(int16_t x, int16_t y) {
  if (x != 0 && x != EDGE_RIGHT && y != 0 && y != EDGE_BOTTOM) return 0;
  const int r = y == 0 ? 0 : (y == EDGE_BOTTOM ? 2 : 1);
  const int c = x == 0 ? 0 : (x == EDGE_RIGHT ? 2 : 1);
  return directionsKey[3 * r + c];
}

// Follows the pointer for the screen's handler: calls it when the position or Ctrl changed.
class PointerFollower {
 public:
  explicit PointerFollower(const TMouseProc& proc) : proc_(proc) {}
  void start(int16_t x, int16_t y) {
    x_ = x;
    y_ = y;
    if (proc_) proc_(x, y);
  }
  // Whether follow would call the handler.
  bool due(int16_t x, int16_t y) { return proc_ && (x != x_ || y != y_ || platform().CtrlKey() != ctrl_); }
  void follow(int16_t x, int16_t y) {
    if (!due(x, y)) return;
    const bool ctrl = platform().CtrlKey();
    platform().mouseHide();
    proc_(x, y);
    platform().mouseShow();
    x_ = x;
    y_ = y;
    ctrl_ = ctrl;
  }

 private:
  const TMouseProc& proc_;
  int16_t x_ = 0, y_ = 0;
  bool ctrl_ = false;  // Ctrl counts as not held when the wait starts
};

// The notice of Event::note on the status rows while one wait lasts (a longer one on as many rows
// above them as it needs). What it covers is put back before anything of the wait draws (the
// pointer handler, the view's animation) and the notice put on again after, so that it stands
// over what the screen shows now; the wait's event takes it off for good.
class TNoticeShown {
 public:
  TNoticeShown() {
    if (Event::note.empty()) return;
    lines_ = wrapText(Event::note, TEXT_COLS);
    if (lines_.size() > MAX_ROWS) lines_.resize(MAX_ROWS);
    Event::note.clear();
    first_ = std::min<int>(ERROR_ROW, TEXT_ROWS - static_cast<int>(lines_.size()));
    covered_.resize(static_cast<size_t>(TEXT_ROWS - first_) * ROW_BYTES);
    putOn();
  }
  ~TNoticeShown() { takeOff(); }
  TNoticeShown(const TNoticeShown&) = delete;
  TNoticeShown& operator=(const TNoticeShown&) = delete;
  template <class Draw>
  void around(Draw&& draw) {
    takeOff();
    draw();
    putOn();
  }

 private:
  static constexpr size_t MAX_ROWS = 8;  // a text of 255 characters, broken at blanks
  static constexpr size_t ROW_BYTES = CELL_SIZE * SCREEN_W;
  uint8_t* rows() { return platform().screen() + static_cast<size_t>(first_) * ROW_BYTES; }
  void putOn() {
    if (lines_.empty()) return;
    std::copy_n(rows(), covered_.size(), covered_.begin());
    for (size_t i = 0; i < lines_.size(); ++i) platform().outXY(0, first_ + static_cast<int>(i), lines_[i], ERROR_COLOR);
    on_ = true;
  }
  void takeOff() {
    if (!on_) return;
    std::copy(covered_.begin(), covered_.end(), rows());
    on_ = false;
  }

  std::vector<std::string> lines_;
  int first_ = ERROR_ROW;
  std::vector<uint8_t> covered_;
  bool on_ = false;
};

// The result after the loop: a click, an edge scroll or the waiting key.
char waitResult(uint8_t buttons, bool edge, bool releaseFirst) {
  if (isClick(buttons)) {
    if (releaseFirst) waitMouseUp();
    return buttons == MOUSE_LEFT ? CLICK_LEFT : CLICK_RIGHT;
  }
  if (edge) return EXTENDED;
  return platform().ReadKey();
}
}  // namespace

void Event::reset() {
  animation = 0;
  eventArea = nullptr;
  extendedKey = 0;
  edgeTick = 0;
  edgeStepped = false;
  helpTopic = {};
  nestedScreens = 0;
  note.clear();
  strokeOpen = false;
}

void notice(const std::string& text) {
  Event::note = text;
  platform().messageShown(text);
}

void beginAction(const std::string& what) {
  Event::strokeOpen = false;
  Journal::beginStep(what);
}

void beginStroke(const std::string& what) {
  if (Event::strokeOpen) return;
  Journal::beginStep(what);
  Event::strokeOpen = true;
}

namespace {
// One wait of waitEvent up to its event; gives true with the result, or false when F1 was
// pressed (the key taken).
bool waitOnce(TWaitOptions opt, const TMouseProc& proc, char& result) {
  Platform& p = platform();
  using Event::eventArea;
  const bool animate = hasFlag(opt, shapeAnim) && eventArea;
  bool viewAnimated = false;
  if (animate) {
    viewAnimated = eventArea->draw(Event::animation);
    copyScreen();
  }
  uint32_t lastTick = p.getTicks();
  PointerFollower pointer(proc);
  int16_t x, y;
  p.mouseXY(x, y);
  pointer.start(x, y);
  TNoticeShown shown;
  p.mouseShow();

  uint8_t buttons = 0;
  bool edge = false;
  while (!p.KeyPressed()) {
    p.waitingForInput();
    if (Common::debug) shown.around(debugEvent);
    buttons = p.mouseBtn();
    if (buttons == 0 && Event::strokeOpen) {
      Event::strokeOpen = false;
      Journal::commitStep();  // the stroke is done
    }
    if (isClick(buttons)) break;  // both buttons at once do not count
    p.mouseXY(x, y);
    if (pointer.due(x, y)) shown.around([&] { pointer.follow(x, y); });
    if (hasFlag(opt, palAnim) && rotationDue(lastTick)) {
      if (animate && viewAnimated) {
        eventArea->draw(++Event::animation);
        p.waitRetrace();
        p.mouseHide();
        shown.around(copyScreen);
        p.mouseShow();
      } else {
        p.waitRetrace();
      }
      p.setPalette(U7Files::curPalette);
    }
    if (Common::hasFlag(allowMouseMove) && hasFlag(opt, mouseMove)) {
      if (const char dir = edgeDirection(x, y); dir && edgeStepDue()) {
        Event::extendedKey = dir;
        edge = true;
        break;
      }
    }
  }
  p.mouseHide();
  if (!edge && !isClick(buttons) && helpAsked()) return false;
  // The pace of edge steps holds for a run of them; a key or click in between starts afresh.
  if (!edge) Event::edgeStepped = false;
  result = waitResult(buttons, edge, !hasFlag(opt, mouseDown));
  return true;
}
}  // namespace

namespace {
// The screens of the mode loop, where the undo keys work.
bool inMainScreen() {
  switch (Common::content) {
    case entireMap:
    case zoomedMap:
    case editMap:
    case gameView:
    case editView:
    case editChunk:
    case shapeView: return Event::nestedScreens == 0;
    default: return false;
  }
}

// Ctrl+Z or Ctrl+Y: the step taken back or done again, and the message about it.
void undoKey(char key) {
  const Journal::TUndoResult r = key == KEY_CTRL_Z ? Journal::undo() : Journal::redo();
  if (r.done)
    notice((key == KEY_CTRL_Z ? "Undone: " : "Redone: ") + r.what);
  else if (!r.file.empty())
    notice("Not undone: " + r.file + " changed");  // the whole reason does not fit the rows
  else
    notice(r.error);
}
}  // namespace

char waitEvent(TWaitOptions opt, const TMouseProc& proc) {
  if (!Event::strokeOpen) Journal::commitStep();  // the action before this wait is done
  char result = 0;
  while (!waitOnce(opt, proc, result)) showKeyHelp(currentKeyHelp(false));
  if ((result == KEY_CTRL_Z || result == KEY_CTRL_Y) && inMainScreen()) {
    undoKey(result);
    return EV_REDRAW;
  }
  return result;
}

char readkey2() {
  if (Event::extendedKey) {
    const char c = Event::extendedKey;
    Event::extendedKey = 0;
    return c;
  }
  return platform().ReadKey();
}

namespace {
// The click or key of waitClickKey, before its scan code is dropped.
char clickOrKey() {
  Platform& p = platform();
  for (;;) {
    uint32_t lastTick = p.getTicks();
    TNoticeShown shown;
    p.mouseShow();
    uint8_t buttons = 0;
    while (!p.KeyPressed()) {
      p.waitingForInput();
      if (Common::debug) debugEvent();
      buttons = p.mouseBtn();
      if (isClick(buttons)) break;
      if (rotationDue(lastTick)) {
        p.waitRetrace();
        p.setPalette(U7Files::curPalette);
      }
    }
    p.mouseHide();
    if (isClick(buttons) || !helpAsked()) return waitResult(buttons, false, true);
    showKeyHelp(currentKeyHelp(true));
  }
}
}  // namespace

char waitClickKey() {
  Platform& p = platform();
  const char c = clickOrKey();
  if (c == EXTENDED) p.ReadKey();  // the scan code is dropped
  return c;
}

void waitMouseUp() {
  while (platform().mouseBtn() != 0) platform().waitingForInput();
}

void rotatePal(uint8_t start, uint8_t last) {
  if (start >= last) return;
  TPalette& pal = U7Files::curPalette;
  const TRGB top = pal[last];
  for (int i = last; i > start; --i) pal[i] = pal[i - 1];
  pal[start] = top;
}

void debugEvent() {
  using namespace Cache;
  uint32_t cached = 0;
  for (int i = 0; i < maxShape; ++i) {
    if (cache_shape[i]) {
      Assert(cache_size[i] >= 1 && cache_size[i] <= LARGEST_CACHED);
      cached += static_cast<uint32_t>(cache_size[i]);
    } else {
      // An empty slot may still note the size of a record too large for the cache.
      Assert(cache_size[i] == 0 || cache_size[i] > LARGEST_CACHED);
    }
  }
  platform().outXY(DEBUG_COL, DEBUG_ROW, debugFigure(memAvail() + cached), DEBUG_COLOUR);
}

std::string debugFigure(uint64_t bytes) {
  // Bytes while they fit, then kilobytes and megabytes with their letter: never more cells, so
  // the figure does not run over the map.
  std::string figure = std::to_string(bytes);
  for (const char* unit : {"K", "M"}) {
    if (figure.size() <= DEBUG_WIDTH) break;
    bytes /= 1024;
    figure = std::to_string(bytes) + unit;
  }
  figure.resize(DEBUG_WIDTH, ' ');
  return figure;
}
