// The region editor as the user meets it: the palette of 35 templates around the current one,
// painting slots with Ctrl and the right button (on disk at once, nothing else touched), the
// palette keys and pages, and the ways into the chunk editor.

#include <gtest/gtest.h>

#include <map>

#include "views/ViewsWorld.h"

namespace {

// Scripts key and mouse events into HandleEditZoomed, then checks what the run leaves behind: the
// Common state, the text and pixels on screen, and U7MAP on disk. editor() sets the position,
// template and mode again before each run, so a later run in the same test does not start from
// where an earlier one ended, though anything painted stays in U7MAP. Map coordinates in the
// scripts follow from a 4-pixel border and 16 pixels per chunk, palette coordinates from entries
// 20 pixels apart starting at (215, 21). Expected templates come from slot(), which reads U7MAP
// itself, so the editor's own idea of the map is never used as the answer.
class RegionEditor : public ViewsWorld {
 protected:
  // Runs the region editor alone, the view centred on (0x600, 0x600): its top-left chunk is
  // (0x5A, 0x5A), and view cell (c, r) covers pixels 4 + 16c .. 19 + 16c.
  HeadlessPlatform& editor(TChunkID current, const std::string& script) {
    setPos(0x600, 0x600);
    Common::chunkID = current;
    Common::content = editMap;
    return run(script, [] { HandleEditZoomed(); });
  }
  static constexpr int VIEW = 0x5A;

