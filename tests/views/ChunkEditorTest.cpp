// The chunk editor: its panel and reference count, painting template tiles into U7CHUNKS (and
// nothing else), the pointer's mark and the Ctrl preview, the clicks and keys that leave it, the
// search by name, and F7's walk to the next map slot that uses the template.

#include <gtest/gtest.h>

#include <map>

#include "gamefiles/TFA.h"
#include "graphics/Mouse.h"
#include "views/GameViewWorld.h"
#include "views/ShapeLst.h"

namespace {

// The installation's files by name, for telling what a run changed.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& game) {
  std::map<std::string, std::vector<uint8_t>> files;
  // Paths relative to the game serve as keys, so two snapshots can be compared entry by entry.
  for (const auto& e : fs::recursive_directory_iterator(game))
    if (e.is_regular_file()) files[fs::relative(e.path(), game).string()] = readFileBytes(e.path());
  return files;
}

// Runs scripted input through the chunk editor and compares the screen, Common's state and the
// game files afterwards. word and refsOf read the files on disk rather than the program's memory,
// whereas setSlot goes through the region cache.
class ChunkEditor : public GameViewWorld {
 protected:
  // The chunk editor alone on template t.
  HeadlessPlatform& editor(TChunkID t, const std::string& script) {
    // The editor takes its template from Common::chunkID, so this comes before the run. Afterwards
    // Common::content holds the screen the script left for.
    Common::chunkID = t;
    return screens(0x600, 0x600, script, editChunk, editChunk);
  }
  TShapeID word(TChunkID t, int row, int col) const {
    const std::vector<uint8_t> b = readFileBytes(staticFile("U7CHUNKS"));
    // A template is 16 rows of 16 words, low byte first, so 512 bytes. Tile (0, 1) of template 20
    // starts at 20 * 512 + 2 = 10242.
    const size_t at = size_t{t} * 512 + static_cast<size_t>(row * 16 + col) * 2;
    return static_cast<TShapeID>(b[at] | b[at + 1] << 8);
  }
  int refsOf(TChunkID t) const {
    const std::vector<uint8_t> m = readFileBytes(staticFile("U7MAP"));
    int n = 0;
    // Each map slot is one word, low byte first; the bound i + 1 keeps the second byte inside the
    // file.
    for (size_t i = 0; i + 1 < m.size(); i += 2) n += (m[i] | m[i + 1] << 8) == t ? 1 : 0;
    return n;
  }
  // Sets world chunk (col, row) of the region map to template t, through the region map cache.
  static void setSlot(int col, int row, TChunkID t) {
    // The world is 12 regions wide and a region is 16 by 16 chunks. Slot (100, 3) is in region 0 *
    // 12 + 6 = 6, at row 3 and column 4; slot (191, 191) is the last cell of region 143.
    TRegionsFile& map = *RegsFile::regionsFile;
    (*map.get(static_cast<TRegionID>((row / 16) * 12 + col / 16)))[row % 16][col % 16] = t;
    // The slot was changed through the pointer from get, so the cache has to be told that the
    // region differs from the file.
    map.modify();
  }
  // Tries the highest number first. 0 means that no unused template was found, so template 0
  // itself is not tried.
  TChunkID unusedTemplate() const {
    for (TChunkID t = NB_CHUNK_TEMPLATES - 1; t > 0; --t)
      if (refsOf(t) == 0) return t;
    return 0;
  }
};

