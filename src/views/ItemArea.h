#pragma once
// Many items at once. An area is a rectangle of world tiles; its items are the static and game
// items whose foot tile (the tile they are stored and listed on) lies inside it. NPCs, and items
// of an NPC shape among the game items, are never among them. An area's items can be copied with
// what they hold (a clipboard of items placed relative to the area's top-left tile), deleted,
// put down elsewhere once or many times, or moved; each such change is one action: it is checked
// and carried out whole in memory (a file batch, shell/DosFiles.h) and only then written, each
// file it touches once, so that a refusal changes nothing and the edit journal keeps it as one
// step.
//
// Everything goes through the item editing operations of the edit view (MGameVw.h) and of the
// item cursor (gamefiles/IRegFile.h); an area is read anew from the files for every action.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"
#include "views/MGameVw.h"

struct TEditList;  // mods/EditList.h

// A rectangle of world tiles, corners included; it does not wrap around the world's edge.
struct TTileRect {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  // The rectangle whose opposite corners are these two tiles.
  static TTileRect between(int32_t ax, int32_t ay, int32_t bx, int32_t by);
  bool empty() const { return x2 < x1 || y2 < y1; }
  bool contains(int32_t x, int32_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  int32_t width() const { return empty() ? 0 : x2 - x1 + 1; }
  int32_t height() const { return empty() ? 0 : y2 - y1 + 1; }
};

// An item of an area as it is stored.
struct TAreaItem {
  bool isStatic = false;
  int32_t x = 0, y = 0;  // its foot tile
  uint8_t lift = 0;
  TShapeID shapeID = 0;
  int n = 0;  // its number on its tile among those of its kind: static entries in list order, game
              // items as delGameItem counts them
  TRegItem entry{};               // a game item's entry
  std::vector<uint8_t> contents;  // what a container holds, as U7IREG bytes (empty: nothing)
};

// The items of an area, region by region and chunk by chunk, each chunk's static entries and
// then its game items in stored order. withContents: what containers hold is copied too.
std::vector<TAreaItem> itemsInArea(const TTileRect& area, bool withContents = false);

// Items placed relative to a top-left tile: a copied area, or what a stamp holds.
struct TClipItem {
  bool isStatic = false;
  int32_t dx = 0, dy = 0;  // from the top-left tile
  uint8_t lift = 0;
  TShapeID shapeID = 0;
  TRegItem entry{};
  std::vector<uint8_t> contents;
};
struct TClipboard {
  int32_t width = 0, height = 0;  // of the area copied
  std::vector<TClipItem> items;   // in stored order
  bool fromArea = false;          // copied from an area of the game open now, whose top-left
  int32_t areaX = 0, areaY = 0;   // tile this is
  bool empty() const { return items.empty(); }
};

namespace ItemArea {
// The area marked in the edit view (empty: none), the first corner while only one is marked, and
// the clipboard of the run.
inline TTileRect marked;
inline bool cornerMarked = false;
inline int32_t cornerX = 0, cornerY = 0;
inline TClipboard clipboard;
// The stamp that the clipboard was loaded from, which a paste places (with the chunk templates
// it carries); nothing when it was copied from the game.
inline std::shared_ptr<TEditList> clipboardStamp;
void reset();
}  // namespace ItemArea

// The message of a paste that would put an item above the highest lift.
inline constexpr const char* MSG_LIFT_BEYOND = "Lift beyond 15";
inline constexpr uint8_t HIGHEST_LIFT = 15;

// The area's items with what they hold, relative to its top-left tile.
TClipboard copyArea(const TTileRect& area);
// Deletes every item of the area, a container with what it holds; done tells how many.
MGameVw::TItemEdit deleteArea(const TTileRect& area, size_t* done = nullptr);
// Puts the clipboard down with its top-left tile at world tile (x, y) (positions wrap around the
// world's edge), every item raised by liftBy: each keeps its place relative to the others, its
// lift, its fields and what it holds; on each tile the items keep their order, before the items
// that stood there. Refused whole (nothing written) when an item would stand above lift 15, a
// static list would grow too large, or the item buffer has too few free blocks.
MGameVw::TItemEdit pasteAt(const TClipboard& clip, int32_t x, int32_t y, int liftBy = 0);
// Moves the area's items so that its top-left tile is at (x, y), raised by liftBy: deleted where
// they stand and put down there in one action; refused whole as pasteAt is.
MGameVw::TItemEdit moveArea(const TTileRect& area, int32_t x, int32_t y, int liftBy = 0);
