// The edit view's area of items as the user drives it, on generated worlds of both editions: an
// area marked with A at two corners, its items deleted (D), copied (Ctrl+C) and pasted (Ctrl+V,
// then Ctrl and clicks in the placing screen, again and again, also in a region kept as a file),
// cut (Ctrl+X) and moved (G), each read back tile by tile from the files, each taken back whole
// by one Ctrl+Z, and a paste that does not fit refused with its reason.

#include <gtest/gtest.h>

#include "shell/Journal.h"
#include "views/EditViewWorld.h"
#include "views/ItemArea.h"
#include "views/TileItems.h"

namespace {

// The area: view tiles (10, 10) to (17, 15) of the view centred on c.
constexpr int AX = 10, AY = 10, AW = 8, AH = 6;

class EditViewArea : public EditViewWorld {
 protected:
  void SetUp() override {
    EditViewWorld::SetUp();
    ItemArea::reset();
    openJournal();
  }
  void TearDown() override {
    ItemArea::reset();
    Journal::reset();
    EditViewWorld::TearDown();
  }

  Tile viewTile(int vx, int vy) const { return {c.x - 13 + vx, c.y - 13 + vy}; }
  static std::string at(int vx, int vy) { return std::to_string(vx * 8 + 3) + " " + std::to_string(vy * 8 + 3); }
  static std::string markArea() {
    return "move " + at(AX, AY) + "\nkey a\nmove " + at(AX + AW - 1, AY + AH - 1) + "\nkey a\n";
  }
  static std::string ctrlClick(int vx, int vy) { return "hold ctrl\nclick left " + at(vx, vy) + "\nfree ctrl\n"; }
  std::vector<TileItems> areaNow() const { return block(viewTile(AX, AY), AW, AH); }

  // furnish() and more: a static item on the area's first tile and on its last.
  void furnishArea() {
    furnish();
    const TShapeID wall = makeShapeID(shapeOfClass(TFA_STATIC), 0);
    const Tile first = viewTile(AX, AY), last = viewTile(AX + AW - 1, AY + AH - 1);
    ASSERT_TRUE(MGameVw::addFGItem(first.x, first.y, wall, 1, TRegItem{}).done());
    ASSERT_TRUE(MGameVw::addFGItem(last.x, last.y, wall, 2, TRegItem{}).done());
    // Just outside the area: an item whose picture may reach into it.
    ASSERT_TRUE(MGameVw::addFGItem(last.x + 1, last.y + 1, wall, 0, TRegItem{}).done());
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, EditViewArea, ::testing::Values("bg", "si"));

TEST_P(EditViewArea, TwoCornersMarkTheAreaWhoseItemsAreOutlinedAndCountedWithoutNPCs) {
  furnishArea();
  edit("move " + at(AX, AY) + "\nkey a\nshot corner\n");
  EXPECT_TRUE(ItemArea::cornerMarked);
  EXPECT_EQ(text(26, 22, 13), "Corner marked");
  ItemArea::reset();
  const std::vector<TileItems> inside = areaNow();
  ASSERT_EQ(count(inside), 6u) << "two statics and two game items on c, and the corners' statics";
  edit(markArea() + "move 300 100\nshot marked\n");
  const Tile first = viewTile(AX, AY), last = viewTile(AX + AW - 1, AY + AH - 1);
  EXPECT_EQ(ItemArea::marked.x1, first.x);
  EXPECT_EQ(ItemArea::marked.y2, last.y);
  EXPECT_EQ(text(26, 22, 14), "Area: " + std::to_string(count(inside)) + " items ") << "the NPC on c is not one";
  EXPECT_EQ(pixel(AX * 8 - 1, AY * 8 + 20), 6) << "the area's edge";
  // Scrolled one tile: the area stays, outlined where it stands now.
  edit("key Left\nmove 300 100\n");
  EXPECT_EQ(ItemArea::marked.x1, first.x);
  EXPECT_EQ(pixel((AX + 1) * 8 - 1, AY * 8 + 20), 6);
  edit("key u\nmove 300 100\n");
  EXPECT_TRUE(ItemArea::marked.empty()) << "U unmarks";
  EXPECT_NE(pixel(AX * 8 - 1, AY * 8 + 20), 6);
}

TEST_P(EditViewArea, DDeletesTheAreasItemsOnlyWhenConfirmedAndOneCtrlZPutsThemBack) {
  furnishArea();
  const std::vector<TileItems> inside = areaNow();
  const std::vector<TileItems> around = block(viewTile(AX - 1, AY - 1), AW + 2, AH + 2);
  const Files before = snapshot();
  edit(markArea() + "key d\nshot ask\nkey n\n");
  EXPECT_EQ(readFileText(shots() / "ask.txt").substr(41 * 23, 21), "Delete " + std::to_string(count(inside)) + " items? [Y/N]");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});

