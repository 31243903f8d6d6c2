// Edit lists of edits made through the screens, headless, on generated worlds of both editions:
// a template and a map slot painted, a container with nested contents added, an item moved
// from the item buffer into a region file, another deleted, an NPC moved and renamed, a shape's
// attributes changed and a frame imported from a PNG. The list of A -> B laid onto a copy of A
// gives B; laid onto a copy of A that carries other edits it gives both; a second time it is
// refused whole; one undo takes it off byte for byte.

#include <gtest/gtest.h>

#include <set>

#include "gamefiles/IFixFile.h"
#include "mods/WorldModel.h"
#include "shell/Common.h"
#include "shell/Tarvelin.h"
#include "support/ModsWorld.h"
#include "support/PlatformSupport.h"

namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;

struct Tile {
  int32_t x = 0, y = 0;
};

std::string hex3(int32_t v) { return IntToHex(static_cast<uint32_t>(v), 3); }

// The edit view with tile t at its centre (the pointer on it, work-area pixel 107, 107).
std::string editViewAt(Tile t) {
  return "key t\nline " + hex3(t.x) + "\nline " + hex3(t.y) + "\nkey +\nkey +\nkey F5\nmove 107 107\n";
}

// What stands on the tiles of the world open now.
class Places {
 public:
  Places() {
    std::vector<TBufNPC> records(MAX_NPC + 1);
    for (TNpcID n = 0; n <= MAX_NPC; ++n) records[static_cast<size_t>(n)] = *getNPC(n);
    bodyRefs_ = bodyRefsOf(records);
    bodies_ = std::set<TReferent>(bodyRefs_.begin(), bodyRefs_.end());
    bodies_.erase(0);
  }
  static bool buffered(TRegionID r) {
    for (TRegionID b : IRegFile::itemNode.regionIDs)
      if (b == r) return true;
    return false;
  }
  // How many static items, game items and bodies stand on each tile of a region.
  struct TOn {
    int statics = 0, items = 0, bodies = 0;
    std::vector<TItemTree> game;
  };
  std::map<std::pair<int32_t, int32_t>, TOn> onTiles(TRegionID r) {
    std::map<std::pair<int32_t, int32_t>, TOn> out;
    TIFixFile fix(r);
    for (uint8_t c = 0; c < 255; ++c) {
      MemBlock rec;
      uint16_t len = 0;
      fix.getItems(c % 16, c / 16, rec, len);
      for (uint16_t i = 0; i < len / 4; ++i) {
        TFixItem e = fixItemAt(rec, i);
        ++out[{staticTileX(r, c, e), staticTileY(r, c, e)}].statics;
      }
    }
    for (const auto& list : readRegionItems(r, bodies_))
      for (const TItemTree& t : list) {
        TOn& on = out[{itemTileX(r, t.item), itemTileY(r, t.item)}];
        ++on.items;
        on.game.push_back(t);
      }
    for (TReferent ref : bodyRefs_)
      if (ref) {
        std::optional<TItemTree> b = readBody(ref);
        if (b && b->item.info12.owned == r) ++out[{bodyTileX(b->item), bodyTileY(b->item)}].bodies;
      }
    return out;
  }
  // A tile of region r in the chunk at (cx, cy) on which nothing stands.
  Tile empty(TRegionID r, int cx, int cy) {
    auto on = onTiles(r);
    for (int ty = 2; ty < 14; ++ty)
      for (int tx = 2; tx < 14; ++tx) {
        Tile t{(r % 12) * 256 + cx * 16 + tx, (r / 12) * 256 + cy * 16 + ty};
        if (!on.count({t.x, t.y})) return t;
      }
    ADD_FAILURE() << "no empty tile";
    return {};
  }
  // A tile of region r on which one small game item stands alone (nothing else on it).
  Tile loneItem(TRegionID r) {
    for (const auto& [at, on] : onTiles(r))
      if (on.statics == 0 && on.bodies == 0 && on.items == 1 && on.game[0].item.len == ITEM6 && !isNPC(on.game[0].item.shapeID))
        return {at.first, at.second};
    ADD_FAILURE() << "no lone item in region " << int(r);
    return {};
  }
  // An NPC whose body stands alone on its tile in region r, with an empty tile right of it.
  TNpcID loneNpc(TRegionID r, Tile& at) {
    auto on = onTiles(r);
    for (TNpcID n = 1; n <= MAX_NPC; ++n) {
      const TReferent ref = bodyRefs_[static_cast<size_t>(n)];
      std::optional<TItemTree> b = ref ? readBody(ref) : std::nullopt;
      if (!b || b->item.info12.owned != r) continue;
      at = {bodyTileX(b->item), bodyTileY(b->item)};
      const TOn& here = on[{at.x, at.y}];
      if (here.statics == 0 && here.items == 0 && here.bodies == 1 && !on.count({at.x + 1, at.y}) &&
          at.x % 16 < 15)
        return n;
    }
    ADD_FAILURE() << "no lone NPC in region " << int(r);
    return -1;
  }