  // The selection's outline: an 18 x 18 box at (214 + 20 col, 20 + 20 row).
  bool outlined(int col, int row) const {
    // The box lies one pixel outside the 16 x 16 entry, which starts at (215 + 20 col, 21 + 20
    // row). Three of its corners in colour 1 are taken as proof of the outline.
    const int x = 214 + 20 * col, y = 20 + 20 * row;
    return pixel(x, y) == 1 && pixel(x + 17, y + 17) == 1 && pixel(x, y + 17) == 1;
  }
};

TEST_F(RegionEditor, ThePaletteOpensOnThePageAroundTheCurrentTemplate) {
  // The outlined cell follows from current - start, with five entries to a row: 100 - 85 = 15 is
  // row 3, column 0, and 7 - 0 = 7 is row 1, column 2. The last page starts at 3037, so that its
  // 35 entries end at template 3071.
  struct Case {
    TChunkID current;
    int16_t start;
    int col, row;
  } cases[] = {{100, 85, 0, 3}, {0, 0, 0, 0}, {7, 0, 2, 1}, {3071, 3037, 4, 6}, {3040, 3025, 0, 3}};
  for (const Case& c : cases) {
    editor(c.current, "key Esc\n");
    EXPECT_EQ(MZoomed::chunkStart, c.start) << c.current;
    EXPECT_TRUE(outlined(c.col, c.row)) << c.current;
    EXPECT_EQ(text(37, 22, 3), IntToHex(c.current, 3)) << c.current;
    // Steps of 6 sample the page diagonally: entries 0, 6, 12, 18 and 24 lie in columns 0 to 4 of
    // rows 0 to 4, and entry 30 opens the last row.
    for (int k = 0; k < 35; k += 6)
      EXPECT_TRUE(showsChunk(215 + 20 * (k % 5), 21 + 20 * (k / 5), static_cast<TChunkID>(c.start + k))) << k;
  }
  EXPECT_EQ(text(26, 22, 11), " Selection=");
  EXPECT_EQ(text(26, 20, 14), "P:palette (00)");
  EXPECT_NE(text(26, 19, 2), "S:") << "no shape view line in the region editor";
  EXPECT_EQ(Common::selValue, 0) << "cleared when the editor ends";
}

TEST_F(RegionEditor, CtrlWithTheRightButtonPaintsEverySlotPassedAndNothingElseChanges) {
  const std::vector<uint8_t> before = readFileBytes(staticFile("U7MAP"));
  // With the 4-pixel border taken off, x = 20, 36, 52 give view columns 1, 2, 3 and y = 20, 20, 36
  // give rows 1, 1, 2. Ctrl is released before the last click, because the same button then leaves
  // the editor.
  editor(100, "hold ctrl\nmove 20 20\npress right\nmove 36 20\nmove 52 36\nrelease right\nfree ctrl\n"
              "click right 100 100\n");
  EXPECT_EQ(Common::content, zoomedMap) << "without Ctrl the right button zooms out";
  EXPECT_EQ(Common::posX, 0x600);

  // The three slots passed over hold template 100, on disk.
  const std::vector<uint8_t> after = readFileBytes(staticFile("U7MAP"));
  std::vector<uint8_t> expected = before;
  for (auto [col, row] : {std::pair{VIEW + 1, VIEW + 1}, {VIEW + 2, VIEW + 1}, {VIEW + 3, VIEW + 2}}) {
    // U7MAP holds 12 regions to a row, each 16 x 16 two-byte slots or 512 bytes. Chunk (0x5B,
    // 0x5B) is in region 5 * 12 + 5 = 65 at slot 11 * 16 + 11 = 187, so its offset is 65 * 512 +
    // 374 = 33654.
    const size_t at = static_cast<size_t>((row / 16) * 12 + col / 16) * 512 + static_cast<size_t>((row % 16) * 16 + col % 16) * 2;
    // A slot that already held 100 would pass the comparison below without having been painted.
    ASSERT_NE(before[at] | before[at + 1] << 8, 100) << "the slot held another template";
    expected[at] = 100;
    expected[at + 1] = 0;
  }
  EXPECT_EQ(after, expected);

  // Every other file of the installation is as it was.
  const fs::path original = generatedWorld("bg", "small", 1);
  for (const auto& e : fs::recursive_directory_iterator(original)) {
    if (!e.is_regular_file() || e.path().filename() == ".complete" || e.path().filename() == "U7MAP") continue;
    EXPECT_EQ(readFileBytes(game() / fs::relative(e.path(), original)), readFileBytes(e.path())) << e.path();
  }
}

TEST_F(RegionEditor, APaintedSlotShowsOnTheMapAtOnce) {
  // The pointer ends off the map, so that its highlight does not cover the pixels that showsChunk
  // compares.
  editor(100, "hold ctrl\nclick right 20 20\nfree ctrl\nmove 250 180\n");
  EXPECT_EQ(slot(VIEW + 1, VIEW + 1), 100);
  EXPECT_TRUE(showsChunk(20, 20, 100));
  EXPECT_EQ(Common::content, editMap);
}

TEST_F(RegionEditor, ALeftClickOnASlotOpensTheChunkEditorOnItsTemplateAtThatChunk) {
  // Pixel (40, 55) is view column (40 - 4) / 16 = 2 and row (55 - 4) / 16 = 3.
  const TChunkID t = slot(VIEW + 2, VIEW + 3);
  editor(100, "click left 40 55\n");
  EXPECT_EQ(Common::content, editChunk);
  EXPECT_EQ(Common::lastContent, editMap);
  EXPECT_EQ(Common::chunkID, t);
  EXPECT_EQ(Common::posX, (VIEW + 2) * 16 + 8) << "the centre of the chunk, not moved back";
  EXPECT_EQ(Common::posY, (VIEW + 3) * 16 + 8);
  EXPECT_EQ(Common::selValue, 0);
}

TEST_F(RegionEditor, TheRightButtonSelectsAPaletteEntryAndTheLeftOpensIt) {
  // Column (259 - 215) / 20 = 2 and row (85 - 21) / 20 = 3 make entry 3 * 5 + 2 = 17, hence
  // template 102.
  editor(100, "click right 259 85\n");  // entry (2, 3) of the page from 85
  EXPECT_TRUE(outlined(2, 3));
  EXPECT_FALSE(outlined(0, 3)) << "the old outline is erased";
  EXPECT_EQ(text(37, 22, 3), IntToHex(85 + 17, 3));

  editor(100, "click left 296 145\n");  // entry (4, 6)
  EXPECT_EQ(Common::content, editChunk);
  EXPECT_EQ(Common::chunkID, 85 + 34);
  EXPECT_EQ(Common::posX, 0x600) << "moved back to the centre";

  // Entry 0 of that row covers columns 215 to 230 and the next one starts at 235. The click
  // selects nothing to open, so the editor is still running when Esc arrives and ends in
  // terminate.
  editor(100, "click left 231 85\nkey Esc\n");  // column 231 lies between two entries
  EXPECT_EQ(Common::content, terminate);
}

TEST_F(RegionEditor, ThePointerShowsTheSlotOnTheMapOrTheEntryOnThePalette) {
  editor(100, "move 40 55\nkey Esc\n");
  const TChunkID t = slot(VIEW + 2, VIEW + 3);
  // One pixel is one tile: 40 - 4 = 36 is tile 4 of view column 2, and 55 - 4 = 51 is tile 3 of
  // view row 3.
  EXPECT_EQ(text(26, 24, 12), "X=" + IntToHex((VIEW + 2) * 16 + 4, 3) + "  Y=" + IntToHex((VIEW + 3) * 16 + 3, 3));
  EXPECT_EQ(text(37, 23, 3), IntToHex(t, 3));
  EXPECT_EQ(Common::chunkID, t);

  editor(100, "move 40 55\nmove 259 85\nkey Esc\n");
  EXPECT_EQ(text(37, 23, 3), IntToHex(85 + 17, 3));
  EXPECT_EQ(text(26, 24, 12), "X=     Y=   ");
  EXPECT_EQ(text(26, 23, 5), "REG  ");
  EXPECT_TRUE(showsChunk(36, 52, t)) << "the highlight left the map slot";
}

TEST_F(RegionEditor, ThePointerOutlinesTheChunkUnderIt) {
  editor(100, "move 40 55\nkey Esc\n");
  // The corners of view cell (2, 3): it starts at 4 + 32 = 36 and 4 + 48 = 52 and is 16 pixels
  // wide and high.
  EXPECT_EQ(pixel(36, 52), 224);
  EXPECT_EQ(pixel(51, 67), 224);
}

TEST_F(RegionEditor, TheKeysMoveTheSelectionAndTurnThePages) {
  // Paging keeps the selected cell: from 100 (start 85, cell 15) PgDn gives 120 + 15 = 135, and
  // the third PgUp stops at start 0 with cell 15. End keeps the cell too, 3037 + 15 = 3052, but
  // Home selects template 0.
  struct Case {
    TChunkID current;
    const char* keys;
    int16_t start;
    int16_t selected;
  } cases[] = {
      {0, "key Up\n", 0, 0},                      // the top row of the first page stays
      {0, "key Left\n", 0, 4},                    // wraps within the row
      {4, "key Right\n", 0, 0},
      {0, "key Down\nkey Down\n", 0, 10},
      {100, "key Up\nkey Up\nkey Up\nkey Up\n", 80, 80},  // from row 0 the page moves by 5
      {100, "key PgDn\n", 120, 135},
      {100, "key PgUp\nkey PgUp\nkey PgUp\n", 0, 15},
      {100, "key End\n", 3037, 3052},
      {3071, "key Down\n", 3037, 3071},
      {100, "key Home\n", 0, 0},
  };
  for (const Case& c : cases) {
    editor(c.current, std::string(c.keys) + "key Esc\n");
    EXPECT_EQ(MZoomed::chunkStart, c.start) << c.keys << " from " << c.current;
    EXPECT_EQ(text(37, 22, 3), IntToHex(static_cast<uint16_t>(c.selected), 3)) << c.keys << " from " << c.current;
  }
}

TEST_F(RegionEditor, PlusOpensTheSelectedTemplateOffTheMapAndTheSlotOnIt) {
  // Row 6 of the palette ends at pixel row 156, so (250, 180) is on neither the map nor an entry
  // and the selection decides what opens.
  editor(100, "move 250 180\nkey +\n");
  EXPECT_EQ(Common::content, editChunk);
  EXPECT_EQ(Common::chunkID, 100);
  const TChunkID t = slot(VIEW + 2, VIEW + 3);
  editor(100, "move 40 55\nkey +\n");
  EXPECT_EQ(Common::content, editChunk);
  EXPECT_EQ(Common::chunkID, t);
}

TEST_F(RegionEditor, MinusAndF6GoBackToTheZoomedMapAndTheScreenEdgeScrolls) {
  for (const char* key : {"key -\n", "key F6\n"}) {
    editor(100, key);
    EXPECT_EQ(Common::content, zoomedMap) << key;
    EXPECT_EQ(Common::posX, 0x600) << key;
  }
  // The top right corner touches two edges at once, so both coordinates change, each by 0x40
  // tiles.
  editor(100, "move 319 0\nkey Esc\n");
  EXPECT_EQ(Common::posX, 0x640);
  EXPECT_EQ(Common::posY, 0x5C0);
}

}  // namespace
