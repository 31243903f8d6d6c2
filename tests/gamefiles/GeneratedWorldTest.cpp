// The game-file objects read every file of the generated installations of both editions.
#include <gtest/gtest.h>

#include <functional>

#include "GameFixture.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "shell/Asserts.h"
#include "shell/Common.h"

namespace {

using Edition = std::tuple<const char*, const char*>;  // edition, size

// Loads one generated installation through the modules' own start functions before each test. The
// members are constructed before SetUp runs, so con_ is in place to record the loading messages.
class GeneratedWorld : public ::testing::TestWithParam<Edition> {
 protected:
  // The reset clears what an earlier test left, and the directory is set before anything is loaded
  // from it. The order of the start calls shows in the console text that StartsWithoutAFailedCheck
  // compares.
  void SetUp() override {
    resetGameState();
    world_ = generatedWorld(std::get<0>(GetParam()), std::get<1>(GetParam()), 1);
    setmainDir(world_.string());
    loadMapCoords();
    startTFA();
    startTexts();
    startIRegFile();
    startNPCs();
    startChnkFile();
    startRegsFile();
  }
  // Closes in the reverse order of the start calls; the modules without a done call here are left
  // to resetGameState.
  void TearDown() override {
    doneRegsFile();
    doneChnkFile();
    doneTexts();
    resetGameState();
  }
  bool serpent() const { return std::string(std::get<0>(GetParam())) == "si"; }

