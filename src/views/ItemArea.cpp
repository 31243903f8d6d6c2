// Many items at once: reading an area's items, copying, deleting, pasting and moving them, each
// action checked and carried out whole in one file batch.

#include "views/ItemArea.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

// The edit view's outcome of an item operation (the edit lists have a TItemEdit of their own).
using TEdit = MGameVw::TItemEdit;

namespace {

// The % operator keeps the sign of its left operand, so WORLD_TILES is added before a second %:
// with 3072 tiles, -5 becomes 3067 and 3075 becomes 3.
int32_t wrapped(int32_t v) { return ((v % WORLD_TILES) + WORLD_TILES) % WORLD_TILES; }

// The chunks of one region that an area covers, in region-relative chunk numbers.
struct TChunkSpan {
  int32_t first, last;
};
// Clamps the world tiles lo..hi to the region that starts at regionStart and turns both ends into
// chunk numbers, last included. The range must touch the region. With regions of 256 tiles,
// 250..300 in the region starting at 256 gives tiles 0..44, thus chunks 0..2.
TChunkSpan chunksOf(int32_t lo, int32_t hi, int32_t regionStart) {
  const int32_t a = std::max(lo, regionStart) - regionStart, b = std::min(hi, regionStart + REGION_TILES - 1) - regionStart;
  return {a / CHUNK_TILES, b / CHUNK_TILES};
}

void staticsOfChunk(TIFixFile& fix, const TTileRect& area, int32_t chunkX0, int32_t chunkY0, uint8_t cx, uint8_t cy,
                    std::vector<TAreaItem>& out) {
  MemBlock list;
  uint16_t len = 0;
  fix.getItems(cx, cy, list, len);
  uint16_t count[CHUNK_TILES * CHUNK_TILES] = {};
  for (uint16_t i = 0; i < len / sizeof(TFixItem); ++i) {
    const TFixItem e = fixItemAt(list, i);
    // Numbers start at 1 and run separately for each tile, in list order; XY holds the column in
    // its high four bits and the row in its low four.
    const int n = ++count[e.XY];
    const int32_t x = chunkX0 + (e.XY >> 4), y = chunkY0 + (e.XY & 0x0F);
    if (!area.contains(x, y)) continue;
    TAreaItem item;
    item.isStatic = true;
    item.x = x;
    item.y = y;
    item.lift = e.lift;
    item.shapeID = e.shapeID;
    item.n = n;
    out.push_back(item);
  }
}

// Walks the chunk's outer items with the shared cursor of ireg, so each entry's contents have to
// be consumed before the next readOuter. Items of an NPC shape are neither taken nor counted, so
// they leave no gap in the numbers.
void gameItemsOfChunk(TIRegFile& ireg, const TTileRect& area, int32_t regionX0, int32_t regionY0, uint8_t cx,
                      uint8_t cy, bool withContents, std::vector<TAreaItem>& out) {
  ireg.jumpToChunk(cx, cy);
  std::map<uint16_t, int> count;
  TRegItem entry;
  while (ireg.readOuter(entry) != END_OF_CHUNK) {
    const bool holds = ireg.hasContent(entry);
    const int32_t x = regionX0 + entry.X, y = regionY0 + entry.Y;
    const bool taken = !isNPC(entry.shapeID) && area.contains(x, y);
    if (taken) {
      TAreaItem item;
      item.x = x;
      item.y = y;
      item.lift = getLift(entry);
      item.shapeID = entry.shapeID;
      // The key packs the region-relative tile into 16 bits: X = 3, Y = 5 gives 0x0305.
      item.n = ++count[static_cast<uint16_t>(entry.X << 8 | entry.Y)];
      item.entry = entry;
      if (holds && withContents) ireg.copyContent(item.contents);
      out.push_back(std::move(item));
    } else if (!isNPC(entry.shapeID)) {
      ++count[static_cast<uint16_t>(entry.X << 8 | entry.Y)];
    }
    // A container's contents are passed over here unless copyContent has already read them; doing
    // both or neither would leave the cursor in the wrong place for the next outer item.
    if (holds && !(taken && withContents)) ireg.skipContent();
  }
}

// Runs work in one file batch: written when it succeeds; otherwise nothing is, and the item
// buffer's directory, which the editing operations keep in memory, is as it was.
template <typename Work>
TEdit inOneBatch(Work work) {
  const TItemNodes node = IRegFile::itemNode;
  // Held in an optional so that a refusal or an exception can end the batch uncommitted before the
  // saved directory is put back.
  std::optional<TFileBatch> batch(std::in_place, U7Files::mainDir);
  TEdit r;
  try {
    r = work();
  } catch (...) {
    batch.reset();
    IRegFile::itemNode = node;
    throw;
  }
  if (!r.done()) {
    batch.reset();
    IRegFile::itemNode = node;
    return r;
  }
  batch->commit();
  return r;
}

// Deletes the items, which itemsInArea read: on each tile the highest number first, so that the
// numbers of those still to go stay as they were read.
TEdit deleteItems(std::vector<TAreaItem> items) {
  // Sorting by number across all tiles is enough, as only the order within a tile matters. Of
  // items 1, 2 and 3 on one tile, 3 goes first; removing 1 first would make the old 2 the new 1.
  std::stable_sort(items.begin(), items.end(), [](const TAreaItem& a, const TAreaItem& b) { return a.n > b.n; });
  for (const TAreaItem& it : items) {
    TEdit r;
    if (it.isStatic) {
      TFixItem expect{};
      expect.XY = static_cast<uint8_t>(tileInChunk(it.x) << 4 | tileInChunk(it.y));
      expect.lift = it.lift;
      expect.shapeID = it.shapeID;
      r = MGameVw::delFixedItem(it.x, it.y, it.n, &expect);
    } else {
      TRegItem gone;
      TItemContent none;
      r = MGameVw::delGameItem(it.x, it.y, it.n, gone, false, none);
    }
    if (!r.done()) return r;
  }
  return {};
}

// Tests the sums as int before anything is written, so that putDown's casts to uint8_t cannot
// wrap: lift 12 raised by 4 gives 16 and is refused, as is lift 2 lowered by 3. An empty clipboard
// passes.
TEdit liftsFit(const TClipboard& clip, int liftBy) {
  for (const TClipItem& it : clip.items)
    if (it.lift + liftBy > HIGHEST_LIFT || it.lift + liftBy < 0) return {editRefused, MSG_LIFT_BEYOND};
  return {};
}

// Puts the items down; static entries go behind their list, game items first in their chunk, so
// those are put down last first.
TEdit putDown(const TClipboard& clip, int32_t x, int32_t y, int liftBy) {
  for (const TClipItem& it : clip.items) {
    if (!it.isStatic) continue;
    TEdit r = MGameVw::addFGItem(wrapped(x + it.dx), wrapped(y + it.dy), it.shapeID,
                                     static_cast<uint8_t>(it.lift + liftBy), TRegItem{});
    if (!r.done()) return r;
  }
  // With A, B, C in stored order, C is put down first and A last; each lands in front of the
  // previous one, which restores A, B, C.
  for (auto at = clip.items.rbegin(); at != clip.items.rend(); ++at) {
    const TClipItem& it = *at;
    if (it.isStatic) continue;
    TItemContent held;
    if (!it.contents.empty()) {
      held.bytes = getmem(static_cast<uint32_t>(it.contents.size()));
      // A block of the wrong size means the contents could not be held; the refusal makes
      // inOneBatch drop the items already put down as well.
      if (held.bytes.size() != it.contents.size()) return {editRefused, editResultText(editRefused)};
      std::memcpy(held.bytes.data(), it.contents.data(), it.contents.size());
    }
    TEdit r = MGameVw::addFGItem(wrapped(x + it.dx), wrapped(y + it.dy), it.shapeID,
                                     static_cast<uint8_t>(it.lift + liftBy), it.entry, held.empty() ? nullptr : &held);
    if (!r.done()) return r;
  }
  return {};
}

// Offsets count from the area's top-left tile and are not negative for items read from that area:
// with the corner at (100, 200), an item at (103, 205) gets dx 3 and dy 5.
TClipboard clipOf(const TTileRect& area, const std::vector<TAreaItem>& items) {
  TClipboard clip;
  clip.width = area.width();
  clip.height = area.height();
  clip.fromArea = true;
  clip.areaX = area.x1;
  clip.areaY = area.y1;
  for (const TAreaItem& it : items)
    clip.items.push_back({it.isStatic, it.x - area.x1, it.y - area.y1, it.lift, it.shapeID, it.entry, it.contents});
  return clip;
}

}  // namespace

