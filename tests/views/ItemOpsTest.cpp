// The edit view's item operations on generated worlds of both editions, read back from the game
// files: additions of every entry length and of static items, moves of every kind (containers
// with their contents across chunks, regions and storage forms), deletions, NPC moves, and the
// refusals that leave every file as it was.

#include <gtest/gtest.h>

#include "views/ItemOpsWorld.h"

using namespace MGameVw;

namespace {

// Tests run edits through MGameVw on a private copy of a world and judge them by reading tiles
// back with itemsOn, staticsOn and entryOf, not by the returned result alone. Many loop over a
// region held in the item buffer and one kept as a file, since both forms must give the same
// outcome. Refusals are proved by a snapshot of the files before the call and a comparison after
// it. The last tests cap DosFiles::writesLeft so that an edit breaks off part way, and lift the
// cap before they look at what is left.
class ItemOps : public ::testing::TestWithParam<std::string> {
 protected:
  // Built anew for each test, so no edit carries over. The item functions act on shared state, so
  // opening another OpsWorld inside a test makes that one the current world, and w must not be
  // used for checks after it.
  OpsWorld w{GetParam()};
  // On a machine without the checker script validity() returns this same text, so the expectation
  // then holds without a check.
  void expectValid() { EXPECT_EQ(w.validity(), "valid\n"); }
};

INSTANTIATE_TEST_SUITE_P(Editions, ItemOps, ::testing::Values("bg", "si"));

TEST_P(ItemOps, AnAdditionOfEachLengthStandsFirstOnItsTileAtItsLiftWithItsQuality) {
  for (TRegionID region : {bufferedRegion(), fileRegionWithNesting()}) {
    ASSERT_NE(region, NO_REGION);
    for (uint8_t len : {ITEM6, ITEM12, ITEM18}) {
      // The scan runs anew on each pass. The tile used for the previous length now holds an item,
      // so each length gets a tile of its own.
      Tile t = emptyTile(region, 3, 5);
      TShapeID shape = makeShapeID(plainShapeOfLength(len), 1);
      // plainShapeOfLength gives 0 when no shape fits. The ID also carries the second argument of
      // makeShapeID, so only the shape part is tested.
      ASSERT_NE(shapeOf(shape), 0) << int(len);
      TRegItem rec = movedRecord(nullptr, t.x, t.y, shape, 0);
      if (len == ITEM6) rec.info6.quality = 77;
      // The 9 is given here and not in the record, so the lift read back must come from this
      // argument.
      TItemEdit r = addFGItem(t.x, t.y, shape, 9, rec);
      ASSERT_TRUE(r.done()) << r.message;
      std::vector<Stood> on = itemsOn(t);
      ASSERT_EQ(on.size(), 1u) << int(len);
      EXPECT_EQ(on[0].item.len, len);
      EXPECT_EQ(on[0].item.shapeID, shape);
      EXPECT_EQ(getLift(on[0].item), 9);
      if (len == ITEM6) {
        EXPECT_EQ(on[0].item.info6.quality, 77);
      }
      // First in its chunk: the chunk's first read is the new item.
      TIRegFile ireg(region);
      // This is the chunk that emptyTile searched. From the second length on it already holds the
      // earlier additions, so a new item must go before those too.
      ireg.jumpToChunk(3, 5);
      TRegItem first;
      ireg.readOuter(first);
      EXPECT_EQ(entryOf(first), entryOf(on[0].item));
    }
  }
  expectValid();
}

TEST_P(ItemOps, AStaticAdditionIsAppendedToItsChunksList) {
  Tile t = emptyTile(bufferedRegion(), 2, 2);
  std::vector<TFixItem> before = staticList(t);
  TShapeID shape = makeShapeID(shapeOfClass(TFA_STATIC), 2);
  Files files = w.files();
  // The shape decides the storage: one of class TFA_STATIC goes to the region's static list, for
  // which an empty record is enough.
  ASSERT_TRUE(addFGItem(t.x, t.y, shape, 4, TRegItem{}).done());
  std::vector<TFixItem> after = staticList(t);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back().XY, fixXYOf(t));
  EXPECT_EQ(after.back().lift, 4);
  EXPECT_EQ(after.back().shapeID, shape);
  // Exactly one file may differ. An addition that also touched GAMEDAT would show up here as a
  // further name.
  EXPECT_EQ(changedFiles(files, w.files()), std::vector<std::string>{"STATIC/U7IFIX" + IntToHex(t.region(), 2)});
  expectValid();
}

