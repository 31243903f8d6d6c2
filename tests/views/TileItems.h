#pragma once
// What stands on the tiles of a block as the files hold it, compared item by item: the readers of
// ItemOpsWorld.h without what ties an item to its place, and what a paste over a block leaves.

#include <utility>
#include <vector>

#include "views/ItemOpsWorld.h"

// What stands on one tile as the files hold it, without what ties it to its place: static entries
// (shape and lift, in stored order) and game items (the entry without its X and Y, with its
// contents, in list order).
struct TileItems {
  std::vector<std::pair<TShapeID, uint8_t>> statics;
  std::vector<std::pair<Bytes, std::vector<Bytes>>> games;
  bool operator==(const TileItems&) const = default;
  bool empty() const { return statics.empty() && games.empty(); }
};

inline TileItems on(Tile t) {
  TileItems out;
  for (const TFixItem& e : staticsOn(t)) out.statics.push_back({e.shapeID, e.lift});
  for (const Stood& s : itemsOn(t)) {
    Bytes e = entryOf(s.item);
    e[1] = e[2] = 0;
    if (s.item.len == ITEM12 && isContainer(s.item.shapeID)) e[5] = s.contents.empty() ? 0 : 1, e[6] = 0;
    out.games.push_back({e, s.contents});
  }
  return out;
}

// The tiles of a block of w x h from tile tl, row by row.
inline std::vector<TileItems> block(Tile tl, int w, int h) {
  std::vector<TileItems> out;
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) out.push_back(on({tl.x + dx, tl.y + dy}));
  return out;
}

// What a paste of `source` over `target` leaves: on each tile the target's statics and then the
// source's, the source's game items and then the target's.
inline std::vector<TileItems> pastedOver(const std::vector<TileItems>& source, const std::vector<TileItems>& target) {
  std::vector<TileItems> out = target;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].statics.insert(out[i].statics.end(), source[i].statics.begin(), source[i].statics.end());
    out[i].games.insert(out[i].games.begin(), source[i].games.begin(), source[i].games.end());
  }
  return out;
}

inline size_t count(const std::vector<TileItems>& b) {
  size_t n = 0;
  for (const TileItems& t : b) n += t.statics.size() + t.games.size();
  return n;
}
