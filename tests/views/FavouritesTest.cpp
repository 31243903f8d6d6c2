// Favourite shapes as the user keeps them: B in the item picker and the chunk editor puts the
// shape into the current group or takes it out, O names another group, G shows the group's shapes
// only; the groups stand in TARVELIN.FAV beside the game and are there again after a restart.
// A damaged file or a link in its place costs no group the user makes afterwards.

#include <gtest/gtest.h>

#include "views/EditViewWorld.h"
#include "views/Favourites.h"
#include "views/MEdChunk.h"

namespace {

class FavouriteShapes : public EditViewWorld {
 protected:
  void SetUp() override {
    EditViewWorld::SetUp();
    Favourites::reset();
  }
  void TearDown() override {
    Favourites::reset();
    EditViewWorld::TearDown();
  }
  fs::path favFile() const { return game() / "TARVELIN.FAV"; }

  // The edit view and the chunk editor that its F6 opens, as the mode loop runs them.
  HeadlessPlatform& screensFrom(const std::string& script) {
    c = emptyTile(bufferedRegion(), 5, 6);
    editAt(c.x, c.y);
    return run("move 107 107\n" + script, [] {
      for (;;) {
        if (Common::content == editView || Common::content == gameView)
          HandleGameView();
        else if (Common::content == editChunk)
          HandleEditChunk();
        else
          return;
      }
    });
  }
  // The names on the shape list's rows 3 to 15 of a shot, blank rows left out.
  std::vector<std::string> listed(const std::string& shot) const {
    const std::string text = readFileText(shots() / (shot + ".txt"));
    std::vector<std::string> out;
    for (int r = 3; r <= 15; ++r) {
      std::string s = text.substr(static_cast<size_t>(r) * 41 + 26, 14);
      s.erase(s.find_last_not_of(' ') + 1);
      if (!s.empty()) out.push_back(s);
    }
    return out;
  }
  std::string shotRow(const std::string& shot, int r) const {
    return readFileText(shots() / (shot + ".txt")).substr(static_cast<size_t>(r) * 41 + 26, 14);
  }
  std::vector<std::string> names(const std::vector<TShapeType>& shapes) const {
    std::vector<std::string> out;
    for (TShapeType s : shapes) {
      Common::shapeType = static_cast<int16_t>(s);
      std::string n = getShapeTitle14();
      n.erase(n.find_last_not_of(' ') + 1);
      out.push_back(n);
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, FavouriteShapes, ::testing::Values("bg", "si"));

TEST_P(FavouriteShapes, TheGroupMadeInThePickerIsTheListAfterARestart) {
  screensFrom("key F10\nkey b\nkey Down\nkey Down\nkey b\nkey g\nshot group\nkey Esc\n");
  ASSERT_NE(Favourites::current(), nullptr);
  const std::vector<TShapeType> kept = Favourites::current()->shapes;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(listed("group"), names(kept)) << "G shows the group's shapes only";
  EXPECT_EQ(shotRow("group", 16), "Fav:Favourite ");
  const std::string file = readFileText(favFile());
  EXPECT_NE(file.find("Favourites=" + IntToHex(kept[0], 3) + " " + IntToHex(kept[1], 3) + "\r\n"), std::string::npos) << file;

  Favourites::reset();  // the program started again
  screensFrom("key F10\nkey g\nshot again\nkey Esc\n");
  EXPECT_EQ(listed("again"), names(kept)) << "the group from the file";
  screensFrom("key F10\nkey g\nkey b\nkey Esc\n");  // the list's current shape, the group's first, taken out
  Favourites::reset();
  ASSERT_NE(Favourites::current(), nullptr);
  EXPECT_EQ(Favourites::current()->shapes, std::vector<TShapeType>{kept[1]});
}

TEST_P(FavouriteShapes, OMakesAnotherGroupCurrentAndTheChunkEditorKeepsItsOwnShapes) {
  screensFrom("key F6\nkey o\nline Ground\nkey b\nkey Down\nkey b\nkey o\nline Walls\nkey o\nline Ground\nkey g\nshot chunk\nkey -\n");
  ASSERT_EQ(Favourites::groups.size(), 2u);
  EXPECT_EQ(Favourites::groups[0].name, "Ground") << "the current group first";
  EXPECT_EQ(Favourites::groups[1].name, "Walls");
  EXPECT_EQ(Favourites::groups[0].shapes.size(), 2u);
  for (TShapeType s : Favourites::groups[0].shapes) EXPECT_TRUE(isChunkShape(s));
  EXPECT_EQ(listed("chunk"), names(Favourites::groups[0].shapes));

  // In the picker the same group holds no shape of its kind: the list says so and keeps the
  // shape it had, and G shows them all again.
  Favourites::reset();
  screensFrom("key F10\nkey g\nshot empty\nkey g\nshot all\nkey Esc\n");
  EXPECT_EQ(listed("empty"), (std::vector<std::string>{"No shape of", "this kind"}));
  EXPECT_GT(listed("all").size(), 6u);
}

TEST_P(FavouriteShapes, ADamagedFileOrALinkInItsPlaceLosesNothingMadeAfterwards) {
  writeFileBytes(favFile(), {'x', '=', 'z', 'z', '\n', '=', '1', '\n', 'T', 'r', 'e', 'e', 's', '=', 'F', 'F', 'F', ' ',
                             '0', 'c', '8', ' ', '0', 'C', '8', '\n'});
  Favourites::load();
  ASSERT_EQ(Favourites::groups.size(), 2u) << "x and Trees; a line without a name is none";
  EXPECT_TRUE(Favourites::groups[0].shapes.empty()) << "zz is no number";
  EXPECT_EQ(Favourites::groups[1].shapes, std::vector<TShapeType>{0xC8}) << "FFF is no shape, 0c8 is there once";

  Favourites::reset();
  TempDir elsewhere;
  const fs::path target = elsewhere / "outside";
  writeFileBytes(target, {'k', 'e', 'p', 't'});
  fs::remove(favFile());
  fs::create_symlink(target, favFile());
  screensFrom("key F10\nkey b\nkey Esc\n");
  EXPECT_EQ(readFileText(target), "kept") << "the link was not followed";
  EXPECT_FALSE(fs::is_symlink(favFile())) << "the link gave way to the file";
  EXPECT_NE(readFileText(favFile()).find("Favourites="), std::string::npos);
}

}  // namespace
