#include "gamefiles/flxFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "GameFixture.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

namespace {

// The value wraps at 256, and because 7 is odd a run repeats only after 256 bytes. Two patterns
// with different first bytes differ at every position, so a record shifted or mixed up with its
// neighbour does not compare equal.
Bytes pattern(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i * 7);
  return b;
}

// Reads through the object under test, unlike recordsOnDisk. With size 0 the range is empty, so
// refused and empty records both come back as Bytes{}.
Bytes recordOf(TFlxFile& flx, uint32_t index) {
  MemBlock obj;
  uint32_t size = 0;
  flx.getL(index, obj, size);
  return Bytes(obj.data(), obj.data() + size);
}

// Every record of an archive as the index says, read straight from the file's bytes.
std::vector<Bytes> recordsOnDisk(const Bytes& file) {
  // The record count is at 84 and the index starts at 128 with 8 bytes a record, offset first and
  // size second. Offsets are used without a bounds check, so pass only archives whose index is
  // intact.
  std::vector<Bytes> out;
  uint32_t count = getU32(file, 84);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t off = getU32(file, 128 + 8 * i), size = getU32(file, 132 + 8 * i);
    out.push_back(off == 0 || size == 0 ? Bytes{} : Bytes(file.begin() + off, file.begin() + off + size));
  }
  return out;
}

// Builds a 12-byte FORM header followed by the chunks, each with a 16-byte header of tag, length
// and name. Names may be at most 8 bytes, since they are copied into the last 8 bytes of that
// header; shorter ones stay padded with zeros.
Bytes iffBytes(const std::vector<std::pair<std::string, Bytes>>& chunks, const char* form = "INTR") {
  Bytes out = textBytes("FORM");
  out.resize(12, 0);
  std::memcpy(out.data() + 8, form, 4);
  for (const auto& [nm, data] : chunks) {
    Bytes head = textBytes("FLIC");
    head.resize(16, 0);
    // The length counts the 8 name bytes and the data, but not the tag, the length field itself or
    // the pad byte. Five data bytes give 13, which is odd, so one pad byte follows. Lengths are
    // stored with the highest byte first.
    uint32_t len = static_cast<uint32_t>(data.size() + 8);
    head[4] = static_cast<uint8_t>(len >> 24);
    head[5] = static_cast<uint8_t>(len >> 16);
    head[6] = static_cast<uint8_t>(len >> 8);
    head[7] = static_cast<uint8_t>(len);
    std::memcpy(head.data() + 8, nm.data(), nm.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
    if (len % 2) out.push_back(0xEE);  // pad byte after an odd length
  }
  // Filled in last because it covers everything after the first 8 bytes, pad bytes included.
  uint32_t formLen = static_cast<uint32_t>(out.size() - 8);
  out[4] = static_cast<uint8_t>(formLen >> 24);
  out[5] = static_cast<uint8_t>(formLen >> 16);
  out[6] = static_cast<uint8_t>(formLen >> 8);
  out[7] = static_cast<uint8_t>(formLen);
  return out;
}

TEST(FlxFile, CreateFlexWritesHeaderAndEmptyIndex) {
  GameDir game;
  TFlxFile flx;
  flx.createFlex("NEW.FLX", "Tarvelin v1.9c initial game", 300);
  EXPECT_EQ(flx.getCount(), 300u);
  for (uint32_t i : {0u, 5u, 299u}) EXPECT_EQ(flx.getSize(i), 0u);
  flx.done();
  Bytes file = game.readStatic("NEW.FLX");
  // The header takes 128 bytes and 300 index entries of 8 bytes take 2400, so a new archive ends
  // at 2528 with no record data.
  ASSERT_EQ(file.size(), 128u + 2400u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 27), "Tarvelin v1.9c initial game");
  EXPECT_EQ(file[27], 0);
  EXPECT_EQ(getU32(file, 80), 0xFFFF1A00u);
  EXPECT_EQ(getU32(file, 84), 300u);
  EXPECT_EQ(getU32(file, 88), 204u);
  EXPECT_EQ(getU32(file, 104), 0xFFFFFFFFu);
  for (size_t at : {92u, 96u, 100u, 108u, 124u}) EXPECT_EQ(getU32(file, at), 0u) << at;
  EXPECT_FALSE(Asserts::gotAssert);
}

