/*
 * Feeds short scripts to a HeadlessPlatform and checks what a polling program would see of them:
 * keys, mouse states, ticks, screen text and shots. Script commands take effect in order as the
 * program polls or blocks for input. Time is a virtual clock moved by polls, delays and retraces,
 * so long waits pass without real waiting. Once the script has run out, waiting for input ends in
 * ProgramExit, which several tests rely on to leave their loops.
 */
#include "graphics/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include "shell/Asserts.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

// Reads keys until the program would end; gives them and the exit code.
std::string readAll(HeadlessPlatform& hp, int& code) {
  std::string keys;
  try {
    // The loop has no exit of its own. ReadKey throws ProgramExit when the script has no more
    // keys, and any other exception passes through to the test.
    for (;;) keys += hp.ReadKey();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  return keys;
}

// Polls as an event loop does until a click is complete; gives what was seen at each change.
std::vector<std::string> watchMouse(HeadlessPlatform& hp, int polls) {
  std::vector<std::string> seen;
  // Starts empty so that the first poll is always recorded. Later polls are recorded only when
  // place or button differ from the poll before.
  std::string last;
  for (int i = 0; i < polls; ++i) {
    hp.KeyPressed();
    uint8_t b = hp.mouseBtn();
    int16_t x, y;
    hp.mouseXY(x, y);
    std::string now = std::to_string(x) + "," + std::to_string(y) + ":" + std::to_string(b);
    if (now != last) seen.push_back(now);
    last = now;
  }
  return seen;
}

}  // namespace

TEST(Headless, KeyTypeAndLineCommandsBecomeKeyPresses) {
  HeadlessPlatform hp("# a comment\n\nkey F5\nkey Ctrl+P\ntype ab c\nline x\nkey é\n", ScopedHeadless::quiet());
  int code = -1;
  // The length 10 is given because the text begins with a zero byte: F5 is the pair "\0?". The
  // line command adds "\r" after its text, while type does not, and é becomes 0x82 of the PC
  // character set.
  EXPECT_EQ(readAll(hp, code), std::string("\0?\x10" "ab cx\r\x82", 10));
  EXPECT_EQ(code, 0) << "the script ran out while the program waited for a key";
}

TEST(Headless, LineInputEchoesAtTheCursorWithBackspaceAndEscape) {
  // Esc throws away "junk", Backspace removes the x and Left changes nothing, so the last line
  // completes "123".
  HeadlessPlatform hp("type junk\nkey Esc\ntype 12x\nkey Backspace\nkey Left\nline 3\n", ScopedHeadless::quiet());
  hp.enterGraphics();
  hp.GotoXY(5, 3);
  EXPECT_EQ(hp.readLine(), "123");
  // GotoXY counts from 1: column 5, row 3 is index 2 of the rows, after 4 blanks. The whole row is
  // 40 characters.
  EXPECT_EQ(hp.screenText()[2], std::string(4, ' ') + "123" + std::string(33, ' '));
}

TEST(Headless, TheConsoleBeforeGraphicsTakesLinesAndKeysFromTheScript) {
  HeadlessPlatform hp("line C:\\GAME\nkey y\n", ScopedHeadless::quiet());
  hp.write("Type the directory\n");
  EXPECT_EQ(hp.readLine(), "C:\\GAME");
  EXPECT_EQ(hp.readKey(), 'y');
  // readLine echoes its line into the transcript, while the y taken by readKey leaves no trace
  // there.
  EXPECT_EQ(hp.transcript(), "Type the directory\nC:\\GAME\n");
}

TEST(Headless, AClickIsSeenAsMovePressAndRelease) {
  HeadlessPlatform hp("click left 10 20\nclick right 300 199\n", ScopedHeadless::quiet());
  ASSERT_TRUE(hp.mouseInit());
  std::vector<std::string> seen = watchMouse(hp, 50);
  // The left button is 1 and the right one 2. The pointer arrives with no button down before each
  // press, and 50 polls shrink to these six changes.
  EXPECT_EQ(seen, (std::vector<std::string>{"10,20:0", "10,20:1", "10,20:0", "300,199:0", "300,199:2", "300,199:0"}));
}

