#pragma once
// The game view: a piece of the world as the game draws it, 8 pixels per tile. Floor tiles and
// objects of the chunk templates, the fixed items of U7IFIXnn, the game items and the NPCs are
// stacked by lift and sorted in depth order in a view area, which the event wait draws and
// animates. Two modes share the screen: gameView, for looking around, and editView, in which the
// items on the tile under the pointer are listed and edited.
//
// While the screen runs, posX and posY hold the tile at the top-left corner of the work area;
// they are moved 13 tiles up and left on entry and back on a normal exit, so that between screens
// they hold the centre of the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamefiles/IRegFile.h"
#include "gamefiles/U7Types.h"
#include "graphics/ViewArea.h"
#include "shell/Cache.h"

class TIFixFile;

// From the centre of the view to its top-left tile.
inline constexpr int32_t GAME_VIEW_SHIFT = 13;
// The size of the game view's view area in chunks.
inline constexpr uint8_t GAME_VIEW_CHUNKS_X = 4, GAME_VIEW_CHUNKS_Y = 3;
// How far right of and below the visible tiles the game view composes: chunks there hold tall
// objects that reach into the view.
inline constexpr uint8_t GAME_VIEW_REACH_X = 7, GAME_VIEW_DEPTH = 32;

namespace MGameVw {
// The view area of the running map screen (the game view's 4 x 3 chunks, the chunk editor's one),
// which Event::eventArea points at; the item picker fills the calling screen's.
inline std::unique_ptr<TViewArea> viewArea;
// The selection of the edit view: the entry selected before (-1 none), whether the pointer
// handler runs for the first time since the view was composed, and how many entries of each
// kind the tile under the pointer lists.
inline int16_t oldSelValue = -1;
inline bool firstMouse = false;
inline int16_t nbFixedItems = 0, nbGameItems = 0, nbNPCs = 0;
// Releases the view area and clears the selection.
void reset();
}  // namespace MGameVw

// Releases the old view area, if any, and makes a new one of sx x sy chunks the event area.
TViewArea& newEventArea(uint8_t sx, uint8_t sy);

// ---- The screen

// The screen of the modes gameView and editView; returns when content has changed or the screen
// must be set up again (full screen, the other mode, an edit of items).
void HandleGameView();
// Clears the side panel and draws its fixed texts for the current mode (the edit view first sets
// the buffer width back to 200); no selection.
void SetupGameView();
// Pointer handler of the game view (screen pixels): the tile under the pointer, or the centre of
// the view when the pointer is outside the work area, with its region, template and floor shape.
void MouseGameView(int16_t x, int16_t y);
// The world tile (x, y) inspected: regionID, chunkID and the template value there as shapeID,
// shapeType and shapeFrame.
void inspectTile(int32_t x, int32_t y);
// The status fields of the side panel for tile (x, y) after inspectTile: tile, region, template,
// the floor value and its name.
void showTileStatus(int32_t x, int32_t y);

// ---- Composing the picture

// Fills area with everything standing on the tiles from (posX, posY) to (posX + maxX,
// posY + maxY), chunk by chunk, row by row; the world wraps at its edges. A region's files are
// opened again only when the next chunk lies in another region. Chunks beyond the area's grid are
// left out. The caller empties the area first (reinit).
void DrawView(int16_t posX, int16_t posY, uint8_t maxX, uint8_t maxY, TViewArea& area);
// One chunk of the view: chkX, chkY are absolute chunk numbers (taken modulo 16 here) of region
// regionID, whose record is region; ifix and ireg are its static and game items.
void DrawChunk(TRegionID regionID, const TRegion& region, int32_t chkX, int32_t chkY, TIFixFile& ifix,
               TIRegFile& ireg, TChunkArea& chunkArea);
// The template chunkID: ground tiles into the floor (every other tile NO_FLOOR), object shapes
// pushed at lift 0. A template number of 3072 or more is a failed check and leaves the chunk
// without floor.
void DrawChunkBase(TChunkID chunkID, TChunkArea& chunkArea);
// The static items of a chunk, len bytes of 4-byte entries in fix.
void DrawChunkFixed(const MemBlock& fix, uint16_t len, TChunkArea& chunkArea);
// The game items of the chunk at which ireg stands, to its end: every item that is not of an NPC
// shape; contents are never drawn.
void DrawChunkItems(TIRegFile& ireg, TChunkArea& chunkArea);
// The NPCs whose body stands in chunk (chkX, chkY) of region regionID, found through the NPC
// region table.
void DrawNPC(TRegionID regionID, uint8_t chkX, uint8_t chkY, TChunkArea& chunkArea);

