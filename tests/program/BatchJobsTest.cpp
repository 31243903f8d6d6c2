// The switches CHECK, MAP, EXTRACT, BUILDINIT and TEST run by the program itself on generated
// worlds of both editions: their console lines, and the files they write read back with readers
// of the tests' own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "shell/Common.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: the bytes 34 12 give 0x1234. The reads go through at(), so an offset past the end
// throws and fails the test instead of reading stray memory.
uint16_t u16at(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// Low word first. It is widened to 32 bits before the shift, so a high word of 0x8000 or more does
// not run into the sign bit of an int.
uint32_t u32at(const Bytes& b, size_t at) { return u16at(b, at) | uint32_t{u16at(b, at + 2)} << 16; }
// Overwrites two bytes that exist already, low byte first. It does not lengthen b: an offset past
// the end throws, so callers that need room resize first.
void put16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Joins the parts in the order given. Empty parts add nothing.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// The expected console lines and file names below are built with this, so its digits must agree
// with names such as U7IREG05 and "Chunk 123".
std::string hex(unsigned v, int digits) { return IntToHex(v, static_cast<uint8_t>(digits)); }
std::string blanks(size_t n) { return std::string(n, ' '); }

// ---- Readers of the tests' own

constexpr size_t FLX_HEADER = 128, FLX_COUNT_AT = 84, FLX_ENTRY = 8;

// Reads the record count at offset 84, then one index entry of 8 bytes for each record from offset
// 128 on: the record's offset in the file, then its size. Entry 2, for instance, lies at 128 + 16
// = 144. The archive must be whole, as the offsets are used as they stand.
std::vector<Bytes> flexRecords(const Bytes& f) {
  std::vector<Bytes> records(u32at(f, FLX_COUNT_AT));
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t at = u32at(f, FLX_HEADER + FLX_ENTRY * i), size = u32at(f, FLX_HEADER + FLX_ENTRY * i + 4);
    // A size of 0 is an unused entry. Its record stays empty but keeps its place, so a position in
    // the result is the archive's own record number.
    if (size) records[i].assign(f.begin() + at, f.begin() + at + size);
  }
  return records;
}

// A Flex archive as a new one is laid out: the title, the header's fixed fields, the index, and
// the records in index order from the end of the index on.
Bytes newFlexFile(const std::string& title, const std::vector<Bytes>& records) {
  // Header and index start out as zeros, and an empty record leaves its entry that way. With 300
  // records the index ends at 128 + 2400 = 2528, which is where the first record goes.
  Bytes f(FLX_HEADER + FLX_ENTRY * records.size(), 0);
  auto put32 = [&f](size_t at, uint32_t v) {
    put16(f, at, static_cast<uint16_t>(v));
    put16(f, at + 2, static_cast<uint16_t>(v >> 16));
  };
  // The title has the first 80 bytes to itself, and the rest of them stay zero. It must not be
  // longer, since the field at offset 80 is written after it.
  std::copy(title.begin(), title.end(), f.begin());
  put32(80, 0xFFFF1A00);
  put32(FLX_COUNT_AT, static_cast<uint32_t>(records.size()));
  put32(88, 204);
  put32(104, 0xFFFFFFFF);
  for (size_t i = 0; i < records.size(); ++i)
    if (!records[i].empty()) {
      // The file's present length is the record's offset, so it has to be noted before the record
      // is appended.
      put32(FLX_HEADER + FLX_ENTRY * i, static_cast<uint32_t>(f.size()));
      put32(FLX_HEADER + FLX_ENTRY * i + 4, static_cast<uint32_t>(records[i].size()));
      f.insert(f.end(), records[i].begin(), records[i].end());
    }
  return f;
}

// The search for the closing zero stops at 80 bytes, because a title that fills its field has none
// and the read would run on into the header.
std::string flexTitle(const Bytes& f) { return std::string(reinterpret_cast<const char*>(f.data()), strnlen(reinterpret_cast<const char*>(f.data()), 80)); }

// A member of a game archive: 13 bytes of name, zero-padded, then the file.
Bytes member(const std::string& name, const Bytes& data) {
  // A name shorter than 13 characters is followed by zeros: "schedule.dat" has 12 and leaves one.
  // A name of 13 fills the field without a closing zero, and a longer one is cut.
  Bytes field(13, 0);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 13), field.begin());
  return cat({field, data});
}

// Shape classes and entry lengths from TFA.DAT.
struct Classes {
  // Three bytes for each shape number. The class is the low half of the second one.
  Bytes tfa;
  // Takes a whole shape word as the items store it: the mask drops the bits above the shape
  // number. The word 0x0C96 is shape 150, whose class is in byte 3 * 150 + 1 = 451.
  int of(uint16_t shapeID) const { return tfa.at(3 * (shapeID & 0x3FF) + 1) & 0x0F; }
  // The number of bytes after an entry's length byte, by class: 6, 12, or 18 for class 8. Classes
  // 0, 14 and 15 give 0, which means that such a shape has no entry of its own in an item list.
  int entryLength(uint16_t shapeID) const {
    static constexpr int LENGTH[16] = {0, 6, 6, 6, 6, 6, 12, 12, 18, 12, 12, 12, 12, 12, 0, 0};
    return LENGTH[of(shapeID)];
  }
  // The classes whose entries may hold further items. All three have entries of 12 bytes, where
  // bytes 4 and 5 refer to the contents.
  bool container(uint16_t shapeID) const { return of(shapeID) == 6 || of(shapeID) == 12 || of(shapeID) == 13; }
  // The search starts at 150, since lower shape numbers are ground tiles. A world without the
  // class throws, so a test cannot go on with a shape that does not fit its fault.
  uint16_t firstOfClass(int cls) const {
    for (uint16_t s = 150; s < 1024; ++s)
      if (of(s) == cls) return s;
    throw std::runtime_error("no shape of class " + std::to_string(cls));
  }
};

// NPC.DAT as the item buffer and the NPC table say it must be.
class NpcDatOracle {
 public:
  // Both buffers are read here, so the oracle describes the world as it is when constructed.
  // Construct it before anything changes GAMEDAT. The classes are kept by reference and must live
  // as long as the oracle.
  NpcDatOracle(const fs::path& gamedat, const Classes& classes)
      : ibuf_(readFileBytes(gamedat / "U7IBUF.DAT")), nbuf_(readFileBytes(gamedat / "U7NBUF.DAT")), cls_(classes) {}

  // Two words, then for each of the 356 NPCs 12 bytes of body, the 105 bytes of its NPC record
  // and, if it carries anything, its item list. Without any list that is 4 + 356 * 117 = 41656
  // bytes. Each call adds to the two counters.
  Bytes expected() {
    Bytes out = cat({u16(256), u16(100)});
    // Declared outside the loop on purpose: an NPC without a body item of class 12 or 13 gets the
    // bytes of the last NPC that had one, or zeros if there was none yet. Moving it into the loop
    // would change the expected file.
    Bytes body(12, 0);
    for (int n = 0; n < 356; ++n) {
      const Bytes record(nbuf_.begin() + 105 * n, nbuf_.begin() + 105 * (n + 1));
      // Bytes 2 and 3 of the NPC record are the byte offset of its body in the item buffer. 0
      // means no body.
      const uint16_t ref = u16at(record, 2);
      uint16_t content = 0;
      if (ref && cls_.of(u16at(ibuf_, ref + 4)) >= 12 && cls_.of(u16at(ibuf_, ref + 4)) <= 13) {
        body = item(ref);
        // Bytes 4 and 5 of a body are the reference to the first item it carries. It is set for
        // this NPC alone, so a body repeated from an earlier NPC does not bring that one's
        // inventory along.
        content = u16at(body, 4);
      }
      out.insert(out.end(), body.begin(), body.end());
      out.insert(out.end(), record.begin(), record.end());
      // Carrying nothing writes nothing at all, not even the 0 that closes a list.
      if (content) {
        ++inventories;
        list(content, out, 0);
      }
    }
    return out;
  }
  // Filled by expected(), so they are 0 until it has run.
  int inventories = 0, nestedLists = 0;

