#include "views/MZoomed.h"

#include "gamefiles/ChnkFile.h"
#include "graphics/Platform.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"

namespace {

constexpr int LAST_TILE = CHUNK_TILES - 1;

bool isGround(TShapeID word) { return shapeOf(word) < FIRST_OBJECT_SHAPE; }

// The word a tile is coloured from: its own, or, for an object shape, in turn the one to its
// left, right, above and below, each tried only while the word so far is still an object.
TShapeID groundWord(const TChunk& chunk, int i, int j) {
  TShapeID w = chunk[i][j];
  if (!isGround(w) && j > 0) w = chunk[i][j - 1];
  if (!isGround(w) && j < LAST_TILE) w = chunk[i][j + 1];
  if (!isGround(w) && i > 0) w = chunk[i - 1][j];
  if (!isGround(w) && i < LAST_TILE) w = chunk[i + 1][j];
  return w;
}

// The map colour of a ground tile: one pixel of its frame. A frame that the shape record does
// not hold has no colour to give and is drawn as a tile without ground.
uint8_t groundColour(TShapeID word) {
  TShapeRecord rec;
  LoadInCache(shapeOf(word), rec);
  const uint64_t at = uint64_t{frameOf(word)} * TILE_FRAME_BYTES + GROUND_COLOUR_PIXEL;
  if (at >= rec.bytes.size()) return NO_GROUND_COLOUR;
  return FixColor(rec.bytes[at]);
}

}  // namespace

void DrawChunk(TChunkID chunkID, uint32_t adr) {
  const TChunk& chunk = *ChnkFile::chunksFile->get(chunkID);
  uint8_t* screen = platform().screen();
  TShapeID w = 0;
  for (int i = 0; i < CHUNK_TILES; ++i)
    for (int j = 0; j < CHUNK_TILES; ++j) {
      const TShapeID own = chunk[i][j];
      Assert(isGround(own) || !isRotated(own));
      w = groundWord(chunk, i, j);
      const uint8_t colour = isGround(w) ? groundColour(w) : NO_GROUND_COLOUR;
      const uint64_t at = uint64_t{adr} + uint64_t{SCREEN_W} * i + j;
      if (at < SCREEN_BYTES) screen[at] = colour;
    }
  Common::shapeID = w;
  Common::shapeType = static_cast<int16_t>(shapeOf(w));
  Common::shapeFrame = static_cast<int16_t>(frameOf(w));
}
