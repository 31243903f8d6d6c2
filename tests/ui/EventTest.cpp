// The wait loop under scripted headless runs: clicks, keys, edge scrolling, the pointer handler,
// palette cycling and view animation.

#include "ui/Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gamefiles/U7Files.h"
#include "graphics/HeadlessPlatform.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/ShapeArchive.h"
#include "graphics/ViewArea.h"
#include "shell/Cache.h"
#include "shell/Common.h"

namespace {
// The headless machine, noting the order of retrace waits and palette settings.
class Machine : public HeadlessPlatform {
 public:
  // The machine installs itself before the mouse and graphics start, and the script then drives
  // it. The options send screenshots to the working directory, which is the fixture's scratch
  // directory.
  explicit Machine(const std::string& script) : HeadlessPlatform(script, THeadlessOptions{".", false, "test"}) {
    installPlatform(this);
    mouseInit();
    enterGraphics();
  }
  ~Machine() override { installPlatform(nullptr); }
  void waitRetrace() override {
    // Noted before the call is passed on, so events keeps the order in which the loop asked for
    // retraces and palettes.
    events += 'R';
    HeadlessPlatform::waitRetrace();
  }
  void setPalette(const TPalette& pal) override {
    events += 'P';
    paletteTicks.push_back(getTicks());
    HeadlessPlatform::setPalette(pal);
  }
  bool pointerInWindow() override { return !outside; }
  std::string events;
  std::vector<uint32_t> paletteTicks;
  bool outside = false;  // the system pointer has left the window
};

using Calls = std::vector<std::pair<int16_t, int16_t>>;

class WaitLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    Screen::reset();
    Event::reset();
    // A red ramp from 0 to 63 in which four neighbouring entries share a value, so entry 10 holds
    // 2 and entry 13 holds 3.
    for (int i = 0; i < 256; ++i) U7Files::curPalette[i] = {static_cast<uint8_t>(i / 4), 0, 0};
  }
  void TearDown() override { Event::reset(); }
  // The handler writes to the fixture's calls through this, so it may be used while the fixture
  // lives.
  TMouseProc recorder() {
    return [this](int16_t x, int16_t y) { calls.push_back({x, y}); };
  }
  Calls calls;
  TempDir dir_{true};
};

TEST_F(WaitLoop, AKeyComesBackAsItsCharacterAndAnExtendedKeyThroughReadkey2) {
  Machine m("key a\nkey Up\n");
  EXPECT_EQ(waitEvent(0, {}), 'a');
  // An extended key arrives in two parts: the wait gives EXTENDED, and readkey2 then gives the
  // scan code, which for Up is 72, the character 'H'.
  EXPECT_EQ(waitEvent(0, {}), EXTENDED);
  EXPECT_EQ(readkey2(), 'H');
}

TEST_F(WaitLoop, BothButtonsAtOnceAreIgnoredUntilOneIsReleased) {
  Machine m("move 50 50\npress left\npress right\nwait 4\nrelease left\nwait 2\nrelease right\n");
  int16_t x, y;
  m.mouseBtn();  // runs the move, which the position read takes
  m.mouseXY(x, y);
  m.mouseBtn();
  ASSERT_EQ(m.mouseBtn(), MOUSE_LEFT | MOUSE_RIGHT);
  // The left button goes up first and yields no click of its own. The right one, held alone after
  // that, gives the click when it is released.
  EXPECT_EQ(waitEvent(0, {}), CLICK_RIGHT);
  EXPECT_EQ(m.mouseBtn(), 0);  // the click came once the buttons were up
}

TEST_F(WaitLoop, MouseDownGivesTheClickWhileTheButtonIsDown) {
  // The script never releases the button, so the wait can end here because mouseDown reports the
  // press itself.
  Machine m("move 60 70\npress left\n");
  EXPECT_EQ(waitEvent(flagBit(mouseDown), recorder()), CLICK_LEFT);
  EXPECT_EQ(m.mouseBtn(), MOUSE_LEFT);
  EXPECT_EQ(calls.back(), (std::pair<int16_t, int16_t>{60, 70}));
}