 private:
  // A reference is a byte offset into the item buffer, and the buffer is made of blocks of 8
  // bytes.
  Bytes block(uint16_t ref) const { return Bytes(ibuf_.begin() + ref, ibuf_.begin() + ref + 8); }
  // The entry bytes 1..len of the item whose first block is ref.
  Bytes item(uint16_t ref) const {
    // Block layout: a link to the next item (2 bytes), position (2), shape (2), then either the
    // rest of a short entry or the reference to a second block. The link belongs to the buffer and
    // is left out of the entry.
    const Bytes first = block(ref);
    const int len = cls_.entryLength(u16at(first, 4));
    Bytes data(first.begin() + 2, first.end());
    // Bytes 6 and 7 of the first block are a reference here and not data, so the entry is cut back
    // to 4 bytes before the 8 of the second block follow: 4 + 8 = 12.
    if (len >= 12) {
      const Bytes second = block(u16at(first, 6));
      data.resize(4);
      data.insert(data.end(), second.begin(), second.end());
      if (len == 18) {
        const Bytes third = block(u16at(second, 6));
        // The same step again: the last 2 of the 12 bytes were the reference to the third block.
        // 10 + 8 = 18.
        data.resize(10);
        data.insert(data.end(), third.begin(), third.end());
      }
    }
    return data;
  }
  // Walks a chain of items by the link in each first block and writes each as its length byte and
  // entry bytes, a container's contents directly behind it. A chest with one 6-byte item, carried
  // by an NPC, gives: 12 and its 12 bytes, 6 and its 6 bytes, 1 for the end of the chest, 0 for
  // the end of the list.
  void list(uint16_t ref, Bytes& out, uint8_t end) {
    for (; ref; ref = u16at(block(ref), 0)) {
      const uint16_t shape = u16at(block(ref), 4);
      const int len = cls_.entryLength(shape);
      // A shape of a class without an entry length is left out, but its link is still followed, so
      // the items behind it are written.
      if (len == 0) continue;
      const Bytes data = item(ref);
      out.push_back(static_cast<uint8_t>(len));
      out.insert(out.end(), data.begin(), data.end());
      // Only a container with a reference other than 0 opens a nested list. An empty one is
      // written without an end mark.
      if (len == 12 && cls_.container(shape) && u16at(data, 4)) {
        ++nestedLists;
        list(u16at(data, 4), out, 1);
      }
    }
    // The end mark tells the levels apart: 1 closes a container's contents, 0 the whole inventory.
    out.push_back(end);
  }
  Bytes ibuf_, nbuf_;
  const Classes& cls_;
};

// The zoomed map's colour of world tile (x, y).
class MapOracle {
 public:
  // Works from the game's own files and shares only FixColor with the program, so the picture is
  // compared with a second, separate way of getting the colours.
  explicit MapOracle(const fs::path& staticDir)
      : map_(readFileBytes(staticDir / "U7MAP")), chunks_(readFileBytes(staticDir / "U7CHUNKS")),
        shapes_(flexRecords(readFileBytes(staticDir / "SHAPES.VGA"))) {}

  // x and y are world tiles, 0 to 3071. For x = 300, y = 20: region 1, chunk row 1 and column 2
  // within it, so slot 18, and the chunk number lies at 512 + 36 = 548 in the map. The tile within
  // the chunk is row 4, column 12.
  uint8_t colour(int x, int y) const {
    const int region = (y / 256) * 12 + x / 256, slot = ((y / 16) % 16) * 16 + (x / 16) % 16;
    // A chunk template is 16 rows of 16 words, 512 bytes, so the chunk number times 512 is where
    // it starts.
    const size_t base = size_t{u16at(map_, 512 * region + 2 * slot)} * 512;
    const int i = y % 16, j = x % 16;
    auto word = [&](int r, int c) { return u16at(chunks_, base + 2 * (16 * r + c)); };
    auto object = [](uint16_t w) { return (w & 0x3FF) >= 150; };
    uint16_t w = word(i, j);
    // Shapes from 150 on are objects and not ground, so a neighbour's ground is taken: left,
    // right, above, below, in this order. Each step is tried only while the word found so far is
    // still an object. The neighbours are those of the tile itself, and the search stays inside
    // the chunk template.
    if (object(w) && j > 0) w = word(i, j - 1);
    if (object(w) && j < 15) w = word(i, j + 1);
    if (object(w) && i > 0) w = word(i - 1, j);
    if (object(w) && i < 15) w = word(i + 1, j);
    // The tile and its neighbours in the template are all objects: colour 1.
    if (object(w)) return 1;
    const Bytes& rec = shapes_.at(w & 0x3FF);
    // A ground frame is 8 x 8 pixels without a header, so frame 2 starts at byte 128. The colour
    // is the first pixel of its fourth row, 24 bytes further on: 152. A frame past the end of the
    // record gives colour 1 as well.
    const size_t at = size_t{(w >> 10) & 0x1Fu} * 64 + 3 * 8;
    return at < rec.size() ? FixColor(rec[at]) : 1;
  }

 private:
  Bytes map_, chunks_;
  std::vector<Bytes> shapes_;
};

// ---- The program on a private copy of a generated world

class BatchJobs : public ::testing::TestWithParam<std::string> {
 public:
  TempDir work{true};
  fs::path game;

  // Every test works on its own copy, since many of them damage files or write into the game. The
  // generated world that the tests share stays as it was.
  void SetUp() override {
    game = work / "game";
    copyTree(generatedWorld(GetParam()), game);
  }
  fs::path gamedat() const { return game / "GAMEDAT"; }
  fs::path staticDir() const { return game / "STATIC"; }
  Classes classes() const { return {readFileBytes(staticDir() / "TFA.DAT")}; }

  // Runs the program on the game with the arguments; gives the console from the job's title on.
  CommandRun run(const std::string& args, const std::string& env = "") {
    // The environment text stands in front of the program's path in the shell line, so both an
    // assignment such as NAME='value' and a command such as "env -u NAME" work there.
    CommandRun r = runCommand(env + " " + TARVELIN_BINARY + " --game '" + game.string() + "' " + args);
    // The lines of the start-up come before the job's title and are cut off, so tests can compare
    // the rest as a whole. The search begins at "Loading U7MAP". Without that line, or without a
    // title after it, the output is left as it is.
    const size_t title = r.out.find("\n** ", r.out.find("Loading U7MAP"));
    if (title != std::string::npos) r.out.erase(0, title + 1);
    return r;
  }
  // No log file reads as an empty log, so a comparison with "" holds whether or not the program
  // created one.
  std::string log() const { return fs::exists(work / "TARVELIN.LOG") ? readFileText(work / "TARVELIN.LOG") : ""; }
  size_t logLines() const {
    std::string l = log();
    return static_cast<size_t>(std::count(l.begin(), l.end(), '\n'));
  }
};

