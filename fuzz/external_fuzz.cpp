// EXTERNAL.DAT as it comes: the tables, the parameter names and the constant lookups.

#include "FuzzScratch.h"
#include "usecode/useFile.h"

// Each run writes the input to the scratch directory and calls UseFile::reset() before the first
// lookup, because the process and its globals outlive a single input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  fuzzWrite(dir + UseFile::EXTERNAL_FILE, data, size);
  U7Files::identity = "BG";
  UseFile::reset();
  // The references include both ends of the 16-bit range, 0 and 0xFFFF.
  for (int ref : {0, 1, 0x0401, 0xFFFF}) {
    findexternal(ref);
    findexternal2(ref);
    findfunction(ref);
    int count = 0;
    std::vector<std::string> names;
    loadParams(ref, count, names);
  }
  for (const char* expr : {"event", "item", "", "a long expression"}) {
    std::string a = expr, b = "1";
    TryFindConstant(a, b);
    std::string n = "1", m = "-1";
    TryFindConstant(n, a);
    TryFindGlobalConstant(m);
  }
  fuzzDropLog();
  return 0;
}
