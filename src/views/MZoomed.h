#pragma once
// The zoomed map: the world at one pixel per tile, each tile in a colour taken from its ground
// tile. The entire map's close-up and the map picture draw their chunks with the same drawer.

#include <cstdint>

#include "gamefiles/U7Types.h"

// The colour of a tile without a ground tile to take one from.
inline constexpr uint8_t NO_GROUND_COLOUR = 1;
// The pixel of a ground tile's 8 x 8 frame that gives the tile its map colour (row 3, column 0).
inline constexpr uint32_t GROUND_COLOUR_PIXEL = 3 * 8 + 0;

// Draws chunk template chunkID straight onto the screen as 16 x 16 pixels, one per tile, with its
// top-left pixel at screen offset adr (y * 320 + x). Pixels that would fall outside the screen
// are not drawn. Leaves shapeID, shapeType and shapeFrame holding the word the last tile was
// drawn from.
void DrawChunk(TChunkID chunkID, uint32_t adr);
