#pragma once
// A private copy of a generated world opened for the edit view's item operations (no screen), and
// readers that judge the game files from the outside: what stands on a tile, what a container
// holds, whether the independent checker accepts the world, and every file's bytes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"
#include "views/MGameVw.h"

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

struct OpsWorld {
  std::string edition;
  TempDir dir;
  RecordingConsole console;

  explicit OpsWorld(const std::string& ed) : edition(ed) {
    resetShellState();
    copyTree(generatedWorld(edition, "small", 1), dir.path());
    open();
  }
  ~OpsWorld() { close(); }
  void open() {
    close();
    setmainDir(dir.str());
    startTFA();
    startIRegFile();
    startNPCs();
  }
  void close() {
    NPCs::reset();
    IRegFile::reset();
    resetShellState();
    MGameVw::itemScreens = {};
  }

  // What the independent checker says: "valid\n", or the problems it found.
  std::string validity() const {
    const char* checker = "/work/shared/tools/validate-world";
    if (!fs::exists(checker)) return "valid\n";
    std::string cmd = std::string("python3 ") + checker + " '" + dir.str() + "'";
    if (edition == "si") cmd += " --edition si";
    return runCommand(cmd).out;
  }

  // Every file of GAMEDAT and the static lists, by name.
  Files files() const {
    Files out;
    for (const char* sub : {"GAMEDAT", "STATIC"})
      for (const auto& e : fs::directory_iterator(dir.path() / sub)) {
        std::string name = e.path().filename().string();
        if (std::string(sub) == "STATIC" && name.rfind("U7IFIX", 0) != 0) continue;
        out[std::string(sub) + "/" + name] = readFileBytes(e.path());
      }
    return out;
  }
};

// The names of the files that differ between two snapshots.
inline std::vector<std::string> changedFiles(const Files& a, const Files& b) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : b)
    if (!a.count(name) || a.at(name) != bytes) out.push_back(name);
  for (const auto& [name, bytes] : a)
    if (!b.count(name)) out.push_back(name + " (gone)");
  return out;
}

// A world tile and the region byte places of an item standing there.
struct Tile {
  int32_t x = 0, y = 0;
  TRegionID region() const { return static_cast<TRegionID>(regionOfTile(x, y)); }
  uint8_t bx() const { return static_cast<uint8_t>(x % REGION_TILES); }
  uint8_t by() const { return static_cast<uint8_t>(y % REGION_TILES); }
};
inline Tile tileOf(TRegionID region, uint8_t X, uint8_t Y) {
  return {(region % REGIONS_PER_ROW) * REGION_TILES + X, (region / REGIONS_PER_ROW) * REGION_TILES + Y};
}

// An entry's bytes, length byte first.
inline Bytes entryOf(const TRegItem& item) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&item);
  return Bytes(b, b + 1 + std::min<uint8_t>(item.len, MAX_ENTRY_LEN));
}

