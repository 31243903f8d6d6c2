#pragma once
// Shape records of SHAPES.VGA (and the same coding in FACES.VGA and FONTS.VGA): the frame
// decoder, drawing into the off-screen buffer with clipping, translucency through the blending
// tables of XFORM.TBL and transposed drawing, animation frame choice, the raw 8 x 8 ground
// tiles, and the keeping of records in the memory cache.
//
// Shape numbers below FIRST_OBJECT_SHAPE (150) are ground tiles (frames of 8 x 8 opaque bytes); the
// others are run-length coded. A coded record starts with its own size and a table of frame
// offsets; a frame is a header of four extents and spans ended by a span word of 0.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "gamefiles/U7Types.h"
#include "gamefiles/flxFiles.h"
#include "shell/Cache.h"

inline constexpr int TILE_PIXELS = 8;
inline constexpr uint32_t TILE_FRAME_BYTES = TILE_PIXELS * TILE_PIXELS;
inline constexpr uint32_t MAX_TILE_FRAMES = 32;
inline constexpr uint32_t SHAPE_HEADER_BYTES = 32;  // what is read of a record too large to cache

// How DrawShapeFrame places and colours a frame; a set held in one byte, bit = ordinal.
enum TDrawFlag : uint8_t { addOffset = 0, subOffset = 1, retWidth = 2, transparency = 3, rotated = 4 };
using TDrawFlags = uint8_t;
inline constexpr TDrawFlags flagBit(TDrawFlag f) { return static_cast<TDrawFlags>(1u << f); }
inline constexpr bool hasFlag(TDrawFlags set, TDrawFlag f) { return (set & flagBit(f)) != 0; }

// Translucent colours: colour c blends the pixel under it through xfTable[XFORM_LAST - c].
inline constexpr uint8_t XFORM_FIRST = 238, XFORM_LAST = 254;
inline constexpr int XFORM_TABLES = XFORM_LAST - XFORM_FIRST + 1;
using TXForm = std::array<uint8_t, 256>;  // blended colour = table[colour under the pixel]

namespace Shapes {
inline std::unique_ptr<TFlxFile> shapeFile;  // normally SHAPES.VGA; the shape viewer may open another
inline std::array<TXForm, XFORM_TABLES> xfTable{};
inline bool gameShapes = true;  // shapeFile is SHAPES.VGA: translucency is on
// Closes shapeFile, clears the blending tables, gameShapes true.
void reset();
}  // namespace Shapes

// The start step: opens SHAPES.VGA into shapeFile and loads XFORM.TBL. The closing step closes it.
void startShapes();
void doneShapes();
// Reads the 17 blending tables of XFORM.TBL into xfTable.
void LoadXFORM();

// Draws a coded frame (its bytes: the frame is never read beyond them) into the buffer with its
// reference point at (cx, cy). With retWidth gives xRight + xLeft, else 0. Damaged frame data
// is a failed check and ends the drawing of the frame.
int16_t DrawShapeFrame(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags);
// Whether DrawShapeFrame with these arguments would draw pixel (px, py) of the buffer (a
// translucent pixel counts as drawn); nothing is drawn.
bool ShapeFrameCovers(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags, int16_t px, int16_t py);

// The number of frames that a coded record's header announces (0 when it cannot hold one).
uint32_t codedFrameCount(std::span<const uint8_t> header);

// The bytes of frame shapeFrame of a coded record held whole in memory, from its offset to the
// end of the record; empty when the record or the frame number fails its check.
std::span<const uint8_t> GetShapeFrame(std::span<const uint8_t> shape, int32_t shapeSize, int16_t shapeFrame);

// Copies a 64-byte ground tile into the buffer with its top-left pixel at (cx, cy), cut to the
// buffer.
void DrawFloor(uint16_t cx, uint16_t cy, std::span<const uint8_t, TILE_FRAME_BYTES> frame);

// A shape record as LoadInCache gives it: the whole record, which stays in its cache slot, or,
// for a record too large for one memory block (or a number beyond the cache's slots), its first
// 32 bytes, owned here. The bytes of a cached record stay valid until the next getmem.
struct TShapeRecord {
  std::span<const uint8_t> bytes;
  int32_t size = 0;  // the record's size in the archive
  MemBlock header;
};

// The record of shape shapeIndex of shapeFile; true when it is in the cache. An empty record
// gives false and no bytes.
bool LoadInCache(int32_t shapeIndex, TShapeRecord& shape);
// The frames of a coded shape (from its header, so any record size) or, for a ground tile, the
// record size / 64.
uint32_t CountFrames(int32_t shapeIndex);
// Draws frame shapeFrame of ground tile shapeType with its top-left pixel at (cx, cy).
void DrawCachedFloor(uint16_t cx, uint16_t cy, uint16_t shapeType, uint16_t shapeFrame);
// Draws coded shape shapeType with its reference point at (cx, cy): frame shapeFrame, or the frame
// that its animation kind shows at tick `animation` when that is not 0 and the shape is animated.
// Translucent shapes of SHAPES.VGA are blended. Nothing when shapeFrame is not a frame of it.
int16_t DrawCachedShape(int16_t cx, int16_t cy, int16_t shapeType, int16_t shapeFrame, int32_t animation,
                        TDrawFlags flags);
// Whether DrawCachedShape with these arguments would draw pixel (px, py) of the buffer.
bool CachedShapeCovers(int16_t cx, int16_t cy, int16_t shapeType, int16_t shapeFrame, int32_t animation,
                       TDrawFlags flags, int16_t px, int16_t py);
// The frame that animation kind `kind` shows for stored frame f of an n-frame shape at tick a,
// drawn at (cx, cy). Kinds 9 and 10 cycle through the last 8 or 6 frames, or through all frames
// of a shape that has fewer.
int32_t animationFrame(uint8_t kind, int32_t f, int32_t n, int32_t a, int16_t cx, int16_t cy);
// Draw the current shape shapeID straight onto the screen at tile (x, y), lift lvl, and set
// shapeType and shapeFrame from it; DrawShapeBox adds the outline of its footprint and height.
void DrawShapeBox(int16_t x, int16_t y, int16_t lvl);
void DrawVideoShape(int16_t x, int16_t y, int16_t lvl);
