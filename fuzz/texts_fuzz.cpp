// TEXT.FLX as it comes: texts and shape titles read, texts written back.

#include "FuzzScratch.h"
#include "gamefiles/Texts.h"
#include "shell/Common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  setFlxDir(dir);
  fuzzWrite(dir + "TEXT.FLX", data, size);
  startTexts();
  std::string text;
  for (uint16_t id = 0; id < 40; ++id) {
    getText(text, id);
    Common::shapeType = static_cast<int16_t>(id);
    getShapeTitle14(text);
  }
  setText(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300)), 3);
  getText(text, 3);
  doneTexts();
  fuzzDropLog();
  return 0;
}