TEST_F(WaitLoop, WithoutAMouseTheHandlerIsCalledOnceAndNothingScrolls) {
  Common::flags = flagBit(allowMouseMove);
  Machine m("nomouse\nwait 10\nkey z\n");
  EXPECT_EQ(waitEvent(flagBit(palAnim) | flagBit(mouseMove), recorder()), 'z');
  // With no mouse there is no position to give, and the handler gets -1, -1 instead.
  EXPECT_EQ(calls, (Calls{{-1, -1}}));
}

TEST_F(WaitLoop, ThePointerOnAnEdgeScrollsTowardsItAgainAndAgain) {
  Common::flags = flagBit(allowMouseMove);
  struct Case {
    int x, y;
    // Directions are small numbers, not digit characters, counted row by row from the top left: 1
    // 2 3, then 4 and 6, then 7 8 9. The middle, 5, scrolls nowhere and has no case.
    char direction;
  } cases[] = {{0, 0, 1}, {150, 0, 2}, {319, 0, 3}, {0, 90, 4}, {319, 90, 6}, {0, 199, 7}, {150, 199, 8}, {319, 199, 9}};
  for (const auto& c : cases) {
    Machine m("move " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n");
    // The pointer does not move between the two waits, so the second step shows that resting on
    // the edge is enough.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(waitEvent(flagBit(palAnim) | flagBit(mouseMove), {}), EXTENDED) << c.x << "," << c.y;
      EXPECT_EQ(readkey2(), c.direction) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(Event::extendedKey, 0);
}

TEST_F(WaitLoop, AnEdgeStepComesOncePerClockTickHoweverOftenTheLoopPolls) {
  Common::flags = flagBit(allowMouseMove);
  Machine m("move 0 90\n");
  std::vector<uint32_t> ticks;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(waitEvent(flagBit(mouseMove), {}), EXTENDED);
    ASSERT_EQ(readkey2(), 4);
    ticks.push_back(Event::edgeTick);
  }
  // Consecutive ticks prove both sides of the rule: no two steps share a tick, and no tick passes
  // without a step while the loop is called again at once.
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], ticks[i - 1] + 1) << "step " << i;
}

TEST_F(WaitLoop, APointerOutsideTheWindowScrollsNothing) {
  Common::flags = flagBit(allowMouseMove);
  Machine m("move 0 0\nwait 5\nkey x\n");
  m.outside = true;
  EXPECT_EQ(waitEvent(flagBit(palAnim) | flagBit(mouseMove), {}), 'x');
  EXPECT_EQ(Event::extendedKey, 0);
}

TEST_F(WaitLoop, EdgesDoNotScrollUnlessBothTheFlagAndTheOptionAllowIt) {
  // The first wait asks for mouseMove while the option is off; the second has the option on but
  // does not ask. Each must end with its key instead of a scroll step.
  Common::flags = 0;
  Machine m("move 0 0\nwait 3\nkey x\nwait 3\nkey y\n");
  EXPECT_EQ(waitEvent(flagBit(palAnim) | flagBit(mouseMove), {}), 'x');
  Common::flags = flagBit(allowMouseMove);
  EXPECT_EQ(waitEvent(flagBit(palAnim), {}), 'y');
}

TEST_F(WaitLoop, TheHandlerFollowsMovesAndChangesOfCtrl) {
  Machine m("move 40 40\nwait 2\nhold ctrl\nwait 2\nfree ctrl\nwait 2\nmove 41 40\nwait 2\nkey q\n");
  EXPECT_EQ(waitEvent(0, recorder()), 'q');
  // First where the pointer was when the wait began (the middle of the screen), then each change.
  EXPECT_EQ(calls, (Calls{{160, 100}, {40, 40}, {40, 40}, {40, 40}, {41, 40}}));
}

