// The side panel, the common keys, the game's fonts, the field editor, and the commands that move
// the editor: each run on a generated world as the user meets it, through scripted input.

#include "ui/Tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "gamefiles/IFixFile.h"
#include "graphics/Keys.h"
#include "support/ScreenWorld.h"

namespace {

// The number of the shape whose name in TEXT.FLX is name.
TShapeType shapeNamed(const std::string& name) {
  // Scans upwards from shape 0 and compares the whole name, so the lowest number wins when two
  // shapes share one. Reads through getText, so the text archive has to be open by then. A missing
  // name fails the test without ending it, and the 0 given back is itself a valid shape number.
  for (TShapeType s = 0; s < NB_SHAPES; ++s)
    if (getText(s) == name) return s;
  ADD_FAILURE() << "no shape " << name;
  return 0;
}

// Adds two ways to look at what a run drew: cellColour and the base class's pixel and text read
// the screen as the run left it, while shotLines reads a screen that the script saved on the way
// with "shot name".
class Tools : public ScreenWorld {
 protected:
  // The colour of the lit pixels of a text cell (0 when the cell is blank).
  uint8_t cellColour(int col, int row) const {
    // Goes row by row from the top left and stops at the first pixel that is not 0. A cell drawn
    // in two colours therefore gives the colour of its topmost lit pixel.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (uint8_t c = pixel(col * 8 + x, row * 8 + y)) return c;
    return 0;
  }
  // Gives the saved screen as one string per text row, so lines[23] is row 23. Callers index the
  // result without checking its size, so the script must have reached the matching "shot" step.
  std::vector<std::string> shotLines(const std::string& name) const {
    std::vector<std::string> lines;
    std::string all = readFileText(shots() / (name + ".txt")), line;
    // A row is added when its newline is met; characters after the last newline would be dropped.
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

// ---- Common keys

TEST_F(Tools, ZoomKeysMoveOneModeUpOrDownWhereThereIsOne) {
  // Covers both ends of each chain of modes: '+' in gameView and '-' in entireMap have nowhere to
  // go and leave the mode alone, while CLICK_RIGHT acts like '-'. 'm' in either case goes straight
  // to entireMap, and Esc in the chunk editor gives terminate.
  struct Case {
    TContent mode;
    char key;
    TContent after;
  } cases[] = {
      {entireMap, '+', zoomedMap}, {entireMap, '-', entireMap},  {entireMap, CLICK_RIGHT, entireMap},
      {zoomedMap, '+', gameView},  {zoomedMap, '-', entireMap},  {zoomedMap, CLICK_RIGHT, entireMap},
      {gameView, '+', gameView},   {gameView, '-', zoomedMap},   {gameView, CLICK_RIGHT, zoomedMap},
      {editMap, '+', editChunk},   {editMap, '-', editMap},      {editMap, CLICK_RIGHT, editMap},
      {editView, '+', editView},   {shapeView, '-', shapeView},  {editChunk, KEY_ESC, terminate},
      {gameView, 'm', entireMap},  {zoomedMap, 'M', entireMap},  {shapeView, 'f', shapeView},
  };
  for (const Case& c : cases) {
    Common::content = c.mode;
    // The key comes back unchanged even when it switched the mode, so a caller learns of the
    // switch from Common::content.
    EXPECT_EQ(standardEvent(c.key), c.key) << int(c.mode) << " " << c.key;
    EXPECT_EQ(Common::content, c.after) << int(c.mode) << " " << c.key;
  }
}

TEST_F(Tools, SOpensTheShapeViewRememberingWhereItCameFrom) {
  Common::content = zoomedMap;
  EXPECT_EQ(standardEvent('s'), 's');
  EXPECT_EQ(Common::content, shapeView);
  EXPECT_EQ(Common::lastContent, zoomedMap);
  // The second press must not store shapeView as the place it came from, or lastContent would
  // point at the shape view itself.
  standardEvent('S');
  EXPECT_EQ(Common::lastContent, zoomedMap) << "already in the shape view";
}

TEST_F(Tools, ExclamationMarkSwitchesEdgeScrolling) {
  EXPECT_TRUE(Common::hasFlag(allowMouseMove));
  EXPECT_EQ(standardEvent('!'), '!');
  EXPECT_FALSE(Common::hasFlag(allowMouseMove));
  standardEvent('!');
  EXPECT_TRUE(Common::hasFlag(allowMouseMove));
  // Guards against a switch that overwrites the whole flag word instead of turning its one bit.
  EXPECT_TRUE(Common::hasFlag(showNPC)) << "the other flags stay";
}

TEST_F(Tools, PShowsFadesToTheNextPaletteAndThirteenTimesComesBack) {
  // Bottom row 21 puts the palette line of the legend on row 20. Its text "P:palette (00)" starts
  // at column 26 and has eleven characters before the digits, so the number is read at column 37.
  HeadlessPlatform& m = run("", [] {
    Common::content = entireMap;
    SetupScreen(21);
    EXPECT_EQ(standardEvent('p'), EV_PALETTE);
  });
  TPalette pal1;
  loadPalette(1, pal1);
  EXPECT_EQ(Screen::palIndex, 1);
  EXPECT_EQ(text(37, 20, 2), "01");
  EXPECT_EQ(cellColour(37, 20), 2);
  EXPECT_EQ(U7Files::curPalette, pal1);
  EXPECT_EQ(m.palette(), pal1) << "the fade ends on the new palette";
  // Palettes 0 and 1 of the generated world have to differ, otherwise the comparisons above would
  // also pass if the key had loaded nothing.
  EXPECT_NE(pal1, [] { TPalette p; loadPalette(0, p); return p; }());

  // The index stands at 1 after the first press. Twelve more go through 2 to 12 and then wrap to
  // 0, which makes thirteen palettes in all.
  run("wait 200\n", [] {  // each fade takes its clock ticks
    for (int i = 1; i < 13; ++i) standardEvent('P');
  });
  EXPECT_EQ(Screen::palIndex, 0);
}

TEST_F(Tools, CtrlPLoadsAPaletteFileOfTheStaticDirectory) {
  // 256 colours of three bytes make 768. The pattern i % 64 keeps each byte within 0 to 63 and
  // makes neighbouring bytes differ, so a shifted or partial load would show.
  std::vector<uint8_t> pal(768);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i % 64);
  writeFileBytes(staticFile("MINE.PAL"), pal);
  // 68 bytes short of a palette. The file must be refused as a whole: if its 700 bytes were copied
  // before the length was noticed, the value 9 would turn up in curPalette.
  writeFileBytes(staticFile("SHORT.PAL"), std::vector<uint8_t>(700, 9));
  TPalette pal0;
  loadPalette(0, pal0);

  // The name is typed in small letters while the file was written as MINE.PAL, so this also checks
  // that the lookup does not depend on the case of the name.
  HeadlessPlatform& m = run("shot prompt\nline mine.pal\n", [] { EXPECT_EQ(standardEvent(KEY_CTRL_P), EV_PALETTE); });
  EXPECT_EQ(shotLines("prompt")[23].substr(0, 13), "PAL Filename:");
  // Compares the palette as raw bytes in file order, which relies on its 256 entries lying in
  // memory as 768 bytes without padding.
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(U7Files::curPalette.data()),
                                 reinterpret_cast<const uint8_t*>(U7Files::curPalette.data()) + 768),
            pal);
  EXPECT_EQ(m.palette(), U7Files::curPalette);
  EXPECT_EQ(text(0, 23, 25), std::string(25, ' ')) << "the prompt is gone";

