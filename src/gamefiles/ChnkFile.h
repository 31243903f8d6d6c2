#pragma once
// U7CHUNKS: the 3,072 chunk templates (16 x 16 shape IDs each), seen through a copy of one.

#include <memory>

#include "gamefiles/RecordFile.h"
#include "gamefiles/U7Types.h"

class TChunksFile : public TRecordCache<TChunk, TChunkID, NB_CHUNK_TEMPLATES> {
 public:
  TChunk chunk{};  // the copy held, template curID

  TChunksFile() : TRecordCache(chunk) {}
  // Opens STATIC\U7CHUNKS and reads template 0.
  void init();

 private:
  void recordRead() override;
};

namespace ChnkFile {
inline std::unique_ptr<TChunksFile> chunksFile;
void reset();
}  // namespace ChnkFile

// Start step: "Loading U7CHUNKS" and chunksFile opened; closing step: closed.
void startChnkFile();
void doneChnkFile();
