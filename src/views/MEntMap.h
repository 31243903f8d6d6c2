#pragma once
// The entire map: the editor's first screen, one pixel for each chunk of the 12 x 12 regions in a
// colour taken from the chunk's ground, with a close-up of the 5 x 5 chunks around the pointer in
// the side panel. The colours of the 3,072 chunk templates are worked out on the first visit,
// template by template and interruptibly, and kept for the rest of the run.

#include <array>
#include <cstdint>

#include "gamefiles/U7Types.h"

inline constexpr uint8_t COLOUR_UNKNOWN = 255;  // a chunk template whose colour is not worked out yet

namespace MEntMap {
// The map colour of each chunk template, COLOUR_UNKNOWN until worked out.
inline std::array<uint8_t, NB_CHUNK_TEMPLATES> chunksColor{};
// Every colour unknown again.
void reset();
}  // namespace MEntMap

// The screen of mode entireMap.
void HandleEntireMap();
// The pointer handler: the status fields and the close-up for the chunk under the pointer, or
// for the current position when the pointer is off the map.
void MouseEntireMap(int16_t x, int16_t y);
// The frame and the map, working out the colours still unknown.
void DrawEntireMap();
// The colour of a chunk template on the map: the ground under its middle (FixColor applied), or
// 1 when objects cover all four tiles tried. May be COLOUR_UNKNOWN itself.
uint8_t chunkColour(TChunkID chunkID);
// "Loading IDENTITY" and U7Files::identity from the first line of GAMEDAT\IDENTITY (empty when it
// cannot be read).
void loadIdentity();
// Start step: every colour unknown, then loadIdentity.
void startMEntMap();