// With all earlier records empty, the first record stored starts right after the index, at 128 + 8
// * 300 = 2528. Storing 4 bytes in record 3 afterwards takes that same place and pushes record 5
// up to 2532, so the file ends at 2532 + 10 = 2542. Data order follows record numbers, not the
// order of the calls.
TEST(FlxFile, ReplacingEmptyRecordsPlacesThemAfterTheirPredecessors) {
  GameDir game;
  TFlxFile flx;
  flx.createFlex("NEW.FLX", "t", 300);
  ASSERT_TRUE(flx.replace(5, pattern(10, 0x50)));
  EXPECT_EQ(getU32(game.readStatic("NEW.FLX"), 128 + 8 * 5), 2528u);
  ASSERT_TRUE(flx.replace(3, pattern(4, 0x30)));
  Bytes file = game.readStatic("NEW.FLX");
  EXPECT_EQ(getU32(file, 128 + 8 * 3), 2528u);
  EXPECT_EQ(getU32(file, 128 + 8 * 5), 2532u);
  EXPECT_EQ(file.size(), 2542u);
  auto recs = recordsOnDisk(file);
  EXPECT_EQ(recs[3], pattern(4, 0x30));
  EXPECT_EQ(recs[5], pattern(10, 0x50));
  EXPECT_EQ(recordOf(flx, 5), pattern(10, 0x50));
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(FlxFile, SameSizeReplacementRewritesInPlace) {
  GameDir game;
  game.writeStatic("A.FLX", flexBytes({pattern(20, 1), pattern(30, 2), pattern(40, 3)}));
  Bytes before = game.readStatic("A.FLX");
  TFlxFile flx("A.FLX", 'F');
  ASSERT_TRUE(flx.replace(1, pattern(30, 0x90)));
  Bytes after = game.readStatic("A.FLX");
  ASSERT_EQ(after.size(), before.size());
  // 136 is 128 + 8 * 1, the offset field of record 1. Everything outside its 30 bytes, the header
  // and index included, must stay untouched.
  size_t start = getU32(before, 136);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < start || i >= start + 30) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(recordsOnDisk(after)[1], pattern(30, 0x90));
}

// The index is read in one piece and kept: every change of the archive and every other file
// opened in the same object must show through it.
TEST(FlxFile, TheIndexKeptInMemoryFollowsReplacementsAndAnotherFile) {
  GameDir game;
  game.writeStatic("A.FLX", flexBytes({pattern(20, 1), pattern(30, 2), pattern(40, 3)}));
  // An equal record count means that a stale index from A.FLX could not be noticed by its length;
  // only the sizes and offsets differ.
  game.writeStatic("B.FLX", flexBytes({pattern(7, 9), {}, pattern(11, 8)}));  // as many records
  TFlxFile flx("A.FLX", 'F');
  EXPECT_EQ(flx.getSize(1), 30u);
  ASSERT_TRUE(flx.replace(1, pattern(50, 0x90)));
  EXPECT_EQ(flx.getSize(1), 50u);
  // Growing record 1 from 30 to 50 bytes moved record 2 up by 20, so this read succeeds only with
  // the updated offset.
  EXPECT_EQ(recordOf(flx, 2), pattern(40, 3));
  ASSERT_TRUE(flx.replace(1, pattern(50, 0x91)));  // in place
  EXPECT_EQ(recordOf(flx, 1), pattern(50, 0x91));
  flx.done();
  flx.init("B.FLX", 'F');
  EXPECT_EQ(flx.getSize(0), 7u);
  EXPECT_EQ(flx.getSize(1), 0u);
  EXPECT_EQ(recordOf(flx, 2), pattern(11, 8));
  flx.done();
}

TEST(FlxFile, EmptyingARecordMovesLaterRecordsDownAndKeepsTheFileLength) {
  GameDir game;
  game.writeStatic("A.FLX", flexBytes({pattern(20, 1), pattern(30, 2), pattern(40, 3), {}, pattern(5, 4)}));
  Bytes before = game.readStatic("A.FLX");
  TFlxFile flx("A.FLX", 'F');
  // Size 0 empties the record, and the returned file is still non-null; null is kept for refusals.
  ASSERT_NE(flx.replaceJump(1, 0), nullptr);
  Bytes after = game.readStatic("A.FLX");
  EXPECT_EQ(after.size(), before.size());
  // An emptied record has offset and size both 0. The offsets at 144 and 160 belong to records 2
  // and 4, which move down by the 30 bytes that were freed; record 3 between them is empty.
  EXPECT_EQ(getU32(after, 136), 0u);
  EXPECT_EQ(getU32(after, 140), 0u);
  EXPECT_EQ(getU32(after, 144), getU32(before, 144) - 30);
  EXPECT_EQ(getU32(after, 160), getU32(before, 160) - 30);
  auto recs = recordsOnDisk(after);
  EXPECT_EQ(recs[0], pattern(20, 1));
  EXPECT_EQ(recs[2], pattern(40, 3));
  EXPECT_EQ(recs[4], pattern(5, 4));
  // The last bytes of the old file stay behind the last record.
  EXPECT_TRUE(std::equal(after.end() - 30, after.end(), before.end() - 30));
}

