// The container view and the container property screen on generated worlds of both editions, in
// both storage forms: the listing, the pointer, nested views, adding and deleting, an NPC's
// inventory, and property edits that follow an add or a delete without harm to the contents.

#include "gamefiles/NPCs.h"
#include "itemprops/PropsWorld.h"

namespace {

constexpr int ROW_Y = 28;  // a pixel row inside the first listed item's row

class Containers : public PropsWorld {
 protected:
  // The showcase's chest: a backpack (with a bag and a scroll), a bottle, a bag with a gem and an
  // empty bag.
  Found chest(bool inBuffer) {
    return findWhere(inBuffer, [](const Found& f) {
      if (getShapeClass(f.item.shapeID) != TFA_CONTAINER || f.item.info12.content == 0) return false;
      const std::vector<TShapeID> inside = contents(f);
      return inside.size() == 4 && isContainer(inside[0]);
    });
  }
  // The screen pixel row of listed item i.
  static int rowY(int i) { return ROW_Y + 8 * i; }
  std::string names(int first, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += text(26, first + i, 14) + "|";
    return s;
  }
  static std::string titleOf(TShapeID id) {
    Common::shapeType = static_cast<int16_t>(shapeOf(id));
    return getShapeTitle14();
  }
  // The free blocks of the item buffer, as ITEMNODE.DAT counts them.
  static int freeBlocks() { return IRegFile::itemNode.countFree; }
  // The NPC body of npc in the item buffer.
  static Found body(int16_t npc) {
    TIRegFile ireg;
    ireg.initIBuf();
    ireg.jumpToRef(getNPC(npc)->ref);
    Found f;
    f.region = NO_REGION;
    f.state = ireg.saveState();
    ireg.readOuter(f.item);
    return f;
  }
  TShapeID someShape(uint8_t cls) {
    for (int s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (getShapeClass(static_cast<TShapeID>(s)) == cls) return static_cast<TShapeID>(s);
    ADD_FAILURE() << "no shape of class " << int(cls);
    return 0;
  }
  // The buffer blocks of an entry of length len.
  static int blocksOf(uint8_t len) { return len == ITEM6 ? 1 : len == ITEM12 ? 2 : 3; }
  // The blocks of the item just read by ireg and of everything inside it.
  static int treeBlocks(TIRegFile& ireg, const TRegItem& item) {
    int n = blocksOf(item.len);
    if (!ireg.hasContent(item)) return n;
    TRegItem inner{};
    while (ireg.readInner(inner) != END_OF_CONTENT) n += treeBlocks(ireg, inner);
    return n;
  }
  // The blocks of the first contained item of the container at f, with its own contents.
  static int blocksOfFirst(const Found& f) {
    TIRegFile ireg(f.region);
    ireg.restoreState(f.state);
    TRegItem item{};
    ireg.readOuter(item);
    ireg.readInner(item);
    return treeBlocks(ireg, item);
  }
  TEditResult add(const Found& f, int before, TShapeID shape) {
    Common::regionID = f.region;
    TEditResult r = editRefused;
    TRegItem item{};
    item.shapeID = shape;
    run("", [&] { r = ItemPropDetail::addToContainer(f.state, before, item); });
    return r;
  }
};

TEST_P(Containers, TheViewListsTheContentsAndTheirSummaries) {
  for (bool inBuffer : {true, false}) {
    Found box = chest(inBuffer);
    const std::vector<TShapeID> inside = contents(box);
    ASSERT_GE(inside.size(), 3u);
    show(box, "");
    EXPECT_EQ(text(28, 2, 9), "Container");
    EXPECT_EQ(cellColour(28, 2), 4);
    for (size_t i = 0; i < inside.size(); ++i) {
      EXPECT_EQ(text(26, 3 + static_cast<int>(i), 14), titleOf(inside[i])) << i;
      EXPECT_EQ(cellColour(26, 3 + static_cast<int>(i)), isContainer(inside[i]) ? 21 : 3) << i;
    }
    EXPECT_EQ(text(26, 20, 14), "              ");
    // The pointer on the second row outlines it and shows the item's summary.
    show(box, "move 250 " + std::to_string(rowY(1)) + "\nshot pointed\n");
    EXPECT_EQ(text(26, 20, 6), "Shape=");
    EXPECT_EQ(text(32, 20, 3), IntToHex(shapeOf(inside[1]), 3));
    EXPECT_EQ(pixel(220, rowY(1) - 5), 224) << "the row's outline";
    EXPECT_EQ(text(26, 22, 12), "P:properties");
    EXPECT_EQ(text(26, 24, 12), "Del:del item");
    int drawn = 0;  // the first item's picture has its top-left corner at (2, 1)
    for (int y = 1; y < 20; ++y)
      for (int x = 2; x < 20; ++x) drawn += pixel(x, y) != 55;
    EXPECT_GT(drawn, 0) << "the contents are drawn over the background";
  }
}

TEST_P(Containers, ClickingANestedContainerOpensItsOwnView) {
  Found box = chest(false);
  const std::vector<TShapeID> inside = contents(box);
  ASSERT_TRUE(isContainer(inside[0]));
  show(box, "click left 250 " + std::to_string(rowY(0)) + "\nshot inner\nkey Esc\nshot outer\n");
  const std::string inner = readFileText(shots() / "inner.txt");
  const std::string outer = readFileText(shots() / "outer.txt");
  EXPECT_NE(inner, outer);
  EXPECT_NE(outer.find(titleOf(inside[1])), std::string::npos);
  EXPECT_EQ(inner.find(titleOf(inside[1])), std::string::npos) << "the backpack lists its own contents";
}

TEST_P(Containers, F1ShowsTheKeysOfTheContainerViewAndOfItsPropertyScreen) {
  Found box = chest(true);
  show(box, "key F1\nshot keys\nkey x\nkey P\nkey F1\nshot detailKeys\nkey x\nkey Esc\n");
  EXPECT_EQ(readFileText(shots() / "keys.txt").rfind("Container - keys", 0), 0u);
  EXPECT_EQ(readFileText(shots() / "detailKeys.txt").rfind("Container details - keys", 0), 0u);
}

TEST_P(Containers, AnEmptyContainerSaysSo) {
  Found bag = find(true, [](const TRegItem& it) { return getShapeClass(it.shapeID) == TFA_CONTAINER && it.info12.content == 0; });
  show(bag, "");
  EXPECT_EQ(text(28, 6, 7), "<empty>");
}

TEST_P(Containers, DeleteAsksAndRemovesTheItemWithItsContents) {
  for (bool inBuffer : {true, false}) {
    Found box = chest(inBuffer);
    const std::vector<TShapeID> inside = contents(box);
    const int freeBefore = freeBlocks();
    const int backpackBlocks = blocksOfFirst(box);
    show(box, "move 250 " + std::to_string(rowY(0)) + "\nkey Del\nkey n\n");
    EXPECT_EQ(contents(box), inside) << "n cancels";
    // The backpack holds a bag with two items and a scroll: all their blocks come free.
    show(box, "move 250 " + std::to_string(rowY(0)) + "\nkey Del\nkey y\n");
    std::vector<TShapeID> want(inside.begin() + 1, inside.end());
    EXPECT_EQ(contents(box), want);
    if (inBuffer) {
      EXPECT_EQ(freeBlocks(), freeBefore + backpackBlocks);
    }
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, DeletingTheOnlyItemMarksTheContainerEmpty) {
  for (bool inBuffer : {true, false}) {
    Found box = chest(inBuffer);
    // The bag with the gem, third of the chest's contents, opened as a view of its own.
    TIRegFile ireg(box.region);
    ireg.restoreState(box.state);
    TRegItem item{};
    ireg.readOuter(item);
    ireg.skipItem();
    ireg.skipItem();
    Found bag{box.region, ireg.saveState(), {}};
    ireg.readInner(bag.item);
    ireg.done();
    ASSERT_EQ(contents(bag).size(), 1u);
    show(bag, "move 250 " + std::to_string(rowY(0)) + "\nkey Del\nkey Y\nshot emptied\n");
    EXPECT_TRUE(contents(bag).empty());
    EXPECT_EQ(stored(bag).info12.content, 0);
    EXPECT_EQ(text(28, 6, 7), "<empty>");
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, AddedItemsGoBeforeThePointedOneOrAtTheEnd) {
  const TShapeID coin = someShape(TFA_GAMEITEM3);
  const TShapeID box = someShape(TFA_CONTAINER);
  for (bool inBuffer : {true, false}) {
    Found f = chest(inBuffer);
    std::vector<TShapeID> want = contents(f);
    ASSERT_EQ(add(f, 2, coin), editDone);
    want.insert(want.begin() + 2, coin);
    EXPECT_EQ(contents(f), want);
    ASSERT_EQ(add(f, -1, box), editDone);
    want.push_back(box);
    EXPECT_EQ(contents(f), want);
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, F10AddsTheChosenShapeBeforeThePointedItemOrAtTheEnd) {
  const TShapeID coin = someShape(TFA_GAMEITEM3);
  for (bool inBuffer : {true, false}) {
    Found f = chest(inBuffer);
    std::vector<TShapeID> want = contents(f);
    // The pointed item's shape becomes the picker's start, which Enter accepts.
    show(f, "move 250 " + std::to_string(rowY(2)) + "\nkey F10\nkey Enter\nshot added\n");
    want.insert(want.begin() + 2, want[2]);
    EXPECT_EQ(contents(f), want);
    EXPECT_EQ(text(26, 23, 12), "F10:add item");
    // The quality set in the picker goes with the new item.
    Common::shapeID = coin;
    show(f, "move 250 190\nkey F10\nkey q\nline 77\nkey Enter\n");
    want.push_back(coin);
    EXPECT_EQ(contents(f), want);
    TIRegFile ireg(f.region);
    ireg.restoreState(f.state);
    TRegItem item{};
    ireg.readOuter(item);
    for (size_t i = 0; i < want.size(); ++i) {
      ireg.readInner(item);
      if (ireg.hasContent(item)) ireg.skipContent();
    }
    EXPECT_EQ(item.info6.quality, 77);
    ireg.done();
    // A static shape chosen is refused.
    Common::shapeID = someShape(TFA_STATIC);
    const std::vector<uint8_t> file = itemFile(f);
    Common::regionID = f.region;
    runWatched("move 250 190\nkey F10\nkey Enter\n", [&] { ShowExtendedItem(f.item, static_cast<int32_t>(f.state), -1); });
    EXPECT_TRUE(shown("Cannot put a static item in a container"));
    EXPECT_EQ(itemFile(f), file);
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, AddingToAnEmptyContainerGivesItContents) {
  const TShapeID coin = someShape(TFA_GAMEITEM3);
  for (bool inBuffer : {true, false}) {
    Found bag = find(inBuffer, [](const TRegItem& it) { return getShapeClass(it.shapeID) == TFA_CONTAINER && it.info12.content == 0; });
    ASSERT_EQ(add(bag, -1, coin), editDone);
    EXPECT_NE(stored(bag).info12.content, 0);
    EXPECT_EQ(contents(bag), std::vector<TShapeID>{coin});
    TIRegFile ireg(bag.region);
    ireg.restoreState(bag.state);
    TRegItem item{};
    ireg.readOuter(item);
    ireg.readInner(item);
    EXPECT_EQ(item.data[liftByteIndex(item) - 1], 6) << "the lift byte of a contained item";
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, ContentsBeyondTheSeventeenthAreCountedButNotNamed) {
  const TShapeID coin = someShape(TFA_GAMEITEM3);
  Found bag = find(false, [](const TRegItem& it) { return getShapeClass(it.shapeID) == TFA_CONTAINER && it.info12.content == 0; });
  for (int i = 0; i < 20; ++i) ASSERT_EQ(add(bag, -1, coin), editDone);
  show(bag, "");
  EXPECT_EQ(ItemProp::nbItemInside, 20);
  EXPECT_EQ(text(26, 19, 14), titleOf(coin));
  EXPECT_EQ(text(26, 20, 14), std::string(14, ' '));
  // The nineteenth item, under the summary's rows, can still be pointed at.
  show(bag, "move 250 " + std::to_string(rowY(18)) + "\n");
  EXPECT_EQ(Common::selValue, 18);
  EXPECT_EQ(checkerProblems(), "");
}

TEST_P(Containers, StaticShapesAreRefused) {
  Found f = chest(true);
  const std::vector<uint8_t> file = itemFile(f);
  EXPECT_EQ(add(f, -1, someShape(TFA_STATIC)), editRefused);
  EXPECT_EQ(itemFile(f), file);
}

TEST_P(Containers, APropertyEditAfterAnAddOrADeleteKeepsTheContents) {
  const TShapeID coin = someShape(TFA_GAMEITEM3);
  for (bool inBuffer : {true, false}) {
    Found box = find(inBuffer, [](const TRegItem& it) { return getShapeClass(it.shapeID) == TFA_CONTAINER && it.info12.content == 0; });
    const Found stale = box;  // the record as the screen first read it: no contents
    ASSERT_EQ(add(box, -1, coin), editDone);
    // The property screen opened on the old copy: resistance typed, the rest kept.
    Common::regionID = box.region;
    TRegItem old = stale.item;
    run("key m\nkey Enter\nline 77\nkey Enter\nkey Enter\n", [&] { ShowContainerProperties(old, box.state); });
    EXPECT_EQ(stored(box).info12.resist, 77);
    EXPECT_EQ(contents(box), std::vector<TShapeID>{coin});
    // Delete in the view, then a property edit in the same visit.
    Found full = chest(inBuffer);
    std::vector<TShapeID> want = contents(full);
    show(full, "move 250 " + std::to_string(rowY(1)) + "\nkey Del\nkey y\nkey p\nkey m\nkey Enter\nline 5\nkey y\nkey Enter\nkey Enter\nkey Esc\n");
    want.erase(want.begin() + 1);
    EXPECT_EQ(contents(full), want);
    EXPECT_EQ(stored(full).info12.resist, 5);
    EXPECT_EQ(stored(full).info12.flags & 1, 1);
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Containers, ThePropertyScreenReadsAndWritesTheContainerType) {
  struct Case {
    uint8_t quality, npcMorph, flags;
    const char* keys;  // after M
    const char* shownBefore;
    uint8_t wantQuality, wantMorph, wantFlags;
  } cases[] = {
      // Key-locked with quality 0 stays standard.
      {0, 1, 0, "key Right\nkey Enter\nkey Enter\nline 0\nkey Enter\nkey Enter\n", "Standard", 0, 1, 0},
      {0, 1, 0, "key Right\nkey Enter\nkey Enter\nline 42\nkey Enter\nkey Enter\n", "Standard", 42, 1, 0},
      // A trap stores 250 to 255; back to standard stores 0.
      {0, 1, 0, "key Right\nkey Right\nkey Right\nkey Enter\nkey Enter\nkey Enter\nkey Enter\n", "Standard", 251, 1, 0},
      {253, 1, 0, "key Home\nkey Enter\nkey Enter\nkey Enter\nkey Enter\n", "Trap:Sleep", 0, 1, 0},
      // Dead bodies: quality 0 with npcMorph 1 is standard, with 2 a dead NPC.
      {0, 1, 8, "key Enter\nkey Enter\nkey Enter\nkey Enter\n", "Standard", 0, 1, 8},
      {0, 2, 8, "key Enter\nline 300\nkey Enter\nkey Enter\n", "Dead NPC", 2, 44, 8},
      {0, 1, 0, "key End\nkey Enter\nline 129\nkey y\nkey Enter\nkey Enter\n", "Standard", 1, 1, 0x09},
  };
  for (bool inBuffer : {true, false}) {
    Found box = chest(inBuffer);
    Common::regionID = box.region;
    for (const Case& c : cases) {
      TRegItem item = stored(box);
      item.info12.quality = c.quality;
      item.info12.npcMorph = c.npcMorph;
      item.info12.flags = c.flags;
      ASSERT_EQ(changeGameItem(box.region, box.state, item), editDone);
      const std::vector<TShapeID> inside = contents(box);
      run("", [&] { ShowContainerProperties(item, box.state); });
      const std::string shown = c.shownBefore;
      EXPECT_EQ(text(40 - static_cast<int>(shown.size()), 8, static_cast<int>(shown.size())), shown) << c.keys;
      run(std::string("key m\n") + c.keys, [&] { ShowContainerProperties(item, box.state); });
      const TRegItem after = stored(box);
      EXPECT_EQ(after.info12.quality, c.wantQuality) << c.keys;
      EXPECT_EQ(after.info12.npcMorph, c.wantMorph) << c.keys;
      EXPECT_EQ(after.info12.flags, c.wantFlags) << c.keys;
      EXPECT_EQ(contents(box), inside);
    }
  }
  EXPECT_EQ(checkerProblems(), "");
}

TEST_P(Containers, AnNPCsInventoryShowsItsNameAndOpensTheNPCScreen) {
  int16_t npc = -1;
  for (int16_t n = 1; n <= MAX_NPC && npc < 0; ++n)
    if (getNPC(n)->ref != 0 && body(n).item.info12.content != 0) npc = n;
  ASSERT_GE(npc, 0);
  Found f = body(npc);
  ASSERT_TRUE(isNPC(f.item.shapeID));
  const std::vector<TShapeID> inside = contents(f);
  show(f, "shot inventory\nkey p\nshot npc\n", npc);
  const std::string inventory = readFileText(shots() / "inventory.txt");
  std::string name = getNPCname(npc).substr(0, 14);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < inventory.size()) {
      size_t end = inventory.find('\n', at);
      out.push_back(inventory.substr(at, end - at));
      at = end == std::string::npos ? inventory.size() : end + 1;
    }
    return out;
  }();
  ASSERT_GT(lines.size(), 3u);
  EXPECT_NE(lines[2].find(name), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(titleOf(inside[0])), std::string::npos) << lines[3];
  EXPECT_EQ(text(29, 2, 4), "NPC ") << "P opens the NPC screen";
}

INSTANTIATE_TEST_SUITE_P(Editions, Containers, ::testing::Values("bg", "si"), editionName);

}  // namespace
