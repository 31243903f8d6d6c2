// The composition of the game view from the game files: templates split into floor and objects,
// fixed and game items pushed at their tiles and lifts, contents and NPC shapes of the item lists
// left out, NPCs drawn through the NPC table, the display flags, the wrap at the world's edge,
// damaged data logged without a read outside a record, and the screen's picture of hand-placed
// stacks in depth order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "views/GameViewWorld.h"
#include "views/MGameVw.h"

namespace {

struct Pushed {
  TShapeID shape;
  int x, y, lift;
  friend bool operator==(const Pushed&, const Pushed&) = default;
};

std::vector<Pushed> itemsOf(const TChunkArea& a) {
  std::vector<Pushed> v;
  for (const TShapeItem& i : a.items) v.push_back({i.shapeID, i.x, i.y, i.lift});
  return v;
}

bool holds(const std::vector<Pushed>& v, const Pushed& p) { return std::find(v.begin(), v.end(), p) != v.end(); }

int firstOfClass(uint8_t c) {
  for (int n = FIRST_OBJECT_SHAPE; n < NB_SHAPES; ++n)
    if (getShapeClass(static_cast<TShapeID>(n)) == c) return n;
  return -1;
}

class GameViewDraw : public GameViewWorld {
 protected:
  // A hand-placed item: a shape standing on tile (x, y) of a chunk at a lift.
  struct Placed {
    int shape, x, y, lift, frame = 0;
  };
  // The first object shape with frames that do not move for which test holds.
  static int shapeWhere(const std::function<bool(TShapeID)>& test) {
    for (int n = FIRST_OBJECT_SHAPE; n < NB_SHAPES; ++n) {
      const auto s = static_cast<TShapeID>(n);
      if (CountFrames(n) > 0 && !isAnimated(s) && test(s)) return n;
    }
    return -1;
  }
  // A region whose game items are a file, cleared for a hand-placed stack: its game items are the
  // given ones, all in its first chunk, in this order, and its first 3 x 3 slots hold a template of
  // ground tiles only.
  TRegionID stackRegion(const std::vector<Placed>& items) {
    const TRegionID r = fileRegion();
    EXPECT_NE(r, NO_REGION);
    std::vector<uint8_t> file;
    for (const Placed& i : items) {
      const int word = makeShapeID(static_cast<TShapeType>(i.shape), static_cast<uint8_t>(i.frame));
      for (int b : {6, i.x, i.y, word & 0xFF, word >> 8, i.lift << 4, 0}) file.push_back(static_cast<uint8_t>(b));
    }
    file.resize(file.size() + 256, END_OF_CHUNK);
    writeFileBytes(gamedatFile("U7IREG" + IntToHex(r, 2)), file);
    TRegionsFile& map = *RegsFile::regionsFile;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) (*map.get(r))[y][x] = groundTemplate();
    map.modify();
    return r;
  }
  // The first template without objects.
  static TChunkID groundTemplate() {
    for (TChunkID t = 0; t < NB_CHUNK_TEMPLATES; ++t) {
      bool flat = true;
      for (const auto& row : *ChnkFile::chunksFile->get(t))
        for (const auto& w : row) flat = flat && shapeOf(w) < FIRST_OBJECT_SHAPE;
      if (flat) return t;
    }
    return 0;
  }
  // The game view with region r's first tile at its top-left, as the screen draws it.
  void showRegion(TRegionID r) {
    screens(REGION_TILES * (r % 12) + 13, REGION_TILES * (r / 12) + 13, "", gameView, gameView);
  }
  // The work area of the last run's screen.
  std::vector<uint8_t> workArea() const {
    std::vector<uint8_t> v;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < VMEM_PANEL; ++x) v.push_back(pixel(x, y));
    return v;
  }
  // The picture of region r's ground with the given items of its first chunk drawn over it in this
  // order, the view's top-left at the region's first tile.
  std::vector<uint8_t> pictureOf(TRegionID r, const std::vector<Placed>& items) {
    const TChunk ground = *ChnkFile::chunksFile->get((*RegsFile::regionsFile->get(r))[0][0]);
    for (int ty = 0; ty < 25; ++ty)
      for (int tx = 0; tx < 25; ++tx) {
        const TShapeID w = ground[ty % 16][tx % 16];
        DrawCachedFloor(static_cast<uint16_t>(8 * tx), static_cast<uint16_t>(8 * ty), shapeOf(w), frameOf(w));
      }
    for (const Placed& i : items)
      DrawCachedShape(static_cast<int16_t>(8 * i.x + 7 - 4 * i.lift), static_cast<int16_t>(8 * i.y + 7 - 4 * i.lift),
                      static_cast<int16_t>(i.shape), static_cast<int16_t>(i.frame), 0, 0);
    return std::vector<uint8_t>(Screen::videoMem, Screen::videoMem + VMEM_PANEL * 200);
  }
  // A region whose game items are a U7IREG file.
  static TRegionID fileRegion() {
    for (int r = 0; r < NB_REGIONS; ++r) {
      const auto& ids = IRegFile::itemNode.regionIDs;
      if (std::find(std::begin(ids), std::end(ids), r) == std::end(ids)) return static_cast<TRegionID>(r);
    }
    return NO_REGION;
  }
  // The floor that DrawChunkBase makes of template t.
  std::array<std::array<uint16_t, 16>, 16> floorOf(TChunkID t) const {
    const std::vector<uint8_t> b = readFileBytes(staticFile("U7CHUNKS"));
    std::array<std::array<uint16_t, 16>, 16> f{};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const size_t at = size_t{t} * 512 + static_cast<size_t>(y * 16 + x) * 2;
        const uint16_t w = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        f[y][x] = shapeOf(w) < FIRST_OBJECT_SHAPE ? w : NO_FLOOR;
      }
    return f;
  }
};

