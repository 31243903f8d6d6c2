#include "views/MEntMap.h"

#include <cstring>
#include <vector>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/MZoomed.h"

namespace {

// ---- Geometry: one pixel per chunk, chunk (cx, cy) of the world at (4 + cx, 4 + cy)

constexpr int MAP_LEFT = 4, MAP_TOP = 4;
constexpr int WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;  // 192
constexpr int MAP_LAST = MAP_LEFT + WORLD_CHUNKS - 1;     // 195
constexpr uint8_t MAP_BACKGROUND = 80;
constexpr int16_t FRAME_WIDTH = 200;
constexpr int16_t POINTER_TO_ZOOM = 108;
constexpr int16_t ENTIRE_MAP_BOTTOM = 21;

// ---- The close-up in the side panel and the square around it

constexpr int CLOSEUP_X = 256, CLOSEUP_Y = 92;  // the chunk under the pointer
constexpr int CLOSEUP_REACH = 2;                // chunks on each side of it
constexpr int SQUARE_LEFT = 221, SQUARE_TOP = 57, SQUARE_SIZE = 86;
constexpr int SQUARE_BOTTOM = SQUARE_TOP + SQUARE_SIZE - 1;  // 142
constexpr uint8_t SPARKLE_FIRST = 224, SPARKLE_COLOURS = 8;   // a cycling range of the palette
constexpr int PROGRESS_STEP = 72;  // templates worked out per row of the progress square

// ---- Chunk colours

// The tiles tried for a template's colour, as (row, column): the middle first.
constexpr int SAMPLES[][2] = {{8, 8}, {7, 7}, {7, 8}, {8, 7}};

uint8_t* screenAt(int x, int y) { return platform().screen() + y * SCREEN_W + x; }

void plotChunk(int cx, int cy, uint8_t colour) { *screenAt(MAP_LEFT + cx, MAP_TOP + cy) = colour; }

bool known(int c) { return MEntMap::chunksColor[c] != COLOUR_UNKNOWN; }

void sparkleRow(int y) {
  uint8_t* row = screenAt(SQUARE_LEFT, y);
  for (int x = 0; x < SQUARE_SIZE; ++x) row[x] = static_cast<uint8_t>(SPARKLE_FIRST + Random(SPARKLE_COLOURS));
}

void sparkleSquare() {
  for (int y = SQUARE_TOP; y <= SQUARE_BOTTOM; ++y) sparkleRow(y);
}

// The region map held row of regions by row while the colours are worked out: 12 buffers of 12
// regions each, so that finding every slot of a template reads no file; and the world's slots
// grouped by template in one pass, so that the slots of each template are found without a scan.
class TMapRows {
 public:
  TMapRows() {
    for (int row = 0; row < REGIONS_PER_ROW; ++row) {
      rows_[row] = getmem(sizeof(TRegions));
      for (int col = 0; col < REGIONS_PER_ROW; ++col) {
        const TRegion* region = RegsFile::regionsFile->get(static_cast<TRegionID>(row * REGIONS_PER_ROW + col));
        if (rows_[row]) std::memcpy(rows_[row].data() + col * sizeof(TRegion), region, sizeof(TRegion));
      }
    }
    groupByTemplate();
  }

  // Calls plot (chunk column, chunk row, template) for every slot of the world.
  template <typename Plot>
  void forSlots(Plot plot) const {
    for (int row = 0; row < REGIONS_PER_ROW; ++row) {
      const uint8_t* p = rows_[row].data();
      if (!p) continue;
      for (int k = 0; k < ROW_SLOTS; ++k) {
        const int x = slotColumn(k), y = row * CHUNKS_PER_ROW + slotRow(k);
        plot(x, y, static_cast<int>(p[2 * k] | p[2 * k + 1] << 8));
      }
    }
  }

  // Calls plot (chunk column, chunk row) for every slot of the world that holds template c.
  template <typename Plot>
  void forSlotsOf(int c, Plot plot) const {
    for (uint32_t i = first_[c]; i < first_[c + 1]; ++i)
      plot(slots_[i] % WORLD_CHUNKS, slots_[i] / WORLD_CHUNKS);
  }

