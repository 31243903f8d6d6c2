#pragma once
// The view area: a grid of chunks of the world in the game's isometric view, each with its
// 16 x 16 ground tiles and the shapes standing on it kept in drawing order. The game view and the
// chunk editor fill it chunk by chunk and let it draw itself into the off-screen buffer; the
// wait loop redraws it on animation ticks.
//
// Positions are in tiles of 8 x 8 pixels, lifts in units of 4 pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>

#include "gamefiles/U7Types.h"
#include "shell/Cache.h"

inline constexpr uint16_t NO_FLOOR = 65535;  // a floor word where no ground tile is drawn

// What a shape of the view stands for, as the screen that filled the view area notes it: the
// view area keeps it only to tell which item a pixel shows (itemAt). ordinal counts the items
// of that kind on the same tile in the order they were pushed, from 1.
enum class TShapeSource : uint8_t { none, chunkTemplate, fixed, game, npc };
struct TShapeTag {
  TShapeSource source = TShapeSource::none;
  uint16_t ordinal = 0;
};

// One shape standing in a chunk. x, y: its reference tile within the chunk (the tile whose
// bottom-right pixel carries the shape's reference point); lift: the lift of its base.
struct TShapeItem {
  uint16_t shapeID;  // bits 0..9 shape number (150 or more), 10..14 frame, 15 rotated
  uint8_t x, y, lift;
  TShapeTag tag{};

  // The footprint reaches dx tiles left of and dy tiles above the reference tile, and the shape
  // is dz lifts high (the rotated bit is not taken into account).
  int dx() const;
  int dy() const;
  int dz() const;
};

// A chunk's items in drawing order, first drawn first.
using TShapeList = std::forward_list<TShapeItem>;

struct TChunkArea {
  std::array<std::array<uint16_t, CHUNK_TILES>, CHUNK_TILES> floor{};  // [row][column]: ground tile word or NO_FLOOR
  TShapeList items;
};

// The depth order of a new item i1 against an existing item i2 of the same chunk: -1 when i1 is
// drawn before i2, 1 when after, 0 when no rule orders them.
int compar(const TShapeItem& i1, const TShapeItem& i2);

// Inserts a new item before the first item that it must be drawn before, else at the end.
void pushShape(TShapeList& items, uint16_t shpID, uint8_t ox, uint8_t oy, uint8_t lft, TShapeTag tag = {});

// The item that a pixel of the drawn view shows, and the tile of the view (which may lie outside
// the visible tiles) that holds its reference tile.
struct TViewHit {
  const TShapeItem* item = nullptr;  // nullptr: only ground at that pixel
  int tx = 0, ty = 0;
};

class TViewArea {
 public:
  // SX x SY chunks with floors of 0 and no items; their memory comes from getmem.
  TViewArea(uint8_t SX, uint8_t SY);
  ~TViewArea();
  TViewArea(const TViewArea&) = delete;
  TViewArea& operator=(const TViewArea&) = delete;

  void setClip(bool clip) { clipping = clip; }
  // Chunk column chkX, row chkY.
  TChunkArea& getChunkArea(uint8_t chkX, uint8_t chkY);
  void setTopLeft(int16_t X, int16_t Y);
  void setWidthHeight(uint8_t SX, uint8_t SY);
  // Ground tiles first, then the items; true when a drawn item is animated.
  bool draw(int32_t animation);
  // The item drawn topmost at buffer pixel (px, py) by draw(animation): the last in drawing
  // order whose picture covers it.
  TViewHit itemAt(int16_t px, int16_t py, int32_t animation) const;
  // Releases every item; floors stay.
  void reinit();
  // The number of items of all chunks.
  size_t itemCount() const;

  int16_t VTop = 0;    // tile row of the first chunk row's top on the buffer (0 or negative)
  int16_t VLeft = 0;   // tile column of the first chunk column's left (0 or negative)
  uint8_t VWidth = 0;  // visible size in tiles
  uint8_t VHeight = 0;
  uint8_t CWidth, CHeight;  // chunk columns and rows
  bool clipping = false;    // items whose reference tile lies right of or below the view are not drawn

 private:
  void drawGround(int i, int j, const TChunkArea& c) const;
  bool drawItems(int i, int j, const TChunkArea& c, int32_t animation) const;
  // Whether the item of chunk (j, i) is drawn, and the view tile of its reference tile.
  bool drawn(int i, int j, const TShapeItem& item, int& tx, int& ty) const;

  MemBlock memory_;
  TChunkArea* chunk_ = nullptr;  // CWidth x CHeight records, row by row, living in memory_
};
