#pragma once
// The NPC table GAMEDAT\U7NBUF.DAT, one 105-byte record per NPC read and written through a
// one-record cache, and the region of each NPC's body, found once at start-up.

#include <array>
#include <cstdint>
#include <string>

#include "gamefiles/IRegFile.h"
#include "gamefiles/U7Types.h"
#include "shell/DosFiles.h"

inline constexpr TNpcID MAX_NPC = 355;  // the highest NPC number
inline constexpr int NB_NPC1 = 256;     // NPCs 0..255
inline constexpr int NB_NPC2 = 100;     // NPCs 256..355
inline constexpr uint32_t NPC_RECORD = sizeof(TBufNPC);
inline constexpr size_t NPC_NAME = sizeof(TBufNPC::name);

namespace NPCs {
inline DosFile NBuf;                                 // U7NBUF.DAT, open for the whole run
inline TNpcID lastNpcID = -1;                        // the NPC held in lastNpc
inline TBufNPC lastNpc{};
inline std::array<TRegionID, MAX_NPC + 1> NPCRegion{};  // NO_REGION when no body was found
void reset();
}  // namespace NPCs

// The cache holding record npcID. The pointer is the cache itself: the next getNPC, getNPCname,
// getNPCitem or setNPC of another NPC replaces what it shows. An NPC number outside 0..355 is a
// failed check and gives an empty record that is not the cache.
TBufNPC* getNPC(TNpcID npcID);
// Copies npc into the cache and writes it as record npcID.
void setNPC(TNpcID npcID, const TBufNPC* npc);
std::string getNPCname(TNpcID npcID);
// The NPC's body read through ireg (opened with initIBuf): true when its record names a body
// and that is an item of an NPC shape. The cursor is then at the body's first contained item
// (its inventory) when it has any. A record without a body leaves the cursor untouched.
bool getNPCitem(TNpcID npcID, TIRegFile& ireg, TRegItem& item);
// Reads the NPC's body again and stores the region it names in NPCRegion (NO_REGION when the
// NPC has no body); gives that region. Every writer of an NPC's position calls it, so that the
// NPC is looked for where its record says it stands.
TRegionID refreshNPCRegion(TNpcID npcID);
std::string NPCtoName(const TBufNPC& npc);
// Stores the first 16 characters of name, with a zero byte after a shorter one.
void NameToNPC(TBufNPC& npc, const std::string& name);

// Start step: "Loading U7NBUF.DAT", "Loading U7IBUF.DAT", the table opened and NPCRegion built
// from the bodies in the item buffer.
void startNPCs();
