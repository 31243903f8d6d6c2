// The program's own game-file classes read a generated world without a failed check: the
// generator and the readers were written apart, from the same layouts.

#include <gtest/gtest.h>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/flxFiles.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

constexpr int CANDLE = 194, HEARTH = 167, DRAGON = 219;

// Each test ends by expecting Asserts::gotAssert to be false, so a check that fails inside the
// readers fails the test even when the values that came back look right.
class ProgramReads : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    RecordingConsole console;
    world = generatedWorld("bg", "full", 1);
    // The main directory is set before the start calls, so that they work on the generated world.
    setmainDir(world.string());
    startTFA();
    startTexts();
    startIRegFile();
    startNPCs();
  }
  void TearDown() override {
    doneTexts();
    resetShellState();
  }
  fs::path world;
};

TEST_F(ProgramReads, TemplatesAndFixedItemsHoldTheirClassesOfShapes) {
  TChunksFile chunks;
  chunks.init();
  for (TChunkID id = 0; id < 3072; ++id) {
    const TChunk& c = *chunks.get(id);
    for (const auto& row : c)
      for (const auto& tile : row) ASSERT_TRUE(isChunkShape(tile)) << "template " << id;
  }
  chunks.done();
  for (TRegionID r = 0; r < 144; ++r) {
    TIFixFile fix(r);
    for (uint8_t cy = 0; cy < 16; ++cy)
      for (uint8_t cx = 0; cx < 16; ++cx) {
        MemBlock items;
        uint16_t len = 0;
        // len comes back in bytes and a fixed item takes 4 of them, so a len of 12 means three
        // items.
        fix.getItems(cx, cy, items, len);
        for (uint16_t i = 0; i < len / 4; ++i) ASSERT_TRUE(isStaticShape(fixItemAt(items, i).shapeID)) << int(r);
      }
    fix.done();
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ProgramReads, NamesReadBackThroughTheTextRules) {
  Common::shapeType = CANDLE;
  // getShapeTitle14 takes no argument; it works on Common::shapeType, which must be set first. The
  // title is padded with blanks to 14 characters, here 6 letters and 8 blanks.
  EXPECT_EQ(getShapeTitle14(), "candle        ");
  Common::shapeType = HEARTH;
  // The literal is split because a hex escape takes in all hex digits that follow, and the e after
  // \x82 would otherwise become part of it.
  EXPECT_EQ(getShapeTitle14(), "chemin\x82" "e      ");
  EXPECT_EQ(getText(static_cast<uint16_t>(1536)), "Combat");
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ProgramReads, TheLargeShapeIsReadFrameByFrame) {
  TFlxFile shapes("SHAPES.VGA", 'F');
  uint32_t total = shapes.getSize(DRAGON), sum = 0;
  // A record of more than 70000 bytes cannot be measured in 16 bits, so this shape shows that
  // sizes and offsets are handled in wider numbers.
  ASSERT_GT(total, 70000u);
  MemBlock head;
  uint32_t size = 0;
  shapes.getHeader(DRAGON, head, size);
  // Bytes 4 and 5 hold the low half of the first frame's offset, which is also where the offset
  // table ends. Before it lie one 4-byte size field and 4 bytes per frame, so an offset of 40
  // gives 40 / 4 - 1 = 9 frames.
  uint32_t frames = (head.data()[4] | (head.data()[5] << 8)) / 4 - 1;
  for (uint32_t f = 0; f < frames; ++f) {
    MemBlock frame;
    uint16_t len = 0;
    shapes.getFrame(DRAGON, f, frame, len);
    EXPECT_EQ(len, shapes.getFrameSize(DRAGON, f));
    sum += len;
  }
  // The frames, the size field and the offset table together must make up the whole record, with
  // no byte left over or counted twice.
  EXPECT_EQ(sum + 4 + 4 * frames, total);
  shapes.done();
  EXPECT_FALSE(Asserts::gotAssert);
}

// One item as both storage forms agree on it: its place in the stream, shape and lift byte.
struct Seen {
  // 0 for items at chunk level, one more for each container around the item.
  int depth;
  uint8_t len;
  uint16_t shape;
  uint8_t liftByte;
  bool operator==(const Seen&) const = default;
};

// Reads a region's whole stream; NPC bodies (with their inventories) and static shapes are
// left out, since the region file keeps neither.
void walkStream(TIRegFile& ireg, std::vector<Seen>& out, bool inner, int depth) {
  TRegItem item;
  // The limit applies to each level of the walk and turns a stream without an end mark into a test
  // failure instead of an endless loop.
  for (int guard = 0; guard < 100000; ++guard) {
    uint8_t len = inner ? ireg.readInner(item) : ireg.readOuter(item);
    if (inner && len == END_OF_CONTENT) return;
    if (!inner && len == END_OF_CHUNK) {
      if (ireg.pos == 0) return;  // the 256th chunk ended
      continue;
    }
    bool keep = !isNPC(item.shapeID) && !isStaticShape(item.shapeID);
    if (keep) out.push_back({depth, len, static_cast<uint16_t>(item.shapeID), item.data[liftByteIndex(item) - 1]});
    if (!ireg.hasContent(item)) continue;
    // Contents follow their container directly in the stream, so they must be walked or skipped
    // before the next read; otherwise they would be taken for items of this level.
    if (keep) walkStream(ireg, out, true, depth + 1);
    else ireg.skipContent();
  }
  ADD_FAILURE() << "the stream does not end";
}

TEST_F(ProgramReads, BothStorageFormsOfEveryRegionReadToTheirEnd) {
  int buffered = 0;
  size_t items = 0, deepest = 0;
  for (TRegionID r = 0; r < 144; ++r) {
    std::vector<Seen> file, current;
    TIRegFile reg;
    // initReg reads the region file, while the constructor with a region number, used below, may
    // choose the item buffer instead; isBuffer tells which it was. For a buffered region this
    // compares the two storage forms.
    reg.initReg(r);
    walkStream(reg, file, false, 0);
    reg.done();
    TIRegFile cur(r);
    walkStream(cur, current, false, 0);
    buffered += cur.isBuffer();
    cur.done();
    EXPECT_TRUE(file == current) << "region " << int(r) << ": the buffer and the region file hold other items";
    items += file.size();
    for (const Seen& s : file) deepest = std::max(deepest, static_cast<size_t>(s.depth));
  }
  EXPECT_EQ(buffered, 4);
  EXPECT_GT(items, 300u);
  // A depth of 3 is an item inside three nested containers, so the recursion is exercised and not
  // just the chunk level.
  EXPECT_GE(deepest, 3u);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ProgramReads, EveryBodyIsFoundInTheRegionItStandsIn) {
  TIRegFile ibuf;
  ibuf.initIBuf();
  int bodies = 0;
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    TRegItem item;
    bool found = getNPCitem(n, ibuf, item);
    // A ref of 0 marks an NPC without a body: the search must find nothing and the region table
    // must say NO_REGION. For the others the search has to succeed.
    if (getNPC(n)->ref == 0) {
      EXPECT_FALSE(found);
      EXPECT_EQ(NPCs::NPCRegion[n], NO_REGION);
      continue;
    }
    ASSERT_TRUE(found) << "NPC " << n;
    // The owned field of a body holds its region number, which must agree with the table kept in
    // NPCs.
    EXPECT_EQ(NPCs::NPCRegion[n], item.info12.owned) << "NPC " << n;
    EXPECT_LT(NPCs::NPCRegion[n], 144);
    ++bodies;
  }
  ibuf.done();
  EXPECT_GT(bodies, 50);
  EXPECT_FALSE(Asserts::gotAssert);
}

}  // namespace
