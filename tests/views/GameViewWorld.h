#pragma once
// The game view, the edit view and the chunk editor on a generated world: the map screens run as
// the mode loop runs them, and their state released after each test.

#include <string>

#include "views/MEdChunk.h"
#include "views/MGameVw.h"
#include "views/ViewsWorld.h"

class GameViewWorld : public ViewsWorld {
 protected:
  void TearDown() override {
    MGameVw::reset();
    MEdChunk::reset();
    ViewsWorld::TearDown();
  }
  // The map screens from mode `mode` at centre (x, y) until a mode without a screen here, or
  // until the screen of mode `stopAfter` has returned once.
  HeadlessPlatform& screens(int32_t x, int32_t y, const std::string& script, TContent mode,
                            TContent stopAfter = terminate) {
    setPos(x, y);
    Common::content = mode;
    return run(script, [stopAfter] {
      for (;;) {
        const TContent now = Common::content;
        switch (now) {
          case gameView:
          case editView: HandleGameView(); break;
          case editChunk: HandleEditChunk(); break;
          case zoomedMap: HandleZoomedMap(); break;
          case editMap: HandleEditZoomed(); break;
          default: return;
        }
        if (now == stopAfter || (stopAfter == editView && now == gameView) ||
            (stopAfter == gameView && now == editView))
          return;
      }
    });
  }
};
