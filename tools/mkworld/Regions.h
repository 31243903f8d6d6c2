#pragma once
// Game items in both of the game's storage forms: the region files U7IREGnn and the item buffer
// U7IBUF.DAT with its directory ITEMNODE.DAT; and the NPC table that points into the buffer.

#include <array>

#include "World.h"

namespace mkworld {

constexpr size_t ITEMNODE_SIZE = 2059;
constexpr size_t BLOCK_SIZE = 8;

Bytes iregFile(const World& w, int region);

struct ItemBuffer {
  Bytes ibuf, itemnode;
  std::array<unsigned, NPC_COUNT> bodyRefs{};
};
ItemBuffer itemBuffer(const World& w);

Bytes nbufFile(const World& w, const ItemBuffer& buf);

// NPC.DAT as the initial game archive holds it, read out of the item buffer and the NPC records:
// 256 and 100, then for each of the 356 NPCs the 12 entry bytes of its body (an NPC without one
// repeats the body before it, zeros before the first), its 105-byte record, and the body's
// inventory when it has one (entries as length and data, each container's contents closed by a
// byte 1, the whole by a byte 0).
Bytes npcDat(const World& w, const ItemBuffer& buf, const Bytes& nbuf);

// The body of an NPC as a game item, inventory inside.
Item bodyOf(const World& w, int npc);

}  // namespace mkworld
