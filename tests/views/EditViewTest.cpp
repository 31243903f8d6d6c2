// The edit view as the user meets it, on generated worlds of both editions: the list of a tile
// with static, game and NPC entries, selection with keys and pointer, and adding, moving and
// deleting through the screen and the item picker, each read back from the game files.

#include <gtest/gtest.h>

#include "views/EditViewWorld.h"

namespace {

using namespace MGameVw;

// Each test builds a generated world, feeds a script of keys, clicks and pointer moves to the edit
// view, and then checks the selection counters, the drawn text and pixels, or the items read back
// from the game files. The scripts reach an entry by its position in the side panel, which runs
// through static, game and NPC entries in one numbering, with 0 for the floor. Entry numbers
// therefore depend on what furnish() put on the tile and on what earlier steps of the same test
// removed or moved away. Where nothing may change, a snapshot of the files from before the script
// is compared with one taken after it.
class EditView : public EditViewWorld {};

INSTANTIATE_TEST_SUITE_P(Editions, EditView, ::testing::Values("bg", "si"));

TEST_P(EditView, ATileListsItsStaticGameAndNpcEntriesInTheirOrder) {
  // The number before the colon in an entry's row is its lift. Within the static group the item
  // stored last comes first, so wall2 at lift 2 stands above wall1 at lift 0.
  furnish();
  edit("shot list\n");
  const struct {
    int row;
    std::string text;
    uint8_t colour;
  } rows[] = {
      {3, "Static items: ", LABEL_COLOUR},
      {4, " 2:" + nameOf(wall2), MEANING_COLOUR},
      {5, " 0:" + nameOf(wall1), MEANING_COLOUR},
      {6, "Game items:   ", LABEL_COLOUR},
      {7, " 1:" + nameOf(coin), MEANING_COLOUR},
      {8, " 0:" + nameOf(chest.stood.item.shapeID), MEANING_COLOUR},
      {9, "NPC:          ", LABEL_COLOUR},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(row(r.row), r.text) << r.row;
    EXPECT_EQ(cellColour(26, r.row) == 0 ? r.colour : cellColour(27, r.row), r.colour) << r.row;
  }
  EXPECT_EQ(cellColour(29, 4), 121) << "a static item's name";
  EXPECT_EQ(cellColour(29, 8), 21) << "a container's name";
  std::string number = std::to_string(npc);
  // The NPC's row starts with its number, whose length varies, so just the number and the colon
  // are compared.
  EXPECT_EQ(text(26, 10, 14).substr(0, number.size() + 1), number + ":");
  EXPECT_EQ(cellColour(26, 10), 76);
  EXPECT_EQ(text(26, 15, 13), "F6:edit chunk") << "the legend below a short list";
  EXPECT_EQ(text(26, 20, 6), "Floor=");
  // The listed tile is view tile (13, 13), whose first pixel is (104, 104). The box runs one pixel
  // outside it, so its corner is at (103, 103).
  EXPECT_EQ(pixel(13 * 8 - 1, 13 * 8 - 1), 224) << "the floor tile's box";
  EXPECT_EQ(nbFixedItems, 2);
  EXPECT_EQ(nbGameItems, 2);
  EXPECT_EQ(nbNPCs, 1);
}

TEST_P(EditView, KeysAndThePointerSelectAndTheSelectionIsOutlined) {
  furnish();
  // Three steps down reach entry 3 and four steps up would pass 0, which shows that the selection
  // stops at the floor.
  edit("key +\nshot first\nkey +\nkey +\nshot third\nkey -\nkey -\nkey -\nkey -\nshot floor\n");
  EXPECT_EQ(Common::selValue, 0) << "- from 1 goes to the floor and no further";
  // Static entry 1: its row outlined at y = 31; the details name its shape.
  EXPECT_EQ(readFileText(shots() / "first.txt").substr(41 * 20 + 26, 14),
            "Shape=" + IntToHex(shapeOf(wall2), 3) + "-" + IntToHex(frameOf(wall2), 2) + "-0");
  // Seven presses go past the five entries: two static, two game and one NPC.
  edit("key +\nkey +\nkey +\nkey +\nkey +\nkey +\nkey +\n");
  EXPECT_EQ(Common::selValue, 5) << "+ beyond the last entry does nothing";
  // An outline lies one pixel above and left of its row. Entry 5 is on row 10, below three label
  // rows, so its top edge is at y = 10 * 8 - 1 = 79, and column 26 starts at x = 208.
  EXPECT_EQ(pixel(207, 5 * 8 + 39), 224) << "the NPC row's outline";

  // The first game entry is on row 7, which covers y = 56 to 63. So 59 falls inside it, while 56,
  // tried next, is its top pixel row.
  edit("move 250 59\n");
  EXPECT_EQ(Common::selValue, 3) << "the pointer on the first game row";
  edit("move 250 56\n");
  EXPECT_EQ(Common::selValue, 0) << "the top pixel row of the first game row selects nothing";
  edit("move 250 59\nmove 107 107\n");
  EXPECT_EQ(Common::selValue, 3) << "a selection made in the panel stays on the same tile";
  // x = 107 is on view tile 13, the tile already listed, and x = 99 is on tile 12. Moving to the
  // second one lists another tile, and that drops the selection.
  edit("move 250 59\nmove 107 107\nmove 99 107\n");
  EXPECT_EQ(Common::selValue, 0) << "another tile: the floor";
}

TEST_P(EditView, ALongListDrawsNoEntryBelowRow19YetSelectsThemAll) {
  c = emptyTile(bufferedRegion(), 5, 6);
  TShapeID wall = shapeOfClass(TFA_STATIC);
  // The lifts cycle through 0 to 15 so that rows can be told apart. Entries come newest first, so
  // entry 16 is the item added with i = 20 - 16 = 4, and its row begins with lift 4.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(addFGItem(c.x, c.y, makeShapeID(wall, 0), static_cast<uint8_t>(i % 16), TRegItem{}).done());
  std::string script;
  for (int i = 0; i < 18; ++i) script += "key +\n";
  edit(script + "shot deep\n");
  EXPECT_EQ(Common::selValue, 18);
  EXPECT_EQ(row(19), " 4:" + nameOf(wall)) << "entry 16 on row 19";
  EXPECT_EQ(text(26, 20, 6), "Shape=") << "entry 18's details, not an entry row";
  // Entry 18 would fall on row 3 + 18 = 21 if the list went on, and its outline would then start
  // at y = 167, among the details.
  EXPECT_NE(pixel(207, 21 * 8 - 1), 224) << "no row outline over the details";
  edit("move 250 165\n");
  EXPECT_EQ(Common::selValue, 0) << "the pointer selects only drawn rows";
}

TEST_P(EditView, DelRemovesTheSelectedStaticOrGameItemOnlyWhenConfirmed) {
  furnish();
  Files before = snapshot();
  edit("key +\nkey Del\nshot ask\nkey n\n");
  // A text shot has 41 characters to a row, 40 columns and a line end, so this offset is the start
  // of row 23.
  EXPECT_EQ(readFileText(shots() / "ask.txt").substr(41 * 23, 14), "Confirm? [Y/N]");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{}) << "any key but Y cancels";