TEST_F(ChunkEditor, F6InTheGameViewOpensItOnTheTemplateUnderThePointerWithItsReferenceCount) {
  screens(0x600, 0x600, "key F6\nmove 39 100\nshot panel\nkey F6\n", gameView, editChunk);
  // Position 0x600 divided by the 16 tiles of a chunk is slot 0x60.
  const TChunkID t = slot(0x60, 0x60);
  EXPECT_EQ(Common::chunkID, t) << "the pointer rested on the centre of the view";
  EXPECT_EQ(Common::content, gameView) << "F6 went back to the view it came from";
  EXPECT_EQ(Common::selShapeID, 0) << "cleared on leaving";
  const std::string refs = StrL(refsOf(t), 4);
  const struct {
    int col, row;
    std::string text;
    uint8_t colour;
  } cells[] = {
      {26, 17, "  CHUNK item  ", 2}, {26, 18, "F:", 4},      {28, 18, "find by name", 7}, {26, 19, "F7:", 4},
      {29, 19, "find chunk", 7},    {26, 20, "Selct=", 9},  {26, 21, "Floor=   -  - ", 9}, {26, 23, "Chunk=", 9},
      {32, 23, IntToHex(t, 3), 4},  {26, 24, "Refs=", 9},   {31, 24, refs, 4},
  };
  const std::string shot = readFileText(shots() / "panel.txt");
  for (const auto& c : cells) {
    // A line of the text shot is 40 columns and a line end, 41 characters, so cell (32, 23) is at
    // 23 * 41 + 32 = 975.
    const size_t line = static_cast<size_t>(c.row) * 41 + static_cast<size_t>(c.col);
    EXPECT_EQ(shot.substr(line, c.text.size()), c.text) << c.col << "," << c.row;
  }
  EXPECT_EQ(text(26, 22, 14), std::string(14, ' ')) << "the pointer outside the template names nothing";
  // The text shot carries no colours, so this run ends while the editor is still open and the
  // colours are read from its screen.
  screens(0x600, 0x600, "key F6\nmove 39 100\n", gameView, editChunk);
  ASSERT_EQ(Common::content, editChunk);
  for (const auto& c : cells) {
    // The colour is taken at the first character that is not blank, because a right-aligned count
    // may start with blanks.
    const int lit = static_cast<int>(c.text.find_first_not_of(' '));
    EXPECT_EQ(cellColour(c.col + lit, c.row), c.colour) << c.text;
  }

  screens(0x600, 0x600, "key F6\nkey F6\n", editView, editChunk);
  EXPECT_EQ(Common::content, editView);
  // From the region editor ("+" on its selection) F6 goes to the game view, whatever view the user
  // came from before.
  Common::lastContent = editView;
  screens(0x600, 0x600, "move 250 190\nkey +\nkey F6\n", editMap);
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(Common::lastContent, editMap);
}

TEST_F(ChunkEditor, CtrlAndTheRightButtonPaintTilesIntoU7CHUNKSAndNothingElse) {
  const auto before = snapshot(game());
  // An object shape of the chunk class (the class table in memory only).
  const int object = [] {
    // The first object shape of the static class is turned into a chunk shape in memory, so that
    // there is an object the editor accepts without touching the class file.
    for (int n = FIRST_OBJECT_SHAPE; n < NB_SHAPES; ++n)
      if (getShapeClass(static_cast<TShapeID>(n)) == TFA_STATIC) return n;
    return -1;
  }();
  ASSERT_GE(object, 0);
  TFA::tfa2[static_cast<size_t>(object)] = TFA_CHUNK;
  // Selection 4, frame 1, bit 15 set (F10): a ground tile keeps the bit.
  Common::shapeID = makeShapeID(4, 1);
  // The template starts at pixel 40 with 8 pixels to a tile, so (41, 41) is tile (0, 0) and (167,
  // 167) is tile (15, 15). The last click lies left of the template and ends the run.
  editor(20, "key F10\nhold ctrl\nclick right 41 41\nfree ctrl\nclick right 39 100\n");
  EXPECT_EQ(word(20, 0, 0), makeShapeID(4, 1, true));
  EXPECT_EQ(Common::content, editMap) << "a right click outside the template goes back";
  Common::shapeID = makeShapeID(static_cast<TShapeType>(object), 0);
  // F10 is pressed again, but bit 15 must not reach the file for an object, unlike the ground tile
  // above.
  editor(20, "key F10\nhold ctrl\nclick right 167 167\nfree ctrl\nclick right 100 100\n");
  EXPECT_EQ(word(20, 15, 15), makeShapeID(static_cast<TShapeType>(object), 0)) << "an object goes in unrotated";
  EXPECT_EQ(Common::content, editMap) << "without Ctrl a right click goes back";
  const auto after = snapshot(game());
  for (const auto& [name, bytes] : before) {
    if (name.find("U7CHUNKS") == std::string::npos) {
      EXPECT_EQ(after.at(name), bytes) << name;
      continue;
    }
    const std::vector<uint8_t>& now = after.at(name);
    // Stops the test on a changed size, since the loop below indexes both files by the old one.
    ASSERT_EQ(now.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      // i / 2 is the word index. Template 20 begins at word 20 * 256, its tile (0, 0), and ends
      // 255 words later with tile (15, 15); every other byte must be as before.
      const bool painted = i / 2 == 20 * 256 || i / 2 == 20 * 256 + 255;
      if (!painted) {
        ASSERT_EQ(now[i], bytes[i]) << "byte " << i;
      }
    }
  }
}

