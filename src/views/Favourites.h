#pragma once
// Favourite shapes: named groups of shape numbers, kept beside the game in TARVELIN.FAV, which
// the shape lists of the item picker and the chunk editor offer in place of all the shapes of
// their kind. In both, "B" puts the current shape into the current group or takes it out, "O"
// makes another group current (by its name; a new name makes a new group) and "G" switches the
// list between all the shapes of its kind and those of the current group.
//
// TARVELIN.FAV is a text file of the program's own (not journalled, not taken back by Ctrl+Z):
// one group a line, its name, "=" and its shape numbers in hexadecimal separated by blanks; the
// current group first. Lines that are no such group (blank lines, comments starting with ";")
// are passed over, and so are numbers that name no shape. It is written whole after each change,
// under a scratch name first; a link in its place is replaced, never followed.

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"

inline constexpr const char* FAVOURITES_NAME = "TARVELIN.FAV";

namespace Favourites {
struct TGroup {
  std::string name;
  std::vector<TShapeType> shapes;  // in the order they were put in
};
inline std::vector<TGroup> groups;  // the current group first
inline bool groupOnly = false;      // the shape lists show the current group's shapes only
inline std::string loadedFor;       // the game directory whose file groups holds (empty: none)
void reset();
// Reads TARVELIN.FAV of the game directory, once for each game directory.
void load();
// Writes it; false with the reason when it cannot be written.
bool save(std::string& why);
// The current group, or nothing when there is none yet.
const TGroup* current();
// Puts shape into the current group, or takes it out when it is in; a first group, "Favourites",
// is made when there is none. True when the shape is in the group now.
bool toggle(TShapeType shape);
// Makes the group of that name current, a new empty one when none has it.
void select(const std::string& name);
// The class test of a shape list: inClass, narrowed to the current group's shapes while
// groupOnly. The test given back is valid until the next call.
TShapeClassFunc filter(TShapeClassFunc inClass);
}  // namespace Favourites

// The keys above in a screen with a shape list, whose current value is current and whose lowest
// shape is min of kind inClass: true when ch was one of them (the value may have changed: a list
// switched to the group's shapes starts at its first one).
bool favouriteKey(char ch, uint16_t& current, TShapeType min, TShapeClassFunc inClass);
// The favourites' line of a shape list's side panel (row 16): the current group's name, in the
// value colour while the list shows only its shapes; the keys when there is no group yet.
void drawFavouritesLine();
