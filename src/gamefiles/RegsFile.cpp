/*
 * Opens U7MAP into a freshly allocated cache and releases it at closing; doneRegsFile may run even
 * when nothing was opened, or a second time.
 */
#include "gamefiles/RegsFile.h"

#include "shell/Console.h"
#include "shell/U7Files.h"

void TRegionsFile::init() {
  open(U7Files::staticDir + "U7MAP");
  Assert(F.size() == uint64_t(NB_REGIONS) * sizeof(TRegion));
}

void RegsFile::reset() { regionsFile.reset(); }

void startRegsFile() {
  conWriteLn("Loading U7MAP");
  RegsFile::regionsFile = std::make_unique<TRegionsFile>();
  RegsFile::regionsFile->init();
}

void doneRegsFile() {
  if (RegsFile::regionsFile) RegsFile::regionsFile->done();
  RegsFile::regionsFile.reset();
}
