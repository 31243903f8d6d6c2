/*
 * Checks the holders of one map region and one chunk template, and the reader of the fixed item
 * archives, against generated files whose contents give away a wrong offset. get brings a record
 * into the held copy, the tests alter that copy in place, and modify writes it back to the file.
 * Each test sets up its own game directory before init or a start call opens the file.
 */
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/RegsFile.h"
#include "shell/Asserts.h"
#include "shell/U7Files.h"

namespace {

// n records of 512 bytes whose words are 1000 * record + position, so every word is distinct.
Bytes gridFile(int records) {
  Bytes out(size_t(records) * 512);
  for (int r = 0; r < records; ++r)
    for (int w = 0; w < 256; ++w) putU16(out, size_t(r) * 512 + 2 * w, static_cast<uint16_t>(r * 1000 + w));
  return out;
}

// Cell [row][col] is word 16 * row + col of its record, so row 3, column 2 of region 7 reads 7 *
// 1000 + 50 = 7050.
uint16_t word(const TRegion& g, int row, int col) { return g[row][col]; }

TEST(RegionsFile, StartOpensTheMapAndHoldsRegionZero) {
  GameDir game;
  game.writeStatic("U7MAP", gridFile(144));
  startRegsFile();
  EXPECT_EQ(game.con.out, "Loading U7MAP\n");
  auto& rf = *RegsFile::regionsFile;
  EXPECT_EQ(rf.curID, 0);
  EXPECT_EQ(word(rf.region, 0, 1), 1);
  EXPECT_EQ(word(*rf.get(7), 3, 2), 7 * 1000 + 3 * 16 + 2);
  EXPECT_FALSE(Asserts::gotAssert);
  doneRegsFile();
  EXPECT_EQ(RegsFile::regionsFile, nullptr);
}

// A read would overwrite a change made to the copy, so a kept change shows that nothing was read.
TEST(RegionsFile, GetReadsOnlyWhenAnotherRegionIsAsked) {
  GameDir game;
  game.writeStatic("U7MAP", gridFile(144));
  TRegionsFile rf;
  rf.init();
  rf.region[0][0] = 0xAAAA;
  EXPECT_EQ(word(*rf.get(0), 0, 0), 0xAAAA) << "the first get(0) after init reads nothing";
  EXPECT_EQ(word(*rf.get(5), 0, 0), 5000);
  rf.region[0][0] = 0xBBBB;
  EXPECT_EQ(word(*rf.get(5), 0, 0), 0xBBBB) << "get(5) twice reads once";
  EXPECT_EQ(word(*rf.get(0), 0, 0), 0);
}

TEST(RegionsFile, ChangesReachTheFileOnlyThroughModify) {
  GameDir game;
  game.writeStatic("U7MAP", gridFile(144));
  TRegionsFile rf;
  rf.init();
  (*rf.get(7))[2][3] = 0x0123;
  // Fetching region 8 replaces the held copy, so the edit to region 7 is gone without modify.
  rf.get(8);
  EXPECT_EQ(word(*rf.get(7), 2, 3), 7000 + 35) << "the change was lost";
  (*rf.get(7))[2][3] = 0x0456;
  rf.modify();
  Bytes want = gridFile(144);
  putU16(want, 7 * 512 + 2 * 35, 0x0456);
  EXPECT_EQ(game.readStatic("U7MAP"), want);
}

TEST(RegionsFile, BadRegionNumbersAndAShortMapAreChecks) {
  GameDir game;
  game.writeStatic("U7MAP", gridFile(100));
  TRegionsFile rf;
  rf.init();
  EXPECT_TRUE(Asserts::gotAssert) << "the map is not 144 records";
  Asserts::gotAssert = false;
  EXPECT_EQ(word(*rf.get(120), 0, 5), 0) << "past the end: zeros";
  EXPECT_TRUE(Asserts::gotAssert);
  // A good region is held before the bad request, so modify below has region 3 to write back and
  // the file must come out unchanged.
  rf.get(3);
  Asserts::gotAssert = false;
  TRegion* bad = rf.get(200);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_NE(bad, &rf.region);
  (*bad)[0][0] = 0x7777;
  rf.modify();
  EXPECT_EQ(rf.curID, 3);
  EXPECT_EQ(game.readStatic("U7MAP"), gridFile(100));
}

TEST(ChunksFile, HoldsOneTemplateAndChecksTheEndOfTheFile) {
  GameDir game;
  game.writeStatic("U7CHUNKS", gridFile(3073));
  startChnkFile();
  EXPECT_EQ(game.con.out, "Loading U7CHUNKS\n");
  auto& cf = *ChnkFile::chunksFile;
  EXPECT_EQ(uint16_t(cf.chunk[0][2]), 2);
  // 3000255 does not fit in 16 bits and wraps to 51135, in gridFile and in the expected value
  // alike.
  EXPECT_EQ(uint16_t((*cf.get(3000))[15][15]), static_cast<uint16_t>(3000 * 1000 + 255));
  EXPECT_FALSE(Asserts::gotAssert);
  cf.get(3071);
  EXPECT_TRUE(Asserts::gotAssert) << "a 3,073rd template shows when the last one is read";
  Asserts::gotAssert = false;
  EXPECT_NE(cf.get(3072), &cf.chunk);
  EXPECT_TRUE(Asserts::gotAssert);
  (*cf.get(12))[1][0] = 0x0099;
  cf.modify();
  Bytes want = gridFile(3073);
  putU16(want, 12 * 512 + 32, 0x0099);
  EXPECT_EQ(game.readStatic("U7CHUNKS"), want);
  doneChnkFile();
}

TEST(ChunksFile, AFileOfExactly3072TemplatesEndsCleanly) {
  GameDir game;
  game.writeStatic("U7CHUNKS", gridFile(3072));
  TChunksFile cf;
  cf.init();
  // Reading the last template is what looks for data beyond it, so this call would raise the check
  // on a longer file.
  cf.get(3071);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IFixFile, ArchivesAreNamedByTheRegionInHexAndListWholeEntries) {
  GameDir game;
  std::vector<Bytes> recs(256);
  // The record index is 16 * y + x, here 0x21, and each entry is XY, lift and a shape word with
  // its low byte first.
  recs[0x21] = {0x3A, 2, 0x34, 0x12, 0xF0, 0, 0x90, 0x01};  // chunk (1, 2)
  recs[0x22] = {1, 2, 3, 4, 5, 6, 7};                       // not a multiple of 4
  game.writeStatic("U7IFIX0A", flexBytes(recs));
  game.writeStatic("U7IFIX8F", flexBytes(std::vector<Bytes>(256)));
  TIFixFile fix(10);
  MemBlock items;
  // The start value of 9 shows that getItems sets the length itself.
  uint16_t len = 9;
  fix.getItems(1, 2, items, len);
  ASSERT_EQ(len, 8);
  TFixItem a = fixItemAt(items, 0), b = fixItemAt(items, 1);
  EXPECT_EQ(a.XY, 0x3A);
  EXPECT_EQ(a.lift, 2);
  EXPECT_EQ(uint16_t(a.shapeID), 0x1234);
  EXPECT_EQ(uint16_t(b.shapeID), 0x0190);
  fix.getItems(0, 0, items, len);
  EXPECT_EQ(len, 0);
  EXPECT_FALSE(Asserts::gotAssert);
  // Seven bytes hold one whole entry, so the length is 4 and the three bytes left over raise the
  // check.
  fix.getItems(2, 2, items, len);
  EXPECT_EQ(len, 4);
  EXPECT_TRUE(Asserts::gotAssert);
  fix.done();
  TIFixFile last(143);
  last.getItems(15, 15, items, len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(last.name, U7Files::staticDir + "U7IFIX8F");
}

}  // namespace
