/*
 * Fixes the byte offsets of an NPC record, which npcRecord fills and other code uses to read
 * fields back.
 */
#pragma once
// The 105-byte NPC records of U7NBUF.DAT.

#include "World.h"

namespace mkworld {

constexpr size_t NPC_RECORD_SIZE = 105;
constexpr size_t NPC_INDEX = 0, NPC_REF = 2, NPC_STATUS = 4, NPC_STRENGTH = 6, NPC_STATUS2 = 15, NPC_INDEX2 = 17,
                 NPC_EXPER = 20, NPC_TRAINING = 24, NPC_PRIMARY = 25, NPC_IVR = 31, NPC_STATUS3 = 39, NPC_ACTY2 = 46,
                 NPC_V1 = 48, NPC_FOOD = 81, NPC_NAME = 89, NPC_NAME_SIZE = 16;
static_assert(NPC_NAME + NPC_NAME_SIZE == NPC_RECORD_SIZE);

// bodyRef is the body's byte offset in the item buffer, 0 for none.
Bytes npcRecord(const World& w, int n, unsigned bodyRef, Rng& r);

}  // namespace mkworld
