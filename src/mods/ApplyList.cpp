/*
 * Applies an edit list to the game in two stages: a check that compares each edit with what the
 * game holds and collects conflicts, then a write that runs only if there were none. The check
 * builds its plans in copies (attributes, names, templates, map regions, static lists, NPC
 * records), and the write takes its values from those plans. Edits that an operation may refuse go
 * through a file batch that can be dropped whole; the rest follow once the batch is committed. The
 * check must therefore come first on the same TApplier, since the write looks up file names and
 * plans that only the check fills in.
 */
#include "mods/ApplyList.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "mods/ApplyItems.h"
#include "mods/ListText.h"
#include "mods/WorldModel.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

// Walks the name one part at a time, so that a link or a missing directory is found at the level
// where it stands. For STATIC\SHAPES.VGA the first round requires STATIC to be a directory and the
// second looks at the file itself. Returns the DOS name under mainDir, or nothing with the reason
// in why. With mayBeMissing only the last part may be absent; its directories must still exist.
std::optional<std::string> gameFileOf(const std::string& relative, bool mayBeMissing, std::string& why) {
  if (programOwnFile(relative)) {
    why = "the program's own files and scratch files are never part of a list";
    return std::nullopt;
  }
  std::string dos = U7Files::mainDir;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('\\', start);
    const bool last = end == std::string::npos;
    dos += relative.substr(start, last ? std::string::npos : end - start);
    std::optional<fs::path> at = dosResolve(dos);
    std::error_code ec;
    // symlink_status looks at the entry itself; a plain status call would follow the link and the
    // test below could not see it. A name that did not resolve gets an empty status, which is
    // neither a directory nor a regular file.
    const fs::file_status st = at ? fs::symlink_status(*at, ec) : fs::file_status{};
    if (at && fs::is_symlink(st)) {
      why = "the game holds a link in the place of " + dos.substr(U7Files::mainDir.size()) + ": nothing is written through it";
      return std::nullopt;
    }
    if (last) {
      if (!at && !mayBeMissing) {
        why = "the game has no such file";
        return std::nullopt;
      }
      if (at && !fs::is_regular_file(st)) {
        why = "it is no file in the game";
        return std::nullopt;
      }
      return dos;
    }
    if (!at || !fs::is_directory(st)) {
      why = "the game has no directory " + dos.substr(U7Files::mainDir.size());
      return std::nullopt;
    }
    dos += "\\";
    start = end + 1;
  }
}

namespace {

// Gives size and checksum joined by a colon, so a file of 1200 bytes starts with "1200:". An
// absent sum stands for an absent file.
std::string sumText(const std::optional<TSum>& s) {
  return s ? std::to_string(s->size) + ":" + crcText(s->crc) : "no such file";
}

// Frames of the shapes of SHAPES.VGA as the list leaves it.
class TShapeFrames {
 public:
  // Keeps pointers into the list's record bytes, so the list must outlive this object. If two
  // edits name the same shape the later one stands here, but checkRecords reports that as a
  // conflict anyway.
  explicit TShapeFrames(const TEditList& list) {
    for (const TRecordEdit& r : list.records)
      if (fileKey(r.file) == "STATIC\\SHAPES.VGA" && r.index < NB_SHAPES) replaced_[r.index] = &r.bytes;
  }
  // Frames count from 0, so a shape with 4 frames has frames 0 to 3, and a shape with a count of 0
  // has none. Counts are kept per shape, which saves reading a header again for each edit that
  // uses the shape.
  bool has(TShapeID id) {
    const TShapeType shape = shapeOf(id);
    auto known = counts_.find(shape);
    if (known == counts_.end()) known = counts_.emplace(shape, count(shape)).first;
    return frameOf(id) < known->second;
  }

