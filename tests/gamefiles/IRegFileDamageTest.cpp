// Damaged item files end walks with logged checks; they never make the cursor read outside the
// file, hang or crash.
#include <gtest/gtest.h>

#include <random>

#include "GameFixture.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"

namespace {

// Caps the reads of one walk over all its levels together; a walk that reaches it counts as not
// ending.
constexpr size_t READ_LIMIT = 200000;

// Walks the whole region as the views do and counts the reads; fails instead of hanging.
size_t boundedWalk(TIRegFile& ireg) {
  // Shared by the chunk loop and every level of contents. Each loop counts before it reads, so
  // markers count too, and once the limit is reached no level reads again.
  size_t reads = 0;
  TRegItem item;
  // A std::function so that the lambda can call itself. The levels share one item, so hasContent
  // must be asked straight after the read, before a deeper level overwrites it.
  std::function<void()> contents = [&] {
    while (++reads < READ_LIMIT && ireg.readInner(item) != END_OF_CONTENT) {
      EXPECT_LE(item.len, MAX_ENTRY_LEN);
      if (ireg.hasContent(item)) contents();
    }
  };
  // Damage does not stop this loop: readOuter has to go on giving END_OF_CHUNK for the chunks that
  // remain, so a complete walk always moves pos on by 256.
  for (int chunk = 0; chunk < 256 && reads < READ_LIMIT; ++chunk) {
    while (++reads < READ_LIMIT && ireg.readOuter(item) != END_OF_CHUNK) {
      EXPECT_LE(item.len, MAX_ENTRY_LEN);
      if (ireg.hasContent(item)) contents();
    }
  }
  EXPECT_LT(reads, READ_LIMIT) << "the walk did not end";
  return reads;
}

// The log grows during a test, so callers compare counts taken before and after a walk. No log
// file yet counts as 0.
size_t logLines() {
  if (!fs::exists("TARVELIN.LOG")) return 0;
  std::string log = readFileText("TARVELIN.LOG");
  return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

// TFA.DAT has to be written before startTFA loads it, because the shape classes decide which
// entries are containers.
struct Damaged : ::testing::Test {
  GameDir game;
  void SetUp() override {
    game.writeStatic("TFA.DAT", itemTfaBytes());
    startTFA();
  }
  // Opens with initReg, not with the region number: once bufferOf has listed region 0 as buffered,
  // TIRegFile(0) would choose the buffer.
  TIRegFile fileOf(const Bytes& ireg) {
    game.writeGamedat("U7IREG00", ireg);
    TIRegFile f;
    f.initReg(0);
    return f;
  }
  // Puts region 0 into slot 0 of the node in memory, without an ITEMNODE.DAT. This must come
  // before the cursor is made, since the constructor looks the region up there.
  TIRegFile bufferOf(const Bytes& ibuf, const TRegionNodes& nodes) {
    game.writeGamedat("U7IBUF.DAT", ibuf);
    IRegFile::itemNode.regionIDs[0] = 0;
    IRegFile::itemNode.regions[0] = nodes;
    return TIRegFile(0);
  }
};

TEST_F(Damaged, LengthBytesNotAllowedAtTheirPlaceEndTheWalk) {
  // The filler bytes 6 and 18 are themselves lengths of entries, so a reader that carried on after
  // the bad length would find more to read instead of failing at once.
  struct Case {
    const char* what;
    Bytes chunk0;
  } cases[] = {
      {"length 7 at chunk level", cat({entry6(1, 1, SH_COIN, 0, 0), {7, 1, 2, 3, 4, 5, 6, 7}})},
      {"end of contents at chunk level", cat({entry6(1, 1, SH_COIN, 0, 0), {1}})},
      {"length 200", cat({{200}, Bytes(200, 6)})},
      {"end of chunk inside contents", cat({entry12(1, 1, SH_CHEST, 1, 0), entry6(0, 0, SH_COIN, 0, 0), {0}})},
      {"length 30 inside contents", cat({entry12(1, 1, SH_CHEST, 1, 0), {30}, Bytes(30, 18)})},
  };
  for (const auto& c : cases) {
    TIRegFile ireg = fileOf(iregFile({{0, c.chunk0}, {5, entry6(0x50, 0, SH_COIN, 0, 0x55)}}));
    // The flag stays set once a check fails, so without this reset the first case would make the
    // later ones pass.
    Asserts::gotAssert = false;
    boundedWalk(ireg);
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
    // 256 ends of chunk bring the 8-bit pos round to 0, even though the walk was cut short in
    // chunk 0.
    EXPECT_EQ(ireg.pos, 0) << c.what;
  }
}

// The views read contents in nested loops: every loop must see its end marker.
TEST_F(Damaged, AWalkEndedInsideContentsEndsEveryLevel) {
  // Two chests, one inside the other, then a 9, which is neither a marker nor the length of an
  // entry. The cursor is two levels deep when it meets it.
  Bytes chunk0 = cat({entry12(1, 1, SH_CHEST, 1, 0), entry12(0, 0, SH_CHEST, 1, 0), {9, 9}});
  TIRegFile ireg = fileOf(iregFile({{0, chunk0}}));
  TRegItem item;
  ASSERT_EQ(ireg.readOuter(item), 12);
  ASSERT_EQ(ireg.readInner(item), 12);
  EXPECT_EQ(ireg.readInner(item), END_OF_CONTENT);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(ireg.readInner(item), END_OF_CONTENT) << "the outer container's loop ends too";
  EXPECT_EQ(ireg.readOuter(item), END_OF_CHUNK);
  // The end of chunk given after the damage still completes chunk 0, so pos goes from 0 to 1.
  EXPECT_EQ(ireg.pos, 1);
}

TEST_F(Damaged, AFileThatEndsEarlyIsReportedOnce) {
  Bytes full = iregFile({{0, cat({entry12(1, 1, SH_CHEST, 1, 0), entry18(0, 0, SH_BOOK, 1), {1}})}});
  // An entry takes its length byte and its data: the chest fills bytes 0 to 12, the spellbook 13
  // to 31, and the marker is byte 32. So the cuts leave an empty file, end inside the chest, end
  // inside the spellbook, end just after the contents, and end among the later chunks.
  for (size_t cut : {size_t(0), size_t(5), size_t(20), size_t(33), size_t(100)}) {
    TIRegFile ireg = fileOf(Bytes(full.begin(), full.begin() + cut));
    // Counted after the file is opened, so that only the walk's own lines matter. Each later read
    // also finds no data but must not log again.
    size_t before = logLines();
    boundedWalk(ireg);
    EXPECT_EQ(logLines(), before + 1) << cut;
  }
}

TEST_F(Damaged, BytesAfterThe256thChunkAreACheck) {
  // 256 zero bytes are a complete empty region, so the 6 is left over when the last chunk has
  // ended.
  TIRegFile ireg = fileOf(cat({Bytes(256, 0), {6}}));
  boundedWalk(ireg);
  EXPECT_TRUE(Asserts::gotAssert);
}

TEST_F(Damaged, DeepNestingNeverExhaustsTheStack) {
  // The chests take 30000 * 13 = 390000 bytes and their end markers 30000 more. boundedWalk
  // recurses once for each level, so the test lets jumpToChunk pass over the chunk instead.
  constexpr int DEPTH = 30000;
  Bytes chunk0;
  for (int i = 0; i < DEPTH; ++i) {
    Bytes e = entry12(1, 1, SH_CHEST, 1, 0);
    chunk0.insert(chunk0.end(), e.begin(), e.end());
  }
  chunk0.insert(chunk0.end(), DEPTH, 1);
  TIRegFile ireg = fileOf(iregFile({{0, chunk0}, {1, entry6(0x10, 0, SH_COIN, 0, 0x66)}}));
  ireg.jumpToChunk(1, 0);
  TRegItem item;
  ASSERT_EQ(ireg.readOuter(item), 6);
  EXPECT_EQ(item.info6.quality, 0x66);
  EXPECT_FALSE(Asserts::gotAssert);
}

// A buffer of blocks 8.. with the given words: block b is 8 * b.
Bytes blocks(std::initializer_list<Bytes> list) {
  // Reference 0 means no block, so the first 8 bytes stay unused and the first block listed lies
  // at 8, the second at 16.
  Bytes out(8, 0);
  for (const auto& b : list) {
    Bytes blk = b;
    // Lets a caller give only the leading words of a block, as contentBlock does.
    blk.resize(8, 0);
    out.insert(out.end(), blk.begin(), blk.end());
  }
  return out;
}
// The words are stored low byte first: the next link, then the tile 1, 1, the shape, and the
// quality in the last byte.
Bytes coinBlock(uint16_t next, uint8_t q) {
  return {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), 1, 1, SH_COIN & 0xFF, SH_COIN >> 8, 0, q};
}
// The first of an item's two blocks; its last word refers to the second. The word after the link
// is X, Y for an item on the map, 0x0101 being tile 1, 1, but the parent's reference for a
// contained item.
Bytes firstBlock(uint16_t next, uint16_t shape, uint16_t second, uint16_t parent = 0x0101) {
  return {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(parent),
          static_cast<uint8_t>(parent >> 8), static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8),
          static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
}
// The second block of a container, whose first word refers to its contents. With the chest at 8
// and contentBlock(8) at 16, the chest's contents are the chest itself.
Bytes contentBlock(uint16_t content) { return {static_cast<uint8_t>(content), static_cast<uint8_t>(content >> 8)}; }

TEST_F(Damaged, BrokenReferencesEndTheWalkAndTheNextChunkReadsNormally) {
  struct Case {
    const char* what;
    Bytes ibuf;
  } cases[] = {
      {"a cycle of next links", blocks({coinBlock(16, 1), coinBlock(8, 2)})},
      {"a next link past the file", blocks({coinBlock(16, 1), coinBlock(0x4000, 2)})},
      {"a next link off the blocks", blocks({coinBlock(13, 1)})},
      {"a second block past the file", blocks({firstBlock(0, SH_EGG, 0x7FF8)})},
      {"a container holding itself", blocks({firstBlock(0, SH_CHEST, 16), contentBlock(8)})},
      {"contents whose parent is a contained item",
       blocks({firstBlock(0, SH_CHEST, 16), contentBlock(24), firstBlock(0, SH_CHEST, 32, 24), contentBlock(24)})},
      {"a parent past the file", blocks({firstBlock(0, SH_CHEST, 16), contentBlock(24), firstBlock(0, SH_COIN, 0, 0x7000)})},
  };
  for (const auto& c : cases) {
    TRegionNodes nodes{};
    nodes[0][0] = 8;
    Bytes ibuf = c.ibuf;
    // Taken before the coin is appended, so it is the coin's own offset: with two blocks in the
    // case, 8 + 16 = 24. Chunk 1 starts there and shares nothing with the damage in chunk 0.
    TReferent good = static_cast<TReferent>(ibuf.size());
    Bytes last = coinBlock(0, 0x99);
    ibuf.insert(ibuf.end(), last.begin(), last.end());
    nodes[0][1] = good;
    TIRegFile ireg = bufferOf(ibuf, nodes);
    Asserts::gotAssert = false;
    boundedWalk(ireg);
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
    // The walk has ended with errors, yet a jump must start the chunk's list afresh and read its
    // coin.
    ireg.jumpToChunk(1, 0);
    TRegItem item;
    ASSERT_EQ(ireg.readOuter(item), 6) << c.what;
    EXPECT_EQ(item.info6.quality, 0x99) << c.what;
  }
}

// Random bytes in every file: the walks end, whatever the bytes say.
TEST_F(Damaged, RandomFilesEndTheirWalks) {
  // A fixed seed gives the same files in each run, so a failing round can be repeated.
  std::mt19937 rng(4);
  for (int round = 0; round < 40; ++round) {
    Bytes junk(8 * (1 + rng() % 300));
    // About a quarter of the bytes are below 20, where the markers and the entry lengths lie;
    // evenly spread bytes would seldom give them.
    for (auto& b : junk) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 20 : rng());
    // Shapes that are items, so that the walks follow the junk's references far.
    for (size_t at = 4; at + 1 < junk.size(); at += 8) putU16(junk, at, (rng() % 2) ? SH_CHEST : SH_COIN);
    // Each list head is a whole block inside the file, or 0 for an empty chunk, so a walk gets
    // past the heads and meets the damage in the blocks.
    TRegionNodes nodes{};
    for (auto& row : nodes)
      for (auto& n : row) n = static_cast<uint16_t>((rng() % (junk.size() / 8)) * 8);
    TIRegFile buf = bufferOf(junk, nodes);
    boundedWalk(buf);
    // The same bytes now serve as length bytes and entries instead of linked blocks.
    TIRegFile file = fileOf(junk);
    boundedWalk(file);
  }
}

