#pragma once
// The chunk editor (mode editChunk): one chunk template of U7CHUNKS, the 16 x 16 shape values
// that every map slot using it shows, drawn in the game's projection, with the shape list of
// chunk shapes beside it. Ctrl + right button paints the selected shape into the tile under the
// pointer, written to U7CHUNKS at once, so that every place of the world built from the
// template changes. The panel tells how many map slots use the template; F7 jumps to the next.
//
// The template's tile (x, y) covers the 8 x 8 pixels from (40 + 8x, 40 + 8y).

#include <cstdint>

namespace MEdChunk {
// The number of map slots that use the template, counted on entry.
inline int32_t references = 0;
// The Ctrl key at the last call of the pointer handler.
inline bool oldCtrl = false;
void reset();
}  // namespace MEdChunk

// The map slots of all 144 regions whose template is chunkID.
int32_t countChunkReferences(uint16_t chunkID);
// The pointer handler (screen pixels): marks the template tile under the pointer, previewing the
// selected shape there while Ctrl is held, and shows the tile's value.
void MouseEditChunk(int16_t x, int16_t y);
// The screen of mode editChunk, on template chunkID.
void HandleEditChunk();