 private:
  uint32_t count(TShapeType shape) {
    // A replaced shape is counted from the list's bytes, because edits may use frames that only
    // the new record brings. Other shapes are counted from the game's archive, opened at the first
    // need.
    if (auto r = replaced_.find(shape); r != replaced_.end())
      return frameCountOf(shape, *r->second, static_cast<uint32_t>(r->second->size()));
    if (!shapes_.isOpen()) shapes_.init("SHAPES.VGA", 'F');
    if (shape >= shapes_.getCount()) return 0;
    MemBlock head;
    uint32_t size = 0;
    shapes_.getHeader(shape, head, size);
    return frameCountOf(shape, head.span(), size);
  }
  std::map<TShapeType, const std::vector<uint8_t>*> replaced_;
  std::map<TShapeType, uint32_t> counts_;
  TFlxFile shapes_;
};

// The attribute files, read once and checked in size.
struct TAttrFiles {
  std::vector<uint8_t> tfa, wgtvol, shpdims;
  // The sizes must match exactly before shapeAttrs is given these buffers. Problems are reported
  // under the line passed in, which is that of the first attribute edit.
  bool read(std::vector<TListProblem>& problems, int line) {
    auto load = [&](const char* name, uint32_t size, std::vector<uint8_t>& out) {
      std::optional<DosFile> f = DosFile::tryOpen(U7Files::staticDir + name, DosFile::Mode::readOnly);
      if (f && f->size() == size) {
        out.resize(size);
        f->read(out.data(), size);
        return true;
      }
      problems.push_back({line, std::string("the game's STATIC\\") + name + " is missing or not of its size"});
      return false;
    };
    const bool t = load("TFA.DAT", TFA_FILE_SIZE, tfa);  // each missing file is named
    const bool w = load("WGTVOL.DAT", WGTVOL_BYTES, wgtvol);
    const bool d = load("SHPDIMS.DAT", SHPDIMS_BYTES, shpdims);
    return t && w && d;
  }
};

// The edits planned for one chunk's static list. Every index in it refers to pre, the list as the
// game holds it, and pre itself is never changed: places found for one edit stay right whatever
// other edits remove or add. The new list is put together only in TApplier::write.
struct TStaticPlan {
  std::vector<TFixItem> pre;
  std::vector<bool> removed;
  // Line of the edit that took the entry with the same index in pre, or 0 while it is free.
  std::vector<int> usedBy;
  struct TInsert {
    long after;  // pre index, -1 first, LONG_MAX last
    TFixItem entry;
    int line;
  };
  std::vector<TInsert> inserts;
  std::vector<std::pair<size_t, TFixItem>> changes;
  bool known = false;
  // The first edit that needed this chunk; named when a refusal or a full list cannot be laid to
  // one addition.
  int line = 0;
};

// Packs the tile's place in its chunk into one byte, x in the high four bits and y in the low
// four: x 5 and y 12 give 0x5C. The entry starts zeroed because checkStatics compares whole
// entries by their bytes.
TFixItem fixEntry(const TStaticEntry& e) {
  TFixItem f{};
  f.XY = static_cast<uint8_t>(tileInChunk(e.x) << 4 | tileInChunk(e.y));
  f.lift = e.lift;
  f.shapeID = e.shape;
  return f;
}

std::string staticText(const TStaticEntry& e, uint16_t n) {
  return tileText(e.x) + " " + tileText(e.y) + " " + shapeText(e.shape) + " " + std::to_string(e.lift) +
         (n > 1 ? " n=" + std::to_string(n) : "");
}

// Holds the plans between check, write and writeAfter, which must be called in that order. It
// keeps references to the list and to the caller's problem vector, so both must outlive it.
class TApplier {
 public:
  TApplier(const TEditList& list, std::vector<TListProblem>& problems) : list_(list), problems_(problems), frames_(list) {}

  void check();
  // What the operations may refuse: inside a file batch.
  bool write(TListProblem& failure);
  // What no operation refuses, once the batch is written: the templates, the map slots and the
  // NPC records (whose files the modules hold open from the start), and the files that the list
  // creates or removes.
  void writeAfter();

 private:
  void conflict(int line, const std::string& text, const std::string& brief = {}) {
    problems_.push_back({line, text, brief});
  }
  void checkFiles();
  // Whether the list's edits of what a file holds write that file.
  bool editedInPart(const std::string& key) const;
  void checkRecords();
  void checkAttrs();
  void checkTemplates();
  void checkStatics();
  void checkNpcs();
  TStaticPlan* staticPlan(TRegionID region, uint8_t chunk, int line);
  // Reports the conflict itself; a caller that gets false only has to leave the edit out of its
  // plan.
  bool frameOk(TShapeID id, int line) {
    if (frames_.has(id)) return true;
    conflict(line, shapeText(id) + ": the shape has no frame " + IntToHex(frameOf(id), 2) + " in SHAPES.VGA",
             MSG_NO_SUCH_FRAME);
    return false;
  }

