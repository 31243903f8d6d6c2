/*
 * Stores the world's items and NPCs in the game's two forms. iregFile writes a region as a plain
 * stream of entries, chunk by chunk, with contents nested behind their container. itemBuffer puts
 * the buffered regions and the NPC bodies into linked 8-byte blocks and notes where each body
 * starts. nbufFile needs those references for its records, and npcDat follows them back through
 * the blocks, so the order is itemBuffer, nbufFile, npcDat.
 */
#include "Regions.h"

#include <algorithm>

#include "Npcs.h"

namespace mkworld {

namespace {

// Byte offsets in ITEMNODE.DAT. The asserts below tie them to the world's constants: four regions
// of 256 chunks, two bytes each, fill the 2048 bytes from 6 to 2054.
constexpr size_t NODE_FIRST_FREE = 0, NODE_COUNT_FREE = 2, NODE_DUMMY = 4, NODE_REGIONS = 6, NODE_IDS = 2054,
                 NODE_CURRENT = 2058;
constexpr size_t REGION_NODES_SIZE = 2 * CHUNKS_PER_REGION;
static_assert(NODE_REGIONS + BUFFERED_REGIONS * REGION_NODES_SIZE == NODE_IDS);
static_assert(NODE_IDS + BUFFERED_REGIONS + 1 == ITEMNODE_SIZE);

// Entry lengths are 6, 12 or 18, so a reader can tell these two end marks from a length byte.
constexpr uint8_t END_OF_CHUNK = 0, END_OF_CONTENTS = 1;
constexpr int TAIL_OWNED = 2;

// Serves X and Y alike: the chunk within the region goes to the high four bits, the tile within
// the chunk to the low four. With 16 tiles to a chunk, tile 37 of a region is chunk 2, tile 5, so
// 0x25.
uint8_t packedX(int wx) { return static_cast<uint8_t>((((wx % REGION_TILES) / CHUNK_TILES) << 4) | (wx % CHUNK_TILES)); }

int lengthOf(const World& w, const Item& it) {
  int len = w.cat.entryLen(it.shape);
  return len == 0 ? 6 : len;  // a static shape among game items is kept in a 6-byte entry
}

bool holdsContents(const World& w, const Item& it) {
  return w.cat.entryLen(it.shape) == 12 && (w.cat[it.shape].cls == CLS_CONTAINER || w.cat[it.shape].cls == CLS_NPC1 ||
                                            w.cat[it.shape].cls == CLS_NPC2);
}

// Entry bytes 1..len; X and Y are filled in by the caller.
Bytes entryData(const World& w, const Item& it, uint8_t x, uint8_t y) {
  int len = lengthOf(w, it);
  Bytes e;
  put8(e, x), put8(e, y), put16(e, shapeId(it.shape, it.frame));
  // X, Y and the shape word take four bytes, so the tail supplies 2, 8 or 14 more.
  for (int k = 0; k < len - 4; ++k) put8(e, it.tail[k]);
  return e;
}

// Works on a copy because the world is constant; the lift byte is set anew for an item that lies
// inside another.
Item containedCopy(const World& w, const Item& it) {
  Item c = it;
  setLiftByte(c, lengthOf(w, c), true);
  return c;
}

// Writes a length byte, the entry and, for a filled container, its contents by recursion and an
// end mark. Outer items have packed world coordinates, contained ones their plain position in the
// container.
void writeEntry(const World& w, Bytes& out, const Item& it, bool contained) {
  Item item = contained ? containedCopy(w, it) : it;
  uint8_t x = contained ? static_cast<uint8_t>(it.x) : packedX(it.x);
  uint8_t y = contained ? static_cast<uint8_t>(it.y) : packedX(it.y);
  Bytes e = entryData(w, item, x, y);
  bool withContents = holdsContents(w, it) && !it.contents.empty();
  // In a region file a container's content word is nonzero when contents follow: the game keeps the
  // first two bytes of the first contained entry there.
  if (holdsContents(w, it)) {
    e[4] = withContents ? static_cast<uint8_t>(it.contents.front().x) : 0;
    e[5] = withContents ? static_cast<uint8_t>(it.contents.front().y) : 0;
  }
  put8(out, static_cast<unsigned>(e.size()));
  out.insert(out.end(), e.begin(), e.end());
  // An empty container gets no end mark; its zero content word already says that nothing follows.
  if (!withContents) return;
  for (const Item& c : it.contents) writeEntry(w, out, c, true);
  put8(out, END_OF_CONTENTS);
}

// The heap of 8-byte blocks: items take one, two or three; holes left between them form the free list.
class Blocks {
 public:
  // A reference is a byte offset, not a block number. The block at 0 is reserved so that 0 can end
  // lists, and the first item starts at 8. Links are two-byte words, so offsets have to stay below
  // 65536.
  explicit Blocks(Rng& r) : rng_(r) { bytes_.resize(BLOCK_SIZE, 0); }  // reference 0 means none
  unsigned alloc() {
    // Now and then a block is set aside first, which leaves a hole between the blocks of used
    // items.
    if (rng_.chance(6)) free_.push_back(take());
    return take();
  }
  // The pointer is good only until the next alloc or addFree, which may move the bytes.
  uint8_t* at(unsigned ref) { return &bytes_.at(ref); }
  void set16(unsigned ref, size_t off, unsigned v) { mkworld::set16(bytes_, ref + off, v); }
  void addFree(int n) {
    for (int k = 0; k < n; ++k) free_.push_back(take());
  }
  // Links the free blocks in an order of their own, as deletions leave them.
  unsigned linkFree() {
    // Shuffles the free blocks; the next line then chains them through their first word, with 0 in
    // the last.
    for (size_t k = free_.size(); k > 1; --k) std::swap(free_[k - 1], free_[static_cast<size_t>(rng_.below(static_cast<int>(k)))]);
    for (size_t k = 0; k < free_.size(); ++k) set16(free_[k], 0, k + 1 < free_.size() ? free_[k + 1] : 0);
    return free_.empty() ? 0 : free_.front();
  }
  size_t freeCount() const { return free_.size(); }
  Bytes& bytes() { return bytes_; }
  std::array<unsigned, NPC_COUNT> bodyRefs{};

