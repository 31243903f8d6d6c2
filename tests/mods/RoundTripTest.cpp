// --diff and --apply on generated worlds of both editions, with edits made through the game-file
// operations that the screens use: the list of A -> B laid onto a copy of A gives B, laid onto
// a copy of A with other edits gives both, a second time is refused, and one undo takes it off.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gamefiles/IFixFile.h"
#include "gamefiles/U7Files.h"
#include "mods/WorldModel.h"
#include "shell/Common.h"
#include "support/ModsWorld.h"

namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;

constexpr TShapeType COINS = 190, CHEST = 181, BAG = 183, BREAD = 191, ROCK = 153;

// A place in a region: the packed X, Y bytes of a tile.
struct Place {
  TRegionID region;
  uint8_t x, y;
  int32_t wx() const { return (region % 12) * 256 + x; }
  int32_t wy() const { return (region / 12) * 256 + y; }
};

TRegItem record(TShapeType shape, uint8_t frame, uint8_t x, uint8_t y, uint8_t lift) {
  TRegItem r{};
  r.len = getRegItemSize(shape);
  r.X = x;
  r.Y = y;
  r.shapeID = makeShapeID(shape, frame);
  setLift(r, lift);
  return r;
}

// The region with the largest item file among those that the item buffer does not hold.
TRegionID fileRegion() {
  TRegionID best = 0;
  uint64_t most = 0;
  for (TRegionID r = 0; r < NB_REGIONS; ++r) {
    bool buffered = false;
    for (TRegionID b : IRegFile::itemNode.regionIDs) buffered = buffered || b == r;
    const uint64_t size = fs::file_size(*dosResolve(U7Files::gamedatDir + "U7IREG" + IntToHex(r, 2)));
    if (!buffered && size > most) {
      best = r;
      most = size;
    }
  }
  return best;
}

// The first item of a 6-byte kind that is no NPC in a region, as its place and n-th on the tile.
bool firstSmallItem(TRegionID region, TRegItem& found) {
  TIRegFile ireg(region);
  TRegItem item;
  for (int c = 0; c < CHUNKS_PER_REGION; ++c) {
    ireg.jumpToChunk(static_cast<uint8_t>(c % 16), static_cast<uint8_t>(c / 16));
    while (ireg.readOuter(item) != END_OF_CHUNK) {
      if (item.len == ITEM6 && !isNPC(item.shapeID)) {
        found = item;
        return true;
      }
      if (ireg.hasContent(item)) ireg.skipContent();
    }
  }
  return false;
}

// A container with contents, added to a region with a bag inside it holding bread.
void addFilledChest(TRegionID region, uint8_t x, uint8_t y, uint8_t quality) {
  TRegItem chest = record(CHEST, 0, x, y, 0);
  chest.info12.owned = region;
  chest.info12.quality = quality;
  ASSERT_EQ(addGameItem(region, chest), editDone);
  TIRegFile ireg(region);
  TRegItem probe;
  ASSERT_TRUE(findTileItem(ireg, x, y, 1, probe));
  ireg.backItem(probe);
  const uint32_t at = ireg.saveState();
  ireg.done();
  TRegItem coins = record(COINS, 1, 0, 0, 0);
  coins.data[4] |= 6;
  coins.info6.quality = 40;
  ASSERT_EQ(addContainedItem(region, at, -1, coins), editDone);
  TRegItem bag = record(BAG, 0, 0, 0, 0);
  bag.data[9] |= 6;
  ASSERT_EQ(addContainedItem(region, at, -1, bag), editDone);
  // The bag is the second entry: its own contents.
  TIRegFile again(region);
  ASSERT_TRUE(findTileItem(again, x, y, 1, probe));
  again.skipItem();
  const uint32_t bagAt = again.saveState();
  again.done();
  TRegItem bread = record(BREAD, 0, 0, 0, 0);
  bread.data[4] |= 6;
  ASSERT_EQ(addContainedItem(region, bagAt, -1, bread), editDone);
}

class RoundTrip : public ::testing::TestWithParam<const char*> {
 public:
  TempDir work{true};
  fs::path a = work / "a", b = work / "b";

  void SetUp() override {
    resetGameModules();
    copyTree(generatedWorld(GetParam()), a);
    copyTree(a, b);
  }
  void TearDown() override { resetGameModules(); }
  bool serpent() const { return std::string(GetParam()) == "si"; }