  edit(markArea() + "key d\nkey y\n");
  EXPECT_EQ(count(areaNow()), 0u);
  const std::vector<TileItems> after = block(viewTile(AX - 1, AY - 1), AW + 2, AH + 2);
  for (size_t k = 0; k < after.size(); ++k) {
    const int vx = AX - 1 + static_cast<int>(k % (AW + 2)), vy = AY - 1 + static_cast<int>(k / (AW + 2));
    const bool in = vx >= AX && vx < AX + AW && vy >= AY && vy < AY + AH;
    if (!in) {
      EXPECT_EQ(after[k], around[k]) << vx << "," << vy;
    }
  }
  EXPECT_EQ(worldValidity(), "valid\n");
  edit("key Ctrl+Z\n");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{}) << "one Ctrl+Z";
}

TEST_P(EditViewArea, CopyAndPasteAgainAndAgainInTheRegionAndInARegionFileEachTakenBackByOneCtrlZ) {
  furnishArea();
  const std::vector<TileItems> source = areaNow();
  const Tile fileAt = emptyTile(fileRegionWithNesting(), 6, 6);  // the top-left of the third copy
  const std::vector<TileItems> firstBefore = block(viewTile(0, 0), AW, AH),
                               secondBefore = block(viewTile(0, 17), AW, AH),
                               thirdBefore = block(fileAt, AW, AH);
  const Files before = snapshot();
  const std::string teleport = "key t\nline " + IntToHex(fileAt.x, 3) + "\nline " + IntToHex(fileAt.y, 3) + "\n";
  edit(markArea() + "key Ctrl+C\nkey Ctrl+V\nmove " + at(0, 0) + "\nshot placing\n" + ctrlClick(0, 0) + ctrlClick(0, 17) +
       teleport + ctrlClick(0, 0) + "key Esc\n");
  EXPECT_EQ(block(viewTile(0, 0), AW, AH), pastedOver(source, firstBefore));
  EXPECT_EQ(block(viewTile(0, 17), AW, AH), pastedOver(source, secondBefore)) << "a second copy";
  EXPECT_EQ(block(fileAt, AW, AH), pastedOver(source, thirdBefore)) << "a third, in a region file";
  EXPECT_EQ(areaNow(), source) << "copied, not cut";
  EXPECT_EQ(readFileText(shots() / "placing.txt").substr(41 * 3 + 26, 13), "  paste items");
  EXPECT_EQ(worldValidity(), "valid\n");

  edit("key Ctrl+Z\n");
  EXPECT_EQ(block(fileAt, AW, AH), thirdBefore) << "one Ctrl+Z takes the last paste back whole";
  EXPECT_EQ(block(viewTile(0, 17), AW, AH), pastedOver(source, secondBefore));
  edit("key Ctrl+Z\nkey Ctrl+Z\n");
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});
}