  // One name has no file and the other has a file of the wrong length; both must end alike, with
  // palette 0 in force and the bottom row blank again.
  for (const char* name : {"NOSUCH.PAL", "SHORT.PAL"}) {
    run(std::string("line ") + name + "\n", [] { standardEvent(KEY_CTRL_P); });
    EXPECT_EQ(U7Files::curPalette, pal0) << name << " changes nothing";
    EXPECT_EQ(text(0, 23, 25), std::string(25, ' ')) << name << ": the message is gone after it was shown";
  }
  run("line\n", [] { standardEvent(KEY_CTRL_P); });
  EXPECT_EQ(U7Files::curPalette, pal0) << "an empty name changes nothing";
}

TEST_F(Tools, ALongLineTypedOnTheBottomRowsLeavesTheSidePanelAsItWas) {
  // Thirty letters are enough to run past the work area, which is 25 columns wide, at each prompt:
  // even the shortest, "NPC Name:", takes 9 columns, and 9 + 30 = 39.
  const std::string longLine = "line " + std::string(30, 'q') + "\n";
  // The three commands that ask for a line on row 23. The variables they fill are local, since the
  // test looks at the screen and not at the answer.
  const std::vector<std::function<void()>> prompts = {
      [] { standardEvent(KEY_CTRL_P); },
      [] {
        int16_t shape = 150;
        findShapeByName(shape, 150, nullptr);
      },
      [] {
        int16_t npc = 0;
        findNPCByName(npc);
      },
  };
  for (size_t i = 0; i < prompts.size(); ++i) {
    std::vector<uint8_t> panel;
    run(longLine, [&] {
      SetupScreen(21);
      // Text row 23 covers pixel rows 184 to 191, and the panel begins at x = 200. The copy is
      // taken after SetupScreen has drawn the panel and before the prompt opens, all within one
      // run.
      for (int y = 23 * 8; y < 24 * 8; ++y)
        for (int x = 200; x < 320; ++x) panel.push_back(platform().screen()[y * SCREEN_W + x]);
      prompts[i]();
    });
    std::vector<uint8_t> after;
    for (int y = 23 * 8; y < 24 * 8; ++y)
      for (int x = 200; x < 320; ++x) after.push_back(pixel(x, y));
    EXPECT_EQ(after, panel) << "prompt " << i;
    // Makes sure that the two equal copies hold the status text and not just two blank strips.
    EXPECT_EQ(text(26, 23, 3), "REG") << "prompt " << i;
  }
}

// ---- Layout

TEST_F(Tools, TheLegendDependsOnTheScreen) {
  // The legend takes the rows bottom - 3 to bottom. With bottom 21 or less it leaves rows 23 and
  // 24 to the status text; the last case, gameView with bottom 23, reaches row 23 itself, so no
  // status is expected there although gameView has one at 21.
  struct Case {
    TContent mode;
    int16_t bottom;
    bool teleport, shapes, viewMap, status;
  } cases[] = {
      {entireMap, 21, true, true, false, true},    {zoomedMap, 18, true, true, false, true},
      {gameView, 21, false, true, false, true},    {editMap, 21, false, false, false, true},
      {editChunk, 21, false, false, false, false}, {placeItem, 20, false, false, false, true},
      {shapeView, 21, false, false, true, false},  {gameView, 23, false, true, false, false},
  };
  for (const Case& c : cases) {
    Common::content = c.mode;
    run("", [&] { SetupScreen(c.bottom); });
    const int b = c.bottom;
    // Each comparison gives a bool that is matched with the table, so a legend line that appears
    // where it does not belong fails just like a missing one. "S:view shapes" and "M:view map"
    // share row b - 2, so a screen can show one of them at most.
    EXPECT_EQ(text(26, b - 3, 10) == "T:teleport", c.teleport) << int(c.mode);
    EXPECT_EQ(text(26, b - 2, 13) == "S:view shapes", c.shapes) << int(c.mode);
    EXPECT_EQ(text(26, b - 2, 10) == "M:view map", c.viewMap) << int(c.mode);
    EXPECT_EQ(text(26, b - 1, 14), "P:palette (00)") << int(c.mode);
    EXPECT_EQ(text(26, b, 8), "ESC:exit") << int(c.mode);
    EXPECT_EQ(cellColour(26, b), KEY_COLOUR);
    EXPECT_EQ(cellColour(30, b), MEANING_COLOUR);
    EXPECT_EQ(text(26, 23, 14) == "REG   Chnk=   " && text(26, 24, 12) == "X=     Y=   ", c.status) << int(c.mode);
    EXPECT_EQ(Screen::sideBottom, c.bottom);
  }
  run("", [] { SetupScreen(0); });
  EXPECT_EQ(text(26, 20, 14), std::string(14, ' ')) << "no legend";
  EXPECT_EQ(pixel(203, 99), 232) << "but the flames";
}

TEST_F(Tools, ClearSideSetsTheNumberedPaletteAndClearsThePanel) {
  // Set before the run, so that the palette can only come from the number ClearSide finds in
  // palIndex.
  Screen::palIndex = 3;
  HeadlessPlatform& m = run("", [] {
    // Fills the screen with a colour that is neither 0 nor 232. A pixel still at 9 was left alone,
    // one at 0 was cleared, and x = 199 is the last column of the work area.
    std::fill(platform().screen(), platform().screen() + SCREEN_BYTES, 9);
    ClearSide();
  });
  TPalette pal3;
  loadPalette(3, pal3);
  EXPECT_EQ(m.palette(), pal3);
  EXPECT_EQ(pixel(199, 50), 9) << "the work area is left alone";
  EXPECT_EQ(pixel(250, 150), 0);
  EXPECT_EQ(pixel(319, 199), 0);
  EXPECT_EQ(pixel(207, 10), 0);
  EXPECT_EQ(pixel(203, 100), 232);
}

