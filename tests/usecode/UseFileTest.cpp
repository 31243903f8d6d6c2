/*
 * Builds USECODE files in memory, writes them to the scratch game and checks how TUseFile finds,
 * walks and loads their records. read moves the object to a function, by number or with USE_NEXT,
 * and fills its segments; getNbArg answers about other functions and must leave that position
 * alone. Damaged files are part of the contract: records are cut to the bytes that exist, an
 * assertion is noted and the walk still ends. A separate test covers the processor quota read from
 * cgroup files.
 */
#include "usecode/UseFixture.h"

namespace {
UFunc func(uint16_t id, uint16_t args, std::vector<uint8_t> code) {
  UFunc f;
  f.id = id;
  f.args = args;
  f.code = std::move(code);
  return f;
}

// Starts from wherever u stands, which is before the first record for a fresh object. The guard of
// 100 steps turns a walk that does not advance into a failed comparison instead of an endless
// loop.
std::vector<uint16_t> walk(TUseFile& u) {
  std::vector<uint16_t> ids;
  for (int guard = 0; guard < 100 && u.read(USE_NEXT) == USE_OK; ++guard) ids.push_back(u.GetCurID());
  return ids;
}
}  // namespace

TEST_F(UseTest, ReadFindsFunctionsByNumberInEitherDirection) {
  writeUsecode({func(0x10, 1, {0x25}), func(0x20, 2, {0x32}), func(0x30, 3, {0x25})});
  TUseFile u;
  EXPECT_FALSE(u.isLoaded());
  EXPECT_EQ(u.read(0x20), USE_OK);
  EXPECT_EQ(u.GetCurID(), 0x20);
  EXPECT_EQ(u.CodeHdr.args, 2);
  EXPECT_EQ(u.read(0x20), USE_OK);
  EXPECT_EQ(u.read(0x10), USE_OK);  // below the current one: from the start again
  EXPECT_EQ(u.CodeHdr.args, 1);
  EXPECT_EQ(u.read(0x30), USE_OK);
  EXPECT_EQ(u.read(0x15), USE_NOT_FOUND);  // between two numbers
  // A failed search leaves no function loaded, yet the object stays usable, as the later reads
  // show.
  EXPECT_FALSE(u.isLoaded());
  EXPECT_EQ(u.GetCurID(), USE_NONE);
  EXPECT_EQ(u.read(0x40), USE_NOT_FOUND);  // above the last one
  EXPECT_EQ(u.read(0x30), USE_OK);
}