 private:
  static constexpr int ROW_SLOTS = REGIONS_PER_ROW * CHUNKS_PER_REGION;
  static int slotColumn(int k) { return k / CHUNKS_PER_REGION * CHUNKS_PER_ROW + k % CHUNKS_PER_REGION % CHUNKS_PER_ROW; }
  static int slotRow(int k) { return k % CHUNKS_PER_REGION / CHUNKS_PER_ROW; }

  // A counting sort of the slots by template: first_[c] .. first_[c + 1] - 1 index the slots of
  // template c, each as row * 192 + column. A slot that names no template is in no group.
  void groupByTemplate() {
    first_.assign(NB_CHUNK_TEMPLATES + 1, 0);
    forSlots([&](int, int, int c) {
      if (c < NB_CHUNK_TEMPLATES) ++first_[c + 1];
    });
    for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c) first_[c + 1] += first_[c];
    slots_.resize(first_[NB_CHUNK_TEMPLATES]);
    std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
    forSlots([&](int x, int y, int c) {
      if (c < NB_CHUNK_TEMPLATES) slots_[next[c]++] = static_cast<uint16_t>(y * WORLD_CHUNKS + x);
    });
  }

  MemBlock rows_[REGIONS_PER_ROW];
  std::vector<uint32_t> first_;
  std::vector<uint16_t> slots_;
};
static_assert(WORLD_CHUNKS * WORLD_CHUNKS <= UINT16_MAX + 1, "a slot's number fits in 16 bits");

// Step 3: the colours already known, straight from the region map.
void plotKnownColours() {
  for (int r = 0; r < NB_REGIONS; ++r) {
    const TRegion& region = *RegsFile::regionsFile->get(static_cast<TRegionID>(r));
    const int baseX = CHUNKS_PER_ROW * (r % REGIONS_PER_ROW), baseY = CHUNKS_PER_ROW * (r / REGIONS_PER_ROW);
    for (int i = 0; i < CHUNKS_PER_ROW; ++i)
      for (int j = 0; j < CHUNKS_PER_ROW; ++j) {
        const int c = region[i][j];
        Assert(c < NB_CHUNK_TEMPLATES);
        // A slot that names no template has no colour: the background shows through.
        if (c < NB_CHUNK_TEMPLATES && known(c)) plotChunk(baseX + j, baseY + i, MEntMap::chunksColor[c]);
      }
  }
}

int firstUnknown() {
  for (int c = 0; c < NB_CHUNK_TEMPLATES; ++c)
    if (!known(c)) return c;
  return NB_CHUNK_TEMPLATES;
}

bool inputWaiting() { return platform().inputPending(); }

// Steps 5 to 8: the colours from template `first` on, each plotted as soon as it is known, with
// the progress square growing from its edges; a key or a button stops the work and stays for
// the screen's next wait.
void workOutColours(int first) {
  mouseShow();
  TMapRows rows;
  bool interrupted = false;
  for (int c = first; c < NB_CHUNK_TEMPLATES; ++c) {
    if (c % PROGRESS_STEP == 0) {
      sparkleRow(SQUARE_TOP + c / PROGRESS_STEP);
      sparkleRow(SQUARE_BOTTOM - c / PROGRESS_STEP);
    }
    if (interrupted) continue;
    uint8_t& colour = MEntMap::chunksColor[c];
    if (colour == COLOUR_UNKNOWN) colour = chunkColour(static_cast<TChunkID>(c));
    rows.forSlotsOf(c, [&](int cx, int cy) { plotChunk(cx, cy, colour); });
    interrupted = inputWaiting();
  }
  mouseHide();
  if (interrupted) return;
  rows.forSlots([](int cx, int cy, int c) {
    if (c < NB_CHUNK_TEMPLATES && known(c)) plotChunk(cx, cy, MEntMap::chunksColor[c]);
  });
}

bool onMap(int16_t x, int16_t y) { return x >= MAP_LEFT && x <= MAP_LAST && y >= MAP_TOP && y <= MAP_LAST; }

TChunkID slotOf(int32_t chunkCol, int32_t chunkRow) {
  const TRegion& region = *RegsFile::regionsFile->get(
      static_cast<TRegionID>((chunkRow / CHUNKS_PER_ROW) * REGIONS_PER_ROW + chunkCol / CHUNKS_PER_ROW));
  return region[chunkRow % CHUNKS_PER_ROW][chunkCol % CHUNKS_PER_ROW];
}

