/*
 * Builds the bytes of small game files in memory and provides a scratch directory to write them
 * to. The entry builders give the pieces that iregFile and ItemWorld put together.
 * ItemWorld::build turns one description into a linked block buffer and then a file stream, in
 * that order, because the first step writes parent and content references into the entries that
 * the second copies. walkRegion reads a region back through TIRegFile in the form of
 * ItemWorld::stream, so the two can be compared.
 */
#include "GameFixture.h"

#include <cstring>
#include <functional>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

void resetGameState() {
  resetShellState();
  TFA::reset();
  Texts::reset();
  U7Files::resetAttributes();
  RegsFile::reset();
  IRegFile::reset();
  NPCs::reset();
  ChnkFile::reset();
}

GameDir::GameDir() {
  resetGameState();
  fs::create_directories(dir_.path() / "STATIC");
  fs::create_directories(dir_.path() / "GAMEDAT");
  U7Files::mainDir = dir_.str() + "\\";
  U7Files::staticDir = U7Files::mainDir + "STATIC\\";
  U7Files::gamedatDir = U7Files::mainDir + "GAMEDAT\\";
  setFlxDir(U7Files::staticDir);
}

// The body runs before the members are destroyed, so the modules are reset while the directory and
// the console still exist.
GameDir::~GameDir() { resetGameState(); }

// Low byte first: 0x1234 becomes 34 12. A write past the end grows the vector with zeros.
void putU16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  putU16(b, at, static_cast<uint16_t>(v));
  putU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t getU16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t getU32(const Bytes& b, size_t at) { return getU16(b, at) | uint32_t(getU16(b, at + 2)) << 16; }
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes flexBytes(const std::vector<Bytes>& records, const std::string& title) {
  Bytes out(128 + 8 * records.size(), 0);
  std::memcpy(out.data(), title.data(), std::min<size_t>(title.size(), 80));
  putU32(out, 80, 0xFFFF1A00);
  putU32(out, 84, static_cast<uint32_t>(records.size()));
  putU32(out, 88, 204);
  putU32(out, 104, 0xFFFFFFFF);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    // The size before the append is the record's offset. Two records of 3 and 5 bytes have a table
    // ending at 144, so they start at 144 and 147.
    putU32(out, 128 + 8 * i, static_cast<uint32_t>(out.size()));
    putU32(out, 132 + 8 * i, static_cast<uint32_t>(records[i].size()));
    out.insert(out.end(), records[i].begin(), records[i].end());
  }
  return out;
}

// Frames of 10 and 20 bytes give a 12-byte header, offsets 12 and 22, and a total of 42, which is
// known only at the end.
Bytes shapeRecord(const std::vector<Bytes>& frames) {
  Bytes out(4 + 4 * frames.size(), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    putU32(out, 4 + 4 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  putU32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

Bytes tfaBytes(const std::vector<ShapeClass>& classes) {
  Bytes out(3584, 0);
  // Three bytes per shape with the class in the second, so shape 644 sets byte 1933. Shapes must
  // not exceed 1194; one listed twice keeps the last class.
  for (const auto& c : classes) out[3 * c.shape + 1] = c.cls;
  return out;
}

Bytes itemTfaBytes() {
  return tfaBytes({{SH_COIN, 3}, {SH_CHEST, 6}, {SH_EGG, 7}, {SH_BOOK, 8}, {SH_NPC, 13}, {SH_STATIC, 14}});
}

Bytes entry6(uint8_t x, uint8_t y, uint16_t shape, uint8_t lift, uint8_t quality) {
  return {6, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8), lift, quality};
}

Bytes entry12(uint8_t x, uint8_t y, uint16_t shape, uint16_t content, uint8_t salt) {
  Bytes e{12, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8),
          static_cast<uint8_t>(content), static_cast<uint8_t>(content >> 8)};
  for (uint8_t i = 0; i < 6; ++i) e.push_back(static_cast<uint8_t>(salt + i));
  return e;
}

Bytes entry18(uint8_t x, uint8_t y, uint16_t shape, uint8_t salt) {
  Bytes e{18, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8)};
  for (uint8_t i = 0; i < 14; ++i) e.push_back(static_cast<uint8_t>(salt + i));
  return e;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes iregFile(const std::vector<std::pair<int, Bytes>>& chunks) {
  Bytes out;
  // Going by chunk index makes the order of the list unimportant; an index outside 0 to 255 is
  // dropped.
  for (int c = 0; c < 256; ++c) {
    for (const auto& [index, bytes] : chunks)
      if (index == c) out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(0);
  }
  return out;
}

// ---- Item worlds

namespace {
bool holdsContents(const FixtureItem& item) { return item.entry[0] == 12 && !item.contents.empty(); }
}  // namespace

// A reference is the block's byte offset in ibuf. Callers keep offsets, not pointers, since
// growing the vector can move it. Links are 16-bit words, which limits the buffer to 64 KiB.
TReferent ItemWorld::allocBlock() {
  TReferent ref = static_cast<TReferent>(ibuf.size());
  ibuf.resize(ibuf.size() + 8, 0);
  return ref;
}

// Runs from the last item to the first, so that each item's successor already has its reference;
// an empty list gives 0.
TReferent ItemWorld::buildList(std::vector<FixtureItem>& items, TReferent parent) {
  TReferent next = 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) next = buildItem(*it, next, parent);
  return next;
}

