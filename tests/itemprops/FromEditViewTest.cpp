// The property screens opened as the user opens them: in the edit view, a click on the tile
// selects its first entry and a click on that entry opens the item's screen.

#include "itemprops/PropsWorld.h"
#include "views/MEntMap.h"
#include "views/MGameVw.h"

namespace {

class FromEditView : public PropsWorld {
 protected:
  void startViews() override {
    PropsWorld::startViews();
    startMEntMap();
    MGameVw::itemScreens = {prepareRegItem, DrawRegItemBrief, ShowExtendedItem};
  }
  void TearDown() override {
    MGameVw::reset();
    MGameVw::itemScreens = {};
    PropsWorld::TearDown();
  }
  // A tile holding f's item alone, so that it is the first entry listed.
  static bool alone(const Found& f) {
    int n = 0;
    TIRegFile ireg(f.region);
    ireg.jumpToChunk(f.item.X >> 4, f.item.Y >> 4);
    TRegItem item{};
    while (ireg.findChunkItem(f.item.X, f.item.Y, item)) ++n;
    return n == 1;
  }
  // The edit view on f's tile, under script, after the two clicks that open the first entry.
  HeadlessPlatform& open(const Found& f, const std::string& script) {
    setPos((f.region % REGIONS_PER_ROW) * REGION_TILES + f.item.X, (f.region / REGIONS_PER_ROW) * REGION_TILES + f.item.Y);
    Common::content = editView;
    return run("move 107 107\nclick left 107 107\nclick left 300 43\n" + script, [] {
      while (Common::content == editView || Common::content == gameView) HandleGameView();
    });
  }
};

TEST_P(FromEditView, AClickOnAnEntryOpensItsScreen) {
  for (bool inBuffer : {true, false}) {
    Found egg = findWhere(inBuffer, [](const Found& f) {
      return getShapeClass(f.item.shapeID) == TFA_EGG && (f.item.info12.eggType & MASK_EGGTYPE) == EGG_PATH && alone(f);
    });
    // The path egg's next quality typed in; the edit view comes back after any other key.
    std::string keys = "shot egg\nkey m\n";
    for (int i = 0; i < 9; ++i) keys += "key Enter\n";  // the common fields and the quality
    open(egg, keys + "line 17\nkey x\nshot back\n");
    EXPECT_NE(readFileText(shots() / "egg.txt").find("Path egg"), std::string::npos);
    EXPECT_EQ(stored(egg).info12.ep_nqual, 17);
    EXPECT_NE(readFileText(shots() / "egg.txt").find("Next qual:"), std::string::npos);
    EXPECT_EQ(readFileText(shots() / "back.txt").find("Next qual:"), std::string::npos);
    EXPECT_NE(readFileText(shots() / "back.txt").find("Static items:"), std::string::npos) << "the edit view again";

    Found box = findWhere(inBuffer, [](const Found& f) {
      return getShapeClass(f.item.shapeID) == TFA_CONTAINER && f.item.info12.content != 0 && alone(f);
    });
    open(box, "shot box\n");
    EXPECT_NE(readFileText(shots() / "box.txt").find("Container"), std::string::npos);
    EXPECT_NE(readFileText(shots() / "box.txt").find("P:properties"), std::string::npos);
  }
  EXPECT_EQ(checkerProblems(), "");
}

INSTANTIATE_TEST_SUITE_P(Editions, FromEditView, ::testing::Values("bg", "si"), editionName);

}  // namespace