void drawCloseUp(int32_t x, int32_t y) {
  for (int dy = -CLOSEUP_REACH; dy <= CLOSEUP_REACH; ++dy)
    for (int dx = -CLOSEUP_REACH; dx <= CLOSEUP_REACH; ++dx) {
      const int32_t col = (x / CHUNK_TILES + dx + WORLD_CHUNKS) % WORLD_CHUNKS;
      const int32_t row = (y / CHUNK_TILES + dy + WORLD_CHUNKS) % WORLD_CHUNKS;
      DrawChunk(slotOf(col, row),
                static_cast<uint32_t>((CLOSEUP_Y + CHUNK_TILES * dy) * SCREEN_W + CLOSEUP_X + CHUNK_TILES * dx));
    }
}

void entireMapLegend() {
  outXY(SIDE_KEY_COL, 3, "+ or Left Btn", KEY_COLOUR);
  outXY(SIDE_MEANING_COL, 4, "zoom in", MEANING_COLOUR);
  sideKey(6, "F:", "Find item");
}

}  // namespace

void MEntMap::reset() { chunksColor.fill(COLOUR_UNKNOWN); }

uint8_t chunkColour(TChunkID chunkID) {
  const TChunk& chunk = *ChnkFile::chunksFile->get(chunkID);
  for (const auto& at : SAMPLES) {
    const TShapeID tile = chunk[at[0]][at[1]];
    if (shapeOf(tile) < FIRST_OBJECT_SHAPE) return groundColour(tile);
  }
  return NO_GROUND_COLOUR;
}

void DrawEntireMap() {
  DrawFrame(FRAME_WIDTH);
  FillBox(MAP_LEFT, MAP_TOP, WORLD_CHUNKS, WORLD_CHUNKS, MAP_BACKGROUND);
  const int first = firstUnknown();
  if (known(0)) {
    sparkleSquare();
    plotKnownColours();
  }
  if (first < NB_CHUNK_TEMPLATES) workOutColours(first);
}

void MouseEntireMap(int16_t x, int16_t y) {
  using namespace Common;
  int32_t tx = posX, ty = posY;
  if (onMap(x, y)) {
    tx = CHUNK_TILES * (x - MAP_LEFT);
    ty = CHUNK_TILES * (y - MAP_TOP);
  }
  regionID = regionOfTile(tx, ty);
  chunkID = slotOf(tx / CHUNK_TILES, ty / CHUNK_TILES);
  showTile(tx, ty);
  showRegion(regionID);
  showChunk(chunkID);
  drawCloseUp(tx, ty);
}

void HandleEntireMap() {
  using namespace Common;
  SetupScreen(ENTIRE_MAP_BOTTOM);
  entireMapLegend();
  mouseSetXY(static_cast<int16_t>(posX / CHUNK_TILES + MAP_LEFT), static_cast<int16_t>(posY / CHUNK_TILES + MAP_TOP));
  DrawEntireMap();
  while (content == entireMap) {
    const char ch = standardEvent(waitEvent(flagBit(palAnim), MouseEntireMap));
    if (ch == CLICK_LEFT) {
      int16_t x, y;
      mouseXY(x, y);
      if (!onMap(x, y)) continue;
      setPos(CHUNK_TILES * (x - MAP_LEFT), CHUNK_TILES * (y - MAP_TOP));
      content = zoomedMap;
      mouseSetXY(POINTER_TO_ZOOM, POINTER_TO_ZOOM);
      return;
    }
    if (ch == 'M' || ch == 'm' || ch == EV_REDRAW) return;
    if (ch == EXTENDED) readkey2();
  }
}

void loadIdentity() {
  conWriteLn("Loading IDENTITY");
  std::string line;
  std::optional<TextFile> f = TextFile::tryOpenRead(U7Files::gamedatDir + "IDENTITY", ONE_LINE_BYTES);
  if (!f || !f->readLine(line)) line.clear();
  U7Files::identity = line.substr(0, MAX_TEXT);
}

void startMEntMap() {
  MEntMap::reset();
  loadIdentity();
}
