// Game archives as they come: a Flex archive, an IFF file or a single file (chosen by the first
// byte), read record by record and frame by frame, and a Flex archive's records replaced.

#include "FuzzScratch.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/flxFiles.h"

namespace {
void readEverything(TFlxFile& flx) {
  uint32_t count = flx.getCount();
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 12) + 2; ++i) {
    MemBlock obj;
    uint16_t size16 = 0;
    uint32_t size32 = 0;
    flx.getSize(i);
    flx.get(i, obj, size16);
    flx.getHeader(i, obj, size32);
    uint8_t buf[64];
    flx.getIn(i, buf, sizeof buf);
    for (uint32_t frame = 0; frame < 4; ++frame) {
      flx.getFrameSize(i, frame);
      flx.getFrame(i, frame, obj, size16);
    }
    flx.jumpTo(i);
    if (flx.fType == 'I') {
      std::string fname, ext;
      flx.getInfoI(i, fname, ext);
      flx.jumpToI(i);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = fuzzScratch();
  setFlxDir(dir);
  const char type = "FIS"[data[0] % 3];
  fuzzWrite(dir + "ARCHIVE.FLX", data + 1, size - 1);
  {
    TFlxFile flx("ARCHIVE.FLX", type);
    readEverything(flx);
    if (type == 'F') {
      const uint8_t bytes[40] = {1, 2, 3};
      for (uint32_t i : {0u, 1u, 3u, 1000u}) flx.replace(i, {bytes, sizeof bytes - i % 7});
      flx.replaceJump(2, 0);
      readEverything(flx);
    }
  }
  fuzzWrite(dir + "U7IFIX00", data + 1, size - 1);
  TIFixFile fix(0);
  for (uint8_t y = 0; y < 16; ++y) {
    for (uint8_t x = 0; x < 16; ++x) {
      MemBlock items;
      uint16_t len = 0;
      fix.getItems(x, y, items, len);
      for (uint16_t i = 0; i < len / 4; ++i) fixItemAt(items, i);
    }
  }
  fuzzDropLog();
  return 0;
}
