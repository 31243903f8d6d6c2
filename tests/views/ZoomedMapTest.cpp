// The zoomed map as the user meets it: the view around the position (wrapping at the world's
// edge), the pointer's status fields, scrolling by keys and by the screen's edge, the full-screen
// layout, and the ways out.

#include <gtest/gtest.h>

#include "views/ViewsWorld.h"

namespace {

// Runs HandleZoomedMap from a given centre position and checks the view, the status fields and the
// position it leaves. While the screen runs, the position is the view's top-left tile, 0x60 tiles
// up and left of the centre; leaving by Esc, minus, plus or F6 moves it back, whereas a map click
// or a teleport sets a position that is kept. Tests that look only at one visit use zoomed(),
// while the full-screen test needs runScreens() to enter the screen again after F3. Expected
// chunks and tiles are read from U7MAP and U7CHUNKS directly.
class ZoomedMap : public ViewsWorld {
 protected:
  // Runs the zoomed map alone from the centre position (x, y).
  HeadlessPlatform& zoomed(int32_t x, int32_t y, const std::string& script) {
    setPos(x, y);
    Common::content = zoomedMap;
    return run(script, [] { HandleZoomedMap(); });
  }
  // A template is 16 rows of 16 two-byte words, low byte first, so it takes 512 bytes. The row
  // comes before the column, unlike in slot().
  TShapeID tileWord(TChunkID t, int row, int col) const {
    const std::vector<uint8_t> b = readFileBytes(staticFile("U7CHUNKS"));
    const size_t at = size_t{t} * 512 + static_cast<size_t>(row * 16 + col) * 2;
    return static_cast<TShapeID>(b[at] | b[at + 1] << 8);
  }
};

TEST_F(ZoomedMap, EnteredAtTile00TheViewShowsTheWorldsLastChunksAndEscRestoresThePosition) {
  zoomed(0, 0, "key Esc\n");
  // The view starts 0x60 tiles, or six chunks, before chunk 0, at 192 - 6 = 186. slot() wraps its
  // arguments, so columns and rows 6 to 11 of the view are chunks 0 to 5.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c)
      ASSERT_TRUE(showsChunk(4 + 16 * c, 4 + 16 * r, slot(186 + c, 186 + r))) << c << "," << r;
  EXPECT_EQ(Common::content, terminate);
  EXPECT_EQ(Common::posX, 0);
  EXPECT_EQ(Common::posY, 0);

  zoomed(0, 0, "key -\n");
  EXPECT_EQ(Common::content, entireMap);
  EXPECT_EQ(Common::posX, 0);
  EXPECT_EQ(Common::posY, 0);
}

TEST_F(ZoomedMap, TheSidePanelHasItsLegendAndTheFloorLine) {
  zoomed(0x600, 0x600, "key Esc\n");
  EXPECT_EQ(text(26, 3, 14), "- or Right Btn");
  EXPECT_EQ(text(28, 4, 8), "zoom out");
  EXPECT_EQ(text(26, 6, 13), "+ or Left Btn");
  EXPECT_EQ(text(26, 9, 13), "arrows:scroll");
  EXPECT_EQ(text(26, 10, 14), "F3:full-screen");
  EXPECT_EQ(text(26, 11, 9), "F6:editor");
  EXPECT_EQ(text(26, 13, 13), "!:auto-scroll");
  EXPECT_EQ(text(26, 14, 2), "N:");
  EXPECT_EQ(text(28, 14, 12), std::string("teleport") + '\x1A' + "NPC");
  EXPECT_EQ(text(26, 15, 10), "T:teleport");
  EXPECT_EQ(text(26, 18, 8), "ESC:exit");
  EXPECT_EQ(text(26, 20, 6), "Floor=");
  EXPECT_EQ(cellColour(26, 20), LABEL_COLOUR);
}

TEST_F(ZoomedMap, ThePointerShowsItsTileTheGroundThereAndItsName) {
  // View top-left (0x5A0, 0x5A0): pixel (20, 37) is tile (0x5B0, 0x5C1).
  zoomed(0x600, 0x600, "move 20 37\nkey Esc\n");
  // Without the 4-pixel border the pixel is (16, 33), hence tile 0x5A0 + 0x10 = 0x5B0 across and
  // 0x5A0 + 0x21 = 0x5C1 down. In chunk (0x5B, 0x5C) that is row 1, column 0.
  const TChunkID t = slot(0x5B, 0x5C);
  const TShapeID ground = tileWord(t, 1, 0);
  EXPECT_EQ(text(26, 24, 12), "X=5B0  Y=5C1");
  EXPECT_EQ(text(26, 23, 14), "REG" + IntToHex(regionOfTile(0x5B0, 0x5C1), 2) + " Chnk=" + IntToHex(t, 3));
  // The tile word is shown in three parts: shape, frame and bit 15.
  EXPECT_EQ(text(26, 20, 14), "Floor=" + IntToHex(shapeOf(ground), 3) + "-" + IntToHex(frameOf(ground), 2) + "-" +
                                  IntToHex(ground >> 15, 1));
  // getShapeTitle14 reads this field. Common::shapeID is left alone, so the check of it below
  // still sees what the screen stored.
  Common::shapeType = static_cast<int16_t>(shapeOf(ground));
  EXPECT_EQ(text(26, 21, 14), getShapeTitle14());
  EXPECT_EQ(cellColour(26, 21), 165);
  EXPECT_EQ(Common::shapeID, ground);
  EXPECT_EQ(Common::regionID, regionOfTile(0x5B0, 0x5C1));
}

TEST_F(ZoomedMap, KeysAndTheScreenEdgeScrollTheViewAroundTheWorld) {
  // Arrows move by 16 tiles, Home, End, PgUp and PgDn by 128, and an edge by 64; a corner moves
  // both ways. The world is 3072 tiles wide and high, so 0 - 16 becomes 3056 and 3000 + 128
  // becomes 56.
  struct Case {
    const char* script;
    int32_t x, y, toX, toY;
  } cases[] = {
      {"key Right\n", 0x600, 0x600, 0x610, 0x600},
      {"key Left\n", 0, 0x600, 3056, 0x600},
      {"key Up\n", 0x600, 0, 0x600, 3056},
      {"key Down\n", 0x600, 0x600, 0x600, 0x610},
      {"key Home\n", 0x600, 0x600, 0x580, 0x600},
      {"key End\n", 3000, 0x600, 56, 0x600},
      {"key PgUp\n", 0x600, 0x600, 0x600, 0x580},
      {"key PgDn\n", 0x600, 0x600, 0x600, 0x680},
      {"move 319 100\n", 0x600, 0x600, 0x640, 0x600},
      {"move 0 0\n", 0x600, 0x600, 0x5C0, 0x5C0},
      {"move 319 199\n", 0x600, 0x600, 0x640, 0x640},
      {"key !\nmove 319 100\n", 0x600, 0x600, 0x600, 0x600},
  };
  for (const Case& c : cases) {
    // The "!" case toggles this flag, so it has to be on beforehand, and that case has to stay
    // last for the check after the loop.
    Common::flags |= flagBit(allowMouseMove);
    zoomed(c.x, c.y, std::string(c.script) + "key Esc\n");
    EXPECT_EQ(Common::posX, c.toX) << c.script;
    EXPECT_EQ(Common::posY, c.toY) << c.script;
  }
  EXPECT_FALSE(Common::hasFlag(allowMouseMove)) << "! switched edge scrolling off";
}

TEST_F(ZoomedMap, F3SwitchesToTheFullScreenLayoutWithoutStatusFieldsAndBack) {
  setPos(0x600, 0x600);
  Common::content = zoomedMap;
  // F3 ends the handler with the mode unchanged, so the loop enters it again in the other layout.
  // The script has no Esc: it stops inside the third visit, which is why posX is still the
  // top-left 0x600 - 0x60 = 0x5A0 at the end.
  runScreens("key F3\nmove 250 100\nshot full\nkey F3\n");
  int w = 0, h = 0;
  const std::vector<uint32_t> full = readPng(shots() / "full.png", w, h);
  TPalette pal;
  loadPalette(0, pal);
  auto rgb = [&](uint8_t i) {
    // Palette components have 6 bits and the picture 8. Repeating the top two bits at the bottom
    // takes 63 to 252 + 3 = 255 and leaves 0 at 0.
    auto c6 = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return c6(pal[i].red) << 16 | c6(pal[i].green) << 8 | c6(pal[i].blue);
  };
  auto at = [&](int x, int y) { return full[static_cast<size_t>(y * w + x)]; };
  // Nineteen chunk columns end at 4 + 19 * 16 = 308, and four columns of frame follow, up to 311.
  EXPECT_EQ(at(311, 100), rgb(13)) << "the frame is 312 wide";
  EXPECT_EQ(at(308, 100), rgb(4));
  EXPECT_EQ(at(315, 100), rgb(0)) << "columns 312 to 319 are cleared";
  const std::string fullText = readFileText(shots() / "full.txt");
  EXPECT_EQ(fullText.find("X="), std::string::npos) << "no status fields in full-screen mode";
  EXPECT_EQ(fullText.find("Floor="), std::string::npos);

  EXPECT_EQ(Screen::vmemX, VMEM_PANEL) << "the second F3 came back";
  EXPECT_EQ(text(26, 3, 14), "- or Right Btn");
  EXPECT_EQ(Common::content, zoomedMap);
  EXPECT_EQ(Common::posX, 0x5A0) << "each end of the screen moved the position back, each start up-left";
}

TEST_F(ZoomedMap, TheNineteenthChunkColumnIsDrawnInFullScreenMode) {
  // The layout must be chosen before the screen starts. Its left edge is chunk 0x5A as in the
  // panel layout, so the nineteenth column, at x = 292, shows chunk 0x5A + 18.
  changeVmemX(VMEM_FULL);
  zoomed(0x600, 0x600, "key Esc\n");
  EXPECT_TRUE(showsChunk(4 + 16 * 18, 4, slot(0x5A + 18, 0x5A)));
  EXPECT_TRUE(showsChunk(4 + 16 * 18, 4 + 16 * 11, slot(0x5A + 18, 0x5A + 11)));
}

TEST_F(ZoomedMap, AClickOnTheMapOpensTheGameViewThereAndKeepsThatPosition) {
  HeadlessPlatform& m = zoomed(0x600, 0x600, "click left 20 37\n");
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(Common::posX, 0x5B0);
  EXPECT_EQ(Common::posY, 0x5C1);
  int16_t x, y;
  // Entering the game view from a click also moves the pointer, from (20, 37) to (104, 104).
  m.mouseXY(x, y);
  EXPECT_EQ(x, 104);
  EXPECT_EQ(y, 104);

  // The twelve chunk columns end at pixel 195, so x = 198 is on the frame. Esc must still be there
  // to end the screen, which shows that the click did not.
  zoomed(0x600, 0x600, "click left 198 100\nkey Esc\n");
  EXPECT_EQ(Common::content, terminate) << "a click on the frame does nothing";
  EXPECT_EQ(Common::posX, 0x600);
}

TEST_F(ZoomedMap, PlusGoesToTheGameViewF6ToTheRegionEditorAndATeleportEndsAtOnce) {
  zoomed(0x600, 0x600, "key +\n");
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(Common::posX, 0x600);
  zoomed(0x600, 0x600, "key F6\n");
  EXPECT_EQ(Common::content, editMap);
  EXPECT_EQ(Common::posX, 0x600);
  // The typed coordinates are hexadecimal, X first. An empty first line gives the teleport up, and
  // the screen then goes on until Esc.
  zoomed(0x600, 0x600, "key T\nline 10\nline 20\n");
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(Common::posX, 0x10) << "the teleport's position is kept as it is";
  EXPECT_EQ(Common::posY, 0x20);
  zoomed(0x600, 0x600, "key T\nline\nkey Esc\n");
  EXPECT_EQ(Common::posX, 0x600) << "a teleport given up changes nothing";
  EXPECT_EQ(pixel(0, 0), 13) << "the frame under the prompt was drawn again";
}

}  // namespace