// ==== Item editing of the edit view (MGameVwOps.cpp, MGameVwItems.cpp) ====================

namespace MGameVw {
// The item property screens, which live above the views: the main program fills these at start
// (tests fill them as needed). An empty hook means that no property screen is there yet.
struct TItemScreens {
  std::function<void(TRegItem&)> prepareRegItem;          // the default fields of a new item
  std::function<void(const TRegItem&)> drawRegItemBrief;  // rows 20, 21: a short description
  std::function<void(TRegItem&, int32_t state, int16_t npcID)> showExtendedItem;
};
inline TItemScreens itemScreens;

// What an item operation of the edit view did. Anything but done() changed nothing (or, for a
// move, at worst left the item in both places), and message is the line the screen shows.
struct TItemEdit {
  TEditResult result = editDone;
  std::string message;
  bool done() const { return result == editDone; }
};

// The message of a refused addition to a static list that has reached its limit, and of one that
// is damaged (its size is no multiple of the entry size).
inline constexpr const char* MSG_STATIC_FULL = "Static list of this chunk is full";
inline constexpr const char* MSG_STATIC_DAMAGED = "Static list of this chunk is damaged";
inline constexpr const char* MSG_HAS_CONTENTS = "Item has contents";
inline constexpr const char* MSG_NPC_BODY = "Item is an NPC's body";
inline constexpr const char* MSG_NO_NPCS_DELETED = "Cannot delete NPCs !";
inline constexpr const char* MSG_SHAPE_MISFIT = "Shape cannot stand here";
// A static list is one Flex record, which a 16-bit size must be able to hold.
inline constexpr uint32_t STATIC_LIST_LIMIT = 65535;

// World tiles are 0..3071 on both axes. Items are given as entries of 6, 12 or 18 bytes; static
// items as their shape and lift.

// Puts an item of shape sshapeID on world tile (sx, sy) at lift slift: a static shape as an entry
// appended to the chunk's static list, any other item kind as a game item first in its chunk,
// made from copyFrom (its X, Y, shape, length and lift replaced) with the contents in cont,
// which then belong to the new item. Contents are refused for a shape that cannot hold them.
TItemEdit addFGItem(int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift, const TRegItem& copyFrom,
                    TItemContent* cont = nullptr);
// Removes the n-th (from 1, in list order) entry of the static list standing on tile (x, y).
// When expect is given, the entry found there must be that one, else nothing is removed.
TItemEdit delFixedItem(int32_t x, int32_t y, int n, const TFixItem* expect = nullptr);
// Overwrites the n-th (from 1, in list order) entry of the static list standing on tile (x, y),
// which must still be expect, with `with` (on the same tile).
TItemEdit changeFixedItem(int32_t x, int32_t y, int n, const TFixItem& expect, const TFixItem& with);
// Removes the n-th game item on tile (x, y) (items of NPC shapes are not counted); item gets its
// record. savecontent: its contents are handed back in content, else deleted with it. An NPC's
// body is never removed.
TItemEdit delGameItem(int32_t x, int32_t y, int n, TRegItem& item, bool savecontent, TItemContent& content);
// Gives NPC npcID's body a new tile, shape (an NPC shape) and lift, in place in the item buffer,
// and the NPC region table its new region.
TItemEdit moveNPC(TNpcID npcID, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift);

// The moves of the edit view. The new place is checked first, the item written there, and only
// then the old one (found again from what it holds) removed; a refused move changes nothing.
// A container keeps its contents wherever it goes; a shape that cannot hold them refuses the
// move with MSG_HAS_CONTENTS.
//
// The n-th static entry (from 1, in list order) on tile (x, y) to tile (sx, sy) as shape sshapeID
// at lift slift. A quality of 0..255 is given to an item that becomes a 6-byte game item.
TItemEdit moveFixedItem(int32_t x, int32_t y, int n, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift,
                        int16_t quality = -1);
// The n-th game item on tile (x, y), counted as by delGameItem, likewise. Its record keeps every
// field when its entry length stays; a new length makes the fields those of a new item. A
// quality of 0..255 replaces that of a 6-byte item.
TItemEdit moveGameEntry(int32_t x, int32_t y, int n, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift,
                        int16_t quality = -1);

// The record of a game item of shape sshapeID made from stored for (sx, sy) and lift slift: the
// stored fields when the entry length stays, else those of a new item (zeros and the default
// fields of prepareRegItem, for which sshapeID and the region of (sx, sy) become the current
// shape and region).
TRegItem movedRecord(const TRegItem* stored, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift);
}  // namespace MGameVw

