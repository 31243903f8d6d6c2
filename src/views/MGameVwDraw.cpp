// The composition of the game view's picture from the game files: chunk templates, fixed items,
// game items and NPCs pushed into the view area in depth order.

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "graphics/ViewArea.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "views/MGameVw.h"

namespace {

constexpr int32_t WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;  // 192

uint8_t inChunk(uint8_t packed) { return static_cast<uint8_t>(packed % CHUNK_TILES); }

// Every item of the view must be an object shape; a smaller type is a broken file, logged, and
// the item is pushed all the same.
void pushItem(TChunkArea& area, TShapeID shapeID, uint8_t x, uint8_t y, uint8_t lift, TShapeTag tag) {
  Assert(shapeOf(shapeID) >= FIRST_OBJECT_SHAPE);
  pushShape(area.items, shapeID, x, y, lift, tag);
}

// Counts the items of one kind on each tile of a chunk as they are pushed: the tag of the next.
class TTileCounts {
 public:
  explicit TTileCounts(TShapeSource source) : source_(source) {}
  TShapeTag next(uint8_t x, uint8_t y) { return {source_, ++count_[y % CHUNK_TILES][x % CHUNK_TILES]}; }

 private:
  TShapeSource source_;
  uint16_t count_[CHUNK_TILES][CHUNK_TILES] = {};
};

TRegionID regionOfChunk(int32_t cx, int32_t cy) {
  return static_cast<TRegionID>((cx / CHUNKS_PER_ROW) % REGIONS_PER_ROW +
                                (cy / CHUNKS_PER_ROW) % REGIONS_PER_ROW * REGIONS_PER_ROW);
}

// The files of the region whose chunks are being composed.
class TRegionFiles {
 public:
  explicit TRegionFiles(TRegionID r) { open(r); }
  ~TRegionFiles() { close(); }
  TRegionFiles(const TRegionFiles&) = delete;
  TRegionFiles& operator=(const TRegionFiles&) = delete;

  // Opens the files of region r, unless they are the open ones.
  void select(TRegionID r) {
    if (r == id) return;
    close();
    open(r);
  }

  TRegionID id = NO_REGION;
  TRegion region{};
  TIFixFile fix;
  TIRegFile ireg;

 private:
  void open(TRegionID r) {
    id = r;
    region = *RegsFile::regionsFile->get(r);
    fix.init(r);
    ireg.init(r);
  }
  void close() {
    fix.done();
    ireg.done();
  }
};

// The NPC bodies of the regions met in one composition of the view: the item buffer is opened once
// for it, and each region's bodies are read once, in the order of the NPC numbers.
class TNpcBodies {
 public:
  TNpcBodies() { buffer_.initIBuf(); }
  ~TNpcBodies() { buffer_.done(); }
  TNpcBodies(const TNpcBodies&) = delete;
  TNpcBodies& operator=(const TNpcBodies&) = delete;

  const std::vector<TRegItem>& in(TRegionID regionID) {
    auto [at, isNew] = byRegion_.try_emplace(regionID);
    if (isNew) at->second = read(regionID, buffer_);
    return at->second;
  }

  // The bodies of the NPCs that the region table puts into the region.
  static std::vector<TRegItem> read(TRegionID regionID, TIRegFile& buffer) {
    std::vector<TRegItem> bodies;
    const auto& table = NPCs::NPCRegion;
    TRegItem body;
    for (TNpcID n = 0; n <= MAX_NPC; ++n)
      if (table[static_cast<size_t>(n)] == regionID && getNPCitem(n, buffer, body)) bodies.push_back(body);
    return bodies;
  }

 private:
  TIRegFile buffer_;
  std::map<TRegionID, std::vector<TRegItem>> byRegion_;
};

// The bodies of the composition under way, if any.
TNpcBodies* composing = nullptr;

}  // namespace

void DrawChunkBase(TChunkID chunkID, TChunkArea& chunkArea) {
  for (auto& row : chunkArea.floor) row.fill(NO_FLOOR);
  Assert(chunkID < NB_CHUNK_TEMPLATES);
  if (chunkID >= NB_CHUNK_TEMPLATES) return;
  const TChunk& tiles = *ChnkFile::chunksFile->get(chunkID);
  for (uint8_t y = 0; y < CHUNK_TILES; ++y)
    for (uint8_t x = 0; x < CHUNK_TILES; ++x) {
      const TShapeID v = tiles[y][x];
      if (shapeOf(v) < FIRST_OBJECT_SHAPE)
        chunkArea.floor[y][x] = v;
      else
        pushShape(chunkArea.items, v, x, y, 0, {TShapeSource::chunkTemplate, 1});
    }
}