// Each TEST_P of BatchJobs runs twice, and the parameter is the name of the generated world that
// SetUp copies.
INSTANTIATE_TEST_SUITE_P(Editions, BatchJobs, ::testing::Values("bg", "si"));

// Jobs whose behaviour does not depend on the edition.
class BatchJobsAnyEdition : public BatchJobs {};
INSTANTIATE_TEST_SUITE_P(BlackGate, BatchJobsAnyEdition, ::testing::Values("bg"));

// ---- CHECK

std::string passLines(const std::string& title, int units, const std::string& label, int digits, size_t wipe) {
  // What one pass of the check prints when it finds nothing: each unit is written over the one
  // before by a carriage return, and the last is wiped with blanks. wipe is the length of a unit's
  // text, such as 9 for "Region " and two digits.
  std::string s = title + "\n";
  for (int u = 0; u < units; ++u) s += "\r" + label + hex(static_cast<unsigned>(u), digits);
  return s + "\r" + blanks(wipe) + "\r";
}

// The units marked " - Error!" on the console, in order.
std::vector<std::string> errorUnits(const std::string& out) {
  std::vector<std::string> units;
  const std::string mark = " - Error!\n";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    // The unit's text starts after the last carriage return or line feed before the mark:
    // "\rRegion 05 - Error!\n" gives "Region 05". If there is neither, npos + 1 wraps to 0 and the
    // text starts with the output.
    const size_t start = out.find_last_of("\r\n", at - 1) + 1;
    units.push_back(out.substr(start, at - start));
  }
  return units;
}

// The output is compared whole, so a stray warning or a unit that is left out fails the test as
// surely as an error mark.
TEST_P(BatchJobs, CheckOfAConsistentWorldShowsOnlyTheFourTitles) {
  CommandRun r = run("-check");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "** Checking data integrity **\n" + passLines("Checking U7MAP", 144, "Region ", 2, 9) +
                       passLines("Checking U7CHUNKS", 3072, "Chunk ", 3, 9) +
                       passLines("Checking U7IFIX files", 144, "U7IFIX", 2, 8) +
                       passLines("Checking U7IREG files", 144, "U7IREG", 2, 8) + "done.\n");
  EXPECT_EQ(log(), "");
}

// Writes the U7IREG files of the given regions anew: each listed chunk holds the given entry
// bytes (markers included), every other chunk is empty.
void writeRegions(const fs::path& gamedat, const std::map<int, std::map<int, Bytes>>& regions) {
  // Only the regions named in the map are rewritten; the other files keep the items they had.
  for (const auto& [region, chunks] : regions) {
    Bytes f;
    for (int c = 0; c < 256; ++c) {
      auto it = chunks.find(c);
      if (it != chunks.end()) f.insert(f.end(), it->second.begin(), it->second.end());
      // A 0 closes each chunk, so a region without items is 256 zero bytes. Callers leave this
      // byte out of their chunks, but a container's contents need their own closing 1.
      f.push_back(0);
    }
    writeFileBytes(gamedat / ("U7IREG" + hex(static_cast<unsigned>(region), 2)), f);
  }
}

// A 6-byte entry at tile (tx, ty) of chunk (cx, cy), and a 12-byte container with contents.
Bytes entry6(int cx, int cy, uint16_t shape, uint8_t liftByte = 0x10) {
  // Seven bytes: the length 6, then x, y, shape, lift byte and a 0. The high half of x and y is
  // the chunk within the region and the low half the tile, which is fixed at 3 and 5. Chunk (5, 3)
  // gives 0x53 and 0x35.
  return cat({{6, static_cast<uint8_t>(cx << 4 | 3), static_cast<uint8_t>(cy << 4 | 5)}, u16(shape), {liftByte, 0}});
}
Bytes entry12(int cx, int cy, uint16_t shape, uint16_t content, uint8_t liftByte = 0x10) {
  // The tile is fixed at 1 and 2. content is the word after the shape: 0 for a container without
  // contents, and any other value where a list of contents follows. The lift byte is the tenth of
  // the 12.
  return cat({{12, static_cast<uint8_t>(cx << 4 | 1), static_cast<uint8_t>(cy << 4 | 2)}, u16(shape), u16(content),
              {0, 0, 0, liftByte, 0, 0}});
}

struct Fault {
  // Shown when an expectation fails. The text of the start-up fault is also compared word for word
  // at the end of the test, so change it in both places.
  std::string what;
  // Plants the fault into the world and gives the units that must be marked.
  std::function<std::vector<std::string>(BatchJobs&)> plant;
  // May be more than the number of marked units, because one unit can fail several checks.
  size_t logLines;  // failed checks logged
};

