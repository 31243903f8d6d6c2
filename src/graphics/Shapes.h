#pragma once
// Shape records of SHAPES.VGA (and the same coding in FACES.VGA and FONTS.VGA): the frame
// decoder, drawing into the off-screen buffer with clipping, translucency through the blending
// tables of XFORM.TBL and transposed drawing, animation frame choice, the raw 8 x 8 ground
// tiles, and the keeping of records in the memory cache.
//
// Shape numbers below FIRST_CODED_SHAPE are ground tiles (frames of 8 x 8 opaque bytes); the
// others are run-length coded. A coded record starts with its own size and a table of frame
// offsets; a frame is a header of four extents and spans ended by a span word of 0.

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint16_t FIRST_CODED_SHAPE = 150;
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
inline std::array<TXForm, XFORM_TABLES> xfTable{};
inline bool gameShapes = true;  // shapeFile is SHAPES.VGA: translucency is on
void reset();
}  // namespace Shapes

// Draws a coded frame (its bytes: the frame is never read beyond them) into the buffer with its
// reference point at (cx, cy). With retWidth gives xRight + xLeft, else 0. Damaged frame data
// is a failed check and ends the drawing of the frame.
int16_t DrawShapeFrame(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags);

// The number of frames that a coded record's header announces (0 when it cannot hold one).
uint32_t codedFrameCount(std::span<const uint8_t> header);

// The bytes of frame shapeFrame of a coded record held whole in memory, from its offset to the
// end of the record; empty when the record or the frame number fails its check.
std::span<const uint8_t> GetShapeFrame(std::span<const uint8_t> shape, int32_t shapeSize, int16_t shapeFrame);

// Copies a 64-byte ground tile into the buffer with its top-left pixel at (cx, cy), cut to the
// buffer.
void DrawFloor(uint16_t cx, uint16_t cy, std::span<const uint8_t, TILE_FRAME_BYTES> frame);
