/*
 * Drives SdlPlatform with made-up SDL events and checks what a program reads back: key codes,
 * modifiers, mouse position and buttons, the clock and the finished window picture. Events take
 * one of two ways: feed hands them straight to the machine, while SDL_PushEvent leaves them for
 * the machine's own polling inside KeyPressed or ReadKey. Button changes are queued and given out
 * one state at a time, each held for BUTTON_HOLD_US, so the button tests have to sleep between
 * reads. Some tests call only static helpers, for driver choice, shot names, titles and scale, and
 * need no window.
 */
#include "graphics/SdlPlatform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/Keys.h"
#include "shell/Asserts.h"
#include "support/TestSupport.h"

namespace {

// The real backend on SDL's dummy display, which draws into memory without a screen.
class SdlTest : public ::testing::Test {
 protected:
  // The machine member is constructed before SetUp runs, so the driver is set here, ahead of
  // enterGraphics. As the SdlDriver test shows, the memory display is accepted only when it is
  // asked for by name.
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine.enterGraphics();
  }
  SdlPlatform machine{TSdlOptions{2, false}};

  SDL_Event keyDown(SDL_Keycode sym, SDL_Scancode sc, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
  }
  // A change of the left button at picture pixel (50, 30) (window pixel (100, 60)).
  static SDL_Event leftButton(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 100;
    e.button.y = 60;
    return e;
  }
  void feedLeft(std::initializer_list<Uint32> types) {
    for (Uint32 type : types) machine.feed(leftButton(type));
  }
  // The loop asks KeyPressed first because ReadKey waits when no key is there. Extended keys
  // arrive as a 0 and a second character, so expected strings holding them need an explicit
  // length.
  std::string keysOf(std::initializer_list<SDL_Event> events) {
    for (const auto& e : events) machine.feed(e);
    std::string out;
    while (machine.KeyPressed()) out += machine.ReadKey();
    return out;
  }
};

}  // namespace

TEST_F(SdlTest, TheWindowShowsTheScreenThroughThePaletteScaledAndWithThePointer) {
  TPalette pal{};
  pal[1] = {63, 0, 0};
  pal[2] = {0, 32, 63};
  pal[15] = {63, 63, 63};
  machine.setPalette(pal);
  machine.screen()[0] = 1;
  machine.screen()[199 * 320 + 319] = 2;
  machine.outXY(10, 10, "\xDB", 1);  // a full block at pixels 80..87, 80..87
  ASSERT_TRUE(machine.mouseInit());
  TMouseCursor cursor{};
  // A set bit in the screen mask keeps the picture. Clearing the top bit of row 0 and setting the
  // same bit in the cursor mask turns just the leftmost pixel white; at (300, 20) it fills window
  // columns 600..601 and rows 40..41.
  for (auto& row : cursor.screenMask) row = 0xFFFF;
  cursor.screenMask[0] = 0x7FFF;
  cursor.cursorMask[0] = 0x8000;  // one white pixel at the hot spot
  machine.mouseSetCur(0, 0, cursor);
  machine.mouseSetXY(300, 20);
  machine.mouseShow();
  int w = 0, h = 0;
  std::vector<uint32_t> frame = machine.readFrame(w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  ASSERT_EQ(frame.size(), 640u * 400u);
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * w + x]; };
  EXPECT_EQ(at(0, 0), 0xFF0000u);
  EXPECT_EQ(at(1, 1), 0xFF0000u);
  EXPECT_EQ(at(2, 0), 0u);
  // Palette parts run from 0 to 63 and are spread over 0..255: 63 gives 255 and 32 gives 130
  // (0x82), where times four would give 252 and 128.
  EXPECT_EQ(at(639, 399), 0x0082FFu);
  EXPECT_EQ(at(160, 160), 0xFF0000u);
  EXPECT_EQ(at(175, 175), 0xFF0000u);
  EXPECT_EQ(at(176, 176), 0u);
  EXPECT_EQ(at(600, 40), 0xFFFFFFu) << "the pointer";
  EXPECT_EQ(at(602, 40), 0u);
}

