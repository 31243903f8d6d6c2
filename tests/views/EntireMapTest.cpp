// The entire map as the user meets it: the first visit working the chunk colours out, a key
// that stops the work and a later visit that goes on with it, the status fields and the
// close-up under the pointer, the wrap at the world's edge, and the clicks that zoom in.

#include <gtest/gtest.h>

#include "views/ViewsWorld.h"

namespace {

constexpr int MAP = 4;  // the map's first pixel in both directions
constexpr uint8_t BACKGROUND = 80;

// Checks the screen's pixels against MEntMap::chunksColor, which outlives a visit, so a test can
// run the map twice and see what the second visit kept or added.
class EntireMap : public ViewsWorld {
 protected:
  // Every chunk of the world shows its template's colour where that is known, the background
  // where it is not.
  void expectMapShowsKnownColours() {
    const std::vector<uint8_t> u7map = readFileBytes(staticFile("U7MAP"));
    int wrong = 0;
    for (int cy = 0; cy < 192; ++cy)
      for (int cx = 0; cx < 192; ++cx) {
        // Colours are held per template, not per chunk, so the slot read from U7MAP leads from the
        // chunk to its colour, and chunks that share a template must show the same one.
        const uint8_t colour = MEntMap::chunksColor[slotIn(u7map, cx, cy)];
        const uint8_t expected = colour == COLOUR_UNKNOWN ? BACKGROUND : colour;
        // The count goes up only on a mismatch, because && skips it otherwise. The first four
        // wrong chunks are named, the rest only counted, so a broken map does not flood the output
        // with up to 36864 failures.
        if (pixel(MAP + cx, MAP + cy) != expected && ++wrong < 5)
          ADD_FAILURE() << "chunk " << cx << "," << cy << " shows " << int(pixel(MAP + cx, MAP + cy));
      }
    EXPECT_EQ(wrong, 0);
  }

  int knownColours() const {
    int n = 0;
    for (uint8_t c : MEntMap::chunksColor) n += c != COLOUR_UNKNOWN;
    return n;
  }

  // The 86 x 86 square around the close-up, outside the 80 x 80 close-up itself.
  bool squareSparkles() const {
    // Both ranges hold 86 pixels (57 to 142, 221 to 306), which leaves a border 3 pixels wide
    // around the close-up. A single border pixel outside colours 224 to 231 fails the check.
    for (int y = 57; y <= 142; ++y)
      for (int x = 221; x <= 306; ++x) {
        const bool closeUp = x >= 224 && x <= 303 && y >= 60 && y <= 139;
        if (!closeUp && (pixel(x, y) < 224 || pixel(x, y) > 231)) return false;
      }
    return true;
  }
};

TEST_F(EntireMap, TheFirstVisitWorksOutEveryColourAndDrawsTheWholeScreen) {
  // Neither coordinate is a multiple of 16, so the status fields checked below show whether they
  // give the tile itself or the first tile of its chunk: 0x5F3 has to appear as 5F0, 0x608 as 600.
  setPos(0x5F3, 0x608);
  runScreens("wait 150\n");
  EXPECT_EQ(Common::content, entireMap);
  for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c)
    if (MEntMap::chunksColor[c] == COLOUR_UNKNOWN) {
      // A template may stay unknown after the full pass only if chunkColour itself finds no colour
      // for it; any other gap means the pass skipped it.
      EXPECT_EQ(chunkColour(static_cast<TChunkID>(c)), COLOUR_UNKNOWN) << c;
    }
  EXPECT_GT(knownColours(), 3000);
  expectMapShowsKnownColours();

