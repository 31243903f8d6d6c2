#pragma once
// Pictures of the screen: a PNG of what is shown, and the screen read back as text cells.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes w x h pixels of 0xRRGGBB as an 8-bit RGB PNG. Throws std::runtime_error on failure.
void writePng(const std::filesystem::path& file, const uint32_t* rgb, int w, int h);

// Reads an 8-bit RGB or RGBA PNG back into 0xRRGGBB pixels (for tests and tools).
std::vector<uint32_t> readPng(const std::filesystem::path& file, int& w, int& h);

// The 320 x 200 screen of palette indices read as 25 lines of 40 cells (UTF-8): a cell that
// shows a glyph of the 8 x 8 font in one colour on colour 0 gives that character, a cell of
// colour 0 only a blank, any other cell "~".
std::vector<std::string> screenTextLines(const uint8_t* screen);

// The character that one cell shows by the rule above: 0..255, or -1 for "~".
int cellCharacter(const uint8_t* screen, int col, int row);