  edit("key +\nkey Del\nkey y\n");
  ASSERT_EQ(staticsOn(c).size(), 1u);
  EXPECT_EQ(staticsOn(c)[0].shapeID, wall1) << "entry 1 was the one stored last";

  // The contents of a deleted container can no longer be read through its tile, so the count of
  // free nodes is taken first to show that they were released too.
  uint16_t freeBefore = IRegFile::itemNode.countFree;
  edit("key +\nkey +\nkey +\nkey Del\nkey Y\n");  // the container: entry 1 + 2 now
  std::vector<Stood> left = itemsOn(c);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].item.shapeID, coin);
  EXPECT_GT(IRegFile::itemNode.countFree, freeBefore + chestHolds.size() / 2) << "its contents went with it";

  Files kept = snapshot();
  // With one static item and the coin left, the NPC is now entry 3.
  EXPECT_EQ(cut(editWatching("key +\nkey +\nkey +\nkey Del\n"), "Cannot delete NPCs !"),
            std::vector<std::string>{"Cannot delete NPCs !"});
  EXPECT_EQ(changedFiles(kept, snapshot()), std::vector<std::string>{});
  EXPECT_EQ(worldValidity(), "valid\n");
}

TEST_P(EditView, F10AddsAnItemOfEachLengthAtTheChosenLiftAndQuality) {
  furnish();
  Tile book = emptyTile(bufferedRegion(), 5, 6);
  ASSERT_TRUE(addFGItem(book.x, book.y, shapeOfClass(TFA_SPELLBOOK), 0, movedRecord(nullptr, book.x, book.y, shapeOfClass(TFA_SPELLBOOK), 0)).done());
  struct Case {
    const char* what;
    Tile on;
    int entry;
    uint8_t len;
  } cases[] = {{"6 bytes from the coin", c, 3, ITEM6}, {"12 bytes from the chest", c, 4, ITEM12}, {"18 bytes from the book", book, 1, ITEM18}};
  int k = 0;
  for (const Case& cs : cases) {
    std::string select;
    // The selected entry decides the length of the record that F10 adds, so each case first steps
    // to an item of the wanted length.
    for (int i = 0; i < cs.entry; ++i) select += "key +\n";
    // The picker places at work-area tile (2 + k, 3): the view's top-left is the listed tile - 13.
    const int px = (2 + k) * 8 + 3;
    editAt(cs.on.x, cs.on.y);
    // In the picker, three presses of + give lift 3, and q followed by a line sets the quality.
    // Ctrl is held during the placing click.
    run("move 107 107\n" + select + "key F10\nkey +\nkey +\nkey +\nkey q\nline 77\nhold ctrl\nclick left " +
            std::to_string(px) + " 27\nfree ctrl\n",
        screens);
    Tile at{(cs.on.x - 13 + 2 + k) % WORLD_TILES, (cs.on.y - 13 + 3) % WORLD_TILES};
    std::vector<Stood> there = itemsOn(at);
    ASSERT_FALSE(there.empty()) << cs.what;
    // An item just placed heads its tile's list, so index 0 is the new one even if the tile
    // already held others.
    EXPECT_EQ(there[0].item.len, cs.len) << cs.what;
    EXPECT_EQ(getLift(there[0].item), 3) << cs.what;
    // The quality is read through info6, which belongs to 6-byte records, so the longer ones are
    // not checked for it.
    if (cs.len == ITEM6) {
      EXPECT_EQ(there[0].item.info6.quality, 77) << cs.what;
    }
    ++k;
  }
  Files before = snapshot();
  edit("key F10\nkey Esc\n");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{}) << "Esc in the picker adds nothing";
  EXPECT_EQ(worldValidity(), "valid\n");
}