void DrawChunkFixed(const MemBlock& fix, uint16_t len, TChunkArea& chunkArea) {
  const uint16_t entries = static_cast<uint16_t>(len / sizeof(TFixItem));
  TTileCounts counts(TShapeSource::fixed);
  for (uint16_t i = 0; i < entries; ++i) {
    const TFixItem f = fixItemAt(fix, i);
    const uint8_t x = static_cast<uint8_t>(f.XY >> 4), y = static_cast<uint8_t>(f.XY & 0x0F);
    pushItem(chunkArea, f.shapeID, x, y, f.lift, counts.next(x, y));
  }
}

void DrawChunkItems(TIRegFile& ireg, TChunkArea& chunkArea) {
  TRegItem item;
  TTileCounts counts(TShapeSource::game);
  while (ireg.readOuter(item) != END_OF_CHUNK) {
    // NPCs are drawn from the NPC table, once each.
    if (!isNPC(item.shapeID))
      pushItem(chunkArea, item.shapeID, inChunk(item.X), inChunk(item.Y), getLift(item), counts.next(item.X, item.Y));
    if (ireg.hasContent(item)) ireg.skipContent();
  }
}

void DrawNPC(TRegionID regionID, uint8_t chkX, uint8_t chkY, TChunkArea& chunkArea) {
  const auto& table = NPCs::NPCRegion;
  if (std::find(table.begin(), table.end(), regionID) == table.end()) return;
  std::vector<TRegItem> own;
  if (!composing) {
    TIRegFile buffer;
    buffer.initIBuf();
    own = TNpcBodies::read(regionID, buffer);
    buffer.done();
  }
  TTileCounts counts(TShapeSource::npc);
  for (const TRegItem& body : composing ? composing->in(regionID) : own)
    if (body.X / CHUNK_TILES == chkX && body.Y / CHUNK_TILES == chkY)
      pushShape(chunkArea.items, body.shapeID, inChunk(body.X), inChunk(body.Y), getLift(body), counts.next(body.X, body.Y));
}

void DrawChunk(TRegionID regionID, const TRegion& region, int32_t chkX, int32_t chkY, TIFixFile& ifix,
               TIRegFile& ireg, TChunkArea& chunkArea) {
  const uint8_t x = static_cast<uint8_t>(((chkX % CHUNKS_PER_ROW) + CHUNKS_PER_ROW) % CHUNKS_PER_ROW);
  const uint8_t y = static_cast<uint8_t>(((chkY % CHUNKS_PER_ROW) + CHUNKS_PER_ROW) % CHUNKS_PER_ROW);
  DrawChunkBase(region[y][x], chunkArea);
  if (Common::hasFlag(showFixed)) {
    MemBlock list;
    uint16_t len = 0;
    ifix.getItems(x, y, list, len);
    DrawChunkFixed(list, len, chunkArea);
  }
  if (Common::hasFlag(showMoveable)) {
    ireg.jumpToChunk(x, y);
    DrawChunkItems(ireg, chunkArea);
  }
  if (Common::hasFlag(showNPC)) DrawNPC(regionID, x, y, chunkArea);
}

void DrawView(int16_t posX, int16_t posY, uint8_t maxX, uint8_t maxY, TViewArea& area) {
  const int32_t x = ((posX % WORLD_TILES) + WORLD_TILES) % WORLD_TILES;
  const int32_t y = ((posY % WORLD_TILES) + WORLD_TILES) % WORLD_TILES;
  area.setTopLeft(static_cast<int16_t>(-(x % CHUNK_TILES)), static_cast<int16_t>(-(y % CHUNK_TILES)));
  const int32_t firstCol = x / CHUNK_TILES, firstRow = y / CHUNK_TILES;
  const int32_t lastCol = std::min<int32_t>((x + maxX) / CHUNK_TILES, firstCol + area.CWidth - 1);
  const int32_t lastRow = std::min<int32_t>((y + maxY) / CHUNK_TILES, firstRow + area.CHeight - 1);
  if (lastCol < firstCol || lastRow < firstRow) return;  // an area without chunks
  TRegionFiles files(regionOfChunk(firstCol, firstRow));
  std::optional<TNpcBodies> bodies;
  if (Common::hasFlag(showNPC)) bodies.emplace();
  composing = bodies ? &*bodies : nullptr;
  struct TEndOfComposition {
    ~TEndOfComposition() { composing = nullptr; }
  } endOfComposition;
  for (int32_t cy = firstRow; cy <= lastRow; ++cy)
    for (int32_t cx = firstCol; cx <= lastCol; ++cx) {
      // Chunks past the world's last column or row are those of its first, in both directions.
      const int32_t wx = cx % WORLD_CHUNKS, wy = cy % WORLD_CHUNKS;
      files.select(regionOfChunk(wx, wy));
      DrawChunk(files.id, files.region, wx, wy, files.fix, files.ireg,
                area.getChunkArea(static_cast<uint8_t>(cx - firstCol), static_cast<uint8_t>(cy - firstRow)));
    }
}
