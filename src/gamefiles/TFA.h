#pragma once
// Shape attributes of TFA.DAT, held in memory from start-up: class, footprint, height,
// animation and translucency of each of the 1,024 shapes. Arguments are shape IDs; only the shape
// number (bits 0-9) is used.

#include <array>
#include <cstdint>
#include <string>

#include "gamefiles/U7Types.h"

inline constexpr uint32_t TFA_RECORD = 3;                        // tfa1..tfa3 of one shape
inline constexpr uint32_t TFA_ANIM_OFFSET = TFA_RECORD * NB_SHAPES;  // two animation nibbles a byte
inline constexpr uint32_t TFA_FILE_SIZE = TFA_ANIM_OFFSET + NB_SHAPES / 2;

namespace TFA {
inline std::array<uint8_t, NB_SHAPES> tfa1{}, tfa2{}, tfa3{}, tfa4{};  // tfa4 unpacked
inline std::string tfaFileName;
void reset();
}  // namespace TFA

bool isAnimated(TShapeID shapeID);
bool hasTransparency(TShapeID shapeID);
bool isChunkShape(TShapeID shapeID);         // class 0
bool isStaticShape(TShapeID shapeID);        // class 14
bool isEgg(TShapeID shapeID);                // class 7
bool isContainer(TShapeID shapeID);          // class 6, 12 or 13
bool isNPC(TShapeID shapeID);                // class 12 or 13
bool isStaticOrGameShape(TShapeID shapeID);  // class 1..11 or 14

uint8_t getShapeClass(TShapeID shapeID);
uint8_t getAnimationType(TShapeID shapeID);
uint8_t getShapeSizeX(TShapeID shapeID);  // footprint width in tiles minus 1
uint8_t getShapeSizeY(TShapeID shapeID);  // footprint depth in tiles minus 1
uint8_t getShapeSizeZ(TShapeID shapeID);  // height in lift units
// The game-item entry length of the shape's class: 6, 12, 18, or 0 for shapes that are no item.
uint8_t getRegItemSize(TShapeID shapeID);

void getTFA(TShapeType shapeType, uint8_t& ttfa1, uint8_t& ttfa2, uint8_t& ttfa3, uint8_t& ttfa4);
// Stores the four values in memory and in TFA.DAT; ttfa4 must be 0..15.
void setTFA(TShapeType shapeType, uint8_t ttfa1, uint8_t ttfa2, uint8_t ttfa3, uint8_t ttfa4);

// Start step: "Loading TFA.DAT" and the file read into memory.
void startTFA();