// Ctrl and a click on entry `entry` of the side panel (its row by its kind: 's'tatic, 'g'ame or
// 'n'PC), then the picker's own keys and a click on work-area tile (tx, ty).
std::string moveScript(int entry, char kind, const std::string& pickerKeys, int tx, int ty) {
  // These are the tops of entry 1's row for each kind: every label above an entry pushes it down 8
  // pixels. Game entry 3 gives 40 + 8 * 2 + 3 = 59, inside row 7. Labels count even when their
  // group is empty, so a lone game entry 1 is clicked at y = 43. The kind must match the entry, or
  // the click lands a row off.
  const int top = kind == 's' ? 32 : kind == 'g' ? 40 : 48;
  const std::string y = std::to_string(top + 8 * (entry - 1) + 3);
  // Ctrl is freed before the picker's keys, so the click that places a moved item is a plain one,
  // unlike the one after F10.
  return "move 250 " + y + "\nhold ctrl\nclick left 250 " + y + "\nfree ctrl\n" + pickerKeys + "click left " +
         std::to_string(tx * 8 + 3) + " " + std::to_string(ty * 8 + 3) + "\n";
}

TEST_P(EditView, CtrlAndAClickMovesAStaticItemAContainerAndAnNPC) {
  furnish();
  // The static item listed first to work-area tile (20, 20) at lift 1.
  edit(moveScript(1, 's', "key +\n", 20, 20));
  Tile staticTo{(c.x - 13 + 20) % WORLD_TILES, (c.y - 13 + 20) % WORLD_TILES};
  ASSERT_EQ(staticsOn(staticTo).size(), 1u);
  EXPECT_EQ(staticsOn(staticTo)[0].shapeID, wall2);
  EXPECT_EQ(staticsOn(staticTo)[0].lift, 1);
  ASSERT_EQ(staticsOn(c).size(), 1u);

  // The container (entry 1 static + 2 game = 3) to another chunk: tile (0, 0) of the view.
  edit(moveScript(3, 'g', "", 0, 0));
  Tile chestTo{(c.x - 13) % WORLD_TILES, (c.y - 13) % WORLD_TILES};
  std::vector<Stood> there = itemsOn(chestTo);
  ASSERT_FALSE(there.empty());
  EXPECT_EQ(there[0].item.shapeID, chest.stood.item.shapeID);
  EXPECT_EQ(there[0].contents, chestHolds) << "a moved container holds its contents";

  // The NPC (now entry 1 + 1 + 1 = 3) to tile (24, 1).
  edit(moveScript(3, 'n', "", 24, 1));
  Tile npcTo{(c.x - 13 + 24) % WORLD_TILES, (c.y - 13 + 1) % WORLD_TILES};
  TIRegFile ibuf;
  ibuf.initIBuf();
  TRegItem body;
  ASSERT_TRUE(getNPCitem(npc, ibuf, body));
  // An NPC's place is spread over three fields, X and Y within the region and the region itself in
  // info12.owned, so a move has to keep all three in step.
  EXPECT_EQ(body.X, npcTo.bx());
  EXPECT_EQ(body.Y, npcTo.by());
  EXPECT_EQ(body.info12.owned, npcTo.region());
  editAt(npcTo.x, npcTo.y);
  run("move 107 107\n", screens);
  EXPECT_EQ(nbNPCs, 1) << "listed at its new tile at once";
  EXPECT_EQ(worldValidity(), "valid\n");
}