TEST_P(BatchJobs, CheckMarksTheUnitOfEveryPlantedFault) {
  const Classes cls = classes();
  // The classes matter to the faults: 14 has no entry length among game items, 3 needs entries of
  // 6 bytes, and 6 is a container with entries of 12.
  const uint16_t fixedShape = cls.firstOfClass(14), coin = cls.firstOfClass(3), chest = cls.firstOfClass(6);
  const Fault faults[] = {
      {"chunk numbers of 3,072 in the region map",
       [](BatchJobs& t) {
         Bytes map = readFileBytes(t.staticDir() / "U7MAP");
         // The valid chunk numbers end at 3071, so 3072 is the first wrong one and 0xFFFF the
         // last. Both sit in region 5, at slots 17 and 255: two checks fail, but the region is
         // marked once.
         put16(map, 512 * 0x05 + 2 * 17, 3072);
         put16(map, 512 * 0x05 + 2 * 255, 0xFFFF);
         writeFileBytes(t.staticDir() / "U7MAP", map);
         return std::vector<std::string>{"Region 05"};
       },
       2},
      {"a fixed-item shape in a chunk template",
       [fixedShape](BatchJobs& t) {
         Bytes chunks = readFileBytes(t.staticDir() / "U7CHUNKS");
         // Word 40 of the template, which is row 2, column 8.
         put16(chunks, 512 * 0x123 + 2 * 40, fixedShape);
         writeFileBytes(t.staticDir() / "U7CHUNKS", chunks);
         return std::vector<std::string>{"Chunk 123"};
       },
       1},
      {"U7CHUNKS longer than 3,072 templates",
       [](BatchJobs& t) {
         Bytes chunks = readFileBytes(t.staticDir() / "U7CHUNKS");
         // One template too many. The surplus is charged to the last valid chunk, BFF, which is
         // 3071.
         chunks.resize(chunks.size() + 512);
         writeFileBytes(t.staticDir() / "U7CHUNKS", chunks);
         return std::vector<std::string>{"Chunk BFF"};
       },
       1},
      {"a game-item shape among the fixed items, and a record of odd length",
       [coin](BatchJobs& t) {
         // Looks for the first two U7IFIX files that hold any item and damages one record in each:
         // a wrong shape in the first, a wrong length in the second. Both names are collected, as
         // they depend on the generated world.
         std::vector<std::string> marked;
         for (int r = 0; r < 144 && marked.size() < 2; ++r) {
           const fs::path p = t.staticDir() / ("U7IFIX" + hex(static_cast<unsigned>(r), 2));
           Bytes f = readFileBytes(p);
           for (int c = 0; c < 256; ++c) {
             const uint32_t at = u32at(f, FLX_HEADER + FLX_ENTRY * c), size = u32at(f, FLX_HEADER + FLX_ENTRY * c + 4);
             if (size == 0) continue;
             // An item's shape is the word at offset 2 of its entry, and the first item stands at
             // the start of the record.
             if (marked.empty()) put16(f, at + 2, coin);                      // the first item's shape
             else put16(f, FLX_HEADER + FLX_ENTRY * c + 4, static_cast<uint16_t>(size - 1));  // its length
             marked.push_back("U7IFIX" + hex(static_cast<unsigned>(r), 2));
             writeFileBytes(p, f);
             // One fault for each file is enough; a second would add to the logged lines.
             break;
           }
         }
         return marked;
       },
       2},
      {"game items of a wrong length and in the wrong chunk",
       [coin, chest](BatchJobs& t) {
         // A chunk's index is 16 * row + column. In region 20 the place is right (17 is chunk 1,
         // 1) but a class 3 item has 12 bytes. In regions 21 and 22 the first entry belongs to
         // chunk 0x35, column 5 and row 3, while the second names column 6 or row 4.
         writeRegions(t.gamedat(), {{0x20, {{17, cat({entry12(1, 1, coin, 0)})}}},
                                    {0x21, {{0x35, cat({entry6(5, 3, coin), entry6(6, 3, coin)})}}},
                                    {0x22, {{0x35, cat({entry12(5, 3, chest, 0), entry6(5, 4, coin)})}}}});
         return std::vector<std::string>{"U7IREG20", "U7IREG21", "U7IREG22"};
       },
       3},
      {"a static shape among the game items three chunks east of the avatar",
       [fixedShape](BatchJobs& t) {
         const Bytes coords = readFileBytes(t.gamedat() / "MAPCOORDS.DAT");
         const int cx = u16at(coords, 0) / 16, cy = u16at(coords, 2) / 16;
         std::map<int, std::map<int, Bytes>> regions;
         // The same item is planted two and three chunks east of the avatar, and only the farther
         // one may be marked, which pins down the border of the area where such shapes are
         // accepted.
         for (int east : {2, 3}) {
           // The world is 3072 / 16 = 192 chunks wide and joins at its east edge, so chunk 191
           // plus 2 is chunk 1.
           const int c = (cx + east) % 192;
           regions[(cy / 16) * 12 + c / 16][(cy % 16) * 16 + c % 16] = entry6(c % 16, cy % 16, fixedShape);
         }
         // The region of the farther item alone. If both items fall into one region, that file
         // holds both and is still marked for just one failed check.
         const int far = (cy / 16) * 12 + (cx + 3) % 192 / 16;
         writeRegions(t.gamedat(), regions);
         return std::vector<std::string>{"U7IREG" + hex(static_cast<unsigned>(far), 2)};
       },
       1},
      {"contained items whose lift byte lacks bit 1",
       [coin, chest](BatchJobs& t) {
         // A chest whose contents follow it: the coin, then the 1 that closes the contents.
         // writeRegions adds the 0 that closes the chunk.
         auto chestWith = [&](uint8_t liftByte) {
           return std::map<int, Bytes>{{0, cat({entry12(0, 0, chest, 1), entry6(0, 0, coin, liftByte), {1}})}};
         };
         // Bit 1 has the value 2: it is missing in 0x04 and set in 0x06 and 0x36. The two good
         // regions show that the other bits do not matter to this check.
         writeRegions(t.gamedat(), {{0x30, chestWith(0x04)}, {0x31, chestWith(0x06)}, {0x32, chestWith(0x36)}});
         return std::vector<std::string>{"U7IREG30"};
       },
       1},
      {"a U7IREG file that ends early",
       [](BatchJobs& t) {
         // Each empty chunk takes one byte, so 255 bytes lack the end of the last chunk, and the
         // 257 of the next fault have one byte left over.
         writeFileBytes(t.gamedat() / "U7IREG40", Bytes(255, 0));
         return std::vector<std::string>{"U7IREG40"};
       },
       1},
      {"a U7IREG file that goes on after its last chunk",
       [](BatchJobs& t) {
         writeFileBytes(t.gamedat() / "U7IREG41", Bytes(257, 0));
         return std::vector<std::string>{"U7IREG41"};
       },
       1},
      {"an entry length that no entry has",
       [](BatchJobs& t) {
         writeRegions(t.gamedat(), {{0x42, {{3, {7, 0, 0, 0, 0, 0, 0, 0}}}}});
         return std::vector<std::string>{"U7IREG42"};
       },
       2},  // the length, and the stream out of step no longer ends where the file does
      {"a failed check during start-up",
       [](BatchJobs& t) {
         Bytes map = readFileBytes(t.staticDir() / "U7MAP");
         map.push_back(0);  // not 144 whole regions
         writeFileBytes(t.staticDir() / "U7MAP", map);
         return std::vector<std::string>{"Region 00"};
       },
       1},
  };
  // The copy lies beside the game and not in it, so the program does not see it and restoring the
  // game does not remove it.
  const fs::path clean = game.parent_path() / "clean";
  copyTree(game, clean);
  for (const Fault& f : faults) {
    // Every fault starts from the undamaged world and without a log. Otherwise earlier faults
    // would be marked again and their log lines counted.
    fs::remove_all(game);
    copyTree(clean, game);
    fs::remove(work / "TARVELIN.LOG");
    const std::vector<std::string> marked = f.plant(*this);
    CommandRun r = run("-check");
    EXPECT_EQ(r.code, 1) << f.what << ": a check that marked a unit fails the job";
    EXPECT_EQ(errorUnits(r.out), marked) << f.what;
    EXPECT_EQ(logLines(), f.logLines) << f.what << "\n" << log();
    const bool warned = r.out.starts_with(
        "** Checking data integrity **\nWarning: Error encountered during Tarvelin initialization!\nChecking U7MAP\n");
    // The warning must come with the start-up fault and with no other, as the faults of the other
    // entries are found by the check itself.
    EXPECT_EQ(warned, f.what == "a failed check during start-up") << f.what;
    // The last eight blanks wipe the final U7IREG unit, so the job went through all four passes
    // although it had marked a unit before.
    EXPECT_TRUE(r.out.ends_with(std::string(1, '\r').append(blanks(8)).append("\rdone.\n"))) << f.what;
  }
}

// ---- MAP

const Bytes BMP_HEADER = {'B',  'M',  0x36, 0x04, 0x90, 0x00, 0, 0, 0, 0, 0x36, 0x04, 0, 0, 40, 0, 0, 0,
                          0x00, 0x0C, 0,    0,    0x00, 0x0C, 0, 0, 1, 0, 8,    0,    0, 0, 0, 0, 0, 0,
                          0x90, 0x00, 0x12, 0x0B, 0,    0,    0x12, 0x0B, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};

