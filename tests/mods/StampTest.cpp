// Stamps: made from an area with its chunk templates in one world and placed in a fresh world of
// the same edition; put down again and again; each refusal with its reason, changing nothing.

#include <gtest/gtest.h>

#include <cstring>

#include "gamefiles/IFixFile.h"
#include "mods/Stamp.h"
#include "mods/WorldModel.h"
#include "support/ModsWorld.h"

namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;

// The town around the avatar of the generated worlds: two chunks square.
constexpr TStampArea TOWN{0x5F0, 0x5F0, 0x20, 0x20};

std::string itemsText(const TEditList& stamp) {
  TEditList only;
  only.stamp = true;
  only.serpent = stamp.serpent;
  only.width = stamp.width;
  only.height = stamp.height;
  only.statics = stamp.statics;
  only.items = stamp.items;
  return writeEditList(only, gameClasses());
}

class Stamps : public ::testing::TestWithParam<const char*> {
 public:
  TempDir work{true};
  fs::path a = work / "a", b = work / "b";
  void SetUp() override {
    resetGameModules();
    copyTree(generatedWorld(GetParam(), "small", 1), a);
    copyTree(generatedWorld(GetParam(), "small", 2), b);
  }
  void TearDown() override { resetGameModules(); }
};

}  // namespace

TEST_P(Stamps, AStampWithItsTemplatesPlacedInAFreshWorldGivesTheSameItemsAndTemplatesThere) {
  TEditList stamp;
  {
    OpenGame g(a);
    stamp = makeStamp(TOWN, true);
    std::string why;
    ASSERT_TRUE(saveStamp(stamp, (work / "town.stp").string(), why)) << why;
  }
  ASSERT_FALSE(stamp.items.empty());
  ASSERT_FALSE(stamp.statics.empty());
  ASSERT_EQ(stamp.stampSlots.size(), 4u);

  OpenGame g(b, true);
  TEditList loaded;
  std::vector<TListProblem> problems;
  ASSERT_TRUE(loadStamp((work / "town.stp").string(), loaded, problems)) << problemsText(problems);
  const TStampArea there{0x120, 0x340, stamp.width, stamp.height};
  const TEditList before = makeStamp(there, false);
  TApplyOptions o;
  o.step = "Paste stamp";
  TApplyResult r = placeStamp(loaded, there.x, there.y, 0, o);
  ASSERT_TRUE(r.done) << problemsText(r.conflicts);

  // Game items come before those that stood there, static items after them, each in order.
  const TEditList after = makeStamp(there, false);
  TEditList expected = stamp;
  expected.items.insert(expected.items.end(), before.items.begin(), before.items.end());
  expected.statics.insert(expected.statics.begin(), before.statics.begin(), before.statics.end());
  EXPECT_EQ(itemsText(after), itemsText(expected));
  // Every chunk there holds a template identical to the one carried for it.
  for (const TStampSlot& s : stamp.stampSlots) {
    const int32_t x = there.x + s.x, y = there.y + s.y;
    const TChunkID t = (*RegsFile::regionsFile->get(static_cast<TRegionID>(regionOfTile(x, y))))[chunkInRegion(y)][chunkInRegion(x)];
    EXPECT_EQ(std::memcmp(ChnkFile::chunksFile->get(t), &stamp.templates[s.tmpl].tiles, sizeof(TChunk)), 0);
  }
}

// A stamp only adds: it goes down again at the same place, its items twice there.
TEST_P(Stamps, AStampIsPutDownAgainAndAgain) {
  OpenGame g(a, true);
  const TEditList stamp = makeStamp({0x5F0, 0x5F0, 0x10, 0x10}, false);
  ASSERT_FALSE(stamp.items.empty());
  const TStampArea there{0x300, 0x300, 0x10, 0x10};
  const size_t before = makeStamp(there, false).items.size();
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(placeStamp(stamp, there.x, there.y, 0, {}).done);
  EXPECT_EQ(makeStamp(there, false).items.size(), before + 2 * stamp.items.size());
}

// Items held in memory become a stamp and come back as they were, contents included.
TEST_P(Stamps, PiecesMakeAStampAndComeBackFromIt) {
  OpenGame g(a);
  const TEditList stamp = makeStamp(TOWN, false);
  const std::vector<TStampPiece> pieces = stampPieces(stamp);
  ASSERT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const TStampPiece& p) { return !p.contents.empty(); }))
      << "the town holds a container with contents";
  const TEditList again = stampOf(stamp.width, stamp.height, pieces);
  EXPECT_EQ(itemsText(again), itemsText(stamp));
}