TEST_F(Tools, FontGlyphsAdvanceByTheirWidthMinusOneInFont0AndPlusOneInFont1) {
  // The width of a glyph from the font record itself: xRight + xLeft of its frame.
  TFlxFile fonts(staticFile("FONTS.VGA").string(), 'F');
  // The record holds a table of 4-byte offsets from byte 4 on; the entry of 'A' (65) is at 4 + 4 *
  // 65 = 264. Just the low two bytes of an offset are read, which is enough while the frame begins
  // below 65536. The first two words of the frame are then added up.
  auto width = [&](int font, unsigned char c) {
    MemBlock rec;
    uint32_t size = 0;
    fonts.getL(static_cast<uint32_t>(font), rec, size);
    const uint8_t* p = rec.data();
    const uint32_t frame = (p[4 + 4 * c] | p[5 + 4 * c] << 8);
    return (p[frame] | p[frame + 1] << 8) + (p[frame + 2] | p[frame + 3] << 8);
  };
  for (int font : {0, 1}) {
    // Draws in a run of its own and returns a copy of the screen, so that pictures from separate
    // runs can be compared byte by byte.
    auto screen = [&](const std::function<void()>& draw) {
      run("", draw);
      return std::vector<uint8_t>(machine_->machine.screen(), machine_->machine.screen() + SCREEN_BYTES);
    };
    const auto together = screen([&] { fontWrite(20, 30, "AB", static_cast<int16_t>(font)); });
    // Drawing "AB" at once must equal drawing "A" and then "B" at this distance. For a glyph whose
    // two words add up to 8, the next one starts 7 pixels on in font 0 and 9 pixels on in font 1.
    const int advance = width(font, 'A') + (font == 0 ? -1 : 1);
    const auto apart = screen([&] {
      fontWrite(20, 30, "A", static_cast<int16_t>(font));
      fontWrite(static_cast<int16_t>(20 + advance), 30, "B", static_cast<int16_t>(font));
    });
    EXPECT_EQ(together, apart) << "font " << font;
    // Two blank pictures would be equal too, so some pixels in the 20 by 20 square right and below
    // of the given point have to be lit.
    int lit = 0;
    for (int y = 30; y < 50; ++y)
      for (int x = 20; x < 40; ++x) lit += together[static_cast<size_t>(y * SCREEN_W + x)] != 0;
    EXPECT_GT(lit, 10) << "the glyphs' top-left corner is at (20, 30)";
    const auto empty = screen([&] { fontWrite(20, 30, "", static_cast<int16_t>(font)); });
    EXPECT_EQ(empty, std::vector<uint8_t>(SCREEN_BYTES, 0));
  }
  fonts.done();
  // Comes last because the drawing above needs the archive, and after done() so that the test no
  // longer holds the file it deletes.
  fs::remove(staticFile("FONTS.VGA"));
  EXPECT_THROW(fontWrite(0, 0, "", 0), FileError) << "the font archive is opened even for an empty text";
}

// ---- The field editor

TEST_F(Tools, TheFieldEditorChangesOnlyItsBitsForEveryKind) {
  const std::array<std::string_view, 4> numbers = {"zero", "one", "two", "three"};
  std::vector<std::string> names;
  for (int i = 0; i <= 0x50; ++i) names.push_back(std::string(1, 'n').append(std::to_string(i)));
  // The views point into the strings of names, so names must be complete before they are made and
  // must not change while the cases run. It holds n0 to n80, one for each value up to 0x50.
  const std::vector<std::string_view> byteNames(names.begin(), names.end());
  // v is the whole word, deca the lowest bit of the field in it and max the mask of the field. In
  // the first case 300 & 255 = 44 = 0x2C goes into bits 8 to 15, so 0xAB00CD becomes 0xAB2CCD. For
  // decimal and hexadecimal fields dat is the first column; for chTable it counts columns from the
  // right edge, so 14 gives column 26; right-aligned names end at column 39.
  struct Case {
    const char* what;
    const char* script;
    uint32_t v;
    uint8_t deca;
    uint16_t max;
    TStrTable tab;
    uint16_t dat;
    TChoiceKind typ;
    uint32_t after;
    int col;
    const char* shown;
  } cases[] = {
      {"300 into max 255", "line 300\n", 0xAB00CD, 8, 255, {}, 30, chDecimal, 0xAB2CCD, 30, "        44"},
      {"not a number", "line 12x\n", 0xAB05CD, 8, 255, {}, 30, chDecimal, 0xAB05CD, 30, "         5"},
      {"empty decimal", "line\n", 0x70, 4, 15, {}, 36, chDecimal, 0x70, 36, "   7"},
      {"hexadecimal", "line 1f\n", 0xFFFF0000, 0, 0xFFFF, {}, 36, chHex, 0xFFFF001F, 36, "001F"},
      {"bad hexadecimal", "line 1g\n", 0x1234, 0, 0xFFFF, {}, 35, chHex, 0x1234, 35, "01234"},
      {"y in a flag", "key y\nkey Enter\n", 0, 3, 1, yesno, 3, chTable, 8, 37, "Y"},
      {"n in a flag", "key n\nkey Enter\n", 0xFF, 3, 1, yesno, 3, chTable, 0xF7, 37, "N"},
      {"y with max 15", "key y\nkey Enter\n", 3 << 4, 4, 15, numbers, 5, chTableRight, 3 << 4, 35, "three"},
      {"Esc restores", "key +\nkey -\nkey -\nkey Esc\n", 2, 0, 3, numbers, 14, chTable, 2, 26, "two  "},
      {"arrows and bounds", "key Right\nkey Down\nkey +\nkey Enter\n", 1, 0, 3, numbers, 14, chTable, 3, 26, "three"},
      {"below 0", "key Left\nkey Up\nkey Enter\n", 1, 0, 3, numbers, 6, chTableRight, 0, 36, "zero"},
      {"the byte only", "key +\nkey Enter\n", 0x11223344, 0, 0x50, byteNames, 4, chByteTable, 0x11223345, 37, "n69"},
      {"bits 4 to 6", "key -\nkey Enter\n", 0xFFFFFFFF, 4, 7, byteNames, 4, chTableRight, 0xFFFFFFEF, 38, "n6"},
      {"PgDn near the top", "key PgDn\nkey Enter\n", 250, 0, 255, {}, 0, chShapeName, 255, 40, ""},
      {"Home near 0", "key Home\nkey Enter\n", 10, 0, 255, {}, 0, chShapeName, 0, 35, "grass"},
      {"End and Esc", "key End\nkey Esc\n", 10, 0, 255, {}, 0, chShapeName, 10, 28, "forest floor"},
  };
  for (const Case& c : cases) {
    uint32_t v = c.v;
    run(c.script, [&] { choice(6, v, c.deca, c.max, c.tab, c.dat, c.typ); });
    EXPECT_EQ(v, c.after) << c.what;
    // An empty string means that the case checks the value alone.
    if (*c.shown) {
      EXPECT_EQ(text(c.col, 6, static_cast<int>(strlen(c.shown))), c.shown) << c.what;
      // A blank cell has colour 0, so trailing spaces are skipped first: "two  " at column 26 has
      // its last letter at 28, and that cell is tested.
      const int last = c.col + static_cast<int>(std::string(c.shown).find_last_not_of(' '));
      EXPECT_EQ(cellColour(last, 6), 4) << c.what << ": shown in colour 4 at the end";
    }
  }
}

