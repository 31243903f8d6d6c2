// The batch jobs on small installations built by the tests: game archives with hostile member
// names, NPC.DAT from a hand-made item buffer, contents nested deeper than any stack, and the
// usecode dump.

#include "batch/Extras.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "graphics/Shapes.h"
#include "shell/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"
#include "usecode/UsecodeBuilder.h"
#include "usecode/useFile.h"
#include "views/MZoomed.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t COIN = 644, CHEST = 800, BODY = 721;  // classes 3, 6 and 12

// TFA.DAT holds three bytes per shape, and the class goes into the second one: COIN lands at 3 *
// 644 + 1 = 1933. The other shapes stay all zero, so a test that needs a further class has to
// patch this table and load it again.
Bytes tfaWithClasses() {
  Bytes tfa(TFA_FILE_SIZE, 0);
  tfa[3 * COIN + 1] = TFA_GAMEITEM3;
  tfa[3 * CHEST + 1] = TFA_CONTAINER;
  tfa[3 * BODY + 1] = TFA_NPC1;
  return tfa;
}

// Joins the parts in order into a new buffer. An empty part adds nothing, and because the parts
// are copied first, a buffer may be extended by itself, as in expected = cat({expected, ...}).
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Low byte first, as the game files store words: 644 is 0x0284 and gives 0x84, 0x02.
Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// A member record: the name field of 13 bytes (cut or zero-padded), then the file's bytes.
Bytes member(const std::string& name, const Bytes& data) {
  // The field starts as zeros, so a shorter name ends in a zero byte. A name of 13 characters or
  // more leaves none: ABCDEFGHIJKLMNOP is cut to ABCDEFGHIJKLM and fills the field.
  Bytes field(MEMBER_NAME_FIELD, 0);
  std::memcpy(field.data(), name.data(), std::min<size_t>(name.size(), MEMBER_NAME_FIELD));
  return cat({field, data});
}

// Test bytes that show where they came from. Without the i / 251 term the pattern would repeat
// every 256 bytes and two swapped neighbouring blocks would look the same; with salt 1, byte 0 is
// 1 and byte 256 is 2.
Bytes pattern(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + salt + i / 251);
  return b;
}

// A scratch game directory (the working directory as well) with the shell's state reset.
class GameTest : public ::testing::Test {
 protected:
  TempDir dir{true};
  RecordingConsole con;