// Where a container with nested contents goes, from which form to which.
struct MoveCase {
  const char* what;
  bool fromBuffer;
  int toWhere;  // 0 same region, 1 a buffered region, 2 a region kept as a file
};

TEST_P(ItemOps, AMovedContainerHoldsItsContentsInEveryForm) {
  const MoveCase cases[] = {{"buffer, another chunk", true, 0},
                            {"buffer to another buffered region", true, 1},
                            {"buffer to a file", true, 2},
                            {"file, another chunk", false, 0},
                            {"file to the buffer", false, 1},
                            {"file to another file", false, 2}};
  for (const MoveCase& c : cases) {
    // Each case starts from an untouched world. The regions must be looked up after this line,
    // because opening the world loads the buffer again.
    OpsWorld fresh(GetParam());
    TRegionID file = fileRegionWithNesting(), from = c.fromBuffer ? bufferedRegion() : file;
    Spot spot;
    ASSERT_TRUE(findItem(from, nestedContainer, spot)) << c.what;
    // A chest from the buffer comes from slot 0, so its other buffered region is taken from slot
    // 2. For a chest from a file slot 0 will do.
    TRegionID to = c.toWhere == 0 ? from : c.toWhere == 1 ? bufferedRegion(c.fromBuffer ? 2 : 0) : NO_REGION;
    if (c.toWhere == 2) {
      // Takes the first region that is neither in the buffer nor the source, so the move crosses
      // from one region file to another.
      for (int r = 0; r < NB_REGIONS && to == NO_REGION; ++r)
        if (!isBuffered(static_cast<TRegionID>(r)) && r != from) to = static_cast<TRegionID>(r);
    }
    Tile dest = emptyTile(to, 9, 11);
    size_t leftBehind = itemsOn(spot.tile).size() - 1;
    // spot.n counts from 1 among the items of the tile that have no NPC shape, the numbering that
    // findItem builds.
    TItemEdit r = moveGameEntry(spot.tile.x, spot.tile.y, spot.n, dest.x, dest.y, spot.stood.item.shapeID, 3);
    ASSERT_TRUE(r.done()) << c.what << ": " << r.message;
    std::vector<Stood> there = itemsOn(dest);
    ASSERT_EQ(there.size(), 1u) << c.what;
    // contentsOf reduces the linking bytes to 0 or 1, so the two lists can be equal although the
    // move changed the storage form and with it the links.
    EXPECT_EQ(there[0].contents, spot.stood.contents) << c.what;
    EXPECT_EQ(getLift(there[0].item), 3) << c.what;
    // Every field beyond place, lift and the content link is the stored one.
    Bytes was = entryOf(spot.stood.item), now = entryOf(there[0].item);
    // The bytes left out are the length and shape (0, 3, 4), the place (1, 2), the content link
    // (5, 6) and byte 10, which holds the lift and is compared in part below.
    for (size_t i : {7, 8, 9, 11, 12}) EXPECT_EQ(now[i], was[i]) << c.what << " byte " << i;
    // The lift fills the high four bits of this byte, so only the low four must survive: with lift
    // 3 a stored 0x25 becomes 0x35.
    EXPECT_EQ(now[10] & 0x0F, was[10] & 0x0F) << c.what;
    EXPECT_EQ(itemsOn(spot.tile).size(), leftBehind) << c.what;
    EXPECT_EQ(fresh.validity(), "valid\n") << c.what;
  }
}