// The records move through a transfer buffer smaller than they are and than the distance, in
// both directions, so that a copy in the wrong order overwrites bytes it has not moved yet.
TEST(FlxFile, ReplaceMovesLaterRecordsThroughASmallTransferBuffer) {
  // Record 1 holds 25 bytes, so a new size of 3 moves the later records down by 22, 64 moves them
  // up by 39, and 25 moves nothing. A budget of 1 byte is the extreme case.
  struct Case {
    uint32_t budget;  // bytes left for the transfer buffer
    size_t newSize;
  } cases[] = {{7, 3}, {7, 64}, {7, 25}, {100, 3}, {100, 200}, {1, 11}};
  for (const auto& c : cases) {
    GameDir game;
    std::vector<Bytes> recs = {pattern(9, 1), pattern(25, 2), pattern(40, 3), pattern(33, 4)};
    game.writeStatic("A.FLX", flexBytes(recs));
    TFlxFile flx("A.FLX", 'F');
    // Memory is short: a cached shape record fills the budget, and getmem frees it.
    Cache::cache_shape[0] = MemBlock(4096);
    Cache::cache_refs[0] = 1;
    // Measured after the cache block is allocated, so that block counts as used and only c.budget
    // bytes are left.
    Cache::setBudget(Cache::inUse() + c.budget);
    recs[1] = pattern(c.newSize, 0xA0);
    ASSERT_TRUE(flx.replace(1, recs[1]));
    // The budget is global, so it is restored before the checks and before the next case.
    Cache::setBudget(Cache::DEFAULT_BUDGET);
    EXPECT_EQ(recordsOnDisk(game.readStatic("A.FLX")), recs) << c.budget << " " << c.newSize;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(recordOf(flx, i), recs[i]);
    EXPECT_FALSE(Asserts::gotAssert);
  }
}

TEST(FlxFile, ARecordNumberOutsideTheIndexReadsEmptyAndIsRefusedOnWriting) {
  for (bool debug : {false, true}) {
    GameDir game;
    Common::debug = debug;
    game.writeStatic("A.FLX", flexBytes({pattern(20, 1), pattern(30, 2)}));
    Bytes before = game.readStatic("A.FLX");
    TFlxFile flx("A.FLX", 'F');
    MemBlock obj;
    // Starts at 7 so that the 0 checked below must have been written by get.
    uint16_t size = 7;
    flx.get(2, obj, size);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(obj);
    EXPECT_EQ(flx.getSize(1000), 0u);
    EXPECT_EQ(Asserts::gotAssert, debug) << "only debug mode checks a read's record number";
    // Cleared here because debug mode has already set it; the check further down must see an
    // assert raised by the refused writes, which is expected in both modes.
    Asserts::gotAssert = false;
    EXPECT_EQ(flx.replaceJump(2, 10), nullptr);
    EXPECT_FALSE(flx.replace(70000, pattern(4, 4)));
    EXPECT_TRUE(Asserts::gotAssert);
    EXPECT_EQ(game.readStatic("A.FLX"), before);
  }
}

TEST(FlxFile, DamagedIndexEntriesReadEmptyAndAreNotMoved) {
  GameDir game;
  Bytes file = flexBytes({pattern(20, 1), pattern(30, 2), pattern(10, 3)});
  putU32(file, 136, 100000);  // record 1 starts past the end of the file
  game.writeStatic("A.FLX", file);
  TFlxFile flx("A.FLX", 'F');
  // Opening the archive does not complain about a single bad index entry; the assert comes when
  // that entry is used.
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_EQ(recordOf(flx, 1), Bytes{});
  EXPECT_EQ(flx.getSize(1), 0u);
  EXPECT_TRUE(Asserts::gotAssert);
  // The damage stays local: a record behind the bad entry is still found through its own offset.
  EXPECT_EQ(recordOf(flx, 2), pattern(10, 3));
  Asserts::gotAssert = false;
  EXPECT_EQ(flx.replaceJump(0, 25), nullptr) << "moving record 1 would read outside the file";
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(game.readStatic("A.FLX"), file);
}

// Found by fuzzing: an empty record is placed after the record before it, and that one lay
// 2 GB past the end, so the file grew a hole of 2 GB that the next replacement copied.
TEST(FlxFile, AnEmptyRecordIsNeverPlacedBehindARecordOutsideTheFile) {
  GameDir game;
  Bytes file = flexBytes({pattern(20, 1), {}});
  // Placed behind record 0, record 1 would start at 0x7FFFFFF0 + 20 = 0x80000004.
  putU32(file, 128, 0x7FFFFFF0);  // record 0 starts 2 GB past the end of the file
  game.writeStatic("A.FLX", file);
  TFlxFile flx("A.FLX", 'F');
  Asserts::gotAssert = false;
  EXPECT_EQ(flx.replaceJump(1, 8), nullptr);
  EXPECT_FALSE(flx.replace(1, pattern(8, 2)));
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(game.readStatic("A.FLX"), file) << "nothing written, the file as long as it was";
}