TEST_F(GameViewDraw, ATemplateGivesItsGroundTilesToTheFloorAndItsObjectsToTheItemsAtLift0) {
  const int object = firstOfClass(TFA_STATIC);
  ASSERT_GE(object, 0);
  TChunk& t = *ChnkFile::chunksFile->get(7);  // the cached copy: nothing is written
  for (auto& row : t)
    for (auto& w : row) w = makeShapeID(3, 1);
  t[2][5] = makeShapeID(static_cast<TShapeType>(object), 2);
  t[9][1] = makeShapeID(149, 0, true);
  TChunkArea area;
  DrawChunkBase(7, area);
  EXPECT_EQ(area.floor[0][0], makeShapeID(3, 1));
  EXPECT_EQ(area.floor[9][1], makeShapeID(149, 0, true)) << "a ground tile keeps its top bit";
  EXPECT_EQ(area.floor[2][5], NO_FLOOR);
  EXPECT_EQ(itemsOf(area), (std::vector<Pushed>{{makeShapeID(static_cast<TShapeType>(object), 2), 5, 2, 0}}));
  EXPECT_FALSE(Asserts::gotAssert);

  DrawChunkBase(3072, area);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(area.floor[0][0], NO_FLOOR) << "a template beyond the file draws no floor";
}

TEST_F(GameViewDraw, GameItemsLeaveOutContentsAndNPCShapesAndABadShapeIsLoggedButDrawn) {
  const int container = firstOfClass(TFA_CONTAINER), npc = firstOfClass(TFA_NPC1), thing = firstOfClass(TFA_GAMEITEM2);
  ASSERT_TRUE(container >= 0 && npc >= 0 && thing >= 0);
  const TRegionID r = fileRegion();
  ASSERT_NE(r, NO_REGION);
  std::vector<uint8_t> file;
  const auto entry6 = [&](int x, int y, int shape, int lift) {
    for (int b : {6, x, y, shape & 0xFF, shape >> 8, lift << 4, 9}) file.push_back(static_cast<uint8_t>(b));
  };
  const auto entry12 = [&](int x, int y, int shape, int content, int lift) {
    for (int b : {12, x, y, shape & 0xFF, shape >> 8, content, 0, 0, 0, 0, lift << 4, 0, 0})
      file.push_back(static_cast<uint8_t>(b));
  };
  entry12(0x01, 0x02, container, 1, 0);  // a chest, with
  entry6(0x01, 0x02, thing, 0);          //   a thing in it
  file.push_back(END_OF_CONTENT);
  entry12(0x03, 0x04, npc, 0, 1);  // a body among the items
  entry6(0x05, 0x06, 20, 2);       // a ground tile as an item
  file.push_back(END_OF_CHUNK);
  entry6(0x17, 0x08, thing, 3);  // chunk (1, 0)
  file.push_back(END_OF_CHUNK);
  file.resize(file.size() + 254, 0);
  writeFileBytes(gamedatFile("U7IREG" + IntToHex(r, 2)), file);

  TIRegFile ireg(r);
  TChunkArea first, second;
  ireg.jumpToChunk(0, 0);
  DrawChunkItems(ireg, first);
  DrawChunkItems(ireg, second);
  ireg.done();
  const std::vector<Pushed> one = itemsOf(first);
  EXPECT_EQ(one.size(), 2u);
  EXPECT_TRUE(holds(one, {static_cast<TShapeID>(container), 1, 2, 0}));
  EXPECT_TRUE(holds(one, {20, 5, 6, 2}));
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(itemsOf(second), (std::vector<Pushed>{{static_cast<TShapeID>(thing), 7, 8, 3}}));
}