TEST_P(ItemOps, AMoveKeepsAnEggsKindWordAndASpellbooksCircles) {
  struct Case {
    const char* what;
    uint8_t cls;
  } cases[] = {{"egg", TFA_EGG}, {"spellbook", TFA_SPELLBOOK}};
  for (const Case& c : cases) {
    Tile t = emptyTile(bufferedRegion(), 1, 1);
    TShapeID shape = shapeOfClass(c.cls);
    TRegItem rec = movedRecord(nullptr, t.x, t.y, shape, 0);
    // Here i counts as entryOf does, with the length byte at 0, so entry byte i lies in data[i -
    // 1]: byte 5 gets 0x25, byte 6 gets 0x26. As the values differ, a byte that is lost or shifted
    // shows up.
    for (int i = 5; i <= MAX_ENTRY_LEN; ++i) rec.data[i - 1] = static_cast<uint8_t>(0x20 + i);
    ASSERT_TRUE(addFGItem(t.x, t.y, shape, 2, rec).done()) << c.what;
    // The expected bytes are read back from the game and not taken from rec, because the addition
    // has already put its own lift into them.
    Bytes was = entryOf(itemsOn(t)[0].item);
    Tile dest = emptyTile(fileRegionWithNesting(), 4, 4);
    TItemEdit r = moveGameEntry(t.x, t.y, 1, dest.x, dest.y, shape, 7);
    ASSERT_TRUE(r.done()) << c.what << ": " << r.message;
    Bytes now = entryOf(itemsOn(dest)[0].item);
    // Where the lift lies depends on the entry, so the index is asked for. At that byte the low
    // four bits stay and 7 goes into the high four, so 0x2A becomes 0x7A; the other bytes from 5
    // on must be equal.
    uint8_t liftAt = liftByteIndex(itemsOn(dest)[0].item);
    for (size_t i = 5; i < was.size(); ++i)
      EXPECT_EQ(now[i], i == liftAt ? uint8_t((was[i] & 0x0F) | 7 << 4) : was[i]) << c.what << " byte " << i;
  }
  expectValid();
}

TEST_P(ItemOps, AShapeOfAnotherLengthGivesTheFieldsOfANewItem) {
  Spot coin;
  ASSERT_TRUE(findItem(bufferedRegion(), [](const Stood& s) { return s.item.len == ITEM6; }, coin));
  TShapeID book = shapeOfClass(TFA_SPELLBOOK);
  // The hook marks records that are made new. Finding its flags in the moved item shows that a
  // change of entry length, here from 6 to 18, starts a new record instead of stretching the old
  // one. Closing the world clears the hook.
  itemScreens.prepareRegItem = [](TRegItem& item) { item.more18.flags = 0x01020304; };
  Tile dest = emptyTile(bufferedRegion(), 6, 6);
  ASSERT_TRUE(moveGameEntry(coin.tile.x, coin.tile.y, coin.n, dest.x, dest.y, book, 5).done());
  TRegItem got = itemsOn(dest)[0].item;
  EXPECT_EQ(got.len, ITEM18);
  EXPECT_EQ(uint32_t(got.more18.flags), 0x01020304u) << "the default fields of a new item";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got.info18.circ1[i], 0) << i;
  EXPECT_EQ(getLift(got), 5);
  expectValid();
}

TEST_P(ItemOps, AContainerWithContentsRefusesAShapeThatCannotHoldThemAndNothingChanges) {
  for (TRegionID region : {bufferedRegion(), fileRegionWithNesting()}) {
    Spot chest;
    ASSERT_TRUE(findItem(region, nestedContainer, chest));
    Files before = w.files();
    Tile dest = emptyTile(region, 7, 7);
    // None of these can hold contents: the first belongs in the static list, and
    // plainShapeOfLength passes over containers.
    for (TShapeID shape : {shapeOfClass(TFA_STATIC), plainShapeOfLength(ITEM6), plainShapeOfLength(ITEM12)}) {
      TItemEdit r = moveGameEntry(chest.tile.x, chest.tile.y, chest.n, dest.x, dest.y, shape, 0);
      EXPECT_EQ(r.result, editRefused) << shape;
      EXPECT_EQ(r.message, "Item has contents") << shape;
    }
    EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{});
  }
}