  const TEditList& list_;
  std::vector<TListProblem>& problems_;
  TShapeFrames frames_;
  std::map<std::string, std::string> fileNames_;    // list name -> the DOS name to write
  std::set<std::string> wholeFiles_;                // the files carried whole
  std::map<std::pair<std::string, uint32_t>, int> records_;  // archive record -> its line
  std::map<TShapeType, TShapeAttrs> attrs_;         // shapes whose attributes change: the new ones
  TAttrFiles attrFiles_;
  std::map<TShapeType, std::vector<uint8_t>> names_;  // shape -> new name record
  std::map<TChunkID, TChunk> templates_;            // changed templates
  std::map<TRegionID, TRegion> regions_;            // changed regions of the map
  // Keyed by region and by the chunk's number in it, counted row by row. Being a map, it does not
  // move its entries, so pointers handed out by staticPlan stay valid while further chunks are
  // added.
  std::map<std::pair<TRegionID, uint8_t>, TStaticPlan> statics_;
  std::map<TNpcID, TBufNPC> npcs_;
  TItemApplier items_;
};

// Finds clashes between a file carried whole and edits of its contents. One item edit can touch
// several files: the item buffer and its node file, the U7IREG file of the region it is named in
// and, when it moves, that of the region it goes to.
bool TApplier::editedInPart(const std::string& key) const {
  auto regionFile = [&](const char* stem, TRegionID r) { return key == std::string(stem) + IntToHex(r, 2); };
  if (key == "STATIC\\U7MAP") return !list_.slots.empty();
  if (key == "STATIC\\U7CHUNKS") return !list_.tiles.empty();
  if (key == "STATIC\\TEXT.FLX") return !list_.names.empty();
  if (key == "GAMEDAT\\U7NBUF.DAT") return !list_.npcs.empty();
  if (key == "GAMEDAT\\U7IBUF.DAT" || key == "GAMEDAT\\ITEMNODE.DAT") return !list_.items.empty() || !list_.bodies.empty();
  for (const TAttrEdit& a : list_.attrs) {
    const TAttrFile f = attrFieldFile(a.field);
    if (key == (f == TAttrFile::tfa ? "STATIC\\TFA.DAT" : f == TAttrFile::wgtvol ? "STATIC\\WGTVOL.DAT" : "STATIC\\SHPDIMS.DAT"))
      return true;
  }
  for (const TStaticEdit& e : list_.statics)
    for (const TStaticEntry* at : {&e.old, &e.now})
      if (regionFile("STATIC\\U7IFIX", static_cast<TRegionID>(regionOfTile(at->x, at->y)))) return true;
  for (const TItemEdit& e : list_.items)
    if (regionFile("GAMEDAT\\U7IREG", static_cast<TRegionID>(regionOfTile(e.name.x, e.name.y))) ||
        (e.toX >= 0 && regionFile("GAMEDAT\\U7IREG", static_cast<TRegionID>(regionOfTile(e.toX, e.toY)))))
      return true;
  return false;
}

void TApplier::checkFiles() {
  for (const TFileEdit& f : list_.files) {
    std::string why;
    // The file may be missing here, since an edit without an old sum creates it.
    std::optional<std::string> dos = gameFileOf(f.file, true, why);
    if (!dos) {
      conflict(f.line, "file " + f.file + ": " + why);
      continue;
    }
    const std::string key = fileKey(f.file);
    if (fileNames_.count(key)) {
      conflict(f.line, "file " + f.file + ": the list carries it twice");
      continue;
    }
    std::optional<TSum> found;
    if (FileExists(*dos)) found = sumOf(readWholeFile(*dos));
    // Both sides are optional, and two empty ones are equal: a file to be created must not exist
    // yet, and one to be replaced or removed must exist with the expected size and checksum.
    if (found != f.old) conflict(f.line, "file " + f.file + ": expected " + sumText(f.old) + ", found " + sumText(found));
    if (editedInPart(key))
      conflict(f.line, "file " + f.file + ": the list also edits what it holds, which carrying it whole would undo");
    fileNames_[key] = *dos;
    wholeFiles_.insert(key);
  }
}

// Relies on checkFiles having filled wholeFiles_. Each archive is read once and kept for the other
// records of the same file.
void TApplier::checkRecords() {
  std::map<std::string, std::vector<uint8_t>> archives;
  for (const TRecordEdit& r : list_.records) {
    std::string why;
    const std::string what = "record " + IntToHex(r.index, 4) + " of " + r.file;
    std::optional<std::string> dos = gameFileOf(r.file, false, why);
    if (!dos) {
      conflict(r.line, what + ": " + why);
      continue;
    }
    const std::string key = fileKey(r.file);
    if (wholeFiles_.count(key)) {
      conflict(r.line, what + ": the list also carries the whole file");
      continue;
    }
    // Noted before the contents are compared, so that checkAttrs also sees a TEXT.FLX record that
    // the list replaces when it looks for names edited twice.
    if (!records_.emplace(std::make_pair(key, r.index), r.line).second) {
      conflict(r.line, what + ": the list replaces it twice");
      continue;
    }
    fileNames_[key] = *dos;
    auto it = archives.find(key);
    if (it == archives.end()) it = archives.emplace(key, readWholeFile(*dos)).first;
    TFlexView view;
    if (!flexView(it->second, view)) {
      conflict(r.line, what + ": the game's file is no sound Flex archive");
      continue;
    }
    if (r.index >= view.count) {
      conflict(r.line, what + ": the archive has " + std::to_string(view.count) + " records");
      continue;
    }
    const TSum found = sumOf(view.record(r.index));
    if (found != r.old) conflict(r.line, what + ": expected " + sumText(r.old) + ", found " + sumText(found));
  }
}

void TApplier::checkAttrs() {
  if (!list_.attrs.empty() && !attrFiles_.read(problems_, list_.attrs.front().line)) return;
  for (const TAttrEdit& a : list_.attrs) {
    // The first edit of a shape loads its attributes, and later ones work on the same copy. A
    // second edit of one field is thus checked against the result of the first: after a change
    // from 5 to 7, the next must expect 7.
    auto it = attrs_.find(a.shape);
    if (it == attrs_.end())
      it = attrs_.emplace(a.shape, shapeAttrs(a.shape, attrFiles_.tfa, attrFiles_.wgtvol, attrFiles_.shpdims)).first;
    const std::string found = attrFieldText(a.field, it->second);
    if (found != a.old) {
      conflict(a.line, "shape " + IntToHex(a.shape, 3) + " " + attrFieldName(a.field) + ": expected " + a.old +
                           ", found " + found);
      continue;
    }
    std::string why;
    // A quoted value loses its two quotation marks before it is set; the length test keeps a lone
    // quotation mark from being cut.
    std::string value = a.now.size() >= 2 && a.now.front() == '"' ? a.now.substr(1, a.now.size() - 2) : a.now;
    setAttrField(a.field, it->second, value, why);
  }
  if (list_.names.empty()) return;
  TFlxFile texts("TEXT.FLX", 'F');
  for (const TNameEdit& n : list_.names) {
    const std::string what = "shape " + IntToHex(n.shape, 3) + " name";
    if (records_.count({"STATIC\\TEXT.FLX", n.shape}) || names_.count(n.shape)) {
      conflict(n.line, what + ": the list replaces the name's record twice");
      continue;
    }
    if (n.shape >= texts.getCount()) {
      conflict(n.line, what + ": TEXT.FLX has no record for it");
      continue;
    }
    MemBlock rec;
    uint32_t size = 0;
    texts.getL(n.shape, rec, size);
    std::vector<uint8_t> found(rec.data(), rec.data() + size);
    std::vector<uint8_t> expected = n.old;
    // The record holds the text and a closing zero byte, while the list gives the text alone. The
    // zero is added on both the expected and the new side, so a record with other bytes after its
    // text does not match.
    expected.push_back(0);
    if (found != expected) {
      const bool name = !found.empty() && found.back() == 0;
      conflict(n.line, what + ": expected " + quotedBytes(n.old, true) + ", found " +
                           (name ? quotedBytes({found.data(), found.size() - 1}, true) : "a record that is no name"));
      continue;
    }
    std::vector<uint8_t> now = n.now;
    now.push_back(0);
    names_[n.shape] = now;
  }
}

// Works on copies of the templates and map regions, so a list that is refused leaves the open
// files' data alone. Several edits of one template or region build on each other in the same copy.
void TApplier::checkTemplates() {
  for (const TTileEdit& t : list_.tiles) {
    auto it = templates_.find(t.tmpl);
    if (it == templates_.end()) it = templates_.emplace(t.tmpl, *ChnkFile::chunksFile->get(t.tmpl)).first;
    const TShapeID found = it->second[t.y][t.x];
    if (found != t.old) {
      conflict(t.line, "tile " + IntToHex(t.tmpl, 3) + " " + IntToHex(t.x, 1) + " " + IntToHex(t.y, 1) + ": expected " +
                           shapeText(t.old) + ", found " + shapeText(found));
      continue;
    }
    if (frameOk(t.now, t.line)) it->second[t.y][t.x] = t.now;
  }
  for (const TSlotEdit& s : list_.slots) {
    auto it = regions_.find(s.region);
    if (it == regions_.end()) it = regions_.emplace(s.region, *RegsFile::regionsFile->get(s.region)).first;
    // A reference into the planned copy: the assignment at the end of the loop is what records the
    // edit.
    u16le& slot = it->second[s.chunk / CHUNKS_PER_ROW][s.chunk % CHUNKS_PER_ROW];
    if (slot != s.old) {
      // Turns region and chunk number back into world tiles for the message. The remainder by the
      // row length gives the column (x), the quotient gives the row (y).
      const int32_t x = (s.region % REGIONS_PER_ROW) * REGION_TILES + (s.chunk % CHUNKS_PER_ROW) * CHUNK_TILES;
      const int32_t y = (s.region / REGIONS_PER_ROW) * REGION_TILES + (s.chunk / CHUNKS_PER_ROW) * CHUNK_TILES;
      conflict(s.line, "slot " + tileText(x) + " " + tileText(y) + ": expected template " + IntToHex(s.old, 3) +
                           ", found " + IntToHex(slot, 3));
      continue;
    }
    slot = s.now;
  }
}

// Reads the chunk's list at the first call and hands out the same plan afterwards, so that all
// edits of a chunk gather in one place. Returns null, with the conflict reported, when the
// region's file is missing or the chunk's list is malformed.
TStaticPlan* TApplier::staticPlan(TRegionID region, uint8_t chunk, int line) {
  TStaticPlan& p = statics_[{region, chunk}];
  if (p.known) return &p;
  p.known = true;
  p.line = line;
  const std::string name = U7Files::staticDir + "U7IFIX" + IntToHex(region, 2);
  std::optional<std::string> dos;
  std::string why;
  if (!FileExists(name)) {
    conflict(line, "the game has no STATIC\\U7IFIX" + IntToHex(region, 2));
    return nullptr;
  }
  TIFixFile fix(region);
  // A length that is no multiple of the entry size would leave a remainder that the division below
  // drops, and writing the list back would then lose those bytes.
  if (fix.getCount() != CHUNKS_PER_REGION || fix.getSize(chunk) % FIXED_ENTRY != 0) {
    conflict(line, "the static list of the chunk in STATIC\\U7IFIX" + IntToHex(region, 2) + " is damaged");
    return nullptr;
  }
  MemBlock rec;
  uint16_t len = 0;
  fix.getItems(chunk % CHUNKS_PER_ROW, chunk / CHUNKS_PER_ROW, rec, len);
  p.pre.resize(len / FIXED_ENTRY);
  for (uint16_t i = 0; i < p.pre.size(); ++i) p.pre[i] = fixItemAt(rec, i);
  p.removed.assign(p.pre.size(), false);
  p.usedBy.assign(p.pre.size(), 0);
  return &p;
}

// Resolves each static edit to an index in the chunk's original list. Removals and changes mark
// that entry, and additions note the index they follow.
void TApplier::checkStatics() {
  auto keyOf = [](const TStaticEntry& e) {
    return std::make_pair(static_cast<TRegionID>(regionOfTile(e.x, e.y)),
                          static_cast<uint8_t>(chunkInRegion(e.y) * CHUNKS_PER_ROW + chunkInRegion(e.x)));
  };
  // Finds the n-th entry equal in all its bytes, counting from 1. With equal entries at 3 and 7,
  // n=1 gives 3 and n=2 gives 7; -1 means there are not so many.
  auto find = [](const TStaticPlan& p, const TStaticEntry& e, uint16_t n) {
    const TFixItem want = fixEntry(e);
    uint16_t seen = 0;
    for (size_t i = 0; i < p.pre.size(); ++i)
      if (std::memcmp(&p.pre[i], &want, sizeof want) == 0 && ++seen == n) return static_cast<long>(i);
    return -1L;
  };
  for (const TStaticEdit& e : list_.statics) {
    const TStaticEntry& named = e.op == TEditOp::add ? e.now : e.old;
    auto [region, chunk] = keyOf(named);
    TStaticPlan* p = staticPlan(region, chunk, e.line);
    if (!p) continue;
    if (e.op == TEditOp::add) {
      // The two ends have marks that no index can equal: -1 comes before entry 0 and LONG_MAX
      // after the last.
      long after = e.place == TPlace::first ? -1 : LONG_MAX;
      if (e.place == TPlace::after) {
        // An entry of another chunk cannot be followed, as each chunk has its own list; it ends in
        // the same conflict as one that was not found. An entry removed by an earlier line is
        // refused too.
        after = keyOf(e.after) == keyOf(e.now) ? find(*p, e.after, e.afterN) : -1;
        if (after < 0 || p->removed[static_cast<size_t>(after)]) {
          conflict(e.line, "static item " + staticText(e.after, e.afterN) +
                               ", which the addition follows: expected it there, found no such item");
          continue;
        }
      }
      if (frameOk(e.now.shape, e.line)) p->inserts.push_back({after, fixEntry(e.now), e.line});
      continue;
    }
    const long i = find(*p, e.old, e.n);
    if (i < 0) {
      conflict(e.line, "static item " + staticText(e.old, e.n) + ": expected it there, found no such item");
      continue;
    }
    const size_t at = static_cast<size_t>(i);
    // One edit for each original entry: a second one would name something that the first has
    // already changed or taken away.
    if (p->usedBy[at] != 0) {
      conflict(e.line, "static item " + staticText(e.old, e.n) + ": line " + std::to_string(p->usedBy[at]) +
                           " edits it already");
      continue;
    }
    p->usedBy[at] = e.line;
    if (e.op == TEditOp::remove) {
      p->removed[at] = true;
      continue;
    }
    if (!frameOk(e.now.shape, e.line)) continue;
    if (keyOf(e.now) == keyOf(e.old)) {
      p->changes.emplace_back(at, fixEntry(e.now));
      continue;
    }
    // Into another chunk: out of this list, onto the end of the other.
    p->removed[at] = true;
    auto [toRegion, toChunk] = keyOf(e.now);
    if (TStaticPlan* to = staticPlan(toRegion, toChunk, e.line)) to->inserts.push_back({LONG_MAX, fixEntry(e.now), e.line});
  }
  // Done after all edits, because a chunk may gain entries from changes that started in other
  // chunks, and removals make room wherever they stand in the list. The limit is in bytes, as the
  // length of a chunk's list is read into 16 bits.
  for (auto& [key, p] : statics_) {
    size_t count = 0;
    for (bool r : p.removed) count += r ? 0 : 1;
    count += p.inserts.size();
    if (count * FIXED_ENTRY >= 65535)
      conflict(p.inserts.empty() ? p.line : p.inserts.back().line,
               "the static list of the chunk would be full (" + std::to_string(count) + " entries)",
               "Static list of this chunk is full");
  }
}

// Edits of one NPC build on each other in a copy of its record, as with attributes. The copy is
// taken now and written only in writeAfter.
void TApplier::checkNpcs() {
  for (const TNpcEdit& n : list_.npcs) {
    auto it = npcs_.find(n.npc);
    if (it == npcs_.end()) it = npcs_.emplace(n.npc, *getNPC(n.npc)).first;
    const std::string found = npcFieldText(n.field, it->second);
    if (found != n.old) {
      conflict(n.line, "npc " + std::to_string(n.npc) + " " + npcFieldName(n.field) + ": expected " + n.old +
                           ", found " + found);
      continue;
    }
    std::string why;
    const bool text = npcFieldIsText(n.field);
    // Text values come quoted in the list and are set without their quotation marks.
    setNpcField(n.field, it->second, text ? n.now.substr(1, n.now.size() - 2) : n.now, text, why);
  }
}

// The order matters: checkRecords needs the whole files found by checkFiles, and checkAttrs needs
// the records found by checkRecords. A list for the other game or an unplaced stamp stops at once,
// since comparing its edits would only add noise.
void TApplier::check() {
  if (list_.serpent != U7Files::isSerpent) {
    conflict(1, std::string("the list is for ") + (list_.serpent ? "Serpent Isle" : "The Black Gate") +
                    ", the game is " + (U7Files::isSerpent ? "Serpent Isle" : "The Black Gate"));
    return;
  }
  if (list_.stamp) {
    conflict(1, "a stamp is placed with --at X Y, its top-left tile");
    return;
  }
  checkFiles();
  checkRecords();
  checkAttrs();
  checkTemplates();
  checkStatics();
  items_.check(list_.items, list_.bodies, [this](TShapeID id) { return frames_.has(id); }, problems_);
  checkNpcs();
  // Conflicts come out in the order of the list's lines; the stable sort keeps those of one line
  // in the order they were found.
  std::stable_sort(problems_.begin(), problems_.end(), [](const TListProblem& a, const TListProblem& b) { return a.line < b.line; });
}

// Runs inside the caller's batch and stops at the first refusal. It undoes nothing itself:
// applyEditList drops the batch and restores the modules' state.
bool TApplier::write(TListProblem& failure) {
  // Files that are there on both sides; new and removed ones come after the batch (writeFiles).
  for (const TFileEdit& f : list_.files)
    if (f.now && f.old) {
      const std::string& dos = fileNames_.at(fileKey(f.file));
      replaceFile(dos, f.bytes.data(), f.bytes.size());
    }
  for (const TRecordEdit& r : list_.records) {
    TFlxFile archive(fileNames_.at(fileKey(r.file)), 'F');
    if (!archive.replace(r.index, r.bytes)) {
      failure = {r.line, "the archive refused the record"};
      return false;
    }
  }
  for (const auto& [shape, a] : attrs_) {
    // The attribute buffers still hold the values read during the check, so each group is written
    // only if the plan really differs from them. An edit that ends at the old value writes
    // nothing.
    const TShapeAttrs before = shapeAttrs(shape, attrFiles_.tfa, attrFiles_.wgtvol, attrFiles_.shpdims);
    if (a.tfa1 != before.tfa1 || a.tfa2 != before.tfa2 || a.tfa3 != before.tfa3 || a.tfa4 != before.tfa4)
      setTFA(shape, a.tfa1, a.tfa2, a.tfa3, a.tfa4);
    if (a.weight != before.weight || a.volume != before.volume) setWgtVol(shape, a.weight, a.volume);
    if (shape >= FIRST_OBJECT_SHAPE && (a.dimX != before.dimX || a.dimY != before.dimY))
      setDimXY(shape, a.dimX, a.dimY);
  }
  if (!names_.empty()) {
    TFlxFile texts("TEXT.FLX", 'F');
    for (const auto& [shape, rec] : names_)
      if (!texts.replace(shape, rec)) {
        failure = {0, "TEXT.FLX refused a name"};
        return false;
      }
  }
  for (auto& [key, plan] : statics_) {
    const TStaticPlan& p = plan;
    std::vector<TFixItem> out;
    // Additions with the same anchor keep the order of the list. From A B C, with B removed, X
    // after A and Y last, the result is A X C Y.
    auto insertsAt = [&](long after) {
      for (const TStaticPlan::TInsert& ins : p.inserts)
        if (ins.after == after) out.push_back(ins.entry);
    };
    insertsAt(-1);
    for (size_t i = 0; i < p.pre.size(); ++i) {
      if (!p.removed[i]) {
        TFixItem e = p.pre[i];
        for (const auto& [at, now] : p.changes)
          if (at == i) e = now;
        out.push_back(e);
      }
      // Also done for a removed entry: an addition that follows it, from a line before the
      // removal, keeps its place.
      insertsAt(static_cast<long>(i));
    }
    insertsAt(LONG_MAX);
    // A list that comes out byte for byte as it was is not written. The length is compared first,
    // so memcmp stays within both arrays.
    if (out.size() == p.pre.size() &&
        (out.empty() || std::memcmp(out.data(), p.pre.data(), out.size() * FIXED_ENTRY) == 0))
      continue;
    TIFixFile fix(key.first);
    if (!fix.replace(key.second, {reinterpret_cast<const uint8_t*>(out.data()), out.size() * FIXED_ENTRY})) {
      failure = {p.line, "STATIC\\U7IFIX" + IntToHex(key.first, 2) + " refused the static list"};
      return false;
    }
  }
  return items_.write(failure);
}

void TApplier::writeAfter() {
  // Files that the modules hold open from the start: written through their own handles, which a
  // batch opened later does not serve.
  for (const auto& [id, chunk] : templates_) {
    *ChnkFile::chunksFile->get(id) = chunk;
    ChnkFile::chunksFile->modify();
  }
  for (const auto& [id, region] : regions_) {
    *RegsFile::regionsFile->get(id) = region;
    RegsFile::regionsFile->modify();
  }
  // The record was copied during the check, before the item edits were written, so its ref may be
  // out of date; the current one is put in before the record goes back.
  for (const auto& [n, rec] : npcs_) {
    TBufNPC now = rec;
    now.ref = getNPC(n)->ref;  // the body's blocks are the item buffer's business
    setNPC(n, &now);
  }
  // Files present on both sides were already replaced in write; here one without an old sum is
  // created and one without a new sum is deleted.
  for (const TFileEdit& f : list_.files) {
    const std::string& dos = fileNames_.at(fileKey(f.file));
    if (!f.old && f.now) replaceFile(dos, f.bytes.data(), f.bytes.size());
    if (f.old && !f.now) deleteFile(dos);
  }
}

// What the modules keep in memory of the files that an application writes, to be put back when
// its batch is dropped.
struct TModuleState {
  TItemNodes node = IRegFile::itemNode;
  std::array<uint8_t, NB_SHAPES> tfa1 = TFA::tfa1, tfa2 = TFA::tfa2, tfa3 = TFA::tfa3, tfa4 = TFA::tfa4;
  std::array<TRegionID, MAX_NPC + 1> npcRegion = NPCs::NPCRegion;