  // One set of edits of every kind the editor makes.
  void editWorld(const fs::path& dir) {
    OpenGame g(dir);
    const TRegionID buf = IRegFile::itemNode.regionIDs[0], file = fileRegion();
    // A slot and a tile painted.
    TRegion* region = RegsFile::regionsFile->get(buf);
    (*region)[2][3] = static_cast<uint16_t>((*region)[2][3] + 1);
    RegsFile::regionsFile->modify();
    TChunk* chunk = ChnkFile::chunksFile->get(77);
    (*chunk)[4][5] = makeShapeID(3, 0);
    ChnkFile::chunksFile->modify();
    // A static item added to the end of a chunk's list, another's first entry removed.
    {
      TIFixFile fix(file);
      MemBlock rec;
      uint16_t len = 0;
      fix.getItems(1, 1, rec, len);
      std::vector<uint8_t> list(rec.data(), rec.data() + len);
      list.insert(list.end(), {0x45, 2, static_cast<uint8_t>(ROCK), 0});
      ASSERT_TRUE(fix.replace(17, list));
      for (uint32_t c = 0; c < 256; ++c)
        if (fix.getSize(c) >= 8) {
          fix.getItems(static_cast<uint8_t>(c % 16), static_cast<uint8_t>(c / 16), rec, len);
          std::vector<uint8_t> cut(rec.data() + 4, rec.data() + len);
          ASSERT_TRUE(fix.replace(c, cut));
          break;
        }
    }
    // Game items: a filled chest in each storage form, an item moved from the buffer into a
    // region file, one deleted, one's quality changed.
    addFilledChest(buf, 0x33, 0x44, 7);
    addFilledChest(file, 0x55, 0x66, 9);
    TRegItem small;
    ASSERT_TRUE(firstSmallItem(file, small));
    TRegItem gone;
    TItemContent none;
    ASSERT_EQ(deleteGameItem(file, small.X, small.Y, 1, false, gone, none), editDone);
    ASSERT_TRUE(firstSmallItem(buf, small));
    TRegItem moved = small;
    moved.X = 0x12;
    moved.Y = 0x34;
    ASSERT_EQ(moveGameItem(buf, small.X, small.Y, 1, file, moved), editDone);
    ASSERT_TRUE(firstSmallItem(buf, small));
    {
      TIRegFile ireg(buf);
      TRegItem probe;
      ASSERT_TRUE(findTileItem(ireg, small.X, small.Y, 1, probe));
      ireg.backItem(probe);
      probe.info6.quality = static_cast<uint8_t>(probe.info6.quality + 3);
      ASSERT_EQ(ireg.changeItem(probe), editDone);
    }
    // An NPC with a body moved and renamed; another's strength.
    TIRegFile ibuf;
    ibuf.initIBuf();
    TRegItem body;
    TNpcID npc = 1;
    while (!getNPCitem(npc, ibuf, body)) ++npc;
    ibuf.jumpToRef(getNPC(npc)->ref);
    ibuf.readOuter(body);
    ibuf.backItem(body);
    body.X = static_cast<uint8_t>(body.X + 1);
    ASSERT_EQ(ibuf.changeItem(body), editDone);
    ibuf.done();
    refreshNPCRegion(npc);
    TBufNPC rec = *getNPC(npc);
    NameToNPC(rec, "Renamed");
    setNPC(npc, &rec);
    rec = *getNPC(npc + 1);
    rec.strength = static_cast<uint8_t>((rec.strength & 0xE0) | ((rec.strength + 1) & 0x1F));
    setNPC(static_cast<TNpcID>(npc + 1), &rec);
    // Shape attributes, a name, a shape record replaced by another's.
    uint8_t t1, t2, t3, t4;
    getTFA(COINS, t1, t2, t3, t4);
    setTFA(COINS, t1 ^ 0x10, t2, static_cast<uint8_t>((t3 & 0xF8) | 3), t4);
    setWgtVol(COINS, 9, 8);
    setDimXY(COINS, 0x13, 0x02);
    setText("renamed coins", COINS);
    TFlxFile shapes("SHAPES.VGA", 'F');
    MemBlock rock;
    uint32_t size = 0;
    shapes.getL(ROCK, rock, size);
    ASSERT_TRUE(shapes.replace(BREAD, rock.span().first(size)));
    // A file the lists carry whole.
    std::vector<uint8_t> flags = readWholeFile(U7Files::gamedatDir + "FLAGINIT");
    flags.push_back(0x5A);
    replaceFile(U7Files::gamedatDir + "FLAGINIT", flags.data(), flags.size());
  }
};

