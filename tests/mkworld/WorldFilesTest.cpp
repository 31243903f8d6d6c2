// The files of a generated installation, read back with the tests' own readers: sizes, archive
// layouts, the item streams of both storage forms, the NPC table and the name file.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Readers.h"

using namespace mkworldtest;

namespace {

// One parameter of the suite. Both strings go to generatedWorld, decide which expectations apply,
// and form the name of the test instance.
struct Edition {
  const char* edition;
  const char* size;
};

// Fixture behind the tests here. SetUp fetches the world for the current parameter and loads the
// shape table, since nearly every check needs the class of a shape; the other files are read by
// the tests that use them.
class WorldFiles : public ::testing::TestWithParam<Edition> {
 protected:
  void SetUp() override {
    dir = generatedWorld(GetParam().edition, GetParam().size, 1);
    tfa = read("STATIC/TFA.DAT");
    // Three bytes for each of 1024 shapes make 3072, and a half byte for each makes another 512.
    // The check is fatal because cls and the animation lookup index into this table; when it
    // fails, the test body does not run.
    ASSERT_EQ(tfa.size(), 3584u);
  }
  Bytes read(const std::string& name) const { return readFileBytes(dir / name); }
  bool serpent() const { return std::string(GetParam().edition) == "si"; }
  bool full() const { return std::string(GetParam().size) == "full"; }
  int cls(unsigned id) const { return shapeClass(tfa, id); }

  fs::path dir;
  Bytes tfa;
};

// What a walk over game items met, in one storage form.
struct ItemStats {
  std::set<int> eggKinds;
  std::vector<unsigned> creatures;  // of the monster eggs
  // npcBodies is counted by Buffer::walk alone; walkRegionFile leaves it at 0. maxDepth counts
  // containers that hold something, so an empty chest does not raise it.
  int spellbooks = 0, barges = 0, npcBodies = 0, maxDepth = 0, items = 0;
};

// Walks one U7IREG file; fails the test on the first broken rule.
void walkRegionFile(const Bytes& d, const Bytes& tfa, int region, ItemStats& st) {
  size_t p = 0;
  int chunk = 0, depth = 0;
  std::string where = "U7IREG" + hex2(region);
  while (chunk < 256) {
    // ASSERT_ returns from this function and not from the test, which is why the walkers return
    // void and the caller goes on with the next region.
    ASSERT_LT(p, d.size()) << where << " ends inside chunk " << chunk;
    unsigned n = d[p];
    // The same stream of length bytes carries the structure. A 0 outside containers ends a chunk,
    // even an empty one, and a 1 inside a container closes it. Anything else must be the length of
    // an entry, so both cases have to be handled before the length is checked.
    if (n == 0 && depth == 0) {
      ++chunk, ++p;
      continue;
    }
    if (n == 1 && depth > 0) {
      --depth, ++p;
      continue;
    }
    ASSERT_TRUE(n == 6 || n == 12 || n == 18) << where << " entry length " << n << " at " << p;
    ASSERT_LE(p + 1 + n, d.size());
    // The copy leaves out the length byte, so offsets into e count from the first byte of the
    // entry itself.
    Bytes e(d.begin() + p + 1, d.begin() + p + 1 + n);
    unsigned shape = u16(e, 2);
    int c = shapeClass(tfa, shape);
    // Class 14 is left out because entryLength gives 0 for it, which could never match a length
    // accepted above.
    if (c != 14) { EXPECT_EQ(entryLength(c), static_cast<int>(n)) << where << " at " << p; }
    if (depth == 0) {
      // The high halves of the two position bytes repeat the chunk's column and row: in chunk 37
      // they must be 5 and 2. The low halves hold the tile within the chunk.
      EXPECT_EQ(e[0] >> 4, chunk % 16) << where << " at " << p;
      EXPECT_EQ(e[1] >> 4, chunk / 16) << where << " at " << p;
    } else {
      // Contained entries carry a 6 in the low half of this byte. It lies at 4 in a short entry
      // and at 9 in the longer ones.
      EXPECT_EQ(e[n == 6 ? 4 : 9] & 0x0F, 6) << where << " contained entry at " << p;
    }
    ++st.items;
    if (c == 7) st.eggKinds.insert(u16(e, 4) & 15);
    // For eggs of kind 1 the word at 10 names the creature. Its upper bits are kept here; the test
    // that uses it masks them off.
    if (c == 7 && (u16(e, 4) & 15) == 1) st.creatures.push_back(u16(e, 10));
    if (c == 8) ++st.spellbooks;
    if (c == 9) ++st.barges;
    p += 1 + n;
    // A nonzero word at 4 says that the contents follow directly in the stream until a closing 1.
    // The depth must rise after the checks above, because the container itself still belongs to
    // the outer level.
    if (n == 12 && isContainerClass(c) && u16(e, 4)) st.maxDepth = std::max(st.maxDepth, ++depth);
  }
  EXPECT_EQ(p, d.size()) << where << " holds bytes after its 256th chunk";
}

// Walks the item buffer, where items are linked 8-byte blocks addressed by byte offset. The map of
// used blocks lives as long as the object, so one Buffer has to serve all lists that should be
// checked against each other. It keeps references to the two byte vectors, which must outlive it.
struct Buffer {
  const Bytes& buf;
  const Bytes& tfa;
  std::map<unsigned, std::string> used;

