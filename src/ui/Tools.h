#pragma once
// What every screen shares: the side panel with its title, flame strip and key legend, the keys
// that mean the same everywhere (zoom, find, teleport, palette, shape view, exit), text in the
// game's own fonts, the one field editor of the property screens, and the commands that move
// the editor across the world (the map search, teleporting, finding a shape or an NPC by name).
//
// Prompts are written straight onto the screen over the work area and read through the line
// input of the platform; a screen that gets EV_REDRAW from standardEvent draws itself again.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/U7Types.h"

// Text columns of the side panel.
inline constexpr int SIDE_KEY_COL = 26;      // a key's name
inline constexpr int SIDE_MEANING_COL = 28;  // its meaning
inline constexpr int SIDE_LAST_COL = 39;
// Colours of the side panel: key names, their meanings, status labels and their values.
inline constexpr uint8_t KEY_COLOUR = 4, MEANING_COLOUR = 7, LABEL_COLOUR = 9, VALUE_COLOUR = 1;
// The status rows at the bottom of the panel, which the map screens fill in.
inline constexpr int STATUS_REGION_ROW = 23, STATUS_TILE_ROW = 24;

// What standardEvent gives besides the key itself: a prompt covered the picture (redraw), the
// palette changed (nothing to redraw), the position moved (a search or teleport succeeded).
inline constexpr char EV_REDRAW = 4, EV_PALETTE = 5, EV_MOVED = 'T';

namespace Tools {
// The position of the match being reported by the map search, in world tiles.
inline int16_t findX = 0, findY = 0;
void reset();
}  // namespace Tools

// ---- Screen layout

// The numbered palette loaded and set; the side panel cleared, its flame strip and the title.
void ClearSide();
// sideBottom := bottom; ClearSide; when bottom is not 0, the common legend lines above and at
// row bottom and the two status rows.
void SetupScreen(int16_t bottom);
// A key of the legend: its name at column 26 in colour 4 and its meaning at meaningCol in colour 7.
void sideKey(int row, const std::string& key, const std::string& meaning, int meaningCol = SIDE_MEANING_COL);
// The status fields of the map screens, in colour 1: the tile at (28, 24) and (35, 24), the region
// at (29, 23) and the chunk template at (37, 23).
void showTile(int32_t x, int32_t y);
void showRegion(uint16_t regionID);
void showChunk(uint16_t chunkID);
// The three status fields blanked (the pointer is on no map place).
void blankTileAndRegion();

// Draws s straight onto the screen in font fontType (record fontType of FONTS.VGA, whose frame c
// is the glyph of character c) with (x, y) the top-left corner of the first glyph.
void fontWrite(int16_t x, int16_t y, const std::string& s, int16_t fontType);

// ---- Common keys

// Handles the keys common to all screens; gives ch, or EV_REDRAW, EV_PALETTE or EV_MOVED.
char standardEvent(char ch);
// Splits text into lines of at most width characters at blanks (a longer word is cut).
std::vector<std::string> wrapText(std::string_view text, size_t width);

// ---- The field editor

// A table of choices; the table yesno is recognised by its address and drawn without clearing,
// so that several flags share one row.
using TStrTable = std::span<const std::string_view>;
inline constexpr std::array<std::string_view, 2> yesnoEntries = {"N", "Y"};
inline constexpr TStrTable yesno{yesnoEntries};

// What a field is edited as (argument typ of choice).
enum TChoiceKind : int16_t {
  chTable = 0,          // entry of tab, shown from column 26
  chTableRight = -1,    // entry of tab, right-aligned to column 39
  chByteTable = -10,    // as chTableRight, the value being the low byte of v itself
  chDecimal = 1,        // a decimal number typed in at column dat
  chHex = 2,            // a hexadecimal number typed in at column dat
  chShapeName = -2,     // a shape, chosen among the shape names
  chCheatText = -3,     // a text from cheatText_start + 58
  chWorkText = -4,      // a text from workText_start
};

// The step of a choice for the scan code of an extended key: the arrows 1, PgUp and PgDn 16,
// Home and End 64 (backwards for left, up, PgUp and Home); 0 for any other key.
int32_t textStep(char scan);

// Edits the bit field (v >> deca) & max on row y of the side panel (for chByteTable the low byte
// of v). The other bits of v are never changed; Esc leaves v as it was. For the table kinds dat
// is the width of an entry, for the typed kinds the column of the field.
void choice(int16_t y, uint32_t& v, uint8_t deca, uint16_t max, TStrTable tab, uint16_t dat, TChoiceKind typ);

// The same for a field of a record narrower than 32 bits: only the field's own bytes are written.
template <typename Field>
void choice(int16_t y, Field& field, uint8_t deca, uint16_t max, TStrTable tab, uint16_t dat, TChoiceKind typ) {
  uint32_t v = static_cast<uint32_t>(field);
  choice(y, v, deca, max, tab, dat, typ);
  field = v;  // cut to the field's width
}

// ---- Search and teleport

// Asks for shape, frame and quality, searches every region's fixed and game items (contents
// too) and lists the matches. True when it has moved the position and switched to the edit view.
bool findEntireMap();
// A prompt on the top row of the work area (cleared first) and the line typed after it, without
// blanks at either end; empty when the user cancelled.
std::string promptLine(const std::string& prompt);
// Teleport to typed hexadecimal coordinates: true when both were given (the game view follows).
bool askTeleport();
// Teleport to the body of a typed NPC number: true when it has one.
bool askTeleportNPC();
// Asks for the beginning of a shape name and finds the next shape after shpType (wrapping to
// strt) whose name begins with it, skipping shapes that inClass refuses. True when found.
bool findShapeByName(int16_t& shpType, int16_t strt, TShapeClassFunc inClass);
// Asks for the beginning of an NPC name and finds the next NPC after npcID (wrapping through 0)
// whose name begins with it, letter case ignored. True when found.
bool findNPCByName(int16_t& npcID);
