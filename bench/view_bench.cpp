// The game view of the demo world: a view area of 4 x 3 chunks around the avatar, filled the way
// the game view fills it (chunk templates, the fixed items of U7IFIX, the game items of the
// region and the NPCs standing there), then drawn into the 320-wide buffer: ground tiles first,
// then every item in depth order.

#include <benchmark/benchmark.h>

#include <memory>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {
constexpr uint8_t VIEW_CHUNKS_X = 4, VIEW_CHUNKS_Y = 3;
constexpr uint8_t VIEW_TILES_X = VMEM_FULL / 8, VIEW_TILES_Y = 25;

// The demo world opened once for all benchmarks, the position at the avatar.
struct DemoWorld {
  DemoWorld() {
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
    changeVmemX(VMEM_FULL);
    setPos(Common::posX - VIEW_TILES_X / 2, Common::posY - VIEW_TILES_Y / 2);
  }
  RecordingConsole quiet;  // the "Loading" lines
};

DemoWorld& world() {
  static DemoWorld w;
  return w;
}

TRegionID regionOfChunk(int32_t cx, int32_t cy) {
  return static_cast<TRegionID>((cx / CHUNKS_PER_ROW) % REGIONS_PER_ROW +
                                (cy / CHUNKS_PER_ROW) % REGIONS_PER_ROW * REGIONS_PER_ROW);
}

// The files of one region, open while the chunks are in it.
struct RegionFiles {
  explicit RegionFiles(TRegionID r) : region(r), fix(r), ireg(r) {}
  ~RegionFiles() {
    fix.done();
    ireg.done();
  }
  TRegionID region;
  TIFixFile fix;
  TIRegFile ireg;
};

void pushGameItems(TChunkArea& area, TIRegFile& ireg, uint8_t chkX, uint8_t chkY) {
  ireg.jumpToChunk(chkX, chkY);
  TRegItem item;
  while (ireg.readOuter(item) != END_OF_CHUNK) {
    if (!isNPC(item.shapeID)) pushShape(area.items, item.shapeID, item.X % CHUNK_TILES, item.Y % CHUNK_TILES, getLift(item));
    if (ireg.hasContent(item)) ireg.skipContent();  // contents are never drawn
  }
}

void pushNPCs(TChunkArea& area, TRegionID region, uint8_t chkX, uint8_t chkY) {
  TIRegFile bodies;
  bodies.initIBuf();
  TRegItem item;
  for (TNpcID npc = 0; npc <= MAX_NPC; ++npc)
    if (NPCs::NPCRegion[npc] == region && getNPCitem(npc, bodies, item) && item.X / CHUNK_TILES == chkX &&
        item.Y / CHUNK_TILES == chkY)
      pushShape(area.items, item.shapeID, item.X % CHUNK_TILES, item.Y % CHUNK_TILES, getLift(item));
  bodies.done();
}

void fillChunk(TChunkArea& area, RegionFiles& files, int32_t cx, int32_t cy) {
  const uint8_t chkX = static_cast<uint8_t>(cx % CHUNKS_PER_ROW), chkY = static_cast<uint8_t>(cy % CHUNKS_PER_ROW);
  const TChunk& tiles = *ChnkFile::chunksFile->get((*RegsFile::regionsFile->get(files.region))[chkY][chkX]);
  for (uint8_t y = 0; y < CHUNK_TILES; ++y)
    for (uint8_t x = 0; x < CHUNK_TILES; ++x) {
      const TShapeID v = tiles[y][x];
      if (shapeOf(v) < FIRST_OBJECT_SHAPE)
        area.floor[y][x] = v;
      else
        pushShape(area.items, v, x, y, 0);
    }
  MemBlock items;
  uint16_t bytes = 0;
  files.fix.getItems(chkX, chkY, items, bytes);
  for (uint16_t i = 0; i < bytes / sizeof(TFixItem); ++i) {
    const TFixItem f = fixItemAt(items, i);
    pushShape(area.items, f.shapeID, f.XY >> 4, f.XY & 0x0F, f.lift);
  }
  pushGameItems(area, files.ireg, chkX, chkY);
  pushNPCs(area, files.region, chkX, chkY);
}

void fillView(TViewArea& area) {
  const int32_t x = Common::posX, y = Common::posY;
  area.reinit();
  area.setTopLeft(static_cast<int16_t>(-(x % CHUNK_TILES)), static_cast<int16_t>(-(y % CHUNK_TILES)));
  area.setWidthHeight(VIEW_TILES_X, VIEW_TILES_Y);
  auto files = std::make_unique<RegionFiles>(regionOfChunk(x / CHUNK_TILES, y / CHUNK_TILES));
  for (uint8_t j = 0; j < VIEW_CHUNKS_Y; ++j)
    for (uint8_t i = 0; i < VIEW_CHUNKS_X; ++i) {
      const int32_t cx = x / CHUNK_TILES + i, cy = y / CHUNK_TILES + j;
      if (regionOfChunk(cx, cy) != files->region) files = std::make_unique<RegionFiles>(regionOfChunk(cx, cy));
      fillChunk(area.getChunkArea(i, j), *files, cx, cy);
    }
}

void BM_ComposeAndDrawGameView(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  for (auto _ : state) {
    fillView(area);
    benchmark::DoNotOptimize(area.draw(0));
  }
  state.counters["items"] = static_cast<double>(area.itemCount());
}

// One animation tick of the game view: the filled area drawn again.
void BM_DrawGameView(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  fillView(area);
  int32_t animation = 0;
  for (auto _ : state) benchmark::DoNotOptimize(area.draw(++animation));
  state.counters["items"] = static_cast<double>(area.itemCount());
}

// The first drawing after the cache was emptied: every shape record read from SHAPES.VGA.
void BM_DrawGameViewColdCache(benchmark::State& state) {
  world();
  TViewArea area(VIEW_CHUNKS_X, VIEW_CHUNKS_Y);
  fillView(area);
  for (auto _ : state) {
    cache_clear();
    benchmark::DoNotOptimize(area.draw(0));
  }
}
}  // namespace

BENCHMARK(BM_ComposeAndDrawGameView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGameView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGameViewColdCache)->Unit(benchmark::kMicrosecond);
