#pragma once
// The shape viewer (mode shapeView): one record of the open shape archive at a time, a coded
// shape or ground tile frame by frame or as a grid of all its frames, any other record named by
// its content (palette, text, string, speech, music, video); another archive of the STATIC
// directory chosen in its place, a record saved to a file, a frame exported to a PNG picture and
// imported back. Leaving the screen always brings SHAPES.VGA back.
//
// The shape attributes editor (editShape) edits what TFA.DAT, WGTVOL.DAT, SHPDIMS.DAT and
// TEXT.FLX say of a shape of SHAPES.VGA; loadShape replaces the current record of a Flex
// archive by a file's bytes. Every change is written at once; archives that the program holds
// open are rewritten through TFlxFile::replace, so that a failure leaves them whole.
//
// Record numbers stay below the archive's record count and below the cache's 3,072 slots; a
// frame number stays below the record's frame count (0 for a record without frames).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"

// What a record is (frameCount): a number above 0 is its number of frames.
inline constexpr int16_t KIND_EMPTY = 0;
inline constexpr int16_t KIND_UNKNOWN = -1;
inline constexpr int16_t KIND_PALETTE = -2;
inline constexpr int16_t KIND_TEXT = -3;
inline constexpr int16_t KIND_MIDI = -4;
inline constexpr int16_t KIND_XMIDI = -5;
inline constexpr int16_t KIND_SPEECH = -6;
inline constexpr int16_t KIND_STRING = -7;
inline constexpr int16_t KIND_VIDEO = -8;

namespace MShapeVw {
inline int16_t frameCount = 0;
inline uint16_t framePerLine = 1;
inline bool oneOnly = false;
inline int16_t sizX = 1, sizY = 1;  // a grid cell; the arrows change it, never below 1
inline int16_t ofsX = 0, ofsY = 0;  // a frame's reference point in its cell
inline uint16_t tileShapes = 150;   // records below this are ground tiles
void reset();
}  // namespace MShapeVw

// The message of a record kind (frameCount <= 0); empty for a shape.
std::string kindMessage(int16_t kind);
// The archive kind of a file's bytes for the chooser: 'I', 'S', 'F', or 0 when not accepted.
// head is the start of the file (at least its first 92 bytes when it has them); table gives the
// bytes of the frame table of a single shape file (from offset 4), read on demand.
char archiveKind(std::span<const uint8_t> head, uint64_t fileSize);
// True when the archive name (its last component) is name, letter case ignored.
bool archiveNamed(const std::string& archiveName, const char* name);

// Recognises record shapeType of shapeFile: gameShapes, tileShapes, frameCount and the cell.
void calcShapeSizes();
// The work area of one pass in the buffer: the grid, the single frame, or the plain colour of
// a record without frames.
void drawShapeView();
// Pointer handler: the number of the frame under the pointer at (33, 24).
void MouseShapeView(int16_t x, int16_t y);
// The file chooser over the STATIC directory; true when another archive became shapeFile.
bool chooseShapeFile();
// The screen of mode shapeView; returns once content has changed, with SHAPES.VGA open.
void HandleShapeView();

// The attributes editor for shape shapeType of SHAPES.VGA.
void editShape();
// Replaces record shapeType of the Flex archive shapeFile by a file that the user names; true
// when replaced.
bool loadShape();
// Replaces record shapeType of shapeFile by these bytes (crash-safe), drops its cache slot and
// recognises it again with the frame kept within its frames. False when the archive refused.
bool replaceShapeRecord(std::span<const uint8_t> bytes);

// ---- Frames as PNG pictures: what E and I do, without the screen

inline constexpr const char* PNG_NEEDS_MAPPING = "colours outside the palette";
// An 8-bit palette PNG of a coded frame, or of the 64 bytes of a ground tile's frame when tile,
// in the colours of palette (each 0..63 component as min (255, 4 x c)). Pixels that the frame
// does not cover take an index the frame does not use, transparent through tRNS; the oFFs chunk
// holds (-xLeft, -yAbove). Gives nullptr, or why there is no picture.
const char* framePng(std::span<const uint8_t> frame, bool tile, const TPalette& palette, std::vector<uint8_t>& png);
// The record (a coded shape, or a ground tile record when tile) with frame `frame` made of the
// picture in png: re-encoded in the run format, the other frames' bytes kept. Colours that the
// palette does not hold give PNG_NEEDS_MAPPING unless mapNearest. Gives nullptr and out, or why
// not; nothing is read outside png or record.
const char* recordWithPngFrame(std::span<const uint8_t> png, std::span<const uint8_t> record, bool tile, uint32_t frame,
                               const TPalette& palette, bool mapNearest, std::vector<uint8_t>& out);

// The current frame as an 8-bit palette PNG file (E); the new frame of the current record from
// one (I). Both ask for the file name and report refusals on row 23.
void exportFramePng();
void importFramePng();