TEST_P(BatchJobs, MapPictureIsTheWholeWorldBottomRowFirst) {
  fs::create_directories(work / "pictures");
  CommandRun r = run("-map '" + (work / "pictures").string() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string lines = "** Generating map picture **\nWriting file MAP.BMP\n";
  // The title and the file line are expected twice for the one picture; the doubled term is no
  // slip.
  EXPECT_EQ(r.out, lines + lines + "done.\n");

  const Bytes bmp = readFileBytes(work / "pictures" / "MAP.BMP");
  // 54 bytes of header, 256 palette entries of 4 bytes and 3072 * 3072 pixels of one byte: 54 +
  // 1024 + 9437184.
  ASSERT_EQ(bmp.size(), 9438262u);
  EXPECT_EQ(Bytes(bmp.begin(), bmp.begin() + 54), BMP_HEADER);

  const Bytes pal = flexRecords(readFileBytes(staticDir() / "PALETTES.FLX")).at(0);
  Bytes expectedPalette;
  // A bitmap's palette has blue first, the game's has red first, hence the order 2, 1, 0. The
  // game's levels go up to 63 and are multiplied by 4, so 63 becomes 252; a larger value is held
  // at 255.
  for (int c = 0; c < 256; ++c)
    for (int k : {2, 1, 0}) expectedPalette.push_back(static_cast<uint8_t>(std::min(255, 4 * pal.at(3 * c + k))));
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(Bytes(bmp.begin() + 54 + 4 * c, bmp.begin() + 57 + 4 * c),
              Bytes(expectedPalette.begin() + 3 * c, expectedPalette.begin() + 3 * c + 3)) << c;
    // The fourth byte of each bitmap palette entry is reserved and must be 0.
    EXPECT_EQ(bmp[57 + 4 * c], 0) << c;
  }

  // The first and last rows, the rows beside a chunk row's edge, and the avatar's row on land.
  const MapOracle oracle(staticDir());
  const int avatarY = u16at(readFileBytes(gamedat() / "MAPCOORDS.DAT"), 2);
  std::map<uint8_t, int> seen;
  // File row 0 is world row 3071. Rows 15 and 16 are world rows 3056 and 3055, on either side of a
  // chunk border since 3056 is 191 * 16. The fifth value turns back into the avatar's own row.
  for (int fileRow : {0, 1, 15, 16, 3071 - avatarY, 3071}) {
    const int y = 3071 - fileRow;
    for (int x = 0; x < 3072; ++x) {
      // The pixels start at 54 + 1024 = 1078. A row of 3072 bytes is a multiple of 4, so there is
      // no padding between rows.
      const uint8_t got = bmp[1078 + size_t{3072} * fileRow + x];
      ++seen[got];
      // An assertion, so the test stops at the first wrong tile instead of reporting up to 18432
      // of them.
      ASSERT_EQ(got, oracle.colour(x, y)) << "world tile " << x << ", " << y;
    }
  }
  // Guards the comparison itself: rows of nothing but sea would match without showing much about
  // how land is coloured.
  EXPECT_GT(seen.size(), 3u) << "the rows cross land";
  EXPECT_EQ(log(), "");
}

TEST_P(BatchJobsAnyEdition, MapWithoutADirectoryWritesIntoTheWorkingDirectory) {
  EXPECT_EQ(run("-map").code, 0);
  EXPECT_EQ(fs::file_size(work / "MAP.BMP"), 9438262u);
  fs::create_directories(work / "sub");
  // The switch in capitals is accepted too, which this line checks along the way.
  EXPECT_EQ(run("-MAP sub").code, 0) << "a directory without a final backslash gets one";
  EXPECT_EQ(readFileBytes(work / "sub" / "MAP.BMP"), readFileBytes(work / "MAP.BMP"));
}

// ---- EXTRACT

TEST_P(BatchJobs, ExtractUnpacksAGameArchiveFromTheStaticDirectory) {
  const Bytes schedule = readFileBytes(gamedat() / "SCHEDULE.DAT"), region = readFileBytes(gamedat() / "U7IREG47");
  // The archive is named without a path on the command line, so it has to lie in STATIC to be
  // found. The empty second record must be passed over without a line on the console.
  writeFlexFile(staticDir() / "SAVED.FLX", {member("schedule.dat", schedule), {}, member("..\\..\\evil", region),
                                            member("u7ireg47", region), member("/tmp/evil", region)});
  fs::create_directories(work / "out");
  CommandRun r = run("-extract SAVED.FLX '" + (work / "out").string() + "'");
  // Refused member names do not fail the job: the other members are unpacked and the exit code
  // stays 0.
  EXPECT_EQ(r.code, 0);
  const std::string b = blanks(13);
  // Each name is followed by 13 blanks, the length of the name field, so that a shorter name wipes
  // all of the longer one before it.
  EXPECT_EQ(r.out, "** Extracting game **\n\rschedule.dat" + b + "\r..\\..\\evil" + b +
                       "\r..\\..\\evil - Error! unsafe member name, not written\n\ru7ireg47" + b + "\r/tmp/evil" + b +
                       "\r/tmp/evil - Error! unsafe member name, not written\n\r" + b + "\rdone.\n");
  EXPECT_EQ(readFileBytes(work / "out" / "schedule.dat"), schedule);
  EXPECT_EQ(readFileBytes(work / "out" / "u7ireg47"), region);
  // Counts everything in the directory, so a refused member that was written under some altered
  // name would be noticed.
  EXPECT_EQ(std::distance(fs::directory_iterator(work / "out"), fs::directory_iterator()), 2);
  EXPECT_FALSE(fs::exists(work / "evil"));
  // Two levels above the output directory, which is where "..\..\evil" would end up if it were
  // followed.
  EXPECT_FALSE(fs::exists(game.parent_path().parent_path() / "evil"));
}

// The other archives of the game are no game archives: their records start with pixels, texts,
// palettes or item lists, which would be unpacked into files named by their bytes.
TEST_P(BatchJobs, ExtractRefusesAnArchiveThatIsNoGameArchive) {
  for (const char* archive : {"SHAPES.VGA", "FACES.VGA", "FONTS.VGA", "PALETTES.FLX", "U7IFIX42"}) {
    CommandRun r = run("-extract " + std::string(archive) + " '" + (work / "out").string() + "'");
    EXPECT_EQ(r.code, 1) << archive;
    EXPECT_EQ(r.out, "** Extracting game **\n" + (staticDir() / archive).string() +
                         " is not a game archive: its records have no file names\n")
        << archive;
    // The directory was not created beforehand, so its absence shows that the archive is refused
    // before the output is prepared.
    EXPECT_FALSE(fs::exists(work / "out")) << archive << ": nothing written";
  }
}

// ---- BUILDINIT

