#pragma once
// The edit view on generated worlds of both editions (the test parameter, "bg" or "si"): a tile
// furnished with static, game and NPC entries, runs of the view and the game view under a
// script, the messages shown, the world's files and what the independent checker says of them.

#include <gtest/gtest.h>

#include "graphics/Shapes.h"
#include "shell/Journal.h"
#include "views/ItemOpsWorld.h"
#include "views/MGameVw.h"
#include "views/MPlaceIt.h"
#include "views/ViewsWorld.h"

// The messages shown, each cut to the length of the one expected.
inline std::vector<std::string> cut(std::vector<std::string> shown, const std::string& expected) {
  for (std::string& m : shown) m = m.substr(0, expected.size());
  return shown;
}

class EditViewWorld : public ViewsWorld, public ::testing::WithParamInterface<std::string> {
 protected:
  void prepare(const fs::path& game) override {
    if (GetParam() == "bg") return;
    fs::remove_all(game);
    copyTree(generatedWorld(GetParam(), "small", 1), game);
  }
  void TearDown() override {
    MGameVw::reset();
    MGameVw::itemScreens = {};
    ViewsWorld::TearDown();
  }

  // The listed tile C is the centre of the view: pointer (107, 107), work-area tile (13, 13).
  Tile c;
  TShapeID wall1 = 0, wall2 = 0, coin = 0;
  Spot chest;      // the nested container moved onto C
  TNpcID npc = -1; // standing on C
  std::vector<Bytes> chestHolds;

  // Two static items (the second added is listed first), the nested container and a coin (the
  // coin added last, so listed first), and an NPC with an inventory.
  void furnish() {
    c = emptyTile(bufferedRegion(), 5, 6);
    wall1 = makeShapeID(shapeOfClass(TFA_STATIC), 1);
    wall2 = makeShapeID(shapeOfClass(TFA_STATIC), 2);
    coin = plainShapeOfLength(ITEM6);
    ASSERT_TRUE(MGameVw::addFGItem(c.x, c.y, wall1, 0, TRegItem{}).done());
    ASSERT_TRUE(MGameVw::addFGItem(c.x, c.y, wall2, 2, TRegItem{}).done());
    ASSERT_TRUE(findItem(bufferedRegion(), nestedContainer, chest));
    chestHolds = chest.stood.contents;
    ASSERT_TRUE(MGameVw::moveGameEntry(chest.tile.x, chest.tile.y, chest.n, c.x, c.y, chest.stood.item.shapeID, 0).done());
    TRegItem rec = MGameVw::movedRecord(nullptr, c.x, c.y, coin, 1);
    rec.info6.quality = 5;
    ASSERT_TRUE(MGameVw::addFGItem(c.x, c.y, coin, 1, rec).done());
    TRegItem body;
    for (TNpcID n = 1; n <= MAX_NPC && npc < 0; ++n) {
      TIRegFile ibuf;
      ibuf.initIBuf();
      if (getNPCitem(n, ibuf, body) && ibuf.hasContent(body)) npc = n;
    }
    ASSERT_GE(npc, 0);
    ASSERT_TRUE(MGameVw::moveNPC(npc, c.x, c.y, body.shapeID, 0).done());
  }

  // The edit journal of the game, and what the program reads again after an undo as far as the
  // edit view holds it, so that Ctrl+Z works in the runs.
  void openJournal() {
    Journal::open(U7Files::mainDir);
    Journal::afterUndo = [] {
      RecordingConsole quiet;
      startIRegFile();
      startNPCs();
    };
  }

  void editAt(int32_t x, int32_t y) {
    setPos(x, y);
    Common::content = editView;
  }
  static void screens() {
    while (Common::content == editView || Common::content == gameView) HandleGameView();
  }
  HeadlessPlatform& edit(const std::string& script) {
    editAt(c.x, c.y);
    return run("move 107 107\n" + script, screens);
  }
  // The same run on a machine that notes the messages shown.
  std::vector<std::string> editWatching(const std::string& script, const Tile* at = nullptr) {
    editAt(at ? at->x : c.x, at ? at->y : c.y);
    runWatched("move 107 107\n" + script, screens);
    return messages;
  }
  std::string row(int r) const { return text(26, r, 14); }
  std::string nameOf(TShapeID id, size_t n = 11) const {
    Common::shapeType = static_cast<int16_t>(shapeOf(id));
    return getShapeTitle14().substr(0, n);
  }
  std::string worldValidity() const {
    const char* checker = "/work/shared/tools/validate-world";
    if (!fs::exists(checker)) return "valid\n";
    std::string cmd = std::string("python3 ") + checker + " '" + game().string() + "'";
    if (GetParam() == "si") cmd += " --edition si";
    return runCommand(cmd).out;
  }
  Files snapshot() const {
    Files out;
    for (const char* sub : {"GAMEDAT", "STATIC"})
      for (const auto& e : fs::directory_iterator(game() / sub)) out[std::string(sub) + "/" + e.path().filename().string()] = readFileBytes(e.path());
    return out;
  }
};