TEST_P(EditViewArea, CutAndPasteAndGMoveTheItemsAway) {
  furnishArea();
  const std::vector<TileItems> source = areaNow();
  const std::vector<TileItems> there = block(viewTile(1, 1), AW, AH), further = block(viewTile(1, 18), AW, AH);
  edit(markArea() + "key Ctrl+X\nkey Ctrl+V\n" + ctrlClick(1, 1) + "key Esc\n");
  EXPECT_EQ(count(areaNow()), 0u) << "cut";
  EXPECT_EQ(block(viewTile(1, 1), AW, AH), pastedOver(source, there));

  // G moves what the area holds now: the pasted items, marked anew there.
  const Files beforeMove = snapshot();
  edit("move " + at(1, 1) + "\nkey a\nmove " + at(AW, AH) + "\nkey a\nkey g\n" + ctrlClick(1, 18));
  EXPECT_EQ(block(viewTile(1, 1), AW, AH), there) << "moved away";
  EXPECT_EQ(block(viewTile(1, 18), AW, AH), pastedOver(source, further));
  EXPECT_EQ(ItemArea::marked.x1, viewTile(1, 18).x) << "the area went with its items";
  EXPECT_EQ(Common::content, editView) << "a move ends the placing screen";
  EXPECT_EQ(worldValidity(), "valid\n");
  edit("key Ctrl+Z\n");
  EXPECT_EQ(changedFiles(beforeMove, snapshot()), std::vector<std::string>{}) << "one Ctrl+Z takes the move back";
}

TEST_P(EditViewArea, APasteAboveLift15IsRefusedWithItsReasonAndTheKeysNeedAnArea) {
  furnishArea();
  const Files before = snapshot();
  std::string raise;
  for (int i = 0; i < 14; ++i) raise += "key +\n";  // the items at lift 2 would stand at 16
  EXPECT_EQ(cut(editWatching(markArea() + "key Ctrl+C\nkey Ctrl+V\n" + raise + ctrlClick(0, 0) + "key Esc\n"), "Lift beyond 15"),
            (std::vector<std::string>{"6 items copied", "Lift beyond 15"}));
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});
  ItemArea::reset();
  EXPECT_EQ(cut(editWatching("key d\nkey Ctrl+V\n"), "No area marked"),
            (std::vector<std::string>{"No area marked", "The clipboard "}));
}

}  // namespace

namespace {

// The 512 bytes of the template that U7MAP puts at world chunk (cx, cy) of the installation.
Bytes templateAt(const fs::path& game, int32_t cx, int32_t cy) {
  const Bytes map = readFileBytes(game / "STATIC" / "U7MAP"), chunks = readFileBytes(game / "STATIC" / "U7CHUNKS");
  const size_t region = static_cast<size_t>((cy / 16) * 12 + cx / 16);
  const size_t at = region * 512 + static_cast<size_t>((cy % 16) * 16 + cx % 16) * 2;
  const size_t t = map[at] | map[at + 1] << 8;
  return Bytes(chunks.begin() + static_cast<long>(t * 512), chunks.begin() + static_cast<long>(t * 512 + 512));
}

}  // namespace

// W saves the clipboard as a stamp with the chunk templates under its area; in a fresh world of
// the same edition R loads it and a Ctrl and click put the same items and templates down where a
// chunk begins, as one step for Ctrl+Z.
TEST_P(EditViewArea, AStampSavedWithItsTemplatesPlacesTheSameItemsAndTemplatesInAnotherWorld) {
  furnishArea();
  const std::vector<TileItems> source = areaNow();
  const Tile first = viewTile(AX, AY);
  const int32_t cornerX = first.x - first.x % 16, cornerY = first.y - first.y % 16;
  const Tile last = viewTile(AX + AW - 1, AY + AH - 1);
  const int32_t chunksX = last.x / 16 - cornerX / 16 + 1, chunksY = last.y / 16 - cornerY / 16 + 1;
  std::vector<Bytes> templates;
  for (int32_t j = 0; j < chunksY; ++j)
    for (int32_t i = 0; i < chunksX; ++i) templates.push_back(templateAt(game(), cornerX / 16 + i, cornerY / 16 + j));
  const std::string stampFile = (work_.path() / "room.stp").string();
  edit(markArea() + "key Ctrl+C\nkey w\nline " + stampFile + "\nkey y\n");
  ASSERT_TRUE(fs::exists(stampFile));

  restartOn(generatedWorld(GetParam(), "small", 2));
  ItemArea::reset();
  openJournal();
  c = emptyTile(bufferedRegion(), 5, 6);
  // The click on view tile (3, 4): the stamp's top-left goes to the first tile of that chunk.
  const Tile clicked = viewTile(3, 4);
  const Tile target{clicked.x - clicked.x % 16, clicked.y - clicked.y % 16};
  const Tile itemsAt{target.x + first.x - cornerX, target.y + first.y - cornerY};
  const std::vector<TileItems> before = block(itemsAt, AW, AH);
  const Files files = snapshot();
  edit("key r\nline " + stampFile + "\n" + ctrlClick(3, 4) + "key Esc\n");
  EXPECT_EQ(block(itemsAt, AW, AH), pastedOver(source, before));
  for (int32_t j = 0; j < chunksY; ++j)
    for (int32_t i = 0; i < chunksX; ++i)
      EXPECT_EQ(templateAt(game(), target.x / 16 + i, target.y / 16 + j), templates[static_cast<size_t>(j * chunksX + i)])
          << "the template of chunk " << i << "," << j;
  EXPECT_EQ(worldValidity(), "valid\n");
  edit("key Ctrl+Z\n");
  EXPECT_EQ(changedFiles(files, snapshot()), std::vector<std::string>{}) << "one Ctrl+Z";
}

