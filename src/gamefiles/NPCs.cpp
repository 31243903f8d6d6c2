/*
 * Keeps one NPC record in memory as a write-through cache over U7NBUF.DAT, plus a table of the
 * region each NPC's body stands in. Reads go to disk only when another NPC is asked for. Bodies
 * are found by following the cached record's reference into the item buffer, so the record must be
 * loaded first.
 */
#include "gamefiles/NPCs.h"

#include <cstring>

#include "gamefiles/RecordFile.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/U7Files.h"

namespace {
bool validNPC(TNpcID npcID) { return npcID >= 0 && npcID <= MAX_NPC; }

void loadNPC(TNpcID npcID) {
  readRecord(NPCs::NBuf, static_cast<uint32_t>(npcID), &NPCs::lastNpc, NPC_RECORD);
  NPCs::lastNpcID = npcID;
}

// The body of the NPC held in the cache, read through ireg.
bool readBody(TIRegFile& ireg, TRegItem& item) {
  // Reference 0 means no body; the shape test below also rejects a reference that leads to some
  // other item.
  if (NPCs::lastNpc.ref == 0) return false;
  ireg.jumpToRef(NPCs::lastNpc.ref);
  return ireg.readOuter(item) != END_OF_CHUNK && isNPC(item.shapeID);
}
}  // namespace

void NPCs::reset() {
  NBuf = DosFile();
  lastNpcID = -1;
  lastNpc = {};
  NPCRegion.fill(NO_REGION);
}

// The pointer is to the shared cache, so a call for a different NPC overwrites what it shows.
TBufNPC* getNPC(TNpcID npcID) {
  static TBufNPC refused;
  Assert(validNPC(npcID));
  if (!validNPC(npcID)) {
    refused = {};
    return &refused;
  }
  if (NPCs::lastNpcID != npcID) loadNPC(npcID);
  return &NPCs::lastNpc;
}

void setNPC(TNpcID npcID, const TBufNPC* npc) {
  Assert(validNPC(npcID));
  if (!validNPC(npcID)) return;
  NPCs::lastNpc = *npc;
  NPCs::lastNpcID = npcID;
  writeRecord(NPCs::NBuf, static_cast<uint32_t>(npcID), &NPCs::lastNpc, NPC_RECORD);
}

std::string getNPCname(TNpcID npcID) { return NPCtoName(*getNPC(npcID)); }

bool getNPCitem(TNpcID npcID, TIRegFile& ireg, TRegItem& item) {
  getNPC(npcID);
  // For a refused ID the cache still holds an earlier NPC, whose body would otherwise be returned.
  return validNPC(npcID) && readBody(ireg, item);
}

TRegionID refreshNPCRegion(TNpcID npcID) {
  Assert(validNPC(npcID));
  if (!validNPC(npcID)) return NO_REGION;
  TIRegFile ireg;
  ireg.initIBuf();
  TRegItem body;
  getNPC(npcID);
  NPCs::NPCRegion[static_cast<size_t>(npcID)] = readBody(ireg, body) ? body.info12.owned : NO_REGION;
  ireg.done();
  return NPCs::NPCRegion[static_cast<size_t>(npcID)];
}

std::string NPCtoName(const TBufNPC& npc) { return std::string(npc.name, strnlen(npc.name, NPC_NAME)); }

void NameToNPC(TBufNPC& npc, const std::string& name) {
  size_t n = std::min(name.size(), NPC_NAME);
  std::memcpy(npc.name, name.data(), n);
  // A name of NPC_NAME bytes or more fills the field without a terminator, which is why NPCtoName
  // bounds its length.
  if (n < NPC_NAME) npc.name[n] = '\0';
}

void startNPCs() {
  conWriteLn("Loading U7NBUF.DAT");
  NPCs::NPCRegion.fill(NO_REGION);
  NPCs::NBuf = DosFile::open(U7Files::gamedatDir + "U7NBUF.DAT", DosFile::Mode::readWrite);
  conWriteLn("Loading U7IBUF.DAT");
  TIRegFile ireg;
  ireg.initIBuf();
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    loadNPC(n);
    TRegItem body;
    // The owned byte of an NPC body in the buffer is the region the NPC stands in.
    if (readBody(ireg, body)) NPCs::NPCRegion[n] = body.info12.owned;
  }
  ireg.done();
}
