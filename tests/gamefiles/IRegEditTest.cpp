// Editing game items: every operation and every protocol of the editors, run on both storage
// forms of the same items, then what the readers give back, the bytes of the U7IREG file, the
// free list and the soundness of every file.
#include <gtest/gtest.h>

#include <cstring>

#include "ItemEditSupport.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/DosFiles.h"

namespace {

// Each test installs a sample tree of items in two storage forms, a U7IREG file and the block
// buffer, performs the same edit on both, and compares what the readers return with the same edit
// made on the tree. Edits run through the whole-operation functions such as addGameItem, or
// through raw TIRegFile cursor sequences, where the order of saving, restoring and stepping back
// decides which item is hit. The helpers find byte positions and cursor states in the sample, so
// they depend on its layout. Exact file bytes and the free block count are checked where an edit
// should leave a known result.
constexpr TRegionID FORMS[] = {FILE_REGION, BUF_REGION};

const char* formName(TRegionID region) { return region == FILE_REGION ? "file form" : "buffer form"; }

// The byte where chunk `chunk` starts in a U7IREG file.
size_t chunkStart(const Bytes& f, int chunk) {
  size_t p = 0;
  int depth = 0;
  for (int c = 0; c < chunk;) {
    uint8_t n = f[p];
    // A zero byte ends a chunk only outside contents. Within a container it is passed as a single
    // byte, so the chunk count stays right. In a file of 256 zero bytes, chunk 5 starts at byte 5.
    if (n == END_OF_CHUNK && depth == 0) {
      ++c, ++p;
    } else if (n == END_OF_CONTENT) {
      --depth, ++p;
    } else {
      // Only a container whose content field is not 0 has an end marker behind its entries.
      // Counting an empty one would leave the depth too high and miss the chunk's end.
      if (n == ITEM12 && isContainer(getU16(f, p + 3)) && getU16(f, p + 5) != 0) ++depth;
      p += 1 + n;
    }
  }
  return p;
}

// The new bytes go in where the old ones were taken out: a drop of 0 is a plain insertion, an
// empty last argument a plain removal.
Bytes spliced(Bytes f, size_t at, size_t drop, const Bytes& with) {
  f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + drop));
  f.insert(f.begin() + static_cast<long>(at), with.begin(), with.end());
  return f;
}

// The row comes first in this table, while jumpToChunk takes the column first: chunk 0x35 is
// [3][5] here and (5, 3) there.
TReferent chunkHead(int slot, int chunk) { return IRegFile::itemNode.regions[slot][chunk / 16][chunk % 16]; }

// The cursor's state saved with it on the n-th outer item of a chunk (from 0).
uint32_t stateOfOuter(TRegionID region, int chunk, int n) {
  TIRegFile ireg(region);
  ireg.jumpToChunk(chunk % 16, chunk / 16);
  TRegItem item;
  // n counts the items the reads return. Entries they pass over do not count, so n can be lower
  // than the item's index in the sample tree.
  for (int i = 0; i < n; ++i) {
    ireg.readOuter(item);
    if (ireg.hasContent(item)) ireg.skipContent();
  }
  return ireg.saveState();
}

// The cursor's state on entry `index` of the contents of the container at state.
uint32_t stateOfInner(TRegionID region, uint32_t container, int index) {
  TIRegFile ireg(region);
  ireg.restoreState(container);
  TRegItem item;
  // Reading the container moves the cursor to its first entry. skipItem then passes whole entries,
  // nested contents included, so index 3 of chest A lands behind everything in chest B.
  ireg.readOuter(item);
  for (int i = 0; i < index; ++i) ireg.skipItem();
  return ireg.saveState();
}

// These four follow the sample's nesting: A is the second item of chunk 0, B the third entry of A,
// C the second entry of B, and D the fourth and last entry of A.
uint32_t stateOfChestA(TRegionID region) { return stateOfOuter(region, 0, 1); }
uint32_t stateOfChestB(TRegionID region) { return stateOfInner(region, stateOfChestA(region), 2); }
uint32_t stateOfChestC(TRegionID region) { return stateOfInner(region, stateOfChestB(region), 1); }
uint32_t stateOfChestD(TRegionID region) { return stateOfInner(region, stateOfChestA(region), 3); }

// Chest A, its entries and theirs, as a U7IREG file holds them.
Bytes chestABytes(const Bytes& f) {
  // The 7 bytes passed are coin 1, which stands in front of chest A.
  size_t from = chunkStart(f, 0) + 7, to = from;
  for (int depth = 0;;) {
    uint8_t n = f[to];
    to += n <= END_OF_CONTENT ? 1 : 1 + n;
    if (n == END_OF_CONTENT && --depth == 0) break;
    // The position has already moved past the entry, so 13 is taken off to get back to its length
    // byte. Chest A must hold contents, because the loop ends only when an end marker brings the
    // depth back to 0.
    if (n == ITEM12 && isContainer(getU16(f, to - 13 + 3)) && getU16(f, to - 13 + 5) != 0) ++depth;
  }
  return Bytes(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(to));
}

// A check logged earlier in the test also fails here, so tests that provoke refusals clear
// gotAssert before calling this.
void expectBothFormsShow(const Installed& w, const Tree& want) {
  for (TRegionID region : FORMS) {
    View got = viewOf(region), expected = expectedView(want);
    EXPECT_TRUE(got == expected) << formName(region) << ": " << firstDifference(got, expected);
  }
  w.expectSound();
  EXPECT_FALSE(Asserts::gotAssert);
}

// ---- Adding, the free list

