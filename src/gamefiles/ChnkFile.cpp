#include "gamefiles/ChnkFile.h"

#include "gamefiles/RecordFile.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/U7Files.h"

void TChunksFile::init() {
  F = DosFile::open(U7Files::staticDir + "U7CHUNKS", DosFile::Mode::readWrite);
  curID = 0;
  readRecord(F, 0, &chunk, CHUNK_RECORD);
}

TChunk* TChunksFile::get(TChunkID chunkID) {
  Assert(chunkID < NB_CHUNK_TEMPLATES);
  if (chunkID >= NB_CHUNK_TEMPLATES) {
    refused_ = {};
    return &refused_;
  }
  if (chunkID != curID) {
    curID = chunkID;
    readRecord(F, curID, &chunk, CHUNK_RECORD);
    // A file of more than 3,072 templates shows the first time the last one is read.
    if (curID == NB_CHUNK_TEMPLATES - 1) Assert(F.size() == uint64_t(NB_CHUNK_TEMPLATES) * CHUNK_RECORD);
  }
  return &chunk;
}

void TChunksFile::modify() { writeRecord(F, curID, &chunk, CHUNK_RECORD); }

void TChunksFile::done() { F.close(); }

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
