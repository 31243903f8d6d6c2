/*
 * Turns the words of a query into ranges and kind bits, then walks the open game and lists each
 * match as a change whose new values equal its old ones. parseQuery fills a TQuery, and findItems
 * hands it to a TFinder, which holds the matching rules for the whole walk. Regions come first,
 * each with its static entries and then its game items; the NPC bodies follow in a pass of their
 * own, because only there is the NPC number known. Containers and bodies are searched recursively,
 * and one that doesn't match itself is still listed when something inside it does.
 */
#include "mods/FindItems.h"

#include <cstring>
#include <optional>

#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "mods/ListText.h"
#include "mods/WorldDiff.h"
#include "mods/WorldModel.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {

// One bit for each kind, so that a query can ask for several at once and a match is a single AND.
// kGame and kAny are unions; a new kind of game item has to be added to kGame as well, or the
// default search will miss it.
enum TFindKind : uint32_t {
  kStatic = 1u << 0,
  kItem = 1u << 1,
  kContainer = 1u << 2,
  kEgg = 1u << 3,
  kSpellbook = 1u << 4,
  kBarge = 1u << 5,
  kSpecial = 1u << 6,
  kBeing = 1u << 7,
  kBody = 1u << 8,
  kGame = kItem | kContainer | kEgg | kSpellbook | kBarge | kSpecial | kBeing | kBody,
  kAny = kGame | kStatic,
};

struct TKindName {
  const char* name;
  uint32_t bits;
};
constexpr TKindName KINDS[] = {{"static", kStatic},   {"item", kItem},         {"container", kContainer},
                               {"egg", kEgg},         {"spellbook", kSpellbook}, {"barge", kBarge},
                               {"special", kSpecial}, {"being", kBeing},       {"body", kBody},
                               {"game", kGame},       {"any", kAny}};

// An empty list means that the key was not given, so every value passes. Both ends of a range
// count: 10..20 takes 10 and 20.
bool inRanges(const TQuery::TRanges& r, int64_t v) {
  if (r.empty()) return true;
  for (const TQuery::TRange& x : r)
    if (v >= x.lo && v <= x.hi) return true;
  return false;
}

// Goes by the class of the shape, not by the length of the record. The result is exactly one bit,
// and a class not named here counts as a plain item.
uint32_t kindOf(const TRegItem& item) {
  switch (getShapeClass(item.shapeID)) {
    case TFA_CONTAINER: return kContainer;
    case TFA_EGG: return kEgg;
    case TFA_SPELLBOOK: return kSpellbook;
    case TFA_BARGE: return kBarge;
    case TFA_SPECIAL1:
    case TFA_SPECIAL2: return kSpecial;
    case TFA_NPC1:
    case TFA_NPC2: return kBeing;
    default: return kItem;
  }
}

// Where the quality lies depends on the record's length. Eggs and barges with 12-byte records give
// nothing, as does any other length; "nothing" differs from quality 0, which a query can ask for.
std::optional<int64_t> qualityOf(const TRegItem& item) {
  if (item.len == ITEM6) return item.info6.quality;
  const uint8_t cls = getShapeClass(item.shapeID);
  if (item.len == ITEM12 && cls != TFA_EGG && cls != TFA_BARGE) return item.info12.quality;
  return std::nullopt;
}

// Keeps a reference to the query, which must therefore outlive the finder. A query without kinds
// (0) is widened to kAny here, so the tests below never meet an empty mask.
class TFinder {
 public:
  explicit TFinder(const TQuery& q) : q_(q), kinds_(q.kinds == 0 ? kAny : q.kinds) {}