TEST_P(BatchJobs, BuildInitPacksNpcDatTheRegionsAndFourGameFiles) {
  const Classes cls = classes();
  // Built before the program runs, from the same files it will read. cls is a named variable
  // because the oracle keeps a reference to it.
  NpcDatOracle oracle(gamedat(), cls);
  const Bytes npcDat = oracle.expected();
  // The count is filled by expected(). Without an inventory in the world the item lists of npc.dat
  // would go untested.
  ASSERT_GT(oracle.inventories, 0) << "the world has NPCs that carry things";

  CommandRun r = run("-buildinit");
  EXPECT_EQ(r.code, 0);
  std::string expected = "** Building initial game archive **\nBuilding NPC initial file\nBuilding archive\n";
  const std::string b = blanks(13);
  // The progress lines follow the order of the records: NPC file, regions 00 to 8F, then the four
  // game files.
  expected += "\rnpc.dat" + b;
  for (int i = 0; i < 144; ++i) expected += "\ru7ireg" + hex(static_cast<unsigned>(i), 2) + b;
  expected += "\rflaginit." + b + "\rframes.flg" + b + "\ridentity" + b + "\rschedule.dat" + b + "\r" + b + "\r";
  expected += "File " + game.string() + "/INITGAME.DAT written\ndone.\n";
  EXPECT_EQ(r.out, expected);

  const Bytes archive = readFileBytes(game / "INITGAME.DAT");
  EXPECT_EQ(flexTitle(archive), "Tarvelin v1.9c initial game");
  const std::vector<Bytes> records = flexRecords(archive);
  // The numbering is fixed: 0 is npc.dat, 1 to 144 are the regions, 257 to 260 the four files, and
  // the rest are empty.
  ASSERT_EQ(records.size(), 300u);
  EXPECT_EQ(records[0], member("npc.dat", npcDat));
  for (int i = 0; i < 144; ++i) {
    const std::string name = "u7ireg" + hex(static_cast<unsigned>(i), 2);
    // Region i is record i + 1, so region 8F, which is 143, is record 144.
    EXPECT_EQ(records[1 + i], member(name, readFileBytes(gamedat() / ("U7IREG" + hex(static_cast<unsigned>(i), 2)))))
        << name;
  }
  const std::pair<int, std::string> files[] = {
      {257, "FLAGINIT"}, {258, "FRAMES.FLG"}, {259, "IDENTITY"}, {260, "SCHEDULE.DAT"}};
  const char* names[] = {"flaginit.", "frames.flg", "identity", "schedule.dat"};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(records[files[k].first], member(names[k], readFileBytes(gamedat() / files[k].second))) << names[k];
  for (int i = 145; i < 300; ++i)
    if (i < 257 || i > 260) {
      EXPECT_TRUE(records[i].empty()) << i;
    }
  // NPC.DAT is written for packing and must be gone from GAMEDAT afterwards.
  EXPECT_FALSE(fs::exists(gamedat() / "NPC.DAT"));
  // Reading the records follows their offsets and would not notice gaps, another order or wrong
  // header fields. Building the file anew from these records and comparing every byte does.
  EXPECT_EQ(archive, newFlexFile("Tarvelin v1.9c initial game", records))
      << "the header of a new archive, and the records one after the other behind the index";

  EXPECT_EQ(run("-buildinit").code, 0);
  EXPECT_EQ(readFileBytes(game / "INITGAME.DAT"), archive) << "a second run replaces the archive with the same";
  EXPECT_FALSE(fs::exists(gamedat() / "NPC.DAT"));
  EXPECT_EQ(log(), "");
}

// The generated world ships STATIC\INITGAME.DAT as the game does: the archive of its state at the
// start, which BUILDINIT on the untouched world makes again byte for byte, and which EXTRACT
// unpacks back into the files of GAMEDAT.
TEST_P(BatchJobs, TheShippedInitialArchiveIsWhatBuildInitMakesOfTheUntouchedWorld) {
  const Bytes shipped = readFileBytes(staticDir() / "INITGAME.DAT");
  ASSERT_EQ(run("-buildinit").code, 0);
  EXPECT_EQ(readFileBytes(game / "INITGAME.DAT"), shipped);

  fs::create_directories(work / "init");
  CommandRun r = run("-extract INITGAME.DAT '" + (work / "init").string() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("done.\n")) << r.out;
  for (int i = 0; i < 144; ++i) {
    const std::string name = "U7IREG" + hex(static_cast<unsigned>(i), 2);
    // The members have lower-case names and are unpacked under them, while the files in GAMEDAT
    // have capitals.
    EXPECT_EQ(readFileBytes(work / "init" / ("u7ireg" + hex(static_cast<unsigned>(i), 2))), readFileBytes(gamedat() / name))
        << name;
  }
  // "flaginit." is a name without an extension.
  const std::pair<const char*, const char*> files[] = {
      {"flaginit", "FLAGINIT"}, {"frames.flg", "FRAMES.FLG"}, {"identity", "IDENTITY"}, {"schedule.dat", "SCHEDULE.DAT"}};
  for (const auto& [member, file] : files)
    EXPECT_EQ(readFileBytes(work / "init" / member), readFileBytes(gamedat() / file)) << member;
  // The temporary Classes lives until the end of this statement, which is as long as the oracle
  // needs its reference.
  EXPECT_EQ(readFileBytes(work / "init" / "npc.dat"), NpcDatOracle(gamedat(), classes()).expected());
}

TEST_P(BatchJobsAnyEdition, AMissingSourceFileOrArchiveEndsTheJobWithCode2) {
  // A good build comes first, so that there is an earlier archive that the failing one could
  // spoil.
  ASSERT_EQ(run("-buildinit").code, 0);
  const Bytes previous = readFileBytes(game / "INITGAME.DAT");
  // The file stays away for the rest of the test: the check at the end stops on it too.
  fs::remove(gamedat() / "U7IREG05");
  CommandRun r = run("-buildinit");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("cannot open " + game.string() + "/GAMEDAT/u7ireg05 ("), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(gamedat() / "NPC.DAT")) << "packed and deleted before the regions";
  EXPECT_EQ(readFileBytes(game / "INITGAME.DAT"), previous) << "a failed build leaves the previous archive";
  EXPECT_FALSE(fs::exists(game / "INITGAME.$$$")) << "nor its scratch copy";
  EXPECT_EQ(run("-extract NONE.FLX '" + work.str() + "'").code, 2);
  EXPECT_EQ(run("-map '" + (work / "none").string() + "'").code, 2) << "MAP.BMP into a directory that is not there";
  CommandRun check = run("-check");
  EXPECT_EQ(check.code, 2) << "the check stops on a missing file, not on a failed rule";
  EXPECT_EQ(check.out.find("done."), std::string::npos) << check.out;
}

// ---- DECOMP