// F1 while a field is edited or a line typed shows the keys of that, and the editing goes on
// where it was once a key closes the list (the key is dropped).
TEST_F(Tools, F1WhileEditingAFieldOrTypingALineShowsItsKeysAndTheEditingGoesOn) {
  const std::array<std::string_view, 4> numbers = {"zero", "one", "two", "three"};
  uint32_t v = 1;
  // The x closes the list and must not reach the field. Right then steps from 1 to 2, which shows
  // that the editor still has its value and its place.
  run("key F1\nshot fieldKeys\nkey x\nkey Right\nkey Enter\n", [&] { choice(6, v, 0, 3, numbers, 14, chTable); });
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(shotLines("fieldKeys")[0].rfind("Editing a field - keys", 0), 0u);
  EXPECT_EQ(text(26, 6, 5), "two  ");

  // Esc has a meaning in the editor as well, where it puts the old value back. If it got through
  // the list, the Right after it would come too late and the shape would stay as it was.
  uint32_t shape = shapeNamed("key");
  run("key F1\nshot nameKeys\nkey Esc\nkey Right\nkey Enter\n", [&] { choice(6, shape, 0, 1023, {}, 0, chShapeName); });
  EXPECT_EQ(shape, shapeNamed("key") + 1u) << "Esc closed the list and left the field as it was";
  EXPECT_EQ(shotLines("nameKeys")[0].rfind("Editing a field - keys", 0), 0u);

  uint32_t number = 0;
  // The typed 4 has to survive the list. If the first Enter ended the line as well, the result
  // would be 4 and not 42.
  run("type 4\nkey F1\nshot lineKeys\nkey Enter\ntype 2\nkey Enter\n", [&] { choice(6, number, 0, 255, {}, 36, chDecimal); });
  EXPECT_EQ(number, 42u) << "the Enter that closed the list did not end the line";
  const auto lineKeys = shotLines("lineKeys");
  EXPECT_EQ(lineKeys[0].rfind("Typing a line - keys", 0), 0u);
  EXPECT_NE(lineKeys[2].find("Enter"), std::string::npos);
}

TEST_F(Tools, AFieldOfARecordIsEditedInPlaceWithoutTouchingTheBytesAroundIt) {
  TInfo12 egg{};
  // Each byte gets a value of its own, so a write one byte too wide or in the wrong place shows
  // up. The low byte comes first, which makes eggType 0xA1A0 at the start.
  for (size_t i = 0; i < sizeof egg.raw; ++i) egg.raw[i] = static_cast<uint8_t>(0xA0 + i);
  // Both fields are edited in one run, and the script's lines are taken in the order of the calls:
  // 5 for the criterion, 200 for the byte.
  run("line 5\nline 200\n", [&] {
    choice(6, egg.eggType, 4, 7, {}, 36, chDecimal);  // the criterion, bits 4 to 6 of a 16-bit field
    choice(7, egg.proba, 0, 255, {}, 36, chDecimal);  // a byte
  });
  // Clearing bits 4 to 6 of 0xA1A0 gives 0xA180, and 5 << 4 = 0x50 set into that gives 0xA1D0.
  EXPECT_EQ(egg.eggType, (0xA1A0 & ~0x70) | 5 << 4);
  EXPECT_EQ(egg.proba, 200);
  // Starts at 3 because the two bytes of eggType and the one of proba come before; the rest of the
  // record must still hold its pattern.
  for (size_t i = 3; i < sizeof egg.raw; ++i) EXPECT_EQ(egg.raw[i], 0xA0 + i) << i;
}

TEST_F(Tools, AYesNoFlagIsDrawnAtItsColumnWithoutClearingItsRow) {
  uint32_t v = 0;
  run("key y\nkey Enter\n", [&] {
    outXY(26, 6, "flags: abcdefg", 7);
    // Column 35 is the tenth character of the text drawn at 26, the c, so that letter alone
    // becomes Y. The b at column 34 keeps colour 7.
    choice(6, v, 0, 1, yesno, 5, chTable);  // column 35
  });
  EXPECT_EQ(text(26, 6, 14), "flags: abYdefg");
  EXPECT_EQ(cellColour(35, 6), 4);
  EXPECT_EQ(cellColour(34, 6), 7);
}

TEST_F(Tools, TextChoicesShowTheirTextAndTheShapeNumberWhileEditing) {
  // The name "key" has three letters and ends at the right edge, so it starts at column 37. While
  // the field is open, the shape's number stands in three hexadecimal digits on the row above.
  uint32_t v = shapeNamed("key");
  run("shot editing\nkey Enter\n", [&] { choice(6, v, 0, 1023, {}, 0, chShapeName); });
  const std::vector<std::string> editing = shotLines("editing");
  EXPECT_EQ(editing[6].substr(37), "key");
  EXPECT_EQ(editing[5].substr(37), IntToHex(v, 3));
  EXPECT_EQ(text(37, 5, 3), "   ") << "the shape number is gone after the editing";

  // The same steps for two kinds of text that differ in where their names begin in the text
  // archive. Right moves the value from 2 to 3, so the entry first + 3 must be shown.
  for (auto [typ, first] : {std::pair{chCheatText, U7Files::cheatText_start + 58}, {chWorkText, U7Files::workText_start}}) {
    uint32_t t = 2;
    const auto kind = typ;  // clang 14 cannot capture a structured binding
    run("key Right\nkey Enter\n", [&] { choice(6, t, 0, 15, {}, 0, kind); });
    EXPECT_EQ(t, 3u);
    // The panel has room for 14 characters, columns 26 to 39; a longer text is compared by its
    // first 14.
    std::string expected = getText(static_cast<uint16_t>(first + 3)).substr(0, 14);
    // With an empty expected text the next check would compare nothing with nothing and pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text(40 - static_cast<int>(expected.size()), 6, static_cast<int>(expected.size())), expected);
  }
}

TEST_F(Tools, FInAShapeChoiceFindsTheNextShapeByName) {
  uint32_t v = 150;
  // The line answers the name prompt that f opens; the Enter after it belongs to the field and
  // accepts the shape that was found.
  run("key f\nline ch\nkey Enter\n", [&] { choice(6, v, 0, 1023, {}, 0, chShapeName); });
  EXPECT_EQ(v, shapeNamed("chair")) << "the first shape after 150 whose name begins with ch";
}

// ---- Teleport and names