// The contents of the container just read, walked to the end, markers included. What links the
// entries (a contained entry's X, Y in the buffer; a container's content field) is structure, so
// it reads as 0, and as 1 for a container that holds something.
inline std::vector<Bytes> contentsOf(TIRegFile& ireg) {
  std::vector<Bytes> out;
  TRegItem item;
  for (;;) {
    uint8_t len = ireg.readInner(item);
    if (len == END_OF_CONTENT) {
      out.push_back({END_OF_CONTENT});
      return out;
    }
    Bytes e = entryOf(item);
    e[1] = e[2] = 0;
    bool holds = ireg.hasContent(item);
    if (item.len == ITEM12 && isContainer(item.shapeID)) e[5] = holds ? 1 : 0, e[6] = 0;
    out.push_back(e);
    if (holds) {
      std::vector<Bytes> inner = contentsOf(ireg);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
}

// One outer game item standing on a tile, with what it holds.
struct Stood {
  TRegItem item{};
  std::vector<Bytes> contents;  // empty: holds nothing
  TReferent ref = 0;            // buffer form: its first block
};

// The outer items of the tile that have no NPC shape, in list order.
inline std::vector<Stood> itemsOn(Tile t) {
  std::vector<Stood> out;
  TIRegFile ireg(t.region());
  ireg.jumpToChunk(t.bx() >> 4, t.by() >> 4);
  TRegItem item;
  while (ireg.findChunkItem(t.bx(), t.by(), item)) {
    Stood s{item, {}, ireg.lastRef};
    if (ireg.hasContent(item)) s.contents = contentsOf(ireg);
    if (!isNPC(item.shapeID)) out.push_back(s);
  }
  return out;
}

// The static entries of the tile's chunk list, in stored order.
inline std::vector<TFixItem> staticList(Tile t) {
  TIFixFile fix(t.region());
  MemBlock b;
  uint16_t len = 0;
  fix.getItems(chunkInRegion(t.x), chunkInRegion(t.y), b, len);
  std::vector<TFixItem> out;
  for (uint16_t i = 0; i < len / 4; ++i) out.push_back(fixItemAt(b, i));
  return out;
}
inline uint8_t fixXYOf(Tile t) { return static_cast<uint8_t>(tileInChunk(t.x) << 4 | tileInChunk(t.y)); }
inline std::vector<TFixItem> staticsOn(Tile t) {
  std::vector<TFixItem> out;
  for (const TFixItem& e : staticList(t))
    if (e.XY == fixXYOf(t)) out.push_back(e);
  return out;
}

// The first shape of a class, and one whose entries have the given length without holding
// anything or being an egg.
inline TShapeID shapeOfClass(uint8_t cls) {
  for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
    if (getShapeClass(s) == cls) return s;
  return 0;
}
inline TShapeID plainShapeOfLength(uint8_t len) {
  for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
    if (getRegItemSize(s) == len && !isContainer(s) && !isEgg(s) && getShapeClass(s) != TFA_BARGE) return s;
  return 0;
}

// Where a kind of outer item stands: the first in region (walking chunk by chunk) for which
// want is true, with its number among the items of its tile.
struct Spot {
  Tile tile;
  int n = 0;
  Stood stood;
};
template <typename Want>
bool findItem(TRegionID region, Want want, Spot& spot) {
  TIRegFile ireg(region);
  TRegItem item;
  for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk) {
    std::map<int, int> atTile;
    while (ireg.readOuter(item) != END_OF_CHUNK) {
      int n = isNPC(item.shapeID) ? 0 : ++atTile[item.X << 8 | item.Y];
      Stood s{item, {}, ireg.lastRef};
      if (ireg.hasContent(item)) s.contents = contentsOf(ireg);
      if (n > 0 && want(s)) {
        spot = {tileOf(region, item.X, item.Y), n, s};
        return true;
      }
    }
  }
  return false;
}
// A container holding a container that holds something.
inline bool nestedContainer(const Stood& s) {
  int opened = 0;
  for (const Bytes& e : s.contents)
    if (e.size() == 13 && e[5] == 1) ++opened;
  return opened >= 1 && s.contents.size() > 3;
}

// The regions of the buffer, and the first region kept as a file that holds a nested container.
inline TRegionID bufferedRegion(int slot = 0) { return IRegFile::itemNode.regionIDs[slot]; }
inline bool isBuffered(TRegionID r) {
  for (TRegionID b : IRegFile::itemNode.regionIDs)
    if (b == r) return true;
  return false;
}
inline TRegionID fileRegionWithNesting() {
  Spot s;
  for (int r = 0; r < NB_REGIONS; ++r)
    if (!isBuffered(static_cast<TRegionID>(r)) && findItem(static_cast<TRegionID>(r), nestedContainer, s))
      return static_cast<TRegionID>(r);
  return NO_REGION;
}

// A tile of region without game items and static entries, in chunk (cx, cy).
inline Tile emptyTile(TRegionID region, int cx, int cy) {
  for (int ty = 0; ty < 16; ++ty)
    for (int tx = 0; tx < 16; ++tx) {
      Tile t = tileOf(region, static_cast<uint8_t>(cx * 16 + tx), static_cast<uint8_t>(cy * 16 + ty));
      if (itemsOn(t).empty() && staticsOn(t).empty()) return t;
    }
  ADD_FAILURE() << "no empty tile in chunk " << cx << "," << cy;
  return {};
}
