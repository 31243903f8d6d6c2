/*
 * Checks the file of NPC records, of which one is held in memory at a time, and the table of
 * regions that is worked out from the NPCs' bodies in the item buffer. NpcGame writes files that
 * match: building the items gives the references, the records name them, and only then do the
 * start calls run. A value planted in the held record tells whether a later call read the file
 * again.
 */
#include "gamefiles/NPCs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GameFixture.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"

namespace {

Bytes npcRecord(int n, uint16_t ref, const std::string& name) {
  Bytes r(105);
  // The pattern goes in first and the known fields over it. NPC 5 has 5 + 6 * 3 = 23 at byte 6,
  // and the name takes the last 16 bytes, from 89 to 104.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(n + i * 3);
  putU16(r, 0, static_cast<uint16_t>(n));
  putU16(r, 2, ref);
  std::fill(r.begin() + 89, r.end(), 0);
  std::memcpy(r.data() + 89, name.data(), std::min<size_t>(name.size(), 16));
  return r;
}

// Three bodies in the buffer: NPC 3 in region 0x44 with an inventory of two coins, NPC 355 in
// region 0x10 without inventory, and a coin that NPC 7 names although it is no NPC shape.
struct NpcGame {
  GameDir game;
  ItemWorld world;
  Bytes nbuf;
  NpcGame() {
    auto body = [](uint8_t region, std::vector<FixtureItem> inventory) {
      Bytes e = entry12(0x21, 0x43, SH_NPC, 0, 0);
      e[7] = region;
      return FixtureItem{e, std::move(inventory)};
    };
    world.chunks[0x42] = {body(0x44, {{entry6(0, 0, SH_COIN, 0x36, 1), {}}, {entry6(0, 0, SH_COIN, 0x36, 2), {}}}),
                          body(0x10, {}), {entry6(0x21, 0x43, SH_COIN, 0, 3), {}}};
    world.build();
    for (int n = 0; n <= MAX_NPC; ++n) {
      // itemRefs counts contents straight after their holder: 0 is the first body, 1 and 2 its
      // coins, 3 the second body and 4 the loose coin.
      uint16_t ref = n == 3 ? world.itemRefs[0] : n == 355 ? world.itemRefs[3] : n == 7 ? world.itemRefs[4] : 0;
      Bytes r = npcRecord(n, ref, "npc" + std::to_string(n));
      nbuf.insert(nbuf.end(), r.begin(), r.end());
    }
    game.writeStatic("TFA.DAT", itemTfaBytes());
    game.writeGamedat("U7IBUF.DAT", world.ibuf);
    game.writeGamedat("U7NBUF.DAT", nbuf);
    startTFA();
    // The text of startTFA is dropped so that a test sees only what startNPCs prints.
    game.con.out.clear();
    startNPCs();
  }
};

TEST(NPCs, StartBuildsTheRegionTableFromTheBodies) {
  NpcGame g;
  EXPECT_EQ(g.game.con.out, "Loading U7NBUF.DAT\nLoading U7IBUF.DAT\n");
  EXPECT_EQ(NPCs::NPCRegion[3], 0x44);
  EXPECT_EQ(NPCs::NPCRegion[355], 0x10);
  EXPECT_EQ(NPCs::NPCRegion[7], NO_REGION) << "the body is no NPC shape";
  EXPECT_EQ(NPCs::NPCRegion[0], NO_REGION) << "no body";
  EXPECT_EQ(NPCs::lastNpcID, 355);
  EXPECT_EQ(NPCtoName(NPCs::lastNpc), "npc355");
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(NPCs, GetNPCHoldsOneRecord) {
  NpcGame g;
  TBufNPC* p = getNPC(5);
  EXPECT_EQ(p, &NPCs::lastNpc);
  EXPECT_EQ(p->index, 5);
  EXPECT_EQ(uint8_t(p->strength), g.nbuf[5 * 105 + 6]);
  p->food = 0xEE;  // a read would overwrite this
  EXPECT_EQ(getNPC(5)->food, 0xEE) << "getNPC(5) twice reads once";
  // Asking for NPC 6 replaces the held record, so the next call for 5 must read the file and loses
  // 0xEE.
  EXPECT_EQ(getNPCname(6), "npc6");
  EXPECT_NE(getNPC(5)->food, 0xEE);
}

TEST(NPCs, SetNPCWritesTheRecordAndHoldsIt) {
  NpcGame g;
  // A copy is needed, since getNPC returns the held record itself and the call for NPC 10 fills it
  // anew.
  TBufNPC npc = *getNPC(9);
  npc.exper = -12345;
  NameToNPC(npc, "Iolo");
  getNPC(10);
  setNPC(9, &npc);
  EXPECT_EQ(NPCs::lastNpcID, 9);
  EXPECT_EQ(getNPC(9)->exper, -12345);
  Bytes want = g.nbuf;
  std::memcpy(want.data() + 9 * 105, &npc, 105);
  EXPECT_EQ(g.game.readGamedat("U7NBUF.DAT"), want);
  EXPECT_EQ(getNPCname(9), "Iolo");
}

TEST(NPCs, NamesAreAtMost16CharactersEndedByAZeroByte) {
  TBufNPC npc{};
  std::memset(npc.name, 'x', sizeof npc.name);
  NameToNPC(npc, "exactly16chars!!");
  EXPECT_EQ(NPCtoName(npc), "exactly16chars!!");
  NameToNPC(npc, "a name longer than sixteen");
  EXPECT_EQ(NPCtoName(npc), "a name longer th");
  NameToNPC(npc, "");
  EXPECT_EQ(npc.name[0], 0);
  EXPECT_EQ(NPCtoName(npc), "");
  NameToNPC(npc, "Dupre");
  EXPECT_EQ(npc.name[5], 0);
  // Byte 6 is the space after "name" in the long name: the empty name changed only byte 0, and
  // Dupre with its zero covers bytes 0 to 5.
  EXPECT_EQ(npc.name[6], ' ') << "bytes after the zero stay";
}

TEST(NPCs, GetNPCitemReadsTheBodyAndLeavesTheCursorAtTheInventory) {
  NpcGame g;
  TIRegFile ireg;
  ireg.initIBuf();
  TRegItem item;
  ASSERT_TRUE(getNPCitem(3, ireg, item));
  EXPECT_EQ(uint16_t(item.shapeID), SH_NPC);
  EXPECT_EQ(item.info12.owned, 0x44);
  ASSERT_EQ(ireg.readInner(item), 6);
  EXPECT_EQ(item.info6.quality, 1);
  EXPECT_FALSE(getNPCitem(7, ireg, item));
  ireg.jumpToRef(g.world.itemRefs[0]);
  uint32_t state = ireg.saveState();
  EXPECT_FALSE(getNPCitem(0, ireg, item));
  EXPECT_EQ(ireg.saveState(), state) << "an NPC without body leaves the cursor";
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST(NPCs, TheRegionTableFollowsABodyThatNamesAnotherRegionOnceRefreshed) {
  NpcGame g;
  {
    TIRegFile ireg;
    ireg.initIBuf();
    ireg.jumpToRef(g.world.itemRefs[0]);
    TRegItem body;
    ASSERT_EQ(ireg.readOuter(body), 12);
    body.info12.owned = 0x45;
    // Reading moved the cursor past the body, so it is set back for changeItem, which works at the
    // cursor.
    ireg.jumpToRef(g.world.itemRefs[0]);
    ASSERT_EQ(ireg.changeItem(body), editDone);
  }
  EXPECT_EQ(NPCs::NPCRegion[3], 0x44) << "the table is not read again by itself";
  EXPECT_EQ(refreshNPCRegion(3), 0x45);
  EXPECT_EQ(NPCs::NPCRegion[3], 0x45);

  EXPECT_EQ(refreshNPCRegion(7), NO_REGION) << "a body of no NPC shape stands nowhere";
  EXPECT_EQ(refreshNPCRegion(0), NO_REGION);
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_EQ(refreshNPCRegion(356), NO_REGION);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(NPCs::NPCRegion[355], 0x10);
}

TEST(NPCs, NumbersOutsideTheTableAreChecks) {
  NpcGame g;
  getNPC(20);
  TBufNPC* p = getNPC(400);
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_NE(p, &NPCs::lastNpc);
  EXPECT_EQ(NPCs::lastNpcID, 20);
  setNPC(-1, p);
  EXPECT_EQ(g.game.readGamedat("U7NBUF.DAT"), g.nbuf);
}

TEST(NPCs, AShortTableReadsZerosForTheMissingRecords) {
  GameDir game;
  game.writeStatic("TFA.DAT", itemTfaBytes());
  game.writeGamedat("U7IBUF.DAT", Bytes(16, 0));
  // Reference 8 is the second of two zeroed blocks, so the record names a body inside the buffer,
  // but its shape is 0 and it gives no region.
  game.writeGamedat("U7NBUF.DAT", npcRecord(0, 8, "only"));
  startTFA();
  startNPCs();
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(getNPCname(0), "only");
  EXPECT_EQ(getNPCname(100), "");
  EXPECT_EQ(NPCs::NPCRegion[0], NO_REGION);
}

}  // namespace