// A bad layout raises an assert but does not throw, so the object remains usable and its later
// reads must be bounded too. In the last case the index claims 5000 entries, which would end at
// 128 + 40000, far beyond the file. Index 4999 is the last one that count would admit.
TEST(FlxFile, InitChecksTheLayoutAndStillReadsNothingOutsideTheFile) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"short file", Bytes(40, 0x11)},
      {"bad magic", [] { Bytes b = flexBytes({pattern(3, 1)}); b[82] = 0; return b; }()},
      {"bad d1", [] { Bytes b = flexBytes({pattern(3, 1)}); b[88] = 5; return b; }()},
      {"count past the end", [] { Bytes b = flexBytes({pattern(3, 1)}); putU32(b, 84, 5000); return b; }()},
  };
  for (const auto& c : cases) {
    GameDir game;
    game.writeStatic("A.FLX", c.file);
    TFlxFile flx("A.FLX", 'F');
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
    for (uint32_t i : {0u, 1u, 4999u}) {
      MemBlock obj;
      uint32_t size = 0;
      flx.getL(i, obj, size);
      // The record in the built archives has 3 bytes, so a read may return it or nothing, but not
      // more.
      EXPECT_LE(size, 3u) << c.what;
    }
    EXPECT_EQ(flx.replaceJump(1, 4), nullptr) << c.what;
  }
}

TEST(FlxFile, TheNameRuleLooksInFlxDirUnlessTheNameHoldsADirectory) {
  GameDir game;
  game.writeStatic("TEXT.FLX", flexBytes({textBytes("static")}));
  fs::create_directories(game.path() / "OTHER");
  writeFileBytes(game.path() / "OTHER" / "TEXT.FLX", flexBytes({textBytes("other")}));
  // The lower-case name opens TEXT.FLX, and a.name keeps the spelling it was given.
  TFlxFile a("text.flx", 'F');
  EXPECT_EQ(recordOf(a, 0), textBytes("static"));
  TFlxFile b(U7Files::mainDir + "OTHER\\TEXT.FLX", 'F');
  EXPECT_EQ(recordOf(b, 0), textBytes("other"));
  EXPECT_EQ(a.name, "text.flx");
  EXPECT_EQ(flxFileName("X\\Y.FLX"), "X\\Y.FLX");
  EXPECT_EQ(flxFileName("Y.FLX"), U7Files::staticDir + "Y.FLX");
  // A missing file throws, whereas a damaged one only raises an assert.
  EXPECT_THROW(TFlxFile("MISSING.FLX", 'F'), FileError);
}

TEST(FlxFile, GetHeaderGetInAndGetInCheck) {
  GameDir game;
  game.writeStatic("A.FLX", flexBytes({pattern(50, 1), pattern(10, 2)}));
  TFlxFile flx("A.FLX", 'F');
  MemBlock head;
  uint32_t size = 0;
  flx.getHeader(0, head, size);
  EXPECT_EQ(size, 50u);
  // The size reported is that of the whole record, 50, while the block holds just its first 32
  // bytes. For a shorter record the bytes behind its end are zero, as checked for record 1.
  ASSERT_EQ(head.size(), 32u);
  EXPECT_EQ(Bytes(head.data(), head.data() + 32), pattern(32, 1));
  flx.getHeader(1, head, size);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Bytes(head.data(), head.data() + 12), cat({pattern(10, 2), {0, 0}}));

  Bytes buf(12, 0xFF);
  flx.getIn(0, buf, 12);
  EXPECT_EQ(buf, pattern(12, 1));
  EXPECT_FALSE(Asserts::gotAssert);
  // The same request passed in getIn: taking 12 of 50 bytes is allowed there, but getInCheck
  // raises an assert.
  flx.getInCheck(0, buf, 12);
  EXPECT_TRUE(Asserts::gotAssert);
  Asserts::gotAssert = false;
  flx.getIn(1, buf, 12);  // the record holds only 10 bytes
  EXPECT_TRUE(Asserts::gotAssert);
  // Before this call, bytes 10 and 11 held 71 and 78 from record 0, so the zeros show that getIn
  // clears what the record cannot fill.
  EXPECT_EQ(buf, cat({pattern(10, 2), {0, 0}}));
}

TEST(FlxFile, GetFrameReadsSingleFrames) {
  GameDir game;
  Bytes shape3 = shapeRecord({pattern(5, 0x10), pattern(7, 0x20), pattern(3, 0x30)});
  Bytes shape1 = shapeRecord({pattern(9, 0x40)});
  // The offset of frame 0 also gives the number of frames: 4 bytes of total size plus 4 for each
  // frame's offset. One frame gives 8, three frames give 16.
  ASSERT_EQ(getU32(shape1, 4), 8u);
  game.writeStatic("SHAPES.VGA", flexBytes({shape3, {}, shape1}));
  TFlxFile flx("SHAPES.VGA", 'F');
  struct Case {
    uint32_t index, frame;
    Bytes want;
  } cases[] = {{0, 0, pattern(5, 0x10)}, {0, 1, pattern(7, 0x20)}, {0, 2, pattern(3, 0x30)}, {2, 0, pattern(9, 0x40)}};
  for (const auto& c : cases) {
    MemBlock obj;
    uint16_t size = 0;
    flx.getFrame(c.index, c.frame, obj, size);
    EXPECT_EQ(Bytes(obj.data(), obj.data() + size), c.want) << c.index << ":" << c.frame;
    EXPECT_EQ(flx.getFrameSize(c.index, c.frame), c.want.size());
  }
  EXPECT_FALSE(Asserts::gotAssert);
  MemBlock obj;
  uint16_t size = 9;
  // An empty record is normal and raises no assert; asking for a frame that a shape does not have,
  // as below, does.
  flx.getFrame(1, 0, obj, size);  // empty record
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(obj);
  EXPECT_FALSE(Asserts::gotAssert);
  flx.getFrame(2, 1, obj, size);  // a shape with frame-0 offset 8 has one frame
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(Asserts::gotAssert);
}