TEST_F(ChunkEditor, AFailedWriteEndsTheProgramAndLeavesTheTemplateWhole) {
  const std::vector<uint8_t> before = readFileBytes(staticFile("U7CHUNKS"));
  // With no writes left the paint fails on its first one. The limit is static and has to be lifted
  // again with -1, which is reached even if the expectation fails because EXPECT_THROW does not
  // end the test.
  DosFiles::writesLeft = 0;
  Common::shapeID = 5;
  EXPECT_THROW(editor(30, "hold ctrl\nclick right 50 50\n"), RunError);
  DosFiles::writesLeft = -1;
  EXPECT_EQ(readFileBytes(staticFile("U7CHUNKS")), before);
}

TEST_F(ChunkEditor, WithoutAChunkShapeTheListIsEmptyAndPaintingWritesNothing) {
  // A game whose shape table has no chunk shape (the class table in memory only).
  for (int n = 0; n < NB_SHAPES; ++n)
    if (getShapeClass(static_cast<TShapeID>(n)) == TFA_CHUNK) TFA::tfa2[static_cast<size_t>(n)] = TFA_STATIC;
  // Makes sure the change to the class table took effect, or the rest would test an ordinary list.
  ASSERT_FALSE(shapeListHasMember(0, isChunkShape));
  const std::vector<uint8_t> before = readFileBytes(staticFile("U7CHUNKS"));
  Common::shapeID = makeShapeID(4, 1);
  const uint64_t quiet = editor(20, "key Down\nshot list\nkey Esc\n").clockMicros();
  const uint64_t told =
      editor(20, "key F10\nhold ctrl\nclick right 41 41\nfree ctrl\nkey Down\nkey Esc\n").clockMicros();
  EXPECT_TRUE(readFileBytes(staticFile("U7CHUNKS")) == before) << "nothing was painted";
  // The clock of the run is compared with that of a run without painting. Down and Esc are in both
  // scripts, so the extra 3.1 seconds come from the message.
  EXPECT_GE(told - quiet, 3100000u) << "the paint was refused with a message";
  EXPECT_EQ(Common::content, terminate) << "the editor went on until Esc";
  const std::string list = readFileText(shots() / "list.txt");
  EXPECT_NE(list.find("No shape of"), std::string::npos) << list;
  EXPECT_NE(list.find("this kind"), std::string::npos);
}

TEST_F(ChunkEditor, ClicksAndKeysThatLeaveOrDoNothing) {
  struct Case {
    const char* script;
    TContent to;
  } cases[] = {
      {"key -\n", editMap},
      {"click right 100 100\n", editMap},
      {"click left 20 20\nkey -\n", editMap},  // a left click outside the template does nothing
      {"click left 100 100\n", shapeView},
      {"key M\n", entireMap},
      {"key Esc\n", terminate},
  };
  for (const Case& c : cases) {
    editor(40, c.script);
    EXPECT_EQ(Common::content, c.to) << c.script;
  }
  editor(40, "click left 100 100\n");
  EXPECT_EQ(Common::lastContent, editChunk);
  // Pixel 100 is (100 - 40) / 8 = 7.5, hence tile 7 in both directions.
  EXPECT_EQ(Common::shapeID, word(40, 7, 7)) << "the shape view opens on the tile's value";
  // A value set beforehand, so that taking the tile's value instead would show.
  Common::shapeID = 9;
  editor(40, "hold ctrl\nclick left 100 100\n");
  EXPECT_EQ(Common::shapeID, 9) << "with Ctrl on the selected shape";
}