TEST_P(ItemOps, StaticAndGameItemsTradePlacesAsTheChosenShapeSays) {
  TShapeID wall = makeShapeID(shapeOfClass(TFA_STATIC), 1), plain = plainShapeOfLength(ITEM6);
  // Slots 0 and 1 are two regions of the buffer and c lies in a region file, so the moves below
  // also cross regions and storage forms.
  Tile a = emptyTile(bufferedRegion(), 0, 3), b = emptyTile(bufferedRegion(1), 8, 8);
  Tile c = emptyTile(fileRegionWithNesting(), 2, 9);
  ASSERT_TRUE(addFGItem(a.x, a.y, wall, 3, TRegItem{}).done());

  // static to static, into another region's list
  ASSERT_TRUE(moveFixedItem(a.x, a.y, 1, b.x, b.y, wall, 6).done());
  EXPECT_TRUE(staticsOn(a).empty());
  ASSERT_EQ(staticsOn(b).size(), 1u);
  EXPECT_EQ(staticsOn(b)[0].lift, 6);

  // static to game: a new item of its shape, no fields carried
  ASSERT_TRUE(moveFixedItem(b.x, b.y, 1, c.x, c.y, plain, 2).done());
  EXPECT_TRUE(staticsOn(b).empty());
  ASSERT_EQ(itemsOn(c).size(), 1u);
  EXPECT_EQ(itemsOn(c)[0].item.shapeID, plain);
  EXPECT_EQ(itemsOn(c)[0].item.info6.quality, 0);

  // game to static
  ASSERT_TRUE(moveGameEntry(c.x, c.y, 1, a.x, a.y, wall, 1).done());
  EXPECT_TRUE(itemsOn(c).empty());
  ASSERT_EQ(staticsOn(a).size(), 1u);
  EXPECT_EQ(staticsOn(a)[0].shapeID, wall);
  expectValid();
}

TEST_P(ItemOps, TheNthStaticEntryOfATileIsCountedFromTheStartOfTheList) {
  Tile t = emptyTile(bufferedRegion(), 4, 1);
  TShapeID s1 = makeShapeID(shapeOfClass(TFA_STATIC), 1), s2 = makeShapeID(shapeOfClass(TFA_STATIC), 2);
  ASSERT_TRUE(addFGItem(t.x, t.y, s1, 0, TRegItem{}).done());
  ASSERT_TRUE(addFGItem(t.x, t.y, s2, 0, TRegItem{}).done());
  // The list shows the last stored first: its entry 1 is the second from the start.
  ASSERT_TRUE(delFixedItem(t.x, t.y, 2).done());
  ASSERT_EQ(staticsOn(t).size(), 1u);
  EXPECT_EQ(staticsOn(t)[0].shapeID, s1);

  // The optional last argument says which entry the caller expects under that number. Entry 1 is
  // now s1, so asking for s2 must delete nothing.
  TFixItem other{};
  other.XY = fixXYOf(t);
  other.shapeID = s2;
  EXPECT_EQ(delFixedItem(t.x, t.y, 1, &other).result, editNotFound) << "not the entry expected";
  // One entry is left on the tile, so the number 2 is past its end.
  EXPECT_EQ(delFixedItem(t.x, t.y, 2).result, editNotFound);
  EXPECT_EQ(staticsOn(t).size(), 1u);
  // At least one of the two misses above must have raised an assert; the flag does not tell which.
  EXPECT_TRUE(Asserts::gotAssert);
  expectValid();
}

TEST_P(ItemOps, ADeletedContainerTakesItsContentsWithIt) {
  for (TRegionID region : {bufferedRegion(), fileRegionWithNesting()}) {
    Spot chest;
    ASSERT_TRUE(findItem(region, nestedContainer, chest));
    uint16_t freeBefore = IRegFile::itemNode.countFree;
    size_t others = itemsOn(chest.tile).size() - 1;
    TRegItem item;
    TItemContent content;
    TItemEdit r = delGameItem(chest.tile.x, chest.tile.y, chest.n, item, false, content);
    ASSERT_TRUE(r.done()) << r.message;
    // The contents are deleted with the container and not handed back to the caller.
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(itemsOn(chest.tile).size(), others);
    // Only regions in the buffer take blocks from the shared store, so the count of free blocks
    // says nothing about a region file.
    if (isBuffered(region)) {
      // The container's two blocks and at least one block for each entry it held.
      size_t entries = 0;
      // contentsOf also lists end markers, as entries of one byte; only longer ones are items.
      // With three items held, at least 2 + 3 = 5 blocks must come free.
      for (const Bytes& e : chest.stood.contents) entries += e.size() > 1;
      EXPECT_GE(IRegFile::itemNode.countFree, freeBefore + 2 + entries);
    }
  }
  expectValid();
}