TEST_F(UseTest, LoadedFunctionHoldsItsSegments) {
  UFunc f;
  f.id = 0x0123;
  f.data = texts({"ab"});
  f.args = 2;
  f.locals = 3;
  f.links = {0x0400, 0x0500};
  f.code = {0x25, 0x32};
  writeUsecode({f});
  TUseFile u;
  ASSERT_EQ(u.read(0x0123), USE_OK);
  // The size counts what follows the size word: 2 for the data size, 3 for "ab" and its zero, 6
  // for the words of arguments, locals and link count, 4 for two links and 2 for the code, 17 in
  // all. The function number and the size word itself are not included.
  EXPECT_EQ(u.Header.funcSize, 2 + 3 + 6 + 4 + 2);
  EXPECT_EQ(u.DataSize, 3);
  EXPECT_EQ(u.DataSeg, f.data);
  EXPECT_EQ(u.CodeHdr.locals, 3);
  EXPECT_EQ(u.CodeLink, f.links);
  EXPECT_EQ(u.CodeSeg, f.code);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(UseTest, SequentialWalkVisitsEveryRecordOnceAndEnds) {
  writeUsecode({func(0x10, 0, {0x25}), func(0x20, 0, {0x25}), func(0x30, 0, {0x25})});
  TUseFile u;
  EXPECT_EQ(walk(u), (std::vector<uint16_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(u.read(USE_NEXT), USE_NOT_FOUND);  // at the end it stays at the end
  // After the walk has ended, a read by number finds its record again and USE_NEXT goes on from
  // there.
  EXPECT_EQ(u.read(0x20), USE_OK);
  EXPECT_EQ(u.read(USE_NEXT), USE_OK);
  EXPECT_EQ(u.GetCurID(), 0x30);
}

TEST_F(UseTest, FreshObjectDoesNotTakeFFFFForTheCurrentFunction) {
  writeUsecode({func(0x10, 0, {0x25})});
  TUseFile u;
  EXPECT_EQ(u.read(0xFFFF), USE_NOT_FOUND);
  // dest goes in as a directory and comes back changed, empty if the function was not found, so it
  // is set again before each call.
  std::string dest = dir.str();
  EXPECT_EQ(disassemble(0xFFFF, dest), USE_NOT_FOUND);
  EXPECT_EQ(dest, "");
  dest = dir.str();
  EXPECT_EQ(decompile(0xFFFF, dest), USE_NOT_FOUND);
  // 0xFFFE asks for a function of that number, not for the first record
  dest = dir.str();
  EXPECT_EQ(disassemble(0xFFFE, dest), USE_NOT_FOUND);
  EXPECT_TRUE(dosList(dir.str() + "/*.ASM").empty());
  EXPECT_TRUE(dosList(dir.str() + "/*.C").empty());
}

TEST_F(UseTest, WalkEndsOverRecordsNumberedFFFEAndFFFF) {
  // Here the two highest numbers belong to real records, so the walk has to deliver both and still
  // stop after them.
  writeUsecode({func(0x10, 0, {0x25}), func(0xFFFE, 0, {0x25}), func(0xFFFF, 0, {0x25})});
  TUseFile u;
  EXPECT_EQ(walk(u), (std::vector<uint16_t>{0x10, 0xFFFE, 0xFFFF}));
  EXPECT_EQ(u.read(0xFFFF), USE_OK);
  EXPECT_EQ(u.GetCurID(), 0xFFFF);
  std::string dest = dir.str();
  EXPECT_EQ(disassemble(0xFFFE, dest), USE_OK);
}

TEST_F(UseTest, GetNbArgAnswersForAnyFunctionWithoutMovingTheWalk) {
  // The last two functions with two bytes of code hold the same bytes in opposite order. Code
  // ending in 0x32 gives a result and code ending in 0x25 does not, so the mere presence of 0x32
  // is not enough.
  writeUsecode({func(0x10, 1, {0x25}), func(0x20, 2, {0x25, 0x32}), func(0x30, 3, {0x32, 0x25})});
  TUseFile u;
  ASSERT_EQ(u.read(USE_NEXT), USE_OK);
  int hasRes = -1;
  EXPECT_EQ(u.getNbArg(0x20, hasRes), 2);
  EXPECT_EQ(hasRes, 1);
  EXPECT_EQ(u.getNbArg(0x30, hasRes), 3);
  EXPECT_EQ(hasRes, 0);
  EXPECT_EQ(u.getNbArg(0x10, hasRes), 1);  // the current function
  EXPECT_EQ(hasRes, 0);
  EXPECT_EQ(u.getNbArg(0x25, hasRes), 0);
  EXPECT_EQ(hasRes, 0);
  // The queries looked both ahead and at a number that is absent, and the next step of the walk is
  // still 0x20.
  EXPECT_EQ(u.GetCurID(), 0x10);
  EXPECT_EQ(u.read(USE_NEXT), USE_OK);
  EXPECT_EQ(u.GetCurID(), 0x20);
  EXPECT_EQ(u.getNbArg(0x20, hasRes), 2);
  EXPECT_EQ(hasRes, 1);
  EXPECT_EQ(u.getNbArg(0x10, hasRes), 1);
}

// Records out of order are looked for as the walk would meet them: from the start, or from the
// current function on for a greater number, stopping at the first greater number.
TEST_F(UseTest, GetNbArgInRecordsOutOfOrderStopsAtTheFirstGreaterNumber) {
  writeUsecode({func(0x30, 3, {0x25}), func(0x10, 1, {0x25}), func(0x20, 2, {0x25}), func(0x40, 4, {0x25})});
  TUseFile u;
  int hasRes = -1;
  EXPECT_EQ(u.getNbArg(0x30, hasRes), 3);
  EXPECT_EQ(u.getNbArg(0x10, hasRes), 0) << "0x30 comes first";
  ASSERT_EQ(u.read(USE_NEXT), USE_OK);
  ASSERT_EQ(u.read(USE_NEXT), USE_OK);  // 0x10: greater numbers are looked for after it
  // From 0x10 the search meets 0x20 and then 0x40. It finds both of these, but for 0x30 it stops
  // at 0x40, the first greater number.
  EXPECT_EQ(u.getNbArg(0x20, hasRes), 2);
  EXPECT_EQ(u.getNbArg(0x40, hasRes), 4);
  EXPECT_EQ(u.getNbArg(0x30, hasRes), 0) << "behind the current function";
}

// A file too large to be held whole is read record by record, with the same answers.
TEST_F(UseTest, AFileHeldWholeAndOneReadRecordByRecordGiveTheSameAnswers) {
  auto bytes = usecodeFile({func(0x10, 1, {0x25}), func(0x20, 2, {0x25, 0x32}), func(0x30, 4, {0x1F, 0x01, 0x00, 0x32})});
  bytes.resize(bytes.size() - 2);  // the last record is cut off by the end of the file
  writeUsecodeBytes(bytes);
  struct Answers {
    std::vector<std::vector<uint8_t>> code;
    std::vector<int> args;
    bool operator==(const Answers&) const = default;
  };
  // Walks the whole file under the given size bound and records the code of each function, with
  // four getNbArg answers at every stop. The bound is static, so it is put back before returning.
  auto answers = [](uint64_t bound, bool held) {
    const uint64_t before = TUseFile::wholeFileBytes;
    TUseFile::wholeFileBytes = bound;
    Answers a;
    TUseFile u;
    while (u.read(USE_NEXT) == USE_OK) {
      a.code.push_back(u.CodeSeg);
      for (uint16_t id : {0x10, 0x20, 0x30, 0x40}) {
        int hasRes = -1;
        // Packs both answers into one number, arguments times two plus the result flag. hasRes
        // starts at -1, so an unset flag would alter the sum.
        a.args.push_back(u.getNbArg(id, hasRes) * 2 + hasRes);
      }
    }
    EXPECT_EQ(u.heldWhole(), held);
    TUseFile::wholeFileBytes = before;
    return a;
  };
  const Answers held = answers(TUseFile::wholeFileBytes, true);
  EXPECT_EQ(held.code.size(), 3u);
  EXPECT_EQ(held.code[2], (std::vector<uint8_t>{0x1F, 0x01}));
  EXPECT_EQ(held.args[1], 2 * 2 + 1) << "0x20 takes two and returns a value";
  // A bound of 0 forces reading record by record.
  EXPECT_TRUE(answers(0, false) == held);
}

TEST(DumpThread, TheProcessorQuotaIsTheSmallestAlongTheCgroupsPath) {
  TempDir dir;
  const fs::path sys = dir / "cgroup";
  auto put = [&](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    const std::string line = text + "\n";
    writeFileBytes(file, std::vector<uint8_t>(line.begin(), line.end()));
  };
  put(sys / "cpu.max", "max 100000");                        // version 2: the root has none
  put(sys / "jobs" / "cpu.max", "300000 100000");            // three processors
  put(sys / "jobs" / "one" / "cpu.max", "150000 100000");    // one and a half below it
  put(sys / "cpu" / "batch" / "cpu.cfs_quota_us", "-1");     // version 1: none here
  put(sys / "cpu" / "batch" / "cpu.cfs_period_us", "100000");
  put(sys / "cpu" / "cpu.cfs_quota_us", "50000");            // half a processor above it
  put(sys / "cpu" / "cpu.cfs_period_us", "100000");
  struct Case {
    std::string cgroup;
    double processors;
  } cases[] = {
      {"0::/jobs/one\n", 1.5},
      {"0::/jobs\n", 3},
      {"0::/\n", std::numeric_limits<double>::infinity()},
      {"0::/elsewhere\n", std::numeric_limits<double>::infinity()},  // no files: no quota
      {"4:memory:/x\n2:cpu,cpuacct:/batch\n", 0.5},
      {"4:memory:/x\n", std::numeric_limits<double>::infinity()},
      {"garbage", std::numeric_limits<double>::infinity()},
  };
  // A quota is divided by its period and the smallest along the path counts: /jobs/one has 1.5
  // below a limit of 3, while /batch has none of its own but gets 50000 / 100000 = 0.5 from above.
  // Infinity means no quota. These values are exact in binary, so plain equality works.
  for (const Case& c : cases) EXPECT_EQ(TDumpThread::quotaProcessors(c.cgroup, sys), c.processors) << c.cgroup;
}

TEST_F(UseTest, MissingUsecodeIsAFileError) { EXPECT_THROW(TUseFile u, FileError); }

TEST_F(UseTest, RecordRunningPastTheFileIsCutAtItsEnd) {
  auto bytes = usecodeFile({func(0x10, 0, {0x25}), func(0x20, 4, {0x1F, 0x01, 0x00, 0x32})});
  bytes.resize(bytes.size() - 2);  // the second record loses its last two bytes
  writeUsecodeBytes(bytes);
  TUseFile u;
  EXPECT_EQ(walk(u), (std::vector<uint16_t>{0x10, 0x20}));
  EXPECT_TRUE(Asserts::gotAssert);
  ASSERT_EQ(u.read(0x20), USE_OK);
  EXPECT_EQ(u.CodeSeg, (std::vector<uint8_t>{0x1F, 0x01}));
  int hasRes = -1;
  // Moves away from 0x20, so that getNbArg has to look at the cut record without it being loaded.
  // The argument count lies before the cut and survives; the final 0x32 is lost, and the result
  // flag with it.
  EXPECT_EQ(u.read(0x10), USE_OK);
  EXPECT_EQ(u.getNbArg(0x20, hasRes), 4);
  EXPECT_EQ(hasRes, 0);
}

TEST_F(UseTest, DamagedRecordsNeverReadOutsideThemselves) {
  // walk lists the numbers that must still be delivered. In the first case 0x20 has no size word
  // and is left out. In the third the record has room for one link but claims 255. In the last
  // both sizes are 0, so the walk advances by the four bytes of number and size alone.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> walk;
  } cases[] = {
      {"a head cut off", {0x10, 0x00, 0x01, 0x00, 0x25, 0x20, 0x00}, {0x10}},
      // data size beyond the record
      {"data size too large", {0x10, 0x00, 0x04, 0x00, 0xFF, 0x7F, 0x41, 0x42}, {0x10}},
      // link count beyond the record
      {"too many links", {0x10, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x05, 0x04}, {0x10}},
      {"record too small for its sizes", {0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}, {0x10, 0x20}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that every damaged file has to raise its own assertion.
    Asserts::gotAssert = false;
    writeUsecodeBytes(c.bytes);
    TUseFile u;
    EXPECT_EQ(walk(u), c.walk) << c.name;
    EXPECT_TRUE(Asserts::gotAssert) << c.name;
    int hasRes = 0;
    // The answer is not checked, since the damage may hide it; the call just has to return.
    u.getNbArg(0x10, hasRes);
    std::string dest = dir.str();
    EXPECT_EQ(disassemble(0x10, dest), USE_OK) << c.name;
    dest = dir.str();
    EXPECT_EQ(decompile(0x10, dest), USE_OK) << c.name;
  }
}