TEST_F(ChunkEditor, ThePointerMarksTheTileUnderItAndCtrlPreviewsTheSelection) {
  Common::shapeID = makeShapeID(2, 0);
  // (40, 40) marks tile (0, 0); its outline box starts a pixel up and left of the tile.
  editor(40, "move 40 40\nshot a\nhold ctrl\nwait 1\nshot b\nmove 167 167\nshot c\nmove 39 100\nshot d\n");
  const auto pixels = [&](const char* shot, int x, int y) {
    int w = 0, h = 0;
    // The subscript is evaluated after readPng has returned, so w already holds the width of the
    // picture.
    return readPng(shots() / (std::string(shot) + ".png"), w, h)[static_cast<size_t>(y * w + x)];
  };
  const std::string a = readFileText(shots() / "a.txt"), b = readFileText(shots() / "b.txt");
  const TShapeID at00 = word(40, 0, 0);
  // The panel shows shape, frame and bit 15 as hexadecimal numbers of 3, 2 and 1 digits.
  const std::string floorA = "Floor=" + IntToHex(shapeOf(at00), 3) + "-" + IntToHex(frameOf(at00), 2) + "-" + IntToHex(at00 >> 15, 1);
  EXPECT_NE(a.find(floorA), std::string::npos);
  EXPECT_NE(b.find(floorA), std::string::npos) << "the panel shows the template's value, Ctrl or not";
  // The outline box around a tile's footprint ends a pixel right of and below the tile.
  EXPECT_NE(pixels("a", 48, 48), pixels("d", 48, 48)) << "a mark at tile (0, 0)";
  // Tile (15, 15) covers pixels 160 to 167, so its outline ends at 168. Shot d, with the pointer
  // outside the template, serves as the picture without a mark.
  EXPECT_NE(pixels("c", 168, 168), pixels("d", 168, 168)) << "(167, 167) marks tile (15, 15)";
  const std::string d = readFileText(shots() / "d.txt");
  EXPECT_NE(d.find("Floor=   -  - "), std::string::npos) << "(39, 100) is outside the template";
  // If the tile already had shape 2, the preview could look like the template and the pixel
  // comparison would prove nothing.
  ASSERT_NE(shapeOf(at00), 2);
  EXPECT_NE(pixels("a", 43, 43), pixels("b", 43, 43)) << "Ctrl shows the selection there";
}

TEST_F(ChunkEditor, F7WalksToTheNextSlotInRowOrderWrappingAtTheWorldsEnd) {
  const TChunkID t = unusedTemplate();
  ASSERT_GT(t, 0);
  // The slots are placed so that the order by rows matters: (100, 3) comes before (2, 150)
  // although its column is greater.
  setSlot(100, 3, t);
  setSlot(2, 150, t);
  setSlot(191, 191, t);
  struct Case {
    // Positions are in tiles. F7 lands in the middle of the chunk, slot * 16 + 8, wherever inside
    // the chunk it started. The last case starts in the final slot of the world and wraps to (100,
    // 3).
    int32_t fromX, fromY, toX, toY;
  } cases[] = {
      {100 * 16 + 3, 3 * 16 + 9, 2 * 16 + 8, 150 * 16 + 8},
      {2 * 16, 150 * 16, 191 * 16 + 8, 191 * 16 + 8},
      {191 * 16 + 15, 191 * 16 + 15, 100 * 16 + 8, 3 * 16 + 8},
  };
  for (const Case& c : cases) {
    // Each run leaves the editor for the game view, so template, position and screen are set again
    // for every case.
    Common::chunkID = t;
    setPos(c.fromX, c.fromY);
    Common::content = editChunk;
    run("key F7\n", [] { HandleEditChunk(); });
    EXPECT_EQ(MEdChunk::references, 3);
    EXPECT_EQ(Common::content, gameView);
    EXPECT_EQ(Common::posX, c.toX) << c.fromX;
    EXPECT_EQ(Common::posY, c.toY) << c.fromY;
  }
  // The only slot of a template: F7 ends on the current chunk.
  setSlot(100, 3, 0);
  // With the other slots given back to template 0, the search goes round the whole world and meets
  // its own starting slot.
  setSlot(2, 150, 0);
  Common::chunkID = t;
  setPos(191 * 16 + 2, 191 * 16 + 3);
  Common::content = editChunk;
  run("key F7\n", [] { HandleEditChunk(); });
  EXPECT_EQ(Common::posX, 191 * 16 + 8);
  EXPECT_EQ(Common::posY, 191 * 16 + 8);
}