TEST_P(BatchJobsAnyEdition, AnElseThatBeginsWithADoWhileDecompilesAsWritten) {
  // if (A) B = 1; else do C = 2; while (D);  as function 7F00 with four locals
  const Bytes code = {0x21, 0x00, 0x00, 0x05, 0x09, 0x00, 0x1F, 0x01, 0x00, 0x12, 0x01, 0x00, 0x06, 0x0F, 0x00, 0x1F,
                      0x02, 0x00, 0x12, 0x02, 0x00, 0x21, 0x03, 0x00, 0x05, 0x03, 0x00, 0x06, 0xF1, 0xFF, 0x25};
  // USECODE is replaced by this one function. The second word counts what comes after the first
  // two words: four more header words and the code, 8 + 31 = 39 bytes.
  writeFileBytes(staticDir() / "USECODE",
                 cat({u16(0x7F00), u16(static_cast<uint16_t>(8 + code.size())), u16(0), u16(0), u16(4), u16(0), code}));
  CommandRun r = run("-decomp 7F00 '" + work.str() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(readFileText(work / "7F00.C"),
            "void func_7F00() {\r\n  value A, B, C, D;\r\n  if (A) \r\n    B = 1;\r\n  else \r\n    do \r\n"
            "      C = 2;\r\n    while (D);\r\n}\r\n\r\n");
  EXPECT_EQ(log(), "");
}

// ---- TEST

// The function numbers of USECODE, in file order.
std::vector<uint16_t> functionsOf(const Bytes& usecode) {
  std::vector<uint16_t> ids;
  // Each function starts with its number and the length of what follows, so a length of 39 puts
  // the next one 4 + 39 = 43 bytes on. A tail shorter than 4 bytes ends the walk.
  for (size_t at = 0; at + 4 <= usecode.size(); at += 4 + u16at(usecode, at + 2)) ids.push_back(u16at(usecode, at));
  return ids;
}

TEST_P(BatchJobs, TestDumpsEveryFunctionIntoTheTwoDirectoriesOfDriveD) {
  const fs::path d = work / "drive-d";
  // The directories are spelt in mixed case, while the program asks for DISASM\TXT and DISASM\C.
  // The job has to find them regardless of case.
  fs::create_directories(d / "Disasm" / "txt");
  fs::create_directories(d / "Disasm" / "C");
  CommandRun r = run("-test", "TARVELIN_DRIVE_D='" + d.string() + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "** Testing **\ndone.\n");

  std::vector<std::string> txt, c;
  // Function 00E4 is left out of both lists. As the directories are compared whole, a file written
  // for it would fail the test.
  for (uint16_t id : functionsOf(readFileBytes(staticDir() / "USECODE")))
    if (id != 0x00E4) {
      txt.push_back(hex(id, 4) + ".TXT");
      c.push_back(hex(id, 4) + ".C");
    }
  auto names = [](const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so both sides are sorted before they are
    // compared.
    std::sort(n.begin(), n.end());
    return n;
  };
  std::sort(txt.begin(), txt.end());
  std::sort(c.begin(), c.end());
  // front() and back() below need at least one name.
  ASSERT_FALSE(txt.empty());
  EXPECT_EQ(names(d / "Disasm" / "txt"), txt);
  EXPECT_EQ(names(d / "Disasm" / "C"), c);

  // Each file is what the switches of one function write.
  const std::string first = txt.front().substr(0, 4), last = txt.back().substr(0, 4);
  for (const std::string& id : {first, last}) {
    EXPECT_EQ(run("-disasm " + id + " '" + work.str() + "'").code, 0);
    EXPECT_EQ(run("-decomp " + id + " '" + work.str() + "'").code, 0);
    // The same listing has the extension TXT when -test writes it and ASM when -disasm does; the
    // bytes must be equal.
    EXPECT_EQ(readFileBytes(d / "Disasm" / "txt" / (id + ".TXT")), readFileBytes(work / (id + ".ASM"))) << id;
    EXPECT_EQ(readFileBytes(d / "Disasm" / "C" / (id + ".C")), readFileBytes(work / (id + ".C"))) << id;
  }
}

TEST_P(BatchJobsAnyEdition, TestWithoutDriveDSaysHowToMapIt) {
  // An unset variable and an empty one both count as a drive that is not mapped.
  for (const char* env : {"env -u TARVELIN_DRIVE_D", "TARVELIN_DRIVE_D="}) {
    CommandRun r = run("-test", env);
    EXPECT_EQ(r.code, 1) << env;
    EXPECT_EQ(r.out, "** Testing **\nError! Drive D: is not mapped: set TARVELIN_DRIVE_D to the directory that "
                     "stands for D:, which must hold DISASM\\TXT\\ and DISASM\\C\\\n") << env;
  }
  const fs::path d = work / "drive-d";
  fs::create_directories(d);
  CommandRun r = run("-test", "TARVELIN_DRIVE_D='" + d.string() + "'");
  // The difference matters: 1 is a job refused before it begins, 2 a file that cannot be created.
  EXPECT_EQ(r.code, 2) << "D: mapped, but without DISASM\\TXT";
  // The error names the directory of this system that the DOS name stands for.
  EXPECT_NE(r.out.find("cannot create D:\\DISASM\\TXT\\" + hex(functionsOf(readFileBytes(staticDir() / "USECODE")).front(), 4) +
                       ".TXT = " + d.string() + "/DISASM/TXT/"),
            std::string::npos)
      << r.out;
}

// ---- Outputs and the program's own files

// The backups, the journal and every TARVELIN.* name beside the game are the program's own: no
// job writes its output there, whatever the spelling, a link to them or a link in their place.
// The job names the file and ends with exit code 1, having written nothing there.
TEST_P(BatchJobsAnyEdition, NoJobWritesIntoTheProgramsOwnFiles) {
  // A backup directory with one file in it. The later count of files in TARVELIN.BAK relies on
  // there being exactly one.
  const fs::path bak = game / "TARVELIN.BAK", backup = bak / "2030-01-01_000000" / "STATIC";
  fs::create_directories(backup);
  fs::create_directories(bak / "DISASM" / "TXT");
  fs::create_directories(bak / "DISASM" / "C");
  const Bytes own = {'o', 'w', 'n'};
  writeFileBytes(game / "TARVELIN.INI", own);
  writeFileBytes(backup / "U7MAP", own);
  fs::create_directory_symlink(bak, work / "bak.lnk");
  // An output directory whose files are links to the program's files.
  const fs::path out = work / "out";
  fs::create_directories(out);
  // Opening one of these for writing would go through the link and overwrite TARVELIN.INI,
  // although neither the directory nor the name belongs to the program.
  for (const char* name : {"0600.ASM", "0600.C", "INDEX.LST", "MAP.BMP"}) fs::create_symlink(game / "TARVELIN.INI", out / name);
  // Drive D: whose second listing is such a link.
  const fs::path d = work / "d";
  fs::create_directories(d / "DISASM" / "TXT");
  fs::create_directories(d / "DISASM" / "C");
  const std::vector<uint16_t> ids = functionsOf(readFileBytes(staticDir() / "USECODE"));
  ASSERT_GE(ids.size(), 2u);
  const std::string second = hex(ids[1], 4) + ".TXT";
  // The second function and not the first, so the test can see that the job writes the listing
  // before it and stops at the link.
  fs::create_symlink(game / "TARVELIN.INI", d / "DISASM" / "TXT" / second);
  const std::string g = game.string();
  const std::string file = " is Tarvelin's own file: not written\n", dir = " is Tarvelin's own: nothing is written into it\n";
  struct Case {
    std::string args, env, refusal;
  } cases[] = {
      {"-disasm 600 '" + g + "/TARVELIN.BAK'", "", "Error! " + g + "/TARVELIN.BAK/0600.ASM" + file},
      {"-decomp 600 '" + g + "/tarvelin.bak/2030-01-01_000000'", "",
       "Error! " + g + "/TARVELIN.BAK/2030-01-01_000000/0600.C" + file},
      {"-usecode '" + (work / "bak.lnk").string() + "'", "", "Error! " + (work / "bak.lnk").string() + "/INDEX.LST" + file},
      {"-map '" + g + "/TARVELIN.BAK/2030-01-01_000000/STATIC'", "",
       "Error! " + g + "/TARVELIN.BAK/2030-01-01_000000/STATIC/MAP.BMP" + file},
      {"-extract INITGAME.DAT '" + g + "/TARVELIN.BAK/init'", "", "Error! " + g + "/TARVELIN.BAK/init" + dir},
      {"-extract INITGAME.DAT '" + g + "/Tarvelin.New'", "", "Error! " + g + "/Tarvelin.New" + dir},
      {"-test", "TARVELIN_DRIVE_D='" + bak.string() + "'",
       "Error! D:\\DISASM\\TXT\\ = " + bak.string() + "/DISASM/TXT/" + dir},
      {"-disasm 600 '" + out.string() + "'", "", "Error! " + out.string() + "/0600.ASM" + file},
      {"-decomp 600 '" + out.string() + "'", "", "Error! " + out.string() + "/0600.C" + file},
      {"-usecode '" + out.string() + "'", "", "Error! " + out.string() + "/INDEX.LST" + file},
      {"-map '" + out.string() + "'", "", "Error! " + out.string() + "/MAP.BMP" + file},
      {"-test", "TARVELIN_DRIVE_D='" + d.string() + "'",
       "Error! D:\\DISASM\\TXT\\" + second + " = " + d.string() + "/DISASM/TXT/" + second + file},
  };
  // The refusal must be the last thing on the console: a job that went on afterwards would print
  // more, or "done.".
  for (const Case& c : cases) {
    const CommandRun r = run(c.args, c.env);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_TRUE(r.out.ends_with(c.refusal)) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find("done."), std::string::npos) << c.args;
  }
  EXPECT_EQ(readFileBytes(game / "TARVELIN.INI"), own);
  EXPECT_EQ(readFileBytes(backup / "U7MAP"), own);
  size_t inBak = 0;
  // Counts regular files only, as the directories were made by the test itself.
  for (const auto& e : fs::recursive_directory_iterator(bak)) inBak += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(inBak, 1u) << "nothing was written into TARVELIN.BAK";
  EXPECT_FALSE(fs::exists(game / "Tarvelin.New"));
  // The links must still be links. A job that wrote a new file and moved it into place would leave
  // TARVELIN.INI alone but replace the link.
  for (const auto& e : fs::directory_iterator(out)) EXPECT_TRUE(fs::is_symlink(e.path())) << e.path();
  EXPECT_TRUE(fs::is_symlink(d / "DISASM" / "TXT" / second));
  EXPECT_TRUE(fs::exists(d / "DISASM" / "TXT" / (hex(ids[0], 4) + ".TXT"))) << "the function before was written";

  // A game archive's members that name the program's files are left out, the others unpacked.
  const Bytes schedule = readFileBytes(gamedat() / "SCHEDULE.DAT");
  writeFlexFile(staticDir() / "OWN.FLX", {member("tarvelin.ini", schedule), member("TARVELIN.CFG", schedule),
                                          member("schedule.dat", schedule)});
  CommandRun r = run("-extract OWN.FLX '" + g + "'");
  // Unlike an unsafe member name, one that names the program's own file makes the job end with 1,
  // though the remaining members are still unpacked.
  EXPECT_EQ(r.code, 1);
  for (const char* name : {"tarvelin.ini", "TARVELIN.CFG"})
    EXPECT_NE(r.out.find("\r" + std::string(name) + " - Error! Tarvelin's own file, not written\n"), std::string::npos)
        << r.out;
  EXPECT_EQ(readFileBytes(game / "TARVELIN.INI"), own);
  EXPECT_FALSE(fs::exists(game / "TARVELIN.CFG"));
  EXPECT_EQ(readFileBytes(game / "schedule.dat"), schedule);
  // In the working directory only its TARVELIN.CFG and TARVELIN.LOG are the program's.
  r = run("-extract OWN.FLX '" + work.str() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\rTARVELIN.CFG - Error! Tarvelin's own file, not written\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
  // The same member is refused beside the game but is an ordinary file here, so it must have been
  // unpacked.
  EXPECT_EQ(readFileBytes(work / "tarvelin.ini"), schedule);
}

// Through the program itself: a job that fails or finds faults exits 1 with its console lines as
// they are, and a misspelt switch is named on standard error and skipped.
TEST_P(BatchJobsAnyEdition, FailedJobsExit1AndUnknownSwitchesAreNamed) {
  CommandRun r = run("-disasm 7FFF '" + work.str() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "** Disassembling usecode function **\nDisassembling function 7FFF\nError! Invalid function number\n");
  r = run("-DECOMP 7FFF '" + work.str() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "** Decompiling usecode function **\nError! Invalid function number\n");

  const std::string cmd = std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' -chek --headless -check";
  // The brackets keep these redirections to the program alone: standard error goes into a file to
  // be compared whole, and the job's lines are dropped.
  CommandRun skipped = runCommand("(" + cmd + " 2>'" + (work / "err.txt").string() + "' >/dev/null)");
  EXPECT_EQ(skipped.code, 0) << "the check after the misspelt switch runs";
  EXPECT_EQ(readFileText(work / "err.txt"), "Unknown switch -chek (tarvelin --help lists them)\n");
}

}  // namespace

