// Writes a generated USECODE of N functions (about 1.7 KB each) for the bench script's runs of
// the whole program: bench-mkusecode FILE N
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "UsecodeGen.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::cerr << "usage: bench-mkusecode FILE FUNCTIONS\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = UsecodeGen::makeUsecode(std::atoi(argv[2]));
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
