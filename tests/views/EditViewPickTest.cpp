// Picking by picture and frames changed in place, as the user meets them in the edit view and the
// game view on generated worlds of both editions. Which item a pixel shows is told from the
// pictures themselves: the screen is shot before and after each item is put there.

#include <gtest/gtest.h>

#include <utility>

#include "shell/Journal.h"
#include "views/EditViewWorld.h"

namespace {

using namespace MGameVw;
using Pixels = std::vector<uint8_t>;
using Points = std::vector<std::pair<int, int>>;

constexpr int WORK = 200;

class EditViewPick : public EditViewWorld {
 protected:
  // The view's top-left tile while it is centred on c.
  Tile topLeft() const { return {c.x - 13, c.y - 13}; }
  Tile at(int vx, int vy) const { return {topLeft().x + vx, topLeft().y + vy}; }
  // The work-area tile that the edit view lists.
  static std::pair<int, int> listed() { return {Common::lastX, Common::lastY}; }

  // The work area of the edit view centred on c, with the pointer over the side panel.
  Pixels look() {
    edit("move 300 100\n");
    Pixels p(WORK * WORK);
    for (int y = 0; y < WORK; ++y)
      for (int x = 0; x < WORK; ++x) p[y * WORK + x] = pixel(x, y);
    return p;
  }
  static Points differing(const Pixels& a, const Pixels& b) {
    Points out;
    for (int i = 0; i < WORK * WORK; ++i)
      if (a[i] != b[i]) out.push_back({i % WORK, i / WORK});
    return out;
  }
  // A pixel of those given that is not on tile t of the view.
  static std::pair<int, int> offTile(const Points& ps, int tx, int ty) {
    for (auto p : ps)
      if (p.first / 8 != tx || p.second / 8 != ty) return p;
    ADD_FAILURE() << "the picture lies on its foot tile only";
    return {0, 0};
  }
  static std::string shiftClick(std::pair<int, int> p) {
    return "hold shift\nclick left " + std::to_string(p.first) + " " + std::to_string(p.second) + "\nfree shift\n";
  }

