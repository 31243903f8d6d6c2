// USECODE as it comes: every record the walk finds is disassembled and decompiled.

#include "FuzzScratch.h"
#include "shell/Asserts.h"
#include "usecode/useFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  fuzzWrite(dir + "USECODE", data, size);
  UseFile::reset();
  TUseFile u;
  while (u.read(USE_NEXT) == USE_OK) {
    int hasRes = 0;
    u.getNbArg(static_cast<uint16_t>(u.GetCurID() + 1), hasRes);
    u.disasm(dir + "OUT.ASM");
    u.decomp(dir + "OUT.C");
  }
  fuzzDropLog();
  return 0;
}