TEST_P(EditView, AMovedGameItemTakesItsLiftAndQualityAndOnlyItsFilesChange) {
  furnish();
  Files before = snapshot();
  // The coin is entry 3; in the picker its lift goes to 4 and its quality to 200.
  edit(moveScript(3, 'g', "key +\nkey +\nkey +\nkey +\nkey q\nline 200\n", 20, 2));
  Tile to{(c.x - 13 + 20) % WORLD_TILES, (c.y - 13 + 2) % WORLD_TILES};
  std::vector<Stood> there = itemsOn(to);
  ASSERT_FALSE(there.empty());
  EXPECT_EQ(there[0].item.shapeID, coin);
  EXPECT_EQ(getLift(there[0].item), 4);
  EXPECT_EQ(there[0].item.info6.quality, 200);
  EXPECT_EQ(itemsOn(c).size(), 1u) << "the chest stays";
  std::vector<std::string> changed = changedFiles(before, snapshot());
  // A static item's move would touch other files; a game item within the buffer may alter just the
  // buffer and its node table.
  for (const std::string& f : changed) EXPECT_TRUE(f == "GAMEDAT/U7IBUF.DAT" || f == "GAMEDAT/ITEMNODE.DAT") << f;

  // Deleted again from its new tile: entry 1 there, unless statics stand on it.
  const int entry = static_cast<int>(staticsOn(to).size()) + 1;
  Files moved = snapshot();
  editAt(to.x, to.y);
  std::string keys;
  for (int i = 0; i < entry; ++i) keys += "key +\n";
  run("move 107 107\n" + keys + "key Del\nkey y\n", screens);
  EXPECT_EQ(itemsOn(to).size(), there.size() - 1);
  for (const std::string& f : changedFiles(moved, snapshot()))
    EXPECT_TRUE(f == "GAMEDAT/U7IBUF.DAT" || f == "GAMEDAT/ITEMNODE.DAT") << f;
  EXPECT_EQ(worldValidity(), "valid\n");
}

