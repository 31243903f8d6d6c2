/*
 * Cuts rectangles of the world out as stamps and turns stamps back into edits at another place. A
 * stamp is an edit list whose coordinates count from its own top-left tile: makeStamp reads one
 * from the game, stampOf builds one from loose pieces and stampPieces takes one apart again.
 * placedList shifts a stamp to world coordinates and matches its carried chunk templates with the
 * game's, and placeStamp hands the outcome to applyEditList. World coordinates wrap at the map's
 * edge, so an area or a placed stamp may run across it. With templates a stamp must start on a
 * chunk boundary, so makeStamp and carryTemplates shift its contents to fit.
 */
#include "mods/Stamp.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "mods/WorldModel.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {

// The remainder of a negative number is negative in C++, hence the second step: -1 gives -1, then
// WORLD_TILES - 1.
int32_t wrap(int32_t v) { return ((v % WORLD_TILES) + WORLD_TILES) % WORLD_TILES; }
// Both roundings expect v from 0 on. With chunks of 16 tiles, 37 goes down to 32 and up to 48, and
// 32 stays 32 either way.
int32_t chunkFloor(int32_t v) { return v - v % CHUNK_TILES; }
int32_t chunkCeil(int32_t v) { return (v + CHUNK_TILES - 1) / CHUNK_TILES * CHUNK_TILES; }

TRegionID regionAt(int32_t x, int32_t y) { return static_cast<TRegionID>(regionOfTile(x, y)); }
// Chunks are numbered row by row within their region; dividing by CHUNKS_PER_ROW gives the row
// back and the remainder the column, as the callers do.
uint8_t chunkAt(int32_t x, int32_t y) { return static_cast<uint8_t>(chunkInRegion(y) * CHUNKS_PER_ROW + chunkInRegion(x)); }

// Whether world tile (x, y) lies in the area, which may wrap; rx, ry its place from the area's
// top-left tile.
bool inArea(const TStampArea& a, int32_t x, int32_t y, int32_t& rx, int32_t& ry) {
  // Wrapping the difference covers an area across the edge: with a.x = WORLD_TILES - 2 and a.w =
  // 4, tile 1 gives rx = 3 and is inside, tile 2 gives 4 and is not.
  rx = wrap(x - a.x);
  ry = wrap(y - a.y);
  return rx < a.w && ry < a.h;
}

// The full coordinates stand in the edit's name; the item's own X and Y bytes keep just the place
// within a region. The name must be filled before the tree is moved away, as it takes shape and
// lift from it.
TItemEdit addItem(int32_t x, int32_t y, TItemTree tree) {
  TItemEdit e;
  e.op = TEditOp::add;
  e.name = {x, y, tree.item.shapeID, getLift(tree.item), 1};
  tree.item.X = static_cast<uint8_t>(x % REGION_TILES);
  tree.item.Y = static_cast<uint8_t>(y % REGION_TILES);
  e.now = std::move(tree);
  e.place = TPlace::first;
  return e;
}

TStaticEdit addStatic(int32_t x, int32_t y, uint8_t lift, TShapeID shape) {
  TStaticEdit e;
  e.op = TEditOp::add;
  e.now = {x, y, lift, shape};
  e.place = TPlace::last;
  return e;
}

// The templates of the chunks of the stamp's area from world tile (x0, y0) on, one carried
// template for each different one.
void addTemplates(TEditList& stamp, int32_t x0, int32_t y0) {
  // Maps the game's template number to the carried index. Chunks with templates 40, 7, 40 give two
  // carried templates, 0 and 1, and the slots 0, 1, 0. The stamp's width and height must be set
  // before, as they bound the loops, and (x0, y0) must be a chunk's first tile.
  std::map<TChunkID, uint16_t> carried;
  for (int32_t cy = 0; cy < stamp.height; cy += CHUNK_TILES)
    for (int32_t cx = 0; cx < stamp.width; cx += CHUNK_TILES) {
      const int32_t wx = wrap(x0 + cx), wy = wrap(y0 + cy);
      const TChunkID t = (*RegsFile::regionsFile->get(regionAt(wx, wy)))[chunkInRegion(wy)][chunkInRegion(wx)];
      auto it = carried.find(t);
      if (it == carried.end()) {
        it = carried.emplace(t, static_cast<uint16_t>(stamp.templates.size())).first;
        TTemplateEdit te;
        te.index = it->second;
        te.tiles = *ChnkFile::chunksFile->get(t);
        stamp.templates.push_back(te);
      }
      stamp.stampSlots.push_back({cx, cy, it->second, 0});
    }
}

