// The NPC property screen: the fields of NPC 0 and of the others, the three edit blocks read
// back from U7NBUF.DAT, the refused coordinates, the temperament, renaming, stepping through the
// NPCs and the portrait.

#include <cstring>

#include "itemprops/PropsWorld.h"
#include "support/ShapeBytes.h"

namespace {

class NPCScreen : public PropsWorld {
 protected:
  int16_t shownNpc = -1;
  uint32_t state = 1234;

  HeadlessPlatform& showNPC(int16_t npc, const std::string& script) {
    shownNpc = npc;
    return run(script, [&] {
      TRegItem item{};
      ShowNPCProperties(item, state, shownNpc);
    });
  }
  std::vector<uint8_t> nbuf() const { return readFileBytes(gamedatFile("U7NBUF.DAT")); }
  // Record npc as U7NBUF.DAT holds it.
  TBufNPC record(int16_t npc) const {
    TBufNPC r{};
    const std::vector<uint8_t> b = nbuf();
    std::memcpy(&r, b.data() + static_cast<size_t>(npc) * sizeof(TBufNPC), sizeof r);
    return r;
  }
  void change(int16_t npc, const std::function<void(TBufNPC&)>& edit) {
    TBufNPC r = *getNPC(npc);
    edit(r);
    setNPC(npc, &r);
  }
  static std::string enters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "key Enter\n";
    return s;
  }
  // The pixels of the portrait zone that are not the background, on the text rows 15 to 18,
  // where no field stands between columns 14 and 24.
  int portraitPixels() const {
    int n = 0;
    for (int y = 120; y < 152; ++y)
      for (int x = 120; x < 200; ++x) n += pixel(x, y) != 55;
    return n;
  }
};

TEST_P(NPCScreen, TheAvatarAndTheOthersShowTheirOwnFields) {
  showNPC(0, "");
  EXPECT_EQ(text(29, 2, 5), "NPC 0");
  EXPECT_EQ(cellColour(29, 2), 76);
  EXPECT_EQ(text(0, 24, 16).substr(0, getNPCname(0).size()), getNPCname(0));
  EXPECT_EQ(text(0, 0, 8), "Strength");
  EXPECT_EQ(cellColour(0, 0), 7);
  EXPECT_EQ(text(16, 5, 4), "Skin");
  EXPECT_EQ(text(16, 12, 5), "Magic");
  EXPECT_NE(text(16, 11, 3), "Met");
  const TBufNPC avatar = record(0);
  EXPECT_EQ(text(10, 0, 4), ItemPropDetail::numRight(avatar.strength & 0x1F, 4));
  EXPECT_EQ(cellColour(13, 0), 4);
  EXPECT_EQ(text(6, 17, 7), IntToHex(avatar.IVr.X & 0xFFF, 3) + "," + IntToHex(avatar.IVr.Y & 0xFFF, 3));
  EXPECT_EQ(text(26, 23, 12), "M,O,P:modify");

  showNPC(5, "");
  EXPECT_EQ(text(29, 2, 5), "NPC 5");
  EXPECT_NE(text(16, 5, 4), "Skin");
  EXPECT_EQ(text(16, 11, 3), "Met");
  EXPECT_EQ(text(16, 14, 3), "ID#");
  EXPECT_EQ(text(16, 12, 7), "No Cast");
}

TEST_P(NPCScreen, EachBlockWritesTheEditedFieldsOnly) {
  const std::vector<uint8_t> before = nbuf();
  const TBufNPC old = record(7);
  // First block: Strength to V2, 21 fields; Strength and Exp.Pts typed.
  showNPC(7, "key m\nline 20\n" + enters(3) + "line 4000000000\n" + enters(16));
  TBufNPC now = record(7);
  EXPECT_EQ(now.strength, (old.strength & 0xE0) | 20);
  EXPECT_EQ(static_cast<uint32_t>(now.exper), 4000000000u);
  std::vector<size_t> changed = changedBytes(before, nbuf());
  for (size_t at : changed) {
    const size_t off = at - 7 * sizeof(TBufNPC);
    EXPECT_TRUE(off == offsetof(TBufNPC, strength) || (off >= offsetof(TBufNPC, exper) && off < offsetof(TBufNPC, exper) + 4))
        << "byte " << off << " of the record";
  }
  // Third block: Asleep set, the rest kept; nothing else of the record moves.
  const std::vector<uint8_t> mid = nbuf();
  showNPC(7, "key p\nkey y\nkey Enter\n" + enters(16));
  EXPECT_EQ(record(7).status, old.status | 0x80);
  for (size_t at : changedBytes(mid, nbuf())) EXPECT_EQ(at - 7 * sizeof(TBufNPC), offsetof(TBufNPC, status));
}

