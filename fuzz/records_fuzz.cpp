// The files of fixed-size records as they come, of any length: U7MAP, U7CHUNKS, TFA.DAT,
// ITEMNODE.DAT and MAPCOORDS.DAT.

#include "FuzzScratch.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  U7Files::gamedatDir = dir;
  for (const char* name : {"U7MAP", "U7CHUNKS", "TFA.DAT", "ITEMNODE.DAT", "MAPCOORDS.DAT"}) fuzzWrite(dir + name, data, size);
  startRegsFile();
  for (int r : {0, 1, 143, 144, 200}) RegsFile::regionsFile->get(static_cast<TRegionID>(r));
  doneRegsFile();
  startChnkFile();
  for (int c : {0, 5, 3071, 3072}) ChnkFile::chunksFile->get(static_cast<TChunkID>(c));
  doneChnkFile();
  startTFA();
  startIRegFile();
  loadMapCoords();
  fuzzDropLog();
  return 0;
}
