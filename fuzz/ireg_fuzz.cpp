// A U7IREG file as it comes, walked and navigated with the item cursor.

#include "ItemFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzItemShapes();
  fuzzWrite(fuzzScratch() + "U7IREG00", data, size);
  IRegFile::reset();
  TIRegFile ireg;
  ireg.initReg(0);
  fuzzWalk(ireg);
  ireg.done();
  fuzzDropLog();
  return 0;
}
