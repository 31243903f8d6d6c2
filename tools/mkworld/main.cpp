// tarvelin-mkworld OUT [--edition bg|si] [--seed N] [--size small|full]: writes a demo game installation.

#include <exception>
#include <iostream>

#include "MkWorld.h"

// Reads the arguments, has the world generated and reports through the exit code: 2 for bad
// arguments, 1 when generation throws a standard exception, 0 on success. Errors go to the error
// stream, the success message to standard output.
int main(int argc, char** argv) {
  std::filesystem::path dir;
  mkworld::WorldOptions opt;
  std::string error = mkworld::parseArguments(argc, argv, dir, opt);
  if (!error.empty()) {
    std::cerr << "tarvelin-mkworld: " << error << "\n"
              << "usage: tarvelin-mkworld OUT [--edition bg|si] [--seed N] [--size small|full]\n";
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