TEST_F(GameViewDraw, TheDisplayFlagsChooseWhatIsComposed) {
  // Around the avatar, in the town: fixed items, game items and NPCs all stand there.
  const int16_t x = static_cast<int16_t>(Common::posX - 13), y = static_cast<int16_t>(Common::posY - 13);
  const auto count = [&](uint8_t flags) {
    Common::flags = flags;
    TViewArea area(4, 3);
    DrawView(x, y, 32, 32, area);
    return area.itemCount();
  };
  const uint8_t all = flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC);
  const size_t none = count(0), fixed = count(flagBit(showFixed)), game = count(flagBit(showMoveable)),
               npcs = count(flagBit(showNPC)), every = count(all);
  EXPECT_GT(fixed, none);
  EXPECT_GT(game, none);
  EXPECT_GT(npcs, none);
  EXPECT_EQ(every, fixed + game + npcs - 2 * none) << "each source adds its own items once";
}

TEST_F(GameViewDraw, AtTheWorldsEdgeTheNextChunksComeFromTheFirstColumnAndRowOfRegions) {
  TViewArea area(4, 3);
  area.getChunkArea(3, 0).floor[0][0] = 0x1234;
  DrawView(3064, 3064, 32, 32, area);
  EXPECT_EQ(area.VLeft, -8);
  EXPECT_EQ(area.VTop, -8);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(area.getChunkArea(static_cast<uint8_t>(i), static_cast<uint8_t>(j)).floor, floorOf(slot(191 + i, 191 + j)))
          << i << "," << j;
  EXPECT_EQ(area.getChunkArea(3, 0).floor[0][0], 0x1234) << "a chunk beyond maxX is not composed";
}

TEST_F(GameViewDraw, AnNPCIsDrawnOnceFromTheNPCTableWhereItsRegionTableSaysItStands) {
  TNpcID n = -1;
  TRegItem body{};
  TIRegFile bodies;
  bodies.initIBuf();
  for (TNpcID k = 0; k <= MAX_NPC && n < 0; ++k)
    if (NPCs::NPCRegion[k] != NO_REGION && getNPCitem(k, bodies, body)) n = k;
  bodies.done();
  ASSERT_GE(n, 0);
  const TRegionID r = NPCs::NPCRegion[n];
  const Pushed expected{body.shapeID, body.X % 16, body.Y % 16, getLift(body)};
  const uint8_t cx = body.X / 16, cy = body.Y / 16;

  TChunkArea npcs, items;
  DrawNPC(r, cx, cy, npcs);
  EXPECT_TRUE(holds(itemsOf(npcs), expected));
  TIRegFile ireg(r);
  ireg.jumpToChunk(cx, cy);
  DrawChunkItems(ireg, items);
  ireg.done();
  for (const Pushed& p : itemsOf(items)) EXPECT_FALSE(isNPC(p.shape)) << "the item list draws no NPC";

  NPCs::NPCRegion[n] = static_cast<TRegionID>((r + 1) % NB_REGIONS);
  TChunkArea moved;
  DrawNPC(r, cx, cy, moved);
  EXPECT_FALSE(holds(itemsOf(moved), expected)) << "the table, not the body, says where to look";
  NPCs::NPCRegion[n] = 200;  // a region outside the world: the NPC is drawn nowhere
  TChunkArea nowhere;
  DrawNPC(r, cx, cy, nowhere);
  EXPECT_FALSE(holds(itemsOf(nowhere), expected));
}