TEST_P(EditView, AContainerMovesFromTheBufferToAFileAndBackWithItsContents) {
  furnish();
  Tile inFile = emptyTile(fileRegionWithNesting(), 8, 8);
  // The teleport sets the top-left tile and not the centre, so a click on work-area tile (1, 1)
  // then lands on inFile.
  Tile far{inFile.x - 1, inFile.y - 1};  // the view's top-left after the teleport
  auto teleport = [](Tile t) { return "key t\nline " + IntToHex(t.x, 3) + "\nline " + IntToHex(t.y, 3) + "\n"; };
  // The container is entry 4 (two static, the coin, the container).
  edit(moveScript(4, 'g', teleport(far), 1, 1));
  ASSERT_EQ(itemsOn(inFile).size(), 1u);
  EXPECT_EQ(itemsOn(inFile)[0].contents, chestHolds);
  EXPECT_EQ(itemsOn(c).size(), 1u) << "it left the buffer";

  Tile back{c.x, c.y + 1};
  // The target tile may already hold items, so the test compares with this count and not with one.
  const size_t there = itemsOn(back).size();
  editAt(inFile.x, inFile.y);
  // With the top-left at c - 13, work-area tile (13, 14) is (c.x, c.y + 1), which is back.
  run("move 107 107\n" + moveScript(1, 'g', teleport(Tile{c.x - 13, c.y - 13}), 13, 14), screens);
  ASSERT_EQ(itemsOn(back).size(), there + 1);
  EXPECT_EQ(itemsOn(back)[0].item.shapeID, chest.stood.item.shapeID);
  EXPECT_EQ(itemsOn(back)[0].contents, chestHolds);
  EXPECT_TRUE(itemsOn(inFile).empty());
  EXPECT_EQ(worldValidity(), "valid\n");
}

TEST_P(EditView, CancellingTheMoveOrAFullBufferChangesNothing) {
  furnish();
  Files before = snapshot();
  edit("move 250 67\nhold ctrl\nclick left 250 67\nfree ctrl\nkey Esc\n");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{}) << "Esc in the picker";

  // Fill the buffer until an 18-byte item no longer fits, then add one more through F10.
  TShapeID book = shapeOfClass(TFA_SPELLBOOK);
  Tile t = emptyTile(bufferedRegion(), 1, 1);
  // An 18-byte item needs three nodes, so the loop ends with at most two free.
  while (IRegFile::itemNode.countFree >= 3)
    ASSERT_TRUE(addFGItem(t.x, t.y, book, 0, movedRecord(nullptr, t.x, t.y, book, 0)).done());
  Files full = snapshot();
  // Entry 1 on t is one of the spellbooks just added, so F10 asks for another 18-byte record,
  // which the remaining nodes cannot hold.
  EXPECT_EQ(cut(editWatching("key +\nkey F10\nhold ctrl\nclick left 27 27\nfree ctrl\n", &t), "Item buffer full"),
            std::vector<std::string>{"Item buffer full"});
  EXPECT_EQ(changedFiles(full, snapshot()), std::vector<std::string>{});
  EXPECT_EQ(worldValidity(), "valid\n");
}

}  // namespace