TTileRect TTileRect::between(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

void ItemArea::reset() {
  marked = {};
  cornerMarked = false;
  cornerX = cornerY = 0;
  clipboard = {};
  clipboardStamp.reset();
}

std::vector<TAreaItem> itemsInArea(const TTileRect& area, bool withContents) {
  std::vector<TAreaItem> out;
  // An area that reaches past the world's edge yields no items at all; it is not cut down to the
  // part inside.
  if (area.empty() || area.x1 < 0 || area.y1 < 0 || area.x2 >= WORLD_TILES || area.y2 >= WORLD_TILES) return out;
  for (int32_t ry = area.y1 / REGION_TILES; ry <= area.y2 / REGION_TILES; ++ry)
    for (int32_t rx = area.x1 / REGION_TILES; rx <= area.x2 / REGION_TILES; ++rx) {
      const TRegionID region = static_cast<TRegionID>(ry * REGIONS_PER_ROW + rx);
      const int32_t x0 = rx * REGION_TILES, y0 = ry * REGION_TILES;
      TIFixFile fix(region);
      TIRegFile ireg(region);
      const TChunkSpan cols = chunksOf(area.x1, area.x2, x0), rows = chunksOf(area.y1, area.y2, y0);
      for (int32_t cy = rows.first; cy <= rows.last; ++cy)
        for (int32_t cx = cols.first; cx <= cols.last; ++cx) {
          const auto chunkX = static_cast<uint8_t>(cx), chunkY = static_cast<uint8_t>(cy);
          staticsOfChunk(fix, area, x0 + cx * CHUNK_TILES, y0 + cy * CHUNK_TILES, chunkX, chunkY, out);
          gameItemsOfChunk(ireg, area, x0, y0, chunkX, chunkY, withContents, out);
        }
    }
  return out;
}

TClipboard copyArea(const TTileRect& area) { return clipOf(area, itemsInArea(area, true)); }

TEdit deleteArea(const TTileRect& area, size_t* done) {
  std::vector<TAreaItem> items = itemsInArea(area);
  TEdit r = inOneBatch([&] { return deleteItems(items); });
  // The count is that of the items read beforehand, and 0 after a refusal, since none of the
  // deletions is kept then.
  if (done) *done = r.done() ? items.size() : 0;
  return r;
}

TEdit pasteAt(const TClipboard& clip, int32_t x, int32_t y, int liftBy) {
  if (TEdit r = liftsFit(clip, liftBy); !r.done()) return r;
  return inOneBatch([&] { return putDown(clip, x, y, liftBy); });
}

TEdit moveArea(const TTileRect& area, int32_t x, int32_t y, int liftBy) {
  // Contents are read along with the items because deleting a container removes what it holds, and
  // the clipboard is then the only copy to put down.
  std::vector<TAreaItem> items = itemsInArea(area, true);
  const TClipboard clip = clipOf(area, items);
  if (TEdit r = liftsFit(clip, liftBy); !r.done()) return r;
  return inOneBatch([&] {
    // Deletion comes first because the target may overlap the area: items put down there earlier
    // would shift the numbers by which the old ones are found. Sharing one batch, a refusal by
    // putDown also undoes the deletions.
    if (TEdit r = deleteItems(items); !r.done()) return r;
    return putDown(clip, x, y, liftBy);
  });
}
