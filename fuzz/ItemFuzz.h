#pragma once
// What the item fuzz targets share: shape classes that give every entry length and container
// kind, and the walks the views and editors make with the item cursor.

#include <functional>

#include "FuzzScratch.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"

inline void fuzzItemShapes() {
  U7Files::gamedatDir = fuzzScratch();
  for (size_t n = 0; n < TFA::tfa2.size(); ++n) TFA::tfa2[n] = static_cast<uint8_t>(n % 16);
}

// Every chunk read the way the views read it, then the navigation operations.
inline void fuzzWalk(TIRegFile& ireg) {
  TRegItem item;
  std::function<void()> contents = [&] {
    while (ireg.readInner(item) != END_OF_CONTENT)
      if (ireg.hasContent(item)) contents();
  };
  for (int chunk = 0; chunk < 256; ++chunk) {
    while (ireg.readOuter(item) != END_OF_CHUNK)
      if (ireg.hasContent(item)) contents();
  }
  for (uint8_t c = 0; c < 16; ++c) {
    ireg.jumpToChunk(c, 15 - c);
    uint32_t state = ireg.saveState();
    if (ireg.readOuter(item) != END_OF_CHUNK) {
      ireg.backItem(item);
      ireg.readOuter(item);
      if (ireg.hasContent(item)) {
        TItemContent content;
        ireg.getContent(content);
        ireg.restoreState(state);
        ireg.readOuter(item);
        ireg.skipItem();
        ireg.jumpEndContent();
      }
    }
    ireg.restoreState(state);
    ireg.findChunkItem(0x11, 0x22, item);
    ireg.restart();
  }
}
