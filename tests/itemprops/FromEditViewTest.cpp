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
  // No game item but NPCs stands on f's tile.
  static bool tileHoldsNoItem(const Found& f) {
    TIRegFile ireg(f.region);
    ireg.jumpToChunk(f.item.X >> 4, f.item.Y >> 4);
    TRegItem item{};
    while (ireg.findChunkItem(f.item.X, f.item.Y, item))
      if (!isNPC(item.shapeID)) return false;
    return true;
  }
  // The edit view on f's tile, under script, after the two clicks that open the first entry
  // (before sets up the second one: Shift held, say).
  HeadlessPlatform& open(const Found& f, const std::string& script, const std::string& before = "", int entryY = 43) {
    setPos((f.region % REGIONS_PER_ROW) * REGION_TILES + f.item.X, (f.region / REGIONS_PER_ROW) * REGION_TILES + f.item.Y);
    Common::content = editView;
    return run("move 107 107\nclick left 107 107\n" + before + "click left 300 " + std::to_string(entryY) + "\n" + script, [] {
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

TEST_P(FromEditView, EveryKindOfExtendedItemOpensItsOwnScreen) {
  struct Case {
    uint8_t cls, kind;
    const char* shows;  // a text of its screen
  };
  std::vector<Case> cases;
  for (uint8_t kind = EGG_MONSTER; kind <= EGG_BUTTON; ++kind)
    cases.push_back({TFA_EGG, kind, eggTypes[kind].data()});
  cases.push_back({TFA_SPELLBOOK, 0, "Circles:"});
  cases.push_back({TFA_BARGE, 0, "Horizontal:"});
  cases.push_back({TFA_SPECIAL2, 0, "Extended item"});
  for (bool inBuffer : {true, false})
    for (const Case& c : cases) {
      Found f = findWhere(inBuffer, [&c](const Found& x) {
        return getShapeClass(x.item.shapeID) == c.cls &&
               (c.cls != TFA_EGG || (x.item.info12.eggType & MASK_EGGTYPE) == c.kind) && alone(x);
      });
      open(f, "shot opened\n");
      const std::string shown = readFileText(shots() / "opened.txt");
      EXPECT_NE(shown.find(std::string(c.shows).substr(0, 12)), std::string::npos) << c.shows << (inBuffer ? " buffer" : " file");
      // With Shift held every one of them shows its raw fields.
      open(f, "shot shifted\n", "hold shift\n");
      EXPECT_NE(readFileText(shots() / "shifted.txt").find("Extended item"), std::string::npos) << c.shows;
    }
}

TEST_P(FromEditView, AnNPCsEntryOpensItsInventory) {
  Found npcBody;
  int16_t npc = -1;
  for (int16_t n = 1; n <= MAX_NPC && npc < 0; ++n) {
    TIRegFile ibuf;
    ibuf.initIBuf();
    TRegItem body{};
    if (!getNPCitem(n, ibuf, body) || !ibuf.hasContent(body) || body.info12.owned >= NB_REGIONS) continue;
    Found f{body.info12.owned, 0, body};
    if (!buffered(f.region) || !tileHoldsNoItem(f)) continue;
    npc = n;
    npcBody = f;
  }
  if (npc < 0) GTEST_SKIP() << "no NPC with an inventory stands alone on a tile";
  open(npcBody, "shot inventory\n", "", 51);
  std::string name = getNPCname(npc).substr(0, 14);
  EXPECT_NE(readFileText(shots() / "inventory.txt").find(name), std::string::npos);
  EXPECT_NE(readFileText(shots() / "inventory.txt").find("P:properties"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Editions, FromEditView, ::testing::Values("bg", "si"), editionName);

}  // namespace
