// The edit view's listing of the items on the tile under the pointer and its actions on them.
// Until the listing is built, the edit view shows the tile's status fields and its keys select
// nothing.

#include "views/MGameVw.h"

void MouseEditView(int16_t x, int16_t y) { MouseGameView(x, y); }

void editViewWorkClick(int16_t, int16_t) {}

void editViewPanelClick(int16_t, int16_t) {}

void editViewSelect(int) {}

void editViewShapeOfSelection() {}

void editViewAddItem() {}

void editViewDeleteItem() {}