bool sameChunk(const TChunk& a, const TChunk& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Takes the statics and items whose own tile lies in the area; NPCs stay out. The area's start is
// wrapped and its size held between 1 and WORLD_TILES before anything is read.
TEditList makeStamp(const TStampArea& area, bool withChunks) {
  TEditList stamp;
  stamp.stamp = true;
  stamp.serpent = U7Files::isSerpent;
  TStampArea a = area;
  a.x = wrap(a.x);
  a.y = wrap(a.y);
  a.w = std::clamp(a.w, 1, WORLD_TILES);
  a.h = std::clamp(a.h, 1, WORLD_TILES);
  // The stamp's own top-left tile: the area's, or the first tile of its first chunk.
  const int32_t ox = withChunks ? a.x % CHUNK_TILES : 0, oy = withChunks ? a.y % CHUNK_TILES : 0;
  // With templates the size grows to whole chunks. For 16-tile chunks, a.x = 30 and a.w = 10 give
  // ox = 14 and a width of 24 rounded up to 32.
  stamp.width = static_cast<uint16_t>(withChunks ? std::min(chunkCeil(a.w + ox), WORLD_TILES) : a.w);
  stamp.height = static_cast<uint16_t>(withChunks ? std::min(chunkCeil(a.h + oy), WORLD_TILES) : a.h);

  std::vector<TBufNPC> records(MAX_NPC + 1);
  for (TNpcID n = 0; n <= MAX_NPC; ++n) records[static_cast<size_t>(n)] = *getNPC(n);
  // The references to bodies in the NPC records, which readChunkItems gets along with each chunk;
  // 0 is no reference and is dropped.
  std::set<TReferent> bodies;
  for (TReferent r : bodyRefsOf(records))
    if (r != 0) bodies.insert(r);
  // Every chunk that the area meets, row by row.
  const int32_t firstX = chunkFloor(a.x), firstY = chunkFloor(a.y);
  // The bound adds the distance from the first chunk's edge to the area, or the last chunk would
  // be missed: with 16-tile chunks, a.y = 30 and a.h = 10 give a bound of 24, so the chunks at 16
  // and 32 are both read.
  for (int32_t cy = 0; cy < a.h + (a.y - firstY); cy += CHUNK_TILES)
    for (int32_t cx = 0; cx < a.w + (a.x - firstX); cx += CHUNK_TILES) {
      const int32_t wx = wrap(firstX + cx), wy = wrap(firstY + cy);
      const TRegionID region = regionAt(wx, wy);
      const uint8_t chunk = chunkAt(wx, wy);
      TIFixFile fix(region);
      MemBlock rec;
      uint16_t len = 0;
      fix.getItems(chunk % CHUNKS_PER_ROW, chunk / CHUNKS_PER_ROW, rec, len);
      for (uint16_t i = 0; i < len / sizeof(TFixItem); ++i) {
        const TFixItem e = fixItemAt(rec, i);
        int32_t rx, ry;
        // A chunk at the border also holds items outside the area, so each one is tested by
        // itself. rx and ry count from the area's corner; ox and oy make them count from the
        // stamp's.
        if (inArea(a, staticTileX(region, chunk, e), staticTileY(region, chunk, e), rx, ry))
          stamp.statics.push_back(addStatic(rx + ox, ry + oy, e.lift, e.shapeID));
      }
      TIRegFile ireg(region);
      ireg.jumpToChunk(chunk % CHUNKS_PER_ROW, chunk / CHUNKS_PER_ROW);
      for (TItemTree& t : readChunkItems(ireg, bodies)) {
        int32_t rx, ry;
        if (isNPC(t.item.shapeID) || !inArea(a, itemTileX(region, t.item), itemTileY(region, t.item), rx, ry)) continue;
        for (TItemTree& c : t.contents) c.xyData = false;  // the place they keep is the file form's
        stamp.items.push_back(addItem(rx + ox, ry + oy, std::move(t)));
      }
    }
  if (withChunks) addTemplates(stamp, a.x - ox, a.y - oy);
  return stamp;
}

// Pieces give their places from the stamp's corner already. The result has no templates;
// carryTemplates can add them.
TEditList stampOf(int32_t width, int32_t height, const std::vector<TStampPiece>& pieces) {
  TEditList stamp;
  stamp.stamp = true;
  stamp.serpent = U7Files::isSerpent;
  stamp.width = static_cast<uint16_t>(std::clamp(width, 1, WORLD_TILES));
  stamp.height = static_cast<uint16_t>(std::clamp(height, 1, WORLD_TILES));
  for (const TStampPiece& p : pieces) {
    if (p.isStatic) {
      stamp.statics.push_back(addStatic(p.dx, p.dy, p.lift, p.shape));
      continue;
    }
    TItemTree t;
    t.item = p.entry;
    // The piece's own shape and lift override those in its entry. An entry of length 0 gets no
    // lift set.
    t.item.shapeID = p.shape;
    if (t.item.len != 0) setLift(t.item, p.lift);
    if (!p.contents.empty()) contentTrees(p.contents, false, t.contents);
    stamp.items.push_back(addItem(p.dx, p.dy, std::move(t)));
  }
  return stamp;
}

// Moves the stamp's origin from the area's corner to the first tile of that corner's chunk, then
// carries the templates. areaX and areaY are where the stamp was cut. The shift adds to the
// coordinates in place, so a second call with an area off a chunk boundary would move the edits
// again.
void carryTemplates(TEditList& stamp, int32_t areaX, int32_t areaY) {
  const int32_t ox = wrap(areaX) % CHUNK_TILES, oy = wrap(areaY) % CHUNK_TILES;
  for (TStaticEdit& e : stamp.statics) {
    e.now.x += ox;
    e.now.y += oy;
  }
  for (TItemEdit& e : stamp.items) {
    e.name.x += ox;
    e.name.y += oy;
  }
  // The new size has to be in place before addTemplates, which walks the chunks by it.
  stamp.width = static_cast<uint16_t>(std::min(chunkCeil(stamp.width + ox), WORLD_TILES));
  stamp.height = static_cast<uint16_t>(std::min(chunkCeil(stamp.height + oy), WORLD_TILES));
  // Carried indices count from the length of this list, so old templates and slots go before new
  // ones are added.
  stamp.templates.clear();
  stamp.stampSlots.clear();
  addTemplates(stamp, wrap(areaX) - ox, wrap(areaY) - oy);
}

// The counterpart of stampOf: statics come first, then items, each in list order. An item's place
// is taken from the edit's name, since its X and Y bytes are only good within a region. Templates
// are not part of the pieces.
std::vector<TStampPiece> stampPieces(const TEditList& stamp) {
  std::vector<TStampPiece> out;
  for (const TStaticEdit& e : stamp.statics)
    out.push_back({true, e.now.x, e.now.y, e.now.lift, e.now.shape, {}, {}});
  for (const TItemEdit& e : stamp.items) {
    TStampPiece p;
    p.dx = e.name.x;
    p.dy = e.name.y;
    p.lift = getLift(e.now.item);
    p.shape = e.now.item.shapeID;
    p.entry = e.now.item;
    if (!e.now.contents.empty()) p.contents = contentBytes(e.now.contents);
    out.push_back(std::move(p));
  }
  return out;
}

bool saveStamp(const TEditList& stamp, const std::string& dosName, std::string& why) {
  if (isProgramOutput(dosName)) {
    why = OWN_FILE_NOT_WRITTEN;
    return false;
  }
  // close stays inside the try, so that an error on finishing the file also ends up in why.
  // Exceptions of other kinds pass through.
  try {
    TextFile out = TextFile::createReplacement(dosName);
    out.write(writeEditList(stamp, gameClasses()));
    out.close();
    return true;
  } catch (const OwnFileRefusal&) {  // the file layer's own refusal of a link that leads onto one
    why = OWN_FILE_NOT_WRITTEN;
    return false;
  } catch (const FileError& e) {
    why = e.what();
    return false;
  }
}

// On false, problems says why; stamp may then still hold an ordinary list that was read, so use it
// only on true.
bool loadStamp(const std::string& dosName, TEditList& stamp, std::vector<TListProblem>& problems) {
  if (!readEditListFile(dosName, stamp, problems)) return false;
  if (!stamp.stamp) {
    problems.push_back({1, dosName + " is an ordinary edit list, no stamp"});
    return false;
  }
  return true;
}

// Makes an ordinary edit list in world coordinates and leaves the stamp as it is, so it can be
// placed again. On false, out may hold part of the edits and must not be applied.
bool placedList(const TEditList& stamp, int32_t x, int32_t y, int liftBy, TEditList& out,
                std::vector<TListProblem>& problems) {
  problems.clear();
  out = TEditList{};
  out.serpent = stamp.serpent;
  if (stamp.serpent != U7Files::isSerpent) {
    problems.push_back({1,
                        std::string("the stamp is for ") + (stamp.serpent ? "Serpent Isle" : "The Black Gate") +
                            ", the game is " + (U7Files::isSerpent ? "Serpent Isle" : "The Black Gate"),
                        MSG_STAMP_EDITION});
    return false;
  }
  x = wrap(x);
  y = wrap(y);
  if (!stamp.stampSlots.empty() && (x % CHUNK_TILES != 0 || y % CHUNK_TILES != 0)) {
    problems.push_back({stamp.stampSlots.front().line,
                        "a stamp with chunk templates is placed only at a chunk boundary (X and Y multiples of 10)",
                        MSG_NOT_AT_CHUNK});
    return false;
  }
  // Each carried template: an identical one of the game, else one that no map slot uses.
  std::map<uint16_t, TChunkID> number;
  if (!stamp.stampSlots.empty()) {
    const std::vector<uint8_t> chunks = readWholeFile(U7Files::staticDir + "U7CHUNKS");
    const std::vector<uint8_t> map = readWholeFile(U7Files::staticDir + "U7MAP");
    std::vector<bool> used(NB_CHUNK_TEMPLATES, false);
    // The map is a run of 16-bit template numbers, low byte first: bytes 05 01 give 261. The bound
    // skips an odd last byte, and a number beyond the table is not marked.
    for (size_t at = 0; at + 1 < map.size(); at += 2) {
      const uint16_t t = static_cast<uint16_t>(map[at] | map[at + 1] << 8);
      if (t < NB_CHUNK_TEMPLATES) used[t] = true;
    }
    // Only whole templates that the file holds are candidates; none is appended to it.
    const size_t have = std::min<size_t>(chunks.size() / sizeof(TChunk), NB_CHUNK_TEMPLATES);
    for (const TTemplateEdit& t : stamp.templates) {
      // The first pass takes a template with the same tiles, used or not, and the second runs only
      // if that found none. A template that the map uses is not overwritten, as other places would
      // change with it.
      std::optional<TChunkID> found;
      for (size_t k = 0; k < have && !found; ++k)
        if (std::memcmp(chunks.data() + k * sizeof(TChunk), &t.tiles, sizeof(TChunk)) == 0) found = static_cast<TChunkID>(k);
      for (size_t k = 0; k < have && !found; ++k)
        if (!used[k]) found = static_cast<TChunkID>(k);
      if (!found) {
        problems.push_back({t.line, "no chunk template of the game is free for template " + std::to_string(t.index) +
                                        " of the stamp",
                            MSG_NO_FREE_TEMPLATE});
        return false;
      }
      // Marking it keeps the second pass from giving it to a later template of the stamp.
      used[*found] = true;
      number[t.index] = *found;
      TChunk now{};
      std::memcpy(&now, chunks.data() + *found * sizeof(TChunk), sizeof now);
      if (sameChunk(now, t.tiles)) continue;
      // Each differing tile becomes one edit with its old and its new value; equal tiles need
      // none.
      for (uint8_t ty = 0; ty < 16; ++ty)
        for (uint8_t tx = 0; tx < 16; ++tx)
          if (now[ty][tx] != t.tiles[ty][tx]) out.tiles.push_back({*found, tx, ty, now[ty][tx], t.tiles[ty][tx], t.line});
    }
    for (const TStampSlot& s : stamp.stampSlots) {
      auto it = number.find(s.tmpl);
      if (it == number.end()) {
        problems.push_back({s.line, "template " + std::to_string(s.tmpl) + " is not carried by the stamp"});
        return false;
      }
      const int32_t wx = wrap(x + s.x), wy = wrap(y + s.y);
      const TRegionID region = regionAt(wx, wy);
      const uint8_t chunk = chunkAt(wx, wy);
      const TChunkID old = (*RegsFile::regionsFile->get(region))[chunk / CHUNKS_PER_ROW][chunk % CHUNKS_PER_ROW];
      // A map slot that already names the chosen template needs no edit.
      if (old != it->second) out.slots.push_back({region, chunk, old, it->second, s.line});
    }
  }
  // A lift fits half a byte, 0 to 15. Lift 13 raised by 3 would be 16 and is refused, as is 0
  // lowered by 1; the test comes before the casts to a byte, which would hide both.
  auto raised = [&](int lift, int line) {
    if (lift + liftBy <= 15 && lift + liftBy >= 0) return true;
    problems.push_back({line, "an item would stand at lift " + std::to_string(lift + liftBy), MSG_STAMP_LIFT});
    return false;
  };
  for (const TStaticEdit& e : stamp.statics) {
    TStaticEdit p = e;
    p.now.x = wrap(x + e.now.x);
    p.now.y = wrap(y + e.now.y);
    if (!raised(e.now.lift, e.line)) return false;
    p.now.lift = static_cast<uint8_t>(e.now.lift + liftBy);
    out.statics.push_back(p);
  }
  for (const TItemEdit& e : stamp.items) {
    if (!raised(getLift(e.now.item), e.line)) return false;
    TItemTree t = e.now;
    // The lift is changed before addItem, which copies it into the edit's name. What a container
    // holds keeps its own bytes.
    setLift(t.item, static_cast<uint8_t>(getLift(t.item) + liftBy));
    TItemEdit p = addItem(wrap(x + e.name.x), wrap(y + e.name.y), std::move(t));
    // addItem builds a fresh edit, so the line in the stamp's file is copied over for later
    // problem reports.
    p.line = e.line;
    out.items.push_back(std::move(p));
  }
  return true;
}

// If the stamp cannot be placed, its problems come back as conflicts and applyEditList is not
// called.
TApplyResult placeStamp(const TEditList& stamp, int32_t x, int32_t y, int liftBy, const TApplyOptions& options) {
  TApplyResult result;
  TEditList placed;
  if (!placedList(stamp, x, y, liftBy, placed, result.conflicts)) return result;
  result = applyEditList(placed, options);
  // Only an empty brief is filled in, so a more exact one from applyEditList stays.
  for (TListProblem& p : result.conflicts)
    if (p.brief.empty()) p.brief = MSG_STAMP_MISFIT;
  if (result.failure && result.failure->brief.empty()) result.failure->brief = MSG_STAMP_MISFIT;
  return result;
}
