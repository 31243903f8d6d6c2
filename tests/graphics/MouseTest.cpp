/*
 * Checks the timed error message, the two pointer images and the start of graphics with and
 * without a mouse. The functions under test work on the installed platform, so each test that
 * calls them installs one first. InitGraphic also reads palette 0 from PALETTES.FLX, which has to
 * be written beforehand.
 */
#include "graphics/Mouse.h"

#include <gtest/gtest.h>

#include "gamefiles/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

// Notes the screen's text at every delay, to see what errorMsg shows while it waits.
class WatchingHeadless : public HeadlessPlatform {
 public:
  WatchingHeadless() : HeadlessPlatform("", ScopedHeadless::quiet()) {}
  void Delay(uint32_t ms) override {
    delays.push_back(ms);
    // The text is taken before the delay runs, so it is what a user would see during the wait.
    // Both lists grow together and share their index.
    row23.push_back(screenText()[23]);
    HeadlessPlatform::Delay(ms);
  }
  std::vector<uint32_t> delays;
  std::vector<std::string> row23;
};

}  // namespace

TEST(Mouse, ErrorMsgShowsRow23For3100MsThenBlanksIt) {
  WatchingHeadless hp;
  installPlatform(&hp);
  hp.enterGraphics();
  // The row is filled so that the test can tell which cells the message touches: 13 characters are
  // written and later blanked, and the other 27 keep their #.
  hp.outXY(0, 23, std::string(40, '#'), 1);
  errorMsg("NPC not found");
  // Removes the platform before hp goes out of scope. Its own members stay readable for the checks
  // below.
  installPlatform(nullptr);
  ASSERT_EQ(hp.delays, std::vector<uint32_t>{3100});
  EXPECT_EQ(hp.row23[0], "NPC not found" + std::string(27, '#'));
  EXPECT_EQ(hp.screenText()[23], std::string(13, ' ') + std::string(27, '#'));
  // Text row 23 starts at pixel row 23 * 8, so this is the top left pixel of the blanked part.
  EXPECT_EQ(hp.screen()[23 * 8 * 320], 0);
}

TEST(Mouse, TheTwoPointerImagesHaveTheirHotSpots) {
  EXPECT_EQ(Mouse::mHots[0].x, 7);
  EXPECT_EQ(Mouse::mHots[0].y, 7);
  EXPECT_EQ(Mouse::mHots[1].x, 1);
  EXPECT_EQ(Mouse::mHots[1].y, 0);
  // The cross is white through its hot spot; the arrow's tip is at its hot spot.
  EXPECT_TRUE(Mouse::mCurs[0].cursorMask[7] & (0x8000 >> 7));
  // Column x of a mask row is bit 0x8000 >> x. A clear screen bit with a set cursor bit gives
  // white.
  EXPECT_FALSE(Mouse::mCurs[0].screenMask[7] & (0x8000 >> 7));
  EXPECT_FALSE(Mouse::mCurs[1].screenMask[0] & (0x8000 >> 1));
  EXPECT_TRUE(Mouse::mCurs[1].screenMask[0] & (0x8000 >> 2));
}

namespace {
// PALETTES.FLX in the working directory (the archive directory of a test) with palette 0 given.
void writePalettes(const fs::path& dir, uint8_t red1) {
  // 256 colours of 3 bytes each. Byte 3 is the red of colour 1, which the first test reads back.
  std::vector<uint8_t> palette(768);
  palette[3] = red1;
  writeFlexFile(dir / "PALETTES.FLX", {palette});
}
}  // namespace

TEST(Mouse, InitGraphicStartsGraphicsWithTheCrossAtItsPlaceAndPalette0) {
  TempDir dir(true);
  writePalettes(dir.path(), 42);
  ScopedHeadless h;
  InitGraphic();
  EXPECT_EQ(U7Files::curPalette[1].red, 42);
  EXPECT_EQ(h.machine.palette()[1].red, 42);
  EXPECT_TRUE(Mouse::mouseok);
  EXPECT_TRUE(h.machine.inGraphics());
  int16_t x, y;
  mouseXY(x, y);
  EXPECT_EQ(x, 106);
  EXPECT_EQ(y, 106);
  mouseShow();
  // With every colour but 15 black, a white pixel can only come from the pointer.
  TPalette pal{};
  pal[15] = {63, 63, 63};
  h.machine.setPalette(pal);
  std::vector<uint32_t> rgb(SCREEN_BYTES);
  h.machine.composeRGB(rgb.data(), true);
  EXPECT_EQ(rgb[106 * 320 + 106], 0xFFFFFFu) << "the cross is white at its hot spot";
  // This is 14 pixels right of the hot spot at column 7, hence column 21, beyond the 16 columns of
  // the image.
  EXPECT_EQ(rgb[106 * 320 + 120], 0u);
  TextMode(3);
  EXPECT_FALSE(h.machine.inGraphics());
}

TEST(Mouse, InitGraphicWithoutAMouse) {
  TempDir dir(true);
  writePalettes(dir.path(), 1);
  ScopedHeadless h("nomouse\n");
  // Graphics must start even so. Only mouseok stays false, and the place is then reported as -1,
  // -1.
  InitGraphic();
  EXPECT_FALSE(Mouse::mouseok);
  int16_t x, y;
  mouseXY(x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}