// Blocks are taken third, second, first, as the editor takes them.
TReferent ItemWorld::buildItem(FixtureItem& item, TReferent next, TReferent parent) {
  Bytes& e = item.entry;
  uint8_t len = item.ghost ? 6 : e[0];
  TReferent third = len == 18 ? allocBlock() : 0;
  TReferent second = len >= 12 ? allocBlock() : 0;
  TReferent first = allocBlock();
  if (parent != 0) {
    e[1] = static_cast<uint8_t>(parent);
    e[2] = static_cast<uint8_t>(parent >> 8);
  }
  // The children need this item's first block as parent, so it is taken before they are built. The
  // copy below carries the content word into the second block.
  if (len == 12 && !item.contents.empty()) putU16(e, 5, buildList(item.contents, first));
  putU16(ibuf, first, next);
  std::copy(e.begin() + 1, e.begin() + 5, ibuf.begin() + first + 2);
  if (len == 6) {
    std::copy(e.begin() + 5, e.begin() + 7, ibuf.begin() + first + 6);
    return first;
  }
  // Longer entries chain their data: 12 puts its last 8 bytes in the second block; 18 puts 6 there
  // plus a link, and the other 8 in the third.
  putU16(ibuf, first + 6, second);
  if (len == 12) {
    std::copy(e.begin() + 5, e.begin() + 13, ibuf.begin() + second);
  } else {
    std::copy(e.begin() + 5, e.begin() + 11, ibuf.begin() + second);
    putU16(ibuf, second + 6, third);
    std::copy(e.begin() + 11, e.begin() + 19, ibuf.begin() + third);
  }
  return first;
}

void ItemWorld::writeFileForm(const std::vector<FixtureItem>& items) {
  for (const auto& item : items) {
    if (item.ghost) continue;
    ireg.insert(ireg.end(), item.entry.begin(), item.entry.end());
    stream.push_back(item.entry);
    if (!holdsContents(item)) continue;
    writeFileForm(item.contents);
    ireg.push_back(1);
    stream.push_back({1});
  }
}

void ItemWorld::build() {
  ireg.clear();
  ibuf.assign(8, 0);  // reference 0 means none: block 0 holds nothing
  stream.clear();
  itemRefs.clear();
  nodes = {};
  // Chunk 18 is row 1, column 2. All lists are built before any entry is written out, because
  // building changes the entries.
  for (auto& [chunk, items] : chunks) nodes[chunk / 16][chunk % 16] = buildList(items, 0);
  for (int c = 0; c < 256; ++c) {
    auto it = chunks.find(c);
    if (it != chunks.end()) writeFileForm(it->second);
    ireg.push_back(0);
    stream.push_back({0});
  }
  // The free blocks at the end of the buffer, linked in their order.
  firstFree = 0;
  std::vector<TReferent> free;
  for (int k = 0; k < freeBlocks; ++k) free.push_back(allocBlock());
  for (size_t k = free.size(); k-- > 0;) {
    putU16(ibuf, free[k], firstFree);
    firstFree = free[k];
  }
  // The first block of each item, in stream order, found by following the buffer's links.
  std::function<void(TReferent)> list = [&](TReferent ref) {
    for (; ref != 0; ref = getU16(ibuf, ref)) {
      uint16_t shape = getU16(ibuf, ref + 4);
      // Ghost blocks carry no flag in the buffer, so they are recognised by this shape.
      if (shape == SH_STATIC) continue;
      itemRefs.push_back(ref);
      // The word at 6 leads to the second block, whose first word is the content. A container
      // without contents needs 0 there, or the word is followed as a reference.
      if ((shape == SH_CHEST || shape == SH_NPC) && getU16(ibuf, getU16(ibuf, ref + 6)) != 0)
        list(getU16(ibuf, getU16(ibuf, ref + 6)));
    }
  };
  for (int c = 0; c < 256; ++c) list(nodes[c / 16][c % 16]);
}

Bytes readBytes(const TRegItem& item) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&item);
  // Markers, with a length of 0 or 1, give one byte; a 6-byte entry gives 7, counting its length
  // byte.
  return Bytes(p, p + 1 + (item.len > 1 ? item.len : 0));
}

namespace {
void walkContents(TIRegFile& ireg, std::vector<Bytes>& out) {
  TRegItem item;
  while (ireg.readInner(item) != END_OF_CONTENT) {
    out.push_back(readBytes(item));
    if (ireg.hasContent(item)) walkContents(ireg, out);
  }
  out.push_back(readBytes(item));
}
}  // namespace

std::vector<Bytes> walkRegion(TIRegFile& ireg) {
  std::vector<Bytes> out;
  TRegItem item;
  for (int chunk = 0; chunk < 256; ++chunk) {
    while (ireg.readOuter(item) != END_OF_CHUNK) {
      out.push_back(readBytes(item));
      if (ireg.hasContent(item)) walkContents(ireg, out);
    }
    out.push_back(readBytes(item));
  }
  return out;
}

Bytes itemNodeBytes(TRegionID region, int slot, const TRegionNodes& nodes) {
  return itemNodeBytes(region, slot, nodes, 0x1230, 7);
}

Bytes itemNodeBytes(TRegionID region, int slot, const TRegionNodes& nodes, TReferent firstFree, uint16_t countFree) {
  // 6 bytes of head, four directories of 512, four region bytes and one more make 2059. Slots run
  // from 0 to 3; slot 1 starts at 518.
  Bytes out(2059, 0);
  putU16(out, 0, firstFree);
  putU16(out, 2, countFree);
  putU16(out, 4, 0xBEEF);  // dummy
  std::memcpy(out.data() + 6 + 512 * slot, &nodes, 512);
  for (int i = 0; i < 4; ++i) out[2054 + i] = i == slot ? region : 255;
  out[2058] = 0x42;
  return out;
}
