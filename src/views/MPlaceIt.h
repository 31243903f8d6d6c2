#pragma once
// The item picker: a screen of its own, run inside another screen, with which the user chooses a
// shape from the shape list and, in its place form, a tile and a lift of the map to put it on
// (the edit view's additions and moves); in its choose-only form only the shape, shown alone and
// confirmed with Enter (the container view). While it runs, content is placeItem; the caller's
// mode is given back when it ends.
//
// Keys: the shape list's keys (Up/Down/PgUp/PgDn/Home/End, Left/Right for the frame, F10 for
// bit 15), + and - the lift, Q the quality of a 6-byte item, F find by name, T and N teleports,
// ! edge scrolling on or off, S the shape view, Esc cancels. Place form: Ctrl and a click on the
// map places (a plain left click too with noCtrl), a right click cancels; the pointer at an edge
// scrolls by 4 tiles. Choose-only form: Enter accepts, a right click cancels.

#include <cstdint>
#include <functional>
#include <string>

#include "gamefiles/U7Types.h"
#include "views/ItemArea.h"

// The picker's flags; a set held in one byte, bit = ordinal.
enum TCpiFlag : uint8_t { noCtrl = 0, noLocate = 1 };
using TCpiFlags = uint8_t;
inline constexpr TCpiFlags flagBit(TCpiFlag f) { return static_cast<TCpiFlags>(1u << f); }

// The lowest shape number that the picker offers.
inline constexpr TShapeType PICKER_MIN_SHAPE = FIRST_OBJECT_SHAPE;
// The distance of one edge scroll of the place form, in tiles.
inline constexpr int32_t PICKER_SCROLL = 4;

// Runs the picker from startShape over the NPC shapes (npc) or the static and game shapes. True
// when the user accepted: then Common::shapeID and item's shape hold the chosen shape value,
// Common::shapeLift the lift, and in the place form itemX, itemY the world tile clicked. The
// record is cleared when the start shape is no member of the list (a new item); a start shape
// that only loses its bit 15 keeps the record (a move keeps its fields). A kind without any
// shape shows "No shape of this kind" and cancels. S ends at once with false and content
// shapeView, the record untouched.
bool choosePlaceItem(uint16_t startShape, TRegItem& item, int16_t& itemX, int16_t& itemY, TCpiFlags fflags, bool npc);
// The pointer handler of the place form (screen pixels).
void MousePlaceItem(int16_t x, int16_t y);

// The paint form of the picker (the edit view's painting with items): the shape is chosen as in
// the place form, with its lift and quality (in item), and while Ctrl and the left button are
// held every tile that the pointer passes over takes one item of it: paint puts it there (shape
// is the selected shape, at a random frame of it while R has switched random frames on). A
// stroke, from pressing the button to letting it go, is one step of the journal, and a quick
// move leaves no tile out; a refusal is shown once and the rest of the stroke paints nothing.
// Esc or a right click ends it.
using TPaintItems = std::function<MGameVw::TItemEdit(int32_t x, int32_t y, TShapeID shape, uint8_t lift)>;
void paintPlaceItems(uint16_t startShape, TRegItem& item, const TPaintItems& paint);

// What the placing screens share (the place form, the placing of many items, the paint form):
// the world from the top-left tile (posX, posY) drawn in the calling screen's view area (one of
// its own when the caller has none) and copied to the screen; edge scrolling, #1..#9 as on a
// numeric keypad, 4 tiles towards that edge or corner (false for any other character).
void drawPlacingMap();
bool placingEdgeScroll(char k);

// The placing screen of many items (the edit view's paste and move), run inside the calling
// screen as the item picker is, with content placeItem: the outline of the clipboard's items
// follows the pointer, its top-left tile on the tile under it, raised by the lift set with + and -
// (0 to 15). Ctrl and a left click put them down there: place gets that world tile and the lift
// added, and says what it did (a refusal is shown, nothing placed); the map is drawn again and
// the screen goes on, so that the items can be put down again and again, unless once is given
// (a move), which ends after the first placement that is done. Esc or a right click ends it; the
// arrows at the screen's edge scroll, T and N teleport, ! switches edge scrolling. True when
// something was placed. snap: the top-left tile goes to a multiple of snap tiles of the world
// (16 for a stamp that carries chunk templates, which go only where a chunk begins).
using TPlaceItems = std::function<MGameVw::TItemEdit(int32_t x, int32_t y, int liftBy)>;
bool placeItems(const TClipboard& clip, const std::string& title, const TPlaceItems& place, bool once, int32_t snap = 1);
// Its pointer handler (screen pixels).
void MousePlaceItems(int16_t x, int16_t y);

