/*
 * Compares two game directories and builds the edit list that turns the old one into the new one.
 * diffGames opens each game into a TSide, picks the regions whose items may differ, reads those,
 * and hands both sides to TDiffer, which appends the edits file kind by file kind. The game
 * globals describe one game at a time, so whatever must outlast a switch is copied into the TSide.
 * TDiffer notes handled keys in done_, so that its last step takes just the files left over. Names
 * and anchors in the edits refer to the old list.
 */
#include "mods/WorldDiff.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "shell/Console.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

namespace {
// Upper bound for the product of the two unmatched middle lengths, 4194304: 2048 by 2048 entries
// still get a table, 2049 by 2048 do not. It also keeps the uint16_t cells from overflowing, since
// the shorter middle then has at most 2048 entries.
constexpr size_t LCS_CELLS = size_t{1} << 22;
}

// Pairs off the equal start and the equal end first and gives the quadratic table only the middle.
// For A B C against A C the start takes (0,0), the end takes (2,1), the middle of the second list
// is empty and no table is built.
std::vector<std::pair<size_t, size_t>> commonSubsequence(size_t n, size_t m,
                                                         const std::function<bool(size_t, size_t)>& eq) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t pre = 0;
  while (pre < n && pre < m && eq(pre, pre)) {
    out.emplace_back(pre, pre);
    ++pre;
  }
  size_t suf = 0;
  while (suf < n - pre && suf < m - pre && eq(n - 1 - suf, m - 1 - suf)) ++suf;
  const size_t a0 = pre, b0 = pre, N = n - suf - pre, M = m - suf - pre;
  if (N > 0 && M > 0 && N * M <= LCS_CELLS) {
    // L[i][j]: the longest common subsequence of a[a0 + i ..] and b[b0 + j ..].
    std::vector<uint16_t> L((N + 1) * (M + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint16_t& { return L[i * (M + 1) + j]; };
    // Filled from the last entries backwards, because a cell needs the cells after it. The extra
    // row N and column M stay 0 and stand for an exhausted list. The walk below can then run
    // forwards and give its pairs in ascending order.
    for (size_t i = N; i-- > 0;)
      for (size_t j = M; j-- > 0;)
        at(i, j) = eq(a0 + i, b0 + j) ? static_cast<uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < N && j < M;) {
      if (eq(a0 + i, b0 + j)) {
        out.emplace_back(a0 + i, b0 + j);
        ++i, ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // The common end goes in last to keep the pairs ascending, and it is given even when the middle
  // was too large for the table.
  for (size_t k = 0; k < suf; ++k) out.emplace_back(n - suf + k, m - suf + k);
  return out;
}

// ==== Items

namespace {

// itemNameIn counts by this test and diffItemList pairs by it, so a change here alters both.
// Inside a container X and Y do not count.
bool sameKey(const TRegItem& a, const TRegItem& b, bool top) {
  return a.shapeID == b.shapeID && getLift(a) == getLift(b) && (!top || (a.X == b.X && a.Y == b.Y));
}

TItemTree recordOnly(const TItemTree& t) { return TItemTree{t.item, t.xyData, {}}; }

}  // namespace

// Entries with equal keys are told apart by position: n rises by one for every earlier entry with
// the same key, so a name holds only for this list in this order.
TItemName itemNameIn(const std::vector<TItemTree>& list, size_t i, bool top, TRegionID region) {
  TItemName name;
  const TRegItem& it = list[i].item;
  if (top) {
    name.x = itemTileX(region, it);
    name.y = itemTileY(region, it);
  }
  name.shape = it.shapeID;
  name.lift = getLift(it);
  for (size_t k = 0; k < i; ++k)
    if (sameKey(list[k].item, it, top)) ++name.n;
  return name;
}

// Works in three passes: unchanged trees are matched, leftover entries with equal keys in the same
// gap become changes, and what remains is removed or added. Removals and changes come out first in
// the order of a, then additions in the order of b.
void diffItemList(const std::vector<TItemTree>& a, const std::vector<TItemTree>& b, bool top, TRegionID region,
                  std::vector<TItemEdit>& out) {
  auto matches =
      commonSubsequence(a.size(), b.size(), [&](size_t i, size_t j) { return sameTree(a[i], b[j], top); });
  // toA[j]: the item of a that b[j] is (matched, or changed in place), if any.
  std::vector<long> toA(b.size(), -1);
  std::vector<bool> kept(a.size(), false);
  for (auto [i, j] : matches) {
    toA[j] = static_cast<long>(i);
    kept[i] = true;
  }
  // Between two matches, an item of a and one of b with the same name key are the same item,
  // changed.
  std::vector<long> changedTo(a.size(), -1);
  size_t ai = 0, bj = 0;
  // One round more than there are matches, so that the entries after the last match form a gap
  // too.
  for (size_t m = 0; m <= matches.size(); ++m) {
    const size_t aEnd = m < matches.size() ? matches[m].first : a.size();
    const size_t bEnd = m < matches.size() ? matches[m].second : b.size();
    // Moves past each pairing so that pairs never cross. With keys P Q in a and Q P in b, P pairs
    // with the second entry of b, nothing is left for Q, and Q becomes a removal and an addition.
    size_t from = bj;
    for (size_t i = ai; i < aEnd; ++i)
      for (size_t j = from; j < bEnd; ++j)
        if (toA[j] < 0 && sameKey(a[i].item, b[j].item, top)) {
          toA[j] = static_cast<long>(i);
          changedTo[i] = static_cast<long>(j);
          from = j + 1;
          break;
        }
    ai = aEnd + 1;
    bj = bEnd + 1;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (kept[i]) continue;
    TItemEdit e;
    e.name = itemNameIn(a, i, top, region);
    if (changedTo[i] < 0) {
      e.op = TEditOp::remove;
      e.old = a[i];
    } else {
      const TItemTree& now = b[static_cast<size_t>(changedTo[i])];
      e.op = TEditOp::change;
      e.old = recordOnly(a[i]);
      e.now = recordOnly(now);
      // Top-level pairing demands equal X and Y, so these repeat the place in the name; inside a
      // container there is no tile and both are -1.
      e.toX = top ? itemTileX(region, now.item) : -1;
      e.toY = top ? itemTileY(region, now.item) : -1;
      diffItemList(a[i].contents, now.contents, false, region, e.inner);
    }
    out.push_back(std::move(e));
  }
  long anchor = -1;  // the item of a that the next added one follows
  for (size_t j = 0; j < b.size(); ++j) {
    if (toA[j] >= 0) {
      // An added item does not become the anchor, since anchors are named in a: with A in a and A
      // P Q in b, both P and Q are given after A.
      anchor = toA[j];
      continue;
    }
    TItemEdit e;
    e.op = TEditOp::add;
    if (top) {
      e.name.x = itemTileX(region, b[j].item);
      e.name.y = itemTileY(region, b[j].item);
    }
    e.name.shape = b[j].item.shapeID;
    e.name.lift = getLift(b[j].item);
    e.now = b[j];
    if (anchor >= 0) {
      e.place = TPlace::after;
      e.after = itemNameIn(a, static_cast<size_t>(anchor), top, region);
    }
    out.push_back(std::move(e));
  }
}

// ==== The two games

namespace {

// What one game is: its files and, read as needed, its items.
struct TSide {
  std::string dir;
  bool serpent = false;
  TGameFiles files;
  std::vector<TBufNPC> npcs;
  std::array<TRegionID, 4> buffered{};
  std::vector<TReferent> bodyRefs;
  std::map<TRegionID, TRegionItems> items;
  std::set<TRegionID> unsound;  // regions whose file (read for its items) is not a sound region file
  // Indexed by NPC number, nullopt where no body was read for the NPC; the whole vector stays
  // empty when the bodies need no comparing.
  std::vector<std::optional<TItemTree>> bodies;
  std::array<uint8_t, NB_SHAPES> classes{};

  // A missing file and an empty one look alike here; has() tells them apart. The span points into
  // files and lives no longer than they do.
  std::span<const uint8_t> bytes(const std::string& name) const {
    const TGameFile* f = files.find(name);
    return f ? std::span<const uint8_t>(f->bytes) : std::span<const uint8_t>();
  }
  bool has(const std::string& name) const { return files.find(name) != nullptr; }
  bool buffers(TRegionID r) const { return std::find(buffered.begin(), buffered.end(), r) != buffered.end(); }
};

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The result must already have the form fileKey gives, because done_ stores it unchanged and
// otherFiles compares it with keys made by fileKey. Region 16 with stem U7IFIX ends in 10.
std::string regionFileName(const char* dir, const char* stem, TRegionID r) { return std::string(dir) + "\\" + stem + IntToHex(r, 2); }

class TDiffer {
 public:
  TDiffer(TSide& oldSide, TSide& newSide, const std::set<TRegionID>& compared, TDiffResult& result)
      : o_(oldSide), n_(newSide), compared_(compared), r_(result), list_(result.list) {}

  void run();

 private:
  // A file carried whole when its bytes differ (or it is on one side only).
  void wholeFile(const std::string& key) {
    // A key absent on both sides yields nothing. Otherwise old is set only if the old game has the
    // file, now and bytes only if the new one has it, which tells a created file from a deleted
    // one.
    const TGameFile* a = o_.files.find(key);
    const TGameFile* b = n_.files.find(key);
    if ((!a && !b) || (a && b && sameBytes(a->bytes, b->bytes))) return;
    TFileEdit f;
    f.file = b ? b->name : a->name;
    if (a) f.old = sumOf(a->bytes);
    if (b) {
      f.now = sumOf(b->bytes);
      f.bytes = b->bytes;
    }
    list_.files.push_back(std::move(f));
  }
  void flexRecords(const std::string& key, const TFlexView& a, const TFlexView& b, uint32_t from,
                   const std::function<bool(uint32_t)>& skip);
  // Archives with different headers are not taken apart; the callers carry them whole. A missing
  // file is an empty span, which flexView refuses, so true also means that both games have the
  // file, as flexRecords needs.
  bool asFlex(const std::string& key, TFlexView& a, TFlexView& b) {
    return flexView(o_.bytes(key), a) && flexView(n_.bytes(key), b) && sameBytes(a.header(), b.header());
  }

  void mapSlots();
  void templates();
  void attributes();
  void names();
  void statics(TRegionID region);
  void npcRecords();
  void items();
  void otherFiles();

  TSide& o_;
  TSide& n_;
  const std::set<TRegionID>& compared_;  // the regions whose items are compared
  TDiffResult& r_;
  TEditList& list_;
  std::set<std::string> done_;  // the keys of the files handled so far
};

void TDiffer::flexRecords(const std::string& key, const TFlexView& a, const TFlexView& b, uint32_t from,
                          const std::function<bool(uint32_t)>& skip) {
  const std::string name = n_.files.find(key)->name;
  for (uint32_t i = from; i < a.count; ++i) {
    if (skip && skip(i)) continue;
    std::span<const uint8_t> x = a.record(i), y = b.record(i);
    if (sameBytes(x, y)) continue;
    TRecordEdit e;
    e.file = name;
    e.index = i;
    e.old = sumOf(x);
    e.now = sumOf(y);
    e.bytes.assign(y.begin(), y.end());
    list_.records.push_back(std::move(e));
  }
}

void TDiffer::mapSlots() {
  const std::string key = "STATIC\\U7MAP";
  done_.insert(key);
  std::span<const uint8_t> a = o_.bytes(key), b = n_.bytes(key);
  if (a.size() != MAP_BYTES || b.size() != MAP_BYTES) return wholeFile(key);
  for (uint32_t r = 0; r < NB_REGIONS; ++r)
    for (uint32_t c = 0; c < CHUNKS_PER_REGION; ++c) {
      const size_t at = (r * CHUNKS_PER_REGION + c) * 2;
      const TChunkID x = static_cast<TChunkID>(a[at] | a[at + 1] << 8), y = static_cast<TChunkID>(b[at] | b[at + 1] << 8);
      if (x != y) list_.slots.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(c), x, y, 0});
    }
}

void TDiffer::templates() {
  const std::string key = "STATIC\\U7CHUNKS";
  done_.insert(key);
  std::span<const uint8_t> a = o_.bytes(key), b = n_.bytes(key);
  if (a.size() != CHUNKS_BYTES || b.size() != CHUNKS_BYTES) return wholeFile(key);
  for (uint32_t t = 0; t < NB_CHUNK_TEMPLATES; ++t) {
    const size_t base = t * sizeof(TChunk);
    if (std::memcmp(a.data() + base, b.data() + base, sizeof(TChunk)) == 0) continue;
    for (uint8_t y = 0; y < 16; ++y)
      for (uint8_t x = 0; x < 16; ++x) {
        // Two bytes a tile, row by row: the tile at x 3, y 2 is number 35 and lies 70 bytes into
        // its template.
        const size_t at = base + (y * 16u + x) * 2;
        const TShapeID p = static_cast<TShapeID>(a[at] | a[at + 1] << 8), q = static_cast<TShapeID>(b[at] | b[at + 1] << 8);
        if (p != q) list_.tiles.push_back({static_cast<TChunkID>(t), x, y, p, q, 0});
      }
  }
}

void TDiffer::attributes() {
  const std::string tfa = "STATIC\\TFA.DAT", wgt = "STATIC\\WGTVOL.DAT", dims = "STATIC\\SHPDIMS.DAT";
  auto modelled = [&](const std::string& key, uint32_t size) {
    done_.insert(key);
    if (o_.bytes(key).size() == size && n_.bytes(key).size() == size) return true;
    wholeFile(key);
    return false;
  };
  const bool t = modelled(tfa, TFA_FILE_SIZE), w = modelled(wgt, WGTVOL_BYTES), d = modelled(dims, SHPDIMS_BYTES);
  // A file already carried whole is given to both sides as an empty span, so shapeAttrs leaves its
  // fields at their defaults in a and b, and no field edits arise beside the file edit.
  auto span = [](const TSide& s, const std::string& key, bool use) { return use ? s.bytes(key) : std::span<const uint8_t>(); };
  for (TShapeType shape = 0; shape < NB_SHAPES; ++shape) {
    const TShapeAttrs a = shapeAttrs(shape, span(o_, tfa, t), span(o_, wgt, w), span(o_, dims, d));
    const TShapeAttrs b = shapeAttrs(shape, span(n_, tfa, t), span(n_, wgt, w), span(n_, dims, d));
    if (a == b) continue;
    for (const TAttrFieldDef* f : attrFieldsFor(shape)) {
      std::string x = attrFieldText(f, a), y = attrFieldText(f, b);
      if (x != y) list_.attrs.push_back({shape, f, x, y, 0});
    }
  }
}

namespace {
// A name record: its characters and one closing zero byte, no other zero byte.
bool nameRecord(std::span<const uint8_t> rec) {
  // The search stops short of the last byte, so finding nothing returns the position of that byte.
  // The letters axe and a zero pass, as does a lone zero; a second zero or an empty record fails.
  return !rec.empty() && rec.back() == 0 && std::find(rec.begin(), rec.end() - 1, 0) == rec.end() - 1;
}
}  // namespace

void TDiffer::names() {
  const std::string key = "STATIC\\TEXT.FLX";
  done_.insert(key);
  TFlexView a, b;
  if (!asFlex(key, a, b)) return wholeFile(key);
  // A record counts as a name only if it is one in both games. flexRecords below skips by the same
  // test, so a differing record is listed once, as a name or as bytes.
  auto isName = [&](uint32_t i) { return i < NB_SHAPES && nameRecord(a.record(i)) && nameRecord(b.record(i)); };
  for (uint32_t i = 0; i < std::min<uint32_t>(a.count, NB_SHAPES); ++i) {
    if (!isName(i)) continue;
    std::span<const uint8_t> x = a.record(i), y = b.record(i);
    if (sameBytes(x, y)) continue;
    list_.names.push_back({static_cast<TShapeType>(i), {x.begin(), x.end() - 1}, {y.begin(), y.end() - 1}, 0});
  }
  flexRecords(key, a, b, 0, isName);
}

void TDiffer::statics(TRegionID region) {
  const std::string key = regionFileName("STATIC", "U7IFIX", region);
  done_.insert(key);
  TFlexView a, b;
  if (!asFlex(key, a, b) || a.count != CHUNKS_PER_REGION) return wholeFile(key);
  if (sameBytes(a.bytes, b.bytes)) return;
  const TStaticLists la = staticLists(a), lb = staticLists(b);
  for (int cc = 0; cc < CHUNKS_PER_REGION; ++cc) {
    const uint8_t c = static_cast<uint8_t>(cc);
    // staticLists gives no list for a record that is not a whole number of entries. Such a chunk
    // goes as one raw record, and the skip function passes over the other chunks.
    if (!la[c] || !lb[c]) {
      flexRecords(key, a, b, 0, [c](uint32_t i) { return i != c; });
    } else {
      const std::vector<TFixItem>& x = *la[c];
      const std::vector<TFixItem>& y = *lb[c];
      auto same = [](const TFixItem& p, const TFixItem& q) { return std::memcmp(&p, &q, sizeof p) == 0; };
      auto entry = [&](const TFixItem& e) {
        return TStaticEntry{staticTileX(region, c, e), staticTileY(region, c, e), e.lift, e.shapeID};
      };
      // Tells which of several identical entries is meant, counted from 1: in P Q P the last P has
      // number 2.
      auto nOf = [&](size_t i) {
        uint16_t n = 1;
        for (size_t k = 0; k < i; ++k) n = static_cast<uint16_t>(n + same(x[k], x[i]));
        return n;
      };
      auto matches = commonSubsequence(x.size(), y.size(), [&](size_t i, size_t j) { return same(x[i], y[j]); });
      std::vector<bool> kept(x.size(), false);
      std::vector<long> toX(y.size(), -1);
      for (auto [i, j] : matches) {
        kept[i] = true;
        toX[j] = static_cast<long>(i);
      }
      for (size_t i = 0; i < x.size(); ++i)
        if (!kept[i]) {
          TStaticEdit e;
          e.op = TEditOp::remove;
          e.old = entry(x[i]);
          e.n = nOf(i);
          list_.statics.push_back(e);
        }
      long anchor = -1;
      for (size_t j = 0; j < y.size(); ++j) {
        if (toX[j] >= 0) {
          anchor = toX[j];
          continue;
        }
        TStaticEdit e;
        e.op = TEditOp::add;
        e.now = entry(y[j]);
        // The anchor is an entry of the old list. From P Q to P R Q, R is placed after P with
        // afterN 1; an entry ahead of every kept one is placed first.
        e.place = anchor < 0 ? TPlace::first : TPlace::after;
        if (anchor >= 0) {
          e.after = entry(x[static_cast<size_t>(anchor)]);
          e.afterN = nOf(static_cast<size_t>(anchor));
        }
        list_.statics.push_back(e);
      }
    }
  }
}

void TDiffer::npcRecords() {
  const std::string key = "GAMEDAT\\U7NBUF.DAT";
  done_.insert(key);
  std::span<const uint8_t> a = o_.bytes(key), b = n_.bytes(key);
  if (a.size() != NBUF_BYTES || b.size() != NBUF_BYTES) return wholeFile(key);
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    TBufNPC work = o_.npcs[static_cast<size_t>(n)];
    TBufNPC target = n_.npcs[static_cast<size_t>(n)];
    // The reference says where the body lies in the item buffer, so it is made equal and a
    // difference in it alone gives no edit.
    target.ref = work.ref;  // layout
    if (std::memcmp(&work, &target, sizeof work) == 0) continue;
    for (const TNpcFieldDef* f : npcFieldsFor(n)) {
      std::string x = npcFieldText(f, work), y = npcFieldText(f, target);
      if (x == y) continue;
      list_.npcs.push_back({n, f, x, y, 0});
      std::string why;
      const bool text = npcFieldIsText(f);
      // The edit is applied to the working copy at once, so a later field that shares bytes with
      // this one is compared as it stands after the edit. Text loses its first and last character
      // here: of six, the middle four are set.
      setNpcField(f, work, text ? y.substr(1, y.size() - 2) : y, text, why);
    }
  }
}

void TDiffer::items() {
  const std::string ibuf = "GAMEDAT\\U7IBUF.DAT", node = "GAMEDAT\\ITEMNODE.DAT", nbuf = "GAMEDAT\\U7NBUF.DAT";
  // Claimed without an edit, so that otherFiles does not carry the two buffer files; what they
  // hold is compared as items below.
  done_.insert(ibuf);
  done_.insert(node);
  const bool bufferSame = sameBytes(o_.bytes(ibuf), n_.bytes(ibuf)) && sameBytes(o_.bytes(node), n_.bytes(node));
  if (o_.buffered != n_.buffered)
    r_.notes.push_back("The games hold other regions in the item buffer: their items are compared region by region");
  for (TRegionID r = 0; r < NB_REGIONS; ++r) {
    const std::string key = regionFileName("GAMEDAT", "U7IREG", r);
    done_.insert(key);
    const bool oldBuf = o_.buffers(r), newBuf = n_.buffers(r);
    // A copy that the game does not read while the buffer holds the region; a file of a region
    // the buffer holds in neither game that one side lacks.
    if ((oldBuf && newBuf) || (!oldBuf && !newBuf && (!o_.has(key) || !n_.has(key)))) wholeFile(key);
    // True when just one game has the region in its buffer and the other has no file for it, so
    // that only one side has items to read.
    if ((!oldBuf && !o_.has(key)) != (!newBuf && !n_.has(key)) && (oldBuf || newBuf))
      r_.notes.push_back("Region " + IntToHex(r, 2) + " has no item file on one side: its items are not compared");
    if (!compared_.count(r)) continue;
    // A region file that is not sound on either side goes whole: its items are not what an
    // edit could be checked against.
    if (o_.unsound.count(r) || n_.unsound.count(r)) {
      wholeFile(key);
      continue;
    }
    // Both maps hold this region because diffGames fills the compared set and the list given to
    // readSideItems together; at() throws if the two ever part.
    const TRegionItems& a = o_.items.at(r);
    const TRegionItems& b = n_.items.at(r);
    // Lists are compared chunk by chunk, so an item that moved to another chunk is a removal here
    // and an addition there.
    for (int c = 0; c < CHUNKS_PER_REGION; ++c) diffItemList(a[c], b[c], true, r, list_.items);
  }
  const bool bodiesSame = bufferSame && sameBytes(o_.bytes(nbuf), n_.bytes(nbuf));
  if (bodiesSame || o_.bodies.empty() || n_.bodies.empty()) return;
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    const std::optional<TItemTree>& a = o_.bodies[static_cast<size_t>(n)];
    const std::optional<TItemTree>& b = n_.bodies[static_cast<size_t>(n)];
    if (a.has_value() != b.has_value()) {
      r_.notes.push_back("NPC " + std::to_string(n) + " has a body in only one of the games: it is not carried");
      continue;
    }
    if (!a || sameTree(*a, *b, true)) continue;
    TBodyEdit e;
    e.npc = n;
    e.old = recordOnly(*a);
    e.now = recordOnly(*b);
    e.x = bodyTileX(a->item);
    e.y = bodyTileY(a->item);
    e.toX = bodyTileX(b->item);
    e.toY = bodyTileY(b->item);
    diffItemList(a->contents, b->contents, false, 0, e.inner);
    list_.bodies.push_back(std::move(e));
  }
}

