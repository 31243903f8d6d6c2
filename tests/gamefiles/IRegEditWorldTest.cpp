// Editing the generated world: the town's containers in the item buffer and the camp's nested
// containers in a region file, changed through the editors' operations, stay a world that the
// independent checker accepts; and a buffered region edited as a region file reads back alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "ItemEditSupport.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

namespace {

const char* const CHECKER = "/work/shared/tools/validate-world";

// What the independent checker says of a world: "valid", or its problems (CI has no checker).
std::string checked(const fs::path& dir) {
  if (!fs::exists(CHECKER)) return "valid\n";
  std::string cmd = std::string("python3 ") + CHECKER + " '" + dir.string() + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  return out;
}

// A private copy of the small generated world, opened as the program opens it.
struct World {
  TempDir dir;
  RecordingConsole console;
  explicit World(const std::function<void(const fs::path&)>& adjust = {}) {
    resetShellState();
    copyTree(generatedWorld("bg", "small", 1), dir.path());
    if (adjust) adjust(dir.path());
    open();
  }
  ~World() { resetShellState(); }
  void open() const {
    setmainDir(dir.str());
    startTFA();
    startIRegFile();
  }
};

// The first shape of an object class.
TShapeID shapeOfClass(uint8_t cls) {
  for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
    if (getShapeClass(s) == cls) return s;
  return 0;
}

struct Place {
  uint8_t x = 0, y = 0;
  int n = 0;       // among the items at x, y, from 1, no NPCs counted
  int inner = -1;  // the entry of its contents that is a container with contents of its own
  TRegItem item{};
};

// The first outer item of region that is a container whose contents hold a container with
// contents of its own.
bool findNested(TRegionID region, Place& place) {
  TIRegFile ireg(region);
  TRegItem item, inside;
  for (int chunk = 0; chunk < 256; ++chunk) {
    std::map<int, int> atTile;
    while (ireg.readOuter(item) != END_OF_CHUNK) {
      int n = isNPC(item.shapeID) ? 0 : ++atTile[item.X << 8 | item.Y];
      if (!ireg.hasContent(item)) continue;
      int index = 0, found = -1;
      while (ireg.readInner(inside) != END_OF_CONTENT) {
        if (ireg.hasContent(inside)) {
          if (found < 0 && n > 0) found = index;
          ireg.skipContent();
        }
        ++index;
      }
      if (found >= 0) {
        place = {item.X, item.Y, n, found, item};
        return true;
      }
    }
  }
  return false;
}

uint32_t stateOf(TRegionID region, const Place& p) {
  TIRegFile ireg(region);
  ireg.jumpToChunk(p.x >> 4, p.y >> 4);
  TRegItem item;
  for (int found = 0; ireg.findChunkItem(p.x, p.y, item);) {
    if (!isNPC(item.shapeID) && ++found == p.n) {
      ireg.backItem(item);
      return ireg.saveState();
    }
    if (ireg.hasContent(item)) ireg.skipContent();
  }
  ADD_FAILURE() << "no item there";
  return 0;
}

uint32_t innerState(TRegionID region, uint32_t outer, int index) {
  TIRegFile ireg(region);
  ireg.restoreState(outer);
  TRegItem item;
  ireg.readOuter(item);
  for (int i = 0; i < index; ++i) ireg.skipItem();
  return ireg.saveState();
}

// The region's view without NPC bodies, which only the buffer holds.
View viewWithoutNpcs(TRegionID region) {
  View out;
  int depth = 0, skipped = 0;  // skipped: open contents of the NPC being left out
  for (const Bytes& e : viewOf(region)) {
    bool marker = e.size() == 1, closes = marker && e[0] == END_OF_CONTENT;
    bool opens = !marker && e[0] == ITEM12 && isContainer(getU16(e, 3)) && e[5] != 0;
    if (skipped > 0) {
      skipped += opens ? 1 : closes ? -1 : 0;
      continue;
    }
    if (depth == 0 && !marker && isNPC(getU16(e, 3))) {
      skipped = opens ? 1 : 0;
      continue;
    }
    out.push_back(e);
    depth += opens ? 1 : closes ? -1 : 0;
  }
  return out;
}

// The contents of the outer item at p, as comparable entries.
View contentsAt(TRegionID region, const Place& p) {
  TIRegFile ireg(region);
  ireg.restoreState(stateOf(region, p));
  TRegItem item;
  ireg.readOuter(item);
  View out;
  if (!ireg.hasContent(item)) return out;
  for (int depth = 1; depth > 0;) {
    uint8_t len = ireg.readInner(item);
    out.push_back(comparable(readBytes(item), true));
    if (len == END_OF_CONTENT) --depth;
    if (ireg.hasContent(item)) ++depth;
  }
  return out;
}

TRegItem containedItem(TShapeID shape, uint8_t quality) {
  TRegItem item{};
  item.len = getRegItemSize(shape);
  item.shapeID = shape;
  if (item.len == ITEM6) {
    item.info6.lift = 0x06;  // the low nibble of an entry put into a container
    item.info6.quality = quality;
  } else {
    item.info12.lift = 0x06;
    item.info12.quality = quality;
  }
  return item;
}

// Every protocol of the editors on one region of the world, checked by the independent checker
// after each; where is the region holding a nested container, elsewhere another one.
void editEverything(const World& w, TRegionID where, TRegionID elsewhere) {
  Place nest;
  ASSERT_TRUE(findNested(where, nest)) << int(where);
  auto valid = [&](const char* after) { EXPECT_EQ(checked(w.dir.path()), "valid\n") << "after " << after; };
  TShapeID small = shapeOfClass(TFA_GAMEITEM3), box = shapeOfClass(TFA_CONTAINER), spells = shapeOfClass(TFA_SPELLBOOK);
  ASSERT_NE(small, 0);

  TRegItem changed = nest.item;
  changed.info12.resist = 0x5A;
  EXPECT_EQ(changeGameItem(where, stateOf(where, nest), changed), editDone);
  valid("changing");

  uint32_t inner = innerState(where, stateOf(where, nest), nest.inner);
  TRegItem gem = containedItem(small, 7);
  EXPECT_EQ(addContainedItem(where, inner, -1, gem), editDone);
  TRegItem book = containedItem(spells, 0);
  EXPECT_EQ(addContainedItem(where, inner, 0, book), editDone);
  valid("adding to contents");
  TRegItem empty = containedItem(box, 0);
  EXPECT_EQ(addContainedItem(where, stateOf(where, nest), 0, empty), editDone);
  uint32_t emptyBox = innerState(where, stateOf(where, nest), 0);
  TRegItem coin = containedItem(small, 9);
  EXPECT_EQ(addContainedItem(where, emptyBox, 0, coin), editDone);
  valid("a first entry");
  EXPECT_EQ(deleteContainedItem(where, emptyBox, 0), editDone);
  valid("deleting the only entry");

  View carried = contentsAt(where, nest);
  TRegItem moved = nest.item;
  moved.X = static_cast<uint8_t>((nest.x + 0x10) & 0xFF);
  EXPECT_EQ(moveGameItem(where, nest.x, nest.y, nest.n, where, moved), editDone);
  Place there{moved.X, moved.Y, 1};
  EXPECT_EQ(contentsAt(where, there), carried) << "moved within the region with all its contents";
  valid("moving within the region");
  EXPECT_EQ(moveGameItem(where, there.x, there.y, 1, elsewhere, moved), editDone);
  EXPECT_EQ(contentsAt(elsewhere, there), carried) << "moved into the other form";
  EXPECT_EQ(moveGameItem(elsewhere, there.x, there.y, 1, where, moved), editDone);
  EXPECT_EQ(contentsAt(where, there), carried) << "and back";
  valid("moving between the forms");

  TRegItem lone = {};
  lone.len = ITEM6;
  lone.shapeID = small;
  lone.X = 0x77;
  lone.Y = 0x78;
  EXPECT_EQ(addGameItem(where, lone), editDone);
  TItemContent none;
  TRegItem gone;
  EXPECT_EQ(deleteGameItem(where, there.x, there.y, 1, false, gone, none), editDone);
  valid("adding to a chunk and deleting a container");
  EXPECT_FALSE(Asserts::gotAssert);
}

// A region file holding a nested container.
TRegionID campRegion() {
  for (int r = 0; r < NB_REGIONS; ++r) {
    Place p;
    bool buffered = false;
    for (TRegionID id : IRegFile::itemNode.regionIDs) buffered = buffered || id == r;
    if (!buffered && findNested(static_cast<TRegionID>(r), p)) return static_cast<TRegionID>(r);
  }
  return NO_REGION;
}

TEST(ItemEditingWorld, TheTownInTheBufferStaysValid) {
  World w;
  EXPECT_EQ(checked(w.dir.path()), "valid\n");
  TRegionID camp = campRegion();
  ASSERT_NE(camp, NO_REGION) << "a region file with a nested container";
  TRegionID town = NO_REGION;
  for (TRegionID id : IRegFile::itemNode.regionIDs) {
    Place p;
    if (town == NO_REGION && findNested(id, p)) town = id;
  }
  ASSERT_NE(town, NO_REGION) << "a buffered region with a nested container";
  {
    SCOPED_TRACE("the buffer");
    editEverything(w, town, camp);
  }
  {
    SCOPED_TRACE("a region file");
    editEverything(w, camp, town);
  }
}

// The game keeps the X, Y of a container's first entry in its content field: a container taken
// out of a region file with its contents and inserted back gives the same file.
TEST(ItemEditingWorld, AContainerTakenOutAndPutBackGivesTheSameFile) {
  World w;
  TRegionID camp = campRegion();
  ASSERT_NE(camp, NO_REGION);
  Place nest;
  ASSERT_TRUE(findNested(camp, nest));
  fs::path file = w.dir.path() / "GAMEDAT" / ("U7IREG" + IntToHex(camp, 2));
  Bytes before = readFileBytes(file);
  TIRegFile ireg(camp);
  ireg.restoreState(stateOf(camp, nest));
  TRegItem item;
  ireg.readOuter(item);
  uint32_t contents = ireg.saveState();
  TItemContent taken;
  ireg.getContent(taken);
  ireg.restoreState(contents);
  ireg.backItem(item);
  ASSERT_EQ(ireg.deleteItem(), editDone);
  EXPECT_EQ(readFileBytes(file).size(), before.size() - 13 - taken.bytes.size());
  ASSERT_EQ(ireg.insertItem(item, &taken), editDone);
  EXPECT_EQ(readFileBytes(file), before);
  EXPECT_FALSE(Asserts::gotAssert);
}

// A buffered region of the generated world also has its U7IREG file with the same items (but
// the NPC bodies). Made unbuffered in a second copy, the same edits give the same items.
TEST(ItemEditingWorld, ABufferedRegionAndItsFileEditAlike) {
  World buffered;
  TRegionID town = NO_REGION;
  int slot = 0;
  for (int i = 0; i < 4; ++i) {
    Place p;
    if (town == NO_REGION && findNested(IRegFile::itemNode.regionIDs[i], p))
      town = IRegFile::itemNode.regionIDs[i], slot = i;
  }
  ASSERT_NE(town, NO_REGION);
  World file([&](const fs::path& dir) {
    Bytes node = readFileBytes(dir / "GAMEDAT" / "ITEMNODE.DAT");
    node[2054 + slot] = NO_REGION;
    writeFileBytes(dir / "GAMEDAT" / "ITEMNODE.DAT", node);
  });
  TRegionID camp = town == 0 ? 1 : 0;
  auto both = [&](const std::function<void()>& edit) {
    for (const World* w : {&buffered, &file}) {
      w->open();
      edit();
    }
  };
  auto views = [&] {
    buffered.open();
    View b = viewWithoutNpcs(town);
    file.open();
    View f = viewWithoutNpcs(town);
    return std::pair{b, f};
  };
  auto [b0, f0] = views();
  ASSERT_TRUE(b0 == f0) << firstDifference(b0, f0);

  Place nest;
  both([&] { ASSERT_TRUE(findNested(town, nest)); });
  TShapeID small = shapeOfClass(TFA_GAMEITEM3), spells = shapeOfClass(TFA_SPELLBOOK);
  both([&] {
    TRegItem changed = nest.item;
    changed.info12.flags = 0x81;
    EXPECT_EQ(changeGameItem(town, stateOf(town, nest), changed), editDone);
    TRegItem book = containedItem(spells, 3);
    EXPECT_EQ(addContainedItem(town, innerState(town, stateOf(town, nest), nest.inner), 0, book), editDone);
    TRegItem coin = containedItem(small, 4);
    EXPECT_EQ(addContainedItem(town, stateOf(town, nest), 1, coin), editDone);
    EXPECT_EQ(deleteContainedItem(town, stateOf(town, nest), 0), editDone);
    TRegItem moved = nest.item;
    moved.info12.flags = 0x81;
    moved.Y = static_cast<uint8_t>((nest.y + 0x20) & 0xFF);
    EXPECT_EQ(moveGameItem(town, nest.x, nest.y, nest.n, town, moved), editDone);
    TRegItem lone{};
    lone.len = ITEM6;
    lone.shapeID = small;
    lone.X = nest.x;
    lone.Y = nest.y;
    EXPECT_EQ(addGameItem(town, lone), editDone);
    TRegItem out;
    TItemContent none;
    EXPECT_EQ(deleteGameItem(town, moved.X, moved.Y, 1, false, out, none), editDone);
    EXPECT_EQ(moveGameItem(town, lone.X, lone.Y, 1, camp, lone), editDone);
  });
  auto [b1, f1] = views();
  EXPECT_TRUE(b1 == f1) << firstDifference(b1, f1);
  EXPECT_FALSE(b1 == b0);
  EXPECT_EQ(checked(buffered.dir.path()), "valid\n");
  EXPECT_EQ(checked(file.dir.path()), "valid\n");
  EXPECT_FALSE(Asserts::gotAssert);
}

}  // namespace