TEST_F(ChunkEditor, AnUnusedTemplateSaysSoOnF7AndKeepsThePosition) {
  const TChunkID t = unusedTemplate();
  const uint64_t quiet = editor(t, "key Down\nkey Esc\n").clockMicros();
  // Same idea as a stopwatch: the quiet run differs by its harmless key, so the surplus time is
  // that of the message.
  const uint64_t told = editor(t, "key F7\nkey Esc\n").clockMicros();
  EXPECT_EQ(MEdChunk::references, 0);
  EXPECT_GE(told - quiet, 3100000u) << "the message stood for 3.1 seconds";
  EXPECT_EQ(Common::content, terminate) << "the editor went on until Esc";
  EXPECT_EQ(Common::posX, 0x600);
}

TEST_F(ChunkEditor, ACountOf10000OrMoreShowsItsFirstFourDigits) {
  // Fills whole regions, 12 to a row: r gives the region and i the cell within it. 40 * 256 =
  // 10240 slots use template 7, plus those outside these regions that already did, hence the
  // comparison with at least.
  for (int r = 0; r < 40; ++r)  // 40 regions: 10,240 slots
    for (int i = 0; i < 256; ++i) setSlot((r % 12) * 16 + i % 16, (r / 12) * 16 + i / 16, 7);
  editor(7, "key Esc\n");
  EXPECT_GE(MEdChunk::references, 10240);
  // StrL does not cut a number longer than its width, so the test takes the first four characters;
  // 10240 would show as 1024. The next check compares with plain digits, independent of StrL.
  EXPECT_EQ(text(31, 24, 4), StrL(MEdChunk::references, 4).substr(0, 4));
  EXPECT_EQ(text(31, 24, 4), std::to_string(MEdChunk::references).substr(0, 4));
}

TEST_F(ChunkEditor, FFindsAChunkShapeByNameAndKeysMoveTheSelection) {
  Common::shapeType = 12;
  const std::string name = getShapeTitle14();
  // The title is padded with blanks, which are removed so that the search gets the bare name.
  std::string prefix = name.substr(0, name.find_last_not_of(' ') + 1);
  // The selection starts at shape 0, so 00C, which is 12, can only come from the search. It is
  // read from the screen because the variable is cleared on leaving.
  Common::shapeID = 0;
  editor(40, "key F\nline " + prefix + "\nkey Esc\n");
  EXPECT_EQ(shapeOf(Common::selShapeID), 0) << "cleared on leaving";
  EXPECT_EQ(text(32, 20, 3), "00C") << "the selection drawn after the search";
  editor(40, "key Down\nkey Down\nkey Right\nkey Esc\n");
  EXPECT_EQ(text(32, 20, 3), "002");
  // Right moves to the next frame, so a shape with a single frame stays at 00.
  EXPECT_EQ(text(36, 20, 2), CountFrames(2) > 1 ? "01" : "00");
}

}  // namespace