  void SetUp() override {
    resetShellState();
    fs::create_directories(dir / "STATIC");
    fs::create_directories(dir / "GAMEDAT");
    // Each directory ends in its separator, so that a file name can be appended directly, as in
    // gamedatDir + "NPC.DAT". The paths and the table file have to be in place before startTFA
    // reads it.
    U7Files::mainDir = dir.str() + "\\";
    U7Files::staticDir = U7Files::mainDir + "STATIC\\";
    U7Files::gamedatDir = U7Files::mainDir + "GAMEDAT\\";
    setFlxDir(U7Files::staticDir);
    writeFileBytes(dir / "STATIC" / "TFA.DAT", tfaWithClasses());
    startTFA();
    // Drops whatever the start-up wrote, so that a test can compare con.out as a whole.
    con.out.clear();
  }
  // The modules keep their state outside the fixture, so what one test loaded would still be there
  // for the next one without these resets.
  void TearDown() override {
    NPCs::reset();
    IRegFile::reset();
    TFA::reset();
    UseFile::reset();
    resetShellState();
  }
  // Sorted, because a directory is listed in no particular order. Subdirectories are listed by
  // name too but not entered, and a missing directory throws, so its existence has to be checked
  // before.
  std::vector<std::string> filesIn(const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- Game archives

TEST(MemberNames, OnlyNamesOfAFileInsideTheDestinationAreSafe) {
  // Two dots in a row fail anywhere in a name, even in a..b, while a single leading or closing dot
  // passes. A colon, either kind of slash and control characters fail wherever they stand, and 13
  // characters, the full field, still pass.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"npc.dat", true},  {"flaginit.", true},   {"U7IREG8F", true},    {"ABCDEFGHIJKLM", true}, {".hidden", true},
      {"", false},        {".", false},          {"..", false},         {"...", false},          {"../up", false},
      {"a..b", false},    {"sub/file", false},   {"sub\\file", false},  {"/etc/x", false},       {"\\x", false},
      {"C:FILE", false},  {"D:\\X", false},      {"a\rb", false},       {"tab\tx", false},       {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safeMemberName(c.name), c.safe) << c.name;
}

class ExtractTest : public GameTest {};

TEST_F(ExtractTest, UnpacksEveryMemberAndSkipsEmptyRecordsAndUnsafeNames) {
  const Bytes npc = pattern(300, 1), full = pattern(40, 2), ids = pattern(1, 3);
  // Records count from 0 and the empty one counts too: {} is record 1 and leaves no trace in the
  // output, and the three bytes {1, 2, 3} are the "record 8" of the expected console text.
  writeFlexFile(dir / "STATIC" / "GAME.DAT",
                {member("npc.dat", npc), {}, member("ABCDEFGHIJKLMNOP", full), member("../escape", ids),
                 member("sub\\x", ids), member("C:DRIVE", ids), member("...", ids), member("a\rb", ids), {1, 2, 3},
                 member("identity", ids), member("empty", {}), member("flaginit.", full)});
  fs::create_directories(dir / "OUT");
  extractGame("GAME.DAT", dir.str() + "/OUT");

  EXPECT_EQ(filesIn(dir / "OUT"),
            (std::vector<std::string>{"ABCDEFGHIJKLM", "empty", "flaginit", "identity", "npc.dat"}))
      << "a name that ends in a dot has no extension";
  EXPECT_EQ(readFileBytes(dir / "OUT" / "flaginit"), full);
  EXPECT_EQ(readFileBytes(dir / "OUT" / "npc.dat"), npc);
  EXPECT_EQ(readFileBytes(dir / "OUT" / "ABCDEFGHIJKLM"), full) << "a name field without a zero byte is all name";
  EXPECT_EQ(readFileBytes(dir / "OUT" / "identity"), ids);
  // A member with a name but no data still becomes a file, unlike a record that is empty
  // altogether.
  EXPECT_TRUE(readFileBytes(dir / "OUT" / "empty").empty());
  // The list is exact, so it also shows that ../escape made no file beside OUT.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"GAMEDAT", "OUT", "STATIC", "TARVELIN.LCK", "TARVELIN.LOG"}))
      << "OUT lies inside the game: the extraction took the game's lock";
  EXPECT_FALSE(fs::exists(dir / "STATIC" / "escape"));

  // The progress line is rewritten in place: a carriage return, the name, then 13 blanks. That is
  // the length of the longest name, so ABCDEFGHIJKLM leaves no tail behind the shorter name that
  // follows it.
  const std::string b(MEMBER_NAME_FIELD, ' ');
  // An error line starts with a carriage return, overwrites the progress line and ends it with a
  // newline. The control byte in a\rb is shown as ?, since printed raw it would move the cursor.
  // The last blanks between two carriage returns wipe the final name.
  EXPECT_EQ(con.out, "\rnpc.dat" + b + "\rABCDEFGHIJKLM" + b +                                      //
                         "\r../escape" + b + "\r../escape - Error! unsafe member name, not written\n" +  //
                         "\rsub\\x" + b + "\rsub\\x - Error! unsafe member name, not written\n" +        //
                         "\rC:DRIVE" + b + "\rC:DRIVE - Error! unsafe member name, not written\n" +      //
                         "\r..." + b + "\r... - Error! unsafe member name, not written\n" +              //
                         "\ra?b" + b + "\ra?b - Error! unsafe member name, not written\n" +              //
                         "\rrecord 8 - Error! no member name, not written\n" +                            //
                         "\ridentity" + b + "\rempty" + b + "\rflaginit." + b + "\r" + b + "\r");
  EXPECT_TRUE(Asserts::gotAssert) << "the record too short for its name is a failed check";
}

TEST_F(ExtractTest, AMemberThatNamesTheArchiveItselfIsNotWritten) {
  // The archive is put together in a directory of its own and only its bytes are kept, as the
  // reference for the comparison below. Its first member is game.dat in lower case and the
  // destination is the archive's own directory, so the name has to be matched without regard to
  // case.
  const Bytes archive = [] {
    TempDir scratch;
    writeFlexFile(scratch / "A", {member("game.dat", pattern(20, 4)), member("other", pattern(20, 5))});
    return readFileBytes(scratch / "A");
  }();
  writeFileBytes(dir / "STATIC" / "GAME.DAT", archive);
  extractGame("GAME.DAT", U7Files::staticDir);
  EXPECT_EQ(readFileBytes(dir / "STATIC" / "GAME.DAT"), archive);
  EXPECT_EQ(readFileBytes(dir / "STATIC" / "other"), pattern(20, 5));
  EXPECT_NE(con.out.find("game.dat - Error! member names the archive, not written\n"), std::string::npos) << con.out;
}

TEST_F(ExtractTest, LargeMembersPassThroughASmallTransferBlock) {
  Cache::setBudget(600);  // the transfer block is then the least one, 256 bytes
  // 200000 bytes are 781 blocks of 256 and 64 bytes more, so a shorter last block is covered as
  // well as the full ones.
  const Bytes big = pattern(200000, 6);
  writeFlexFile(dir / "STATIC" / "GAME.DAT", {member("big", big)});
  fs::create_directories(dir / "OUT");
  extractGame("GAME.DAT", dir.str() + "/OUT/");
  EXPECT_EQ(readFileBytes(dir / "OUT" / "big"), big);
}

TEST_F(ExtractTest, ACountBeyondTheIndexWalksOnlyTheRecordsInTheFile) {
  writeFlexFile(dir / "STATIC" / "GAME.DAT", {member("one", pattern(5, 7))});
  Bytes bytes = readFileBytes(dir / "STATIC" / "GAME.DAT");
  // Low byte first this is 0x7FFFFFFF, or 2147483647. It is patched into a finished file, so the
  // index still has room for the real record alone.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F};
  std::copy(huge.begin(), huge.end(), bytes.begin() + 84);  // the header's record count
  writeFileBytes(dir / "STATIC" / "GAME.DAT", bytes);
  fs::create_directories(dir / "OUT");
  extractGame("GAME.DAT", dir.str() + "/OUT");
  // The archive refuses records behind an index that the file cannot hold; the walk stops at
  // the entries the file has room for, each a failed check, instead of two billion of them.
  EXPECT_TRUE(filesIn(dir / "OUT").empty());
  const std::string log = readFileText(dir / "TARVELIN.LOG");
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 5) << log;
}

TEST_F(ExtractTest, WithoutADestinationTheMembersGoIntoTheWorkingDirectory) {
  writeFlexFile(dir / "STATIC" / "GAME.DAT", {member("one", pattern(5, 7))});
  // The fixture's directory is the working directory as well, so the member is expected directly
  // in dir.
  extractGame("GAME.DAT", "");
  EXPECT_EQ(readFileBytes(dir / "one"), pattern(5, 7));
}

TEST_F(ExtractTest, AMissingDestinationIsMadeButNotAMissingParent) {
  writeFlexFile(dir / "STATIC" / "GAME.DAT", {member("one", pattern(5, 7))});
  EXPECT_EQ(extractGame("GAME.DAT", dir.str() + "/NONE"), TExtractEnd::whole);
  EXPECT_EQ(readFileBytes(dir / "NONE" / "one"), pattern(5, 7));
  // A try block instead of EXPECT_THROW, because the code of the error is checked too. FAIL()
  // leaves the test when nothing is thrown.
  try {
    extractGame("GAME.DAT", dir.str() + "/MISSING/NONE");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), 2);
  }
  EXPECT_FALSE(fs::exists(dir / "MISSING"));
}