namespace {

// A standard output that does not take the program's lines (a full disk, a pipe whose reader is
// gone while SIGPIPE is ignored) is said once on standard error, and a run that would have ended
// with 0 ends with the error's code; a run that ends otherwise keeps its code. The job itself ran
// to its end, and a standard output that is closed is never a game file.
TEST_P(BatchJobsAnyEdition, AStandardOutputThatCannotBeWrittenIsAFailureSaidOnce) {
  const std::string bin = std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' ";
  // A picture of the whole game before the runs, compared at the end: console text must not have
  // landed in a game file whose descriptor took the place of a closed one.
  const auto files = gameTree(game);
  // The exit code and the number in the message are the system's error number: 28 for no space,
  // which every write to /dev/full gives, 32 for a broken pipe, 9 for a bad descriptor.
  const std::string full = "Runtime error 28: cannot write standard output (No space left on device)\n";
  const std::string gone = "Runtime error 32: cannot write standard output (Broken pipe)\n";
  const struct {
    std::string args, into, report;
    int code;
  } cases[] = {
      {"-check", ">/dev/full", full, 28},
      {"-map '" + work.str() + "'", ">/dev/full", full, 28},
      {"--diff '" + game.string() + "'", ">/dev/full", full, 28},
      {"--find 'kind=container'", ">/dev/full", full, 28},
      {"--journal", ">/dev/full", full, 28},
      {"--help", ">/dev/full", full, 28},
      {"--version", ">/dev/full", full, 28},
      {"-disasm 7FFF '" + work.str() + "'", ">/dev/full", full, 1},  // refused: its own code
      {"-check", ">&5", gone, 32},
      // Closed: no file that the program opens takes its number and the console's text.
      {"-check", ">&-", "Runtime error 9: cannot write standard output (Bad file descriptor)\n", 9},
      {"-check", ">/dev/null <&- 2>&-", "", 0},
      {"-check", ">'" + (work / "check.txt").string() + "'", "", 0},
  };
  // In the script the fifo is first opened both ways as descriptor 4, because opening it for
  // writing alone would wait for a reader. Closing 4 afterwards takes away the sole reader, so
  // writes to 5 fail.
  for (const auto& c : cases) {
    // Descriptor 5: a pipe whose reader is gone before the program starts. SIGPIPE is ignored, as
    // a parent may leave it.
    const std::string script = "rm -f p; mkfifo p; exec 4<>p 5>p 4<&-; trap '' PIPE; " + bin + c.args + " </dev/null " + c.into + "; echo \"code ${PIPESTATUS[0]}\" >&2";
    writeFileBytes(work / "out.sh", {script.begin(), script.end()});
    const CommandRun r = runCommand("bash '" + (work / "out.sh").string() + "'");
    // Standard output is redirected in every case, so what arrives here is standard error and the
    // script's code line. Comparing it whole shows that the failure was reported once and not for
    // each line.
    EXPECT_EQ(r.out, c.report + "code " + std::to_string(c.code) + "\n") << c.args << " " << c.into;
  }
  EXPECT_TRUE(gameTree(game) == files);
  // Written by the -map case, whose console lines all went to the full device.
  EXPECT_TRUE(fs::exists(work / "MAP.BMP")) << "the job ran to its end";
  EXPECT_TRUE(readFileText(work / "check.txt").ends_with("done.\n"));
}

}  // namespace