TEST(ItemEditing, AddingToAChunkPutsTheItemFirstAndTakesItsBlocks) {
  // Blocks follow from the entry length: 6 bytes take one, 12 take two and 18 take three. The
  // tiles agree with the chunks, as X 0x2A and Y 0x2B lie in chunk 0x22.
  struct Case {
    const char* what;
    Bytes entry;
    int chunk;
    uint16_t blocks;
  } cases[] = {
      {"a coin into an empty chunk", entry6(0x2A, 0x2B, SH_COIN, 0x40, 77), 0x22, 1},
      {"an egg before three coins", entry12(0x5A, 0x3B, SH_EGG, 0x0105, 0x11), 0x35, 2},
      {"a spellbook into an empty chunk", entry18(0x2C, 0x2D, SH_BOOK, 0x21), 0x22, 3},
      {"an empty chest at the front of chunk 0", entry12(0x0C, 0x0D, SH_CHEST, 0, 0x31), 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installed w;
    Tree want = sampleTree();
    want[c.chunk].insert(want[c.chunk].begin(), {c.entry, {}});
    Bytes fileBefore = w.ireg(FILE_REGION);
    TReferent freeBefore = IRegFile::itemNode.firstFree;
    for (TRegionID region : FORMS) {
      TRegItem item = itemOf(c.entry);
      EXPECT_EQ(addGameItem(region, item), editDone) << formName(region);
    }
    expectBothFormsShow(w, want);
    // The file must grow by exactly the entry at the chunk's first byte, with every other byte as
    // before.
    EXPECT_EQ(w.ireg(FILE_REGION), spliced(fileBefore, chunkStart(fileBefore, c.chunk), 0, c.entry));
    EXPECT_EQ(IRegFile::itemNode.countFree, FREE_BLOCKS - c.blocks);
    // Blocks come off the front of the free list, the last of them becoming the first block.
    TReferent head = chunkHead(BUF_SLOT, c.chunk);
    // The free blocks of the fixture lie 8 bytes apart, so an 18-byte item starts at freeBefore +
    // 16 and a 6-byte item at freeBefore itself.
    EXPECT_EQ(head, freeBefore + 8 * (c.blocks - 1));

    TRegItem item;
    TItemContent none;
    for (TRegionID region : FORMS)
      EXPECT_EQ(deleteGameItem(region, c.entry[1], c.entry[2], 1, false, item, none), editDone) << formName(region);
    expectBothFormsShow(w, sampleTree());
    EXPECT_EQ(w.ireg(FILE_REGION), fileBefore);
    EXPECT_EQ(IRegFile::itemNode.countFree, FREE_BLOCKS);
    EXPECT_EQ(IRegFile::itemNode.firstFree, head) << "the deleted item's first block is freed last";
    // The chunk's list starts where it did before the add, so the deletion has linked past the new
    // item again.
    EXPECT_EQ(chunkHead(BUF_SLOT, c.chunk), w.world.nodes[c.chunk / 16][c.chunk % 16]);
  }
}

TEST(ItemEditing, InsertingAtTheEndOfAListLinksAfterTheLastItem) {
  Installed w;
  Bytes entry = entry6(0x55, 0x38, SH_COIN, 0x50, 11);
  for (TRegionID region : FORMS) {
    TIRegFile ireg(region);
    ireg.jumpToChunk(5, 3);
    TRegItem item;
    // The loop stops once the end of the chunk has been read, and by then the cursor has gone past
    // it.
    while (ireg.readOuter(item) != END_OF_CHUNK) {
    }
    // Stepping back puts the cursor in front of the end again. Without this the coin would not be
    // inserted into chunk 0x35, where its X 0x55 and Y 0x38 belong.
    ireg.backItem(item);
    EXPECT_EQ(ireg.pos, 0x35);
    item = itemOf(entry);
    EXPECT_EQ(ireg.insertItem(item), editDone) << formName(region);
    ASSERT_EQ(ireg.readOuter(item), ITEM6) << "the cursor is at the new item";
    EXPECT_EQ(item.info6.quality, 11);
    EXPECT_EQ(ireg.readOuter(item), END_OF_CHUNK);
  }
  Tree want = sampleTree();
  want[0x35].push_back({entry, {}});
  expectBothFormsShow(w, want);
}

TEST(ItemEditing, TheFreeListGivesAndTakesSingleBlocks) {
  Installed w;
  TIRegFile buf(BUF_REGION);
  TReferent first = IRegFile::itemNode.firstFree;
  TBufBlock blk{};
  blk.next = 0x1234;
  TReferent ref = buf.newBufBlock(blk);
  EXPECT_EQ(ref, first);
  // A block is 8 bytes long, and taking one moves the front of the list to the next.
  EXPECT_EQ(IRegFile::itemNode.firstFree, first + 8);
  EXPECT_EQ(getU16(w.ibuf(), ref), 0x1234);
  buf.delBufBlock(ref);
  EXPECT_EQ(IRegFile::itemNode.firstFree, ref);
  EXPECT_EQ(IRegFile::itemNode.countFree, FREE_BLOCKS);
  EXPECT_EQ(getU16(w.ibuf(), ref), first + 8) << "the freed block links the rest of the free list";

  // An 18-byte item takes its third block first, its first block last.
  TRegItem book = itemOf(entry18(0x2A, 0x2B, SH_BOOK, 0x21));
  TReferent item = buf.newBufItem(book, 0x0777);
  // Blocks are taken at first, first + 8 and first + 16, and the one taken last becomes the item's
  // reference.
  EXPECT_EQ(item, first + 16);
  Bytes ibuf = w.ibuf();
  EXPECT_EQ(getU16(ibuf, item), 0x0777);
  // The last word of a block links to the next block of the same item, while the first word of the
  // first block links to the next item. The chain therefore runs first + 16, first + 8, first.
  EXPECT_EQ(getU16(ibuf, item + 6), first + 8);
  EXPECT_EQ(getU16(ibuf, first + 8 + 6), first);
  // Byte 18 is the last of the entry and of this block. It lies 13 places behind byte 5, where the
  // filling starts with 0x21.
  EXPECT_EQ(ibuf[first + 7], 0x21 + 13) << "the third block holds entry bytes 11 to 18";
  EXPECT_EQ(IRegFile::itemNode.countFree, FREE_BLOCKS - 3);
  w.expectSound();  // the new item is linked from nowhere: its blocks are merely out of use
}

TEST(ItemEditing, NothingIsTakenPastTheFreeList) {
  // The four free blocks are used up in turn: the egg takes two, the spellbook is refused with two
  // left, and two coins take one each.
  Installed w(sampleTree(), 4);
  Bytes ibuf = w.ibuf(), node = w.node();
  TRegItem item = itemOf(entry12(0x2A, 0x2B, SH_EGG, 0x0105, 0x11));
  EXPECT_EQ(addGameItem(BUF_REGION, item), editDone);
  item = itemOf(entry18(0x2C, 0x2D, SH_BOOK, 0x21));
  EXPECT_EQ(addGameItem(BUF_REGION, item), editBufferFull) << "three blocks needed, two free";
  EXPECT_STREQ(editResultText(editBufferFull), "Item buffer full");
  EXPECT_EQ(IRegFile::itemNode.countFree, 2);
  TIRegFile buf(BUF_REGION);
  // At cursor level a lack of blocks shows as reference 0, which cannot be told from an empty link
  // and so must be tested before use.
  EXPECT_EQ(buf.newBufItem(item, 0), 0);
  item = itemOf(entry6(0x2C, 0x2D, SH_COIN, 0x40, 1));
  EXPECT_EQ(addGameItem(BUF_REGION, item), editDone);
  EXPECT_EQ(addGameItem(BUF_REGION, item), editDone);
  EXPECT_EQ(IRegFile::itemNode.countFree, 0);
  EXPECT_EQ(IRegFile::itemNode.firstFree, 0);
  // The comparison copies are taken after the last successful add, so that they cover just the
  // refused edits below.
  ibuf = w.ibuf(), node = w.node();
  EXPECT_EQ(addGameItem(BUF_REGION, item), editBufferFull);
  EXPECT_EQ(buf.newBufBlock(TBufBlock{}), 0);
  // A container with contents moved in from a file needs blocks for all of them.
  EXPECT_EQ(moveGameItem(FILE_REGION, 0x03, 0x04, 1, BUF_REGION, itemOf(sampleTree()[0][1].entry)), editBufferFull);
  EXPECT_EQ(w.ibuf(), ibuf);
  EXPECT_EQ(w.node(), node);
  EXPECT_EQ(w.ireg(FILE_REGION), w.world.ireg) << "the item stays where it was";
  w.expectSound();
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(ItemEditing, EntriesTheFilesCannotHoldAreRefused) {
  struct Case {
    const char* what;
    Bytes entry;
  } cases[] = {
      {"a shape without game-item entry", entry6(0x2A, 0x2B, SH_STATIC, 0x40, 1)},
      {"a chest in 6 bytes", entry6(0x2A, 0x2B, SH_CHEST, 0x40, 1)},
      {"a coin in 12 bytes", entry12(0x2A, 0x2B, SH_COIN, 0, 1)},
      {"length 7", Bytes{7, 0x2A, 0x2B, 0x84, 0x02, 0, 0, 0}},
  };
  Installed w;
  for (const auto& c : cases) {
    for (TRegionID region : FORMS) {
      // The flag is cleared for each case and form, so every refusal has to log a check of its
      // own.
      Asserts::gotAssert = false;
      TRegItem item = itemOf(c.entry);
      EXPECT_EQ(addGameItem(region, item), editRefused) << c.what << ", " << formName(region);
      EXPECT_TRUE(Asserts::gotAssert) << "a failed check is logged";
    }
  }
  for (TRegionID region : FORMS) {
    // Contents only go with a container; a container that holds some stays one.
    TItemContent content;
    // Seven bytes hold the coin's entry and the eighth the end marker, which makes this a complete
    // contents list in file form.
    content.bytes = getmem(8);
    std::memcpy(content.bytes.data(), entry6(0, 0, SH_COIN, 0x36, 1).data(), 7);
    content.bytes.data()[7] = END_OF_CONTENT;
    TRegItem egg = itemOf(entry12(0x2A, 0x2B, SH_EGG, 0, 1));
    TIRegFile ireg(region);
    ireg.jumpToChunk(2, 2);
    EXPECT_EQ(ireg.insertItem(egg, &content), editRefused) << formName(region);
    EXPECT_TRUE(content.bytes) << "refused contents stay with the caller";
    TRegItem item = itemOf(sampleTree()[0][1].entry);
    item.shapeID = SH_EGG;
    // As an egg, the entry would no longer be read as a container, and the contents behind it
    // would be taken for items of the chunk.
    EXPECT_EQ(changeGameItem(region, stateOfChestA(region), item), editRefused) << formName(region);
    TRegItem wrong = itemOf(entry6(0x01, 0x02, SH_COIN, 0x40, 1));
    // A change writes over the stored entry, so 6 bytes cannot replace the 12 of chest A.
    EXPECT_EQ(changeGameItem(region, stateOfChestA(region), wrong), editRefused) << "another length";
  }
  // The refusals above have set the flag, which the next check requires to be clear.
  Asserts::gotAssert = false;
  expectBothFormsShow(w, sampleTree());
  EXPECT_EQ(w.ireg(FILE_REGION), w.world.ireg);
}

// ---- Deleting

TEST(ItemEditing, DeletingTheNthItemAtATileCountsNoNpcs) {
  Installed w;
  TRegItem item;
  TItemContent none;
  for (TRegionID region : FORMS) {
    // The count starts at 1 and covers just the items on this tile, so the third is not found
    // although chunk 0x35 holds three coins.
    EXPECT_EQ(deleteGameItem(region, 0x53, 0x36, 3, false, item, none), editNotFound) << "two coins stand there";
    EXPECT_EQ(deleteGameItem(region, 0x12, 0x13, 1, false, item, none), editNotFound) << "an NPC is not counted";
    EXPECT_EQ(deleteGameItem(region, 0x53, 0x36, 2, false, item, none), editDone);
    EXPECT_EQ(item.info6.quality, 8) << formName(region);
  }
  Tree want = sampleTree();
  // The second coin on the tile is also the last in the chunk's list, so the tree loses its last
  // entry.
  want[0x35].pop_back();
  expectBothFormsShow(w, want);
}

// saveState, getContent or deleteContent, restoreState, backItem, deleteItem: the container goes,
// wherever it stands in its list, and getContent and deleteContent leave the cursor's record of
// the last reads alone.
TEST(ItemEditing, TheDeleteProtocolUnlinksTheRightItem) {
  for (bool keep : {false, true}) {
    for (int chunk : {0, 0x11}) {
      SCOPED_TRACE(std::string(keep ? "keeping" : "dropping") + " contents, chunk " + std::to_string(chunk));
      Installed w;
      uint32_t freeBefore = IRegFile::itemNode.countFree;
      for (TRegionID region : FORMS) {
        TIRegFile ireg(region);
        ireg.jumpToChunk(chunk % 16, chunk / 16);
        TRegItem item;
        // The loop ends with the container read and the cursor at its first entry, which is where
        // getContent and deleteContent begin.
        do {
          ireg.readOuter(item);
        } while (!ireg.hasContent(item));
        uint32_t state = ireg.saveState();
        TReferent last = ireg.lastRef, before = ireg.beforeRef;
        TItemContent content;
        if (keep) {
          ireg.getContent(content);
        } else {
          EXPECT_EQ(ireg.deleteContent(), editDone);
        }
        EXPECT_EQ(ireg.lastRef, last);
        EXPECT_EQ(ireg.beforeRef, before);
        // backItem steps back over the item read last, so the cursor must stand directly behind
        // the container's own entry again. From anywhere further on, deleteItem would hit
        // something else.
        ireg.restoreState(state);
        ireg.backItem(item);
        EXPECT_EQ(ireg.deleteItem(), editDone) << formName(region);
        EXPECT_EQ(content.empty(), !keep) << "kept contents are handed back";
        // Kept contents belong to the caller once they are handed over, so the test has to release
        // them itself.
        releaseContent(content);
      }
      Tree want = sampleTree();
      auto& list = want[chunk];
      list.erase(list.begin() + 1);  // chest A, or the NPC after the block that is no item
      expectBothFormsShow(w, want);
      // For chest A the sum runs in list order: A 2, coin 1, spellbook 3, B 2, coin 1, C 2, coin 1
      // and D 2, which makes 14. The NPC takes 2 for the body and 1 for each of two entries.
      uint32_t blocks = chunk == 0 ? 2 + 1 + 3 + 2 + 1 + 2 + 1 + 2 : 2 + 1 + 1;
      EXPECT_EQ(IRegFile::itemNode.countFree, freeBefore + blocks) << "the container and all its contents";
    }
  }
}

TEST(ItemEditing, AContainerDeletedAndInsertedBackIsRestoredByteForByte) {
  Installed w;
  for (TRegionID region : FORMS) {
    TIRegFile ireg(region);
    TRegItem item;
    ireg.readOuter(item);
    ireg.readOuter(item);  // chest A
    uint32_t state = ireg.saveState();
    TItemContent content;
    ireg.getContent(content);
    ireg.restoreState(state);
    ireg.backItem(item);
    ASSERT_EQ(ireg.deleteItem(), editDone);
    if (region == FILE_REGION) {
      // This copy spans the 13 bytes of the chest's entry, all its contents and the end marker.
      // The kept bytes are the same without the first 13.
      Bytes a = chestABytes(w.world.ireg);
      EXPECT_EQ(w.ireg(FILE_REGION), spliced(w.world.ireg, 7, a.size(), {}));
      EXPECT_EQ(Bytes(content.bytes.data(), content.bytes.data() + content.bytes.size()),
                Bytes(a.begin() + 13, a.end()));
    }
    // deleteItem leaves the cursor at the gap, so the chest goes back to the very place it came
    // from.
    ASSERT_EQ(ireg.insertItem(item, &content), editDone);
    EXPECT_TRUE(content.empty()) << "the new container owns the contents";
  }
  // The game keeps the X, Y of the first contained entry in a file's content field (the sample
  // file has another nonzero value there).
  Bytes want = w.world.ireg;
  // Chest A starts at byte 7 and its content field 5 bytes further on. Its first entry starts 13
  // bytes behind the chest, with X at offset 1 and Y at offset 2.
  want[7 + 5] = want[7 + 13 + 1];
  want[7 + 6] = want[7 + 13 + 2];
  EXPECT_EQ(w.ireg(FILE_REGION), want);
  expectBothFormsShow(w, sampleTree());  // the checker sees every coin of A name A's new blocks
}

// ---- Moving

TEST(ItemEditing, MovingAContainerKeepsItsContents) {
  FixtureItem a = sampleTree()[0][1];
  struct Case {
    const char* what;
    TRegionID from, to;
    uint8_t x, y;
  } cases[] = {
      {"within a file, to another chunk", FILE_REGION, FILE_REGION, 0x2A, 0x2B},
      {"within a file, to the front of its chunk", FILE_REGION, FILE_REGION, 0x0E, 0x0F},
      {"within the buffer, to another chunk", BUF_REGION, BUF_REGION, 0x2A, 0x2B},
      {"within the buffer, to the front of its chunk", BUF_REGION, BUF_REGION, 0x0E, 0x0F},
      {"to another file", FILE_REGION, FILE_OTHER, 0x2A, 0x2B},
      {"to another region of the buffer", BUF_REGION, BUF_OTHER, 0x2A, 0x2B},
      {"from a file into the buffer", FILE_REGION, BUF_OTHER, 0x2A, 0x2B},
      {"from the buffer into a file", BUF_REGION, FILE_OTHER, 0x2A, 0x2B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installed w;
    TRegItem item = itemOf(a.entry);
    item.X = c.x;
    item.Y = c.y;
    setLift(item, 5);
    uint16_t freeBefore = IRegFile::itemNode.countFree;
    ASSERT_EQ(moveGameItem(c.from, 0x03, 0x04, 1, c.to, item), editDone);
    Tree from = sampleTree(), to;
    from[0].erase(from[0].begin() + 1);
    FixtureItem moved = a;
    moved.entry = readBytes(item);
    // Row and column come from the high digits: 0x2A and 0x2B give chunk 0x22, 0x0E and 0x0F give
    // chunk 0. The item goes into the tree of the source when source and target are the same
    // region.
    auto& list = (c.to == c.from ? from : to)[(c.y >> 4) * 16 + (c.x >> 4)];
    list.insert(list.begin(), moved);
    for (auto [region, tree] : {std::pair{c.from, from}, std::pair{c.to, to}}) {
      // For a move within one region both changes were made in the first tree and the second
      // stayed empty, so comparing that one would fail wrongly.
      if (region == c.to && c.to == c.from) continue;
      View got = viewOf(region), expected = expectedView(tree);
      EXPECT_TRUE(got == expected) << int(region) << ": " << firstDifference(got, expected);
    }
    w.expectSound();
    EXPECT_FALSE(Asserts::gotAssert);
    // The 14 blocks are those of chest A and everything in it. A move between two regions of the
    // buffer only relinks them.
    int taken = (c.to == BUF_OTHER && c.from == FILE_REGION)   ? 14
                : (c.to == FILE_OTHER && c.from == BUF_REGION) ? -14
                                                               : 0;
    EXPECT_EQ(IRegFile::itemNode.countFree, freeBefore - taken) << "only a move between the forms takes or frees";
  }
}

// An item put into a container gets X, Y 0 from the editors; its container, moved in file form,
// must still read as holding it.
TEST(ItemEditing, AMovedContainerWhoseFirstEntryLiesAtZeroStillHoldsIt) {
  Tree tree = sampleTree();
  tree[0x22] = {chest(0x2A, 0x2B, 0x44)};
  for (TRegionID to : {FILE_REGION, FILE_OTHER, BUF_REGION, BUF_OTHER}) {
    SCOPED_TRACE(int(to));
    Installed w(tree);
    TRegItem coinInside = itemOf(entry6(0, 0, SH_COIN, 0x06, 12));
    uint32_t holder = stateOfOuter(FILE_REGION, 0x22, 0);
    ASSERT_EQ(addContainedItem(FILE_REGION, holder, -1, coinInside), editDone);
    // The content field normally repeats X and Y of the first entry. For an entry at 0, 0 that
    // would give 0, which means empty, so 1 is stored instead.
    EXPECT_EQ(w.ireg(FILE_REGION)[chunkStart(w.ireg(FILE_REGION), 0x22) + 5], 1) << "marked, not 0";
    TRegItem moved = itemOf(tree[0x22][0].entry);
    // The new tile lies in chunk 0x35, so the chest leaves chunk 0x22 even when the region stays
    // the same.
    moved.X = 0x5C;
    moved.Y = 0x3D;
    ASSERT_EQ(moveGameItem(FILE_REGION, 0x2A, 0x2B, 1, to, moved), editDone);
    View v = viewOf(to);
    // The view shows a filled container with 1 in its content field, and the search key has to
    // carry the same value to match.
    moved.info12.content = 1;
    size_t at = std::find(v.begin(), v.end(), comparable(readBytes(moved), false)) - v.begin();
    // Two more entries are read behind the chest, so the test stops here if the chest was not
    // found or stands too near the end of the view.
    ASSERT_LT(at + 2, v.size()) << "the chest is there";
    EXPECT_EQ(v[at][5], 1) << "it has contents";
    EXPECT_EQ(v[at + 1], comparable(readBytes(coinInside), true));
    EXPECT_EQ(v[at + 2], Bytes{END_OF_CONTENT});
    w.expectSound();
  }
}

TEST(ItemEditing, AContainerWithContentsDoesNotBecomeAnotherShape) {
  Installed w;
  for (TRegionID region : FORMS) {
    TRegItem egg = itemOf(sampleTree()[0][1].entry);
    egg.shapeID = SH_EGG;
    egg.X = 0x2A;
    EXPECT_EQ(moveGameItem(region, 0x03, 0x04, 1, region, egg), editRefused) << formName(region);
  }
  // The refused moves log failed checks, and expectBothFormsShow accepts none.
  Asserts::gotAssert = false;
  expectBothFormsShow(w, sampleTree());
}

// getContent cannot hold 64 KB of contents; their container is then neither deleted nor moved
// out of its file, but it can move inside it.
TEST(ItemEditing, ContentsTooLargeToHoldStayWithTheirContainer) {
  GameDir game;
  Bytes chunk0 = entry12(0x01, 0x02, SH_CHEST, 1, 0x10);
  // 9400 entries of 7 bytes make 65,800 bytes, above the 65,536 of 64 KB even before the end
  // marker. The quality byte wraps round after every 256 coins.
  for (int i = 0; i < 9400; ++i) chunk0 = cat({chunk0, entry6(0, 0, SH_COIN, 0x06, static_cast<uint8_t>(i))});
  chunk0.push_back(END_OF_CONTENT);
  Bytes file = iregFile({{0, chunk0}});
  game.writeStatic("TFA.DAT", itemTfaBytes());
  game.writeGamedat("U7IREG25", file);
  game.writeGamedat("U7IREG27", Bytes(256, 0));
  game.writeGamedat("ITEMNODE.DAT", itemNodeBytes(NO_REGION, 0, TRegionNodes{}));
  startTFA();
  startIRegFile();
  TRegItem item;
  TItemContent kept;
  EXPECT_EQ(deleteGameItem(FILE_REGION, 0x01, 0x02, 1, true, item, kept), editRefused);
  // itemOf reads one entry from the front of these bytes, so it yields the chest without its
  // coins.
  EXPECT_EQ(moveGameItem(FILE_REGION, 0x01, 0x02, 1, FILE_OTHER, itemOf(chunk0)), editRefused);
  EXPECT_EQ(game.readGamedat("U7IREG25"), file);
  TRegItem moved = itemOf(chunk0);
  // X 0x21 with Y 0x02 lies in chunk 2, so the chest has to leave chunk 0.
  moved.X = 0x21;
  EXPECT_EQ(moveGameItem(FILE_REGION, 0x01, 0x02, 1, FILE_REGION, moved), editDone);
  // With the chest and its coins cut out, chunks 0 and 1 are one end byte each and chunk 2 starts
  // at byte 2. That position counts in the shortened file, so the removal has to come first.
  EXPECT_EQ(game.readGamedat("U7IREG25"), spliced(spliced(file, 0, chunk0.size(), {}), 2, 0,
                                                  cat({readBytes(moved), Bytes(chunk0.begin() + 13, chunk0.end())})));
  EXPECT_EQ(fileProblems(game.readGamedat("U7IREG25")), std::vector<std::string>{});
}

// ---- Changing

TEST(ItemEditing, ChangingAnItemKeepsTheStructureAsStored) {
  Installed w;
  Tree want = sampleTree();
  for (TRegionID region : FORMS) {
    SCOPED_TRACE(formName(region));
    TRegItem coin1 = itemOf(want[0][0].entry);
    coin1.info6.quality = 0x77;
    EXPECT_EQ(changeGameItem(region, stateOfOuter(region, 0, 0), coin1), editDone);
    // Chest A passed with its content field cleared: the field stays as stored, and the cursor
    // goes on to its contents as a read would.
    TIRegFile ireg(region);
    ireg.restoreState(stateOfChestA(region));
    TRegItem a = itemOf(want[0][1].entry);
    // Clearing this field would cut chest A off from its entries if the change were written as
    // passed.
    a.info12.content = 0;
    a.info12.resist = 0x99;
    EXPECT_EQ(ireg.changeItem(a), editDone);
    EXPECT_NE(uint16_t(a.info12.content), 0) << "the caller's copy says what was written";
    TRegItem next;
    ASSERT_EQ(ireg.readInner(next), ITEM6);
    EXPECT_EQ(next.info6.quality, 2);
    ireg.done();
    // A contained spellbook given X, Y 0: in the buffer it still names its container.
    TRegItem spells = itemOf(want[0][1].contents[1].entry);
    // In the buffer a contained entry keeps the reference to its container where a loose item has
    // X and Y, so writing these zeros as they are would break that link.
    spells.X = spells.Y = 0;
    spells.info18.circ1[0] = 0xEE;
    EXPECT_EQ(changeGameItem(region, stateOfInner(region, stateOfChestA(region), 1), spells), editDone);
    // The empty chest D becomes an egg, and the egg a chest: without contents, whatever its
    // egg word said.
    TRegItem d = itemOf(want[0][1].contents[3].entry);
    d.shapeID = SH_EGG;
    EXPECT_EQ(changeGameItem(region, stateOfChestD(region), d), editDone);
    TRegItem egg = itemOf(want[0][3].entry);
    egg.shapeID = SH_CHEST;
    // The egg is the fourth entry of chunk 0 in the tree but the third that readOuter returns,
    // because one entry before it is not read as an item. That is why state index 2 goes with tree
    // index 3.
    EXPECT_EQ(changeGameItem(region, stateOfOuter(region, 0, 2), egg), editDone);
    EXPECT_EQ(uint16_t(egg.info12.content), 0);
  }
  want[0][0].entry[6] = 0x77;
  want[0][1].entry[11] = 0x99;
  want[0][1].contents[1].entry[5] = 0xEE;
  putU16(want[0][1].contents[3].entry, 3, SH_EGG);
  putU16(want[0][3].entry, 3, SH_CHEST);
  // The word at bytes 5 and 6 belongs to the egg's data but is the content field of a chest. If it
  // kept its value, the items that follow would be read as the chest's contents.
  putU16(want[0][3].entry, 5, 0);
  expectBothFormsShow(w, want);
  // No entry changes its length, so the file keeps its size and nothing in it moves.
  EXPECT_EQ(w.ireg(FILE_REGION).size(), w.world.ireg.size());
  EXPECT_EQ(w.ireg(FILE_REGION)[chunkStart(w.world.ireg, 0) + 6], 0x77) << "the coin changed in place";
}

// ---- Contents

// The first entry of an empty container, by the editors' sequence (content 1, changeItem,
// insertEndContainer, insertItem) and by addContainedItem.
TEST(ItemEditing, AnEmptyContainerTakesItsFirstEntry) {
  for (bool protocol : {true, false}) {
    SCOPED_TRACE(protocol ? "protocol" : "addContainedItem");
    Installed w;
    Bytes entry = entry6(0, 0, SH_COIN, 0x06, 21);
    for (TRegionID region : FORMS) {
      TRegItem item = itemOf(entry);
      if (!protocol) {
        EXPECT_EQ(addContainedItem(region, stateOfChestD(region), 0, item), editDone);
        continue;
      }
      TIRegFile ireg(region);
      ireg.restoreState(stateOfChestD(region));
      TRegItem d;
      ireg.readInner(d);
      ASSERT_FALSE(ireg.hasContent(d));
      // Chest D is empty, so reading it left the cursor directly behind it, and one step back
      // reaches its entry.
      ireg.backItem(d);
      d.info12.content = 1;
      // With the content field set, changeItem leaves the cursor inside the chest, where the end
      // marker and the entry have to go.
      EXPECT_EQ(ireg.changeItem(d), editDone);
      // The marker has to be there as soon as the field is set, or the reader would run on from
      // chest D into the entries behind it. The item inserted next goes in front of the marker.
      EXPECT_EQ(ireg.insertEndContainer(), editDone);
      EXPECT_EQ(ireg.insertItem(item), editDone);
      if (region == BUF_REGION) {
        EXPECT_EQ(item.parent, ireg.lastRef) << "the new entry names D";
      }
    }
    Tree want = sampleTree();
    want[0][1].contents[3].contents = {{entry, {}}};
    expectBothFormsShow(w, want);
    Bytes f = w.ireg(FILE_REGION);
    // The original bytes of chest A end with the 13 of D and A's own end marker, so D starts 14
    // bytes before their end. Everything added lies behind that point and does not shift it.
    size_t d = chunkStart(f, 0) + 7 + chestABytes(w.world.ireg).size() - 14;  // D was the last of A
    // The 21 bytes are the chest's 13, the coin's 7 and one end marker. X, Y and the last six
    // bytes of D are copied from the file itself, so the comparison covers just the shape, the
    // content field and what follows.
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(d), f.begin() + static_cast<long>(d) + 21),
              cat({{12, f[d + 1], f[d + 2], static_cast<uint8_t>(SH_CHEST), SH_CHEST >> 8, 1, 0},
                   Bytes(f.begin() + static_cast<long>(d) + 7, f.begin() + static_cast<long>(d) + 13),
                   entry,
                   {1}}))
        << "D is marked as holding contents, its entry and their end marker follow it";
  }
}

// At the end, or before the k-th entry, of some contents; raw cursor sequences and
// addContainedItem give the same.
TEST(ItemEditing, AnEntryGoesAtTheEndOrBeforeTheKthEntry) {
  struct Case {
    int before;  // -1: at the end
    // Chest A holds four entries, so both -1 and 9 give place 4, behind the last of them.
    size_t at;   // its place in A's contents
  } cases[] = {{-1, 4}, {0, 0}, {2, 2}, {3, 3}, {9, 4}};
  for (const auto& c : cases) {
    for (bool protocol : {true, false}) {
      SCOPED_TRACE("before " + std::to_string(c.before) + (protocol ? ", protocol" : ""));
      Installed w;
      Bytes entry = entry18(0, 0, SH_BOOK, 0x50);
      for (TRegionID region : FORMS) {
        TRegItem item = itemOf(entry);
        if (!protocol) {
          EXPECT_EQ(addContainedItem(region, stateOfChestA(region), c.before, item), editDone);
          continue;
        }
        TIRegFile ireg(region);
        ireg.restoreState(stateOfChestA(region));
        TRegItem a;
        ireg.readOuter(a);
        if (c.before < 0 || c.before > 3) {
          // The cursor stops in front of the end marker, so the insertion stays within chest A.
          ireg.jumpEndContent();
        } else {
          for (int i = 0; i < c.before; ++i) ireg.skipItem();
        }
        EXPECT_EQ(ireg.insertItem(item), editDone);
      }
      Tree want = sampleTree();
      auto& inside = want[0][1].contents;
      inside.insert(inside.begin() + static_cast<long>(c.at), {entry, {}});
      expectBothFormsShow(w, want);
    }
  }
}

// Chest E holds one block that is no item: the reads show it empty, yet an entry appended goes
// behind that block, inside E.
TEST(ItemEditing, AnEntryAppendedAfterABlockOfNoItemStaysInside) {
  Installed w;
  Bytes entry = entry6(0, 0, SH_COIN, 0x06, 31);
  for (TRegionID region : FORMS) {
    TRegItem item = itemOf(entry);
    // Chest E is the fourth item the reads return but the fifth entry of chunk 0 in the tree,
    // hence 3 here and index 4 below.
    EXPECT_EQ(addContainedItem(region, stateOfOuter(region, 0, 3), -1, item), editDone) << formName(region);
  }
  Tree want = sampleTree();
  want[0][4].contents.push_back({entry, {}});
  expectBothFormsShow(w, want);
}

// The inventory of an NPC body reached through the whole buffer (region 255), as the NPC
// screens reach it.
TEST(ItemEditing, AnNpcInventoryTakesAndGivesUpEntries) {
  Installed w;
  TReferent npc = 0;
  {
    TIRegFile chunk(NO_REGION);
    // The chunk's list starts with the block that is no item, so its head is not the body's
    // reference. Reading one item gets past that block.
    chunk.jumpToRef(chunkHead(BUF_SLOT, 0x11));
    TRegItem body;
    ASSERT_EQ(chunk.readOuter(body), ITEM12);
    npc = chunk.lastRef;  // past the block that is no item
  }
  TIRegFile ireg(NO_REGION);
  ireg.jumpToRef(npc);
  uint32_t state = ireg.saveState();
  ireg.done();
  Bytes entry = entry6(0, 0, SH_COIN, 0x06, 41);
  TRegItem sword = itemOf(entry);
  // The coin is appended first, so the deletion of entry 0 that follows removes an entry the body
  // had from the start, not the coin.
  EXPECT_EQ(addContainedItem(NO_REGION, state, -1, sword), editDone);
  EXPECT_EQ(deleteContainedItem(NO_REGION, state, 0), editDone);
  EXPECT_EQ(sword.parent, npc) << "the new entry names the body";
  Tree want = sampleTree();
  auto& inventory = want[0x11][1].contents;
  inventory.erase(inventory.begin());
  inventory.push_back({entry, {}});
  // Just the buffer form is compared, because the whole edit runs on buffer references.
  EXPECT_TRUE(viewOf(BUF_REGION) == expectedView(want)) << firstDifference(viewOf(BUF_REGION), expectedView(want));
  w.expectSound();
  EXPECT_FALSE(Asserts::gotAssert);
}

// Deleting the only entry of a container, by the editors' sequence and by deleteContainedItem:
// the container is empty afterwards, its end marker gone, in both forms.
TEST(ItemEditing, DeletingTheOnlyEntryLeavesAnEmptyContainer) {
  for (bool protocol : {true, false}) {
    SCOPED_TRACE(protocol ? "protocol" : "deleteContainedItem");
    Installed w;
    uint16_t freeBefore = IRegFile::itemNode.countFree;
    for (TRegionID region : FORMS) {
      if (!protocol) {
        EXPECT_EQ(deleteContainedItem(region, stateOfChestC(region), 0), editDone);
        continue;
      }
      TIRegFile ireg(region);
      ireg.restoreState(stateOfChestC(region));
      TRegItem c, next;
      ireg.readInner(c);
      // Reading chest C moved the cursor to its first entry, so this deletes the coin and not the
      // chest.
      EXPECT_EQ(ireg.deleteItem(), editDone);
      ASSERT_EQ(ireg.readInner(next), END_OF_CONTENT);
      c.info12.content = 0;
      // The end marker was read as an item, so stepping back over it lets deleteItem take it out
      // as well.
      ireg.backItem(next);
      EXPECT_EQ(ireg.deleteItem(), editDone);
      // The cursor now stands behind chest C, and the change has to be made on C itself. Left with
      // its old content field and no end marker, C would take in the entries that follow it.
      ireg.restoreState(stateOfChestC(region));
      EXPECT_EQ(ireg.changeItem(c), editDone) << "the container written back with content 0";
    }
    Tree want = sampleTree();
    want[0][1].contents[2].contents[1].contents.clear();
    expectBothFormsShow(w, want);
    // The coin occupied the only block given back; the end marker has none of its own in the
    // buffer.
    EXPECT_EQ(IRegFile::itemNode.countFree, freeBefore + 1);
    EXPECT_EQ(w.ireg(FILE_REGION).size(), w.world.ireg.size() - 8) << "the coin's 7 bytes and the end marker";
  }
}

TEST(ItemEditing, DeletingAContainedItemTakesItsContentsWithIt) {
  Installed w;
  uint16_t freeBefore = IRegFile::itemNode.countFree;
  for (TRegionID region : FORMS) {
    // Entry 2 is chest B, which holds a coin and chest C with another coin inside.
    EXPECT_EQ(deleteContainedItem(region, stateOfChestA(region), 2), editDone) << formName(region);
    // Three entries are left after the deletion, numbered 0 to 2, so 3 is now past the end.
    EXPECT_EQ(deleteContainedItem(region, stateOfChestA(region), 3), editNotFound);
  }
  Tree want = sampleTree();
  want[0][1].contents.erase(want[0][1].contents.begin() + 2);
  expectBothFormsShow(w, want);
  // Chest B gives back 2 blocks, its coin 1, chest C 2 and the coin in it 1, six in all. The edit
  // of the file form frees none.
  EXPECT_EQ(IRegFile::itemNode.countFree, freeBefore + 2 + 1 + 2 + 1);
}

}  // namespace