TEST_P(ItemOps, AMovedNPCIsListedAtItsNewTileWithItsInventory) {
  TNpcID npc = -1;
  TRegItem body;
  for (TNpcID n = 0; n <= MAX_NPC && npc < 0; ++n) {
    TIRegFile ibuf;
    ibuf.initIBuf();
    // hasContent is asked of the reader that has just read this body. The first NPC that holds
    // something ends the loop.
    if (getNPCitem(n, ibuf, body) && ibuf.hasContent(body)) npc = n;
  }
  ASSERT_GE(npc, 0) << "an NPC with an inventory";
  // Reads the NPC's entry afresh and refills body on the way. The checks of body after the move
  // rely on inventory() having been called first.
  auto inventory = [&] {
    TIRegFile ibuf;
    ibuf.initIBuf();
    getNPCitem(npc, ibuf, body);
    return contentsOf(ibuf);
  };
  std::vector<Bytes> held = inventory();
  Tile dest = emptyTile(fileRegionWithNesting(), 5, 5);
  TShapeID shape = makeShapeID(shapeOfClass(TFA_NPC2), 3);
  TItemEdit r = moveNPC(npc, dest.x, dest.y, shape, 4);
  ASSERT_TRUE(r.done()) << r.message;
  EXPECT_EQ(inventory(), held);
  EXPECT_EQ(body.X, dest.bx());
  EXPECT_EQ(body.Y, dest.by());
  // In an NPC's body the owned field holds its region, and the separate table NPCRegion must agree
  // with it.
  EXPECT_EQ(body.info12.owned, dest.region());
  EXPECT_EQ(body.shapeID, shape);
  EXPECT_EQ(getLift(body), 4);
  EXPECT_EQ(NPCs::NPCRegion[npc], dest.region());
  EXPECT_EQ(moveNPC(npc, dest.x, dest.y, plainShapeOfLength(ITEM12), 0).result, editRefused) << "no NPC shape";
  expectValid();
}

TEST_P(ItemOps, AnNPCsBodyAmongTheGameItemsIsNeitherDeletedNorMoved) {
  // A damaged table: NPC 1 names a plain item of the buffer as its body.
  Spot coin;
  ASSERT_TRUE(findItem(bufferedRegion(), [](const Stood& s) { return s.item.len == ITEM6; }, coin));
  TBufNPC npc = *getNPC(1);
  // ref names an item's first block in the buffer, which is why the coin is taken from a buffered
  // region.
  npc.ref = coin.stood.ref;
  setNPC(1, &npc);
  // Taken after the table was altered, so that only the two refused calls could make a difference.
  Files before = w.files();
  TRegItem item;
  TItemContent content;
  EXPECT_EQ(delGameItem(coin.tile.x, coin.tile.y, coin.n, item, false, content).message, MSG_NPC_BODY);
  Tile dest = emptyTile(bufferedRegion(), 9, 9);
  EXPECT_EQ(moveGameEntry(coin.tile.x, coin.tile.y, coin.n, dest.x, dest.y, coin.stood.item.shapeID, 0).message,
            MSG_NPC_BODY);
  // The world is not checked for validity here, since its NPC table was damaged on purpose.
  EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{});
}

// Replaces the static list of the tile's chunk by bytes.
void putStaticList(Tile t, const Bytes& bytes) {
  TIFixFile fix(t.region());
  // Lists are numbered row by row with 16 chunks to a row: the chunk in column 6 of row 2 has the
  // number 2 * 16 + 6 = 38.
  ASSERT_TRUE(fix.replace(uint32_t{chunkInRegion(t.y)} * 16 + chunkInRegion(t.x), bytes));
}