TEST(FlxFile, GetFrameNeverReadsPastItsRecord) {
  Bytes good = shapeRecord({pattern(5, 0x10), pattern(7, 0x20)});
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {{"frame offset past the record", 8, 900},
               {"offsets going backwards", 8, 13},
               {"frame table longer than the record", 4, 4000},
               {"wrong total", 0, 99}};
  for (const auto& c : cases) {
    GameDir game;
    Bytes rec = good;
    putU32(rec, c.at, c.value);
    // The neighbour starts with 0x77, a value that does not occur in the shape record, so a frame
    // running past the end of its record would pick it up.
    game.writeStatic("S.VGA", flexBytes({rec, pattern(100, 0x77)}));
    TFlxFile flx("S.VGA", 'F');
    for (uint32_t frame = 0; frame < 3; ++frame) {
      MemBlock obj;
      uint16_t size = 0;
      flx.getFrame(0, frame, obj, size);
      EXPECT_LE(size, rec.size()) << c.what;
      for (uint16_t i = 0; i < size; ++i) EXPECT_NE(obj.data()[i], 0x77) << c.what;
    }
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
  }
}

TEST(FlxFile, IffFilesListTheirChunksWithPadBytes) {
  GameDir game;
  // "secondnm" fills all 8 name bytes and leaves no terminating zero, so the reader has to stop at
  // the field's width. The empty name covers the other end.
  game.writeStatic("INTRO.DAT", iffBytes({{"first", pattern(5, 1)}, {"secondnm", pattern(6, 2)}, {"", pattern(1, 3)}}));
  TFlxFile flx("INTRO.DAT", 'I');
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_EQ(flx.getCount(), 3u);
  EXPECT_EQ(flx.getSize(0), 5u);
  EXPECT_EQ(flx.getSize(1), 6u);
  EXPECT_EQ(recordOf(flx, 1), pattern(6, 2)) << "chunk 0 has odd length 13 and a pad byte";
  EXPECT_EQ(recordOf(flx, 2), pattern(1, 3));
  EXPECT_EQ(recordOf(flx, 3), Bytes{});
  std::string fname, ext;
  flx.getInfoI(1, fname, ext);
  EXPECT_EQ(fname, "secondnm");
  EXPECT_EQ(ext, "FLIC");
  flx.getInfoI(0, fname, ext);
  EXPECT_EQ(fname, "first");
  // Chunk 1 starts at 12 + 8 + 13 + 1 = 34: file header, tag and length of chunk 0, its contents,
  // its pad byte. jumpToI stops at the chunk header, and jumpTo goes 16 bytes further to the data.
  EXPECT_EQ(flx.jumpToI(1).pos(), 12u + 8 + 13 + 1);
  EXPECT_EQ(flx.jumpTo(1).pos(), 12u + 8 + 13 + 1 + 16);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(FlxFile, DamagedIffFilesEndTheirChunkList) {
  GameDir game;
  Bytes file = iffBytes({{"a", pattern(5, 1)}, {"b", pattern(6, 2)}});
  // This is the second-highest length byte, so 13 becomes 0x7F000D, about 8 million. Chunk 0 stays
  // in the list but reads empty, and chunk 1 is no longer reached, which leaves a count of 1.
  file[12 + 5] = 0x7F;  // chunk 0 claims to be far longer than the file
  file[8] = 'X';        // and the form type is unknown
  game.writeStatic("BAD.DAT", file);
  TFlxFile flx("BAD.DAT", 'I');
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(flx.getCount(), 1u);
  EXPECT_EQ(recordOf(flx, 0), Bytes{});
  EXPECT_EQ(recordOf(flx, 1), Bytes{});
}

TEST(FlxFile, ASingleFileIsOneRecord) {
  GameDir game;
  game.writeStatic("ANY.BIN", pattern(77, 9));
  TFlxFile flx(U7Files::staticDir + "ANY.BIN", 'S');
  EXPECT_EQ(flx.getCount(), 1u);
  EXPECT_EQ(flx.getSize(0), 77u);
  EXPECT_EQ(recordOf(flx, 0), pattern(77, 9));
  EXPECT_EQ(recordOf(flx, 1), Bytes{});
  EXPECT_EQ(flx.replaceJump(0, 3), nullptr) << "only Flex archives are rewritten";
}

// Damaged archives of every type: no read leaves the file (the file layer would throw) and no
// record is larger than the file.
TEST(FlxFile, DamagedArchivesReadOnlyInsideTheirFile) {
  Bytes flex = flexBytes({textBytes("abc"), {}, shapeRecord({pattern(5, 1), pattern(9, 2)}), pattern(300, 3)});
  Bytes iff = iffBytes({{"a", pattern(5, 1)}, {"bb", pattern(6, 2)}});
  // The fixed seed gives the same damage on every run, so the round number printed on a failure is
  // enough to reproduce it.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    GameDir game;
    // The types take turns; 'S' reuses the Flex bytes, since a plain file may hold anything.
    char type = "FIS"[round % 3];
    Bytes file = type == 'I' ? iff : flex;
    for (int k = 0, n = 1 + rng() % 6; k < n; ++k) {
      size_t at = rng() % file.size();
      if (rng() % 3 == 0 && at + 4 <= file.size()) {
        // Boundary values for counts, offsets and sizes, the file's own length among them, hit the
        // range checks far more often than random words would.
        uint32_t values[] = {0, 7, 8, 128, 0xFFFFFFFF, 0x7FFFFFFF, static_cast<uint32_t>(file.size())};
        putU32(file, at, values[rng() % 7]);
      } else if (rng() % 4 == 0) {
        file.resize(at);
      } else {
        file[at] = static_cast<uint8_t>(rng());
      }
      // Cutting at 0 leaves no bytes, and the next pass takes rng() modulo the file size, which
      // must not be zero.
      if (file.empty()) file.push_back(0);
    }
    game.writeStatic("A.FLX", file);
    EXPECT_NO_THROW({
      TFlxFile flx("A.FLX", type);
      for (uint32_t i = 0; i < std::min(flx.getCount(), 8u) + 1; ++i) {
        // The loop runs one index past the count, up to index 8, so a read outside the index is
        // tried as well when the count is small.
        EXPECT_LE(recordOf(flx, i).size(), file.size());
        for (uint32_t frame = 0; frame < 3; ++frame) {
          MemBlock obj;
          uint16_t size = 0;
          flx.getFrame(i, frame, obj, size);
          EXPECT_LE(size, file.size());
        }
        // The result is ignored because a refusal is a valid answer here; only an exception counts
        // as failure. Record 0 gets 0 bytes and is emptied, and later rounds of the loop read the
        // archive as rewritten so far.
        if (type == 'F') flx.replace(i, pattern(i * 5, 9));
      }
    }) << round;
  }
}

