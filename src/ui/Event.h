#pragma once
// Waiting for input. While a screen waits, the palette's cycling ranges rotate, the shapes of the
// active view area animate, the screen's pointer handler follows the pointer, and the pointer
// resting on a screen edge becomes a scrolling key. Clicks and keys come out as one stream of
// characters: #1 left click, #2 right click, a key's character, or #0 followed by a second
// character (an extended key's scan code, or an edge-scroll direction) for readkey2.
//
// An edge step comes at most once per clock tick, however often the loop polls, and never while
// the system pointer is outside the window. F1 belongs to the waits themselves: it shows the keys
// of the current screen page by page until a key or click closes the overlay (F1 turns the
// page); the screen never sees either.

#include <cstdint>
#include <string>
#include <functional>
#include <span>
#include <string_view>

class TViewArea;

// What waitEvent does while it waits; a set held in one byte, bit = ordinal.
enum TWaitOption : uint8_t { palAnim = 0, shapeAnim = 1, mouseDown = 2, mouseMove = 3 };
using TWaitOptions = uint8_t;
inline constexpr TWaitOptions flagBit(TWaitOption o) { return static_cast<TWaitOptions>(1u << o); }
inline constexpr bool hasFlag(TWaitOptions set, TWaitOption o) { return (set & flagBit(o)) != 0; }

// A screen's pointer handler: the pointer position in screen pixels.
using TMouseProc = std::function<void(int16_t x, int16_t y)>;

inline constexpr char CLICK_LEFT = 1, CLICK_RIGHT = 2, EXTENDED = 0;

// The second characters of edge scrolling by pointer position: #1 top-left, #2 top, #3 top-right,
// #4 left, #5 centre (never produced), #6 right, #7 bottom-left, #8 bottom, #9 bottom-right.
inline constexpr char directionsKey[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

namespace Event {
inline int32_t animation = 0;            // animation tick count; only grows
inline TViewArea* eventArea = nullptr;   // the view area of the current screen, if it has one
inline char extendedKey = 0;             // a second character waiting for readkey2; 0: none
inline uint32_t edgeTick = 0;            // the clock tick of the last edge step
inline bool edgeStepped = false;         // whether there was one
// A screen that runs inside another mode (a property screen of the edit view, say) names its
// keys for the F1 overlay here for as long as it runs (a topic of keyHelpTopics); empty: the
// keys of the mode in `content`.
inline std::string_view helpTopic;
// Screens running inside a main screen (the property screens, say), which hold a record or a
// file position that an undo could make stale: while there are any, waitEvent leaves Ctrl+Z and
// Ctrl+Y to the screen.
inline int nestedScreens = 0;
// The notice that the next wait shows (notice).
inline std::string note;
// A stroke was marked and no button has been seen up since.
inline bool strokeOpen = false;
void reset();
}  // namespace Event

// Waits for a click, a key or an edge scroll, with the options opt and the pointer handler proc
// (which may be empty). In the main screens (the modes of the mode loop, no nested screen), Ctrl+Z
// takes back the last step of the edit journal and Ctrl+Y does it again: the files are changed,
// what the modules hold of them read again, and waitEvent gives EV_REDRAW, so that the screen
// draws itself from the files; the notice "Undone: <what>" (or why not) shows once it has.
char waitEvent(TWaitOptions opt, const TMouseProc& proc);
// The second character of an extended key or an edge scroll.
char readkey2();
// Waits for a click (given once all buttons are up) or a key, cycling the palette; an extended
// key gives #0 and its second character is dropped.
char waitClickKey();
// Returns once no mouse button is down.
void waitMouseUp();
// Rotates colours start..last of curPalette by one upwards (last wraps to start); curPalette only.
void rotatePal(uint8_t start, uint8_t last);
// The keys of one screen, as F1 shows them and the README lists them.
struct TKeyHelpEntry {
  std::string_view key, meaning;
};
struct TKeyHelpTopic {
  std::string_view topic;  // the name a screen gives Event::helpTopic, or the mode's name
  std::string_view title;
  std::span<const TKeyHelpEntry> keys;
};
// Every screen's keys, the keys of every screen and of line input included; in README order.
std::span<const TKeyHelpTopic> keyHelpTopics();
// The topic of that name (the keys of every screen when there is none).
const TKeyHelpTopic& keyHelpTopic(std::string_view name);
// README key names fit this many columns, in the README and in the overlay.
inline constexpr size_t KEY_HELP_KEY_WIDTH = 12;
// The topic that F1 shows now: Event::helpTopic, else the mode's (in waitClickKey, the property
// or attribute screens of the mode).
const TKeyHelpTopic& currentKeyHelp(bool clickKeyWait);
// The overlay: topic's keys, then those of every screen that work there, drawn over the whole
// screen, one entry a row with the key in the first KEY_HELP_KEY_WIDTH columns. When they do not
// fit one page, the bottom row says "F1: more" and F1 shows the next page; any other key or
// click, and F1 on the last page, closes the overlay (the key or click is dropped) and puts the
// screen back as it was.
void showKeyHelp(const TKeyHelpTopic& topic);

// A notice of the program's own ("Undone: ...", "NAME written", a read-only game, a step taken
// back at start-up): shown in colour 255 on the status rows (from errorMsg's row 23 down, broken
// at blanks; a text of more than two rows begins as far above as it needs) from the next wait for
// input until that wait's event, over what the screen draws meanwhile. Unlike errorMsg it holds
// nothing up: the key or click that takes it away acts at once. A headless run also writes it on
// standard error.
void notice(const std::string& text);

// Marks the beginning of one user action in the edit journal (shell/Journal.h): what is written
// until the next mark is one step for Ctrl+Z. A stroke (painting with the button held) is one
// action from press to release: beginStroke marks only the first paint of a press.
void beginAction(const std::string& what);
void beginStroke(const std::string& what);

// Counts a screen that runs inside a main screen for its life (Event::nestedScreens).
class TNestedScreenScope {
 public:
  TNestedScreenScope() { ++Event::nestedScreens; }
  ~TNestedScreenScope() { --Event::nestedScreens; }
  TNestedScreenScope(const TNestedScreenScope&) = delete;
  TNestedScreenScope& operator=(const TNestedScreenScope&) = delete;
};

// Sets Event::helpTopic for the life of a screen that runs inside another mode.
class THelpTopicScope {
 public:
  explicit THelpTopicScope(std::string_view topic) : saved_(Event::helpTopic) { Event::helpTopic = topic; }
  ~THelpTopicScope() { Event::helpTopic = saved_; }
  THelpTopicScope(const THelpTopicScope&) = delete;
  THelpTopicScope& operator=(const THelpTopicScope&) = delete;

 private:
  std::string_view saved_;
};

// The memory check of debug mode: the cache's slots are checked and the sum of free memory and
// cached records is shown at text cell (0, 24); it stays the same while no memory is lost.
void debugEvent();
// The figure as debugEvent shows it in its six cells: the bytes when they fit, else kilobytes
// with a final "K" (megabytes with "M" beyond that), blank-padded.
std::string debugFigure(uint64_t bytes);