  void restore() const {
    IRegFile::itemNode = node;
    TFA::tfa1 = tfa1;
    TFA::tfa2 = tfa2;
    TFA::tfa3 = tfa3;
    TFA::tfa4 = tfa4;
    NPCs::NPCRegion = npcRegion;
    NPCs::lastNpcID = -1;  // read again
    if (ChnkFile::chunksFile) ChnkFile::chunksFile->init();
    if (RegsFile::regionsFile) RegsFile::regionsFile->init();
    reopenAllFlxFiles();
  }
};

}  // namespace

// Conflicts mean that nothing was written, and a failure means that the batch was dropped; done is
// set only when neither happened. A dry run ends after the check, before any journal step begins.
TApplyResult applyEditList(const TEditList& list, const TApplyOptions& options) {
  TApplyResult result;
  TApplier applier(list, result.conflicts);
  applier.check();
  if (!result.conflicts.empty()) return result;
  if (options.dryRun) {
    result.done = true;
    return result;
  }
  if (!options.step.empty()) Journal::beginStep(options.step);
  // The edits are made in memory and every file written once at the end: a refusal on the way
  // leaves the game as it was.
  const TModuleState kept;
  TListProblem failure;
  {
    std::optional<TFileBatch> batch(std::in_place, U7Files::mainDir);
    bool ok = false;
    try {
      ok = applier.write(failure);
    } catch (...) {
      // The batch goes first, so that restore, which reads files anew and reopens the archives,
      // finds them as they are on disk and not as the batch held them.
      batch.reset();
      kept.restore();
      throw;
    }
    if (!ok) {
      batch.reset();
      kept.restore();
      result.failure = failure;
      return result;
    }
    batch->commit();
  }
  reopenAllFlxFiles();  // an archive replaced in the batch was opened on its copy in memory
  applier.writeAfter();
  if (!options.step.empty()) Journal::commitStep();  // the step this began is complete
  result.done = true;
  return result;
}