TEST_F(Tools, TeleportTakesTypedHexadecimalCoordinatesIntoTheWorld) {
  // The numbers are read as signed 16-bit values and wrapped to the world's 3072 units (C00) each
  // way. C05 is 3077, which gives 5; 8000 is -32768, and adding 11 * 3072 = 33792 gives 1024. One
  // bad or empty answer refuses the teleport altogether, even when the first number was good.
  struct Case {
    const char* lines;
    bool done;
    int32_t x, y;
  } cases[] = {
      {"line 100\nline 200\n", true, 0x100, 0x200},
      {"line bff\nline 0\n", true, 3071, 0},
      {"line FFFF\nline C05\n", true, 3071, 5},  // FFFF is -1; numbers past the world wrap around it
      {"line 8000\nline F400\n", true, 1024, 0},  // -32768 and -3072
      {"line\n", false, 0x40, 0x50},
      {"line 10\nline zz\n", false, 0x40, 0x50},
  };
  for (const Case& c : cases) {
    // Set again for each case, since a teleport that succeeds changes both the position and the
    // mode. The refused cases expect exactly these values back.
    setPos(0x40, 0x50);
    Common::content = zoomedMap;
    bool done = false;
    run(c.lines, [&] { done = askTeleport(); });
    EXPECT_EQ(done, c.done) << c.lines;
    EXPECT_EQ(Common::posX, c.x) << c.lines;
    EXPECT_EQ(Common::posY, c.y) << c.lines;
    EXPECT_EQ(Common::content, c.done ? gameView : zoomedMap) << c.lines;
    EXPECT_EQ(text(0, 0, 14), "Teleport to X=");
    EXPECT_EQ(cellColour(0, 0), 9);
  }
  // Through the common key the caller learns how it ended: EV_MOVED after a teleport, EV_REDRAW
  // when the prompt was left without one.
  run("line 1\nline 2\n", [] { EXPECT_EQ(standardEvent('t'), EV_MOVED); });
  run("line\n", [] { EXPECT_EQ(standardEvent('T'), EV_REDRAW); });
}

TEST_F(Tools, TeleportToAnNpcGoesToItsBody) {
  const std::vector<uint8_t> nbuf = readFileBytes(gamedatFile("U7NBUF.DAT"));
  const std::vector<uint8_t> ibuf = readFileBytes(gamedatFile("U7IBUF.DAT"));
  // The NPC records are 105 bytes long and follow two leading bytes, so the first word of NPC 1 is
  // at 107. It is the offset of the body in U7IBUF.DAT, low byte first; 0 means that the NPC has
  // no body.
  auto ref = [&](int n) { return nbuf[static_cast<size_t>(n * 105 + 2)] | nbuf[static_cast<size_t>(n * 105 + 3)] << 8; };
  int withBody = -1, without = -1;
  for (int n = 0; n <= MAX_NPC; ++n) {
    // Takes the first NPC that has a body and also a known region, because a body without a region
    // is one of the refused cases further down.
    if (ref(n) != 0 && withBody < 0 && NPCs::NPCRegion[static_cast<size_t>(n)] != NO_REGION) withBody = n;
    if (ref(n) == 0 && without < 0) without = n;
  }
  ASSERT_GE(withBody, 0);
  ASSERT_GE(without, 0);
  // The body's first block: next, X, Y, shape, second block; the second: content, owned.
  const size_t first = static_cast<size_t>(ref(withBody));
  const size_t second = ibuf[first + 6] | ibuf[first + 7] << 8;
  const int region = ibuf[second + 2];
  // Regions lie twelve to a row and are 256 units wide and high, and X and Y count within the
  // region. Region 13 is the second in the second row, so its corner is at (256, 256).
  const int32_t x = 256 * (region % 12) + ibuf[first + 2], y = 256 * (region / 12) + ibuf[first + 3];

  bool done = false;
  run("line " + std::to_string(withBody) + "\n", [&] { done = askTeleportNPC(); });
  EXPECT_TRUE(done);
  EXPECT_EQ(Common::posX, x);
  EXPECT_EQ(Common::posY, y);
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(text(0, 0, 16), "Teleport to NPC=");

  // A body whose region byte names no region stands nowhere: no teleport to it.
  std::vector<uint8_t> strayed = ibuf;
  // The world has 12 * 12 = 144 regions, numbered 0 to 143, so 200 names none of them.
  strayed[second + 2] = 200;
  writeFileBytes(gamedatFile("U7IBUF.DAT"), strayed);
  // In order: the NPC that worked before and whose region byte is now bad, one without a body, one
  // past the last number 355, a negative number, a word and an empty line. The position is set
  // anew before each, so a move caused by one cannot hide behind another.
  for (const std::string& n : {std::to_string(withBody), std::to_string(without), std::string("356"), std::string("-1"),
                               std::string("abc"), std::string()}) {
    setPos(7, 8);
    Common::content = entireMap;
    run("line " + n + "\n", [&] { done = askTeleportNPC(); });
    EXPECT_FALSE(done) << n;
    EXPECT_EQ(Common::posX, 7) << n;
    EXPECT_EQ(Common::content, entireMap) << n;
  }
}

TEST_F(Tools, FindShapeByNameTriesTheShapesAfterTheCurrentOneThenFromTheStart) {
  const TShapeType tree = 150, chair = shapeNamed("chair"), chest = shapeNamed("chest"), wall = shapeNamed("wall");
  // The cases below rest on this name beginning with a slash, which is part of what has to be
  // typed to match it.
  ASSERT_EQ(getText(tree).substr(0, 5), "/tre/");
  // from is the current shape, strt the number where the search goes on after shape 1023. The line
  // has to match the beginning of a name, capitals and small letters told apart, and inClass,
  // unless null, must accept the shape as well: "wa" finds the wall among static shapes and
  // nothing among containers. When nothing fits, the shape keeps its number, so result equals from
  // there.
  struct Case {
    const char* line;
    int16_t from, strt;
    TShapeClassFunc inClass;
    bool found;
    int16_t result;
  } cases[] = {
      {"/tre", 1023, 150, nullptr, true, static_cast<int16_t>(tree)},  // 150 is tried first
      {"/tre", 150, 150, nullptr, false, 150},                         // the current one is not tried
      {"/TRE", 1023, 150, nullptr, false, 1023},                       // capitals are not small letters
      {"ch", 100, 150, nullptr, true, static_cast<int16_t>(chair)},
      {"ch", static_cast<int16_t>(chest), 150, nullptr, true, static_cast<int16_t>(shapeNamed("chimney"))},
      {"wa", 1000, 150, isStaticShape, true, static_cast<int16_t>(wall)},
      {"wa", 1000, 150, isContainer, false, 1000},
      {"gra", 1000, 0, nullptr, true, 0},
      {"", 5, 0, nullptr, false, 5},
  };
  for (const Case& c : cases) {
    int16_t shape = c.from;
    bool found = false;
    run(std::string("line ") + c.line + "\n", [&] { found = findShapeByName(shape, c.strt, c.inClass); });
    EXPECT_EQ(found, c.found) << c.line << " from " << c.from;
    EXPECT_EQ(shape, c.result) << c.line << " from " << c.from;
  }
  EXPECT_EQ(text(0, 23, 11), "Shape Name:");
  EXPECT_EQ(cellColour(0, 23), 4);
}

