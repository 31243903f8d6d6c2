// The region editor on a copy of the full demo world, each run from entering the screen to
// leaving it: a stroke with Ctrl and the right button over all 144 slots of the view, with the
// edit journal on and with it off, and the same run without the stroke. Every pass of the
// screen's loop draws every slot and the palette, and a held button gives one pass per pointer
// move. The region map is put back, and the journal emptied, before each run.

#include <benchmark/benchmark.h>

#include <string>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"
#include "views/MZoomed.h"

namespace {

constexpr int VIEW_SLOTS = 12, SLOT_PIXELS = 16, FIRST_SLOT_CENTRE = 12;

struct DemoWorld {
  DemoWorld() {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    setmainDir(copy.str());
    startTFA();
    startShapes();
    startChnkFile();
    startRegsFile();
    MZoomed::reset();
    u7map = readFileBytes(copy.path() / "STATIC" / "U7MAP");
  }
  // The region map as generated, read again by its cache; an empty journal, or none.
  void putBack(bool journal) {
    Journal::close();
    writeFileBytes(copy.path() / "STATIC" / "U7MAP", u7map);
    RegsFile::regionsFile->init();
    fs::remove(copy.path() / Journal::JOURNAL_NAME);
    if (!journal) return;
    Journal::open(U7Files::mainDir);
    Journal::setBackups(false);
  }
  TempDir copy;
  RecordingConsole quiet;  // the "Loading" lines
  std::vector<uint8_t> u7map;
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

std::string point(int col, int row) {
  return "move " + std::to_string(FIRST_SLOT_CENTRE + SLOT_PIXELS * col) + " " +
         std::to_string(FIRST_SLOT_CENTRE + SLOT_PIXELS * row) + "\n";
}

// Row after row, each the other way round from the one before.
std::string strokeScript() {
  std::string s = "hold ctrl\n" + point(0, 0) + "press right\n";
  for (int r = 0; r < VIEW_SLOTS; ++r)
    for (int c = 0; c < VIEW_SLOTS; ++c) s += point(r % 2 ? VIEW_SLOTS - 1 - c : c, r);
  return s + "release right\nfree ctrl\nmove 250 180\nkey Esc\n";
}

void runEditor(benchmark::State& state, const std::string& script, bool journal) {
  DemoWorld& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.putBack(journal);
    setPos(0x600, 0x600);
    Common::chunkID = 100;
    Common::content = editMap;
    state.ResumeTiming();
    ScopedHeadless machine(script);
    InitGraphic();
    try {
      HandleEditZoomed();
    } catch (const ProgramExit&) {
    }
  }
  Journal::close();
  if (script.find("press") != std::string::npos && readFileBytes(w.copy.path() / "STATIC" / "U7MAP") == w.u7map)
    state.SkipWithError("the stroke painted nothing");
}

void BM_RegionEditorStroke144(benchmark::State& state) { runEditor(state, strokeScript(), true); }
void BM_RegionEditorStroke144WithoutTheJournal(benchmark::State& state) { runEditor(state, strokeScript(), false); }
void BM_RegionEditorWithoutTheStroke(benchmark::State& state) {
  runEditor(state, point(0, 0) + "move 250 180\nkey Esc\n", true);
}

}  // namespace

BENCHMARK(BM_RegionEditorStroke144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionEditorStroke144WithoutTheJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionEditorWithoutTheStroke)->Unit(benchmark::kMillisecond);
