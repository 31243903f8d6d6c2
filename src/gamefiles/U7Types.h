#pragma once
// The records of the world, byte for byte as the game stores them.

#include <array>
#include <cstdint>

#pragma pack(push, 1)

struct TRGB {
  uint8_t red, green, blue;  // 0..63 each
};
static_assert(sizeof(TRGB) == 3);

using TPalette = std::array<TRGB, 256>;
static_assert(sizeof(TPalette) == 768);

#pragma pack(pop)
