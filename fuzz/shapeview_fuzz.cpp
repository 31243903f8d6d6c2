// The shape viewer's reading of an archive as it comes: the chooser's classification of the
// file, then every record of it recognised (shape, ground tile, palette, text, music, speech,
// video) as the viewer recognises the record it shows.

#include "FuzzScratch.h"
#include "gamefiles/flxFiles.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "shell/Common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzScratch();
  setFlxDir(dir);
  fuzzWrite(dir + "ARCHIVE.VGA", data, size);
  const char kind = archiveKind({data, size}, size);
  if (kind == 0) return 0;
  Shapes::shapeFile = std::make_unique<TFlxFile>("ARCHIVE.VGA", kind);
  Shapes::gameShapes = false;
  const uint32_t count = Shapes::shapeFile->getCount();
  MShapeVw::reset();
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 40); ++i) {
    Common::shapeType = static_cast<int16_t>(i);
    Common::shapeFrame = 0;
    calcShapeSizes();
    kindMessage(MShapeVw::frameCount);
  }
  Shapes::shapeFile.reset();
  cache_clear();
  fuzzDropLog();
  return 0;
}
