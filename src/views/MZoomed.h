#pragma once
// The zoomed map, one pixel per tile in the colour of the tile's ground, 12 x 12 chunks beside
// the side panel or 19 x 12 over the whole screen; and the region editor (mode editMap): the
// same map beside a palette of 35 chunk templates, which the user paints into the slots of the
// region map or opens in the chunk editor.
//
// While these screens run, posX and posY hold the tile at the top-left of the view; they are
// moved up and left by 96 tiles on entry and back on a normal exit, so that between screens they
// hold the centre of the view.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gamefiles/U7Types.h"

inline constexpr int16_t PALETTE_TEMPLATES = 35;  // 7 rows of 5
inline constexpr int16_t LAST_PALETTE_START = NB_CHUNK_TEMPLATES - PALETTE_TEMPLATES;  // 3037

namespace MZoomed {
// The first chunk template of the region editor's palette, 0 .. LAST_PALETTE_START.
inline int16_t chunkStart = 0;
void reset();
}  // namespace MZoomed

// The colour of a tile without a ground tile to take one from.
inline constexpr uint8_t NO_GROUND_COLOUR = 1;
// The pixel of a ground tile's 8 x 8 frame that gives the tile its map colour (row 3, column 0).
inline constexpr uint32_t GROUND_COLOUR_PIXEL = 3 * 8 + 0;

// The map colour of a ground tile: that pixel of its frame through FixColor, or NO_GROUND_COLOUR
// for a frame that the shape record does not hold.
uint8_t groundColour(TShapeID word);
// Ground colours worked out once per ground word, for a job that colours many chunks while
// SHAPES.VGA stays as it is (the map picture).
class TGroundColours {
 public:
  TGroundColours() { memo_.fill(-1); }
  uint8_t colour(TShapeID word);  // groundColour(word) of a ground word

 private:
  static constexpr TShapeID GROUND_WORD_BITS = 0x7FFF;  // shape and frame; bit 15 changes nothing
  std::array<int16_t, GROUND_WORD_BITS + 1> memo_;
};

// The 16 x 16 colours that DrawChunk draws for chunk template chunkID, row by row, with the same
// checks; gives the word the last tile was coloured from. With colours, each ground word's
// colour is taken from there.
using TChunkPixels = std::array<uint8_t, CHUNK_TILES * CHUNK_TILES>;
TShapeID chunkPixels(TChunkID chunkID, TChunkPixels& pixels, TGroundColours* colours = nullptr);
// The colours of every chunk template asked for, worked out (and checked) at the first ask, for
// work that draws templates again and again while U7CHUNKS and SHAPES.VGA stay as they are: the
// map picture, and the zoomed map and the region editor, which draw every slot on every pass.
// A slot that names no template is coloured (and checked) at every ask, as it always was.
class TTemplateColours {
 public:
  TTemplateColours();
  const TChunkPixels& of(TChunkID id);
  // The word the last tile of the template asked for last was coloured from.
  TShapeID lastDrawn() const { return lastDrawn_; }
  // The files may have changed (an undo): everything is worked out again.
  void forget();

 private:
  TGroundColours ground_;
  std::unique_ptr<TChunkPixels[]> pixels_;  // only those of the templates known are written
  std::vector<TShapeID> lastWord_;
  std::vector<bool> known_;
  TChunkPixels refused_{};
  TShapeID lastDrawn_ = 0;
};

// Sets shapeID, shapeType and shapeFrame to a word and its shape and frame.
void setCurrentShape(TShapeID word);
// Draws chunk template chunkID straight onto the screen as 16 x 16 pixels, one per tile, with its
// top-left pixel at screen offset adr (y * 320 + x). Pixels that would fall outside the screen
// are not drawn. Leaves shapeID, shapeType and shapeFrame holding the word the last tile was
// drawn from. The entire map's close-up and the map picture draw their chunks with it too. With
// colours, the template's colours are taken from there.
void DrawChunk(TChunkID chunkID, uint32_t adr, TTemplateColours* colours = nullptr);
// The region map's chunks from the top-left of the view: 12 x 12, or 19 x 12 when fulls is true
// and the buffer is 320 wide; with colours, drawn from there.
void DrawZoomedMap(bool fulls, TTemplateColours* colours = nullptr);
// Pointer handlers of the zoomed map and of the region editor.
void MouseZoomedMap(int16_t x, int16_t y);
void MouseEditZoomed(int16_t x, int16_t y);
// The screens of modes zoomedMap and editMap.
void HandleZoomedMap();
void HandleEditZoomed();
