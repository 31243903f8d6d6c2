/*
 * Checks that the item cursor reads one region alike from its U7IREG file and from the linked
 * blocks of the item buffer. sampleWorld builds both encodings together with the expected entries
 * and block references, and Installed writes them to a game directory and loads them. Several
 * tests then run the same steps on fileForm() and bufferForm() and compare the results with
 * world.stream. The cursors share IRegFile::itemNode, whose regionIDs decide which form a region
 * number opens. Tests index stream and itemRefs by number, so an item added to sampleWorld can
 * shift those indexes.
 */
#include "gamefiles/IRegFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "GameFixture.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/U7Files.h"

namespace {

// The file name U7IREG25 in Installed is this number in hex, so the two must change together.
constexpr TRegionID REGION = 0x25;
// Not the first slot, so that code which ignored the slot and used slot 0 would fail.
constexpr int SLOT = 2;

FixtureItem coin(uint8_t x, uint8_t y, uint8_t q) { return {entry6(x, y, SH_COIN, 0x30, q), {}}; }
// A block that stands in the buffer's lists but is no item. Readers pass over it, and it has no
// entry in world.stream and no index in itemRefs.
FixtureItem ghost(uint8_t x, uint8_t y) { return {entry6(x, y, SH_STATIC, 0, 0), {}, true}; }

// A region with every kind of entry: nested containers, an empty container, a container whose
// only block is no item, a spellbook, an egg, an NPC with inventory, and blocks that are no items
// in the chunk lists.
ItemWorld sampleWorld() {
  ItemWorld w;
  // Tests count on this order. In stream the first coin is 0, the chest 1, its contents 2 to 11
  // with their end markers, and the egg 12. itemRefs has no markers, so there the chest's last
  // entry is 8 and the egg 9.
  w.chunks[0] = {
      coin(0x01, 0x02, 1),
      {entry12(0x03, 0x04, SH_CHEST, 0, 0x40),
       {coin(0, 0, 2),
        {entry18(0, 0, SH_BOOK, 0x60), {}},
        {entry12(0, 0, SH_CHEST, 0, 0x70), {coin(0, 0, 3), {entry12(0, 0, SH_CHEST, 0, 0x78), {coin(0, 0, 9)}}}},
        {entry12(0, 0, SH_CHEST, 0, 0x80), {}}}},
      ghost(0x05, 0x06),
      {entry12(0x07, 0x08, SH_EGG, 0x1234, 0x90), {}},
      {entry12(0x09, 0x0A, SH_CHEST, 0, 0xA0), {ghost(0, 0)}},
  };
  // Chunk 17 is column 1, row 1. It starts with a block that is no item, so even the first read of
  // the chunk has to pass one over.
  w.chunks[17] = {ghost(0x11, 0x11),
                  {entry12(0x12, 0x13, SH_NPC, 0, 0xB0), {coin(0, 0, 4), coin(0, 0, 5)}},
                  {entry18(0x1E, 0x1F, SH_BOOK, 0xC0), {}}};
  // X 0x53 and Y 0x36 give column 5 and row 3, so the chunk is 3 * 16 + 5 = 0x35. Two coins share
  // a tile with another between them, for the repeated search.
  w.chunks[0x35] = {coin(0x53, 0x36, 6), coin(0x54, 0x37, 7), coin(0x53, 0x36, 8)};
  // An item in the last chunk, just before pos wraps to 0.
  w.chunks[255] = {coin(0xFF, 0xFF, 10)};
  w.build();
  return w;
}

// The sample world installed as region REGION, in its U7IREG file and in slot SLOT of the buffer.
struct Installed {
  GameDir game;
  ItemWorld world = sampleWorld();
  // The files must be there before the two start calls read them. The world is a member with an
  // initializer, so it is already built when this body runs.
  Installed() {
    game.writeStatic("TFA.DAT", itemTfaBytes());
    game.writeGamedat("U7IREG25", world.ireg);
    game.writeGamedat("U7IBUF.DAT", world.ibuf);
    game.writeGamedat("ITEMNODE.DAT", itemNodeBytes(REGION, SLOT, world.nodes));
    startTFA();
    startIRegFile();
  }
  // The node lists REGION as buffered, so its number alone would open the buffer; initReg opens
  // the U7IREG file regardless.
  TIRegFile fileForm() {
    TIRegFile f;
    f.initReg(REGION);
    return f;
  }
  TIRegFile bufferForm() { return TIRegFile(REGION); }
};

TEST(IRegFile, StartReadsItemNodeAndUpdateNodeWritesItBack) {
  Installed w;
  EXPECT_EQ(w.game.con.out, "Loading TFA.DAT\nLoading ITEMNODE.DAT\n");
  auto& node = IRegFile::itemNode;
  EXPECT_EQ(node.firstFree, 0x1230);
  EXPECT_EQ(node.countFree, 7);
  EXPECT_EQ(node.regionIDs[SLOT], REGION);
  EXPECT_EQ(node.curRegion, 0x42);
  EXPECT_EQ(uint16_t(node.regions[SLOT][1][1]), uint16_t(w.world.nodes[1][1]));
  node.regions[SLOT][3][4] = 0x5678;
  UpdateNode();
  Bytes want = itemNodeBytes(REGION, SLOT, w.world.nodes);
  // The tables of the slots start at byte 6 and take 16 * 16 * 2 = 512 bytes each. For slot 2, row
  // 3, column 4 that is 6 + 1024 + 104 = 1134.
  putU16(want, 6 + 512 * SLOT + 2 * (3 * 16 + 4), 0x5678);
  EXPECT_EQ(w.game.readGamedat("ITEMNODE.DAT"), want);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IRegFile, InitChoosesTheBufferForBufferedRegions) {
  Installed w;
  EXPECT_TRUE(w.bufferForm().isBuffer());
  EXPECT_EQ(w.bufferForm().InBuf, &IRegFile::itemNode.regions[SLOT]);
  EXPECT_FALSE(w.fileForm().isBuffer());
  // Region 0x26 is in no slot, so the constructor needs this file; without it, it would throw as
  // for 0x30 below.
  w.game.writeGamedat("U7IREG26", Bytes(256, 0));
  EXPECT_FALSE(TIRegFile(0x26).isBuffer());
  TIRegFile whole(NO_REGION);
  EXPECT_TRUE(whole.isBuffer());
  EXPECT_EQ(whole.InBuf, &IRegFile::itemNode.regions[0]);
  EXPECT_EQ(whole.position(), 0u) << "the whole buffer is not positioned";
  EXPECT_THROW(TIRegFile(0x30), FileError) << "a missing U7IREG file stops the program";
}

TEST(IRegFile, BothFormsGiveTheSameEntries) {
  Installed w;
  TIRegFile file = w.fileForm(), buf = w.bufferForm();
  EXPECT_EQ(walkRegion(file), w.world.stream);
  EXPECT_EQ(walkRegion(buf), w.world.stream);
  // pos has 8 bits, so the end of chunk 255 takes it to 0.
  EXPECT_EQ(file.pos, 0) << "pos wraps after the 256th chunk";
  EXPECT_EQ(buf.pos, 0);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IRegFile, AnEmptyRegionIs256EndsOfChunk) {
  GameDir game;
  game.writeGamedat("U7IREG00", Bytes(256, 0));
  game.writeGamedat("U7IBUF.DAT", Bytes(64, 0));
  // No TFA.DAT is loaded here, which is enough because no entry is ever read. The slot's list
  // heads must still be 0, since 0 stands for an empty chunk.
  IRegFile::itemNode.regionIDs[1] = 1;  // region 1 is buffered, every chunk empty
  for (TRegionID region : {0, 1}) {
    TIRegFile ireg(region);
    TRegItem item;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ireg.readOuter(item), 0) << i;
    EXPECT_EQ(ireg.pos, 0);
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IRegFile, HasContentNeedsAContainerWithItsContentSet) {
  Installed w;
  TIRegFile ireg = w.fileForm();
  // The NPC's content 0x100 has a zero low byte, so looking at one byte would call it empty. The
  // egg has the field set but is no container, and the last entry has a container's shape but only
  // the 6-byte form, without a content field.
  struct Case {
    Bytes entry;
    bool has;
  } cases[] = {{entry12(0, 0, SH_CHEST, 1, 0), true},
               {entry12(0, 0, SH_NPC, 0x100, 0), true},
               {entry12(0, 0, SH_CHEST, 0, 0), false},
               {entry12(0, 0, SH_EGG, 5, 0), false},
               {entry6(0, 0, SH_CHEST, 1, 1), false}};
  for (const auto& c : cases) {
    TRegItem item{};
    // Works because TRegItem begins with the length byte and then has the fields in the order of a
    // file entry. The zeroed item covers what a short entry leaves out.
    std::memcpy(&item, c.entry.data(), c.entry.size());
    EXPECT_EQ(ireg.hasContent(item), c.has) << int(c.entry[0]) << " " << getU16(c.entry, 3);
  }
}

TEST(IRegFile, JumpToChunkAndFindChunkItemInBothForms) {
  Installed w;
  for (bool buffer : {false, true}) {
    TIRegFile ireg = buffer ? w.bufferForm() : w.fileForm();
    TRegItem item;
    ireg.jumpToChunk(5, 3);
    EXPECT_EQ(ireg.pos, 0x35);
    ASSERT_TRUE(ireg.findChunkItem(0x53, 0x36, item));
    EXPECT_EQ(item.info6.quality, 6);
    // Each search goes on from behind the item found last, so calling again finds the next item at
    // the tile.
    ASSERT_TRUE(ireg.findChunkItem(0x53, 0x36, item)) << "the second item at that tile";
    EXPECT_EQ(item.info6.quality, 8);
    EXPECT_FALSE(ireg.findChunkItem(0x53, 0x36, item));
    // The failed search read the end of chunk 0x35, so the cursor is now at the start of the next
    // chunk.
    EXPECT_EQ(ireg.pos, 0x36);
    ireg.jumpToChunk(0, 0);  // backwards
    ASSERT_TRUE(ireg.findChunkItem(0x09, 0x0A, item)) << "past a container and its contents";
    EXPECT_EQ(item.info12.raw[7], 0xA5);
    // The content field is set although its only block is no item, so the chest has contents that
    // give just the end marker. They still have to be skipped or read.
    ASSERT_TRUE(ireg.hasContent(item));
    ireg.skipContent();
    ireg.jumpToChunk(1, 1);
    ASSERT_EQ(ireg.readOuter(item), 12) << "the block that is no item is passed over";
    EXPECT_EQ(uint16_t(item.shapeID), SH_NPC);
    ireg.skipContent();
    ireg.jumpToChunk(15, 15);
    ASSERT_EQ(ireg.readOuter(item), 6);
    EXPECT_EQ(item.info6.quality, 10);
    EXPECT_EQ(ireg.readOuter(item), 0);
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

// Whoever needs the start of the current chunk in file form cannot get it by jumping there. After
// the coin of quality 6 is read, the jump leaves the next read at 7.
TEST(IRegFile, JumpingToTheChunkBeingReadDoesNothingInFileForm) {
  Installed w;
  TIRegFile ireg = w.fileForm();
  TRegItem item;
  ireg.jumpToChunk(5, 3);
  ireg.readOuter(item);
  ireg.jumpToChunk(5, 3);
  ASSERT_EQ(ireg.readOuter(item), 6);
  EXPECT_EQ(item.info6.quality, 7) << "the cursor stayed in the middle of the list";
}

// Every read of a whole walk, undone with backItem and read again, gives the same entry, in both
// forms: items, end-of-chunk markers (with pos going back across the chunk end) and, in file form,
// end-of-contents markers.
TEST(IRegFile, BackItemUndoesEveryRead) {
  Installed w;
  for (bool buffer : {false, true}) {
    TIRegFile ireg = buffer ? w.bufferForm() : w.fileForm();
    std::vector<Bytes> again;
    // Each level keeps its own item, and a std::function lets the lambda call itself for contents.
    std::function<void(bool)> walk = [&](bool inner) {
      TRegItem item, reread;
      for (;;) {
        uint8_t before = ireg.pos;
        uint8_t len = inner ? ireg.readInner(item) : ireg.readOuter(item);
        if (!(buffer && len == END_OF_CONTENT)) {
          ireg.backItem(item);
          // Undoing an end of chunk has to take pos back as well, for the last chunk from 0 to
          // 255.
          EXPECT_EQ(ireg.pos, before);
          EXPECT_EQ(inner ? ireg.readInner(reread) : ireg.readOuter(reread), len);
          EXPECT_EQ(readBytes(reread), readBytes(item));
        }
        // Kept once per entry although it was read twice, so the comparison at the end shows that
        // no undo lost or repeated anything.
        again.push_back(readBytes(item));
        if (len == END_OF_CHUNK || len == END_OF_CONTENT) return;
        if (ireg.hasContent(item)) walk(true);
      }
    };
    for (int chunk = 0; chunk < 256; ++chunk) walk(false);
    EXPECT_EQ(again, w.world.stream) << (buffer ? "buffer" : "file");
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IRegFile, SaveAndRestoreStateReturnAcrossChunks) {
  Installed w;
  for (bool buffer : {false, true}) {
    TIRegFile ireg = buffer ? w.bufferForm() : w.fileForm();
    TRegItem item;
    ireg.jumpToChunk(1, 1);
    ireg.readOuter(item);  // the NPC
    uint32_t state = ireg.saveState();
    // The top byte of a state is the chunk, here 1 * 16 + 1 = 17; the rest is the place within the
    // data.
    EXPECT_EQ(state >> 24, 17u);
    std::vector<Bytes> first;
    // The NPC holds two coins, so the third read gives the end of contents and the others run on
    // past it. What counts is that the replay gives the same bytes.
    for (int i = 0; i < 8; ++i) {
      ireg.readInner(item);
      first.push_back(readBytes(item));
    }
    ireg.restoreState(state);
    EXPECT_EQ(ireg.pos, 17);
    for (int i = 0; i < 8; ++i) {
      ireg.readInner(item);
      EXPECT_EQ(readBytes(item), first[i]) << i;
    }
  }
}

TEST(IRegFile, SkipItemSkipContentAndJumpEndContent) {
  Installed w;
  for (bool buffer : {false, true}) {
    TIRegFile ireg = buffer ? w.bufferForm() : w.fileForm();
    TRegItem item;
    ireg.readOuter(item);
    ireg.readOuter(item);  // the chest with four entries
    ASSERT_TRUE(ireg.hasContent(item));
    // One skip passes an entry with all its contents, so the nested chest counts as one although
    // it holds a coin and another chest.
    ireg.skipItem();  // coin
    ireg.skipItem();  // spellbook
    ireg.skipItem();  // chest with contents of its own
    ASSERT_EQ(ireg.readInner(item), 12);
    EXPECT_EQ(item.info12.raw[2], 0x80) << "the empty chest is the fourth entry";
    EXPECT_EQ(ireg.readInner(item), 1);
    ASSERT_EQ(ireg.readOuter(item), 12);
    EXPECT_EQ(uint16_t(item.shapeID), SH_EGG);

    ireg.restart();
    ireg.readOuter(item);
    ireg.readOuter(item);
    // Takes the end-of-contents marker too, so the next read must be readOuter.
    ireg.skipContent();
    ASSERT_EQ(ireg.readOuter(item), 12) << "after the chest's contents comes the egg";
    EXPECT_EQ(uint16_t(item.shapeID), SH_EGG);

    ireg.restart();
    ireg.readOuter(item);
    ireg.readOuter(item);
    // Unlike skipContent, stops before the end of the contents. The buffer stores no marker there,
    // so the place shows as position 0 with lastRef at the last entry.
    ireg.jumpEndContent();
    if (buffer) {
      EXPECT_EQ(ireg.position(), 0u);
      EXPECT_EQ(ireg.lastRef, w.world.itemRefs[8]) << "the last entry of the chest";
    } else {
      EXPECT_EQ(ireg.readInner(item), 1) << "at the end-of-contents marker";
    }
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(IRegFile, GetContentTakesTheBytesOrTheReference) {
  Installed w;
  TRegItem item;
  TIRegFile file = w.fileForm();
  file.readOuter(item);
  file.readOuter(item);
  uint32_t start = file.position();
  TItemContent content;
  file.getContent(content);
  Bytes want(w.world.ireg.begin() + start, w.world.ireg.begin() + start);
  // Entries 2 to 11 of the stream lie between the chest and the egg: the four entries, what the
  // nested chests hold, and three end markers.
  for (size_t i = 2; i < 12; ++i) want.insert(want.end(), w.world.stream[i].begin(), w.world.stream[i].end());
  EXPECT_EQ(Bytes(content.bytes.data(), content.bytes.data() + content.bytes.size()), want);
  EXPECT_EQ(want.back(), 1) << "the contents end with their marker";
  ASSERT_EQ(file.readOuter(item), 12);
  EXPECT_EQ(uint16_t(item.shapeID), SH_EGG);

  TIRegFile buf = w.bufferForm();
  buf.readOuter(item);
  buf.readOuter(item);
  uint32_t at = buf.position();
  // The same content object is used again, so the buffer form must also drop the bytes taken from
  // the file. It gives the reference of the first contained item and leaves the cursor where it
  // was.
  buf.getContent(content);
  EXPECT_EQ(content.ref, w.world.itemRefs[2]);
  EXPECT_FALSE(content.bytes);
  EXPECT_EQ(buf.position(), at);
}

TEST(IRegFile, JumpToRefReachesSingleItemsOfTheBuffer) {
  Installed w;
  TIRegFile ireg(NO_REGION);
  TRegItem item;
  ireg.jumpToRef(w.world.itemRefs[9]);  // the egg
  // A reference does not tell which chunk the item is in, so pos is set to 255 and lastRef to 0.
  EXPECT_EQ(ireg.pos, 255);
  EXPECT_EQ(ireg.lastRef, 0);
  ASSERT_EQ(ireg.readOuter(item), 12);
  EXPECT_EQ(readBytes(item), w.world.stream[12]);
  EXPECT_FALSE(Asserts::gotAssert);
  // Blocks lie at multiples of 8, so 13 cannot be the start of one.
  ireg.jumpToRef(13);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(ireg.readOuter(item), 0) << "a reference off the blocks reads nothing";
  TIRegFile file = w.fileForm();
  file.readOuter(item);
  uint32_t state = file.saveState();
  file.jumpToRef(w.world.itemRefs[9]);
  EXPECT_EQ(file.saveState(), state) << "nothing happens in file form";
}

}  // namespace
