#pragma once
// Small game installations built inside a test: a scratch game directory with STATIC and
// GAMEDAT, and builders for the bytes of the game's files.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"
#include "support/TestSupport.h"

using Bytes = std::vector<uint8_t>;

// A scratch game directory (entered as the working directory, so TARVELIN.LOG stays in it) with
// the program's state reset and U7Files pointing at it.
class GameDir {
 public:
  GameDir();
  ~GameDir();
  fs::path staticPath(const std::string& name) const { return dir_.path() / "STATIC" / name; }
  fs::path gamedatPath(const std::string& name) const { return dir_.path() / "GAMEDAT" / name; }
  void writeStatic(const std::string& name, const Bytes& bytes) const { writeFileBytes(staticPath(name), bytes); }
  void writeGamedat(const std::string& name, const Bytes& bytes) const { writeFileBytes(gamedatPath(name), bytes); }
  Bytes readStatic(const std::string& name) const { return readFileBytes(staticPath(name)); }
  Bytes readGamedat(const std::string& name) const { return readFileBytes(gamedatPath(name)); }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_{true};

 public:
  RecordingConsole con;  // what the modules write while the game directory lives
};

// Resets every module of the game files and the shell.
void resetGameState();

void putU16(Bytes& b, size_t at, uint16_t v);
void putU32(Bytes& b, size_t at, uint32_t v);
uint16_t getU16(const Bytes& b, size_t at);
uint32_t getU32(const Bytes& b, size_t at);
Bytes textBytes(const std::string& s);

// A Flex archive of the given records (empty vectors are empty records), stored in index order.
Bytes flexBytes(const std::vector<Bytes>& records, const std::string& title = "test archive");

// A shape record: its size, the frame offsets, then the frames.
Bytes shapeRecord(const std::vector<Bytes>& frames);

// TFA.DAT giving each listed shape its class (others class 0).
struct ShapeClass {
  uint16_t shape;
  uint8_t cls;
};
Bytes tfaBytes(const std::vector<ShapeClass>& classes);

// Shapes of the item fixtures, one per class that the item files know.
inline constexpr uint16_t SH_COIN = 644;      // class 3, 6-byte entries
inline constexpr uint16_t SH_CHEST = 800;     // container, 12 bytes
inline constexpr uint16_t SH_EGG = 275;       // egg, 12 bytes
inline constexpr uint16_t SH_BOOK = 761;      // spellbook, 18 bytes
inline constexpr uint16_t SH_NPC = 721;       // NPC, 12 bytes, holds contents
inline constexpr uint16_t SH_STATIC = 400;    // class 14: no game-item entry
inline constexpr uint16_t SH_GROUND = 10;     // class 0
Bytes itemTfaBytes();

// Entries of the U7IREG stream.
Bytes entry6(uint8_t x, uint8_t y, uint16_t shape, uint8_t lift, uint8_t quality);
Bytes entry12(uint8_t x, uint8_t y, uint16_t shape, uint16_t content, uint8_t salt);
Bytes entry18(uint8_t x, uint8_t y, uint16_t shape, uint8_t salt);
Bytes cat(std::initializer_list<Bytes> parts);
// A whole U7IREG file from the bytes of each listed chunk (index, its entries and markers
// without the final end-of-chunk byte); the other chunks are empty.
Bytes iregFile(const std::vector<std::pair<int, Bytes>>& chunks);

// Items of one region built in both storage forms from one description, so that a test can read
// the same items through the U7IREG file and through the item buffer.
struct FixtureItem {
  Bytes entry;                       // length byte first
  std::vector<FixtureItem> contents;
  bool ghost = false;                // a block of a shape without game-item entry (buffer only)
};

struct ItemWorld {
  std::map<int, std::vector<FixtureItem>> chunks;  // chunk index (row * 16 + column) -> items
  int freeBlocks = 2;                              // free blocks after the items' blocks

  // Filled by build(). Items inside containers get their container's first block as X, Y
  // (parent) and containers with contents get the first contained item as content, in both
  // forms, so that both give the same entries.
  Bytes ireg;                        // the U7IREG file
  Bytes ibuf;                        // U7IBUF.DAT
  TRegionNodes nodes{};              // the region's chunk directory
  std::vector<Bytes> stream;         // every read of a walk over all chunks, markers included
  std::vector<TReferent> itemRefs;   // first block of each item of the stream, in its order
  TReferent firstFree = 0;           // the free blocks, linked in their order
  void build();

 private:
  TReferent allocBlock();
  TReferent buildList(std::vector<FixtureItem>& items, TReferent parent);
  TReferent buildItem(FixtureItem& item, TReferent next, TReferent parent);
  void writeFileForm(const std::vector<FixtureItem>& items);
};

// Reads a whole region (256 chunks) the way the views do and gives every read, markers included.
std::vector<Bytes> walkRegion(class TIRegFile& ireg);
Bytes readBytes(const TRegItem& item);

// ITEMNODE.DAT naming `region` in slot `slot` with the given directory (other slots: 255), with a
// free list that is not real (0x1230, 7) or the one given.
Bytes itemNodeBytes(TRegionID region, int slot, const TRegionNodes& nodes);
Bytes itemNodeBytes(TRegionID region, int slot, const TRegionNodes& nodes, TReferent firstFree, uint16_t countFree);
