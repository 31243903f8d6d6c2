#pragma once
// The property screens of game items, shown in the side panel beside the picture of the world:
// the field widgets that show and edit one bit field of a record, the defaults of a new item and
// its two-line summary, the view of a container's contents or an NPC's inventory with the
// container's own properties, the NPC property screen, and the screens of eggs, spellbooks,
// barges and of any other 12- or 18-byte item.
//
// Every change is written at once. A write-back never trusts the copy that a screen holds: the
// record is read again at its position, only the fields that the user edited are laid over it,
// and it is written with the editors' operations of gamefiles/IRegFile.h, so that contents added
// or deleted meanwhile (and the links that tie them to their container) stay as they are.
//
// The source files follow the seams of the module: ItemFields.cpp (widgets, defaults, summary),
// ItemProp.cpp (dispatch, write-back, eggs, spellbooks, barges, the generic and debug screens),
// ItemContainer.cpp (the container view and the container property screen), ItemNPC.cpp (the
// NPC screen).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gamefiles/IRegFile.h"
#include "gamefiles/U7Types.h"

namespace ItemProp {
// The container view: the contained items listed, the one under the pointer (-1 none) and its
// previous value, and the item file position of the container shown (from saveState).
inline int16_t nbItemInside = 0;
inline int16_t oldSelValue = -1;
inline uint32_t containerState = 0;
void reset();
}  // namespace ItemProp

// The text row of the first contained item and its first pixel row.
inline constexpr int TOP_ITEM = 3;
inline constexpr int TOP_Y = 24;

// ---- Name tables (entries padded to their widths)

inline constexpr std::array<std::string_view, 16> eggTypes = {
    "None egg      ", "Monster egg   ", "Jukebox egg   ", "Sound FX egg  ", "Voice egg     ", "Usecode egg   ",
    "Missile egg   ", "Teleport egg  ", "Weather egg   ", "Path egg      ", "Button egg    ", "INVALID EGG   ",
    "INVALID EGG   ", "INVALID EGG   ", "INVALID EGG   ", "INVALID EGG   "};
inline constexpr std::array<std::string_view, 8> eggCrits = {"Cached in",      "Party near",    "Avatar Near",
                                                             "Avatar Far",     "Avatar footpad", "Party footpad",
                                                             "Something on",   "External"};
inline constexpr std::array<std::string_view, 8> eggDirs = {"North", "North East", "East", "South East",
                                                            "South", "South West", "West", "North West"};
inline constexpr std::array<std::string_view, 8> eggWthrs = {"Clear", "Snow",     "Rain",   "Sparkle",
                                                             "Fog",   "Overcast", "Cloudy", "INVALID"};
inline constexpr std::array<std::string_view, 9> cType = {
    "Standard",   "Key-locked",   "Trap:Explosion", "Trap:Poison", "Trap:Cloud",
    "Trap:Sleep", "Trap:Curse",   "Trap:Paralyze",  "Dead NPC"};
inline constexpr uint8_t EGG_KIND_LAST = EGG_BUTTON;  // kinds above are not valid

// ---- Field widgets
//
// Each shows or edits the bit field (v >> decal) & mask of a 32-bit value at text cell (x, y); for
// the right-aligned kinds x is the left end of a field len columns wide. The write members draw
// in colour 4; the choice members show the value being chosen in colour 1, store it through the
// mask (v := (v & ~(mask << decal)) | ((n & mask) << decal)), and end by calling their write
// member. Esc, and a line that does not read as a number, leave v as it was. Text never reaches
// past column 39.

// Decimal, right-aligned to end at column x + len - 1; a mask of exactly 0xFFFF shows the field
// as a signed 16-bit number.
void writeInt(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal);
void choiceInt(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal);
// len hexadecimal digits from column x.
void writeHex(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal);
void choiceHex(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal);
// Text number start + value of TEXT.FLX, right-aligned in len columns and cut to len; "Invalid!"
// when the value is above max. The choice steps through 0..max.
void writeText(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal, uint16_t start, uint32_t max);
void choiceText(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal, uint16_t start, uint32_t max);
// Entry value of tab, right-aligned in len columns and cut to len; "Invalid!" when the value is
// above max (or beyond the table).
void writeTab(int x, int y, int len, uint32_t v, uint32_t mask, uint8_t decal, std::span<const std::string_view> tab,
              uint32_t max);