// Edits at random places of random bytes: each ends, the item buffer never grows, and the walks
// afterwards still end.
TEST_F(Damaged, EditsOnRandomFilesEnd) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    Bytes junk(8 * (1 + rng() % 200));
    for (auto& b : junk) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 20 : rng());
    for (size_t at = 4; at + 1 < junk.size(); at += 8) putU16(junk, at, (rng() % 2) ? SH_CHEST : SH_COIN);
    TRegionNodes nodes{};
    for (auto& row : nodes)
      for (auto& n : row) n = static_cast<uint16_t>((rng() % (junk.size() / 8)) * 8);
    // A region file that is sound up to a few changed bytes, so that edits find their places.
    Bytes file = iregFile({{0, cat({entry6(1, 2, SH_COIN, 0, 1), entry12(3, 4, SH_CHEST, 1, 2), entry6(0, 0, SH_COIN, 0, 3),
                                     entry12(0, 0, SH_CHEST, 1, 4), entry6(0, 0, SH_COIN, 0, 5), {1}, {1}})},
                           {1, entry6(0x15, 0x02, SH_COIN, 0, 6)}});
    // The first four entries take 7 + 13 + 7 + 13 = 40 bytes, so the changes fall on them, and
    // values below 20 can turn a length into a marker or another length.
    for (int k = 0; k < 3; ++k) file[rng() % 40] = static_cast<uint8_t>(rng() % 20);
    for (bool buffer : {false, true}) {
      TIRegFile ireg = buffer ? bufferOf(junk, nodes) : fileOf(file);
      // The free list starts at an arbitrary block and its count need not match it, so an edit
      // that takes or returns blocks cannot rely on either.
      IRegFile::itemNode.firstFree = static_cast<uint16_t>((rng() % (junk.size() / 8)) * 8);
      IRegFile::itemNode.countFree = static_cast<uint16_t>(rng() % 40);
      TRegItem item, coin = {}, chest = {};
      coin.len = ITEM6, coin.shapeID = SH_COIN;
      chest.len = ITEM12, chest.shapeID = SH_CHEST;
      // Up to seven reads of either kind leave the cursor at the start, between items, inside
      // contents or after an ended walk, and the edit starts from there.
      for (int k = static_cast<int>(rng() % 8); k-- > 0;) rng() % 2 ? ireg.readOuter(item) : ireg.readInner(item);
      switch (rng() % 6) {
        case 0: ireg.insertItem(coin); break;
        case 1: ireg.insertItem(chest); break;
        case 2: ireg.deleteItem(); break;
        // After a marker was read, item is no entry that could be written, so the coin takes its
        // place.
        case 3: ireg.changeItem(item.len >= ITEM6 ? item : coin); break;
        case 4: ireg.deleteContent(); break;
        default: ireg.insertEndContainer(); break;
      }
      ireg.done();
      TIRegFile again;
      if (buffer) {
        EXPECT_EQ(game.readGamedat("U7IBUF.DAT").size(), junk.size());
        // init finds region 0 in the node and opens the buffer again; the other branch needs
        // initReg, because the node keeps region 0 listed after the first buffer pass.
        again.init(0);
      } else {
        again.initReg(0);
      }
      boundedWalk(again);
    }
  }
}

}  // namespace