  // A static shape, not animated, whose footprint is more than one tile each way.
  static TShapeID bigStatic() {
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (isStaticShape(s) && !isAnimated(s) && getShapeSizeX(s) >= 1 && getShapeSizeY(s) >= 1) return s;
    return 0;
  }
  static TShapeID smallGame() {
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (getRegItemSize(s) == ITEM6 && !isAnimated(s) && !isContainer(s) && !isEgg(s)) return s;
    return 0;
  }
};

INSTANTIATE_TEST_SUITE_P(Editions, EditViewPick, ::testing::Values("bg", "si"));

// A big static item A on tile F, listed second there (a small static item stored after it), and a
// game item B standing up and left of F, within A's picture. A click on a pixel of A away from F
// selects A's entry on F; one where B is drawn over A selects B; the pointer stands on the foot.
TEST_P(EditViewPick, ShiftAndAClickSelectTheItemDrawnTopmostAtThePixelOnItsFootTile) {
  c = emptyTile(bufferedRegion(), 6, 6);
  const TShapeID big = bigStatic(), small = smallGame(), other = makeShapeID(shapeOfClass(TFA_STATIC), 0);
  ASSERT_NE(big, 0);
  ASSERT_NE(small, 0);
  const Tile f = at(15, 15), b = at(14, 14);
  const Pixels none = look();
  ASSERT_TRUE(addFGItem(f.x, f.y, big, 0, TRegItem{}).done());
  const Pixels withA = look();
  ASSERT_TRUE(addFGItem(f.x, f.y, other, 3, TRegItem{}).done());
  const Pixels withOther = look();
  ASSERT_TRUE(addFGItem(b.x, b.y, small, 0, movedRecord(nullptr, b.x, b.y, small, 0)).done());
  const Pixels withAll = look();

  auto in = [](const Points& ps, std::pair<int, int> p) { return std::find(ps.begin(), ps.end(), p) != ps.end(); };
  const Points ofOther = differing(withA, withOther), ofB = differing(withOther, withAll);
  Points aOnly, bOverA;
  for (auto p : differing(none, withA)) {
    if (in(ofOther, p)) continue;
    (in(ofB, p) ? bOverA : aOnly).push_back(p);
  }
  ASSERT_FALSE(bOverA.empty()) << "B is drawn over part of A";

  const auto onA = offTile(aOnly, 15, 15);
  edit(shiftClick(onA) + "shot pickedA\n");
  EXPECT_EQ(Common::lastX, 15);
  EXPECT_EQ(Common::lastY, 15);
  EXPECT_EQ(Common::selValue, 2) << "A is the second static entry of its foot tile";
  EXPECT_EQ(text(26, 20, 6), "Shape=");
  EXPECT_EQ(pixel(207, 2 * 8 + 23), 224) << "its row outlined";
  int16_t px = 0, py = 0;
  mouseXY(px, py);
  EXPECT_EQ(std::make_pair(px / 8, py / 8), std::make_pair(15, 15)) << "the pointer on the foot";

  const auto onB = bOverA.front();
  edit(shiftClick(onB));
  EXPECT_EQ(listed(), std::make_pair(14, 14));
  EXPECT_EQ(Common::selValue, 1) << "B, the only entry of its tile";

  // A plain click there still jumps to the list of the tile under the pointer.
  edit("click left " + std::to_string(onA.first) + " " + std::to_string(onA.second) + "\n");
  EXPECT_EQ(Common::selValue, -1);
}

// An NPC's picture, and an item whose foot lies right of the work area while its picture reaches
// into it: the view scrolls so that the foot stands in it.
TEST_P(EditViewPick, NPCsArePickedAndAFootBeyondTheWorkAreaScrollsTheView) {
  furnish();  // an NPC on c, at view tile (13, 13)
  const Pixels withNpc = look();
  TRegItem body;
  {
    TIRegFile ibuf;
    ibuf.initIBuf();
    ASSERT_TRUE(getNPCitem(npc, ibuf, body));
  }
  ASSERT_TRUE(moveNPC(npc, c.x + 40, c.y, body.shapeID, 0).done());
  const auto onNpc = offTile(differing(look(), withNpc), 99, 99);
  ASSERT_TRUE(moveNPC(npc, c.x, c.y, body.shapeID, 0).done());
  edit(shiftClick(onNpc));
  EXPECT_EQ(listed(), std::make_pair(13, 13));
  EXPECT_EQ(Common::selValue, 5) << "the NPC entry after two static and two game entries";

  // A big item at lift 4 on view tile (26, 12), two columns right of the work area: its
  // reference point is drawn at x = 199.
  const TShapeID big = bigStatic();
  const Tile beyond = at(26, 12);
  const Pixels before = look();
  ASSERT_TRUE(addFGItem(beyond.x, beyond.y, big, 4, TRegItem{}).done());
  const Points shown = differing(before, look());
  ASSERT_FALSE(shown.empty()) << "its picture reaches into the work area";
  edit(shiftClick(shown.front()));
  EXPECT_EQ(Common::lastX, 22) << "the foot two tiles inside the right edge";
  EXPECT_EQ(Common::lastY, 12);
  EXPECT_EQ((Common::posX + Common::lastX) % WORLD_TILES, beyond.x) << "the listed tile is the foot";
  EXPECT_EQ(Common::selValue, 1);
}

TEST_P(EditViewPick, ShiftAndAClickInTheGameViewOpenTheEditViewAtThePickedItem) {
  c = emptyTile(bufferedRegion(), 6, 6);
  const TShapeID big = bigStatic();
  const Tile f = at(10, 16);
  const Pixels none = look();
  ASSERT_TRUE(addFGItem(f.x, f.y, big, 0, TRegItem{}).done());
  const auto onA = offTile(differing(none, look()), 10, 16);
  setPos(c.x, c.y);
  Common::content = gameView;
  run(shiftClick(onA) + "shot opened\n", screens);
  EXPECT_EQ(Common::content, editView);
  EXPECT_EQ(listed(), std::make_pair(10, 16));
  EXPECT_EQ(Common::selValue, 1);
  EXPECT_EQ(nbFixedItems, 1) << "the foot's list";
}

// "." and "," step a static and a game entry's frame within its shape's frames, wrapping, each a
// step of the journal of its own; an NPC entry and the floor are left alone.
TEST_P(EditViewPick, CommaAndFullStopStepTheSelectedEntrysFrameInPlace) {
  furnish();
  Journal::open(U7Files::mainDir);
  const uint32_t wallFrames = CountFrames(shapeOf(wall2)), coinFrames = CountFrames(shapeOf(coin));
  ASSERT_GT(wallFrames, 2u);
  ASSERT_GT(coinFrames, 1u);
  const size_t stepsBefore = Journal::steps().size();
  edit("key +\nkey .\nshot stepped\n");
  std::vector<TFixItem> statics = staticsOn(c);
  ASSERT_EQ(statics.size(), 2u);
  EXPECT_EQ(statics[1].shapeID, makeShapeID(shapeOf(wall2), static_cast<TShapeFrame>((frameOf(wall2) + 1) % wallFrames)));
  EXPECT_EQ(statics[1].lift, 2);
  EXPECT_EQ(statics[0].shapeID, wall1) << "the other entry stays";
  EXPECT_EQ(Common::selValue, 1) << "the entry stays selected";
  EXPECT_EQ(text(32, 20, 6), IntToHex(shapeOf(wall2), 3) + "-" + IntToHex((frameOf(wall2) + 1) % wallFrames, 2))
      << "the details show the new frame";

  edit("key +\nkey ,\nkey ,\nkey ,\n");  // back past frame 0 to the last frames
  EXPECT_EQ(frameOf(staticsOn(c)[1].shapeID), (frameOf(wall2) + 1 + 3 * wallFrames - 3) % wallFrames);

  const Stood coinBefore = itemsOn(c)[0];
  edit("key +\nkey +\nkey +\nkey .\n");
  const Stood coinAfter = itemsOn(c)[0];
  EXPECT_EQ(frameOf(coinAfter.item.shapeID), (frameOf(coin) + 1) % coinFrames);
  TRegItem expected = coinBefore.item;
  expected.shapeID = coinAfter.item.shapeID;
  EXPECT_EQ(entryOf(coinAfter.item), entryOf(expected)) << "only the frame changed: quality, lift and place stay";
  EXPECT_EQ(itemsOn(c)[1].contents, chestHolds) << "the chest beside it keeps its contents";
  EXPECT_EQ(Journal::steps().size(), stepsBefore + 5) << "one step each";

  const Files before = snapshot();
  edit("key .\nkey +\nkey +\nkey +\nkey +\nkey +\nkey .\n");  // the floor, then the NPC
  EXPECT_EQ(changedFiles(before, snapshot()), std::vector<std::string>{});
  ASSERT_TRUE(Journal::undo().done);
  EXPECT_EQ(itemsOn(c)[0].item.shapeID, coinBefore.item.shapeID) << "one undo takes one frame step back";
  EXPECT_EQ(worldValidity(), "valid\n");
}

}  // namespace