TEST_F(WaitLoop, TheSixRangesRotateAtMostOncePerTwoTicksAtARetrace) {
  Machine m("wait 40\nkey k\n");
  const TPalette before = U7Files::curPalette;
  EXPECT_EQ(waitEvent(flagBit(palAnim), {}), 'k');
  // One turn per two ticks over a wait of 40 makes about 20 turns. The upper bound allows one
  // more, and the lower one leaves room for turns that come late.
  ASSERT_GE(m.paletteTicks.size(), 15u);
  EXPECT_LE(m.paletteTicks.size(), 21u);
  for (size_t i = 1; i < m.paletteTicks.size(); ++i) EXPECT_GE(m.paletteTicks[i] - m.paletteTicks[i - 1], 2u);
  for (size_t i = 0; i < m.events.size(); ++i)
    if (m.events[i] == 'P') {
      // Each palette setting must directly follow a retrace wait, with nothing noted in between.
      EXPECT_TRUE(i > 0 && m.events[i - 1] == 'R') << m.events;
    }
  // Every range turned by the same number of steps; the colours outside them stayed.
  const auto turns = m.paletteTicks.size();
  struct Range {
    int start, last;
  } ranges[] = {{224, 231}, {232, 239}, {240, 243}, {244, 247}, {248, 251}, {252, 254}};
  for (const auto& r : ranges) {
    const int len = r.last - r.start + 1;
    // After 17 turns of 224 to 231, a range of 8, the colour from 224 stands at 224 + 17 % 8 =
    // 225.
    for (int i = 0; i < len; ++i)
      EXPECT_EQ(U7Files::curPalette[r.start + (i + turns) % len].red, before[r.start + i].red) << r.start;
  }
  EXPECT_EQ(U7Files::curPalette[223].red, before[223].red);
  EXPECT_EQ(U7Files::curPalette[255].red, before[255].red);

  // This machine takes over as the installed platform while m still exists. Without palAnim its
  // palette must stay untouched.
  Machine still("wait 40\nkey k\n");
  EXPECT_EQ(waitEvent(0, {}), 'k');
  EXPECT_TRUE(still.paletteTicks.empty());
}

TEST_F(WaitLoop, WaitClickKeyDropsTheSecondCharacterOfAnExtendedKey) {
  Machine m("key F2\nkey b\nclick right 10 10\n");
  EXPECT_EQ(waitClickKey(), EXTENDED);
  EXPECT_EQ(waitClickKey(), 'b');  // nothing of F2 was left behind
  EXPECT_EQ(waitClickKey(), CLICK_RIGHT);
}

TEST_F(WaitLoop, RotatePalMovesEachColourUpAndTheLastToTheStart) {
  // Both ends belong to the range: 13 wraps round to 10, the others move up by one, and 14 keeps
  // its colour.
  rotatePal(10, 13);
  EXPECT_EQ(U7Files::curPalette[10].red, 13 / 4);
  EXPECT_EQ(U7Files::curPalette[11].red, 10 / 4);
  EXPECT_EQ(U7Files::curPalette[13].red, 12 / 4);
  EXPECT_EQ(U7Files::curPalette[14].red, 14 / 4);
}

TEST_F(WaitLoop, DebugModeChecksTheCacheAndShowsTheMemoryFigure) {
  Common::debug = true;
  Cache::cache_size[7] = 70000;  // a record too large for the cache notes its size in an empty slot
  Machine m("wait 2\nkey k\n");
  EXPECT_EQ(waitEvent(0, {}), 'k');
  EXPECT_FALSE(Asserts::gotAssert);
  // Free memory plus the cached records in six cells: the default budget of megabytes in kilobytes.
  Cache::setBudget(64u << 20);
  Machine shown("wait 2\nkey k\n");
  // Eight marks go where the figure will be drawn. Six are overwritten, and the seventh must
  // survive to show that the figure stays within its cells.
  shown.outXY(0, 24, "########", 7);
  waitEvent(0, {});
  EXPECT_EQ(shown.screenText()[24].substr(0, 7), std::to_string(memAvail() / 1024) + "K" + "#")
      << shown.screenText()[24];

  Cache::cache_shape[9] = getmem(16);  // a filled slot of size 0 breaks the rule
  Machine again("wait 2\nkey k\n");
  waitEvent(0, {});
  EXPECT_TRUE(Asserts::gotAssert);
  // TearDown resets Event alone, so the slot that breaks the rule is cleared here.
  Cache::reset();
}