TEST_P(NPCScreen, CoordinatesOfTheWorldsSizeOrMoreAreRefused) {
  change(3, [](TBufNPC& n) { n.IVr.X = 0x100; });
  const std::vector<uint8_t> before = nbuf();
  // I-Vr X is the fourteenth field of the first block.
  showNPC(3, "key m\n" + enters(13) + "line C00\n" + enters(7));
  EXPECT_EQ(nbuf(), before);
  showNPC(3, "key m\n" + enters(13) + "line BFF\n" + enters(7));
  EXPECT_EQ(record(3).IVr.X, 0xBFF);
}

TEST_P(NPCScreen, TheTemperamentIsSplitOverTwoPiecesOfStatus2) {
  change(9, [](TBufNPC& n) { n.status2 = 0x1F1F; });
  // Second block of an NPC other than 0: Fly, Walk, Swim, Ethereal, Sex, Follow, Heading, then
  // the temperament.
  showNPC(9, "key o\n" + enters(7) + "line 45\n" + enters(4));
  EXPECT_EQ(record(9).status2, 0x1F1F | (5 << 13) | (5 << 5));
  showNPC(9, "");
  EXPECT_EQ(text(23, 10, 2), "45");
}

TEST_P(NPCScreen, RenamingAsksBeforeAnEmptyName) {
  showNPC(4, "key n\nline Zed\n");
  EXPECT_EQ(NPCtoName(record(4)), "Zed");
  showNPC(4, "key n\nkey Enter\nkey x\n");
  EXPECT_EQ(NPCtoName(record(4)), "Zed");
  showNPC(4, "key n\nkey Enter\nkey y\n");
  EXPECT_EQ(NPCtoName(record(4)), "");
}

TEST_P(NPCScreen, PagingStaysInsideTheTable) {
  struct Case {
    int16_t from;
    const char* keys;
    int16_t to;
  } cases[] = {
      {0, "key PgUp\n", 0},     {5, "key Home\n", 0},   {350, "key End\n", 355},
      {355, "key PgDn\n", 355}, {20, "key End\n", 36},  {20, "key PgDn\n", 21},
  };
  for (const Case& c : cases) {
    state = 1234;
    showNPC(c.from, c.keys);
    std::string shows = "NPC " + std::to_string(c.to);
    EXPECT_EQ(text(29, 2, static_cast<int>(shows.size()) + 1), shows + " ") << c.from << " " << c.keys;
    EXPECT_EQ(state, c.to == c.from ? 1234u : 0u) << "the item's position is dropped with another NPC";
  }
}

TEST_P(NPCScreen, ThePortraitFollowsSkinBitsOfStrength) {
  showNPC(6, "");
  EXPECT_GT(portraitPixels(), 100);
  change(6, [](TBufNPC& n) { n.strength |= 0x60; });
  showNPC(6, "");
  EXPECT_EQ(portraitPixels(), 0) << "skin 3 shows no portrait";
  showNPC(300, "");
  EXPECT_EQ(portraitPixels(), 0);
}

// FACES.VGA of two records: portrait 0 with a single frame, a square of colour 40 up and left of
// its origin; portrait 1 empty.
class SmallFaces : public NPCScreen {
 protected:
  void prepare(const fs::path& game) override {
    shapebytes::Frame square(20, 20, 20, 20);
    for (int y = -20; y < -10; ++y) square.plain(-20, static_cast<int16_t>(y), std::vector<uint8_t>(10, 40));
    writeFlexFile(game / "STATIC" / "FACES.VGA", {shapebytes::record({square.bytes()}), {}});
  }
  bool squareShown() const { return pixel(180, 180) == 40; }
};

TEST_P(SmallFaces, APortraitWithoutTheFrameIsALoggedCheckAndNothingIsDrawn) {
  change(0, [](TBufNPC& n) {
    n.strength &= 0x9F;
    n.status3 &= static_cast<uint16_t>(~0x200);
  });
  Asserts::gotAssert = false;
  showNPC(0, "");
  EXPECT_TRUE(squareShown()) << "skin 0, sex 0: frame 0";
  EXPECT_FALSE(Asserts::gotAssert);
  change(0, [](TBufNPC& n) { n.strength = static_cast<uint8_t>((n.strength & 0x9F) | 0x20); });
  showNPC(0, "");
  EXPECT_FALSE(squareShown()) << "frame 2 is not in the record";
  EXPECT_TRUE(Asserts::gotAssert);
  for (int16_t npc : {1, 5}) {
    Asserts::gotAssert = false;
    showNPC(npc, "");
    EXPECT_FALSE(squareShown()) << npc;
    EXPECT_EQ(text(29, 2, 4), "NPC ") << npc;
  }
}

INSTANTIATE_TEST_SUITE_P(Bg, SmallFaces, ::testing::Values("bg"), editionName);

INSTANTIATE_TEST_SUITE_P(Editions, NPCScreen, ::testing::Values("bg", "si"), editionName);

}  // namespace
