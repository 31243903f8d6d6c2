#pragma once
// The demo world generator: a complete game installation, written from the game's file layouts.

#include <filesystem>
#include <string>

#include "World.h"

namespace mkworld {

// Writes STATIC, GAMEDAT and EXTERNAL.DAT (and SI.EXE for Serpent Isle) into dir, which is created
// when missing. The same options always give the same bytes. Throws std::runtime_error when a file
// cannot be written.
void generateWorld(const std::filesystem::path& dir, const WorldOptions& opt);

// Whether dir holds a world that this generator wrote (its GAMEDAT\IDENTITY names it).
bool isGeneratedWorld(const std::filesystem::path& dir);

// Reads the generator's arguments (OUT [--edition bg|si] [--seed N] [--size small|full]); gives an
// error text, empty when they are right.
std::string parseArguments(int argc, const char* const* argv, std::filesystem::path& dir, WorldOptions& opt);

}  // namespace mkworld