TEST_F(Tools, FindNpcByNameTriesTheNextNpcsFirstAndTheCurrentOneLast) {
  // An NPC whose name no other NPC's name begins with.
  int unique = -1;
  std::string uniqueName;
  for (int n = 0; n <= MAX_NPC && unique < 0; ++n) {
    // Names are compared in capitals because the search for NPCs ignores case, unlike the one for
    // shapes.
    std::string name = getNPCname(static_cast<TNpcID>(n));
    Uppercase(name);
    if (name.size() < 3) continue;
    bool alone = true;
    for (int k = 0; k <= MAX_NPC && alone; ++k) {
      std::string other = getNPCname(static_cast<TNpcID>(k));
      Uppercase(other);
      // The search matches beginnings, so a name that starts another NPC's longer name would be
      // ambiguous. The NPC itself is passed over, since its own name begins with itself.
      alone = k == n || other.rfind(name, 0) != 0;
    }
    if (alone) {
      unique = n;
      uniqueName = getNPCname(static_cast<TNpcID>(n));
    }
  }
  ASSERT_GE(unique, 0);
  std::string lower = uniqueName;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  // The first case starts on the NPC that is sought, so the search has to go round the 355 others
  // before it comes back to it. The second starts 100 further on, wrapped at 356: for NPC 300 that
  // is 44. The last two find nothing and leave the number alone.
  struct Case {
    int16_t from;
    std::string line;
    bool found;
    int16_t result;
  } cases[] = {
      {static_cast<int16_t>(unique), lower, true, static_cast<int16_t>(unique)},  // the current one last
      {static_cast<int16_t>((unique + 100) % 356), uniqueName, true, static_cast<int16_t>(unique)},
      {355, "", false, 355},
      {355, "#none#", false, 355},
  };
  for (const Case& c : cases) {
    int16_t npc = c.from;
    bool found = false;
    run("line " + c.line + "\n", [&] { found = findNPCByName(npc); });
    EXPECT_EQ(found, c.found) << c.line;
    EXPECT_EQ(npc, c.result) << c.line;
  }
  // From 355 the first tried is NPC 0.
  std::string first = getNPCname(0);
  ASSERT_FALSE(first.empty());
  int16_t npc = MAX_NPC;
  // One letter is enough, as NPC 0 is the next one tried after 355 and matches at once, whoever
  // else has that initial.
  run("line " + first.substr(0, 1) + "\n", [&] { EXPECT_TRUE(findNPCByName(npc)); });
  EXPECT_EQ(npc, 0);
  EXPECT_EQ(text(0, 23, 9), "NPC Name:");
}

// ---- The map search

// A world with planted items in region 0 (stored in its U7IREG file): 25 keys of frame 17 in
// chunk 0, a key of frame 18 in a bag in a chest in chunk 1, and rings of frame 19 of every
// length in chunk 2 with a fixed ring beside them.
class MapSearch : public Tools {
 protected:
  // Rewrites files of the installation: the movable items of region 0 as a whole, and the fixed
  // list of its chunk 2. The tests rely on the exact places, frames and order laid down here.
  void prepare(const fs::path& game) override {
    const std::vector<uint8_t> nodes = readFileBytes(game / "GAMEDAT" / "ITEMNODE.DAT");
    // These entries name the regions whose items are held in the item buffer. If region 0 were
    // among them, the planted U7IREG00 would not be what the search reads.
    for (int i = 0; i < 4; ++i) ASSERT_NE(nodes[2054 + static_cast<size_t>(i)], 0) << "region 0 is not in the buffer";
    // shapeNamed looks names up through Texts::textFile, so the archive is put there for the four
    // lookups and closed again after them.
    TFlxFile text((game / "STATIC" / "TEXT.FLX").string(), 'F');
    Texts::textFile = std::move(text);
    key = shapeNamed("key");
    chest = shapeNamed("chest");
    bag = shapeNamed("bag");
    ring = shapeNamed("ring");
    Texts::textFile.done();

    std::map<int, std::vector<uint8_t>> chunks;
    // Sixteen keys fill y = 0 and the other nine stand at y = 1, so each key has its own
    // coordinates and the listing can be checked row by row.
    for (int k = 0; k < 25; ++k) append(chunks[0], item6(static_cast<uint8_t>(k % 16), static_cast<uint8_t>(k / 16), key, 17, 0));
    auto& c1 = chunks[1];
    // The high half of the x byte is the chunk's column: 0x15 is tile 5 of chunk 1. Content 1 says
    // that entries follow inside, so the bag lies in the chest and the key in the bag; the two
    // bytes of 1 then close the bag and the chest.
    append(c1, item12(0x15, 0x02, chest, 0, 1, 0));
    append(c1, item12(0x00, 0x00, bag, 0, 1, 0));
    append(c1, item6(0, 0, key, 18, 0));
    c1.push_back(1);
    c1.push_back(1);
    auto& c2 = chunks[2];
    append(c2, item6(0x21, 0x01, ring, 19, 9));
    append(c2, item12(0x22, 0x01, ring, 19, 0, 9));
    // The first byte gives the number of bytes after it: four for place and shape, then fourteen,
    // which makes 18. All fourteen are 9, so a search for quality 9 would hit if it took any of
    // them for a quality.
    std::vector<uint8_t> e18 = {18, 0x23, 0x01, 0, 0};
    putShape(e18, ring, 19);
    for (int i = 0; i < 14; ++i) e18.push_back(9);
    append(c2, e18);
    std::vector<uint8_t> file;
    // A region file holds its 256 chunks in order, each ended by a 0. The empty ones need theirs
    // too, or the chunks after them would move up.
    for (int c = 0; c < 256; ++c) {
      auto it = chunks.find(c);
      if (it != chunks.end()) file.insert(file.end(), it->second.begin(), it->second.end());
      file.push_back(0);
    }
    writeFileBytes(game / "GAMEDAT" / "U7IREG00", file);

    TFlxFile fix((game / "STATIC" / "U7IFIX00").string(), 'F');
    const TShapeID id = makeShapeID(ring, 19);
    // Record 2 is the fixed list of chunk 2, with a single entry of four bytes. 0x34 is x 3 and y
    // 4 within the chunk, which the search lists as (023,004).
    ASSERT_TRUE(fix.replace(2, std::vector<uint8_t>{0x34, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}));
  }
  // Writes the shape and frame to bytes 3 and 4, low byte first. The entry must already be at
  // least five bytes long.
  static void putShape(std::vector<uint8_t>& e, TShapeType s, int frame) {
    const TShapeID id = makeShapeID(s, static_cast<TShapeFrame>(frame));
    e[3] = static_cast<uint8_t>(id);
    e[4] = static_cast<uint8_t>(id >> 8);
  }
  // Seven bytes in all, the length byte not counted in the 6; the quality is the last one.
  static std::vector<uint8_t> item6(uint8_t x, uint8_t y, TShapeType s, int frame, uint8_t quality) {
    std::vector<uint8_t> e = {6, x, y, 0, 0, 0, quality};
    putShape(e, s, frame);
    return e;
  }
  // Thirteen bytes in all. Here the quality is at index 8, and a content other than 0 announces
  // nested entries, which the caller has to append and close.
  static std::vector<uint8_t> item12(uint8_t x, uint8_t y, TShapeType s, int frame, uint8_t content, uint8_t quality) {
    std::vector<uint8_t> e = {12, x, y, 0, 0, content, 0, 0, quality, 0, 0, 0, 0};
    putShape(e, s, frame);
    return e;
  }
  static void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& e) { to.insert(to.end(), e.begin(), e.end()); }

  // Types the criteria: shape and frame in hexadecimal, quality in decimal (empty: any).
  static std::string criteria(TShapeType s, const char* frame, const char* quality) {
    return "line " + IntToHex(s, 3) + "\nline " + frame + "\nline " + quality + "\n";
  }
  // The value tells whether the search moved the editor. The script has to answer the three
  // criteria first and then what the list asks for.
  bool search(const std::string& script) {
    bool moved = false;
    run(script, [&] { moved = findEntireMap(); });
    return moved;
  }
  TShapeType key = 0, chest = 0, bag = 0, ring = 0;
};