  // Records the owner of a block and returns false if the reference is zero, misaligned, out of
  // range or already taken. Callers must claim before they read the block, because this is what
  // proves that its eight bytes exist.
  bool claim(unsigned ref, const std::string& what) {
    EXPECT_TRUE(ref && ref % 8 == 0 && ref + 8 <= buf.size()) << what << ": reference " << ref;
    // The condition is repeated because EXPECT_ records a failure without stopping, and the map
    // should hold valid blocks alone.
    if (!(ref && ref % 8 == 0 && ref + 8 <= buf.size())) return false;
    EXPECT_EQ(used.count(ref), 0u) << "block " << ref << " used by " << used[ref] << " and " << what;
    if (used.count(ref)) return false;
    used[ref] = what;
    return true;
  }

  // Follows one list from its first block: the word at 0 links to the next item, the word at 4 is
  // the id, and the word at 6 leads to a second block for the longer items. A parent of -1 means
  // the top level, where the word at 2 is not compared.
  void walk(unsigned first, int parent, int depth, const std::string& what, ItemStats& st) {
    for (unsigned ref = first, seen = 0; ref; ++seen) {
      // There are size / 8 blocks, so a longer list must have met one twice. It is a second guard
      // beside claim, which refuses a repeated block.
      ASSERT_LT(seen, buf.size() / 8) << what << ": the list does not end";
      if (!claim(ref, what)) return;
      unsigned shape = u16(buf, ref + 4);
      int c = shapeClass(tfa, shape), len = entryLength(c);
      if (parent >= 0) { EXPECT_EQ(u16(buf, ref + 2), static_cast<unsigned>(parent)) << what; }
      if (parent >= 0 && len == 6) { EXPECT_EQ(buf[ref + 6] & 0x0F, 6) << what << ": contained item " << ref; }
      ++st.items;
      if (len >= 12) {
        // The second block holds what the region file stores from byte 4 of an entry, so offsets
        // here are smaller by 4: the contained mark moves from 9 to 5 and the creature from 10 to
        // 6.
        unsigned second = u16(buf, ref + 6);
        if (!claim(second, what)) return;
        if (parent >= 0) { EXPECT_EQ(buf[second + 5] & 0x0F, 6) << what << ": contained item " << ref; }
        if (len == 18) {
          // The third block of an 18-byte item has no further links to follow here, so a refused
          // claim is reported and the walk continues.
          claim(u16(buf, second + 6), what);
          ++st.spellbooks;
        }
        if (c == 7) st.eggKinds.insert(u16(buf, second) & 15);
        if (c == 7 && (u16(buf, second) & 15) == 1) st.creatures.push_back(u16(buf, second + 6));
        if (c == 9) ++st.barges;
        if (c == 12 || c == 13) ++st.npcBodies;
        // Contents hang on the container as a list of their own, whose first reference is the
        // first word of the second block. The container's reference becomes the parent that those
        // items must name, and the growing text gives the path in failure messages.
        if (len == 12 && isContainerClass(c) && u16(buf, second)) {
          st.maxDepth = std::max(st.maxDepth, depth + 1);
          walk(u16(buf, second), static_cast<int>(ref), depth + 1, what + " > " + std::to_string(ref), st);
        }
      }
      ref = u16(buf, ref);
    }
  }
};

TEST_P(WorldFiles, StaticFilesHaveTheirSizesAndArchiveLayouts) {
  Bytes map = read("STATIC/U7MAP"), chunks = read("STATIC/U7CHUNKS");
  // Each of the 144 regions has 256 chunks with a two-byte template number, which makes 512 bytes.
  // A template takes 512 bytes as well, with a two-byte id for each of its 256 tiles.
  ASSERT_EQ(map.size(), 144u * 512);
  ASSERT_EQ(chunks.size(), 3072u * 512);
  std::set<unsigned> templatesUsed;
  for (size_t k = 0; k < map.size(); k += 2) {
    ASSERT_LT(u16(map, k), 3072u);
    templatesUsed.insert(u16(map, k));
  }
  EXPECT_LT(templatesUsed.size(), 3072u / 4) << "templates are reused across the map";
  for (size_t k = 0; k < chunks.size(); k += 2) ASSERT_EQ(cls(u16(chunks, k)), 0) << "template " << k / 512;
  for (int r = 0; r < 144; ++r) {
    Flex f = readFlex(read("STATIC/U7IFIX" + hex2(r)));
    ASSERT_EQ(f.problem, "") << r;
    ASSERT_EQ(f.records.size(), 256u);
    for (const auto& rec : f.records) {
      if (!rec) continue;
      ASSERT_EQ(rec->size() % 4, 0u);
      // A fixed item has four bytes, with the id in the last two. Class 14 is required here, and
      // no entry of U7IREG with that class has a length of its own in entryLength.
      for (size_t k = 0; k < rec->size(); k += 4) EXPECT_EQ(cls(u16(*rec, k + 2)), 14) << "U7IFIX" << hex2(r);
    }
  }
  EXPECT_EQ(read("STATIC/WGTVOL.DAT").size(), 2048u);
  // Shapes below 150 are ground tiles and have no entry, so the table starts at shape 150 and
  // takes 1748 bytes.
  EXPECT_EQ(read("STATIC/SHPDIMS.DAT").size(), 2u * (1024 - 150));
  Flex pal = readFlex(read("STATIC/PALETTES.FLX"));
  ASSERT_EQ(pal.records.size(), 13u);
  for (const auto& p : pal.records) {
    // 256 colours of three components. The limit of 63 below matters to the brightness formula
    // further down, which divides by it.
    ASSERT_TRUE(p && p->size() == 768);
    EXPECT_LE(*std::max_element(p->begin(), p->end()), 63);
  }
  Flex xf = readFlex(read("STATIC/XFORM.TBL"));
  ASSERT_EQ(xf.records.size(), 17u);
  for (const auto& t : xf.records) ASSERT_TRUE(t && t->size() == 256);
  for (const char* name : {"STATIC/SHAPES.VGA", "STATIC/FONTS.VGA", "STATIC/FACES.VGA", "STATIC/TEXT.FLX"})
    EXPECT_EQ(readFlex(read(name)).problem, "") << name;
}

TEST_P(WorldFiles, TextsStandAtTheEditionsRecordNumbers) {
  Flex t = readFlex(read("STATIC/TEXT.FLX"));
  // The second edition's numbers are the first's plus 134 in all three groups, while the names of
  // shapes keep their numbers in both.
  int work = serpent() ? 1670 : 1536, cheat = serpent() ? 2182 : 2048, combat = serpent() ? 2229 : 2095;
  // cheat + 61 is the highest fixed number read below, so this one check covers the others.
  ASSERT_GT(t.records.size(), static_cast<size_t>(cheat + 61));
  auto text = [&](int n) {
    const auto& r = t.records.at(n);
    // An absent record reads as an empty text, which lets the loop over 1024 names pass over gaps.
    // A present record has at least one byte, since readFlex turns size 0 into nullopt, so back()
    // is valid.
    if (!r) return std::string();
    EXPECT_EQ(r->back(), 0) << "record " << n;
    return std::string(r->begin(), r->end() - 1);
  };
  EXPECT_EQ(text(work), "Combat");
  EXPECT_EQ(text(work + 31), "Follow");
  EXPECT_EQ(text(combat), "Normal");
  EXPECT_EQ(text(combat + 9), "Manual");
  EXPECT_EQ(text(cheat + 58), "Neutral");
  EXPECT_EQ(text(cheat + 61), "Chaotic");
  EXPECT_EQ(text(194), "/cand/le/les/");
  bool accented = false;
  for (int n = 0; n < 1024; ++n)
    for (char c : text(n)) accented = accented || (c >= 1 && c <= 31);
  EXPECT_TRUE(accented) << "some names hold accented letters as codes 1..31";
}

TEST_P(WorldFiles, ShapeRecordsFollowTheFrameCoding) {
  Flex shapes = readFlex(read("STATIC/SHAPES.VGA"));
  ASSERT_GE(shapes.records.size(), 400u);
  int plain = 0, coded = 0, repeats = 0, literals = 0;
  bool huge = false, translucent = false;
  std::map<int, int> animFrames;  // animation kind -> most frames of an animated shape of it
  for (size_t n = 0; n < shapes.records.size(); ++n) {
    const auto& rec = shapes.records[n];
    if (!rec) continue;
    // Ground tiles have no frame table, just 64 raw bytes for each frame, so frameOffsets must not
    // see them. The limit of 32 matches the five frame bits of an id.
    if (n < 150) {
      EXPECT_TRUE(rec->size() % 64 == 0 && rec->size() / 64 <= 32) << "ground tile " << n;
      continue;
    }
    std::vector<size_t> offs = frameOffsets(*rec);
    bool isTranslucent = tfa[3 * n + 2] & 0x80;
    for (size_t k = 0; k < offs.size(); ++k) {
      // Offsets must fit in 16 bits although a record may be larger. The record of over 70,000
      // bytes asked for below is therefore possible only if its last frame starts below 65536 and
      // runs on past it.
      ASSERT_LT(offs[k], 65536u) << "shape " << n;
      // A frame may use the bytes up to the start of the next one, so this also requires the
      // offsets to rise.
      size_t end = k + 1 < offs.size() ? offs[k + 1] : rec->size();
      FrameStats st = walkFrame(*rec, offs[k], end);
      ASSERT_TRUE(st.ok) << "shape " << n << " frame " << k;
      plain += st.plain, coded += st.coded, repeats += st.repeats, literals += st.literals;
      if (isTranslucent) {
        translucent = true;
        for (int c : st.colours) EXPECT_TRUE(c >= 238 && c <= 254) << "translucent shape " << n;
      }
    }
    huge = huge || rec->size() > 70000;
    if (tfa[3 * n] & 0x04) {
      // Two shapes share a byte, the odd one in the high half: shape 301 reads the upper four bits
      // of byte 3222.
      int kind = (tfa[3072 + n / 2] >> ((n % 2) * 4)) & 15;
      animFrames[kind] = std::max(animFrames[kind], static_cast<int>(offs.size()));
    }
  }
  EXPECT_TRUE(plain && coded && repeats && literals);
  EXPECT_TRUE(huge) << "one record of more than 70,000 bytes";
  EXPECT_TRUE(translucent);
  // A kind has four bits, so 16 entries mean that none is missing. This must stay ahead of the two
  // checks below, because operator[] would add a missing kind and falsify the size.
  EXPECT_EQ(animFrames.size(), 16u) << "an animated shape of every kind";
  EXPECT_GE(animFrames[9], 8);
  EXPECT_GE(animFrames[10], 6);
  Flex faces = readFlex(read("STATIC/FACES.VGA"));
  ASSERT_TRUE(faces.records.at(0));
  EXPECT_GE(frameOffsets(*faces.records[0]).size(), 6u) << "the avatar's portrait: 2 x skin + sex";
  Flex fonts = readFlex(read("STATIC/FONTS.VGA"));
  ASSERT_TRUE(fonts.records.at(0));
  EXPECT_GE(frameOffsets(*fonts.records[0]).size(), 128u) << "a glyph for every character of the title";
}

TEST_P(WorldFiles, RegionFilesAndTheItemBufferHoldEveryKindOfItem) {
  Bytes node = read("GAMEDAT/ITEMNODE.DAT"), buf = read("GAMEDAT/U7IBUF.DAT");
  // Six bytes of header, four slots of 512 bytes with the list heads of their chunks, then the
  // region number of each slot from byte 2054, and one byte more.
  ASSERT_EQ(node.size(), 2059u);
  ASSERT_EQ(buf.size() % 8, 0u);
  std::set<int> bufferedRegions;
  for (int slot = 0; slot < 4; ++slot) bufferedRegions.insert(node[2054 + slot]);
  // A set drops duplicates, so four entries prove that no region is held twice.
  ASSERT_EQ(bufferedRegions.size(), 4u);
  ItemStats files, fileFormRegions;
  for (int r = 0; r < 144; ++r) {
    // Files of buffered regions are still walked for their rules, but their items are tallied
    // apart. Otherwise a kind that occurs just there could hide its absence from the regions that
    // live as files.
    ItemStats& st = bufferedRegions.count(r) ? files : fileFormRegions;
    walkRegionFile(read("GAMEDAT/U7IREG" + hex2(r)), tfa, r, st);
  }
  // One object for the four slots and the free list, so that a block used in two of them is found.
  Buffer b{buf, tfa, {}};
  ItemStats buffered;
  for (int slot = 0; slot < 4; ++slot) {
    ASSERT_LT(node[2054 + slot], 144);
    // Slot 2, chunk 5 has its list head at 6 + 1024 + 10 = 1040. A head of 0 is an empty chunk,
    // and the walk returns at once.
    for (int c = 0; c < 256; ++c) b.walk(u16(node, 6 + 512 * slot + 2 * c), -1, 0, "chunk " + std::to_string(c), buffered);
  }
  unsigned freeCount = 0;
  // The header's first word starts the free list and its second gives the length. Claiming before
  // the link is read keeps ref within the buffer and shows that no item uses a free block; a loop
  // ends at the block claimed twice.
  for (unsigned ref = u16(node, 0); ref && freeCount <= buf.size() / 8; ++freeCount) {
    if (!b.claim(ref, "free list")) break;
    ref = u16(buf, ref);
  }
  EXPECT_EQ(freeCount, u16(node, 2)) << "countFree";
  EXPECT_GT(freeCount, 0u);
  for (const ItemStats* st : {&fileFormRegions, &buffered}) {
    // The sets must be equal, so an unknown kind fails just as a missing one does.
    EXPECT_EQ(st->eggKinds, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_GE(st->spellbooks, 1);
    EXPECT_GE(st->barges, 1);
    EXPECT_GE(st->maxDepth, 3) << "containers nested in containers";
  }
  EXPECT_GT(buffered.npcBodies, 0) << "NPCs stand in the buffered regions";
}

TEST_P(WorldFiles, EveryMonsterEggNamesACreatureOfTheWorld) {
  Bytes node = read("GAMEDAT/ITEMNODE.DAT"), buf = read("GAMEDAT/U7IBUF.DAT");
  Flex shapes = readFlex(read("STATIC/SHAPES.VGA"));
  std::set<int> buffered(node.begin() + 2054, node.begin() + 2058);
  ItemStats files, inBuffer;
  // Buffered regions are left out, since their items are taken from the buffer, and here both
  // tallies are judged.
  for (int r = 0; r < 144; ++r)
    if (!buffered.count(r)) walkRegionFile(read("GAMEDAT/U7IREG" + hex2(r)), tfa, r, files);
  Buffer b{buf, tfa, {}};
  for (int slot = 0; slot < 4; ++slot)
    for (int c = 0; c < 256; ++c) b.walk(u16(node, 6 + 512 * slot + 2 * c), -1, 0, "chunk " + std::to_string(c), inBuffer);
  std::set<unsigned> kinds;
  for (const ItemStats* st : {&files, &inBuffer}) {
    EXPECT_FALSE(st->creatures.empty());
    for (unsigned id : st->creatures) {
      unsigned shape = id & 0x3FF;
      EXPECT_EQ(cls(shape), 12) << "a monster egg names shape " << shape << ", which is no living being";
      // The bounds test comes first so that the record is not looked up outside the vector.
      EXPECT_TRUE(shape < shapes.records.size() && shapes.records[shape]) << "a monster egg names shape " << shape << ", which has no picture";
      kinds.insert(shape);
    }
  }
  // A small world has to show one kind of monster, a full one three.
  EXPECT_GE(kinds.size(), full() ? 3u : 1u) << "the eggs of the wilds name monsters of more than one kind";
}

TEST_P(WorldFiles, NpcRecordsPointAtBodiesInTheBuffer) {
  Bytes npcs = read("GAMEDAT/U7NBUF.DAT"), buf = read("GAMEDAT/U7IBUF.DAT"), node = read("GAMEDAT/ITEMNODE.DAT");
  ASSERT_EQ(npcs.size(), 356u * 105);
  std::set<int> buffered(node.begin() + 2054, node.begin() + 2058);
  int withoutBody = 0, outsideBuffer = 0, fullName = 0;
  for (int n = 0; n < 356; ++n) {
    unsigned ref = u16(npcs, 105 * n + 2);
    // The name fills the last sixteen bytes of the 105-byte record, from 89 to 104. It counts as
    // full when none of them is zero, so a reader of names must stop at sixteen and cannot rely on
    // a terminator.
    if (npcs[105 * n + 89 + 15] != 0 && std::count(npcs.begin() + 105 * n + 89, npcs.begin() + 105 * n + 105, 0) == 0) ++fullName;
    if (!ref) {
      ++withoutBody;
      continue;
    }
    ASSERT_TRUE(ref % 8 == 0 && ref + 8 <= buf.size()) << "NPC " << n;
    int c = cls(u16(buf, ref + 4));
    EXPECT_TRUE(c == 12 || c == 13) << "NPC " << n;
    unsigned second = u16(buf, ref + 6);
    ASSERT_LE(second + 8, buf.size());
    // The body's own region byte is compared with the four slots, because a body can have its
    // blocks in the buffer while it stands in a region that is kept as a file.
    int region = buf[second + 2];
    ASSERT_LT(region, 144) << "NPC " << n << " region byte";
    if (!buffered.count(region)) ++outsideBuffer;
  }
  EXPECT_GT(withoutBody, 0);
  EXPECT_GT(outsideBuffer, 0) << "a body standing in a region kept as a file";
  EXPECT_GT(fullName, 0) << "a name of sixteen characters, without its zero byte";
  // Record 0 is the avatar, and its body reference is the word at 2 as in the other records.
  EXPECT_NE(u16(npcs, 2), 0u) << "the avatar has a body";
}

// The opaque part of a frame: its columns and rows.
struct Extent {
  int w = 0, h = 0;
};
Extent opaqueExtent(const FramePicture& f) {
  // The bounds start inverted, so the first opaque pixel sets all four. If there is none, x1 stays
  // -1 and the result is 0 x 0.
  int x0 = f.w, x1 = -1, y0 = f.h, y1 = -1;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      if (f.at(x, y) >= 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return x1 < 0 ? Extent{} : Extent{x1 - x0 + 1, y1 - y0 + 1};
}

std::vector<FramePicture> framesOf(const Flex& shapes, unsigned n) {
  std::vector<FramePicture> out;
  // A number past the archive or an absent record gives no frames, which callers test with empty()
  // or size(). A broken record throws instead. Ground shapes have no frame table and do not belong
  // here.
  if (n >= shapes.records.size() || !shapes.records[n]) return out;
  for (size_t off : frameOffsets(*shapes.records[n])) out.push_back(decodeFrame(*shapes.records[n], off));
  return out;
}

TEST_P(WorldFiles, BeingsStandUprightWithAFrameForEveryHeadingAndPose) {
  Flex shapes = readFlex(read("STATIC/SHAPES.VGA"));
  int people = 0, beasts = 0;
  for (unsigned n = 150; n < 1024; ++n) {
    int c = cls(n);
    std::vector<FramePicture> frames = framesOf(shapes, n);
    if ((c != 12 && c != 13) || frames.empty()) continue;
    ASSERT_EQ(frames.size() % 4, 0u) << "shape " << n << ": a group of poses for each of the four headings";
    ASSERT_GE(frames.size(), 8u) << "shape " << n << ": more than one pose";
    // Equality includes the size and the reference point, so two frames with the same pixels
    // around different reference points count as different.
    for (size_t a = 0; a < frames.size(); ++a)
      for (size_t b = a + 1; b < frames.size(); ++b) EXPECT_FALSE(frames[a] == frames[b]) << "shape " << n << ": frames " << a << " and " << b << " are the same picture";
    if (c == 12) {
      // Class 12 is held to the frame count and the distinct pictures, but not to the upright
      // shape and footing checked below.
      ++beasts;
      continue;
    }
    ++people;
    for (size_t f = 0; f < frames.size(); ++f) {
      Extent e = opaqueExtent(frames[f]);
      // Height must be at least 1.6 times the width, written in whole numbers: a figure 10 wide
      // must be 16 tall.
      EXPECT_GE(5 * e.h, 8 * e.w) << "shape " << n << " frame " << f << ": a person stands upright (" << e.w << " x " << e.h << ")";
      // the feet stand on the reference tile: the lowest row of the picture lies within it
      const FramePicture& p = frames[f];
      int lowest = -1;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          if (p.at(x, y) >= 0) lowest = y;
      // The reference point is the lower right pixel of an 8 x 8 tile, so the tile covers offsets
      // -7 to 0 both ways. Just the lowest row is tested across; higher rows may reach beyond the
      // tile.
      bool onTile = lowest - p.refY >= -7 && lowest - p.refY <= 0;
      for (int x = 0; x < p.w && onTile; ++x) onTile = p.at(x, lowest) < 0 || (x - p.refX >= -7 && x - p.refX <= 0);
      EXPECT_TRUE(onTile) << "shape " << n << " frame " << f;
    }
  }
  EXPECT_GE(people, 5);
  EXPECT_GE(beasts, 3);
}

TEST_P(WorldFiles, EveryBodyShowsTheFrameOfItsHeading) {
  Bytes npcs = read("GAMEDAT/U7NBUF.DAT"), buf = read("GAMEDAT/U7IBUF.DAT");
  Flex shapes = readFlex(read("STATIC/SHAPES.VGA"));
  std::set<int> headings;
  for (int n = 0; n < 356; ++n) {
    unsigned ref = u16(npcs, 105 * n + 2);
    if (!ref) continue;
    unsigned id = u16(buf, ref + 4), frame = (id >> 10) & 31;
    size_t frames = framesOf(shapes, id & 0x3FF).size();
    // Fewer than four frames would make the divisor below zero, so the check has to be fatal.
    ASSERT_GE(frames, 4u) << "NPC " << n;
    int heading = (u16(npcs, 105 * n + 4) >> 1) & 3;
    // The frames fall into four equal groups, one for each heading. With 8 frames a group has 2,
    // so frames 4 and 5 belong to heading 2.
    EXPECT_EQ(frame / (frames / 4), static_cast<unsigned>(heading)) << "NPC " << n << ": frame " << frame << " of " << frames;
    headings.insert(heading);
  }
  EXPECT_EQ(headings.size(), 4u) << "NPCs face every way";
}

TEST_P(WorldFiles, EveryObjectOfTheTemplatesPaintsTheGroundOfItsTile) {
  Bytes chunks = read("STATIC/U7CHUNKS");
  Flex shapes = readFlex(read("STATIC/SHAPES.VGA"));
  std::map<unsigned, std::set<int>> groundColours;  // by ground shape, from all its frames
  for (unsigned g = 0; g < 150; ++g)
    if (shapes.records[g])
      for (uint8_t c : *shapes.records[g]) groundColours[g].insert(c);
  std::map<unsigned, std::vector<FramePicture>> pictures;
  int objects = 0;
  for (int t = 0; t < 3072; ++t)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        unsigned id = u16(chunks, 512 * t + 2 * (16 * y + x));
        // What remains are objects that stand in a template in place of a ground tile, so their
        // picture has to bring the ground along.
        if ((id & 0x3FF) < 150) continue;
        ++objects;
        // The same shapes recur over many templates, so each is decoded once and kept.
        if (!pictures.count(id & 0x3FF)) pictures[id & 0x3FF] = framesOf(shapes, id & 0x3FF);
        const auto& frames = pictures[id & 0x3FF];
        ASSERT_LT((id >> 10) & 31, frames.size()) << "template " << t;
        const FramePicture& f = frames[(id >> 10) & 31];
        // the grounds that the template shows
        std::set<unsigned> around;
        for (int k = 0; k < 256; ++k)
          if ((u16(chunks, 512 * t + 2 * k) & 0x3FF) < 150) around.insert(u16(chunks, 512 * t + 2 * k) & 0x3FF);
        int opaque = 0, ofGround = 0;
        for (unsigned g : around) {
          int n = 0;
          // Counts the pixels of the object's own tile whose colour occurs in this ground. Undrawn
          // pixels are -1 and match nothing, as the sets hold byte values. The best ground wins,
          // and 8 of the 64 pixels are enough, since the object covers part of it.
          for (int py = -7; py <= 0; ++py)
            for (int px = -7; px <= 0; ++px) n += groundColours[g].count(f.atRel(px, py)) > 0;
          ofGround = std::max(ofGround, n);
        }
        for (int py = -7; py <= 0; ++py)
          for (int px = -7; px <= 0; ++px) opaque += f.atRel(px, py) >= 0;
        ASSERT_EQ(opaque, 64) << "template " << t << " tile (" << x << ", " << y << "): shape " << (id & 0x3FF) << " frame "
                              << ((id >> 10) & 31) << " leaves its own tile without ground";
        EXPECT_GE(ofGround, 8) << "template " << t << " tile (" << x << ", " << y << "): the ground under shape " << (id & 0x3FF)
                               << " is none of the grounds of its template";
      }
  EXPECT_GT(objects, 1000);
}

// Furniture stands out from the floor it stands on: the rim of its picture, where it meets the
// floor around it, is of another brightness than the floor, on every floor of the houses. So do
// the containers that stand there.
TEST_P(WorldFiles, FurnitureStandsOutFromTheFloorItStandsOn) {
  const Flex shapes = readFlex(read("STATIC/SHAPES.VGA")), texts = readFlex(read("STATIC/TEXT.FLX"));
  const Bytes palette = *readFlex(read("STATIC/PALETTES.FLX")).records.at(0), map = read("STATIC/U7MAP"),
              chunks = read("STATIC/U7CHUNKS");
  auto name = [&](unsigned n) {
    const auto& r = texts.records.at(n & 0x3FF);
    return r ? std::string(r->begin(), std::find(r->begin(), r->end(), 0)) : std::string();
  };
  auto brightness = [&](int c) {
    // The weights add up to 1 and components reach 63, so black gives 0 and white gives 1.
    return (0.299 * palette.at(3 * c) + 0.587 * palette.at(3 * c + 1) + 0.114 * palette.at(3 * c + 2)) / 63;
  };
  std::map<unsigned, std::vector<FramePicture>> pictures;
  constexpr double SEEN_APART = 0.2;  // of the brightness from black to white
  std::set<std::string> standing;
  // The thing id at lift 0 on tile (x, y) of chunk c of region r.
  auto check = [&](int r, int c, int x, int y, unsigned id) {
    // Two lookups: the map gives the template of this chunk in this region, and the template gives
    // the floor id of the tile.
    const unsigned floor = u16(chunks, 512 * u16(map, 512 * r + 2 * c) + 2 * (16 * y + x));
    const std::string floorName = name(floor), what = name(id);
    if (floorName != "wooden floor" && floorName != "stone floor" && floorName != "marble floor" && floorName != "carpet")
      return;
    if (what == "wall") return;
    standing.insert(what);
    double ground = 0;
    const Bytes& tile = *shapes.records.at(floor & 0x3FF);
    // The floor's mean brightness over the 64 raw bytes of the frame that lies there.
    for (int k = 0; k < 64; ++k) ground += brightness(tile.at(64 * ((floor >> 10) & 31) + k)) / 64;
    if (!pictures.count(id & 0x3FF)) pictures[id & 0x3FF] = framesOf(shapes, id & 0x3FF);
    const FramePicture& p = pictures[id & 0x3FF].at((id >> 10) & 31);
    int rim = 0, apart = 0;
    for (int py = 0; py < p.h; ++py)
      for (int px = 0; px < p.w; ++px) {
        if (p.at(px, py) < 0) continue;
        // A pixel is on the rim if one of its four neighbours is undrawn. Beyond the picture's
        // edge at() gives -1, so pixels on the border count too.
        if (p.at(px - 1, py) >= 0 && p.at(px + 1, py) >= 0 && p.at(px, py - 1) >= 0 && p.at(px, py + 1) >= 0) continue;
        ++rim;
        apart += std::abs(brightness(p.at(px, py)) - ground) >= SEEN_APART;
      }
    // Nine tenths in whole numbers: of 40 rim pixels, 36 must stand apart.
    EXPECT_GE(10 * apart, 9 * rim) << what << " (shape " << (id & 0x3FF) << " frame " << ((id >> 10) & 31) << ") on the "
                                   << floorName << " of region " << r << ": " << rim - apart << " of its " << rim
                                   << " rim pixels are hardly seen";
  };
  for (int r = 0; r < 144; ++r) {
    const Flex fixed = readFlex(read("STATIC/U7IFIX" + hex2(r)));
    for (int c = 0; c < 256; ++c) {
      if (!fixed.records.at(c)) continue;
      const Bytes& items = *fixed.records[c];
      for (size_t at = 0; at + 4 <= items.size(); at += 4)
        if (items[at + 1] == 0) check(r, c, items[at] >> 4, items[at] & 15, u16(items, at + 2));
    }
    const Bytes file = read("GAMEDAT/U7IREG" + hex2(r));
    // Follows the same stream as walkRegionFile but checks just that entries fit, as the layout
    // rules have their own test. Entries inside containers still have to be stepped over to find
    // the ends of chunks.
    for (size_t p = 0, c = 0, depth = 0; c < 256 && p < file.size();) {
      const unsigned n = file[p];
      if (n == 0 && depth == 0) {
        ++c, ++p;
        continue;
      }
      if (n == 1 && depth > 0) {
        --depth, ++p;
        continue;
      }
      ASSERT_LE(p + 1 + n, file.size());
      const Bytes e(file.begin() + p + 1, file.begin() + p + 1 + n);
      p += 1 + n;
      const int k = cls(u16(e, 2));
      // The lift is the high half of the byte that marks contained entries in its low half.
      // Position bytes are masked to the tile within the chunk, which is what check expects.
      if (depth == 0 && k == 6 && (e[n == 6 ? 4 : 9] >> 4) == 0) check(r, static_cast<int>(c), e[0] & 15, e[1] & 15, u16(e, 2));
      if (n == 12 && isContainerClass(k) && u16(e, 4)) ++depth;
    }
  }
  for (const char* piece : {"table", "chair", "chest"}) EXPECT_TRUE(standing.count(piece)) << piece << " stands on a floor";
}

TEST_P(WorldFiles, GameDataAndEditionFilesArePresent) {
  Bytes coords = read("GAMEDAT/MAPCOORDS.DAT");
  ASSERT_EQ(coords.size(), 4u);
  int x = s16(coords, 0), y = s16(coords, 2);
  EXPECT_TRUE(x >= 0 && x < 3072 && y >= 0 && y < 3072);
  Bytes node = read("GAMEDAT/ITEMNODE.DAT");
  // The world is 12 regions of 256 tiles wide. Tile (700, 520) lies in column 2 of row 2, so in
  // region 26, and that region must be among the four in the buffer.
  int avatarRegion = (y / 256) * 12 + x / 256;
  EXPECT_NE(std::find(node.begin() + 2054, node.begin() + 2058, avatarRegion), node.begin() + 2058);
  for (const char* name : {"GAMEDAT/FLAGINIT", "GAMEDAT/FRAMES.FLG", "GAMEDAT/SCHEDULE.DAT", "GAMEDAT/IDENTITY"})
    EXPECT_FALSE(read(name).empty()) << name;
  std::string identity = readFileText(dir / "GAMEDAT/IDENTITY");
  EXPECT_EQ(identity, std::string(serpent() ? "TARVELIN-DEMO-SI" : "TARVELIN-DEMO-BG") + "\r\n");
  EXPECT_EQ(fs::exists(dir / "SI.EXE"), serpent());
  // DOS executables begin with the letters MZ.
  if (serpent()) { EXPECT_EQ(read("SI.EXE").at(0), 'M'); }
}

TEST_P(WorldFiles, NameFileHasSectionsForThisGameAndAnother) {
  std::string text = readFileText(dir / "EXTERNAL.DAT");
  std::string id = serpent() ? "TARVELIN-DEMO-SI" : "TARVELIN-DEMO-BG", other = serpent() ? "TARVELIN-DEMO-BG" : "TARVELIN-DEMO-SI";
  for (const char* kind : {"EXTERNALS", "FUNCTIONS", "CONSTANTS"}) {
    EXPECT_NE(text.find(std::string("** ") + kind + " " + id + "\r\n"), std::string::npos) << kind;
    EXPECT_NE(text.find(std::string("** ") + kind + " " + other + "\r\n"), std::string::npos) << kind;
  }
  // The section runs up to the next line that holds nothing but two asterisks. If its heading is
  // missing, substr throws and the test fails there.
  size_t section = text.find("** CONSTANTS " + id), close = text.find("\r\n**\r\n", section);
  std::string constants = text.substr(section, close - section);
  // The last '<' must be the one that opens the first wildcard, so no other group can come after
  // it.
  EXPECT_EQ(constants.rfind('<'), constants.find("<*>")) << "the wildcard group is the last group";
}

// Runs the tests for both editions in both sizes. The names come out as bg_small and the like,
// joined by an underscore because GoogleTest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(EditionsAndSizes, WorldFiles,
                         ::testing::Values(Edition{"bg", "small"}, Edition{"si", "small"}, Edition{"bg", "full"},
                                           Edition{"si", "full"}),
                         [](const auto& info) { return std::string(info.param.edition) + "_" + info.param.size; });

}  // namespace