  // The frame, the flame strip, the title and the legend.
  EXPECT_EQ(pixel(0, 0), 13);
  EXPECT_EQ(pixel(1, 100), 10);
  EXPECT_EQ(pixel(2, 2), 7);
  EXPECT_EQ(pixel(196, 100), 4);
  EXPECT_EQ(pixel(203, 99), 232);
  EXPECT_EQ(pixel(207, 50), 0);
  int titlePixels = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 210; x < 320; ++x) titlePixels += pixel(x, y) != 0;
  EXPECT_GT(titlePixels, 40) << "the title is drawn in font 0";
  EXPECT_EQ(text(26, 3, 13), "+ or Left Btn");
  EXPECT_EQ(cellColour(26, 3), KEY_COLOUR);
  EXPECT_EQ(text(28, 4, 7), "zoom in");
  EXPECT_EQ(cellColour(28, 4), MEANING_COLOUR);
  EXPECT_EQ(text(26, 6, 11), "F:Find item");
  EXPECT_EQ(text(26, 18, 10), "T:teleport");
  EXPECT_EQ(text(26, 19, 13), "S:view shapes");
  EXPECT_EQ(text(26, 20, 14), "P:palette (00)");
  EXPECT_EQ(cellColour(37, 20), 2);
  EXPECT_EQ(text(26, 21, 8), "ESC:exit");
  EXPECT_EQ(text(26, 23, 3), "REG");
  EXPECT_EQ(cellColour(26, 23), LABEL_COLOUR);
  EXPECT_TRUE(squareSparkles());

  // The pointer was put on the current position: its chunk is under it.
  EXPECT_EQ(text(26, 24, 13), "X=5F0  Y=600 ");
  EXPECT_EQ(cellColour(28, 24), VALUE_COLOUR);
  EXPECT_EQ(text(26, 23, 14), "REG4D Chnk=" + IntToHex(slot(0x5F, 0x60), 3));
  // Regions are 256 tiles wide and 12 to a row: 0x5F3 / 256 = 5 and 0x608 / 256 = 6, so 6 * 12 + 5
  // = 77 = 0x4D.
  EXPECT_EQ(Common::regionID, 0x4D);
  EXPECT_EQ(Common::chunkID, slot(0x5F, 0x60));
  // The close-up is 5 x 5 chunks of 16 pixels starting at (224, 60), so the centre chunk starts
  // two chunks in, at (256, 92).
  EXPECT_TRUE(showsChunk(256, 92, slot(0x5F, 0x60)));
  EXPECT_TRUE(showsChunk(256 + 32, 92 - 16, slot(0x5F + 2, 0x60 - 1)));
}

TEST_F(EntireMap, AKeyStopsTheColourWorkAndTheNextVisitGoesOnWhereItStopped) {
  runScreens("wait 10\nkey a\n");
  const int stoppedAt = knownColours();
  EXPECT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, 3000) << "the key stopped the work";
  // Templates are worked out in ascending number, so the known ones must be exactly those below
  // stoppedAt. A gap would mean that the count does not tell where the next visit has to go on.
  for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c)
    ASSERT_EQ(MEntMap::chunksColor[c] != COLOUR_UNKNOWN, c < stoppedAt) << c;
  expectMapShowsKnownColours();
  EXPECT_TRUE(squareSparkles()) << "the progress square is finished after the stop";

  // Between the visits, a known template and an unknown one get other ground in their middle.
  const TChunkID knownT = slot(0, 0), unknownT = static_cast<TChunkID>(NB_CHUNK_TEMPLATES - 1);
  // The template of chunk (0, 0) must lie in the part already worked out; otherwise the check that
  // a known colour is kept would prove nothing.
  ASSERT_LT(knownT, stoppedAt);
  const uint8_t knownColour = MEntMap::chunksColor[knownT];
  TChunk& chunk = *ChnkFile::chunksFile->get(knownT);
  // Shape 0 is replaced by 2 and anything else by 0, so the new ground always differs from the
  // shape at tile (8, 8).
  const TShapeID other = makeShapeID(shapeOf(chunk[8][8]) == 0 ? 2 : 0, 0);
  for (TChunkID t : {knownT, unknownT}) {
    TChunk& c = *ChnkFile::chunksFile->get(t);
    // Rows and columns 7 and 8 are the four tiles the colour is sampled from; a change elsewhere
    // in the template would not test it.
    for (int r = 7; r <= 8; ++r)
      for (int col = 7; col <= 8; ++col) c[r][col] = other;
    ChnkFile::chunksFile->modify();
  }

  runScreens("wait 150\n");
  EXPECT_EQ(knownColours(), NB_CHUNK_TEMPLATES);
  EXPECT_EQ(MEntMap::chunksColor[knownT], knownColour) << "a colour once known is kept";
  EXPECT_EQ(MEntMap::chunksColor[unknownT], groundColour(other)) << "the rest is worked out now";
  expectMapShowsKnownColours();
}

