#pragma once
// The shape list: a scrolling list of shape names in the side panel, limited to the shapes of one
// kind, from which the chunk editor and the item picker take the shape they paint or place.
//
// A shape n is a member of the list when min <= n <= 1023 and inClass(n). The list keeps no
// state of its own: every call works on the caller's current value, a shape ID (bits 0-9 shape,
// 10-14 frame, 15 rotated). A kind may have no member at all in a game; the list is then empty,
// its lines say so, and the caller paints or chooses nothing (shapeListHasMember).

#include <cstdint>

#include "gamefiles/U7Types.h"

// What the list shows, and the callers say, when a kind has no member.
inline constexpr const char* NO_SHAPE_OF_KIND = "No shape of this kind";

// The text rows of the list (the current value on the middle one) and its columns.
inline constexpr int SHAPE_LIST_FIRST_ROW = 3, SHAPE_LIST_ROW = 9, SHAPE_LIST_LAST_ROW = 15;
// The row of the "Selct=" line whose fields shapeListDraw fills in.
inline constexpr int SHAPE_LIST_SELECTION_ROW = 20;

// True when some shape from min on belongs to the kind.
bool shapeListHasMember(TShapeType min, TShapeClassFunc inClass);
// Makes current a member: bit 15 cleared, raised to min (frame 0) when below it, then the next
// member from there (frame dropped), wrapping from 1023 back to min. Gives false, with current
// at min, when the kind has no member.
bool shapeListInit(uint16_t& current, TShapeType min, TShapeClassFunc inClass);
// Draws the list around current on rows 3..15 from column 26, current on row 9, each name in the
// colour of its shape class, and writes current's shape, frame and bit 15 on the "Selct=" row.
// Leaves Common::shapeType at the number after the last line.
void shapeListDraw(uint16_t current, TShapeType min, TShapeClassFunc inClass);
// One key (the second character of an extended key): Up / PgUp / Home go 1 / 6 / 30 members
// back, Down / PgDn / End forward (also with Ctrl), Left and Right change the frame (wrapping),
// F10 switches bit 15. Going back stops at the first member, forward at the last.
void shapeListKey(char key, uint16_t& current, TShapeType min, TShapeClassFunc inClass);
// The colour of a list line for shape class of shapeID: the current line's, or the others'.
uint8_t shapeClassColour(TShapeID shapeID, bool current);