TEST(FlxFile, Reverse32SwapsByteOrder) {
  uint32_t v = 0x11223344;
  reverse32(v);
  EXPECT_EQ(v, 0x44332211u);
}

}  // namespace

namespace {

// An archive with a gap between two records and a tail behind the last one, so that bytes that
// belong to no record show whether the replacement keeps them where moving in place keeps them.
Bytes archiveWithGaps() {
  Bytes file = flexBytes({pattern(20, 1), pattern(30, 2), {}, pattern(40, 3), pattern(9, 4)});
  Bytes gap = pattern(6, 0xC0);
  size_t third = getU32(file, 128 + 8 * 3);
  // The 6 gap bytes go in front of record 3, so only the offsets of records 3 and 4 rise by 6;
  // records 0 and 1 lie before the gap and record 2 is empty.
  file.insert(file.begin() + static_cast<long>(third), gap.begin(), gap.end());
  putU32(file, 128 + 8 * 3, static_cast<uint32_t>(third + gap.size()));
  putU32(file, 128 + 8 * 4, getU32(file, 128 + 8 * 4) + static_cast<uint32_t>(gap.size()));
  Bytes tail = pattern(5, 0xE0);
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// The same records back to back, with a tail behind the last one (as a shrink leaves it): the
// archive is then written in one pass from the old one, and the journal told what changed.
Bytes archiveBackToBack() {
  Bytes file = flexBytes({pattern(20, 1), pattern(30, 2), {}, pattern(40, 3), pattern(9, 4)});
  Bytes tail = pattern(5, 0xE0);
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

struct Replacement {
  uint32_t index;
  Bytes record;
};
const Replacement REPLACEMENTS[] = {
    {1, pattern(50, 0x70)},  // grows: the later records move up
    {1, pattern(3, 0x71)},   // shrinks: they move down, the old tail stays
    {3, pattern(40, 0x72)},  // same size
    {2, pattern(7, 0x73)},   // an empty record placed after its predecessor
    {0, {}},                 // emptied
    {4, pattern(12, 0x74)},  // the last record grows
    {4, pattern(2, 0x75)},   // the last record shrinks: the bytes behind it stay
    {4, {}},                 // the last record emptied
};

// What the records moved in place leave: the reference the replacement must match byte for byte.
Bytes replacedInPlace(const Bytes& file, const Replacement& r) {
  GameDir game;
  game.writeStatic("REF.FLX", file);
  TFlxFile ref("REF.FLX", 'F');
  // replaceJump makes room, updates the index and returns the file positioned at the record; the
  // caller writes the contents itself. The file still belongs to ref and is not closed here by
  // hand.
  DosFile* f = ref.replaceJump(r.index, static_cast<uint32_t>(r.record.size()));
  // ASSERT_NE would return without a value, which this function's return type does not allow,
  // hence EXPECT_NE and the test of f below.
  EXPECT_NE(f, nullptr);
  if (f) f->write(r.record.data(), r.record.size());
  ref.done();
  return game.readStatic("REF.FLX");
}

// The {} is a default-constructed directory_iterator, which marks the end of a listing.
size_t filesIn(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

}  // namespace

TEST(FlxReplacement, LeavesTheBytesThatMovingTheRecordsInPlaceLeaves) {
  for (const Bytes& file : {archiveWithGaps(), archiveBackToBack()})
  for (const auto& r : REPLACEMENTS) {
    SCOPED_TRACE("record " + std::to_string(r.index) + ", " + std::to_string(r.record.size()) + " bytes");
    Bytes expected = replacedInPlace(file, r);
    GameDir game;
    game.writeStatic("A.FLX", file);
    TFlxFile flx("A.FLX", 'F');
    ASSERT_TRUE(flx.replace(r.index, r.record));
    EXPECT_EQ(game.readStatic("A.FLX"), expected);
    EXPECT_GE(expected.size(), file.size());
    EXPECT_EQ(recordOf(flx, r.index), r.record) << "the object reads the new archive";
    EXPECT_EQ(filesIn(game.path() / "STATIC"), 1u) << "no scratch file is left behind";
    EXPECT_FALSE(Asserts::gotAssert);
  }
}

// With the edit journal open, a record that keeps its size or has nothing but empty records
// behind it is written where it lies (the file stays the same file), every other replacement goes
// through a new file; both leave the bytes that moving the records in place leaves, and an undo
// and a redo give the archive before and after byte for byte.
TEST(FlxReplacement, WithTheJournalOnlyAReplacementThatMovesNothingIsMadeInPlace) {
  for (const Bytes& file : {archiveWithGaps(), archiveBackToBack()})
  for (const auto& r : REPLACEMENTS) {
    SCOPED_TRACE("record " + std::to_string(r.index) + ", " + std::to_string(r.record.size()) + " bytes");
    const bool moves = r.index != 4 && r.record.size() != recordsOnDisk(file)[r.index].size();
    Bytes expected = replacedInPlace(file, r);
    GameDir game;
    game.writeStatic("A.FLX", file);
    Journal::open(U7Files::mainDir);
    TFlxFile flx("A.FLX", 'F'), other("A.FLX", 'F');
    const auto inode = [&] {
      struct stat st {};
      ::stat(game.staticPath("A.FLX").c_str(), &st);
      return st.st_ino;
    };
    const auto before = inode();
    Journal::beginStep("Replace");
    ASSERT_TRUE(flx.replace(r.index, r.record));
    Journal::commitStep();
    EXPECT_EQ(game.readStatic("A.FLX"), expected);
    EXPECT_EQ(inode() == before, !moves) << (moves ? "a new file" : "in place");
    EXPECT_EQ(recordOf(other, r.index), r.record) << "another holder reads the new record";
    EXPECT_EQ(filesIn(game.path() / "STATIC"), 1u);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(game.readStatic("A.FLX"), file);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(game.readStatic("A.FLX"), expected);
    EXPECT_FALSE(Asserts::gotAssert);
  }
}

// A record of a new size before large ones (grown, shrunk, emptied) writes the archive anew, and
// the journal keeps only what changed: the index entries, the record, and the bytes that a shrink
// leaves behind the records; the undo and redo (in the same run, and the undo in a later one)
// give the archive before and after byte for byte, and journal as little.
TEST(FlxReplacement, ARecordOfANewSizeBeforeLargeOnesJournalsTheBytesItChanges) {
  const Bytes file = flexBytes({pattern(100, 1), pattern(30000, 2), pattern(30000, 3)});
  for (const size_t size : {108, 92, 0}) {
    SCOPED_TRACE(size);
    const Replacement r{0, pattern(size, 0x70)};
    const Bytes expected = replacedInPlace(file, r);
    GameDir game;
    game.writeStatic("A.FLX", file);
    const fs::path jnl = game.path() / "TARVELIN.JNL";
    Journal::open(U7Files::mainDir);
    TFlxFile flx("A.FLX", 'F');
    const auto grew = [&, was = fs::exists(jnl) ? fs::file_size(jnl) : 0]() { return fs::file_size(jnl) - was; };
    Journal::beginStep("Replace");
    ASSERT_TRUE(flx.replace(r.index, r.record));
    Journal::commitStep();
    EXPECT_EQ(game.readStatic("A.FLX"), expected);
    EXPECT_LT(grew(), 1000u);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(game.readStatic("A.FLX"), file);
    ASSERT_TRUE(Journal::redo().done);
    EXPECT_EQ(game.readStatic("A.FLX"), expected);
    EXPECT_LT(grew(), 3000u);
    Journal::close();
    Journal::open(U7Files::mainDir);
    ASSERT_TRUE(Journal::undo().done);
    EXPECT_EQ(game.readStatic("A.FLX"), file);
    EXPECT_EQ(recordOf(flx, 1), pattern(30000, 2));
    EXPECT_LT(grew(), 4000u);
    Journal::close();
    EXPECT_FALSE(Asserts::gotAssert);
  }
}

// Works in two passes for each replacement. The first lets it succeed and counts its writes; the
// second repeats it on a fresh archive once for each write, letting k writes through and failing
// the next one.
TEST(FlxReplacement, AWriteFailingAtAnyStepLeavesTheArchiveAsItWas) {
  const Bytes file = archiveWithGaps();
  for (const auto& r : REPLACEMENTS) {
    int writes = 0;
    {
      GameDir game;
      game.writeStatic("A.FLX", file);
      TFlxFile flx("A.FLX", 'F');
      // Set only after the archive is written and opened, so the difference from one million
      // counts the writes of replace alone.
      DosFiles::writesLeft = 1'000'000;
      ASSERT_TRUE(flx.replace(r.index, r.record));
      writes = static_cast<int>(1'000'000 - DosFiles::writesLeft);
      DosFiles::reset();
    }
    // With a count of 0 the loop below would run no case and the test would pass without checking
    // anything.
    ASSERT_GT(writes, 0);
    for (int k = 0; k < writes; ++k) {
      SCOPED_TRACE("record " + std::to_string(r.index) + ", write " + std::to_string(k + 1) + " of " +
                   std::to_string(writes) + " fails");
      GameDir game;
      game.writeStatic("A.FLX", file);
      TFlxFile flx("A.FLX", 'F');
      Bytes before = recordOf(flx, r.index);
      DosFiles::writesLeft = k;
      EXPECT_THROW(flx.replace(r.index, r.record), FileError);
      // Lifts the write limit, which is global, before the checks and the next round.
      DosFiles::reset();
      EXPECT_EQ(game.readStatic("A.FLX"), file);
      EXPECT_EQ(filesIn(game.path() / "STATIC"), 1u) << "the scratch file is removed";
      EXPECT_EQ(recordOf(flx, r.index), before) << "the object still reads the old archive";
    }
  }
}

TEST(FlxReplacement, EveryOpenObjectOfTheFileReadsTheNewArchive) {
  GameDir game;
  game.writeStatic("A.FLX", flexBytes({pattern(20, 1), pattern(30, 2)}));
  // B.FLX starts with the same contents as A.FLX, so a change that reached the wrong file would
  // show in unrelated.
  game.writeStatic("B.FLX", flexBytes({pattern(20, 1), pattern(30, 2)}));
  TFlxFile writer("A.FLX", 'F');
  TFlxFile other("a.flx", 'F');  // the same file under another spelling
  TFlxFile moved = [] { return TFlxFile(U7Files::staticDir + "A.FLX", 'F'); }();
  TFlxFile unrelated("B.FLX", 'F');
  EXPECT_TRUE(flxFileIsOpen(U7Files::staticDir + "A.flx"));
  EXPECT_TRUE(flxFileIsOpen(U7Files::staticDir + "b.FLX"));
  // The replacement goes through writer alone, yet the other two objects must follow it, although
  // they opened the file under a different spelling or by its full path.
  ASSERT_TRUE(writer.replace(0, pattern(44, 0x55)));
  for (TFlxFile* f : {&writer, &other, &moved}) {
    EXPECT_EQ(recordOf(*f, 0), pattern(44, 0x55));
    EXPECT_EQ(recordOf(*f, 1), pattern(30, 2));
  }
  EXPECT_EQ(recordOf(unrelated, 0), pattern(20, 1));
  // A second replacement through another holder works on the reopened file.
  ASSERT_TRUE(other.replace(1, pattern(8, 0x66)));
  EXPECT_EQ(recordOf(writer, 1), pattern(8, 0x66));
  writer.done();
  other.done();
  moved.done();
  // The file counts as closed once all its holders are done; the still open B.FLX does not matter.
  // For a file that does not exist the answer is false, not an exception.
  EXPECT_FALSE(flxFileIsOpen(U7Files::staticDir + "A.FLX"));
  EXPECT_FALSE(flxFileIsOpen(U7Files::staticDir + "MISSING.FLX"));
}