TEST_F(EntireMap, TheKeyThatStopsTheWorkIsHandledAsInput) {
  runScreens("wait 10\nkey m\nwait 150\n");
  EXPECT_EQ(Common::content, entireMap);
  EXPECT_EQ(knownColours(), NB_CHUNK_TEMPLATES) << "M drew the map again, which finished the work";
  expectMapShowsKnownColours();
}

TEST_F(EntireMap, AClickThatStopsTheColourWorkZoomsIn) {
  // The press comes while the work runs; the release follows at once.
  Common::content = entireMap;
  run("wait 10\nclick left 100 60\n", [] { HandleEntireMap(); });
  EXPECT_LT(knownColours(), 3000) << "the click stopped the work";
  EXPECT_EQ(Common::content, zoomedMap);
  // The map starts at pixel 4 and shows one chunk per pixel, so a click at (100, 60) means chunk
  // (96, 56), and its first tile is 16 times that.
  EXPECT_EQ(Common::posX, 96 * 16);
  EXPECT_EQ(Common::posY, 56 * 16);
}

// Alters the game's own files for three neighbouring chunks: one with objects on its sampled
// tiles, one with ground of colour 255 and one whose slot names no template.
class UnusualChunks : public EntireMap {
 protected:
  static constexpr TShapeType WHITE_TILE = 149;  // a ground tile whose sampled pixel is 255
  void prepare(const fs::path& game) override {
    const std::vector<uint8_t> u7map = readFileBytes(game / "STATIC" / "U7MAP");
    covered = slotIn(u7map, 0x60, 0x60);
    white = slotIn(u7map, 0x61, 0x60);
    // If both chunks used one template, the edits for the second would overwrite those for the
    // first and neither case would be tested.
    ASSERT_NE(covered, white);
    const fs::path chunks = game / "STATIC" / "U7CHUNKS";
    const TShapeID tree = makeShapeID(FIRST_OBJECT_SHAPE, 0);
    for (auto [r, c] : {std::pair{8, 8}, {7, 7}, {7, 8}, {8, 7}}) setTemplateTile(chunks, covered, r, c, tree);
    setTemplateTile(chunks, white, 8, 8, makeShapeID(WHITE_TILE, 0));
    TFlxFile shapes((game / "STATIC" / "SHAPES.VGA").string(), 'F');
    // All 64 bytes of the 8 x 8 tile are 255, so the result does not depend on which pixel is
    // sampled.
    ASSERT_TRUE(shapes.replace(WHITE_TILE, std::vector<uint8_t>(64, 255)));
    // A slot of the region map that names no template: chunk (0x62, 0x60), in region 0x4E.
    std::vector<uint8_t> map = u7map;
    // A region takes 512 bytes, 256 slots of two bytes with the low byte first. Column 0x62 % 16 =
    // 2 in row 0x60 % 16 = 0 gives byte 4 of region 0x4E, and the bytes 0x88, 0x13 make 0x1388.
    const size_t at = size_t{0x4E} * 512 + (0x60 % 16 * 16 + 0x62 % 16) * 2;
    map[at] = 0x88;
    map[at + 1] = 0x13;  // 5000
    writeFileBytes(game / "STATIC" / "U7MAP", map);
  }
  TChunkID covered = 0, white = 0;
};

TEST_F(UnusualChunks, ObjectsOnAllSampledTilesGiveColour1AndGround255StaysUnknown) {
  runScreens("wait 150\n");
  EXPECT_EQ(MEntMap::chunksColor[covered], 1);
  EXPECT_EQ(pixel(MAP + 0x60, MAP + 0x60), 1);
  EXPECT_EQ(MEntMap::chunksColor[white], COLOUR_UNKNOWN);
  EXPECT_EQ(pixel(MAP + 0x61, MAP + 0x60), 255) << "plotted in its colour while worked out";
  EXPECT_FALSE(Asserts::gotAssert) << "the first visit knew no colour and did not test the slots";

  // By now other colours are known, so this visit looks up the chunks' slots in the region map and
  // meets the bad one.
  runScreens("wait 150\n");
  EXPECT_EQ(MEntMap::chunksColor[white], COLOUR_UNKNOWN) << "worked out again on every visit";
  EXPECT_EQ(pixel(MAP + 0x61, MAP + 0x60), 255);
  EXPECT_TRUE(Asserts::gotAssert) << "the slot that names no template failed its check";
  EXPECT_NE(readFileText(work_.path() / "TARVELIN.LOG").find("Assertion failed"), std::string::npos);
  EXPECT_EQ(pixel(MAP + 0x62, MAP + 0x60), BACKGROUND) << "it has no colour";
}

