// tarvelin-mkworld OUT [--edition bg|si] [--seed N] [--size small|full]: writes a demo game installation.

#include <cstring>
#include <exception>
#include <iostream>

#include "MkWorld.h"

namespace {

const char* const USAGE = "usage: tarvelin-mkworld OUT [--edition bg|si] [--seed N] [--size small|full]\n";

const char* const HELP =
    "Writes a complete game installation of Ultima VII into the directory OUT, made when missing\n"
    "(STATIC with its INITGAME.DAT, GAMEDAT, EXTERNAL.DAT; SI.EXE for Serpent Isle):\n"
    "  --edition bg|si    The Black Gate (the default) or Serpent Isle\n"
    "  --seed N           the world's seed (default 1): the same seed always gives the same bytes\n"
    "  --size small|full  the demo world (full, the default) or a reduced world with every file\n"
    "                     and every kind of case, as the tests use\n";

}  // namespace

int main(int argc, char** argv) {
  // Looks for --help in every position before any parsing, so "OUT --seed --help" prints the help
  // and never reaches parseArguments or writes a world.
  for (int k = 1; k < argc; ++k)
    if (std::strcmp(argv[k], "--help") == 0) {
      std::cout << USAGE << HELP;
      // The flush forces buffered text out, so a failed write, such as to a full disk, gives exit
      // status 1 instead of 0.
      return std::cout.flush() ? 0 : 1;
    }
  std::filesystem::path dir;
  mkworld::WorldOptions opt;
  // An empty string means success; dir and opt are used only after that check.
  std::string error = mkworld::parseArguments(argc, argv, dir, opt);
  if (!error.empty()) {
    std::cerr << "tarvelin-mkworld: " << error << "\n" << USAGE;
    // Status 2 marks a bad command line, apart from 1 for a failure while generating, so scripts
    // can tell them apart.
    return 2;
  }
  try {
    mkworld::generateWorld(dir, opt);
  } catch (const std::exception& e) {
    std::cerr << "tarvelin-mkworld: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Demo world written to " << dir.string() << "\n";
  return 0;
}
