// What the game view shows of a thing at its place: the things around it composed and drawn as the
// view draws them, so that containers are put where they show and nothing is put in front of them.
//
// The view draws chunk rows from the top, each row from the left; in a chunk it draws the objects
// of its template, its fixed items, its game items (in their file's order) and then the NPCs that
// stand in it, each put into the chunk's list before the first thing that must be drawn after it.

#include <algorithm>

#include "World.h"

namespace mkworld {

namespace {

struct Drawn {
  uint16_t id;
  int x, y, lift;  // world tile, unwrapped across the window
  bool target;
};

// -1: a is drawn before b; 1: after it; 0: no rule orders them.
int compar(const Catalogue& cat, const Drawn& a, const Drawn& b) {
  const ShapeInfo &sa = cat[a.id], &sb = cat[b.id];
  int adx = sa.sizeX - 1, ady = sa.sizeY - 1, adz = sa.sizeZ, bdx = sb.sizeX - 1, bdy = sb.sizeY - 1, bdz = sb.sizeZ;
  if (b.lift >= a.lift + adz) return -1;
  if (a.lift >= b.lift + bdz) return 1;
  if (a.y < b.y - bdy && a.x <= b.x) return -1;
  if (a.x < b.x - bdx && a.y <= b.y) return -1;
  if (b.y < a.y - ady && a.x - adx >= b.x - bdx) return 1;
  if (b.x < a.x - adx && a.y - ady >= b.y - bdy) return 1;
  return 0;
}

void push(const Catalogue& cat, std::vector<Drawn>& list, const Drawn& d) {
  auto at = std::find_if(list.begin(), list.end(), [&](const Drawn& e) { return compar(cat, d, e) == -1; });
  list.insert(at, d);
}

bool same(const Item& it, const Thing& t) { return it.shape == t.shape && it.frame == t.frame && it.x == t.x && it.y == t.y && it.lift == t.lift; }

bool placed(const World& w, const Thing& t) {
  const auto& list = w.items[regionOf(t.x, t.y)];
  return std::any_of(list.begin(), list.end(), [&](const Item& it) { return same(it, t); });
}

// Everything drawn in the 3 x 3 chunks around the target, in drawing order; a target that is not
// among the game items yet is drawn as the last game item of its chunk, and so is extra.
std::vector<Drawn> drawnAround(const World& w, const Thing& target, const Thing* extra) {
  const bool targetPlaced = placed(w, target);
  std::vector<Drawn> out;
  const int cx = target.x / CHUNK_TILES, cy = target.y / CHUNK_TILES;
  for (int dcy = -1; dcy <= 1; ++dcy)
    for (int dcx = -1; dcx <= 1; ++dcx) {
      int ux = cx + dcx, uy = cy + dcy;  // unwrapped
      int wcx = (ux + WORLD_CHUNKS) % WORLD_CHUNKS, wcy = (uy + WORLD_CHUNKS) % WORLD_CHUNKS;
      int baseX = ux * CHUNK_TILES, baseY = uy * CHUNK_TILES;
      int wx = wcx * CHUNK_TILES, wy = wcy * CHUNK_TILES;
      int region = regionOf(wx, wy), chunk = chunkIndexOf(wx, wy);
      std::vector<Drawn> list;
      const Template& t = w.templates.at(w.chunkTemplate[wcy * WORLD_CHUNKS + wcx]);
      for (int y = 0; y < CHUNK_TILES; ++y)
        for (int x = 0; x < CHUNK_TILES; ++x)
          if ((t[y * CHUNK_TILES + x] & 0x3FF) >= FIRST_OBJECT) push(w.cat, list, {t[y * CHUNK_TILES + x], baseX + x, baseY + y, 0, false});
      auto inChunk = [&](int x, int y) { return x / CHUNK_TILES == wcx && y / CHUNK_TILES == wcy; };
      auto thing = [&](const Thing& th, bool isTarget) {
        push(w.cat, list, {shapeId(th.shape, th.frame), baseX + th.x % CHUNK_TILES, baseY + th.y % CHUNK_TILES, th.lift, isTarget});
      };
      auto extraOf = [&](Layer layer) {
        if (extra && extra->layer == layer && inChunk(extra->x, extra->y)) thing(*extra, false);
      };
      for (const FixItem& f : w.fixed[region][chunk])
        push(w.cat, list, {f.shapeId, baseX + (f.xy >> 4), baseY + (f.xy & 15), f.lift, false});
      extraOf(Layer::fixed);
      for (const Item& it : w.items[region]) {
        if (!inChunk(it.x, it.y)) continue;
        const ShapeInfo& s = w.cat[it.shape];
        if (s.cls == CLS_NPC1 || s.cls == CLS_NPC2) continue;
        thing({it.shape, it.frame, it.x, it.y, it.lift}, same(it, target));
      }
      if (!targetPlaced && inChunk(target.x, target.y)) thing(target, true);
      extraOf(Layer::item);
      for (const NpcPlan& p : w.npcs)
        if (p.shape >= 0 && inChunk(p.x, p.y)) thing({p.shape, p.face, p.x, p.y, p.lift}, false);
      extraOf(Layer::npc);
      out.insert(out.end(), list.begin(), list.end());
    }
  return out;
}

// The reference point of a thing's picture, in pixels of the unwrapped window.
std::pair<int, int> refPixel(const Drawn& d) { return {8 * d.x + 7 - 4 * d.lift, 8 * d.y + 7 - 4 * d.lift}; }

const Image* pictureOf(const Catalogue& cat, uint16_t id) {
  const auto& frames = cat.pictures.at(id & 0x3FF);
  size_t f = (id >> 10) & 31;
  return f < frames.size() ? &frames[f] : nullptr;
}

}  // namespace

double visibleShare(const World& w, const Thing& target, const Thing* extra) {
  std::vector<Drawn> drawn = drawnAround(w, target, extra);
  auto me = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.target; });
  if (me == drawn.end()) return 1;
  const Image* pic = pictureOf(w.cat, me->id);
  if (!pic) return 1;
  auto [rx, ry] = refPixel(*me);
  int left = rx - pic->refX, top = ry - pic->refY;
  std::vector<bool> covered(static_cast<size_t>(pic->w) * pic->h, false);
  for (auto it = me + 1; it != drawn.end(); ++it) {
    const Image* p = pictureOf(w.cat, it->id);
    if (!p) continue;
    auto [ox, oy] = refPixel(*it);
    int pl = ox - p->refX, pt = oy - p->refY;
    if (pl >= left + pic->w || pt >= top + pic->h || pl + p->w <= left || pt + p->h <= top) continue;
    for (int y = 0; y < p->h; ++y)
      for (int x = 0; x < p->w; ++x) {
        int mx = pl + x - left, my = pt + y - top;
        if (mx < 0 || my < 0 || mx >= pic->w || my >= pic->h || p->at(x, y) == TRANSPARENT) continue;
        covered[static_cast<size_t>(my) * pic->w + mx] = true;
      }
  }
  int total = 0, seen = 0;
  for (int y = 0; y < pic->h; ++y)
    for (int x = 0; x < pic->w; ++x) {
      if (pic->at(x, y) == TRANSPARENT) continue;
      ++total;
      seen += !covered[static_cast<size_t>(y) * pic->w + x];
    }
  return total ? static_cast<double>(seen) / total : 1;
}

bool hidesContainer(const World& w, const Thing& t) {
  // What covers a thing stands south or east of it, up to a few tiles away.
  constexpr int REACH = 8;
  auto wrap = [](int v) { return (v + WORLD_TILES) % WORLD_TILES; };
  int regions[4] = {regionOf(t.x, t.y), regionOf(wrap(t.x - REACH), t.y), regionOf(t.x, wrap(t.y - REACH)),
                    regionOf(wrap(t.x - REACH), wrap(t.y - REACH))};
  for (int k = 0; k < 4; ++k) {
    if (std::find(regions, regions + k, regions[k]) != regions + k) continue;
    for (const Item& it : w.items[regions[k]]) {
      int dx = t.x - it.x, dy = t.y - it.y;
      if (w.cat[it.shape].cls != CLS_CONTAINER || dx < -2 || dy < -2 || dx > REACH || dy > REACH) continue;
      Thing c{it.shape, it.frame, it.x, it.y, it.lift, Layer::item};
      if (visibleShare(w, c, &t) < SEEN_SHARE) return true;
    }
  }
  return false;
}

}  // namespace mkworld