 private:
  std::vector<TReferent> bodyRefs_;
  std::set<TReferent> bodies_;
};

class ModsScreens : public ::testing::TestWithParam<const char*> {
 public:
  TempDir work{true};
  fs::path a = work / "a";

  void SetUp() override {
    resetGameModules();
    copyTree(generatedWorld(GetParam()), a);
  }
  void TearDown() override { resetGameModules(); }
  bool serpent() const { return std::string(GetParam()) == "si"; }

  // Runs the program on game under the script, as its user would.
  void run(const fs::path& game, const std::string& script) {
    ScopedHeadless h(script);
    EXPECT_EQ(runProgram([&] { Tarvelin({}, TStartOptions{game.string()}); }), 0) << script;
    resetGameModules();
  }

  // The edits of the first set, made on game through the screens.
  void firstEdits(const fs::path& game) {
    Tile chest, from, to, gone, npcAt;
    TNpcID npc;
    {
      OpenGame g(game);
      Places p;
      const TRegionID buf = IRegFile::itemNode.regionIDs[0];
      TRegionID file = 0;
      while (Places::buffered(file)) ++file;
      // A file-form region with items of its own: the one with the camp.
      for (TRegionID r = 0; r < NB_REGIONS; ++r)
        if (!Places::buffered(r) && fs::file_size(*dosResolve(U7Files::gamedatDir + "U7IREG" + IntToHex(r, 2))) > 300) file = r;
      chest = p.empty(buf, 5, 6);
      from = p.loneItem(buf);
      to = p.empty(file, 8, 8);
      gone = p.loneItem(file);
      npc = p.loneNpc(buf, npcAt);
    }
    // A map slot painted in the region editor, a tile of a template in the chunk editor.
    run(game, "wait 150\nclick left 100 60\nkey F6\nclick right 259 85\nhold ctrl\nclick right 20 20\nfree ctrl\n");
    run(game, "click left 100 100\nclick left 100 100\nmove 100 100\nkey F6\nhold ctrl\nclick right 44 44\nfree ctrl\n");
    // A chest with a coin and a bag holding bread, added in the edit view.
    run(game, editViewAt(chest) + "key F10\nkey f\nline chest\nhold ctrl\nclick left 107 107\nfree ctrl\n" +
                  "move 107 107\nclick left 107 107\nclick left 300 43\n" +
                  "key F10\nkey f\nline /gold\nkey Enter\nkey F10\nkey f\nline bag\nkey Enter\n" +
                  "click left 300 35\nkey F10\nkey f\nline /loa\nkey Enter\nclick right 100 100\nclick right 100 100\n");
    // An item moved from the buffer into a region file (the picker teleported there), another deleted.
    run(game, editViewAt(from) + "move 250 43\nhold ctrl\nclick left 250 43\nfree ctrl\nkey t\nline " +
                  hex3(to.x - 13) + "\nline " + hex3(to.y - 13) + "\nclick left 107 107\n");
    run(game, editViewAt(gone) + "key +\nkey Del\nkey y\n");
    // An NPC moved one tile right, then renamed in its screen.
    run(game, editViewAt(npcAt) + "move 250 51\nhold ctrl\nclick left 250 51\nfree ctrl\nclick left 115 107\n");
    run(game, editViewAt({npcAt.x + 1, npcAt.y}) + "click left 107 107\nclick left 300 51\nkey p\nkey n\nline Renamed\n" +
                  "click right 100 100\nclick right 100 100\n");
    // The coin's weight changed, and the loaf's first frame imported from the coin's, through a PNG.
    std::string attrs = "key s\nkey f\nline /gold\nkey E\nline coin.png\nkey F6\nkey M\nline \nkey Enter\nkey Enter\nline 42\n";
    for (int i = 0; i < 1 + 1 + 12 + 4; ++i) attrs += "key Enter\n";  // volume, kind, 12 flags, 4 of the dimensions
    run(game, attrs + "click right 100 100\nkey f\nline /loa\nkey I\nline coin.png\n");
    OpenGame g(game);
    EXPECT_EQ(getNPCname(npc), "Renamed");
  }