TEST_F(WaitLoop, TheDebugFigureKeepsToItsSixCells) {
  // Bytes are shown as they are up to six digits, then in K, then in M, rounded down and padded
  // with blanks. 102399999 / 1024 gives 99999K, but one byte more would need 100000K, seven
  // characters, so it becomes 97M.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0     "},          {999999, "999999"},      {1000000, "976K  "},
      {67108864, "65536K"},   {67068863, "65496K"},    {102399999, "99999K"},
      {102400000, "97M   "}, {4294967295, "4095M "},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(debugFigure(bytes), shown) << bytes;
}

TEST_F(WaitLoop, AnimatedViewsRedrawOnTicks) {
  std::vector<std::vector<uint8_t>> records(410);
  std::vector<std::vector<uint8_t>> frames;
  // Four frames of a single pixel, coloured 30 to 33, so the colour on the screen tells which
  // frame was drawn.
  for (uint8_t c : {30, 31, 32, 33}) frames.push_back(shapebytes::Frame(0, 0, 0, 0).plain(0, 0, {c}).bytes());
  records[160] = shapebytes::record(frames);
  shapebytes::Tfa tfa;
  tfa.animated(160, 0);
  RecordingConsole console;
  startShapeArchive(dir_.path(), records, tfa);

  TViewArea area(1, 1);
  area.setWidthHeight(16, 16);
  // An empty floor leaves the item as the one thing that can colour the tested pixel.
  for (auto& row : area.getChunkArea(0, 0).floor) row.fill(NO_FLOOR);
  pushShape(area.getChunkArea(0, 0).items, 160, 2, 2, 0);
  // The wait loop redraws the view through this pointer, so area must outlive the wait.
  Event::eventArea = &area;
  Machine m("wait 9\nkey k\n");
  EXPECT_EQ(waitEvent(flagBit(palAnim) | flagBit(shapeAnim), {}), 'k');
  EXPECT_GE(Event::animation, 3);
  // The pixel is the last one of tile 2 at eight pixels a tile, 2 * 8 + 7 = 23 both ways. An
  // animation count of 5 selects frame 5 % 4 = 1, colour 31.
  EXPECT_EQ(m.screen()[23 * SCREEN_W + 23], 30 + Event::animation % 4);
  doneShapes();
}
}  // namespace

