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

// The body of an NPC as a game item, inventory inside.
Item bodyOf(const World& w, int npc);

}  // namespace mkworld
