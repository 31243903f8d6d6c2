// Edit lists as they come: read with the shape classes of a made-up game, written again, and the
// written list read back: it reads without a problem and writes the same text again.

#include <cstdlib>
#include <string_view>

#include "mods/EditList.h"

namespace {
// Classes of a made-up game: a container, an egg, a spellbook, a barge, a static shape and an
// NPC shape, the rest 6-byte items.
uint8_t fuzzClass(TShapeType s) {
  switch (s % 16) {
    case 1: return TFA_CONTAINER;
    case 2: return TFA_EGG;
    case 3: return TFA_SPELLBOOK;
    case 4: return TFA_BARGE;
    case 5: return TFA_STATIC;
    case 6: return TFA_NPC1;
    default: return TFA_GAMEITEM1;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TListClasses classes{fuzzClass, fuzzClass};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TEditList list;
  std::vector<TListProblem> problems;
  if (!readEditList(text, classes, list, problems)) {
    for (const TListProblem& p : problems) (void)problemText(p);
    return 0;
  }
  const std::string written = writeEditList(list, classes);
  TEditList again;
  if (!readEditList(written, classes, again, problems)) std::abort();
  if (writeEditList(again, classes) != written) std::abort();
  return 0;
}