TEST_F(MapSearch, TwentyFiveMatchesFillAPageAndFiveMoreRowsThenDone) {
  setPos(0x700, 0x800);
  Common::content = entireMap;
  // Frame 11 is hexadecimal for 17. The first Space turns the full page, the second leaves the
  // finished list, and the empty line declines the teleport that is offered because there were
  // several matches.
  const bool moved = search(criteria(key, "11", "") + "shot page1\nkey Space\nshot page2\nkey Space\nline\n");
  EXPECT_FALSE(moved);
  EXPECT_EQ(Common::posX, 0x700) << "more than one match: the position comes back";
  EXPECT_EQ(Common::posY, 0x800);
  EXPECT_EQ(Common::content, entireMap);

  const auto page1 = shotLines("page1"), page2 = shotLines("page2");
  EXPECT_EQ(page1[0].substr(0, 24), "Enter DECIMAL value     ");
  EXPECT_EQ(page1[1].substr(0, 21), "or empty to match any");
  EXPECT_EQ(page1[2].substr(0, 15), "Shape Type? " + IntToHex(key, 3));
  EXPECT_EQ(page1[3].substr(0, 15), "Shape Frame? 11");
  EXPECT_EQ(page1[4].substr(0, 14), "Quality? any  ");
  // Results fill the rows 5 to 24, twenty to a page.
  for (int k = 0; k < 20; ++k)
    EXPECT_EQ(page1[static_cast<size_t>(5 + k)].substr(0, 18),
              "at (" + IntToHex(k % 16, 3) + "," + IntToHex(k / 16, 3) + "): key ")
        << k;
  // The last five matches start again at row 5: key 20 is on row 20 - 15 = 5 and key 24 on row 9,
  // which leaves row 10 for "done.".
  for (int k = 20; k < 25; ++k)
    EXPECT_EQ(page2[static_cast<size_t>(k - 15)].substr(0, 18),
              "at (" + IntToHex(k % 16, 3) + "," + IntToHex(k / 16, 3) + "): key ")
        << k;
  EXPECT_EQ(page2[10].substr(0, 6), "done. ");
  EXPECT_EQ(page2[11].substr(0, 20), std::string(20, ' ')) << "the rest of the page was cleared";
  // The colours are read from the screen at the end of the run, where the second page still
  // stands; the question for coordinates is on row 0.
  EXPECT_EQ(cellColour(0, 4), 5) << "the prompts";
  EXPECT_EQ(cellColour(9, 4), 7) << "any";
  EXPECT_EQ(cellColour(0, 5), 1) << "a result";
  EXPECT_EQ(cellColour(14, 9), 1);
  EXPECT_EQ(cellColour(0, 10), 4) << "done.";
  EXPECT_EQ(text(0, 0, 14), "Teleport to X=") << "then the coordinates are asked for";
  EXPECT_EQ(Common::shapeType, key);
  EXPECT_EQ(Common::shapeFrame, 17);
  int16_t px, py;
  machine_->machine.mouseXY(px, py);
  EXPECT_EQ(px, 107);
  EXPECT_EQ(py, 107);
}

TEST_F(MapSearch, AMatchInABagInAChestIsListedInsideAtTheChestsPlaceAndTheOnlyMatchIsGoneTo) {
  setPos(0x700, 0x800);
  Common::content = zoomedMap;
  // The script holds no coordinates: with a single match the editor goes there directly. The key's
  // own place in the bag is (0, 0), so the position has to come from the outermost container.
  const bool moved = search(criteria(key, "12", "") + "shot list\nkey Space\n");
  EXPECT_TRUE(moved);
  EXPECT_EQ(Common::content, editView);
  EXPECT_EQ(Common::posX, 0x15);
  EXPECT_EQ(Common::posY, 0x02);
  const auto list = shotLines("list");
  EXPECT_EQ(list[5].substr(0, 18), "in (015,002): key ");
  EXPECT_EQ(list[6].substr(0, 5), "done.");
  EXPECT_EQ(cellColour(0, 6), 4);
}

TEST_F(MapSearch, AQualityLeavesOutFixedItemsAndEntriesOf18Bytes) {
  // Only the entries of 6 and 12 bytes are left, though the 18-byte one is full of nines.
  search(criteria(ring, "13", "9") + "shot quality\nkey Space\nline\n");
  auto lines = shotLines("quality");
  EXPECT_EQ(lines[4].substr(0, 10), "Quality? 9");
  EXPECT_EQ(lines[5].substr(0, 19), "at (021,001): ring ");
  EXPECT_EQ(lines[6].substr(0, 19), "at (022,001): ring ");
  EXPECT_EQ(lines[7].substr(0, 5), "done.");

  // With any quality all four rings appear, the fixed one first and then the others in the order
  // in which the region file stores them.
  search(criteria(ring, "13", "") + "shot any\nkey Space\nline\n");
  lines = shotLines("any");
  EXPECT_EQ(lines[5].substr(0, 19), "at (023,004): ring ") << "the fixed item first";
  EXPECT_EQ(lines[6].substr(0, 19), "at (021,001): ring ");
  EXPECT_EQ(lines[7].substr(0, 19), "at (022,001): ring ");
  EXPECT_EQ(lines[8].substr(0, 19), "at (023,001): ring ");
  EXPECT_EQ(lines[9].substr(0, 5), "done.");
}

