#pragma once
// TEXT.FLX of the demo world.

#include "World.h"

namespace mkworld {

struct TextStarts {
  int work, cheat, combat;
};
TextStarts textStarts(Edition e);
Bytes textArchive(const World& w);

}  // namespace mkworld