// Each refusal names its reason in the words of the screens and writes nothing.
TEST_P(Stamps, EachRefusalSaysWhyAndWritesNothing) {
  TEditList withChunks, plain;
  {
    OpenGame g(a);
    withChunks = makeStamp(TOWN, true);
    plain = makeStamp(TOWN, false);
  }
  // Every template of b in use, the stamp's first template made unlike any.
  {
    std::vector<uint8_t> map = readFileBytes(b / "STATIC" / "U7MAP");
    for (size_t i = 0; i + 1 < map.size(); i += 2) {
      map[i] = static_cast<uint8_t>((i / 2) % NB_CHUNK_TEMPLATES);
      map[i + 1] = static_cast<uint8_t>((i / 2) % NB_CHUNK_TEMPLATES >> 8);
    }
    writeFileBytes(b / "STATIC" / "U7MAP", map);
  }
  TEditList unique = withChunks;
  unique.templates[0].tiles[0][0] = makeShapeID(0x3FF, 0);
  TEditList otherEdition = plain;
  otherEdition.serpent = !otherEdition.serpent;
  TEditList badFrame = plain;
  badFrame.items[0].now.item.shapeID = makeShapeID(shapeOf(badFrame.items[0].now.item.shapeID), 0x1F);
  struct Case {
    const char* what;
    const TEditList* stamp;
    int32_t x, y;
    int liftBy;
    std::string brief;
  };
  const Case cases[] = {
      {"templates away from a chunk boundary", &withChunks, 0x308, 0x300, 0, MSG_NOT_AT_CHUNK},
      {"no template free", &unique, 0x300, 0x300, 0, MSG_NO_FREE_TEMPLATE},
      {"a lift beyond 15", &plain, 0x300, 0x300, 15, MSG_STAMP_LIFT},
      {"the other edition", &otherEdition, 0x300, 0x300, 0, MSG_STAMP_EDITION},
      {"a frame the shape does not have", &badFrame, 0x300, 0x300, 0, MSG_NO_SUCH_FRAME},
  };
  const Tree before = gameTree(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenGame g(b, true);
    TApplyResult r = placeStamp(*c.stamp, c.x, c.y, c.liftBy, {});
    EXPECT_FALSE(r.done);
    ASSERT_EQ(r.conflicts.size(), 1u) << problemsText(r.conflicts);
    EXPECT_EQ(r.conflicts[0].brief, c.brief) << problemText(r.conflicts[0]);
  }
  EXPECT_TRUE(gameTree(b) == before);
}

// Too many items for the item buffer, or for a static list: refused whole.
TEST_P(Stamps, AStampThatDoesNotFitIsRefusedWhole) {
  OpenGame g(a, true);
  const TRegionID buffered = IRegFile::itemNode.regionIDs[0];
  const int32_t bx = (buffered % 12) * 256, by = (buffered / 12) * 256;
  TEditList many;
  many.stamp = true;
  many.serpent = U7Files::isSerpent;
  many.width = many.height = 16;
  TItemTree chest;
  chest.item.len = ITEM12;
  chest.item.shapeID = makeShapeID(181, 0);
  for (uint16_t k = 0; k <= IRegFile::itemNode.countFree; ++k) {
    TItemEdit e;
    e.op = TEditOp::add;
    e.name = {k % 16, k / 16 % 16, chest.item.shapeID, 0, 1};
    e.now = chest;
    many.items.push_back(e);
  }
  TEditList statics = many;
  statics.items.clear();
  for (int k = 0; k < 16400; ++k) {
    TStaticEdit e;
    e.now = {k % 16, 0, 0, makeShapeID(153, 0)};
    statics.statics.push_back(e);
  }
  const Tree before = gameTree(a);
  TApplyResult full = placeStamp(many, bx, by, 0, {});
  ASSERT_FALSE(full.done);
  EXPECT_EQ(full.conflicts.back().brief, "Item buffer full") << problemsText(full.conflicts);
  TApplyResult overfull = placeStamp(statics, 0x300, 0x300, 0, {});
  ASSERT_FALSE(overfull.done);
  EXPECT_EQ(overfull.conflicts.back().brief, "Static list of this chunk is full") << problemsText(overfull.conflicts);
  EXPECT_TRUE(gameTree(a) == before);
}

INSTANTIATE_TEST_SUITE_P(Editions, Stamps, ::testing::Values("bg", "si"));
