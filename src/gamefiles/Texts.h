#pragma once
// The texts of TEXT.FLX: record n < 1024 is the name of shape n, later records the work, cheat
// and combat texts. A record is its characters and one zero byte; the codes 0..31 in it stand
// for blanks and accented letters of code page 437.

#include <array>
#include <cstdint>
#include <string>

#include "gamefiles/flxFiles.h"

inline constexpr size_t MAX_TEXT = 255;
inline constexpr size_t SHAPE_TITLE = 14;

namespace Texts {
inline TFlxFile textFile;  // open from the start step to the closing step
void reset();
}  // namespace Texts

// Code -> code page 437 character, for the codes 0..31 of the texts.
inline constexpr std::array<uint8_t, 32> xlat = {0x20, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88, 0x20, 0x20,
                                                0x89, 0x8A, 0x20, 0x8B, 0x8C, 0x8D, 0x8E, 0x90, 0x93, 0x94, 0x96,
                                                0x97, 0x99, 0x9A, 0xA0, 0x20, 0x20, 0xE1, 0xA1, 0xA2, 0xA3};

// The text of record txtID, at most 255 characters.
void getText(std::string& text, uint16_t txtID);
std::string getText(uint16_t txtID);
// Replaces record txtID by text (at most 255 characters), the accented letters stored as codes.
void setText(const std::string& text, uint16_t txtID);
// The whole name of a shape as the screens show it, the singular of a name written as
// "/cand/le/les/" ("candle"); empty for a shape without a name.
std::string shapeName(uint16_t shape);
// The name of shape Common::shapeType as exactly 14 characters.
void getShapeTitle14(std::string& title);
std::string getShapeTitle14();

// Start step: "Loading TEXT.FLX" and the archive opened; closing step: closed.
void startTexts();
void doneTexts();