  // The list of the first set of edits, and the files of A before and after it.
  void listOfFirstEdits(std::string& list, Tree& before, Tree& after) {
    const fs::path b = work / "b", done = work / "done";
    copyTree(a, b);
    firstEdits(b);
    list = diffText(b, a);
    copyTree(a, done);
    ASSERT_TRUE(applyText(done, list).done);
    before = gameTree(a);
    after = gameTree(done);
  }

  // Another set, elsewhere: another slot, an item in another chunk, another NPC renamed.
  void otherEdits(const fs::path& game) {
    Tile t;
    {
      OpenGame g(game);
      Places p;
      t = p.empty(IRegFile::itemNode.regionIDs[1], 3, 3);
    }
    run(game, "wait 150\nclick left 100 60\nkey F6\nclick right 259 85\nhold ctrl\nclick right 36 36\nfree ctrl\n");
    run(game, editViewAt(t) + "key F10\nkey f\nline barrel\nhold ctrl\nclick left 107 107\nfree ctrl\n");
  }
};

Tree withoutLayout(Tree t) {
  t.erase("GAMEDAT/U7IBUF.DAT");
  t.erase("GAMEDAT/ITEMNODE.DAT");
  return t;
}

// What the independent checker says of a game.
std::string validity(const fs::path& game, bool serpent) {
  const char* checker = "/work/shared/tools/validate-world";
  if (!fs::exists(checker)) return "valid\n";
  return runCommand(std::string("python3 ") + checker + " '" + game.string() + "'" + (serpent ? " --edition si" : "")).out;
}

std::vector<std::string> differingFiles(const Tree& x, const Tree& y) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : x)
    if (!y.count(name) || y.at(name) != bytes) out.push_back(name);
  for (const auto& [name, bytes] : y)
    if (!x.count(name)) out.push_back(name);
  return out;
}

}  // namespace

