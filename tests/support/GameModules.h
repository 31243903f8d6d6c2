#pragma once
// The game modules' state, forgotten between tests: every module that holds what it read from a
// game, so that the next test starts as a fresh run does.

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "support/TestSupport.h"

inline void resetGameModules() {
  resetShellState();
  Texts::reset();
  TFA::reset();
  IRegFile::reset();
  NPCs::reset();
  RegsFile::reset();
  ChnkFile::reset();
  U7Files::resetAttributes();
}