TEST(Headless, ThePlaceOfAClickStaysUntilTheNextCommandRuns) {
  HeadlessPlatform hp("click left 10 20\nclick left 30 40\n", ScopedHeadless::quiet());
  hp.mouseInit();
  int16_t x, y;
  while (hp.mouseBtn() != MOUSE_LEFT) hp.mouseXY(x, y);
  // Reads on until the release has been seen. The second click must not move the pointer yet, so
  // the place stays 10,20 and not 30,40.
  while (hp.mouseBtn() != 0) {
  }
  for (int i = 0; i < 3; ++i) {  // the screen looks where the click was
    hp.mouseXY(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
  }
}

TEST(Headless, ATestForWaitingInputTakesNeitherAPressNorAKey) {
  HeadlessPlatform hp("click left 10 20\nkey a\n", ScopedHeadless::quiet());
  hp.mouseInit();
  int16_t x, y;
  // Takes the pointer move that comes before the press, so that the press is the next thing
  // pending.
  hp.mouseXY(x, y);
  int polls = 0;
  while (!hp.inputPending()) ASSERT_LT(++polls, 5000);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(hp.inputPending()) << "the press stays until it is read";
  EXPECT_EQ(hp.mouseBtn(), MOUSE_LEFT);
  // The first read took the press, so this one already sees the release.
  EXPECT_EQ(hp.mouseBtn(), 0);
  while (!hp.KeyPressed()) {
  }
  EXPECT_TRUE(hp.inputPending());
  EXPECT_EQ(hp.ReadKey(), 'a');
}

TEST(Headless, BothButtonsCanBeHeldTogether) {
  HeadlessPlatform hp("press left\npress right\nrelease left\nrelease right\n", ScopedHeadless::quiet());
  hp.mouseInit();
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(hp.mouseBtn());
  // The buttons are bits: left 1, both 1 + 2 = 3, right alone 2. Each read takes one script step,
  // and after the last step the state stays 0.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 2, 0, 0, 0}));
}

TEST(Headless, HoldAndFreeSetTheModifiers) {
  HeadlessPlatform hp("hold ctrl\nkey a\nhold shift\nfree ctrl\nkey b\nfree shift\nkey c\n", ScopedHeadless::quiet());
  std::string states;
  for (int i = 0; i < 3; ++i) {
    char k = hp.ReadKey();
    states += std::string(1, k) + (hp.CtrlKey() ? "C" : "-") + (hp.ShiftKey() ? "S" : "-");
  }
  // The modifiers are read after the key and must be those in force when it was pressed. Holding
  // ctrl does not alter the character: the first key is still a plain a.
  EXPECT_EQ(states, "aC-b-Sc--");
}

TEST(Headless, WaitLetsClockTicksPassWhileTheProgramPolls) {
  HeadlessPlatform hp("wait 20\nkey x\n", ScopedHeadless::quiet());
  // Taken before the first poll, because the wait begins only once the program polls.
  uint32_t start = hp.getTicks();
  int polls = 0;
  while (!hp.KeyPressed()) ++polls;
  EXPECT_GE(hp.getTicks() - start, 20u);
  EXPECT_LE(hp.getTicks() - start, 21u);
  // At 18.2 ticks a second, 20 ticks last about 1.1 seconds, which is more than 1000 polls of one
  // millisecond.
  EXPECT_GT(polls, 1000) << "one millisecond a poll";
  EXPECT_EQ(hp.ReadKey(), 'x');
}

TEST(Headless, DelaysAndRetracesMoveTheVirtualClock) {
  HeadlessPlatform hp("", ScopedHeadless::quiet());
  hp.Delay(3100);
  EXPECT_EQ(hp.clockMicros(), 3100000u);
  hp.waitRetrace();
  // A retrace wait moves the clock forward to the next multiple of the period.
  EXPECT_EQ(hp.clockMicros() % HeadlessPlatform::RETRACE_PERIOD_US, 0u);
  uint64_t at = hp.clockMicros();
  hp.waitRetrace();
  // Starting exactly on a retrace, the wait must last a whole period and not return at once.
  EXPECT_EQ(hp.clockMicros() - at, HeadlessPlatform::RETRACE_PERIOD_US);
  // The factor is 18.2 ticks a second in whole numbers: 3100000 microseconds give 56 ticks, with
  // the fraction dropped.
  EXPECT_EQ(hp.getTicks(), static_cast<uint32_t>(hp.clockMicros() * 182 / 10000000));
}

TEST(Headless, AnEventLoopEndsOnceTheScriptHasRunOut) {
  HeadlessPlatform hp("key q\n", ScopedHeadless::quiet());
  hp.mouseInit();
  int polls = 0;
  try {
    // Polls without end after taking q. The platform has to throw ProgramExit itself once
    // PATIENCE_US has passed with nothing left in the script.
    for (;; ++polls) {
      if (hp.KeyPressed()) hp.ReadKey();
      hp.mouseBtn();
    }
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_GE(hp.clockMicros(), HeadlessPlatform::PATIENCE_US);
  EXPECT_LT(hp.clockMicros(), 3 * HeadlessPlatform::PATIENCE_US);
}

TEST(Headless, InputTheProgramNeverReadsIsPassedAfterAWhile) {
  // A loop that reads only keys never takes the pointer move; the key after it still comes.
  HeadlessPlatform hp("move 5 5\nkey z\n", ScopedHeadless::quiet());
  hp.mouseInit();
  // Only keys are polled here, so the move is skipped after PATIENCE_US and z becomes available.
  // That is why the clock must have passed that limit.
  while (!hp.KeyPressed()) {
  }
  EXPECT_EQ(hp.ReadKey(), 'z');
  EXPECT_GE(hp.clockMicros(), HeadlessPlatform::PATIENCE_US);
}

TEST(Headless, ShotsAreTakenWhenTheProgramWaitsForInputAfterTheLastKey) {
  TempDir dir;
  THeadlessOptions o = ScopedHeadless::quiet();
  o.shotsDir = dir.path();
  HeadlessPlatform hp("key 1\nshot after1\nkey 2\nshot blocked\nkey 3\n", o);
  hp.enterGraphics();
  EXPECT_EQ(hp.ReadKey(), '1');
  hp.outXY(0, 0, "one", 15);  // the program acts on the key
  // Polling alone takes no shot, however often it is done, and the key behind the shot is held
  // back as well.
  for (int i = 0; i < 3000; ++i) EXPECT_FALSE(hp.KeyPressed()) << "work that polls only to be interrupted";
  EXPECT_FALSE(fs::exists(dir / "after1.txt"));
  hp.outXY(0, 0, "two", 15);  // ... and finishes the screen before it waits
  // Tells the platform that the screen is finished. By the time the next KeyPressed reports key 2,
  // the shot has been written.
  hp.waitingForInput();
  EXPECT_TRUE(hp.KeyPressed());
  // All texts are written at the same place, so the first three characters tell which state of the
  // screen was captured.
  EXPECT_EQ(readFileText(dir / "after1.txt").substr(0, 3), "two");
  EXPECT_TRUE(fs::exists(dir / "after1.png"));
  EXPECT_EQ(hp.ReadKey(), '2');
  hp.outXY(0, 0, "tri", 15);
  EXPECT_EQ(hp.ReadKey(), '3') << "a key read that blocks is a wait: the shot comes first";
  EXPECT_EQ(readFileText(dir / "blocked.txt").substr(0, 3), "tri");
}

TEST(Headless, LinesLeftWhenTheProgramEndsAreReported) {
  struct Case {
    const char* script;
    int keysRead;
    const char* report;
  };
  const Case cases[] = {
      {"key a\n", 1, ""},
      {"key a\n# ends here\nkey b\n\nclick left 3 4\nshot x\n", 1,
       "s.txt: the program ended with 3 script lines not run, from line 3: key b"},
      {"key a\ntype bcd\nkey e\n", 2, "s.txt: the program ended with 2 script lines not run, from line 2: type bcd"},
      {"key a\nclick right 1 1\n", 1, "s.txt: the program ended with 1 script line not run, from line 2: click right 1 1"},
  };
  for (const Case& c : cases) {
    THeadlessOptions o = ScopedHeadless::quiet();
    o.scriptName = "s.txt";
    HeadlessPlatform hp(c.script, o);
    // Blank lines and comments are not counted, so the second script has 3 lines left: 3, 5 and 6.
    // A type line read only in part still counts as not run: after a and b, "type bcd" is reported
    // along with "key e".
    for (int i = 0; i < c.keysRead; ++i) hp.ReadKey();
    EXPECT_EQ(hp.leftOverReport(), c.report) << c.script;
  }
}

TEST(Headless, WithoutAMouseTheMouseDoesNothing) {
  HeadlessPlatform hp("nomouse\nclick left 3 3\nkey k\n", ScopedHeadless::quiet());
  EXPECT_FALSE(hp.mouseInit());
  int16_t x = 0, y = 0;
  hp.mouseXY(x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(hp.mouseBtn(), 0);
  hp.mouseShow();
  EXPECT_FALSE(hp.pointerVisible());
  // The click is passed over and does not hold up the key after it.
  EXPECT_EQ(hp.ReadKey(), 'k');
}

TEST(Headless, BadScriptLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* script;
    const char* report;
  } cases[] = {
      {"key Enter\nfly away\n", "line 2: unknown command"},
      {"key Ctrl+Q+\n", "line 1: unknown key"},
      {"move 320 0\n", "off the screen"},
      {"click middle 1 1\n", "left or right"},
      {"wait -3\n", "number of ticks"},
      {"hold alt\n", "ctrl or shift"},
      {"shot ../escape\n", "a shot name"},
      {"key a\nnomouse\n", "nomouse must be the first command"},
      {"type €\n", "PC character set"},
  };
  // Scripts are checked in the constructor, so a bad line raises RunError before any command runs.
  // Reaching ADD_FAILURE means the line was accepted. The report needs only to occur somewhere in
  // the message.
  for (const auto& c : cases) {
    try {
      HeadlessPlatform hp(c.script, ScopedHeadless::quiet());
      ADD_FAILURE() << c.script;
    } catch (const RunError& e) {
      EXPECT_EQ(e.code(), 1);
      EXPECT_NE(std::string(e.what()).find(c.report), std::string::npos) << e.what();
    }
  }
}

TEST(Headless, ThePointerNestsAndIsDrawnFromItsMasks) {
  HeadlessPlatform hp("", ScopedHeadless::quiet());
  hp.enterGraphics();
  ASSERT_TRUE(hp.mouseInit());
  EXPECT_FALSE(hp.pointerVisible()) << "a fresh mouse is hidden";
  hp.mouseShow();
  EXPECT_TRUE(hp.pointerVisible());
  // This behaves like a counter that starts at -1, shows the pointer at 0 and is never raised
  // above 0. A second show therefore adds nothing, while each further hide has to be undone by its
  // own show.
  hp.mouseShow();  // shown twice still needs one hide
  hp.mouseHide();
  EXPECT_FALSE(hp.pointerVisible());
  hp.mouseHide();
  hp.mouseShow();
  EXPECT_FALSE(hp.pointerVisible()) << "two hides need two shows";
  hp.mouseShow();
  EXPECT_TRUE(hp.pointerVisible());

  TMouseCursor c{};
  // A set bit in the screen mask keeps the screen pixel and a clear one makes it 0. The cursor
  // mask is then combined by exclusive or with colour 15, so 0 turns white and colour 3 turns into
  // 12.
  for (auto& row : c.screenMask) row = 0xFFFF;
  c.screenMask[0] = 0x3FFF;  // (0,0), (1,0) black ...
  c.cursorMask[0] = 0x4000;  // ... (1,0) white
  c.cursorMask[1] = 0x8000;  // (0,1) inverted
  TPalette pal{};
  pal[15] = {63, 63, 63};
  pal[3] = {0, 0, 63};
  pal[3 ^ 15] = {63, 0, 0};
  hp.setPalette(pal);
  // With the hot spot at (1,0) and the pointer at (101,50), the image's corner lies at (100,50).
  hp.mouseSetCur(1, 0, c);
  hp.mouseSetXY(101, 50);
  hp.screen()[51 * 320 + 100] = 3;
  hp.screen()[50 * 320 + 102] = 3;
  std::vector<uint32_t> rgb(SCREEN_BYTES);
  hp.composeRGB(rgb.data(), true);
  EXPECT_EQ(rgb[50 * 320 + 100], 0u);
  EXPECT_EQ(rgb[50 * 320 + 101], 0xFFFFFFu);
  // The screen holds 3 here and the pointer inverts it to 12, whose palette entry is red. Palette
  // value 63 becomes 255 in the composed picture.
  EXPECT_EQ(rgb[51 * 320 + 100], 0xFF0000u);
  EXPECT_EQ(rgb[50 * 320 + 102], 0x0000FFu) << "the screen shows through";
  hp.composeRGB(rgb.data(), false);
  // With false the pointer is left out and the screen's own colour 0 appears.
  EXPECT_EQ(rgb[50 * 320 + 101], 0u);
}