// The files that an application may leave other than in the game it copies: the item buffer's
// blocks and directory.
Tree withoutLayout(Tree t) {
  t.erase("GAMEDAT/U7IBUF.DAT");
  t.erase("GAMEDAT/ITEMNODE.DAT");
  return t;
}

}  // namespace

TEST_P(RoundTrip, AListLaidOntoACopyGivesTheOtherGameAndOneUndoTakesItOff) {
  editWorld(b);
  const std::string list = diffText(b, a);
  for (const char* verb : {"\r\nslot ", "\r\ntile ", "\r\nstatic + ", "\r\nstatic - ", "\r\nitem + ", "\r\nitem - ",
                           "\r\nitem ~ ", "\r\nbody ~ ", "\r\nnpc ", "\r\nshape ", "\r\nrecord ", "\r\nfile "})
    EXPECT_NE(list.find(verb), std::string::npos) << verb << " in\n" << list;

  const fs::path c = work / "c";
  copyTree(a, c);
  const Tree before = gameTree(c);
  TApplyResult r = applyText(c, list);
  ASSERT_TRUE(r.done) << problemsText(r.conflicts) << (r.failure ? problemText(*r.failure) : "") << "\n" << list;
  EXPECT_EQ(diffText(b, c), emptyList(serpent())) << "what the two games still differ in";
  EXPECT_TRUE(withoutLayout(gameTree(c)) == withoutLayout(gameTree(b))) << "files other than the item buffer differ";

  // Once more: every removal and change is refused, and nothing is written; one undo gives the
  // copy back byte for byte.
  expectRefusedAgainThenUndone(c, list, 5, before);
}

INSTANTIATE_TEST_SUITE_P(Editions, RoundTrip, ::testing::Values("bg", "si"));

// Where a file is not what its format makes it, the list carries it as a record or whole, and the
// copy gets its bytes.
TEST_P(RoundTrip, FilesThatAreNotWhatTheirFormatSaysAreCarriedWhole) {
  struct Case {
    const char* what;
    std::string file;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* line;
  };
  const Case cases[] = {
      {"a shape attribute file cut short", "STATIC/WGTVOL.DAT", [](auto& b) { b.resize(b.size() - 7); },
       "\r\nfile STATIC\\WGTVOL.DAT "},
      {"a static list of no whole entries", "STATIC/U7IFIX00",
       [](auto& b) {
         // Record 0 grows by two bytes at the end of the archive, its size no multiple of 4.
         b.insert(b.end(), {0xAB, 0xCD});
         uint32_t start = static_cast<uint32_t>(b.size() - 2);
         std::memcpy(&b[128], &start, 4);
         uint32_t size = 2;
         std::memcpy(&b[132], &size, 4);
       },
       "\r\nrecord STATIC\\U7IFIX00 0000 "},
      {"a file of no format", "GAMEDAT/SCHEDULE.DAT", [](auto& b) { b.push_back(9); }, "\r\nfile GAMEDAT\\SCHEDULE.DAT "},
      {"a region file cut short", "GAMEDAT/U7IREG1D", [](auto& b) { b.resize(b.size() / 2); },
       "\r\nfile GAMEDAT\\U7IREG1D "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(b);
    copyTree(a, b);
    std::vector<uint8_t> bytes = readFileBytes(b / c.file);
    c.change(bytes);
    writeFileBytes(b / c.file, bytes);
    const std::string list = diffText(b, a);
    EXPECT_NE(list.find(c.line), std::string::npos) << list;
    const fs::path copy = work / "copy";
    fs::remove_all(copy);
    copyTree(a, copy);
    TApplyResult r = applyText(copy, list);
    ASSERT_TRUE(r.done) << problemsText(r.conflicts);
    EXPECT_EQ(readFileBytes(copy / c.file), bytes);
    EXPECT_EQ(diffText(b, copy), emptyList(serpent()));
  }
}
