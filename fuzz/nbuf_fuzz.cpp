// U7NBUF.DAT as it comes: every NPC record read, named and written back, with an item buffer
// that holds no bodies, so that every reference in the records points at nothing real.

#include "ItemFuzz.h"
#include "gamefiles/NPCs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzItemShapes();
  const std::string& dir = fuzzScratch();
  IRegFile::reset();
  const uint8_t empty[16] = {};
  fuzzWrite(dir + "U7IBUF.DAT", empty, sizeof empty);
  fuzzWrite(dir + "U7NBUF.DAT", data, size);
  NPCs::reset();
  startNPCs();
  TIRegFile whole;
  whole.initIBuf();
  TRegItem item;
  for (TNpcID n = 0; n <= MAX_NPC + 1; ++n) {
    const TBufNPC* npc = getNPC(n);
    if (!npc) continue;
    TBufNPC copy = *npc;
    getNPCname(n);
    NPCtoName(copy);
    NameToNPC(copy, "Fuzzed name of a length");
    if (getNPCitem(n, whole, item))
      while (whole.readInner(item) != END_OF_CONTENT) {
      }
    refreshNPCRegion(n);
    if (n % 64 == 0) setNPC(n, &copy);
  }
  whole.done();
  NPCs::reset();
  fuzzDropLog();
  return 0;
}
