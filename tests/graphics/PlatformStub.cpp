// Stand-in for the platform layer's installPlatform/platform until it is on main.
#include <cassert>

#include "graphics/Platform.h"

namespace {
Platform* installed = nullptr;
}

void installPlatform(Platform* p) { installed = p; }
Platform& platform() {
  assert(installed);
  return *installed;
}
bool hasPlatform() { return installed != nullptr; }
