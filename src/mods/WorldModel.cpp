/*
 * Reads a game directory into memory and takes its files apart into values that can be compared:
 * Flex records, static entries, shape attributes and trees of game items. Input whose size or
 * layout is off is refused or left out, so callers must look at the results before using the
 * parts. Items come by two routes: regionItemsOfFile parses bytes held in memory, while
 * readRegionItems and readBody move a TIRegFile cursor. Both build TItemTree values, whose
 * contents contentBytes writes out and contentTrees reads back.
 */
#include "mods/WorldModel.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/DosFiles.h"

// ==== Files

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr int MAX_WALK_DEPTH = 16;

// Lists the directory first and sorts it, so the result does not depend on the order the system
// gives. Of two names that differ only in case, the later one in that order keeps the shared key.
// Directories beyond the depth limit are left out without an entry in skipped.
void walk(const fs::path& dir, const std::string& prefix, const std::string& gameDir, int depth, TGameFiles& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : entries) {
    const std::string name = prefix + e.path().filename().string();
    if (programOwnFile(name)) continue;
    // The kinds that the directory listing gives (no look at each entry of its own); a link is
    // never followed.
    if (e.is_symlink(ec)) {
      out.skipped.push_back(name);
      continue;
    }
    if (e.is_directory(ec)) {
      if (depth < MAX_WALK_DEPTH) walk(e.path(), name + "\\", gameDir, depth + 1, out);
      continue;
    }
    if (!e.is_regular_file(ec)) {
      out.skipped.push_back(name);
      continue;
    }
    // gameDir must end in a separator, because the relative name is joined to it as it stands.
    out.files[fileKey(name)] = TGameFile{name, readWholeFile(gameDir + name)};
  }
}

}  // namespace

std::string fileKey(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return upper(name);
}

bool programOwnFile(const std::string& relativeName) {
  const std::string key = fileKey(relativeName);
  if (endsWith(key, ".$$$")) return true;
  return key.find('\\') == std::string::npos && key.rfind("TARVELIN.", 0) == 0;
}

const TGameFile* TGameFiles::find(const std::string& name) const {
  auto it = files.find(fileKey(name));
  return it == files.end() ? nullptr : &it->second;
}

TGameFiles readGameFiles(const std::string& gameDir) {
  TGameFiles out;
  if (std::optional<fs::path> dir = dosResolve(gameDir)) walk(*dir, "", gameDir, 0, out);
  return out;
}

// ==== Flex archives

