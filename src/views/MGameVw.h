#pragma once
// The game view: a piece of the world as the game draws it, 8 pixels per tile. Floor tiles and
// objects of the chunk templates, the fixed items of U7IFIXnn, the game items and the NPCs are
// stacked by lift and sorted in depth order in a view area, which the event wait draws and
// animates. Two modes share the screen: gameView, for looking around, and editView, in which the
// items on the tile under the pointer are listed and edited.
//
// While the screen runs, posX and posY hold the tile at the top-left corner of the work area;
// they are moved 13 tiles up and left on entry and back on a normal exit, so that between screens
// they hold the centre of the view.

#include <cstdint>
#include <functional>

#include "gamefiles/U7Types.h"
#include "shell/Cache.h"

class TViewArea;
struct TChunkArea;
class TIFixFile;
class TIRegFile;

// From the centre of the view to its top-left tile.
inline constexpr int32_t GAME_VIEW_SHIFT = 13;
// The size of the game view's view area in chunks.
inline constexpr uint8_t GAME_VIEW_CHUNKS_X = 4, GAME_VIEW_CHUNKS_Y = 3;
// How far right of and below the visible tiles the game view composes: chunks there hold tall
// objects that reach into the view.
inline constexpr uint8_t GAME_VIEW_REACH_X = 7, GAME_VIEW_DEPTH = 32;

// ---- Composing the picture

// Fills area with everything standing on the tiles from (posX, posY) to (posX + maxX,
// posY + maxY), chunk by chunk, row by row; the world wraps at its edges. A region's files are
// opened again only when the next chunk lies in another region. Chunks beyond the area's grid are
// left out. The caller empties the area first (reinit).
void DrawView(int16_t posX, int16_t posY, uint8_t maxX, uint8_t maxY, TViewArea& area);
// One chunk of the view: chkX, chkY are absolute chunk numbers (taken modulo 16 here) of region
// regionID, whose record is region; ifix and ireg are its static and game items.
void DrawChunk(TRegionID regionID, const TRegion& region, int32_t chkX, int32_t chkY, TIFixFile& ifix,
               TIRegFile& ireg, TChunkArea& chunkArea);
// The template chunkID: ground tiles into the floor (every other tile NO_FLOOR), object shapes
// pushed at lift 0. A template number of 3072 or more is a failed check and leaves the chunk
// without floor.
void DrawChunkBase(TChunkID chunkID, TChunkArea& chunkArea);
// The static items of a chunk, len bytes of 4-byte entries in fix.
void DrawChunkFixed(const MemBlock& fix, uint16_t len, TChunkArea& chunkArea);
// The game items of the chunk at which ireg stands, to its end: every item that is not of an NPC
// shape; contents are never drawn.
void DrawChunkItems(TIRegFile& ireg, TChunkArea& chunkArea);
// The NPCs whose body stands in chunk (chkX, chkY) of region regionID, found through the NPC
// region table.
void DrawNPC(TRegionID regionID, uint8_t chkX, uint8_t chkY, TChunkArea& chunkArea);