// F1 shows the keys of the current screen over the work area; the key or click that closes the
// overlay is dropped, and the screen is put back as it was.
class KeyOverlay : public WaitLoop {
 protected:
  void fillScreen(Machine& m) {
    // 251 does not divide the row length: each row of 320 starts 69 values further on, so a
    // picture put back a row too high or low would not match.
    for (int i = 0; i < SCREEN_BYTES; ++i) m.screen()[i] = static_cast<uint8_t>(i % 251);
    before.assign(m.screen(), m.screen() + SCREEN_BYTES);
  }
  bool screenAsBefore(Machine& m) const { return std::equal(before.begin(), before.end(), m.screen()); }
  // Reads the text file that the script's shot command leaves in the working directory. A missing
  // file reads as empty text, which then fails the title check.
  static std::string shotText(const std::string& name) {
    std::ifstream in(name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<uint8_t> before;
};

TEST_F(KeyOverlay, F1ShowsTheModesKeysAndTheClosingKeyOrClickIsDropped) {
  struct Case {
    const char* closing;
    TContent mode;
    const char* title;
    const char* aKey;
  } cases[] = {
      {"key z", zoomedMap, "Zoomed map - keys", "F6"},
      {"click left 50 50", editMap, "Region editor - keys", "Ctrl+right"},
      {"key Up", entireMap, "Entire map - keys", "+, click"},
  };
  for (const auto& c : cases) {
    Common::content = c.mode;
    Machine m(std::string("key F1\nshot help\n") + c.closing + "\nkey q\n");
    fillScreen(m);
    EXPECT_EQ(waitEvent(flagBit(palAnim), {}), 'q') << c.closing;
    EXPECT_TRUE(screenAsBefore(m)) << c.closing;
    const std::string text = shotText("help");
    EXPECT_EQ(text.rfind(c.title, 0), 0u) << text;
    EXPECT_NE(text.find(c.aKey), std::string::npos) << text;
    EXPECT_NE(text.find("key or click closes"), std::string::npos);
  }
}

TEST_F(KeyOverlay, WaitClickKeyShowsThePropertyScreensKeysOrTheTopicTheScreenNames) {
  Common::content = editView;
  {
    Machine m("key F1\nshot help\nkey x\nkey b\n");
    EXPECT_EQ(waitClickKey(), 'b');
    EXPECT_EQ(shotText("help").rfind("Item properties - keys", 0), 0u);
  }
  THelpTopicScope topic("npcProperties");
  // The first right click closes the overlay and the second is returned. In the next wait Esc
  // closes it, and the last click is returned.
  Machine m("key F1\nshot help\nclick right 9 9\nclick right 9 9\nkey F1\nkey Esc\nclick right 9 9\n");
  EXPECT_EQ(waitEvent(0, {}), CLICK_RIGHT);
  EXPECT_EQ(shotText("help").rfind("NPC properties - keys", 0), 0u);
  EXPECT_EQ(waitClickKey(), CLICK_RIGHT) << "Esc closed the overlay and went no further";
}

TEST_F(KeyOverlay, ScreensInsideAnotherListOnlyTheCommonKeysThatWorkThere) {
  struct Case {
    const char* topic;
    bool allCommonKeys;
  } cases[] = {{"entireMap", true}, {"container", false}, {"containerProperties", false}, {"npcProperties", false}};
  for (const Case& c : cases) {
    THelpTopicScope topic(c.topic);
    Machine m("key F1\nshot help\nkey x\nkey b\n");
    EXPECT_EQ(waitClickKey(), 'b');
    const std::string text = shotText("help");
    EXPECT_NE(text.find("F1           this list of keys"), std::string::npos) << c.topic << "\n" << text;
    EXPECT_EQ(text.find("next palette") != std::string::npos, c.allCommonKeys) << c.topic << "\n" << text;
    EXPECT_EQ(text.find("end the program") != std::string::npos, c.allCommonKeys) << c.topic << "\n" << text;
  }
}

// A list longer than a page: F1 turns to the next page and, on the last, closes the list; any
// other key or a click closes it on any page. What closes it is dropped.
TEST_F(KeyOverlay, F1TurnsThePageAndAnyOtherKeyOrClickClosesTheList) {
  Common::content = editView;
  struct Case {
    const char* script;
    const char* lastShown;  // the footer of the page shown last
  } cases[] = {
      {"key F1\nshot page\nkey x\nkey q\n", "F1: more - any other key or click closes"},
      {"key F1\nshot page\nclick left 40 40\nkey q\n", "F1: more - any other key or click closes"},
      {"key F1\nkey F1\nkey F1\nshot page\nkey F1\nkey q\n", "Any key or click closes."},
      {"key F1\nkey F1\nkey F1\nshot page\nkey Up\nkey q\n", "Any key or click closes."},
  };
  for (const auto& c : cases) {
    Machine m(c.script);
    fillScreen(m);
    EXPECT_EQ(waitEvent(flagBit(palAnim), {}), 'q') << c.script;
    EXPECT_TRUE(screenAsBefore(m)) << c.script;
    EXPECT_EQ(Event::extendedKey, 0) << c.script;
    const std::string text = shotText("page");
    EXPECT_NE(text.find(c.lastShown), std::string::npos) << c.script << "\n" << text;
  }
  Machine m("key F1\nkey F1\nshot page\nkey x\nkey q\n");
  EXPECT_EQ(waitEvent(0, {}), 'q');
  EXPECT_EQ(shotText("page").rfind("Edit view - keys                     2/3", 0), 0u) << shotText("page");
}

TEST_F(KeyOverlay, EveryModeHasItsKeysAndEveryTopicFitsTheOverlay) {
  for (TContent mode : {entireMap, zoomedMap, gameView, shapeView, editMap, editChunk, editView, placeItem}) {
    Common::content = mode;
    EXPECT_NE(currentKeyHelp(false).topic, "every") << int(mode);
  }
  for (const auto& t : keyHelpTopics()) {
    EXPECT_FALSE(t.keys.empty()) << t.topic;
    EXPECT_LE(t.title.size() + 7, 36u) << t.topic;  // room for the page count
  }
}

// A notice of the program's own stands on the status rows from the next wait until its event and
// holds nothing up: the key comes back with no time spent on it, and what the notice covered is
// as the screen drew it last, also where the pointer handler drew over it meanwhile.
TEST_F(KeyOverlay, ANoticeStandsUntilTheNextEventWithoutHoldingTheKeyBack) {
  Machine m("move 10 10\nwait 3\nshot noted\nmove 20 20\nwait 3\nshot moved\nkey a\n");
  for (int i = 0; i < SCREEN_BYTES; ++i) m.screen()[i] = static_cast<uint8_t>(i % 7 + 1);
  const std::string longNotice =
      "Not undone: GAMEDAT\\U7IBUF.DAT changed since, by the game or another program";
  notice(longNotice);
  // The handler writes the pointer's place on row 24, under the notice's second line.
  auto handler = [&](int16_t x, int16_t) { outXY(30, 24, std::to_string(x) + "  ", 7); };
  std::vector<uint8_t> drawn;
  const uint64_t before = m.clockMicros();
  EXPECT_EQ(waitEvent(flagBit(mouseMove), [&](int16_t x, int16_t y) {
              handler(x, y);
              drawn.assign(m.screen(), m.screen() + SCREEN_BYTES);
            }),
            'a');
  EXPECT_LT(m.clockMicros() - before, 1000000u) << "the key waited behind the notice";
  const std::string noted = shotText("noted"), moved = shotText("moved");
  EXPECT_NE(noted.find("\nNot undone: GAMEDAT\\U7IBUF.DAT changed~~\n"), std::string::npos) << noted;
  EXPECT_NE(noted.find("\nsince, by the game or another program~~~\n"), std::string::npos) << noted;
  EXPECT_NE(moved.find("\nsince, by the game or another program~~~\n"), std::string::npos) << "the notice stays over "
                                                                                            "the handler's drawing";
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), m.screen())) << "the screen as the handler drew it last";
  EXPECT_TRUE(Event::note.empty());
}

// The Parts' own messages keep their wait; in a headless run each message, the notices too, is
// also a line of standard error.
TEST_F(WaitLoop, ErrorMsgWaitsItsTimeAndHeadlessRunsWriteEveryMessageOnStandardError) {
  Machine m("key a\n");
  testing::internal::CaptureStderr();
  const uint64_t before = m.clockMicros();
  errorMsg("file not found        ");
  EXPECT_GE(m.clockMicros() - before, uint64_t{ERROR_SHOW_MS} * 1000);
  notice("Undone: Add item");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "message: file not found\nmessage: Undone: Add item\n");
  EXPECT_EQ(waitEvent(0, {}), 'a');
}
