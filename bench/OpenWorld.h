#pragma once
// The full generated world opened where the generator keeps it (read only, never written), every
// game module started as the program starts them, for benchmarks that only draw.

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

inline void openFullWorldToDraw() {
  const fs::path dir = generatedWorld("bg", "full", 1);
  U7Files::mainDir = dir.string() + "/";
  U7Files::staticDir = U7Files::mainDir + "STATIC/";
  U7Files::gamedatDir = U7Files::mainDir + "GAMEDAT/";
  setFlxDir(U7Files::staticDir);
  loadMapCoords();
  startTFA();
  startShapes();
  startIRegFile();
  startNPCs();
  startChnkFile();
  startRegsFile();
  Screen::reset();
}