TEST_F(ExtractTest, NoLinkIsFollowedAndNoMemberIsWrittenTwiceOrOverADirectory) {
  TempDir outside;
  writeFileBytes(outside / "victim", {'v'});
  // Each member meets a case of its own: link is a symbolic link in OUT that points outside, FLAG
  // repeats Flag in another case, sub is a directory there, and after has nothing in its way. The
  // obstacles have to exist before the extraction starts.
  writeFlexFile(dir / "STATIC" / "GAME.DAT",
                {member("link", pattern(5, 1)), member("Flag", pattern(6, 2)), member("FLAG", pattern(7, 3)),
                 member("sub", pattern(8, 4)), member("after", pattern(9, 5))});
  fs::create_directories(dir / "OUT" / "sub");
  fs::create_symlink(outside / "victim", dir / "OUT" / "link");
  EXPECT_EQ(extractGame("GAME.DAT", dir.str() + "/OUT"), TExtractEnd::incomplete);
  EXPECT_EQ(readFileText(outside / "victim"), "v") << "the file outside is untouched";
  EXPECT_TRUE(fs::is_symlink(dir / "OUT" / "link"));
  EXPECT_EQ(readFileBytes(dir / "OUT" / "Flag"), pattern(6, 2)) << "the first of two names that differ in case";
  EXPECT_FALSE(fs::exists(dir / "OUT" / "FLAG"));
  EXPECT_TRUE(fs::is_directory(dir / "OUT" / "sub"));
  EXPECT_EQ(readFileBytes(dir / "OUT" / "after"), pattern(9, 5)) << "the job goes on after each";
  for (const char* line : {"\rlink - Error! not written over a link\n",
                           "\rFLAG - Error! written twice, second copy not written\n",
                           "\rsub - Error! not written over a directory\n"})
    EXPECT_NE(con.out.find(line), std::string::npos) << line << con.out;
  EXPECT_TRUE(dosList(dir.str() + "/OUT/*.$$$").empty()) << "no scratch file stays";
}

