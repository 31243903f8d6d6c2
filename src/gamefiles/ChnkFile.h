#pragma once
// U7CHUNKS: the 3,072 chunk templates (16 x 16 shape IDs each). A one-record cache like the
// region map.

#include <memory>

#include "gamefiles/U7Types.h"
#include "shell/DosFiles.h"

inline constexpr uint32_t CHUNK_RECORD = sizeof(TChunk);

class TChunksFile {
 public:
  DosFile F;
  TChunkID curID = 0;
  TChunk chunk{};

  // Opens STATIC\U7CHUNKS and reads template 0.
  void init();
  // The object's copy of template chunkID (see TRegionsFile::get). Reading the last template
  // also checks that the file ends there.
  TChunk* get(TChunkID chunkID);
  void modify();
  void done();

 private:
  TChunk refused_{};
};

namespace ChnkFile {
inline std::unique_ptr<TChunksFile> chunksFile;
void reset();
}  // namespace ChnkFile

// Start step: "Loading U7CHUNKS" and chunksFile opened; closing step: closed.
void startChnkFile();
void doneChnkFile();