TEST_P(ItemOps, AFullOrDamagedStaticListIsNeitherAppendedToNorCut) {
  TShapeID wall = shapeOfClass(TFA_STATIC);
  Tile t = emptyTile(fileRegionWithNesting(), 6, 2);
  struct Case {
    const char* what;
    // 65,532 bytes are 16,383 whole entries; four more would make 65,536, which a 16-bit length
    // cannot hold. 10 bytes are two entries and half of a third.
    size_t size;
    const char* message;
  } cases[] = {{"65,532 bytes", 65532, MSG_STATIC_FULL}, {"a partial entry", 10, MSG_STATIC_DAMAGED}};
  for (const Case& c : cases) {
    Bytes list(c.size);
    // Writes whole entries only: the place in byte 0 and the shape in bytes 2 and 3, low byte
    // first. For 10 bytes i takes 0 and 4, and the last two bytes stay 0.
    for (size_t i = 0; i + 3 < c.size; i += 4) list[i] = fixXYOf(t), list[i + 2] = uint8_t(wall), list[i + 3] = uint8_t(wall >> 8);
    putStaticList(t, list);
    Files before = w.files();
    // Cleared for each case, or the assert raised by the first would satisfy the check of the
    // second.
    Asserts::gotAssert = false;
    TItemEdit r = addFGItem(t.x, t.y, wall, 0, TRegItem{});
    EXPECT_EQ(r.result, editRefused) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_TRUE(Asserts::gotAssert) << c.what;
    // The full list consists of whole entries, so only the partial one must refuse a deletion.
    if (c.size % 4) {
      EXPECT_EQ(delFixedItem(t.x, t.y, 1).message, MSG_STATIC_DAMAGED);
    }
    EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{}) << c.what;
  }
}

TEST_P(ItemOps, AFullItemBufferRefusesTheAdditionThatNoLongerFits) {
  Tile t = emptyTile(bufferedRegion(), 12, 12);
  TShapeID book = shapeOfClass(TFA_SPELLBOOK);
  TItemEdit r;
  Files before;
  // A new TItemEdit counts as done, which lets the loop start. The limit of 1000 only keeps the
  // test from running on if no refusal comes.
  for (int i = 0; i < 1000 && r.done(); ++i) {
    // Renewed before each attempt, so that at the end it shows the files just before the refused
    // one.
    before = w.files();
    r = addFGItem(t.x, t.y, book, 0, movedRecord(nullptr, t.x, t.y, book, 0));
  }
  EXPECT_EQ(r.result, editBufferFull);
  EXPECT_EQ(r.message, "Item buffer full");
  // With three or more blocks still free the refusal would have come too early.
  EXPECT_LT(IRegFile::itemNode.countFree, 3);
  EXPECT_EQ(changedFiles(before, w.files()), std::vector<std::string>{});
  expectValid();
}

// A write that fails at any point of an edit (a full disk) leaves a world that the checker
// accepts, with the item in its old place, its new one, or (for a move) both.
struct Fault {
  const char* what;
  // Looks up its items and tiles on each call, because each call meets a newly opened world. The
  // argument is left unused, since the item functions work on the shared state.
  std::function<TItemEdit(OpsWorld&)> run;
};

// The list is also built when the tests are set up, with no world open, so regions and tiles may
// be looked up only inside the inner functions. The number of tests follows from its length.
std::vector<Fault> faults() {
  auto moveChest = [](bool fromBuffer, bool toBuffer) {
    return [=](OpsWorld&) {
      TRegionID file = fileRegionWithNesting();
      Spot chest;
      findItem(fromBuffer ? bufferedRegion() : file, nestedContainer, chest);
      // Slot 1 and not 0, so the move within the buffer also goes from one region to another.
      Tile dest = emptyTile(toBuffer ? bufferedRegion(1) : file, 10, 3);
      return moveGameEntry(chest.tile.x, chest.tile.y, chest.n, dest.x, dest.y, chest.stood.item.shapeID, 0);
    };
  };
  auto deleteChest = [](bool inBuffer) {
    return [=](OpsWorld&) {
      Spot chest;
      findItem(inBuffer ? bufferedRegion() : fileRegionWithNesting(), nestedContainer, chest);
      TRegItem item;
      TItemContent content;
      return delGameItem(chest.tile.x, chest.tile.y, chest.n, item, false, content);
    };
  };
  auto addBook = [](bool inBuffer) {
    return [=](OpsWorld&) {
      TShapeID book = shapeOfClass(TFA_SPELLBOOK);
      Tile t = emptyTile(inBuffer ? bufferedRegion() : fileRegionWithNesting(), 1, 2);
      return addFGItem(t.x, t.y, book, 0, movedRecord(nullptr, t.x, t.y, book, 0));
    };
  };
  return {
      {"add in the buffer", addBook(true)},
      {"add in a file", addBook(false)},
      {"add a static item",
       [](OpsWorld&) {
         Tile t = emptyTile(bufferedRegion(), 3, 3);
         return addFGItem(t.x, t.y, shapeOfClass(TFA_STATIC), 0, TRegItem{});
       }},
      {"move a container from the buffer to a file", moveChest(true, false)},
      {"move a container from a file to the buffer", moveChest(false, true)},
      {"move a container within the buffer", moveChest(true, true)},
      {"delete a container in the buffer", deleteChest(true)},
      {"delete a container in a file", deleteChest(false)},
      {"move an NPC",
       [](OpsWorld&) {
         TNpcID npc = 0;
         TRegItem body;
         // Stops at the first NPC that has an entry. body keeps that entry after the loop, and the
         // move below uses its shape.
         for (TIRegFile ibuf; npc < MAX_NPC; ++npc) {
           ibuf.initIBuf();
           if (getNPCitem(npc, ibuf, body)) break;
         }
         Tile dest = emptyTile(bufferedRegion(3), 2, 2);
         return moveNPC(npc, dest.x, dest.y, body.shapeID, 1);
       }},
  };
}