void TDiffer::otherFiles() {
  std::set<std::string> keys;
  for (const auto& [k, f] : o_.files.files) keys.insert(k);
  for (const auto& [k, f] : n_.files.files) keys.insert(k);
  for (const std::string& key : keys) {
    if (done_.count(key)) continue;
    const TGameFile* a = o_.files.find(key);
    const TGameFile* b = n_.files.find(key);
    if (a && b && sameBytes(a->bytes, b->bytes)) continue;
    TFlexView x, y;
    if (a && b && asFlex(key, x, y)) {
      flexRecords(key, x, y, 0, nullptr);
      continue;
    }
    wholeFile(key);
  }
}

// otherFiles must stay last, because it takes the keys that the steps before it have not put into
// done_.
void TDiffer::run() {
  mapSlots();
  templates();
  attributes();
  names();
  for (TRegionID r = 0; r < NB_REGIONS; ++r) statics(r);
  items();
  npcRecords();
  otherFiles();
}

// Opens a game for reading its items: its directories, shape classes and item buffer directory.
void openSide(TSide& side) {
  TQuietConsole quiet;
  setmainDir(side.dir);
  side.serpent = U7Files::isSerpent;
  side.files = readGameFiles(U7Files::mainDir);
  startTFA();
  startIRegFile();
  for (int i = 0; i < 4; ++i) side.buffered[i] = IRegFile::itemNode.regionIDs[i];
  for (TShapeType s = 0; s < NB_SHAPES; ++s) side.classes[s] = getShapeClass(s);
  std::span<const uint8_t> nbuf = side.bytes("GAMEDAT\\U7NBUF.DAT");
  side.npcs.assign(MAX_NPC + 1, TBufNPC{});
  if (nbuf.size() == NBUF_BYTES) std::memcpy(side.npcs.data(), nbuf.data(), nbuf.size());
}