TEST_F(MapSearch, EscOnAFullPageCancelsAndTAsksForCoordinates) {
  setPos(0x700, 0x800);
  Common::content = entireMap;
  // No line for coordinates follows, since Esc on the full page ends the command without asking.
  EXPECT_FALSE(search(criteria(key, "11", "") + "key Esc\n"));
  EXPECT_EQ(Common::posX, 0x700);
  EXPECT_EQ(Common::content, entireMap);

  // The t takes the place of the key that would turn the page. This way ends in editView, while a
  // plain teleport ends in gameView.
  EXPECT_TRUE(search(criteria(key, "11", "") + "key t\nline 123\nline 456\n"));
  EXPECT_EQ(Common::content, editView);
  EXPECT_EQ(Common::posX, 0x123);
  EXPECT_EQ(Common::posY, 0x456);
}

TEST_F(MapSearch, NothingFoundSaysSoAndAnyFrameBecomes0) {
  setPos(0x700, 0x800);
  Common::content = entireMap;
  EXPECT_FALSE(search(criteria(key, "1E", "") + "shot none\nkey Space\n"));
  EXPECT_EQ(shotLines("none")[5].substr(0, 12), "Not found   ");
  EXPECT_EQ(Common::posX, 0x700);

  // Shape 3FF is not in the world, so the search ends without a match. Afterwards the shape frame
  // must be one that can be drawn, so "any" gives way to 0, whereas the quality stays at -1.
  EXPECT_FALSE(search("line 3FF\nline\nline\nkey Space\n"));
  EXPECT_EQ(Common::shapeFrame, 0) << "any frame becomes 0 afterwards";
  EXPECT_EQ(Common::shapeQuality, -1);
}

// 65791 is 65536 + 255: cut to 16 bits it would look like quality 255, but it has to count as any.
// FFFF and -1 both end as the -1 that stands for any, as does text that is no number, while 300 is
// kept whole even though a stored quality is one byte.
TEST_F(MapSearch, EveryCriterionThatEndsAsAnyIsShownAsAny) {
  struct Case {
    const char *shape, *frame, *quality;
    const char *row2, *row3, *row4;
    int16_t quality_;
  } cases[] = {
      {"FFFF", "11", "65791", "Shape Type? any  ", "Shape Frame? 11", "Quality? any  ", -1},  // beyond 16 bits
      {"3FF", "ffff", "-1", "Shape Type? 3FF", "Shape Frame? any  ", "Quality? any  ", -1},
      {"zz", "", "300", "Shape Type? any  ", "Shape Frame? any  ", "Quality? 300", 300},
  };
  for (const Case& c : cases) {
    search(std::string("line ") + c.shape + "\nline " + c.frame + "\nline " + c.quality + "\nshot criteria\n");
    const auto lines = shotLines("criteria");
    EXPECT_EQ(lines[2].substr(0, strlen(c.row2)), c.row2) << c.shape;
    EXPECT_EQ(lines[3].substr(0, strlen(c.row3)), c.row3) << c.frame;
    EXPECT_EQ(lines[4].substr(0, strlen(c.row4)), c.row4) << c.quality;
    EXPECT_EQ(Common::shapeQuality, c.quality_) << c.quality;
  }
}

TEST_F(MapSearch, EachFixedEntryIsTestedOnceAndNothingBeyondTheList) {
  // No item of the world is a ground tile: the search for shape 0 finds nothing, fixed lists
  // included, so no bytes past a chunk's list are taken for items.
  EXPECT_FALSE(search("line 0\nline\nline\nshot none\nkey Space\n"));
  EXPECT_EQ(shotLines("none")[5].substr(0, 12), "Not found   ");
}

TEST_F(MapSearch, SearchingAndTeleportingChangeNoFile) {
  // Takes each file below the game directory with its bytes, the program's own included, so a file
  // that was added or removed makes the two maps differ as well as a changed one.
  auto installation = [&] {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(game()))
      if (e.is_regular_file()) files[fs::relative(e.path(), game()).string()] = readFileBytes(e.path());
    return files;
  };
  const auto before = installation();
  search(criteria(key, "12", "") + "key Space\n");                          // one match, gone to
  search(criteria(key, "11", "") + "key Space\nkey Space\nline 10\nline 20\n");  // a page, then a teleport
  run("line 1\n", [] { askTeleportNPC(); });
  EXPECT_EQ(installation(), before);
}

TEST_F(MapSearch, TheSearchReachesContentsInTheItemBufferToo) {
  // A contained item of a buffered region, found by walking the buffer.
  const TRegionID buffered = IRegFile::itemNode.regionIDs[0];
  TIRegFile ireg(buffered);
  TRegItem item, inner{};
  int32_t cx = -1, cy = -1;
  // The header has no step, because a chunk may hold several items: the counter goes up when the
  // end of a chunk is read. The loop ends after 256 chunks or at the first container.
  for (int chunk = 0; chunk < 256 && cx < 0;) {
    const uint8_t len = ireg.readOuter(item);
    if (len == END_OF_CHUNK) {
      ++chunk;
      continue;
    }
    if (ireg.hasContent(item)) {
      // An empty container leaves cx at -1, and the assertion below then stops the test. The place
      // noted is that of the container, as the search gives it for what lies inside.
      if (ireg.readInner(inner) != END_OF_CONTENT) {
        cx = 256 * (buffered % 12) + item.X;
        cy = 256 * (buffered / 12) + item.Y;
      }
      break;
    }
  }
  // Closes this reader before the search opens the world's items on its own.
  ireg.done();
  ASSERT_GE(cx, 0) << "the buffered region holds a container with contents";
  std::string script = "line " + IntToHex(shapeOf(inner.shapeID), 3) + "\nline " + IntToHex(frameOf(inner.shapeID), 2) +
                       "\nline\nshot found\n";
  // Spare key presses, since the generated world may hold more such items and the list may run
  // over several pages. The shot is taken at the first stop, so the expected line is looked for
  // there.
  for (int i = 0; i < 10; ++i) script += "key Space\n";
  search(script + "line\n");
  const std::string expected = "in (" + IntToHex(cx, 3) + "," + IntToHex(cy, 3) + ")";
  bool listed = false;
  for (const std::string& l : shotLines("found")) listed = listed || l.rfind(expected, 0) == 0;
  EXPECT_TRUE(listed) << expected;
}

TEST_F(MapSearch, FSearchesOnlyFromTheMapScreensAndTheGameViews) {
  Common::content = editChunk;
  // The script is empty: in the chunk editor the key must come back without a single question
  // being asked.
  run("", [] { EXPECT_EQ(standardEvent('F'), 'F'); });
  Common::content = gameView;
  run(criteria(key, "12", "") + "key Space\n", [] { EXPECT_EQ(standardEvent('f'), EV_MOVED); });
  EXPECT_EQ(Common::content, editView);
}

}  // namespace
