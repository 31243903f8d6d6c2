// USECODE as it comes: every record the walk finds is disassembled and decompiled.

#include "FuzzScratch.h"
#include "shell/Asserts.h"
#include "usecode/useFile.h"

namespace {
const std::string NULL_OUTPUT = "/dev/null";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  fuzzWrite(dir + "USECODE", data, size);
  UseFile::reset();
  TUseFile u;
  while (u.read(USE_NEXT) == USE_OK) {
    int hasRes = 0;
    u.getNbArg(static_cast<uint16_t>(u.GetCurID() + 1), hasRes);
    // what is written does not matter here, only that writing it stays inside the function
    u.disasm(NULL_OUTPUT);
    u.decomp(NULL_OUTPUT);
  }
  fuzzDropLog();
  return 0;
}