// Reads the items that must be compared: regions whose item state may differ, and the bodies.
void readSideItems(TSide& side, const std::vector<TRegionID>& regions, bool bodies) {
  TQuietConsole quiet;
  // The game is opened again because the other one may have been opened since, and the item
  // readers work on the game set last.
  setmainDir(side.dir);
  startTFA();
  startIRegFile();
  side.bodyRefs = bodyRefsOf(side.npcs);
  std::set<TReferent> refs(side.bodyRefs.begin(), side.bodyRefs.end());
  refs.erase(0);
  for (TRegionID r : regions) {
    // A region file held whole already is read from memory; the cursor reads the buffer, and a
    // file that is not sound (it reports what is wrong).
    const TGameFile* f = side.buffers(r) ? nullptr : side.files.find(regionFileName("GAMEDAT", "U7IREG", r));
    TRegionItems& items = side.items[r];
    if (f && !regionItemsOfFile(f->bytes, items)) side.unsound.insert(r);
    if (!f || side.unsound.count(r)) items = readRegionItems(r, refs);
  }
  if (!bodies) return;
  side.bodies.assign(MAX_NPC + 1, std::nullopt);
  for (size_t n = 0; n < side.bodyRefs.size(); ++n)
    if (side.bodyRefs[n] != 0) side.bodies[n] = readBody(side.bodyRefs[n]);
}

}  // namespace