TEST_F(GameViewDraw, AViewComposedAtOnceShowsEachChunksNPCsAsTheChunkAloneDoes) {
  Common::flags = flagBit(showNPC);
  // Around the avatar: four chunks by three, each with its template's objects and its NPCs.
  const int16_t x = static_cast<int16_t>(Common::posX - 40), y = static_cast<int16_t>(Common::posY - 24);
  TViewArea area(4, 3);
  DrawView(x, y, 63, 47, area);
  size_t npcs = 0;
  for (uint8_t j = 0; j < 3; ++j)
    for (uint8_t i = 0; i < 4; ++i) {
      const int32_t cx = x / 16 + i, cy = y / 16 + j;
      const auto region = static_cast<TRegionID>(cy / 16 * 12 + cx / 16);
      TChunkArea base, alone;
      DrawChunkBase(slot(cx, cy), base);
      DrawChunkBase(slot(cx, cy), alone);
      DrawNPC(region, static_cast<uint8_t>(cx % 16), static_cast<uint8_t>(cy % 16), alone);
      EXPECT_EQ(itemsOf(area.getChunkArea(i, j)), itemsOf(alone)) << i << "," << j;
      npcs += itemsOf(alone).size() - itemsOf(base).size();
    }
  EXPECT_GT(npcs, 1u) << "the town's people stand there";
}

TEST_F(GameViewDraw, AnItemOnATallerItemIsDrawnOverItAndLiftLimit1LeavesItOut) {
  // Two game items on one tile of a region file, the upper one standing on the lower one.
  int lower = -1, upper = -1;
  for (int n = FIRST_OBJECT_SHAPE; n < NB_SHAPES && upper < 0; ++n)
    if (getRegItemSize(static_cast<TShapeID>(n)) == 6 && CountFrames(n) > 0) {
      if (lower < 0 && getShapeSizeZ(static_cast<TShapeID>(n)) >= 1)
        lower = n;
      else if (lower >= 0)
        upper = n;
    }
  ASSERT_TRUE(lower >= 0 && upper >= 0);
  const uint8_t height = getShapeSizeZ(static_cast<TShapeID>(lower));
  const TRegionID r = stackRegion({{lower, 8, 8, 0}, {upper, 8, 8, height}});

  Common::flags = flagBit(showMoveable);
  const int16_t x0 = static_cast<int16_t>(REGION_TILES * (r % 12)), y0 = static_cast<int16_t>(REGION_TILES * (r / 12));
  const auto picture = [&](uint8_t limit) {
    Common::liftLimit = limit;
    TViewArea area(4, 3);
    area.setWidthHeight(25, 25);
    DrawView(x0, y0, 32, 32, area);
    area.draw(0);
    return std::vector<uint8_t>(Screen::videoMem, Screen::videoMem + 200 * 200);
  };
  const std::vector<uint8_t> both = picture(16), lowerOnly = picture(1);
  ASSERT_NE(both, lowerOnly) << "lift limit 1 leaves the upper item out";
  // The upper item drawn last, at its lift, over the picture without it, is the whole picture.
  const int16_t at = static_cast<int16_t>(8 * 8 + 7 - 4 * height);
  DrawCachedShape(at, at, static_cast<int16_t>(upper), 0, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(Screen::videoMem, Screen::videoMem + 200 * 200), both);
}

TEST_F(GameViewDraw, OnScreenAWallInFrontOfAFloorItemCoversItWhereTheyMeet) {
  // The wall comes first in the item list; the flat item pushed after it still goes behind it.
  const int wall = shapeWhere([](TShapeID s) { return getRegItemSize(s) == 6 && getShapeSizeZ(s) >= 2; });
  const int rug = shapeWhere([](TShapeID s) { return getRegItemSize(s) == 6 && getShapeSizeZ(s) == 0; });
  ASSERT_TRUE(wall >= 0 && rug >= 0);
  const Placed wallAt{wall, 7, 7, 0}, rugAt{rug, 6, 6, 0};
  const TRegionID r = stackRegion({wallAt, rugAt});
  Common::flags = flagBit(showMoveable);
  showRegion(r);
  const std::vector<uint8_t> right = pictureOf(r, {rugAt, wallAt}), wrong = pictureOf(r, {wallAt, rugAt});
  ASSERT_NE(right, wrong) << "the two pictures overlap where their colours differ";
  EXPECT_EQ(workArea(), right);
}