TEST_F(SdlTest, KeysBecomeThePcKeyCodes) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "A!é");
  EXPECT_EQ(keysOf({text}), "A!\x82");
  EXPECT_EQ(keysOf({keyDown(SDLK_p, SDL_SCANCODE_P, KMOD_LCTRL)}), "\x10");
  EXPECT_EQ(keysOf({keyDown(SDLK_F1, SDL_SCANCODE_F1, 0)}), std::string("\0;", 2));
  EXPECT_EQ(keysOf({keyDown(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_RCTRL)}), std::string("\0s", 2));
  EXPECT_EQ(keysOf({keyDown(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_LCTRL)}), std::string("\0\x84", 2));
  EXPECT_EQ(keysOf({keyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, 0), keyDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0),
                    keyDown(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0), keyDown(SDLK_TAB, SDL_SCANCODE_TAB, 0)}),
            "\r\x1B\b\t");
  EXPECT_EQ(keysOf({keyDown(SDLK_KP_8, SDL_SCANCODE_KP_8, 0)}), std::string("\0H", 2)) << "keypad without Num Lock";
  // With Num Lock on, SDL also sends a text event for the digit, so a code from the key event as
  // well would enter the key twice.
  EXPECT_EQ(keysOf({keyDown(SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM)}), "") << "with Num Lock it types text";
  EXPECT_EQ(keysOf({keyDown(SDLK_a, SDL_SCANCODE_A, 0)}), "") << "letters come as text";
  EXPECT_EQ(keysOf({keyDown(SDLK_x, SDL_SCANCODE_X, KMOD_LALT)}), std::string("\0-", 2));
  EXPECT_EQ(keysOf({keyDown(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL)}), *keyChars("Ctrl+Space"))
      << "the same code as in a script";
}

TEST_F(SdlTest, ModifiersFollowTheKeys) {
  machine.feed(keyDown(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
  EXPECT_TRUE(machine.CtrlKey());
  EXPECT_FALSE(machine.ShiftKey());
  // The release carries Shift in its modifiers though no Shift key was pressed: the state is taken
  // from the event's mod field rather than from following single keys.
  SDL_Event up = keyDown(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LSHIFT);
  up.type = SDL_KEYUP;
  machine.feed(up);
  EXPECT_FALSE(machine.CtrlKey());
  EXPECT_TRUE(machine.ShiftKey());
}

TEST_F(SdlTest, TheMouseIsInPixelsOfThePicture) {
  ASSERT_TRUE(machine.mouseInit());
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 639;
  move.motion.y = 201;
  machine.feed(move);
  int16_t x, y;
  machine.mouseXY(x, y);
  EXPECT_EQ(x, 319);
  EXPECT_EQ(y, 100);
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_RIGHT;
  press.button.x = 20;
  press.button.y = 30;
  machine.feed(press);
  EXPECT_EQ(machine.mouseBtn(), MOUSE_RIGHT);
  machine.mouseXY(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 15);
  press.type = SDL_MOUSEBUTTONUP;
  machine.feed(press);
  // The release shows only after the press has been held for BUTTON_HOLD_US; the microseconds are
  // turned into milliseconds and 5 are added as a margin.
  SDL_Delay(SdlPlatform::BUTTON_HOLD_US / 1000 + 5);
  EXPECT_EQ(machine.mouseBtn(), 0);
}

TEST_F(SdlTest, APressAndReleaseThatArriveTogetherAreBothSeenInOrder) {
  ASSERT_TRUE(machine.mouseInit());
  feedLeft({SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP});
  // Each state holds a moment, so a test for input and the wait after it both see the press.
  for (uint8_t expected : {MOUSE_LEFT, uint8_t{0}, MOUSE_LEFT, uint8_t{0}}) {
    EXPECT_EQ(machine.mouseBtn(), expected);
    EXPECT_EQ(machine.mouseBtn(), expected) << "read again at once";
    SDL_Delay(SdlPlatform::BUTTON_HOLD_US / 1000 + 5);
  }
  EXPECT_EQ(machine.mouseBtn(), 0);
}

TEST_F(SdlTest, ATestForWaitingInputSeesAQueuedClickWithoutTakingIt) {
  ASSERT_TRUE(machine.mouseInit());
  EXPECT_FALSE(machine.inputPending());
  feedLeft({SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP});
  // However long the tests go on, the click waits whole for the next read of the buttons.
  for (int i = 0; i < 3; ++i) {
    // inputPending must leave the queue alone: if it moved on after the hold time, these three
    // rounds would use up both press and release, and mouseBtn would miss the click.
    EXPECT_TRUE(machine.inputPending());
    SDL_Delay(SdlPlatform::BUTTON_HOLD_US / 1000 + 5);
  }
  EXPECT_EQ(machine.mouseBtn(), MOUSE_LEFT);
  SDL_Delay(SdlPlatform::BUTTON_HOLD_US / 1000 + 5);
  EXPECT_EQ(machine.mouseBtn(), 0);
  EXPECT_FALSE(machine.inputPending());
}

TEST_F(SdlTest, ClicksMadeWhileTheProgramWaitsForAKeyArePast) {
  ASSERT_TRUE(machine.mouseInit());
  // A click, then a press still held, then the key; they arrive while ReadKey waits.
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN}) {
    // Pushed to SDL's queue rather than fed, so that ReadKey itself meets them on its way to the
    // key.
    SDL_Event e = leftButton(type);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "y");
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  EXPECT_EQ(machine.ReadKey(), 'y');
  EXPECT_EQ(machine.mouseBtn(), MOUSE_LEFT) << "the button held now";
  feedLeft({SDL_MOUSEBUTTONUP});
  SDL_Delay(SdlPlatform::BUTTON_HOLD_US / 1000 + 5);
  EXPECT_EQ(machine.mouseBtn(), 0);
  // Had the first click stayed queued, the two reads above would have taken its press and release
  // and also given left and 0, but the second press and release would still be pending here.
  EXPECT_FALSE(machine.inputPending()) << "nothing of the first click is left";
}

