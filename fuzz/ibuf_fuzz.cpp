// The item buffer as it comes: the input's first 512 bytes are a region's chunk directory in
// ITEMNODE.DAT and the rest is U7IBUF.DAT. Walked as a buffered region and through the NPC
// table, whose bodies are the references in the input's first 712 bytes.

#include <cstring>

#include "ItemFuzz.h"
#include "gamefiles/NPCs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t DIRECTORY = sizeof(TRegionNodes);
  fuzzItemShapes();
  const std::string& dir = fuzzScratch();
  IRegFile::reset();
  std::memcpy(&IRegFile::itemNode.regions[1], data, std::min(size, DIRECTORY));
  IRegFile::itemNode.regionIDs[1] = 7;
  fuzzWrite(dir + "U7IBUF.DAT", data + std::min(size, DIRECTORY), size - std::min(size, DIRECTORY));
  {
    TIRegFile ireg(7);
    fuzzWalk(ireg);
  }
  std::vector<uint8_t> nbuf((MAX_NPC + 1) * NPC_RECORD, 0);
  for (size_t n = 0; n <= MAX_NPC && 2 * n + 1 < size; ++n) std::memcpy(&nbuf[n * NPC_RECORD + 2], data + 2 * n, 2);
  fuzzWrite(dir + "U7NBUF.DAT", nbuf.data(), nbuf.size());
  NPCs::reset();
  startNPCs();
  TIRegFile whole;
  whole.initIBuf();
  TRegItem item;
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    if (!getNPCitem(n, whole, item)) continue;
    while (whole.readInner(item) != END_OF_CONTENT) {
    }
  }
  NPCs::reset();
  fuzzDropLog();
  return 0;
}
