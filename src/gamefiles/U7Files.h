#pragma once
// The small attribute files of the game (weights and volumes, dimensions), its palettes and the
// avatar's position. Each file is opened, read or written and closed at every call.

#include <array>
#include <cstdint>

#include "gamefiles/U7Types.h"
#include "shell/U7Files.h"

namespace U7Files {
inline TPalette curPalette{};  // the palette in use; the platform layer shows it

// The names of the animation kinds of TFA.DAT.
inline constexpr std::array<const char*, 16> aType = {
    "Full loop #1", "Full loop #2", "Full loop #3",  "Full loop #4",   "Full loop #5",   "Full, random",
    "Full loop #6", "Full loop #7", "External",      "Loop last 8 fr", "Loop last 6 fr", "Full loop #8",
    "Full loop #9", "Stay on last", "Full loop #10", "Cycles 6 fr."};

// Clears the palette in use.
void resetAttributes();
}  // namespace U7Files

// WGTVOL.DAT: weight and volume of a shape.
void getWgtVol(TShapeType shapeType, uint8_t& weight, uint8_t& volume);
void setWgtVol(TShapeType shapeType, uint8_t weight, uint8_t volume);
// SHPDIMS.DAT: dimensions of an object shape (shape number 150 or more).
void getDimXY(TShapeType shapeType, uint8_t& dimX, uint8_t& dimY);
void setDimXY(TShapeType shapeType, uint8_t dimX, uint8_t dimY);

// Palette index of PALETTES.FLX; an empty record gives the palette in use.
void loadPalette(int32_t index, TPalette& pal);

// Start-up: "Loading MAPCOORDS.DAT"; when the file can be read, the avatar's position becomes
// the current position. A missing file changes nothing.
void loadMapCoords();