TEST_F(GameViewDraw, OnScreenAnNPCLyingOnABedIsDrawnOverItAtTheBedsHeight) {
  // A low static bed, longer than a tile, and an NPC lying on it at its height, its reference tile
  // behind the bed's front corner.
  const int bed = shapeWhere(
      [](TShapeID s) { return isStaticShape(s) && getShapeSizeZ(s) >= 1 && getShapeSizeX(s) + getShapeSizeY(s) >= 2; });
  ASSERT_GE(bed, 0);
  const uint8_t height = getShapeSizeZ(static_cast<TShapeID>(bed));
  const TRegionID r = stackRegion({});
  const int32_t x0 = REGION_TILES * (r % 12), y0 = REGION_TILES * (r / 12);
  ASSERT_TRUE(MGameVw::addFGItem(x0 + 9, y0 + 9, static_cast<TShapeID>(bed), 0, TRegItem{}).done());
  TIFixFile fix(r);
  uint16_t statics = 0;
  for (uint8_t c = 0; c < 4; ++c) {
    MemBlock list;
    uint16_t len = 0;
    fix.getItems(c % 2, c / 2, list, len);
    statics = static_cast<uint16_t>(statics + len);
  }
  fix.done();
  ASSERT_EQ(statics, sizeof(TFixItem)) << "the bed is the only static item in view";
  // An NPC with a body, moved onto the bed, alone in the region.
  TNpcID n = -1;
  TRegItem body{};
  TIRegFile bodies;
  bodies.initIBuf();
  for (TNpcID k = 0; k <= MAX_NPC && n < 0; ++k)
    if (getNPCitem(k, bodies, body) && CountFrames(shapeOf(body.shapeID)) > 0 && !isAnimated(body.shapeID)) n = k;
  bodies.done();
  ASSERT_GE(n, 0);
  ASSERT_TRUE(MGameVw::moveNPC(n, x0 + 8, y0 + 8, body.shapeID, height).done());
  for (TNpcID k = 0; k <= MAX_NPC; ++k) ASSERT_TRUE(k == n || NPCs::NPCRegion[k] != r) << k;

  Common::flags = flagBit(showFixed) | flagBit(showNPC);
  showRegion(r);
  const Placed bedAt{bed, 9, 9, 0}, npcAt{shapeOf(body.shapeID), 8, 8, height, frameOf(body.shapeID)};
  const std::vector<uint8_t> right = pictureOf(r, {bedAt, npcAt}), wrong = pictureOf(r, {npcAt, bedAt});
  ASSERT_NE(right, wrong) << "the two pictures overlap where their colours differ";
  EXPECT_EQ(workArea(), right);
}

TEST_F(GameViewDraw, OnScreenDamagedListsGiveTheirWholeEntriesAndTheViewGoesOn) {
  const int fixed = shapeWhere([](TShapeID s) { return isStaticShape(s); });
  const int thing = shapeWhere([](TShapeID s) { return getRegItemSize(s) == 6; });
  ASSERT_TRUE(fixed >= 0 && thing >= 0);
  const Placed fixedAt{fixed, 3, 3, 0}, thingAt{thing, 12, 12, 0};
  const TRegionID r = stackRegion({thingAt});
  // The item list ends inside its second entry.
  std::vector<uint8_t> items = readFileBytes(gamedatFile("U7IREG" + IntToHex(r, 2)));
  items.resize(7);
  items.insert(items.end(), {6, 1, 1});
  writeFileBytes(gamedatFile("U7IREG" + IntToHex(r, 2)), items);
  // The first chunk's static list: one whole entry and three bytes more.
  std::vector<std::vector<uint8_t>> statics(256);
  statics[0] = {0x33, 0, static_cast<uint8_t>(fixed), static_cast<uint8_t>(fixed >> 8), 1, 2, 3};
  writeFlexFile(staticFile("U7IFIX" + IntToHex(r, 2)), statics);

  Common::flags = flagBit(showFixed) | flagBit(showMoveable);
  screens(REGION_TILES * (r % 12) + 13, REGION_TILES * (r / 12) + 13, "key Right\nkey Left\nshot view\nkey Esc\n",
          gameView);
  EXPECT_EQ(Common::content, terminate) << "the view went on until Esc";
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_TRUE(workArea() == pictureOf(r, {fixedAt, thingAt})) << "both whole entries are drawn";
}

}  // namespace