void choiceTab(int x, int y, int len, uint32_t& v, uint32_t mask, uint8_t decal,
               std::span<const std::string_view> tab, uint32_t max);
// "Y" when v & mask is nonzero, else "N", at (x, y); the choice sets all bits of mask or none.
void writeYN(int x, int y, uint32_t v, uint32_t mask);
void choiceYN(int x, int y, uint32_t& v, uint32_t mask);

// The choice widgets for a field of a record narrower than 32 bits: only its own bytes change.
template <typename Field, typename Widget>
void choiceField(Field& field, Widget widget) {
  uint32_t v = static_cast<uint32_t>(field);
  widget(v);
  field = v;  // cut to the field's width
}

// The step of choiceText and choiceTab for a key (-1, +1, -16, +16, -64, +64), 0 for others;
// extended: the key was #0 and c its scan code.
int32_t choiceStep(char c, bool extended);

// ---- Items

// The default fields of a new item of the current shape (Common::shapeID): a container's region,
// key and body fields, an egg's probability, and the egg words of shapes 275 and 200 by frame.
void prepareRegItem(TRegItem& item);
// The summary of an item on rows 20 and 21 of the side panel; the current shape must be its.
void DrawRegItemBrief(const TRegItem& item);

// The property screen of item, whose record stands at position state of the item file of region
// Common::regionID (255: the NPC item buffer); npcID is the NPC whose body it is, else -1.
// Returns when the user leaves; every change is already written, and item holds the record as
// stored.
void ShowExtendedItem(TRegItem& item, int32_t state, int16_t npcID);
// The fields of the egg's kind on rows 14 to 19 of the side panel.
void dispEgg(const TRegItem& egg);

// The container view's pointer handler.
void MouseShowContainer(int16_t x, int16_t y);
// The container property screen of the container at state.
void ShowContainerProperties(TRegItem& container, uint32_t state);
// The property screen of NPC npcID (0..355) over the whole screen; item and state are not used.
void ShowNPCProperties(TRegItem& item, uint32_t& state, int16_t npcID);

// ---- Shared by the screens of the module

namespace ItemPropDetail {
// The record at state of the item file of region, when it is still an entry of the given length
// and shape (the item the screen shows); false, and nothing read into item, otherwise.
bool rereadItem(uint16_t region, uint32_t state, TRegItem& item);
// Writes the fields that edited changes against before over the record as it is stored at state
// now, and gives the stored record back in edited. Shows the editor's message when refused.
bool writeEdited(uint32_t state, const TRegItem& before, TRegItem& edited);
// The container view of a container or an NPC (classes 6, 12, 13).
void showContainer(TRegItem& item, int32_t state, int16_t npcID);
// The item that the picker gave (its shape and the fields set there, such as a quality) put into
// the container at state (region Common::regionID) before its contained item number `before`
// (from 0), or at the end when `before` is negative: its length and defaults from its shape, the
// lift byte of a contained item. A shape that has no game-item entry (a static shape) is refused
// with a message and nothing changes.
TEditResult addToContainer(uint32_t state, int before, TRegItem item);
// The raw fields of the record in the debug colours; ends after a click or key.
void showDebugFields(const TRegItem& item);
// Text drawn at (x, y) and cut at column 39; nothing on rows beyond 24.
void outClipped(int x, int y, const std::string& s, uint8_t colour);
// value in decimal, right-aligned in width columns (a wider number is not cut).
std::string numRight(int64_t value, int width);
// s right-aligned to end at column 39 on row y, cut to width characters.
void outRight(int y, std::string s, uint8_t colour, size_t width = 14);
// Frame `frame` of portrait npcID of FACES.VGA drawn into the buffer with transparency, its
// origin at (195, 195); nothing when the archive has no such shape or frame.
void drawPortrait(int16_t npcID, uint16_t frame);
// For NPCs above 255, which have no portraits: the portrait zone of the screen greyed.
void grayPortrait(int16_t npcID);
}  // namespace ItemPropDetail