 private:
  unsigned take() {
    unsigned ref = static_cast<unsigned>(bytes_.size());
    bytes_.resize(bytes_.size() + BLOCK_SIZE, 0);
    return ref;
  }
  Rng& rng_;
  Bytes bytes_;
  std::vector<unsigned> free_;
};

// Declared ahead because lists and items call each other for nested containers.
unsigned writeBlocks(const World& w, Blocks& b, const Item& it, int parent);

// Chains items through word 0 of their first blocks. A link can be set only once the next item is
// written, since contents and holes take blocks in between. An empty list gives 0.
unsigned writeList(const World& w, Blocks& b, const std::vector<Item>& list, int parent) {
  unsigned first = 0, prev = 0;
  for (const Item& it : list) {
    unsigned ref = writeBlocks(w, b, it, parent);
    if (prev) b.set16(prev, 0, ref);
    else first = ref;
    prev = ref;
  }
  return first;
}

// Writes one item and its contents; gives the reference of its first block. parent < 0: outer item.
unsigned writeBlocks(const World& w, Blocks& b, const Item& src, int parent) {
  Item it = parent >= 0 ? containedCopy(w, src) : src;
  int len = lengthOf(w, it);
  unsigned first = b.alloc();
  // The NPC record needs this offset later; a slot without a body keeps 0.
  if (src.npc >= 0 && parent < 0) b.bodyRefs[src.npc] = first;
  // Bytes 2 and 3 hold the container's reference for a contained item, and the packed position for
  // an outer one.
  if (parent >= 0) b.set16(first, 2, static_cast<unsigned>(parent));
  else b.at(first)[2] = packedX(it.x), b.at(first)[3] = packedX(it.y);
  b.set16(first, 4, shapeId(it.shape, it.frame));
  if (len == 6) {
    b.at(first)[6] = it.tail[0], b.at(first)[7] = it.tail[1];
    return first;
  }
  // Longer entries use word 6 of the first block as a link. Without holes, a container of 12 bytes
  // holding one short item takes blocks 8, 16 and 24: word 6 at 8 is 16, word 0 at 16 is 24, and
  // word 2 at 24 is 8.
  unsigned second = b.alloc();
  b.set16(first, 6, second);
  if (len == 18) {
    unsigned third = b.alloc();
    for (int k = 0; k < 6; ++k) b.at(second)[k] = it.tail[k];
    b.set16(second, 6, third);
    for (int k = 0; k < 8; ++k) b.at(third)[k] = it.tail[6 + k];
    return first;
  }
  for (int k = 0; k < 8; ++k) b.at(second)[k] = it.tail[k];
  if (holdsContents(w, it)) {
    unsigned contents = writeList(w, b, it.contents, static_cast<int>(first));
    // Replaces the first two tail bytes just copied with the reference of the first contained
    // item, 0 when empty.
    b.set16(second, 0, contents);
  }
  return first;
}

}  // namespace

Bytes iregFile(const World& w, int region) {
  std::vector<std::vector<const Item*>> byChunk(CHUNKS_PER_REGION);
  // Groups pointers by chunk, keeping the order of the items within each one.
  for (const Item& it : w.items[region]) byChunk[chunkIndexOf(it.x, it.y)].push_back(&it);
  Bytes out;
  for (const auto& chunk : byChunk) {
    for (const Item* it : chunk) writeEntry(w, out, *it, false);
    // Empty chunks get their mark too, as a chunk is found by counting the marks before it.
    put8(out, END_OF_CHUNK);
  }
  return out;
}

namespace {

constexpr unsigned NPC_DAT_FIRST = 256, NPC_DAT_SECOND = 100;
constexpr size_t BODY_BYTES = 12, CONTENT_WORD = 4;

void putBytes(Bytes& out, const Bytes& more) {
  for (uint8_t b : more) out.push_back(b);
}

// Entry bytes 1..len of the buffered item whose first block is ref: X, Y and the shape from the
// first block, the rest from the blocks it links to.
Bytes bufferedEntry(const Bytes& ibuf, unsigned ref, int len) {
  // Reverses the layout of writeBlocks and leaves out the links: 4 + 2, 4 + 8 or 4 + 6 + 8 bytes.
  // For a contained item the first two bytes are the container's reference.
  Bytes data;
  auto take = [&](unsigned block, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) data.push_back(ibuf.at(block + k));
  };
  take(ref, 2, 6);  // X, Y, the shape
  if (len < 12) {
    take(ref, 6, BLOCK_SIZE);
    return data;
  }
  const unsigned second = get16(ibuf, ref + 6);
  if (len < 18) {
    take(second, 0, BLOCK_SIZE);
    return data;
  }
  take(second, 0, 6);
  take(get16(ibuf, second + 6), 0, BLOCK_SIZE);
  return data;
}

bool containerClass(const World& w, unsigned shapeId) {
  const uint8_t cls = w.cat[static_cast<int>(shapeId)].cls;
  return cls == CLS_CONTAINER || cls == CLS_NPC1 || cls == CLS_NPC2;
}

// A contents list of the buffer, from its first block on, closed by `end`.
void contentsList(const World& w, const Bytes& ibuf, unsigned ref, Bytes& out, uint8_t end) {
  for (; ref; ref = get16(ibuf, ref)) {
    const unsigned shapeId = get16(ibuf, ref + 4);
    const int len = w.cat.entryLen(static_cast<int>(shapeId));
    // Shapes without an entry length are left out; the loop still follows their link to the next
    // item.
    if (len == 0) continue;
    const Bytes data = bufferedEntry(ibuf, ref, len);
    put8(out, static_cast<unsigned>(len));
    putBytes(out, data);
    if (len == 12 && containerClass(w, shapeId) && get16(data, CONTENT_WORD))
      contentsList(w, ibuf, get16(data, CONTENT_WORD), out, END_OF_CONTENTS);
  }
  put8(out, end);
}

}  // namespace