TEST_F(SdlTest, ClosingTheWindowEndsTheProgram) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  try {
    machine.feed(close);
    FAIL() << "closing goes on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_THROW(machine.KeyPressed(), ProgramExit) << "the poll ends the program";
}

TEST_F(SdlTest, TheClockCountsTicksOfTheDayAndDelaysWait) {
  uint32_t before = machine.getTicks();
  EXPECT_LT(before, 1573100u) << "ticks since midnight";
  uint64_t start = SDL_GetTicks64();
  machine.Delay(120);
  EXPECT_GE(SDL_GetTicks64() - start, 120u);
  uint32_t after = machine.getTicks();
  // A tick lasts about 55 ms, so 120 ms cross at least two tick boundaries. The count restarts at
  // midnight, where after can be smaller than before.
  EXPECT_TRUE(after >= before + 2 || after < before) << "120 ms are two ticks, unless midnight passed";
}

TEST_F(SdlTest, AResizedWindowKeepsThePictureInProportion) {
  TPalette pal{};
  pal[1] = {63, 0, 0};
  machine.setPalette(pal);
  machine.screen()[0] = 1;
  machine.screen()[199 * 320 + 319] = 1;
  // The scale is the smaller of 1000 / 320 and 400 / 200, thus 2. The picture is 640 wide and
  // leaves (1000 - 640) / 2 = 180 pixels on each side, so it covers columns 180..819.
  SDL_SetWindowSize(machine.window(), 1000, 400);
  SDL_PumpEvents();
  int w = 0, h = 0;
  std::vector<uint32_t> frame = machine.readFrame(w, h);
  ASSERT_EQ(w, 1000);
  ASSERT_EQ(h, 400);
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * w + x]; };
  EXPECT_EQ(at(179, 0), 0u) << "bars left and right";
  EXPECT_EQ(at(180, 0), 0xFF0000u);
  EXPECT_EQ(at(819, 399), 0xFF0000u);
  EXPECT_EQ(at(820, 399), 0u);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 100;  // over the left bar
  move.motion.y = 399;
  machine.mouseInit();
  machine.feed(move);
  int16_t x, y;
  machine.mouseXY(x, y);
  // The pointer is held inside the picture: window x = 100 lies 80 pixels left of it and becomes
  // 0, while y = 399 / 2 gives 199.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 199);
}

