/*
 * Builds sample item trees and brings both storage forms down to one flat list of entries, so that
 * a test can compare what was read with what was put in. expectedView gets that list from the tree
 * and viewOf from a walk with TIRegFile, and both bring entries into one comparable form. The two
 * checkers work on the raw bytes and do not go through that reader. Shape classes decide which
 * entries hold contents, so the TFA tables have to be loaded first, which the constructor of
 * Installed does.
 */
#include "ItemEditSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gamefiles/TFA.h"
#include "shell/Common.h"

FixtureItem coin(uint8_t x, uint8_t y, uint8_t quality) { return {entry6(x, y, SH_COIN, 0x36, quality), {}}; }

FixtureItem chest(uint8_t x, uint8_t y, uint8_t salt, std::vector<FixtureItem> contents) {
  return {entry12(x, y, SH_CHEST, 0, salt), std::move(contents)};
}

FixtureItem book(uint8_t x, uint8_t y, uint8_t salt) { return {entry18(x, y, SH_BOOK, salt), {}}; }

TRegItem itemOf(const Bytes& entry) {
  TRegItem item{};
  std::memcpy(&item, entry.data(), std::min(entry.size(), sizeof item));
  return item;
}

Tree sampleTree() {
  FixtureItem ghost{entry6(0x05, 0x06, SH_STATIC, 0, 0), {}, true};
  Tree t;
  t[0] = {coin(0x01, 0x02, 1),
          chest(0x03, 0x04, 0x40,
                {coin(0, 0, 2), book(0, 0, 0x60),
                 chest(0, 0, 0x70, {coin(0, 0, 3), chest(0, 0, 0x78, {coin(0, 0, 9)})}), chest(0, 0, 0x80)}),
          ghost,
          {entry12(0x07, 0x08, SH_EGG, 0x1234, 0x90), {}},
          chest(0x09, 0x0A, 0xA0, {ghost})};
  t[0x11] = {ghost, {entry12(0x12, 0x13, SH_NPC, 0, 0xB0), {coin(0, 0, 4), coin(0, 0, 5)}}, book(0x1E, 0x1F, 0xC0)};
  t[0x35] = {coin(0x53, 0x36, 6), coin(0x54, 0x37, 7), coin(0x53, 0x36, 8)};
  t[255] = {coin(0xFF, 0xFF, 10)};
  return t;
}

namespace {
// The length is tested first because markers are one byte long and have no shape word at byte 3.
bool holderEntry(const Bytes& e) { return e[0] == ITEM12 && isContainer(getU16(e, 3)); }

void describe(const std::vector<FixtureItem>& items, bool contained, View& out) {
  for (const auto& it : items) {
    if (it.ghost) continue;
    Bytes e = it.entry;
    // A chest whose only block is a ghost still counts as holding, so it gives a content field of
    // 1 and then an end marker with no entry between.
    bool holds = holderEntry(e) && !it.contents.empty();
    if (holderEntry(e)) putU16(e, 5, holds ? 1 : 0);
    out.push_back(comparable(e, contained));
    if (!holds) continue;
    describe(it.contents, true, out);
    out.push_back({END_OF_CONTENT});
  }
}
}  // namespace

Bytes comparable(Bytes e, bool contained) {
  if (e.size() <= 1) return e;
  if (contained) e[1] = e[2] = 0;
  if (holderEntry(e)) putU16(e, 5, getU16(e, 5) != 0 ? 1 : 0);
  return e;
}

View viewOf(TRegionID region) {
  TIRegFile ireg(region);
  View out;
  std::function<void(int)> list = [&](int depth) {
    TRegItem item;
    for (;;) {
      uint8_t len = depth == 0 ? ireg.readOuter(item) : ireg.readInner(item);
      out.push_back(comparable(readBytes(item), depth > 0));
      if (len <= END_OF_CONTENT) return;
      if (ireg.hasContent(item)) list(depth + 1);
    }
  };
  // The reader carries on from where the previous list ended, so the 256 calls must run in order,
  // one for each chunk.
  for (int chunk = 0; chunk < 256; ++chunk) list(0);
  return out;
}

View expectedView(const Tree& tree) {
  View out;
  for (int chunk = 0; chunk < 256; ++chunk) {
    auto it = tree.find(chunk);
    // A chunk missing from the tree adds no entries but still gets its marker, which keeps the
    // list in step with viewOf.
    if (it != tree.end()) describe(it->second, false, out);
    out.push_back({END_OF_CHUNK});
  }
  return out;
}

View markedEmpty(View view, size_t index) {
  // The entry must be a container without contents. Byte 5 starts its content field, and the
  // marker has to follow at once, where a walk meets the end of the empty list.
  view[index][5] = 1;
  view.insert(view.begin() + static_cast<long>(index) + 1, Bytes{END_OF_CONTENT});
  return view;
}