Bytes npcDat(const World& w, const ItemBuffer& buf, const Bytes& nbuf) {
  Bytes out;
  put16(out, NPC_DAT_FIRST), put16(out, NPC_DAT_SECOND);
  // Lives outside the loop so that an NPC without a body repeats the previous one. The contents
  // reference starts at 0 for each NPC, so a repeated body brings no list with it.
  Bytes body(BODY_BYTES, 0);
  for (int n = 0; n < NPC_COUNT; ++n) {
    const Bytes record(nbuf.begin() + NPC_RECORD_SIZE * n, nbuf.begin() + NPC_RECORD_SIZE * (n + 1));
    const unsigned ref = get16(record, NPC_REF);
    unsigned contents = 0;
    if (ref) {
      const uint8_t cls = w.cat[static_cast<int>(get16(buf.ibuf, ref + 4))].cls;
      if (cls == CLS_NPC1 || cls == CLS_NPC2) {
        body = bufferedEntry(buf.ibuf, ref, static_cast<int>(BODY_BYTES));
        contents = get16(body, CONTENT_WORD);
      }
    }
    putBytes(out, body);
    putBytes(out, record);
    if (contents) contentsList(w, buf.ibuf, contents, out, END_OF_CHUNK);
  }
  return out;
}

// The NPC must have a body, a shape of 0 or more. Its slot number goes along so that writeBlocks
// can note the reference.
Item bodyOf(const World& w, int npc) {
  const NpcPlan& p = w.npcs[npc];
  Item body = makeItem(w.cat, p.shape, p.face, p.x, p.y, p.lift, 0);
  body.tail[TAIL_OWNED] = static_cast<uint8_t>(regionOf(p.x, p.y));
  body.contents = p.inventory;
  body.npc = npc;
  return body;
}