// The parameter is an edition and an index into faults(). The test opens its own worlds, one for
// each write limit.
class WriteFailure : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

INSTANTIATE_TEST_SUITE_P(EditionsAndEdits, WriteFailure,
                         ::testing::Combine(::testing::Values("bg", "si"),
                                            ::testing::Range(0, static_cast<int>(faults().size()))));

TEST_P(WriteFailure, AtEachWriteOfAnEditLeavesAValidWorld) {
  const auto& [edition, index] = GetParam();
  const Fault f = faults()[static_cast<size_t>(index)];
  // Each pass lets one more write through: none at first, then one, then two. The first pass in
  // which the edit completes ends the loop, so by then each earlier write has failed once.
  for (int64_t writes = 0;; ++writes) {
    OpsWorld world(edition);
    // Set only after the world is open, so that the limit counts the writes of the edit alone.
    DosFiles::writesLeft = writes;
    bool failed = false;
    try {
      f.run(world);
    } catch (const FileError&) {
      failed = true;
    }
    // Lifts the limit before the world is closed, so that nothing but the edit can fail.
    DosFiles::writesLeft = -1;
    world.close();
    EXPECT_EQ(world.validity(), "valid\n") << f.what << ", writes that succeeded: " << writes;
    if (!failed || writes > 40) break;
  }
}

}  // namespace

namespace {

// However a move of a container is interrupted, the container stands in its old place or its new
// one (or both), with all it holds: never in neither.
TEST_P(ItemOps, AnInterruptedMoveLeavesTheContainerInOnePlaceOrTwo) {
  struct Case {
    const char* what;
    bool fromBuffer, toBuffer;
  } cases[] = {{"within the buffer", true, true}, {"buffer to file", true, false}, {"file to buffer", false, true}};
  for (const Case& c : cases) {
    for (int64_t writes = 0; writes <= 40; ++writes) {
      OpsWorld world(GetParam());
      TRegionID file = fileRegionWithNesting();
      Spot chest;
      ASSERT_TRUE(findItem(c.fromBuffer ? bufferedRegion() : file, nestedContainer, chest));
      // The destination is found before the limit is set and, as the chest's tile is known too,
      // both places can be read again after the failure.
      Tile dest = emptyTile(c.toBuffer ? bufferedRegion(1) : file, 10, 3);
      DosFiles::writesLeft = writes;
      bool failed = false;
      try {
        moveGameEntry(chest.tile.x, chest.tile.y, chest.n, dest.x, dest.y, chest.stood.item.shapeID, 0);
      } catch (const FileError&) {
        failed = true;
      }
      DosFiles::writesLeft = -1;
      world.open();  // what a new start of the program finds
      // Counts items on both tiles that match the chest in shape and in all contents, so a copy
      // with only part of them does not count. 1 means the old or the new place, 2 means both.
      int places = 0;
      for (Tile t : {chest.tile, dest})
        for (const Stood& s : itemsOn(t))
          places += s.item.shapeID == chest.stood.item.shapeID && s.contents == chest.stood.contents;
      EXPECT_GE(places, 1) << c.what << ", writes that succeeded: " << writes;
      if (!failed) break;
    }
  }
}

}  // namespace
