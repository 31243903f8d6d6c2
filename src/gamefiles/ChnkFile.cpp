#include "gamefiles/ChnkFile.h"

#include "shell/Console.h"
#include "shell/U7Files.h"

void TChunksFile::init() { open(U7Files::staticDir + "U7CHUNKS"); }

// A file of more than 3,072 templates shows the first time the last one is read.
void TChunksFile::recordRead() {
  if (curID == NB_CHUNK_TEMPLATES - 1) Assert(F.size() == uint64_t(NB_CHUNK_TEMPLATES) * sizeof(TChunk));
}

void ChnkFile::reset() { chunksFile.reset(); }

void startChnkFile() {
  conWriteLn("Loading U7CHUNKS");
  ChnkFile::chunksFile = std::make_unique<TChunksFile>();
  ChnkFile::chunksFile->init();
}

void doneChnkFile() {
  if (ChnkFile::chunksFile) ChnkFile::chunksFile->done();
  ChnkFile::chunksFile.reset();
}