  // The region key is decided here alone; the match functions don't test it, so callers must ask
  // this first. For x and y it is only a coarse test that some range overlaps the region's span of
  // tiles, and the exact tile is tested for each item later.
  bool wantsRegion(TRegionID r) const {
    if (!inRanges(q_.region, r)) return false;
    const int32_t x0 = (r % REGIONS_PER_ROW) * REGION_TILES, y0 = (r / REGIONS_PER_ROW) * REGION_TILES;
    auto meets = [](const TQuery::TRanges& ranges, int32_t from) {
      if (ranges.empty()) return true;
      for (const TQuery::TRange& x : ranges)
        if (x.hi >= from && x.lo < from + REGION_TILES) return true;
      return false;
    };
    return meets(q_.x, x0) && meets(q_.y, y0);
  }

  // A static entry has neither a quality nor an NPC, so a query that names either one rules out
  // all of them.
  bool staticMatches(const TFixItem& e, int32_t x, int32_t y) const {
    return (kinds_ & kStatic) && q_.npc.empty() && q_.quality.empty() && inRanges(q_.shape, shapeOf(e.shapeID)) &&
           inRanges(q_.frame, frameOf(e.shapeID)) && inRanges(q_.lift, e.lift) && inRanges(q_.x, x) && inRanges(q_.y, y);
  }

  // A game item (or body) on tile (x, y); npc: the NPC whose body it is or carries it, -1 none.
  bool itemMatches(const TRegItem& item, int32_t x, int32_t y, int npc, bool body) const {
    // With an npc key, items lying in the world (npc -1) fail at once.
    if (!q_.npc.empty() && (npc < 0 || !inRanges(q_.npc, npc))) return false;
    // A body answers to both "body" and "being", whatever its shape class; anything else answers
    // to the one kind of its class.
    if (!(kinds_ & (body ? kBody | kBeing : kindOf(item)))) return false;
    if (!q_.quality.empty()) {
      std::optional<int64_t> quality = qualityOf(item);
      // An item that has no quality fails every quality key, even 0..255.
      if (!quality || !inRanges(q_.quality, *quality)) return false;
    }
    return inRanges(q_.shape, shapeOf(item.shapeID)) && inRanges(q_.frame, frameOf(item.shapeID)) &&
           inRanges(q_.lift, getLift(item)) && inRanges(q_.x, x) && inRanges(q_.y, y);
  }

  // The changes (new values as old) for the matching items among contents, nested under the
  // containers that lead to them.
  std::vector<TItemEdit> inner(const std::vector<TItemTree>& list, int32_t x, int32_t y, int npc) const {
    // x, y and npc are passed down unchanged, so an item at any depth is tested with the tile and
    // the NPC of its outermost holder, but with its own shape, frame and lift.
    std::vector<TItemEdit> out;
    for (size_t i = 0; i < list.size(); ++i) {
      std::vector<TItemEdit> below = inner(list[i].contents, x, y, npc);
      // A container that doesn't match is kept when something below it does, since the nested
      // edits need it as their parent.
      if (below.empty() && !itemMatches(list[i].item, x, y, npc, false)) continue;
      out.push_back(unchanged(list, i, false, 0, std::move(below)));
    }
    return out;
  }

  // Builds a change that alters nothing. The name is worked out from the item's position in its
  // whole list, so pass the full list and not just the matches. Contents are left out of old and
  // now; only the matching ones appear, as inner edits.
  static TItemEdit unchanged(const std::vector<TItemTree>& list, size_t i, bool top, TRegionID region,
                             std::vector<TItemEdit> below) {
    TItemEdit e;
    e.op = TEditOp::change;
    e.name = itemNameIn(list, i, top, region);
    e.old = TItemTree{list[i].item, list[i].xyData, {}};
    e.now = e.old;
    e.toX = e.name.x;
    e.toY = e.name.y;
    e.inner = std::move(below);
    return e;
  }

 private:
  const TQuery& q_;
  const uint32_t kinds_;
};