TDiffResult diffGames(const std::string& newDir, const std::string& oldDir, std::string& refusal) {
  TDiffResult result;
  TSide o, n;
  o.dir = oldDir;
  n.dir = newDir;
  openSide(n);
  openSide(o);
  if (o.serpent != n.serpent) {
    refusal = "The games are of different editions: " + std::string(n.serpent ? "Serpent Isle" : "The Black Gate") +
              " and " + (o.serpent ? "Serpent Isle" : "The Black Gate");
    return result;
  }
  result.list.serpent = n.serpent;
  // The regions whose items are read: every one whose item state may differ.
  const std::string ibuf = "GAMEDAT\\U7IBUF.DAT", node = "GAMEDAT\\ITEMNODE.DAT", nbuf = "GAMEDAT\\U7NBUF.DAT";
  const bool bufferSame = sameBytes(o.bytes(ibuf), n.bytes(ibuf)) && sameBytes(o.bytes(node), n.bytes(node));
  std::vector<TRegionID> regions;
  std::set<TRegionID> compared;
  for (TRegionID r = 0; r < NB_REGIONS; ++r) {
    const std::string key = regionFileName("GAMEDAT", "U7IREG", r);
    const bool ob = o.buffers(r), nb = n.buffers(r);
    // Three cases: held by both buffers, a region is compared if the buffer files differ; held by
    // one, if the other game has a file for it; held by neither, if both files exist and differ.
    if (ob && nb ? !bufferSame
                 : ob || nb ? (ob || o.has(key)) && (nb || n.has(key))
                            : o.has(key) && n.has(key) && !sameBytes(o.bytes(key), n.bytes(key))) {
      regions.push_back(r);
      compared.insert(r);
    }
  }
  const bool bodies = !(bufferSame && sameBytes(o.bytes(nbuf), n.bytes(nbuf)));
  readSideItems(o, regions, bodies);
  readSideItems(n, regions, bodies);
  for (const std::string& s : n.files.skipped) result.notes.push_back("Not compared: " + s + " (a link or no file)");
  TDiffer(o, n, compared, result).run();
  // The lambdas own copies, since o and n are gone once this returns. The mask keeps the index
  // within 0 to 1023: 0x401 looks up entry 1.
  const std::array<uint8_t, NB_SHAPES> before = o.classes, after = n.classes;
  result.classes.before = [before](TShapeType s) { return before[s & 0x3FF]; };
  result.classes.after = [after](TShapeType s) { return after[s & 0x3FF]; };
  return result;
}
