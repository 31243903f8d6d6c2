/*
 * Checks the shape tables, the weight, dimension and palette files and the saved map position,
 * each against small files made for the test. The TFA calls work on tables that startTFA fills,
 * and setTFA changes the file as well, while the weight and dimension calls need no start call. A
 * refused request shows in Asserts::gotAssert, which has to be cleared before a later step can
 * prove that it raises the flag itself.
 */
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"

namespace {

TEST(TFA, StartReadsEveryFieldOfTheFile) {
  GameDir game;
  // Three bytes for each of 1024 shapes make 3072, and 512 more hold two four-bit animation types
  // each, giving 3584.
  Bytes tfa(3584, 0);
  // The height is the top three bits, 0xA4 >> 5 = 5.
  tfa[3 * 300] = 0xA4;      // animated, height 5
  tfa[3 * 300 + 1] = 0x3C;  // class 12, upper bits kept
  // 0x9A is 10 011 010 in binary: the top bit for translucency, depth 3 in bits 3 to 5 and width 2
  // in bits 0 to 2.
  tfa[3 * 300 + 2] = 0x9A;  // translucent, depth 3, width 2
  // Byte 300 / 2 = 150 is shared: the even shape has the low half, 0xB, and the odd one the high
  // half, 7.
  tfa[3072 + 150] = 0x7B;   // shape 300: kind 11, shape 301: kind 7
  tfa[3 * 1023 + 1] = 14;
  game.writeStatic("TFA.DAT", tfa);
  startTFA();
  EXPECT_EQ(game.con.out, "Loading TFA.DAT\n");
  EXPECT_EQ(TFA::tfaFileName, U7Files::staticDir + "TFA.DAT");
  uint16_t id = makeShapeID(300, 5, true);  // only the shape number counts
  EXPECT_TRUE(isAnimated(id));
  EXPECT_EQ(getShapeSizeZ(id), 5);
  EXPECT_EQ(getShapeClass(id), TFA_NPC1);
  EXPECT_TRUE(hasTransparency(id));
  EXPECT_EQ(getShapeSizeX(id), 2);
  EXPECT_EQ(getShapeSizeY(id), 3);
  EXPECT_EQ(getAnimationType(id), 11);
  EXPECT_EQ(getAnimationType(301), 7);
  EXPECT_FALSE(isAnimated(301));
  EXPECT_TRUE(isStaticShape(1023));
  uint8_t a, b, c, d;
  getTFA(300, a, b, c, d);
  EXPECT_EQ(a, 0xA4);
  EXPECT_EQ(b, 0x3C);
  EXPECT_EQ(c, 0x9A);
  EXPECT_EQ(d, 11);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(TFA, ClassTestsAndEntryLengthsFollowTheShapeClass) {
  GameDir game;
  struct Row {
    uint8_t cls;
    uint8_t entry;
    bool chunk, stat, egg, container, npc, staticOrGame;
  } rows[] = {
      {0, 0, true, false, false, false, false, false},   {1, 6, false, false, false, false, false, true},
      {5, 6, false, false, false, false, false, true},   {6, 12, false, false, false, true, false, true},
      {7, 12, false, false, true, false, false, true},   {8, 18, false, false, false, false, false, true},
      {9, 12, false, false, false, false, false, true},  {11, 12, false, false, false, false, false, true},
      {12, 12, false, false, false, true, true, false},  {13, 12, false, false, false, true, true, false},
      {14, 0, false, true, false, false, false, true},   {15, 0, false, false, false, false, false, false},
  };
  for (const auto& r : rows) {
    // The table is set directly, so no file is needed. The upper four bits are all ones to show
    // that the class comes from the lower four alone.
    TFA::tfa2[500] = static_cast<uint8_t>(0xF0 | r.cls);
    EXPECT_EQ(getShapeClass(500), r.cls);
    EXPECT_EQ(getRegItemSize(500), r.entry) << int(r.cls);
    EXPECT_EQ(isChunkShape(500), r.chunk) << int(r.cls);
    EXPECT_EQ(isStaticShape(500), r.stat) << int(r.cls);
    EXPECT_EQ(isEgg(500), r.egg) << int(r.cls);
    EXPECT_EQ(isContainer(500), r.container) << int(r.cls);
    EXPECT_EQ(isNPC(500), r.npc) << int(r.cls);
    EXPECT_EQ(isStaticOrGameShape(500), r.staticOrGame) << int(r.cls);
  }
}

TEST(TFA, SetTFAWritesOnlyTheShapesBytesAndItsNibble) {
  GameDir game;
  Bytes tfa(3584);
  for (size_t i = 0; i < tfa.size(); ++i) tfa[i] = static_cast<uint8_t>(i * 13 + 5);
  game.writeStatic("TFA.DAT", tfa);
  startTFA();
  // One odd and one even shape cover both halves of a byte. Shape 7 turns byte 3075 from 0x2C into
  // 0xCC, and shape 8 turns byte 3076 from 0x39 into 0x3C.
  for (uint16_t shape : {7, 8}) {
    setTFA(shape, 0x11, 0x22, 0x33, 0x0C);
    Bytes want = tfa;
    want[3 * shape] = 0x11;
    want[3 * shape + 1] = 0x22;
    want[3 * shape + 2] = 0x33;
    uint8_t& anim = want[3072 + shape / 2];
    anim = shape % 2 ? static_cast<uint8_t>(0xC0 | (anim & 0x0F)) : static_cast<uint8_t>((anim & 0xF0) | 0x0C);
    EXPECT_EQ(game.readStatic("TFA.DAT"), want) << shape;
    tfa = want;
    uint8_t a, b, c, d;
    getTFA(shape, a, b, c, d);
    EXPECT_EQ(d, 0x0C);
  }
  EXPECT_EQ(getAnimationType(6), tfa[3075] & 0x0F) << "shape 6 shares the byte with shape 7";
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(TFA, AShortFileIsACheckAndReadsZeros) {
  GameDir game;
  game.writeStatic("TFA.DAT", Bytes(100, 0x0E));
  startTFA();
  EXPECT_TRUE(Asserts::gotAssert);
  // The class of shape 10 is at byte 31, inside the 100 bytes, while that of shape 900 would be at
  // 2701 and reads as zero.
  EXPECT_EQ(getShapeClass(10), 14);
  EXPECT_EQ(getShapeClass(900), 0);
  Asserts::gotAssert = false;
  setTFA(900, 1, 2, 3, 4);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(game.readStatic("TFA.DAT").size(), 100u) << "nothing is written past the end";
}

TEST(AttributeFiles, WeightsVolumesAndDimensionsAreTwoBytesPerShape) {
  GameDir game;
  // Dimensions start at shape 150, so shape 151 is at byte 2 of its file, while weights start at
  // shape 0 and put shape 300 at byte 600.
  Bytes wgt(2048), dims(2 * (1024 - 150));
  for (size_t i = 0; i < wgt.size(); ++i) wgt[i] = static_cast<uint8_t>(i * 3);
  for (size_t i = 0; i < dims.size(); ++i) dims[i] = static_cast<uint8_t>(i * 5 + 1);
  game.writeStatic("WGTVOL.DAT", wgt);
  game.writeStatic("SHPDIMS.DAT", dims);
  uint8_t a = 0, b = 0;
  getWgtVol(300, a, b);
  EXPECT_EQ(a, wgt[600]);
  EXPECT_EQ(b, wgt[601]);
  getDimXY(151, a, b);
  EXPECT_EQ(a, dims[2]);
  EXPECT_EQ(b, dims[3]);

  setWgtVol(300, 0xAA, 0xBB);
  setDimXY(151, 0xCC, 0xDD);
  Bytes w2 = wgt, d2 = dims;
  w2[600] = 0xAA;
  w2[601] = 0xBB;
  d2[2] = 0xCC;
  d2[3] = 0xDD;
  EXPECT_EQ(game.readStatic("WGTVOL.DAT"), w2);
  EXPECT_EQ(game.readStatic("SHPDIMS.DAT"), d2);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(AttributeFiles, GroundTilesAndShapesPastTheFileAreChecksThatChangeNothing) {
  GameDir game;
  // Twenty bytes cover ten shapes, so the weight of shape 500, at byte 1000, is past the end.
  // Shapes below 150 have no dimensions.
  game.writeStatic("WGTVOL.DAT", Bytes(20, 9));
  game.writeStatic("SHPDIMS.DAT", Bytes(20, 9));
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"dimensions of a ground tile", [] { uint8_t x, y; getDimXY(149, x, y); EXPECT_EQ(x, 0); }},
      {"setting those", [] { setDimXY(20, 1, 1); }},
      {"weight past the end", [] { uint8_t w, v; getWgtVol(500, w, v); EXPECT_EQ(w, 0); }},
      {"setting it", [] { setWgtVol(500, 1, 1); }},
  };
  for (const auto& c : cases) {
    Asserts::gotAssert = false;
    c.run();
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
  }
  EXPECT_EQ(game.readStatic("WGTVOL.DAT"), Bytes(20, 9));
  EXPECT_EQ(game.readStatic("SHPDIMS.DAT"), Bytes(20, 9));
}

TEST(AttributeFiles, LoadPaletteReadsARecordOrKeepsThePaletteInUse) {
  GameDir game;
  Bytes pal0(768), pal2(768);
  for (size_t i = 0; i < 768; ++i) {
    pal0[i] = static_cast<uint8_t>(i % 64);
    pal2[i] = static_cast<uint8_t>(63 - i % 64);
  }
  game.writeStatic("PALETTES.FLX", flexBytes({pal0, {}, pal2, Bytes(700, 1)}));
  // The palette in use differs from the full records, so the copy made for the empty record 1 can
  // be told from a read.
  for (size_t i = 0; i < 256; ++i) U7Files::curPalette[i] = {static_cast<uint8_t>(i % 7), 1, 2};
  TPalette pal{};
  loadPalette(2, pal);
  // A colour takes three bytes, so colour 5 starts at byte 15, where pal2 has 63 - 15 = 48.
  EXPECT_EQ(pal[5].red, pal2[15]);
  EXPECT_EQ(pal[255].blue, pal2[767]);
  loadPalette(1, pal);
  EXPECT_EQ(pal, U7Files::curPalette);
  loadPalette(0, U7Files::curPalette);
  EXPECT_EQ(U7Files::curPalette[1].red, pal0[3]);
  EXPECT_FALSE(Asserts::gotAssert);
  loadPalette(3, pal);
  EXPECT_TRUE(Asserts::gotAssert) << "a palette record of 700 bytes";
}

TEST(AttributeFiles, LoadMapCoordsSetsTheAvatarAndThePosition) {
  GameDir game;
  Common::posX = 5;
  loadMapCoords();
  EXPECT_EQ(game.con.out, "Loading MAPCOORDS.DAT\n");
  EXPECT_EQ(Common::posX, 5) << "a missing file changes nothing";
  EXPECT_FALSE(Asserts::gotAssert);
  game.writeGamedat("MAPCOORDS.DAT", {0x34, 0x04, 0x10, 0x02});
  loadMapCoords();
  EXPECT_EQ(U7Files::avatarX, 0x434);
  EXPECT_EQ(U7Files::avatarY, 0x210);
  EXPECT_EQ(Common::posX, 0x434);
  EXPECT_EQ(Common::posY, 0x210);
  game.writeGamedat("MAPCOORDS.DAT", {0xFF, 0xFF, 0x00, 0x0C});  // -1, 3072
  loadMapCoords();
  // Coordinates wrap at 3072 tiles, so -1 becomes 3071 and 3072 becomes 0.
  EXPECT_EQ(Common::posX, 3071);
  EXPECT_EQ(Common::posY, 0);
}

}  // namespace