std::vector<std::string> bufferProblems(const Bytes& ibuf, const Bytes& node) {
  std::vector<std::string> bad;
  std::vector<int> used(ibuf.size() / 8 + 1);
  auto claim = [&](uint16_t ref, const std::string& what) {
    // References are byte offsets of 8-byte blocks, and 0 means none. In a buffer of 80 bytes, 72
    // is the last one accepted. Adding 8u widens the sum, so 65528 + 8 gives 65536 and does not
    // wrap to 0.
    if (ref == 0 || ref % 8 != 0 || ref + 8u > ibuf.size()) {
      bad.push_back(what + ": reference " + std::to_string(ref) + " outside the buffer");
      return false;
    }
    if (used[ref / 8]++ != 0) {
      bad.push_back(what + ": block " + std::to_string(ref) + " used twice");
      return false;
    }
    return true;
  };
  // A block has the next reference at byte 0, the container at 2, the shape at 4 and the second
  // block at 6. The second block opens with the content list of a container, or names the third
  // block at its byte 6.
  std::function<void(uint16_t, uint16_t, int)> walk = [&](uint16_t ref, uint16_t parent, int depth) {
    for (size_t seen = 0; ref != 0; ++seen) {
      if (seen > ibuf.size() / 8 || depth > 64) {
        bad.push_back("a list does not end");
        return;
      }
      if (!claim(ref, "list")) return;
      uint16_t shape = getU16(ibuf, ref + 4);
      uint8_t len = getRegItemSize(shape);
      // Outer items are walked with parent 0 and skip this test, since those two bytes are their
      // tile.
      if (parent != 0 && getU16(ibuf, ref + 2) != parent)
        bad.push_back("item " + std::to_string(ref) + " names " + std::to_string(getU16(ibuf, ref + 2)) +
                      " as its container, not " + std::to_string(parent));
      if (len >= ITEM12) {
        uint16_t second = getU16(ibuf, ref + 6);
        if (claim(second, "second block")) {
          if (len == ITEM18) claim(getU16(ibuf, second + 6), "third block");
          if (len == ITEM12 && isContainer(shape) && getU16(ibuf, second) != 0)
            walk(getU16(ibuf, second), ref, depth + 1);
        }
      }
      ref = getU16(ibuf, ref);
    }
  };
  // Each slot has 256 list heads of two bytes from byte 6 on, so four slots end at 6 + 4 * 512 =
  // 2054, where the region numbers of the slots begin.
  for (int slot = 0; slot < 4; ++slot) {
    if (node[2054 + slot] == NO_REGION) continue;
    for (int c = 0; c < 256; ++c) walk(getU16(node, 6 + 512 * slot + 2 * c), 0, 0);
  }
  uint16_t count = getU16(node, 2);
  int held = 0;
  // The walk goes at most one block past the count, so a list of 50 with a count of 40 is reported
  // as 41. The marks in used are shared with the item lists, so a free block that an item still
  // uses shows here.
  for (uint16_t ref = getU16(node, 0); ref != 0 && held <= count; ++held) {
    if (!claim(ref, "free list")) break;
    ref = getU16(ibuf, ref);
  }
  if (held != count)
    bad.push_back("the free list holds " + std::to_string(held) + " blocks, countFree says " + std::to_string(count));
  return bad;
}

std::vector<std::string> fileProblems(const Bytes& f) {
  size_t p = 0;
  int depth = 0;
  for (int chunk = 0; chunk < 256;) {
    if (p >= f.size()) return {"the file ends inside chunk " + std::to_string(chunk)};
    uint8_t n = f[p];
    if (n == END_OF_CHUNK && depth == 0) {
      ++chunk, ++p;
      continue;
    }
    if (n == END_OF_CONTENT && depth > 0) {
      --depth, ++p;
      continue;
    }
    // A marker at the wrong depth ends up in this test too. Passing it means the whole entry lies
    // in the file, so the shape and content words can be read below.
    if ((n != ITEM6 && n != ITEM12 && n != ITEM18) || p + 1 + n > f.size())
      return {"length " + std::to_string(n) + " at byte " + std::to_string(p)};
    if (n == ITEM12 && isContainer(getU16(f, p + 3)) && getU16(f, p + 5) != 0) ++depth;
    p += 1 + n;
  }
  if (p != f.size()) return {std::to_string(f.size() - p) + " bytes after the last chunk"};
  return {};
}

Installed::Installed(Tree tree, int freeBlocks) {
  world.chunks = std::move(tree);
  world.freeBlocks = freeBlocks;
  // The world is built before its buffers are written, and the files are written before the start
  // calls that load them.
  world.build();
  game.writeStatic("TFA.DAT", itemTfaBytes());
  game.writeGamedat("U7IREG25", world.ireg);
  game.writeGamedat("U7IREG27", Bytes(256, 0));
  game.writeGamedat("U7IBUF.DAT", world.ibuf);
  Bytes node = itemNodeBytes(BUF_REGION, BUF_SLOT, world.nodes, world.firstFree, static_cast<uint16_t>(freeBlocks));
  node[2054 + OTHER_SLOT] = BUF_OTHER;
  game.writeGamedat("ITEMNODE.DAT", node);
  startTFA();
  startIRegFile();
}

Bytes Installed::ireg(TRegionID region) const { return game.readGamedat("U7IREG" + IntToHex(region, 2)); }

void Installed::expectSound() const {
  for (TRegionID r : {FILE_REGION, FILE_OTHER}) EXPECT_EQ(fileProblems(ireg(r)), std::vector<std::string>{}) << int(r);
  Bytes n = node();
  EXPECT_EQ(bufferProblems(ibuf(), n), std::vector<std::string>{});
  EXPECT_EQ(n, Bytes(reinterpret_cast<const uint8_t*>(&IRegFile::itemNode),
                     reinterpret_cast<const uint8_t*>(&IRegFile::itemNode) + sizeof(TItemNodes)))
      << "ITEMNODE.DAT is what memory holds";
  for (const auto& e : fs::directory_iterator(game.gamedatPath("")))
    EXPECT_NE(e.path().extension(), ".$$$") << "a scratch file is left: " << e.path();
}

std::string firstDifference(const View& got, const View& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "the same";
  auto show = [](const View& v, size_t k) {
    if (k >= v.size()) return std::string("(end)");
    std::string s;
    for (uint8_t b : v[k]) s += IntToHex(b, 2) + " ";
    return s;
  };
  return "read " + std::to_string(i) + ": got " + show(got, i) + ", want " + show(want, i);
}