// Appends to out rather than replacing it, so a key given twice accepts the values of both words.
// Ranges read before a bad piece stay in out when this fails.
bool parseRanges(const std::string& key, const std::string& values, bool hex, int64_t max, TQuery::TRanges& out,
                 std::string& why) {
  size_t start = 0;
  // The test is <= so that a piece after a closing comma is still looked at; after the last piece
  // start is size + 1, which ends the loop.
  while (start <= values.size()) {
    size_t comma = values.find(',', start);
    if (comma == std::string::npos) comma = values.size();
    const std::string one = values.substr(start, comma - start);
    const size_t dots = one.find("..");
    auto number = [&](const std::string& t) -> std::optional<int64_t> {
      if (hex) {
        std::optional<uint32_t> v = parseHexWord(t, 8, static_cast<uint32_t>(max));
        return v ? std::optional<int64_t>(*v) : std::nullopt;
      }
      return parseDecWord(t, 0, max);
    };
    // For "0A0..0AF" dots is 3: lo is read from "0A0" (160) and hi from "0AF" (175). Without dots
    // the whole piece is read once and serves as both ends.
    std::optional<int64_t> lo = number(one.substr(0, dots));
    std::optional<int64_t> hi = dots == std::string::npos ? lo : number(one.substr(dots + 2));
    // A range written backwards, such as 20..10, is refused rather than swapped.
    if (!lo || !hi || *hi < *lo) {
      why = key + "=" + values + ": \"" + one + "\" is not a " + (hex ? "hexadecimal" : "decimal") +
            " number or range (low..high) from 0 to " + (hex ? IntToHex(static_cast<uint32_t>(max), 3) : std::to_string(max));
      return false;
    }
    out.push_back({*lo, *hi});
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool parseQuery(const std::string& what, TQuery& query, std::string& why) {
  // Clears what the caller had in query. After a failure it may hold the words read so far and
  // should not be used.
  query = TQuery{};
  std::vector<TWord> words;
  if (!splitWords(what, words, why)) return false;
  for (const TWord& w : words) {
    const size_t eq = w.text.find('=');
    const std::string key = eq == std::string::npos ? w.text : w.text.substr(0, eq);
    const std::string values = eq == std::string::npos ? "" : w.text.substr(eq + 1);
    if (eq == std::string::npos || values.empty()) {
      why = "\"" + w.text + "\" is no query word (key=values, as shape=0B5 or quality=10..20)";
      return false;
    }
    bool ok = true;
    if (key == "shape") ok = parseRanges(key, values, true, NB_SHAPES - 1, query.shape, why);
    else if (key == "frame") ok = parseRanges(key, values, true, 0x1F, query.frame, why);
    else if (key == "quality") ok = parseRanges(key, values, false, 255, query.quality, why);
    else if (key == "lift") ok = parseRanges(key, values, false, 255, query.lift, why);
    else if (key == "region") ok = parseRanges(key, values, true, NB_REGIONS - 1, query.region, why);
    else if (key == "x") ok = parseRanges(key, values, true, WORLD_TILES - 1, query.x, why);
    else if (key == "y") ok = parseRanges(key, values, true, WORLD_TILES - 1, query.y, why);
    else if (key == "npc") ok = parseRanges(key, values, false, MAX_NPC, query.npc, why);
    else if (key == "kind") {
      size_t start = 0;
      while (ok && start <= values.size()) {
        size_t comma = values.find(',', start);
        if (comma == std::string::npos) comma = values.size();
        const std::string one = values.substr(start, comma - start);
        uint32_t bits = 0;
        for (const TKindName& k : KINDS)
          if (one == k.name) bits = k.bits;
        // An empty piece, as in "kind=static,", matches no name and is refused here too.
        if (bits == 0) {
          why = "kind=" + one + ": the kinds are static, item, container, egg, spellbook, barge, special, being, "
                "body, game and any";
          ok = false;
        }
        query.kinds |= bits;
        start = comma + 1;
      }
    } else {
      why = "\"" + key + "\" is no key of a query (shape, frame, quality, lift, kind, region, x, y, npc)";
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

TEditList findItems(const TQuery& query) {
  TEditList out;
  out.serpent = U7Files::isSerpent;
  TFinder finder(query);
  std::vector<TBufNPC> records(MAX_NPC + 1);
  for (TNpcID n = 0; n <= MAX_NPC; ++n) records[static_cast<size_t>(n)] = *getNPC(n);
  const std::vector<TReferent> bodyRefs = bodyRefsOf(records);
  std::set<TReferent> bodies(bodyRefs.begin(), bodyRefs.end());
  // Referent 0 marks an NPC without a body, as the last loop also takes it, so it must not count
  // as one.
  bodies.erase(0);
  for (TRegionID r = 0; r < NB_REGIONS; ++r) {
    if (!finder.wantsRegion(r)) continue;
    const std::string fixName = U7Files::staticDir + "U7IFIX" + IntToHex(r, 2);
    // With an npc key no static entry can match, so the file isn't even read.
    if (query.npc.empty() && FileExists(fixName)) {
      const std::vector<uint8_t> bytes = readWholeFile(fixName);
      TFlexView view;
      // The loop below indexes one list per chunk, so an archive with any other record count is
      // passed over; the region's game items are still searched.
      if (flexView(bytes, view) && view.count == CHUNKS_PER_REGION) {
        const TStaticLists lists = staticLists(view);
        for (int c = 0; c < CHUNKS_PER_REGION; ++c) {
          if (!lists[c]) continue;
          const std::vector<TFixItem>& list = *lists[c];
          for (size_t i = 0; i < list.size(); ++i) {
            const uint8_t chunk = static_cast<uint8_t>(c);
            const int32_t x = staticTileX(r, chunk, list[i]), y = staticTileY(r, chunk, list[i]);
            if (!finder.staticMatches(list[i], x, y)) continue;
            TStaticEdit e;
            e.op = TEditOp::change;
            e.old = e.now = {x, y, list[i].lift, list[i].shapeID};
            // Counts the byte-equal entries before this one, on top of the starting 1: the third
            // of three equal entries gets n = 3.
            for (size_t k = 0; k < i; ++k) e.n = static_cast<uint16_t>(e.n + (std::memcmp(&list[k], &list[i], sizeof list[i]) == 0));
            out.statics.push_back(e);
          }
        }
      }
    }
    // These items are tested with npc -1, which no npc key accepts, so reading the region would be
    // wasted work.
    if (query.npc.empty()) {
      const TRegionItems items = readRegionItems(r, bodies);
      for (const std::vector<TItemTree>& list : items)
        for (size_t i = 0; i < list.size(); ++i) {
          const int32_t x = itemTileX(r, list[i].item), y = itemTileY(r, list[i].item);
          std::vector<TItemEdit> below = finder.inner(list[i].contents, x, y, -1);
          if (below.empty() && !finder.itemMatches(list[i].item, x, y, -1, false)) continue;
          out.items.push_back(TFinder::unchanged(list, i, true, r, std::move(below)));
        }
    }
  }
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    const TReferent ref = bodyRefs[static_cast<size_t>(n)];
    if (ref == 0) continue;
    std::optional<TItemTree> body = readBody(ref);
    if (!body) continue;
    const int32_t x = bodyTileX(body->item), y = bodyTileY(body->item);
    // The region key has to be checked again here, by the tile the body stands on, because this
    // loop goes by NPC and not by region.
    if (!finder.wantsRegion(static_cast<TRegionID>(regionOfTile(x, y)))) continue;
    std::vector<TItemEdit> below = finder.inner(body->contents, x, y, n);
    if (below.empty() && !finder.itemMatches(body->item, x, y, n, true)) continue;
    TBodyEdit e;
    e.npc = n;
    e.x = e.toX = x;
    e.y = e.toY = y;
    e.old = e.now = TItemTree{body->item, false, {}};
    e.inner = std::move(below);
    out.bodies.push_back(std::move(e));
  }
  return out;
}