TEST_F(EntireMap, ThePointerOffTheMapShowsTheCurrentPositionAndItsSurroundings) {
  // The chunk, (0x12, 0xB4), is more than two chunks from every edge, so its surroundings need no
  // wrap. Off the map the exact tile is shown, not the first tile of the chunk.
  setPos(0x123, 0xB45);
  runScreens("wait 150\nmove 250 150\n");
  EXPECT_EQ(text(26, 24, 12), "X=123  Y=B45");
  EXPECT_EQ(text(26, 23, 14), "REG" + IntToHex(regionOfTile(0x123, 0xB45), 2) + " Chnk=" + IntToHex(slot(0x12, 0xB4), 3));
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      EXPECT_TRUE(showsChunk(256 + 16 * dx, 92 + 16 * dy, slot(0x12 + dx, 0xB4 + dy))) << dx << "," << dy;
}

TEST_F(EntireMap, OnTheTopLeftPixelTheCloseUpWrapsToTheOppositeEdgesOfTheWorld) {
  runScreens("wait 150\nmove 4 4\n");
  EXPECT_EQ(text(26, 24, 12), "X=000  Y=000");
  EXPECT_EQ(text(26, 23, 5), "REG00");
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      // Adding 192 first keeps the operand of % from being negative: -2 becomes 190, whereas -2 %
      // 192 is -2 in C++ and names no chunk.
      const int col = (dx + 192) % 192, row = (dy + 192) % 192;  // 190, 191, 0, 1, 2
      EXPECT_TRUE(showsChunk(256 + 16 * dx, 92 + 16 * dy, slot(col, row))) << dx << "," << dy;
    }
}

TEST_F(EntireMap, AClickOnTheMapZoomsToItsChunkAndAClickOnTheFrameDoesNothing) {
  // The cases sit on both sides of the map's limits: pixels 3 and 196 belong to the frame, 4 and
  // 195 are the first and last of the map, and 195 - 4 = 191 is the last chunk.
  struct Case {
    int x, y;
    TContent mode;
    int32_t posX, posY;
  } cases[] = {
      {3, 3, entireMap, 0x777, 0x888},
      {196, 100, entireMap, 0x777, 0x888},
      {4, 4, zoomedMap, 0, 0},
      {195, 195, zoomedMap, 191 * 16, 191 * 16},
      {100, 60, zoomedMap, 96 * 16, 56 * 16},
  };
  for (const Case& c : cases) {
    // The position is set anew for each case, since a zoom changes it; a click on the frame must
    // leave exactly these values.
    setPos(0x777, 0x888);
    Common::content = entireMap;
    // The long wait lets the colour work end first, so the click is met by the finished map and
    // not by the running work.
    HeadlessPlatform& m =
        run("wait 150\nclick left " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n", [] { HandleEntireMap(); });
    EXPECT_EQ(Common::content, c.mode) << c.x << "," << c.y;
    EXPECT_EQ(Common::posX, c.posX) << c.x << "," << c.y;
    EXPECT_EQ(Common::posY, c.posY) << c.x << "," << c.y;
    if (c.mode == zoomedMap) {
      // The zoom moves the pointer away from the clicked pixel to the same place whichever chunk
      // was chosen.
      int16_t px, py;
      m.mouseXY(px, py);
      EXPECT_EQ(px, 108);
      EXPECT_EQ(py, 108);
    }
  }
}

TEST_F(EntireMap, StartUpReadsTheIdentityAndForgetsEveryColour) {
  // Every entry gets a known colour first, so the count of 0 below can only come from
  // startMEntMap.
  MEntMap::chunksColor.fill(7);
  RecordingConsole con;
  startMEntMap();
  EXPECT_EQ(con.out, "Loading IDENTITY\n");
  EXPECT_EQ(U7Files::identity, "TARVELIN-DEMO-BG");
  EXPECT_EQ(knownColours(), 0);
  // The identity read above is still set at this point, so the second load has to replace it and
  // not merely pass over the missing file.
  fs::remove(gamedatFile("IDENTITY"));
  loadIdentity();
  EXPECT_EQ(U7Files::identity, "") << "a missing IDENTITY is tolerated";
}

}  // namespace