TEST_F(ExtractTest, AnArchiveWhoseRecordsHaveNoFileNamesIsRefusedAndNothingIsWritten) {
  const Bytes shape = {0x20, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  struct Case {
    const char* what;
    std::vector<Bytes> records;
    // Whether the records together pass as a game archive. One good name closed by a zero byte is
    // enough, even among shape records or beside a refused ../up. A field of 13 printable bytes
    // without a zero proves nothing alone, but does not spoil an archive that has such a name.
    bool gameArchive;
  } cases[] = {
      {"shape records", {shape, shape, {}}, false},
      {"no records but empty ones", {{}, {}}, false},
      {"an empty name", {member("", pattern(20, 1))}, false},
      {"a name with a path separator", {member("sub/file", pattern(20, 1)), member("sub\\file", pattern(20, 1))}, false},
      {"a control character", {member("a\tb", pattern(20, 1))}, false},
      {"a name too short for its field", {{'a', 'b', 0, 'c'}}, false},
      {"a byte beyond ASCII", {member("caf\xe9", pattern(20, 1))}, false},
      {"more bytes after the zero", {{'W', 'X', 0, 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y'}}, false},
      {"13 printable bytes and no zero", {member("WWWWXXXXYYYYZZZ", pattern(20, 1))}, false},
      {"a 12-character name", {shape, member("ABCDEFGH.DAT", pattern(20, 1))}, true},
      {"13 characters beside a name", {member("ABCDEFGHIJKLMNOP", pattern(20, 1)), member("a", {})}, true},
      {"a name among shapes", {shape, member("../up", pattern(20, 1)), member("one", pattern(20, 2))}, true},
  };
  for (const auto& c : cases) {
    con.out.clear();
    writeFlexFile(dir / "STATIC" / "GAME.DAT", c.records);
    // Every case starts without OUT and without the lock file; otherwise the checks that neither
    // was made would see what an earlier case left.
    fs::remove_all(dir / "OUT");
    fs::remove(dir / "TARVELIN.LCK");
    const TExtractEnd end = extractGame("GAME.DAT", dir.str() + "/OUT");
    if (c.gameArchive) {
      // Not compared with whole: the case with ../up is accepted as an archive although that
      // member is not written.
      EXPECT_NE(end, TExtractEnd::notGameArchive) << c.what;
      EXPECT_FALSE(filesIn(dir / "OUT").empty()) << c.what;
      // An accepted archive is written into OUT, inside the game, and that takes the game's lock.
      // It is given back here so that the next case does not start with it held.
      unlockGame();
      continue;
    }
    EXPECT_EQ(end, TExtractEnd::notGameArchive) << c.what;
    // The message names the path with forward slashes although staticDir is set with backslashes.
    // Comparing the whole output also shows that no progress line was written before the refusal.
    EXPECT_EQ(con.out, dir.str() + "/STATIC/GAME.DAT is not a game archive: its records have no file names\n")
        << c.what;
    EXPECT_FALSE(fs::exists(dir / "OUT")) << c.what << ": no directory made";
    EXPECT_FALSE(fs::exists(dir / "TARVELIN.LCK")) << c.what << ": nor the lock taken";
  }
}

// ---- Map picture

class MapTest : public ::testing::Test {
 protected:
  TempDir dir{true};
  RecordingConsole con;
  // The game data comes from a generated world, while dir is there to receive MAP.BMP. The console
  // is not cleared afterwards, so the loading lines stay in con.out.
  void SetUp() override {
    resetShellState();
    setmainDir(generatedWorld("bg").string());
    startShapes();
    startChnkFile();
    startRegsFile();
  }
  // The files are closed in the reverse order of their start, and the modules' state is reset only
  // after that.
  void TearDown() override {
    doneRegsFile();
    doneChnkFile();
    doneShapes();
    RegsFile::reset();
    ChnkFile::reset();
    Shapes::reset();
    resetShellState();
  }
};

TEST_F(MapTest, TheScreenAsksToWaitAndCountsUpToAHundredPercent) {
  ScopedHeadless h;
  CreateMap(dir.str());
  EXPECT_FALSE(h.machine.inGraphics()) << "back to text mode at the end";
  const std::vector<std::string> text = h.machine.screenText();
  EXPECT_TRUE(text[4].ends_with(" Please ")) << text[4];
  EXPECT_TRUE(text[6].ends_with("  wait  ")) << text[6];
  EXPECT_TRUE(text[10].ends_with("   100% ")) << text[10];
  // A pixel on the top line of the cell in text row 4, column 33, which is the row that says
  // Please: 4 * CELL_SIZE screen lines down, 33 * CELL_SIZE + 1 pixels across.
  EXPECT_EQ(h.machine.screen()[SCREEN_W * 4 * CELL_SIZE + 33 * CELL_SIZE + 1], 1) << "in colour 1";
  EXPECT_EQ(fs::file_size(dir / "MAP.BMP"), BMP_FILE_SIZE);
}

TEST_F(MapTest, TheJobDrawsOnAScreenOfItsOwnAndLeavesThePlatformAsItWas) {
  {
    // The headless platform lives until the end of this block, so the second mapJob below runs
    // with no platform at all.
    ScopedHeadless h;
    ConsoleIO* before = &console();
    mapJob(dir.str());
    EXPECT_EQ(&platform(), &h.machine);
    EXPECT_EQ(&console(), before) << "the console stays where it was";
    EXPECT_FALSE(h.machine.inGraphics());
    // The screen of the platform that was there stays all zero, which shows that the job drew
    // elsewhere.
    EXPECT_TRUE(std::all_of(h.machine.screen(), h.machine.screen() + SCREEN_BYTES, [](uint8_t p) { return p == 0; }));
  }
  // Without this the size check below could pass on the file of the first run.
  fs::remove(dir / "MAP.BMP");
  mapJob(dir.str());
  EXPECT_FALSE(hasPlatform()) << "a job without a platform leaves none behind";
  EXPECT_EQ(fs::file_size(dir / "MAP.BMP"), BMP_FILE_SIZE);
  // These lines come from SetUp, where the shapes, chunks and map were loaded; neither run of the
  // job adds to them.
  EXPECT_EQ(con.out, "Loading SHAPES.VGA\nLoading XFORM.TBL\nLoading U7CHUNKS\nLoading U7MAP\n")
      << "the job itself writes no console line";
}

TEST_F(MapTest, EachChunkOfThePictureIsItsSlotsTemplateAsTheMapsDrawIt) {
  ScopedHeadless h;
  CreateMap(dir.str());
  // Taken before the loop, because the DrawChunk calls below change Common::shapeID.
  const TShapeID lastWord = Common::shapeID;
  const Bytes bmp = readFileBytes(dir / "MAP.BMP");
  ASSERT_EQ(bmp.size(), BMP_FILE_SIZE);
  constexpr int WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;
  // Finds the map slot of a chunk given in world coordinates: the quotients pick the region, the
  // remainders the place in it. With 12 regions in a row and 16 chunks in a region's row, chunk
  // (190, 5) is region 5 / 16 * 12 + 190 / 16 = 11, slot [5][14].
  const auto slot = [](int cx, int cy) {
    const TRegion& region =
        *RegsFile::regionsFile->get(static_cast<TRegionID>(cy / CHUNKS_PER_ROW * REGIONS_PER_ROW + cx / CHUNKS_PER_ROW));
    return region[cy % CHUNKS_PER_ROW][cx % CHUNKS_PER_ROW];
  };
  for (int cy = 0; cy < WORLD_CHUNKS; ++cy)
    for (int cx = 0; cx < WORLD_CHUNKS; ++cx) {
      // The chunk is drawn at the screen's top left corner, where one tile is one pixel, and that
      // square is compared with the chunk's square in the picture.
      DrawChunk(slot(cx, cy), 0);
      for (int i = 0; i < CHUNK_TILES; ++i)
        for (int j = 0; j < CHUNK_TILES; ++j) {
          // The world's top tile row (cy and i both 0) is row WORLD_TILES - 1, the last one in the
          // file.
          const size_t fileRow = WORLD_TILES - 1 - (cy * CHUNK_TILES + i);  // bottom-up
          // ASSERT rather than EXPECT, so that a wrong picture stops at its first bad pixel
          // instead of reporting every one.
          ASSERT_EQ(bmp[BMP_PIXELS_AT + fileRow * WORLD_TILES + cx * CHUNK_TILES + j], h.machine.screen()[SCREEN_W * i + j])
              << "chunk " << cx << "," << cy << " tile " << j << "," << i;
        }
    }
  // The picture ends on the north-east chunk, as the zoomed map would leave the current shape.
  DrawChunk(slot(WORLD_CHUNKS - 1, 0), 0);
  EXPECT_EQ(lastWord, Common::shapeID);
}

// ---- NPC.DAT

// Blocks of U7IBUF.DAT: block 0 unused, the others at their references (multiples of 8).
struct Buffer {
  Bytes bytes = Bytes(BUF_BLOCK, 0);
  // Appends a block and gives its offset as the reference, so the first block added is 8 and the
  // next 16. A block of another size would shift the references after it, hence the check.
  uint16_t add(const Bytes& block) {
    EXPECT_EQ(block.size(), BUF_BLOCK);
    const auto ref = static_cast<uint16_t>(bytes.size());
    bytes.insert(bytes.end(), block.begin(), block.end());
    return ref;
  }
  // Overwrites bytes inside a block that was added before, mostly to link it to a later one. There
  // is no check of the range: ref + at + b.size() must not pass the end of the buffer.
  void set(uint16_t ref, size_t at, const Bytes& b) { std::copy(b.begin(), b.end(), bytes.begin() + ref + at); }
};

// Bytes 0-1 hold the index, bytes 2-3 the reference of the body, 0 for none. The rest is a pattern
// salted with the index, so that swapped records would show.
Bytes npcRecord(uint16_t index, uint16_t ref) {
  Bytes r = pattern(NPC_RECORD, static_cast<uint8_t>(index));
  std::copy_n(u16(index).begin(), 2, r.begin());
  std::copy_n(u16(ref).begin(), 2, r.begin() + 2);
  return r;
}

class NpcDatTest : public GameTest {};

TEST_F(NpcDatTest, BodiesRecordsAndNestedInventoriesInTheGamesOrder) {
  // NPC 0: a body holding a coin and a chest with a coin inside; NPC 1: no body; NPC 2: a body
  // without contents. Parents point at the first block of the container.
  Buffer b;
  // The references come out in the order of the calls: body 8, body2 16, coin 24, chest 32, chest2
  // 40, inner 48, other 56, other2 64. A body or chest takes two blocks, a coin one. In an item's
  // first block, bytes 2-3 name its parent and bytes 4-5 its shape.
  const uint16_t body = b.add(cat({u16(0), {0x12, 0x34}, u16(BODY), u16(0)}));
  const uint16_t body2 = b.add(cat({u16(0), {1, 2, 3, 4, 5, 6}}));
  const uint16_t coin = b.add(cat({u16(0), u16(body), u16(COIN), {0x46, 9}}));
  const uint16_t chest = b.add(cat({u16(0), u16(body), u16(CHEST), u16(0)}));
  const uint16_t chest2 = b.add(cat({u16(0), {7, 8, 9, 0x56, 0xAB, 0xCD}}));
  const uint16_t inner = b.add(cat({u16(0), u16(chest), u16(COIN), {0x66, 1}}));
  const uint16_t other = b.add(cat({u16(0), {0x21, 0x43}, u16(BODY), u16(0)}));
  const uint16_t other2 = b.add(cat({u16(0), {11, 12, 13, 14, 15, 16}}));
  // The links are set once all blocks have their references. Offset 6 of a first block leads to
  // the second block; offset 0 of that one leads to the first item inside; offset 0 of an item's
  // first block leads to its neighbour. 0 ends a chain.
  b.set(body, 6, u16(body2));
  b.set(body2, 0, u16(coin));     // the body's content
  b.set(coin, 0, u16(chest));     // next in the inventory
  b.set(chest, 6, u16(chest2));
  b.set(chest2, 0, u16(inner));   // the chest's content
  b.set(other, 6, u16(other2));
  writeFileBytes(dir / "GAMEDAT" / "U7IBUF.DAT", b.bytes);
  writeFileBytes(dir / "GAMEDAT" / "ITEMNODE.DAT", Bytes(sizeof(TItemNodes), 0));
  Bytes nbuf;
  for (int n = 0; n <= MAX_NPC; ++n) {
    // Only NPCs 0 and 2 have a body, so the records between and after them show what is written
    // for a reference of 0.
    Bytes r = npcRecord(static_cast<uint16_t>(n), n == 0 ? body : n == 2 ? other : 0);
    nbuf.insert(nbuf.end(), r.begin(), r.end());
  }
  writeFileBytes(dir / "GAMEDAT" / "U7NBUF.DAT", nbuf);
  startIRegFile();
  startNPCs();

  BuildNpcDat(U7Files::gamedatDir + "NPC.DAT");

  // A body is written as 12 bytes taken from its two blocks. The link in front is left out and the
  // reference to the second block is replaced by the content's: 0x12 0x34, the shape, 24 for the
  // coin, then the last six bytes of body2.
  const Bytes body0 = cat({{0x12, 0x34}, u16(BODY), u16(coin), {1, 2, 3, 4, 5, 6}});
  const Bytes body2Bytes = cat({{0x21, 0x43}, u16(BODY), u16(0), {11, 12, 13, 14, 15, 16}});
  Bytes expected = cat({u16(256), u16(100)});
  // Each item follows its length, 6 or 12. A chest's contents come directly after the chest and
  // before its neighbours: coin, chest, inner coin, then 1 to end the chest's contents and 0 to
  // end the NPC's inventory.
  expected = cat({expected, body0, npcRecord(0, body),                                    //
                  {6}, u16(body), u16(COIN), {0x46, 9},                                    // the coin
                  {12}, u16(body), u16(CHEST), u16(inner), {7, 8, 9, 0x56, 0xAB, 0xCD},  // the chest
                  {6}, u16(chest), u16(COIN), {0x66, 1}, {1},                            // inside it
                  {0}});
  expected = cat({expected, body0, npcRecord(1, 0)});  // no body: the body read last again
  // Neither this NPC nor NPC 1 is followed by a 0: the end byte is written only after an inventory
  // that has something in it. From NPC 3 on, this body is the one that gets repeated.
  expected = cat({expected, body2Bytes, npcRecord(2, other)});
  for (int n = 3; n <= MAX_NPC; ++n) expected = cat({expected, body2Bytes, npcRecord(static_cast<uint16_t>(n), 0)});
  EXPECT_EQ(readFileBytes(dir / "GAMEDAT" / "NPC.DAT"), expected);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(NpcDatTest, ABuildThatStopsBeforePackingNpcDatTakesItAwayAgain) {
  // The single block is the unused block 0, which is enough because all the records below have
  // reference 0 and no body is looked up.
  writeFileBytes(dir / "GAMEDAT" / "U7IBUF.DAT", Bytes(BUF_BLOCK, 0));
  writeFileBytes(dir / "GAMEDAT" / "ITEMNODE.DAT", Bytes(sizeof(TItemNodes), 0));
  Bytes nbuf;
  for (int n = 0; n <= MAX_NPC; ++n) {
    Bytes r = npcRecord(static_cast<uint16_t>(n), 0);
    nbuf.insert(nbuf.end(), r.begin(), r.end());
  }
  writeFileBytes(dir / "GAMEDAT" / "U7NBUF.DAT", nbuf);
  startIRegFile();
  startNPCs();

  DosFiles::writesLeft = 3;  // the disk fills while NPC.DAT is written
  EXPECT_THROW(BuildInit(""), FileError);
  EXPECT_FALSE(fs::exists(dir / "GAMEDAT" / "NPC.DAT")) << "no half-written NPC.DAT stays in GAMEDAT";
  // The exact list also shows that the stopped build left no output file of its own in the working
  // directory.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"GAMEDAT", "STATIC", "TARVELIN.LCK"}))
      << "nothing but the lock file of the build";
}

// ---- Contents lists

// A U7IREG file: chunk 0 holds the given bytes, the other 255 chunks are empty.
Bytes regionFile(const Bytes& chunk0) {
  // Chunk 0's bytes get their own end mark, then one more for each of the remaining chunks.
  // regionFile({}) is therefore 256 end marks and nothing else.
  Bytes f = cat({chunk0, {END_OF_CHUNK}});
  f.resize(f.size() + CHUNKS_PER_REGION - 1, END_OF_CHUNK);
  return f;
}

// A length of 6 and six bytes: two for the position, two for the shape, then the lift byte and one
// more. The lift byte is at index 5 of the entry.
Bytes coinEntry(uint8_t liftByte) { return cat({{6, 0x00, 0x00}, u16(COIN), {liftByte, 1}}); }
// A length of 12 and twelve bytes, with the lift byte at index 10. The word after the shape is 1
// rather than 0, because the tests need a chest that counts as having contents.
Bytes chestEntry(uint8_t liftByte) { return cat({{12, 0x00, 0x00}, u16(CHEST), u16(1), {0, 0, 0, liftByte, 0, 0}}); }

class ContentsTest : public GameTest {
 protected:
  // Opens region 0 and reads its first entry, a container.
  TIRegFile& openAtContents() {
    // Afterwards the file stands just behind the chest's entry, at the first item inside, which is
    // where analyzeInside and BuildInside take over. The object is the fixture's own, so done()
    // comes before the next opening.
    ireg.initReg(0);
    TRegItem chest;
    EXPECT_EQ(ireg.readOuter(chest), ITEM12);
    EXPECT_TRUE(ireg.hasContent(chest));
    return ireg;
  }
  void TearDown() override {
    // Closed before the base class resets the region module. The tests have called done()
    // themselves by then, so it has to bear a second call.
    ireg.done();
    GameTest::TearDown();
  }
  TIRegFile ireg;
};

TEST_F(ContentsTest, ItemsInsideAContainerHaveBitsOneAndTwoOfTheirLiftByteSet) {
  const struct {
    uint8_t liftByte;
    // Both bits of 0x06 have to be set: 0x36 and 0xF7 have them, 0x04 lacks bit 1, 0x02 lacks bit
    // 2 and 0x30 lacks both.
    bool fails;
  } cases[] = {{0x06, false}, {0x36, false}, {0xF7, false}, {0x04, true}, {0x02, true}, {0x30, true}};
  for (const auto& c : cases) {
    // The byte under test sits two levels deep, after items that pass. The outer chest has lift
    // byte 0 and is not inside anything, so it is not held to the rule. The two closing 1s end the
    // inner and the outer contents.
    writeFileBytes(dir / "GAMEDAT" / "U7IREG00",
                   regionFile(cat({chestEntry(0), coinEntry(0x06), chestEntry(0x06), coinEntry(c.liftByte), {1, 1}})));
    Asserts::gotAssert = false;
    analyzeInside(openAtContents());
    EXPECT_EQ(Asserts::gotAssert, c.fails) << int(c.liftByte);
    TRegItem next;
    EXPECT_EQ(ireg.readOuter(next), END_OF_CHUNK) << "the walk ends after the contents' own end";
    ireg.done();
  }
}

TEST_F(ContentsTest, ContentsNestedDeeperThanAnyStackAreWalkedAndCopied) {
  // A walk that called itself for each level would need 300000 stack frames at once.
  constexpr int DEPTH = 300000;
  Bytes nested;
  for (int i = 0; i < DEPTH; ++i) {
    Bytes e = chestEntry(0x06);
    nested.insert(nested.end(), e.begin(), e.end());
  }
  // One end mark for each nested chest and one more for the outer chest that openAtContents reads.
  nested = cat({nested, coinEntry(0x06), Bytes(DEPTH + 1, END_OF_CONTENT)});
  writeFileBytes(dir / "GAMEDAT" / "U7IREG00", regionFile(cat({chestEntry(0), nested})));

  analyzeInside(openAtContents());
  EXPECT_FALSE(Asserts::gotAssert);
  ireg.done();

  DosFile out = DosFile::open(U7Files::gamedatDir + "COPY", DosFile::Mode::create);
  // The first walk used up the contents, so the region is opened again. The copy is closed before
  // it is read back, and it should hold the contents with the outer chest's end mark, but not the
  // outer chest itself.
  BuildInside(openAtContents(), out);
  out.close();
  EXPECT_EQ(readFileBytes(dir / "GAMEDAT" / "COPY"), nested);
}

// ---- Static shapes among the game items

class StaticItemTest : public GameTest {};

TEST_F(StaticItemTest, AStaticShapeAmongGameItemsMustLieWithinTwoChunksOfThePositionAroundTheWorld) {
  constexpr uint16_t STATIC_SHAPE = 400;
  Bytes tfa = tfaWithClasses();
  tfa[3 * STATIC_SHAPE + 1] = TFA_STATIC;
  // SetUp loaded the table before the static shape was in it, so it is read again.
  writeFileBytes(dir / "STATIC" / "TFA.DAT", tfa);
  startTFA();
  setPos(8, 8);  // chunk (0, 0) of region 0
  // The distance counts on each axis by itself, and one axis too far is enough to fail, as in (2,
  // 3). The world is 12 * 16 = 192 chunks wide: region 11, column 14 is 11 * 16 + 14 = 190, two
  // steps west of column 0 around the edge. Region 132 starts the twelfth row of regions, so its
  // row 14 is 190 too.
  const struct {
    int region, chunkCol, chunkRow;
    bool fails;
  } cases[] = {
      {0, 2, 0, false},    {0, 3, 0, true},   {0, 0, 2, false},   {0, 2, 3, true},
      {11, 14, 0, false},  {11, 13, 0, true},  // columns 190 and 189: west across the edge
      {132, 0, 14, false}, {132, 1, 13, true},  // rows 190 and 189: north across the edge
  };
  for (const auto& c : cases) {
    // All regions are emptied for each case, or the item of the case before would still be found.
    for (int r = 0; r < NB_REGIONS; ++r)
      writeFileBytes(dir / "GAMEDAT" / ("U7IREG" + IntToHex(r, 2)), regionFile({}));
    Bytes chunks;
    for (int k = 0; k < CHUNKS_PER_REGION; ++k) {
      if (k == c.chunkRow * 16 + c.chunkCol) {
        // The chunk goes into the upper four bits of each position byte, so column 14 gives 0xE0,
        // tile 0 of that chunk. The entry stands in the list of the chunk that its position names.
        Bytes e = cat({{6, static_cast<uint8_t>(c.chunkCol << 4), static_cast<uint8_t>(c.chunkRow << 4)},
                       u16(STATIC_SHAPE), {0, 0}});
        chunks.insert(chunks.end(), e.begin(), e.end());
      }
      chunks.push_back(END_OF_CHUNK);
    }
    writeFileBytes(dir / "GAMEDAT" / ("U7IREG" + IntToHex(c.region, 2)), chunks);
    con.out.clear();
    CheckIREG();
    const std::string mark = "U7IREG" + IntToHex(c.region, 2) + " - Error!\n";
    // A failing case has to be reported under its own region. The next check makes sure that a
    // passing case brings no error from elsewhere either.
    EXPECT_EQ(con.out.find(mark) != std::string::npos, c.fails) << c.region << " " << c.chunkCol << " " << c.chunkRow;
    EXPECT_EQ(con.out.find("Error") == std::string::npos, !c.fails);
  }
}

// ---- Usecode dump

class UsecodeDumpTest : public GameTest {
 protected:
  // The dump writes to drive D, which the tests map to dir / "D" through an environment variable.
  // The two output directories are made beforehand.
  void SetUp() override {
    GameTest::SetUp();
    U7Files::tarvelinDir = dir.str() + "/";
    fs::create_directories(dir / "D" / "DISASM" / "TXT");
    fs::create_directories(dir / "D" / "DISASM" / "C");
  }
  // The variable belongs to the whole process and would otherwise reach the tests that follow.
  void TearDown() override {
    ::unsetenv("TARVELIN_DRIVE_D");
    GameTest::TearDown();
  }
  static UFunc func(uint16_t id, uint8_t value) {
    UFunc f;
    f.id = id;
    f.code = {0x1F, value, 0x00, 0x32};
    return f;
  }
};

TEST_F(UsecodeDumpTest, EveryFunctionButE4IsDisassembledAndDecompiled) {
  writeFileBytes(dir / "STATIC" / "USECODE", usecodeFile({func(0x00E4, 2), func(0x0123, 3), func(0x0401, 1)}));
  ::setenv("TARVELIN_DRIVE_D", (dir / "D").c_str(), 1);
  test();
  EXPECT_EQ(filesIn(dir / "D" / "DISASM" / "TXT"), (std::vector<std::string>{"0123.TXT", "0401.TXT"}));
  EXPECT_EQ(filesIn(dir / "D" / "DISASM" / "C"), (std::vector<std::string>{"0123.C", "0401.C"}));

  // The dumped texts are compared with those that a fresh reader gives for the same function,
  // written one at a time.
  TUseFile use;
  for (uint16_t id : {0x0123, 0x0401}) {
    ASSERT_EQ(use.read(id), USE_OK);
    use.disasm(dir.str() + "/X.ASM");
    use.decomp(dir.str() + "/X.C");
    EXPECT_EQ(readFileText(dir / "D" / "DISASM" / "TXT" / (IntToHex(id, 4) + ".TXT")), readFileText(dir / "X.ASM"));
    EXPECT_EQ(readFileText(dir / "D" / "DISASM" / "C" / (IntToHex(id, 4) + ".C")), readFileText(dir / "X.C"));
  }
  EXPECT_TRUE(readFileText(dir / "D" / "DISASM" / "C" / "0401.C").starts_with("value func_0401()"));
}

TEST_F(UsecodeDumpTest, TheDumpLogsEachFunctionsChecksAsOneFunctionAfterTheOtherWould) {
  // Faults of each part: pops from an empty stack (the decompiler), a call through a link beyond
  // the table (the listing, then the decompiler), a text used out of order, and a last record cut
  // off by the end of the file (the reader, the listing and the decompiler), which is loaded
  // while the function before it is still being written.
  auto with = [](uint16_t id, uint16_t locals, Bytes data, Bytes code) {
    UFunc f;
    f.id = id;
    f.locals = locals;
    f.data = std::move(data);
    f.code = std::move(code);
    return f;
  };
  Bytes file = usecodeFile({func(0x0100, 1), with(0x0101, 1, {}, {0x12, 0x00, 0x00, 0x25}),
                            with(0x0102, 0, {}, {0x24, 0x05, 0x00, 0x25}),
                            with(0x0103, 1, textBytes(std::string("ab\0cd\0", 6)), {0x1D, 0x03, 0x00, 0x12, 0x00, 0x00, 0x25}),
                            with(0x0104, 1, {}, {0x12, 0x00, 0x00, 0x25}),
                            with(0x0105, 1, {}, {0x1F, 0x01, 0x00, 0x12, 0x00, 0x00, 0x25})});
  file.resize(file.size() - 9);  // into the code head of the last record
  writeFileBytes(dir / "STATIC" / "USECODE", file);
  ::setenv("TARVELIN_DRIVE_D", (dir / "D").c_str(), 1);
  test();
  const std::string dumped = readFileText(dir / "TARVELIN.LOG");

  // The second run has to start like the first, with no log and with the check and usecode state
  // cleared, or the two logs could not be compared.
  fs::remove(dir / "TARVELIN.LOG");
  Asserts::reset();
  UseFile::reset();
  fs::create_directories(dir / "ONE");
  {
    TUseFile use;
    while (use.read(USE_NEXT) == USE_OK) {
      const std::string name = (dir / "ONE" / IntToHex(use.GetCurID(), 4)).string();
      use.disasm(name + ".TXT");
      use.decomp(name + ".C");
    }
  }
  const std::string inTurn = readFileText(dir / "TARVELIN.LOG");
  // Keeps the comparison below from passing on two logs that are empty or nearly so.
  EXPECT_GE(std::count(inTurn.begin(), inTurn.end(), '\n'), 7) << inTurn;
  EXPECT_EQ(dumped, inTurn);
  auto sameTexts = [&] {
    for (uint16_t id = 0x0100; id <= 0x0105; ++id) {
      const std::string name = IntToHex(id, 4);
      EXPECT_EQ(readFileText(dir / "D" / "DISASM" / "TXT" / (name + ".TXT")), readFileText(dir / "ONE" / (name + ".TXT")));
      EXPECT_EQ(readFileText(dir / "D" / "DISASM" / "C" / (name + ".C")), readFileText(dir / "ONE" / (name + ".C")));
    }
  };
  sameTexts();

  // A file too large to be held whole is read record by record, on both threads, with the same
  // result.
  fs::remove(dir / "TARVELIN.LOG");
  // The files of the first dump are removed, so that sameTexts can only succeed on newly written
  // ones.
  for (const char* sub : {"TXT", "C"}) {
    fs::remove_all(dir / "D" / "DISASM" / sub);
    fs::create_directories(dir / "D" / "DISASM" / sub);
  }
  Asserts::reset();
  UseFile::reset();
  // The bound is static and outlives the test, so it is put back after the run. At 0 the file
  // counts as too large to hold.
  const uint64_t bound = TUseFile::wholeFileBytes;
  TUseFile::wholeFileBytes = 0;
  test();
  TUseFile::wholeFileBytes = bound;
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), inTurn);
  sameTexts();
}

TEST_F(UsecodeDumpTest, WithoutDriveDTheDumpIsAFileError) {
  // The usecode file is there and complete, so the missing drive is what the error is about.
  writeFileBytes(dir / "STATIC" / "USECODE", usecodeFile({func(0x0401, 1)}));
  ::unsetenv("TARVELIN_DRIVE_D");
  EXPECT_THROW(test(), FileError);
}

}  // namespace