namespace {
constexpr uint32_t FLEX_HEADER = 128, FLEX_MAGIC_AT = 80, FLEX_COUNT_AT = 84, FLEX_D1_AT = 88, FLEX_ENTRY = 8;
constexpr uint32_t FLEX_MAGIC = 0xFFFF1A00, FLEX_D1 = 204;

uint32_t u32At(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
}  // namespace

// An index past the end, a zero offset or a zero size gives an empty record. The range itself is
// not checked here, because flexView has done so for the whole table.
std::span<const uint8_t> TFlexView::record(uint32_t i) const {
  if (i >= count) return {};
  const uint64_t at = FLEX_HEADER + uint64_t{FLEX_ENTRY} * i;
  const uint32_t offset = u32At(bytes, at), size = u32At(bytes, at + 4);
  if (offset == 0 || size == 0) return {};
  return bytes.subspan(offset, size);
}

bool flexView(std::span<const uint8_t> bytes, TFlexView& view) {
  if (bytes.size() < FLEX_HEADER || u32At(bytes, FLEX_MAGIC_AT) != FLEX_MAGIC || u32At(bytes, FLEX_D1_AT) != FLEX_D1)
    return false;
  const uint32_t count = u32At(bytes, FLEX_COUNT_AT);
  // Worked out in 64 bits, so a huge count cannot wrap around and pass. The entry table must fit
  // before the loop below may read it.
  if (FLEX_HEADER + uint64_t{FLEX_ENTRY} * count > bytes.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = FLEX_HEADER + uint64_t{FLEX_ENTRY} * i;
    const uint32_t offset = u32At(bytes, at), size = u32At(bytes, at + 4);
    if (offset != 0 && size != 0 && uint64_t{offset} + size > bytes.size()) return false;
  }
  view.bytes = bytes;
  view.count = count;
  return true;
}

// ==== Fixed-size files

TStaticLists staticLists(const TFlexView& ifix) {
  TStaticLists out;
  for (uint32_t c = 0; c < CHUNKS_PER_REGION; ++c) {
    std::span<const uint8_t> rec = ifix.record(c);
    // Such a chunk stays without a list, which is not the same as an empty record: that one gives
    // an empty list.
    if (rec.size() % FIXED_ENTRY != 0) continue;
    std::vector<TFixItem> list(rec.size() / FIXED_ENTRY);
    if (!rec.empty()) std::memcpy(list.data(), rec.data(), rec.size());
    out[c] = std::move(list);
  }
  return out;
}

int32_t staticTileX(TRegionID region, uint8_t chunk, const TFixItem& e) {
  // XY packs the tile within the chunk, x in the high half and y in the low half: 0x3A is x 3, y
  // 10.
  return (region % REGIONS_PER_ROW) * REGION_TILES + (chunk % CHUNKS_PER_ROW) * CHUNK_TILES + (e.XY >> 4);
}
int32_t staticTileY(TRegionID region, uint8_t chunk, const TFixItem& e) {
  return (region / REGIONS_PER_ROW) * REGION_TILES + (chunk / CHUNKS_PER_ROW) * CHUNK_TILES + (e.XY & 0x0F);
}

TShapeAttrs shapeAttrs(TShapeType shape, std::span<const uint8_t> tfa, std::span<const uint8_t> wgtvol,
                       std::span<const uint8_t> shpdims) {
  TShapeAttrs a;
  if (tfa.size() == TFA_FILE_SIZE) {
    a.tfa1 = tfa[TFA_RECORD * shape];
    a.tfa2 = tfa[TFA_RECORD * shape + 1];
    a.tfa3 = tfa[TFA_RECORD * shape + 2];
    const uint8_t anim = tfa[TFA_ANIM_OFFSET + shape / 2];
    // Two shapes share a byte, the even one in the low half: shapes 4 and 5 both use byte 2 of
    // this table.
    a.tfa4 = shape % 2 == 0 ? anim & 0x0F : anim >> 4;
  }
  if (wgtvol.size() == WGTVOL_BYTES) {
    a.weight = wgtvol[2 * shape];
    a.volume = wgtvol[2 * shape + 1];
  }
  // Lower shapes have no entry in this file, and the subtraction below would go negative for them.
  if (shpdims.size() == SHPDIMS_BYTES && shape >= FIRST_OBJECT_SHAPE) {
    a.dimX = shpdims[2 * (shape - FIRST_OBJECT_SHAPE)];
    a.dimY = shpdims[2 * (shape - FIRST_OBJECT_SHAPE) + 1];
  }
  return a;
}

// ==== Items

std::vector<TReferent> bodyRefsOf(std::span<const TBufNPC> records) {
  std::vector<TReferent> refs(records.size(), 0);
  TIRegFile ibuf;
  ibuf.initIBuf();
  for (size_t n = 0; n < records.size(); ++n) {
    const TReferent ref = records[n].ref;
    if (ref == 0 || ref % BUF_BLOCK != 0) continue;
    TRegItem item;
    ibuf.jumpToRef(ref);
    if (ibuf.readOuter(item) != END_OF_CHUNK && isNPC(item.shapeID) && ibuf.lastRef == ref) refs[n] = ref;
  }
  return refs;
}

namespace {

// Reads the contents of the item just read (ireg at its first contained entry) into tree, to
// their end marker. Nested contents are followed with a stack of their own, not by recursion.
void readContents(TIRegFile& ireg, TItemTree& tree) {
  // The pointers stay valid because a list does not grow while one of its own entries is open; new
  // entries go to the innermost list only.
  std::vector<TItemTree*> open{&tree};
  TRegItem item;
  while (!open.empty()) {
    if (ireg.readInner(item) == END_OF_CONTENT) {
      open.pop_back();
      continue;
    }
    TItemTree child;
    child.item = item;
    child.xyData = !ireg.isBuffer();
    open.back()->contents.push_back(std::move(child));
    if (!ireg.hasContent(item)) continue;
    bool tooDeep = open.size() >= static_cast<size_t>(MAX_LIST_DEPTH);
    Assert(!tooDeep);  // containers nested deeper than a list can carry
    if (tooDeep) {
      ireg.skipContent();
      continue;
    }
    open.push_back(&open.back()->contents.back());
  }
}

}  // namespace

// Accepts only a stream that holds exactly the expected chunks and nothing after them. On false,
// out may be partly filled and must not be used. isContainer decides what nests, so the shape data
// of the right game must be loaded.
bool regionItemsOfFile(std::span<const uint8_t> bytes, TRegionItems& out) {
  size_t at = 0;
  for (std::vector<TItemTree>& chunk : out) {
    chunk.clear();
    TItemTree root;
    std::vector<TItemTree*> open{&root};  // the chunk, then the containers being read
    for (;;) {
      if (at >= bytes.size()) return false;
      const uint8_t len = bytes[at];
      if (len == END_OF_CHUNK || len == END_OF_CONTENT) {
        // A chunk may end only when no container is open, and a content marker needs an open one.
        if ((len == END_OF_CHUNK) != (open.size() == 1)) return false;  // a marker that ends nothing here
        ++at;
        if (len == END_OF_CHUNK) break;
        open.pop_back();
        continue;
      }
      if ((len != ITEM6 && len != ITEM12 && len != ITEM18) || at + 1 + len > bytes.size()) return false;
      TItemTree t;
      t.item.len = len;
      std::memcpy(t.item.data, &bytes[at + 1], len);
      t.xyData = open.size() > 1;
      at += 1 + len;
      const bool opens = len == ITEM12 && isContainer(t.item.shapeID) && t.item.info12.content != 0;
      open.back()->contents.push_back(std::move(t));
      if (opens) {
        if (open.size() > static_cast<size_t>(MAX_LIST_DEPTH)) return false;
        open.push_back(&open.back()->contents.back());
      }
    }
    chunk = std::move(root.contents);
  }
  return at == bytes.size();
}

std::vector<TItemTree> readChunkItems(TIRegFile& ireg, const std::set<TReferent>& bodies) {
  std::vector<TItemTree> out;
  TRegItem item;
  while (ireg.readOuter(item) != END_OF_CHUNK) {
    if (ireg.isBuffer() && bodies.count(ireg.lastRef) != 0) {
      // The contents must be passed over along with the body, or they would be read as items of
      // the chunk.
      if (ireg.hasContent(item)) ireg.skipContent();
      continue;
    }
    TItemTree t;
    t.item = item;
    if (ireg.hasContent(item)) readContents(ireg, t);
    out.push_back(std::move(t));
  }
  return out;
}

TRegionItems readRegionItems(TRegionID region, const std::set<TReferent>& bodies) {
  TRegionItems out;
  TIRegFile ireg(region);
  for (int c = 0; c < CHUNKS_PER_REGION; ++c) {
    ireg.jumpToChunk(static_cast<uint8_t>(c % CHUNKS_PER_ROW), static_cast<uint8_t>(c / CHUNKS_PER_ROW));
    out[c] = readChunkItems(ireg, bodies);
  }
  return out;
}

std::optional<TItemTree> readBody(TReferent ref) {
  TIRegFile ibuf;
  ibuf.initIBuf();
  ibuf.jumpToRef(ref);
  TItemTree t;
  if (ibuf.readOuter(t.item) == END_OF_CHUNK || !isNPC(t.item.shapeID)) return std::nullopt;
  if (ibuf.hasContent(t.item)) readContents(ibuf, t);
  return t;
}

int32_t itemTileX(TRegionID region, const TRegItem& item) { return (region % REGIONS_PER_ROW) * REGION_TILES + item.X; }
int32_t itemTileY(TRegionID region, const TRegItem& item) { return (region / REGIONS_PER_ROW) * REGION_TILES + item.Y; }

int32_t bodyTileX(const TRegItem& body) {
  // The owned field of a body is read as its region; a value out of range counts as region 0.
  const TRegionID r = body.info12.owned < NB_REGIONS ? body.info12.owned : 0;
  return itemTileX(r, body);
}
int32_t bodyTileY(const TRegItem& body) {
  const TRegionID r = body.info12.owned < NB_REGIONS ? body.info12.owned : 0;
  return itemTileY(r, body);
}

uint32_t frameCountOf(TShapeType shape, std::span<const uint8_t> head, uint32_t size) {
  if (shape < FIRST_OBJECT_SHAPE) return size / 64;
  if (head.size() < 8) return 0;
  const uint32_t first = u32At(head, 4);
  if (first < 8 || first % 4 != 0 || first > size) return 0;
  // The first frame's offset shows how long the offset table before it is: 12 means 4 bytes of
  // size and two offsets, so two frames.
  return first / 4 - 1;
}

namespace {
bool isContainerEntry(const TRegItem& e) { return e.len == ITEM12 && isContainer(e.shapeID); }

void appendContents(std::vector<uint8_t>& out, const std::vector<TItemTree>& contents) {
  for (const TItemTree& t : contents) {
    TRegItem e = t.item;
    if (!t.xyData) e.X = e.Y = 0;
    // A region file marks a container that holds entries with the X, Y of its first entry, or
    // 1 when those are 0; the item buffer puts its own link there.
    if (isContainerEntry(e)) {
      const TItemTree* first = t.contents.empty() ? nullptr : &t.contents.front();
      const uint16_t xy = first && first->xyData ? static_cast<uint16_t>(first->item.X | first->item.Y << 8) : 0;
      e.info12.content = !first ? 0 : xy != 0 ? xy : 1;
    }
    out.push_back(e.len);
    out.insert(out.end(), e.data, e.data + e.len);
    // An empty container gets content 0 and no marker of its own, which is what contentTrees
    // expects when it decides whether to open one.
    if (!t.contents.empty()) appendContents(out, t.contents);
  }
  out.push_back(END_OF_CONTENT);
}
}  // namespace

std::vector<uint8_t> contentBytes(const std::vector<TItemTree>& contents) {
  std::vector<uint8_t> out;
  appendContents(out, contents);
  return out;
}

bool contentTrees(std::span<const uint8_t> bytes, bool xyData, std::vector<TItemTree>& out) {
  out.clear();
  TItemTree root;
  std::vector<TItemTree*> open{&root};
  size_t at = 0;
  while (!open.empty()) {
    if (at >= bytes.size()) return false;
    const uint8_t len = bytes[at];
    if (len == END_OF_CONTENT) {
      open.pop_back();
      ++at;
      continue;
    }
    if ((len != ITEM6 && len != ITEM12 && len != ITEM18) || at + 1 + len > bytes.size()) return false;
    TItemTree t;
    t.item.len = len;
    std::memcpy(t.item.data, &bytes[at + 1], len);
    t.xyData = xyData;
    at += 1 + len;
    const bool opens = isContainerEntry(t.item) && t.item.info12.content != 0;
    open.back()->contents.push_back(std::move(t));
    if (opens) {
      if (open.size() > static_cast<size_t>(MAX_LIST_DEPTH)) return false;
      open.push_back(&open.back()->contents.back());
    }
  }
  // The loop ends at the marker that closes the outermost list; bytes left after it refuse the
  // whole input, and out stays empty.
  if (at != bytes.size()) return false;
  out = std::move(root.contents);
  return true;
}