// ==== The edit view's listing and actions (MGameVwItems.cpp) ===============================
// HandleGameView calls these in the edit view.
//
// The list of the tile under the pointer: its static entries (from the last of the chunk's list
// to the first) from row 4, "Game items:" and its entries, "NPC:" and its entries; entry j is
// on row j + 3, j + 4 or j + 5. Rows 20 and 21 describe the floor or the selected entry, so no
// entry is drawn below row 19: entries beyond are counted and selected with + and - all the
// same.

namespace MGameVw {
inline TFixItem fixItem{};  // the static entry last read by the list
}  // namespace MGameVw

// Lists the items of world tile (x, y) (stop false), or finds the selected entry without
// drawing (stop true): true then, with its shape current, and for a game or NPC entry its record
// in item, its place in its item file in state, and for an NPC its number in npcID (else -1).
bool dispItems(int32_t x, int32_t y, bool stop, TRegItem& item, uint32_t& state, int16_t& npcID);

// Pointer handler of the edit view (screen pixels).
void MouseEditView(int16_t x, int16_t y);
// A left click in the work area (pointer at screen pixel x, y) and in the side panel.
void editViewWorkClick(int16_t x, int16_t y);
// True when the screen must be set up again (an item was moved).
bool editViewPanelClick(int16_t x, int16_t y);
// "+" and "-": the next (step 1) or previous (step -1) entry of the list.
void editViewSelect(int step);

// Picking by picture (Shift and a left click on the map): the item that the picture shows at a
// pixel is found in the view area, and the edit view lists its foot tile (the reference tile,
// where the item is stored and listed) with its entry selected. found false: only ground there.
struct TPicked {
  bool found = false;
  int32_t x = 0, y = 0;  // the world tile of the item's foot
  TShapeTag tag{};
};
namespace MGameVw {
// A pick made in the game view, which the edit view takes up once it has been set up.
inline TPicked pendingPick;
}  // namespace MGameVw
// The item drawn topmost at work-area pixel (px, py) of area, drawn at tick animation, with the
// view's top-left tile at (posX, posY).
TPicked pickAt(const TViewArea& area, int16_t px, int16_t py, int32_t animation);
// The edit view at the picked item: the view scrolled so that its foot lies in the work area,
// the foot listed with the item's entry selected, and the pointer put on the foot.
void editViewPick(const TPicked& picked);
// "S": before the shape view opens, the selected entry's shape becomes the current shape.
void editViewShapeOfSelection();
// "," and ".": the selected static or game entry's frame one back (step -1) or forward (1),
// wrapping within the frames of its shape; one step of the journal.
void editViewStepFrame(int step);
// The edit view's key legend line of a row of the side panel (rows 15 to 19; others nothing).
void editViewLegend(int row);
// F10 and Del: add an item, delete the selected entry; the screen is set up again afterwards.
void editViewAddItem();
void editViewDeleteItem();
// Ctrl+F10: painting with items, the paint form of the item picker from the selected entry's
// shape (MPlaceIt.h); each item is added as F10 adds one.
void editViewPaintItems();

// ==== Many items at once in the edit view (MGameVwArea.cpp) ================================
// "A" marks a corner of an area at the listed tile, and a second "A" the opposite corner: the
// items whose foot tiles lie in the rectangle are the area's (views/ItemArea.h), outlined on the
// map and counted in the side panel; "U" unmarks it, as does the next "A". "D" deletes the
// area's items (asking first), Ctrl+C copies them to the clipboard, Ctrl+X cuts them (copy, then
// delete), Ctrl+V pastes the clipboard and "G" moves the area's items, both in the placing
// screen (MPlaceIt.h).

// One item to outline: its view tile (reference tile, relative to the top-left tile of the work
// area), its lift and its shape.
struct TOutlined {
  int32_t vx, vy;
  int lift;
  TShapeID shapeID;
};
// The base boxes of the items' footprints in colour, into the buffer or straight onto the screen.
void outlineItems(const std::vector<TOutlined>& items, uint8_t colour, bool onScreen);
// The tiles from view tile (vx, vy), w x h, outlined on the ground in colour.
void outlineTiles(int32_t vx, int32_t vy, int32_t w, int32_t h, uint8_t colour, bool onScreen);
// The offset of world coordinate v from the view's first tile `first`, negative when v lies
// just before it (the world wraps).
int32_t viewOffset(int32_t v, int32_t first);

// The keys above: true when ch is one of them; leave when the screen must be set up again.
bool editViewAreaKey(char ch, bool& leave);
// The marks of the area (its rectangle, the outline of each of its items, or the first corner)
// drawn into the buffer, and its count written on the side panel.
void drawAreaMarks();