// The questions of the area keys stand on row 23 of the work area whole, and the side panel's
// row beside them stays as it was.
TEST_P(EditViewArea, TheQuestionsOfTheAreaKeysStayInTheWorkArea) {
  furnishArea();
  const struct {
    std::string keys, question;
  } cases[] = {
      {"key d\n", "Delete 6 items? [Y/N]"},
      {"key Ctrl+C\nkey w\nline " + (work_.path() / "room.stp").string() + "\n", "Carry templates? [Y/N]"},
  };
  for (const auto& c : cases) {
    edit(markArea() + c.keys);  // the script ends while the question waits for its key
    EXPECT_EQ(text(0, 23, static_cast<int>(c.question.size())), c.question);
    EXPECT_EQ(text(26, 23, 3), "REG") << c.question;
  }
}

TEST_P(EditViewArea, RRefusesAFileThatIsNoStampWithItsReason) {
  const std::string listFile = (work_.path() / "list.txt").string();
  writeFileBytes(listFile, {});
  const Files before = snapshot();
  const std::vector<std::string> shown = editWatching("key r\nline " + listFile + "\nkey r\nline " + (work_.path() / "none").string() + "\n");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find_first_not_of(' '), std::string::npos) << "a reason for the empty file";
  EXPECT_NE(shown[1].find_first_not_of(' '), std::string::npos) << "and for the missing one";
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});
  EXPECT_TRUE(ItemArea::clipboard.empty());
}

// W never saves a stamp over one of the program's own files: TARVELIN.* beside the game, all in
// TARVELIN.BAK, a link that leads there. It says so before asking about the templates, and the
// file is left as it was.
TEST_P(EditViewArea, WRefusesToSaveAStampOverTheProgramsOwnFiles) {
  furnishArea();
  const fs::path own = game() / "TARVELIN.INI", bak = game() / "TARVELIN.BAK" / "2030-01-01_000000";
  fs::create_directories(bak);
  writeFileBytes(own, {'o', 'w', 'n'});
  const fs::path link = work_.path() / "room.stp";
  fs::create_symlink(own, link);
  for (const std::string& name : {own.string(), (game() / "tarvelin.jnl").string(), (bak / "room.stp").string(), link.string()}) {
    const std::vector<std::string> shown = editWatching(markArea() + "key Ctrl+C\nkey w\nline " + name + "\n");
    EXPECT_EQ(cut(shown, "Tarvelin's own file, not written"),
              (std::vector<std::string>{"6 items copied", "Tarvelin's own file, not written"}))
        << name;
  }
  EXPECT_EQ(readFileBytes(own), (Bytes{'o', 'w', 'n'}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(game() / "tarvelin.jnl"));
  EXPECT_TRUE(fs::is_empty(bak));
  // Beside them, a name of the user's own is saved.
  editWatching(markArea() + "key Ctrl+C\nkey w\nline " + (game() / "ROOM.STP").string() + "\nkey n\n");
  EXPECT_TRUE(fs::exists(game() / "ROOM.STP"));
}