ItemBuffer itemBuffer(const World& w) {
  ItemBuffer out;
  // A generator of its own, seeded from the options, keeps the holes independent of draws made
  // elsewhere.
  Rng r(w.opt.seed * 31 + 7);
  Blocks b(r);
  out.itemnode.assign(ITEMNODE_SIZE, 0);
  for (int slot = 0; slot < BUFFERED_REGIONS; ++slot) {
    int region = w.buffered[slot];
    std::vector<std::vector<Item>> byChunk(CHUNKS_PER_REGION);
    for (const Item& it : w.items[region]) byChunk[chunkIndexOf(it.x, it.y)].push_back(it);
    for (int n = 0; n < NPC_COUNT; ++n)
      if (w.npcs[n].shape >= 0 && regionOf(w.npcs[n].x, w.npcs[n].y) == region)
        byChunk[chunkIndexOf(w.npcs[n].x, w.npcs[n].y)].push_back(bodyOf(w, n));
    for (int c = 0; c < CHUNKS_PER_REGION; ++c) {
      unsigned first = writeList(w, b, byChunk[c], -1);
      // Chunk 3 of slot 1 has its word at 6 + 512 + 6 = 524. The slot is the place in the buffer,
      // not the region's number, which is stored separately below.
      set16(out.itemnode, NODE_REGIONS + slot * REGION_NODES_SIZE + 2 * c, first);
    }
    out.itemnode[NODE_IDS + slot] = static_cast<uint8_t>(region);
  }
  // The bodies of NPCs elsewhere are single items of the buffer, in no chunk's list.
  for (int n = 0; n < NPC_COUNT; ++n) {
    const NpcPlan& p = w.npcs[n];
    if (p.shape >= 0 && !w.isBuffered(regionOf(p.x, p.y))) writeBlocks(w, b, bodyOf(w, n), -1);
  }
  // Free blocks are added after the last item and then linked, so that the chain and the count
  // cover the random holes as well.
  b.addFree(w.full() ? 48 : 12);
  unsigned firstFree = b.linkFree();
  set16(out.itemnode, NODE_FIRST_FREE, firstFree);
  set16(out.itemnode, NODE_COUNT_FREE, static_cast<unsigned>(b.freeCount()));
  set16(out.itemnode, NODE_DUMMY, 0);
  out.itemnode[NODE_CURRENT] = static_cast<uint8_t>(regionOf(w.avatarX, w.avatarY));
  out.ibuf = b.bytes();
  out.bodyRefs = b.bodyRefs;
  return out;
}

Bytes nbufFile(const World& w, const ItemBuffer& buf) {
  Rng r(w.opt.seed * 17 + 3);
  Bytes out;
  for (int n = 0; n < NPC_COUNT; ++n) {
    // One generator runs through all records in order, so an extra draw in one record changes
    // those after it. Empty slots are written too, which keeps record n at 105 * n.
    Bytes rec = npcRecord(w, n, buf.bodyRefs[n], r);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

}  // namespace mkworld
