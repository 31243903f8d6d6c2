/*
 * Reads text back from the pixels of the headless screen and checks the files a shot writes.
 * Characters go in through outXY, and cellCharacter and screenText recognise them by comparing 8 x
 * 8 cells with the font. A shot saves the same screen twice, as a PNG coloured through the palette
 * and as 25 lines of text.
 */
#include "graphics/Shots.h"

#include <gtest/gtest.h>

#include "graphics/Font8x8.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

TEST(Font, EveryCharacterDrawnReadsBackAsItself) {
  HeadlessPlatform hp("", ScopedHeadless::quiet());
  hp.enterGraphics();
  int unread = 0;
  for (int c = 1; c < 256; ++c) {
    // The colour stays within 1 to 254, never the background's 0, and each character gets a cell
    // of its own.
    hp.outXY(c % 40, (c / 40) % 25, std::string(1, static_cast<char>(c)), static_cast<uint8_t>(1 + c % 254));
    int got = cellCharacter(hp.screen(), c % 40, (c / 40) % 25);
    // Every character looks different, but for the blank 255.
    if (got != c) {
      ++unread;
      // A negative result must stop the test here, as got is used as an index next.
      ASSERT_GE(got, 0) << c;
      for (int r = 0; r < 8; ++r) EXPECT_EQ(FONT_8X8[got][r], FONT_8X8[c][r]) << c;
    }
  }
  EXPECT_EQ(unread, 1) << "only 255 reads as a blank";
  EXPECT_EQ(cellCharacter(hp.screen(), 0, 24), ' ');
}

TEST(Font, GlyphsHaveTheirShapes) {
  EXPECT_EQ(FONT_8X8[219][0], 0xFF);  // full block
  EXPECT_EQ(FONT_8X8[219][7], 0xFF);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(FONT_8X8[int{' '}][r], 0);
  int inked = 0;
  for (int r = 0; r < 8; ++r) inked += __builtin_popcount(FONT_8X8[int{'A'}][r]);
  EXPECT_GT(inked, 10);
  EXPECT_EQ(cp437ToUtf8('A'), "A");
  EXPECT_EQ(cp437ToUtf8(0xC9), "╔");
  EXPECT_EQ(cp437ToUtf8(0x82), "é");
  EXPECT_EQ(unicodeToCp437(U'é'), 0x82);
  EXPECT_EQ(unicodeToCp437(U'€'), -1);
}

TEST(Shots, TextCellsReadGlyphsBlanksAndEverythingElse) {
  HeadlessPlatform hp("", ScopedHeadless::quiet());
  hp.enterGraphics();
  hp.outXY(0, 0, "Hello", 9);
  hp.outXY(38, 0, "cut off", 4);     // only "cu" fits
  hp.outXY(0, 24, "\xC9\xCD\xBB", 15);  // box corners in the last row
  hp.screen()[8 * 320 + 3] = 5;     // one stray pixel in cell (0, 1)
  hp.outXY(2, 1, "A", 3);
  hp.screen()[8 * 320 + 16] = 7;    // a second colour in the cell of that A
  auto lines = hp.screenText();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "Hello" + std::string(33, ' ') + "cu");
  // A cell that matches no glyph in a single colour reads as ~; the untouched cell between the two
  // reads as a space.
  EXPECT_EQ(lines[1].substr(0, 3), "~ ~");
  EXPECT_EQ(lines[24], "╔═╗" + std::string(37, ' '));
}

TEST(Shots, AShotWritesThePictureThroughThePaletteAndTheText) {
  TempDir dir;
  THeadlessOptions o = ScopedHeadless::quiet();
  o.shotsDir = dir.path() / "shots";
  HeadlessPlatform hp("", o);
  hp.enterGraphics();
  TPalette pal{};
  // Palette parts run from 0 to 63 and are widened to 8 bits in the picture: 63 becomes 0xFF, 32
  // becomes 0x82, and 1, 2, 3 become 4, 8, 12.
  pal[9] = {63, 0, 32};
  pal[200] = {1, 2, 3};
  hp.setPalette(pal);
  hp.outXY(1, 2, "Hi", 9);
  hp.screen()[199 * 320 + 319] = 200;
  hp.mouseInit();
  hp.mouseShow();  // the pointer is never in a shot
  hp.shot("first");
  int w = 0, h = 0;
  auto px = readPng(dir.path() / "shots" / "first.png", w, h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(px[199 * 320 + 319], 0x04080Cu);
  EXPECT_EQ(px[160 + 100 * 320], 0u) << "no pointer";
  int inked = 0;
  // These are the pixels of cells 1 and 2 in text row 2, where "Hi" stands.
  for (int y = 16; y < 24; ++y)
    for (int x = 8; x < 24; ++x)
      if (px[y * 320 + x] != 0) {
        ++inked;
        EXPECT_EQ(px[y * 320 + x], 0xFF0082u);
      }
  EXPECT_GT(inked, 10);
  std::string text = readFileText(dir.path() / "shots" / "first.txt");
  // Each line is 40 cells and a newline, hence 41 bytes as long as the text is ASCII.
  EXPECT_EQ(text.substr(0, 3 * 41), std::string(40, ' ') + "\n" + std::string(40, ' ') + "\n Hi" + std::string(37, ' ') + "\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
}