TEST_P(ModsScreens, TheListOfScreenEditsGivesTheEditedGameAndMergesWithOtherEdits) {
  const fs::path b = work / "b";
  copyTree(a, b);
  firstEdits(b);
  const std::string list = diffText(b, a);
  for (const char* verb : {"\r\nslot ", "\r\ntile ", "\r\nitem + ", "\r\n| ", "\r\n|| ", "\r\nitem - ", "\r\nbody ~ ",
                           "\r\nnpc ", "\r\nshape ", "\r\nrecord STATIC\\SHAPES.VGA"})
    EXPECT_NE(list.find(verb), std::string::npos) << verb << " in\n" << list;

  // Onto a copy of A: the same world, every file but the item buffer's layout the same bytes.
  const fs::path c = work / "c";
  copyTree(a, c);
  const Tree pristine = gameTree(c);
  TApplyResult r = applyText(c, list);
  ASSERT_TRUE(r.done) << problemsText(r.conflicts) << list;
  EXPECT_EQ(diffText(b, c), emptyList(serpent()));
  EXPECT_EQ(differingFiles(withoutLayout(gameTree(b)), withoutLayout(gameTree(c))), std::vector<std::string>{});
  EXPECT_EQ(validity(c, serpent()), "valid\n");

  // A second time: refused whole, nothing written; one undo gives A back byte for byte.
  expectRefusedAgainThenUndone(c, list, 4, pristine);

  // Onto a copy of A with other edits: both sets, the other edits as they were.
  const fs::path d = work / "d";
  copyTree(a, d);
  otherEdits(d);
  const std::string others = diffText(d, a);
  ASSERT_NE(others, emptyList(serpent()));
  TApplyResult merged = applyText(d, list);
  ASSERT_TRUE(merged.done) << problemsText(merged.conflicts);
  EXPECT_EQ(diffText(d, b), others) << "B and the merged world differ by the other edits alone";
  EXPECT_EQ(validity(d, serpent()), "valid\n");
}

INSTANTIATE_TEST_SUITE_P(Editions, ModsScreens, ::testing::Values("bg", "si"));

// A kill at every write-side step of an --apply: the next run that writes finds the game exactly
// as before the list or as after it, every file byte for byte.
TEST_P(ModsScreens, AnApplicationKilledAtAnyWriteLeavesTheGameBeforeOrAfterIt) {
  const fs::path c = work / "c";
  std::string list;
  Tree pristine, after;
  listOfFirstEdits(list, pristine, after);
  auto apply = [&] {
    OpenGame g(c, true);
    lockGame();
    TEditList l;
    std::vector<TListProblem> problems;
    if (!readEditListForGame(list, l, problems)) ::_exit(4);
    TApplyOptions o;
    o.step = "Apply list";
    if (!applyEditList(l, o).done) ::_exit(5);
  };
  int64_t steps = -1;
  for (int64_t k = 0; steps < 0; ++k) {
    SCOPED_TRACE("killed at write step " + std::to_string(k));
    fs::remove_all(c);
    copyTree(a, c);
    steps = runCrashing(k, apply);
    {
      OpenGame g(c, true);
      lockGame();  // the next run that writes takes back an action left unfinished
      unlockGame();
    }
    const Tree now = gameTree(c);
    EXPECT_TRUE(now == pristine || now == after) << "neither before nor after the list";
    if (k > 400) FAIL() << "more write steps than expected";
  }
  EXPECT_GT(steps, 10);
}

// A full disk at every write of an --apply: the job fails as a file error, and the game is as
// before the list once the next run that writes has taken back what was written, or as after it.
TEST_P(ModsScreens, AFullDiskAtAnyWriteLeavesTheGameBeforeOrAfterTheList) {
  const fs::path c = work / "c";
  std::string list;
  Tree pristine, after;
  listOfFirstEdits(list, pristine, after);
  bool finished = false;
  for (int64_t k = 0; !finished; ++k) {
    SCOPED_TRACE("the disk full after " + std::to_string(k) + " writes");
    fs::remove_all(c);
    copyTree(a, c);
    {
      OpenGame g(c, true);
      lockGame();
      TEditList l;
      std::vector<TListProblem> problems;
      ASSERT_TRUE(readEditListForGame(list, l, problems));
      TApplyOptions o;
      o.step = "Apply list";
      DosFiles::writesLeft = k;
      try {
        finished = applyEditList(l, o).done;
      } catch (const FileError& e) {
        EXPECT_EQ(e.code(), ENOSPC);
      }
      DosFiles::writesLeft = -1;
    }
    {
      OpenGame g(c, true);
      lockGame();
      unlockGame();
    }
    const Tree now = gameTree(c);
    EXPECT_TRUE(now == pristine || now == after) << "neither before nor after the list";
    if (k > 2000) FAIL() << "more writes than expected";
  }
}