TEST(SdlDriver, OnlyADriverWithADisplayOpensTheWindowUnlessAMemoryOneIsAskedFor) {
  // A memory driver counts just when the request names it. The request may be a comma-separated
  // list, case is ignored and whole names are compared, so dummyx does not match dummy. Without a
  // driver there is no window.
  struct Case {
    const char* driver;
    const char* requested;
    bool shows;
  } cases[] = {
      {"x11", nullptr, true},          {"wayland", "wayland", true},     {"KMSDRM", nullptr, true},
      {"offscreen", nullptr, false},   {"dummy", nullptr, false},        {"offscreen", "x11", false},
      {"dummy", "dummy", true},        {"offscreen", "x11,offscreen", true}, {"dummy", "DUMMY", true},
      {"dummy", "dummyx", false},      {nullptr, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SdlPlatform::showsAWindow(c.driver, c.requested), c.shows)
        << (c.driver ? c.driver : "none") << " / " << (c.requested ? c.requested : "unset");
}

TEST(SdlWindow, ShotsTakeTheNextFreeNumberAndTheTitleNamesTheGame) {
  TempDir dir;
  EXPECT_EQ(SdlPlatform::nextShotName(dir.path()), "TARVELIN-0001.PNG");
  writeFileBytes(dir / "TARVELIN-0001.PNG", {1});
  writeFileBytes(dir / "TARVELIN-0003.PNG", {1});
  EXPECT_EQ(SdlPlatform::nextShotName(dir.path()), "TARVELIN-0002.PNG") << "a gap is filled first";
  EXPECT_EQ(SdlPlatform::windowTitle("/games/ULTIMA7\\", ""), "Tarvelin - /games/ULTIMA7");
  EXPECT_EQ(SdlPlatform::windowTitle("/g\\", "Saved TARVELIN-0002.PNG"), "Tarvelin - /g - Saved TARVELIN-0002.PNG");
  EXPECT_EQ(SdlPlatform::windowTitle("", ""), "Tarvelin");
  // The tighter direction limits the scale, rounded down: 1280 / 320 is 4 but 736 / 200 is 3.68,
  // so a wish for 9 becomes 3. A display too small even for scale 1 still gets 1.
  struct Case {
    int wanted, w, h, fits;
  } cases[] = {{3, 1920, 1080, 3}, {9, 1280, 736, 3}, {16, 2560, 1600, 8}, {2, 300, 150, 1}};
  for (const auto& c : cases) EXPECT_EQ(SdlPlatform::fittingScale(c.wanted, c.w, c.h), c.fits) << c.wanted << " " << c.w;
}

TEST_F(SdlTest, AltEnterAndF12BelongToTheWindowAndReachNoScreen) {
  EXPECT_EQ(keysOf({keyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT)}), "") << "full screen, not Enter";
  EXPECT_EQ(keysOf({keyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT)}), "");
  EXPECT_EQ(keysOf({keyDown(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0)}), "\r") << "the keypad's Enter is Enter";
  TempDir dir(true);
  EXPECT_EQ(keysOf({keyDown(SDLK_F12, SDL_SCANCODE_F12, 0)}), "");
  EXPECT_TRUE(fs::exists(dir / "TARVELIN-0001.PNG"));
  // 23 is the length of the expected ending, so the test does not depend on the directory named
  // before it.
  EXPECT_EQ(machine.title().substr(machine.title().size() - 23), "Saved TARVELIN-0001.PNG");
  EXPECT_EQ(keysOf({keyDown(SDLK_F12, SDL_SCANCODE_F12, KMOD_LSHIFT)}), std::string("\0\x88", 2))
      << "Shift+F12 is the program's";
}