  TempDir work_{true};  // TARVELIN.LOG goes here
  RecordingConsole con_;
  fs::path world_;
};

TEST_P(GeneratedWorld, StartsWithoutAFailedCheck) {
  // The whole output must match, so an extra message fails the test as well as a missing one.
  EXPECT_EQ(con_.out,
            "Loading MAPCOORDS.DAT\nLoading TFA.DAT\nLoading TEXT.FLX\nLoading ITEMNODE.DAT\nLoading U7NBUF.DAT\n"
            "Loading U7IBUF.DAT\nLoading U7CHUNKS\nLoading U7MAP\n");
  EXPECT_EQ(U7Files::isSerpent, serpent());
  EXPECT_EQ(Common::posX, U7Files::avatarX);
  EXPECT_EQ(Common::posY, U7Files::avatarY);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, MapAndChunkTemplatesFollowTheirRules) {
  for (int r = 0; r < NB_REGIONS; ++r) {
    const TRegion& region = *RegsFile::regionsFile->get(static_cast<TRegionID>(r));
    for (const auto& row : region)
      for (uint16_t id : row) ASSERT_LT(id, NB_CHUNK_TEMPLATES) << r;
  }
  for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c) {
    const TChunk& chunk = *ChnkFile::chunksFile->get(static_cast<TChunkID>(c));
    for (const auto& row : chunk)
      for (uint16_t id : row) ASSERT_TRUE(isChunkShape(id)) << c;
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, FixedItemsAreWholeEntriesOfStaticShapes) {
  size_t items = 0;
  for (int r = 0; r < NB_REGIONS; ++r) {
    TIFixFile fix(static_cast<TRegionID>(r));
    ASSERT_EQ(fix.getCount(), 256u);
    for (uint8_t y = 0; y < 16; ++y) {
      for (uint8_t x = 0; x < 16; ++x) {
        MemBlock list;
        uint16_t len = 0;
        fix.getItems(x, y, list, len);
        // len counts bytes and an entry takes 4, so 12 gives three items. The running total shows
        // at the end that the loops met items at all.
        for (uint16_t i = 0; i < len / 4; ++i, ++items) ASSERT_TRUE(isStaticShape(fixItemAt(list, i).shapeID));
      }
    }
  }
  EXPECT_GT(items, 0u);
  EXPECT_FALSE(Asserts::gotAssert);
}

// Walks a region with the rules of the integrity check: entry lengths fit the shape class (a
// static shape may stand among the game items in a 6-byte entry), outer items lie in their chunk,
// contained ones carry the contained mark in their lift byte.
struct RegionWalk {
  TIRegFile& ireg;
  size_t entries = 0, contained = 0;
  void contents() {
    TRegItem item;
    while (ireg.readInner(item) != END_OF_CONTENT) {
      ++entries;
      ++contained;
      // Both bits must be set and the others are free: 0x16 passes, 0x04 does not.
      EXPECT_EQ(item.data[liftByteIndex(item) - 1] & 0x06, 0x06);
      if (ireg.hasContent(item)) contents();
    }
  }
  void run() {
    TRegItem item;
    for (int chunk = 0; chunk < 256; ++chunk) {
      while (ireg.readOuter(item) != END_OF_CHUNK) {
        ++entries;
        uint8_t want = getRegItemSize(item.shapeID);
        EXPECT_EQ(item.len, want == 0 ? ITEM6 : want);
        // The high nibble of X is the chunk's column and that of Y its row: chunk 18 wants 2 and
        // 1.
        EXPECT_EQ(item.X >> 4, chunk % 16);
        EXPECT_EQ(item.Y >> 4, chunk / 16);
        if (ireg.hasContent(item)) contents();
      }
    }
  }
};

TEST_P(GeneratedWorld, EveryRegionFileReadsToItsEnd) {
  size_t entries = 0, contained = 0;
  for (int r = 0; r < NB_REGIONS; ++r) {
    TIRegFile ireg;
    ireg.initReg(static_cast<TRegionID>(r));
    RegionWalk walk{ireg};
    walk.run();
    entries += walk.entries;
    contained += walk.contained;
    // After 256 chunks the reader must be back at position 0, which stands here for a file read to
    // its end.
    EXPECT_EQ(ireg.pos, 0);
  }
  EXPECT_GT(entries, 0u);
  EXPECT_GT(contained, 0u);
  EXPECT_FALSE(Asserts::gotAssert);
}

// An entry as both forms must agree on it: the X and Y of contained items (a parent reference in
// the buffer) and the content word of containers (a reference in the buffer) left out.
Bytes comparable(const TRegItem& item, bool contained, bool container) {
  Bytes b = readBytes(item);
  // readBytes puts the length at index 0, so X and Y are at 1 and 2 and the content word at 5 and
  // 6.
  if (contained) b[1] = b[2] = 0;
  if (container) b[5] = b[6] = 0;
  return b;
}

void collect(TIRegFile& ireg, bool buffer, std::vector<Bytes>& out) {
  TRegItem item;
  std::function<void(bool)> list = [&](bool inner) {
    for (;;) {
      uint8_t len = inner ? ireg.readInner(item) : ireg.readOuter(item);
      if (len == END_OF_CHUNK || len == END_OF_CONTENT) break;
      // One item is shared by all levels of the recursion, so has and skip are worked out before
      // list(true) overwrites it.
      bool has = ireg.hasContent(item);
      // Drops what is not expected in the other form: from the file, shapes without an entry size;
      // from the buffer, outer NPC bodies.
      bool skip = (!buffer && getRegItemSize(item.shapeID) == 0) || (buffer && !inner && isNPC(item.shapeID));
      if (!skip) out.push_back(comparable(item, inner, isContainer(item.shapeID)));
      // The contents of a dropped container go with it, or the next read could land inside them.
      if (has && skip) ireg.skipContent();
      if (has && !skip) list(true);
    }
  };
  // No chunk marks are recorded, so the comparison covers the entries and their order, not where a
  // chunk ends.
  for (int chunk = 0; chunk < 256; ++chunk) list(false);
}

TEST_P(GeneratedWorld, BufferedRegionsHoldTheItemsOfTheirRegionFiles) {
  int buffered = 0;
  for (TRegionID region : IRegFile::itemNode.regionIDs) {
    if (region >= NB_REGIONS) continue;
    ++buffered;
    TIRegFile file, buf(region);
    file.initReg(region);
    // Without this the test could compare the file with itself.
    ASSERT_TRUE(buf.isBuffer());
    std::vector<Bytes> fromFile, fromBuffer;
    collect(file, false, fromFile);
    collect(buf, true, fromBuffer);
    EXPECT_EQ(fromBuffer, fromFile) << int(region);
    EXPECT_FALSE(fromFile.empty());
  }
  EXPECT_EQ(buffered, 4);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, NPCBodiesLieInTheRegionsOfTheTable) {
  TIRegFile ireg;
  ireg.initIBuf();
  int bodies = 0, without = 0, inventories = 0;
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    TRegItem item;
    bool found = getNPCitem(n, ireg, item);
    // The table and the lookup must agree both ways: an NPC has a body exactly when it has a
    // region.
    EXPECT_EQ(found, NPCs::NPCRegion[n] != NO_REGION) << n;
    if (!found) {
      ++without;
      continue;
    }
    ++bodies;
    EXPECT_EQ(item.info12.owned, NPCs::NPCRegion[n]);
    EXPECT_LT(NPCs::NPCRegion[n], NB_REGIONS);
    if (ireg.hasContent(item)) {
      ++inventories;
      while (ireg.readInner(item) != END_OF_CONTENT) {
        // Skipping a nested list keeps the loop on the outer one, so the END_OF_CONTENT that stops
        // it is that of the NPC's own contents. item is overwritten here, so the owner check has
        // to come earlier.
        if (ireg.hasContent(item)) ireg.skipContent();
      }
    }
    EXPECT_FALSE(getNPCname(n).empty()) << n;
  }
  EXPECT_GT(bodies, 0);
  EXPECT_GT(without, 0);
  EXPECT_GT(inventories, 0);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, ShapeNamesAndTheEditionsTexts) {
  bool slashForm = false, accented = false;
  for (int s = 0; s < NB_SHAPES; ++s) {
    // getShapeTitle14 takes no argument; the shape reaches it through this shared variable.
    Common::shapeType = static_cast<int16_t>(s);
    std::string title = getShapeTitle14();
    ASSERT_EQ(title.size(), SHAPE_TITLE);
    std::string name = getText(static_cast<uint16_t>(s));
    slashForm |= !name.empty() && name[0] == '/';
    // char may be signed, and 0xE9 would then be negative and never reach 0x80; the cast prevents
    // that.
    for (char c : title) accented |= static_cast<uint8_t>(c) >= 0x80;
  }
  EXPECT_TRUE(slashForm);
  EXPECT_TRUE(accented);
  for (int16_t start : {U7Files::workText_start, U7Files::cheatText_start, U7Files::combatText_start})
    EXPECT_FALSE(getText(static_cast<uint16_t>(start)).empty()) << start;
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, EveryFrameOfTheShapeArchiveReads) {
  TFlxFile shapes("SHAPES.VGA", 'F');
  ASSERT_EQ(shapes.getCount(), uint32_t(NB_SHAPES));
  bool large = false;
  for (uint32_t s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s) {
    uint32_t size = shapes.getSize(s);
    if (size == 0) continue;
    MemBlock head;
    uint32_t total = 0;
    shapes.getHeader(s, head, total);
    ASSERT_EQ(total, size);
    // The first frame begins right after the header of 4 + 4 * frames bytes, so its offset gives
    // the count: 12 / 4 - 1 = 2.
    uint32_t frames = (head.data()[4] | head.data()[5] << 8 | head.data()[6] << 16) / 4 - 1;
    uint32_t sum = 4 + 4 * frames;
    for (uint32_t f = 0; f < frames; ++f) {
      MemBlock frame;
      uint16_t fsize = 0;
      shapes.getFrame(s, f, frame, fsize);
      ASSERT_EQ(fsize, shapes.getFrameSize(s, f)) << s << ":" << f;
      sum += fsize;
    }
    EXPECT_EQ(sum, size) << s;
    large |= size >= 65535;
  }
  EXPECT_TRUE(large) << "the archive holds a record too large for get";
  for (const char* name : {"FACES.VGA", "FONTS.VGA", "XFORM.TBL"}) {
    TFlxFile flx(name, 'F');
    EXPECT_GT(flx.getCount(), 0u) << name;
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_P(GeneratedWorld, PalettesWeightsAndDimensions) {
  TFlxFile palettes("PALETTES.FLX", 'F');
  ASSERT_EQ(palettes.getCount(), 13u);
  palettes.done();
  for (int32_t p = 0; p < 13; ++p) {
    TPalette pal{};
    loadPalette(p, pal);
    // Palette components are 6-bit values, as the VGA takes them.
    for (const TRGB& c : pal) ASSERT_LE(std::max({c.red, c.green, c.blue}), 63);
  }
  int weighed = 0;
  for (TShapeType s = 0; s < NB_SHAPES; ++s) {
    uint8_t w = 0, v = 0;
    getWgtVol(s, w, v);
    weighed += w != 0;
    // The dimensions are not looked at; the call is made so that a failed check inside it shows in
    // gotAssert.
    if (s >= FIRST_OBJECT_SHAPE) getDimXY(s, w, v);
  }
  EXPECT_GT(weighed, 0);
  EXPECT_FALSE(Asserts::gotAssert);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, GeneratedWorld,
                         ::testing::Combine(::testing::Values("bg", "si"), ::testing::Values("small", "full")),
                         [](const auto& info) {
                           // Gives names such as bg_small; googletest accepts only letters, digits
                           // and underscores in them.
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
