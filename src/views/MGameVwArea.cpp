// The edit view's area of items: marking it, its outline on the map and its count in the side
// panel, and the keys that delete, copy, cut, paste and move its items.

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "gamefiles/TFA.h"
#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "mods/Stamp.h"
#include "views/ItemArea.h"
#include "views/MGameVw.h"
#include "views/MPlaceIt.h"

namespace {

using namespace Common;

// Turns key presses in the edit view into work on a rectangle of tiles and the items in it. Two
// presses at editViewAreaKey set the rectangle; later keys copy or delete what it holds, or hand
// items to placeItems, whose callback makes the change. The ItemArea state carries the rectangle,
// the pending corner, the clipboard and the stamp it was loaded from between presses. beginAction
// comes before each change to the map. drawAreaMarks reads the same state for the outlines and the
// panel line.
constexpr char KEY_CTRL_C = 3, KEY_CTRL_V = 22, KEY_CTRL_X = 24;
constexpr uint8_t ITEM_MARK_COLOUR = 12, AREA_MARK_COLOUR = 6;
constexpr int AREA_ROW = 22;
constexpr int LIFT_PIXELS = 4;
constexpr size_t PANEL_CHARS = 14;
constexpr const char* NO_AREA = "No area marked";
constexpr const char* NOTHING_COPIED = "The clipboard is empty";

// A pixel of the buffer (the work area as it was composed) or of the screen.
void markPixel(int x, int y, uint8_t colour, bool onScreen) {
  if (onScreen) {
    DrawBox(static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, colour);
    return;
  }
  // Outlines may start left of or above the view, so pixels outside the buffer are dropped here
  // instead of being written elsewhere in memory.
  if (x < 0 || y < 0 || x >= Screen::vmemX || y >= BUFFER_ROWS || !Screen::videoMem) return;
  Screen::videoMem[y * Screen::vmemX + x] = colour;
}

void box(int x, int y, int w, int h, uint8_t colour, bool onScreen) {
  if (w <= 0 || h <= 0) return;
  if (onScreen) {
    DrawBox(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h), colour);
    return;
  }
  for (int i = 0; i < w; ++i) {
    markPixel(x + i, y, colour, false);
    markPixel(x + i, y + h - 1, colour, false);
  }
  // The rows above already hold the corners, so the sides run from 1 to h - 2; a box of height 1
  // or 2 has none.
  for (int j = 1; j < h - 1; ++j) {
    markPixel(x, y + j, colour, false);
    markPixel(x + w - 1, y + j, colour, false);
  }
}

int32_t listedX() { return (posX + lastX) % WORLD_TILES; }
int32_t listedY() { return (posY + lastY) % WORLD_TILES; }

std::string itemsText(size_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

// Asks the question on row 23, within the work area; true for Y.
bool yes(const std::string& question) {
  assert(question.size() <= size_t{VMEM_PANEL / CELL_SIZE});
  outXY(0, ERROR_ROW, question, ERROR_COLOR);
  const char answer = ReadKey();
  // The second read takes the rest of the extended key, which would otherwise arrive as the next
  // key press.
  if (answer == 0) ReadKey();  // an extended key answers no
  return answer == 'Y' || answer == 'y';
}
bool confirmed(size_t n) { return yes("Delete " + itemsText(n) + "? [Y/N]"); }

void report(const MGameVw::TItemEdit& r) {
  if (!r.done() && !r.message.empty()) errorMsg(r.message);
}

// The first press stores a corner and the second builds the rectangle from it. A negative lastX
// means that no tile is listed, and the press does nothing.
void markCorner() {
  if (lastX < 0) return;
  using namespace ItemArea;
  if (!cornerMarked) {
    // A new mark drops the area marked before.
    marked = {};
    cornerMarked = true;
    cornerX = listedX();
    cornerY = listedY();
    return;
  }
  marked = TTileRect::between(cornerX, cornerY, listedX(), listedY());
  cornerMarked = false;
}

void deleteMarked() {
  const size_t n = itemsInArea(ItemArea::marked).size();
  if (n == 0 || !confirmed(n)) return;
  beginAction("Delete items");
  report(deleteArea(ItemArea::marked));
}

// The copy comes before the deletion, and an area without items returns early, so the clipboard
// keeps what it held. If the deletion of a cut is refused, the copy stays on the clipboard.
void copyMarked(bool cut) {
  TClipboard clip = copyArea(ItemArea::marked);
  if (clip.empty()) {
    notice("No items in the area");
    return;
  }
  const size_t n = clip.items.size();
  ItemArea::clipboard = std::move(clip);
  // pasteClipboard and saveStampFile prefer the stamp to the clipboard, so one left from an
  // earlier load would hide the new copy.
  ItemArea::clipboardStamp.reset();
  if (!cut) {
    notice(itemsText(n) + " copied");
    return;
  }
  beginAction("Cut items");
  const MGameVw::TItemEdit r = deleteArea(ItemArea::marked);
  report(r);
  if (r.done()) notice(itemsText(n) + " cut");
}

// ---- Stamps (mods/Stamp.h): the clipboard kept as a file and loaded again

std::vector<TStampPiece> piecesOf(const TClipboard& clip) {
  std::vector<TStampPiece> out;
  for (const TClipItem& it : clip.items) out.push_back({it.isStatic, it.dx, it.dy, it.lift, it.shapeID, it.entry, it.contents});
  return out;
}

// The area fields are not filled: saveStampFile reads them only when there is no clipboardStamp,
// and loadStampFile sets one.
TClipboard clipboardOf(const TEditList& stamp) {
  TClipboard clip;
  clip.width = stamp.width;
  clip.height = stamp.height;
  for (const TStampPiece& p : stampPieces(stamp))
    clip.items.push_back({p.isStatic, p.dx, p.dy, p.lift, p.shape, p.entry, p.contents});
  return clip;
}

// The words of a list problem that fit the message row.
std::string briefOf(const TListProblem& p) {
  std::string text = p.brief.empty() ? problemText(p) : p.brief;
  if (text.size() > static_cast<size_t>(TEXT_COLS)) text.resize(TEXT_COLS);
  return text;
}

// A failure goes before conflicts, and of those only the first is shown, since there is one
// message row. Every result that is not done becomes editRefused.
MGameVw::TItemEdit editOf(const TApplyResult& r) {
  if (r.done) return {};
  if (r.failure) return {editRefused, briefOf(*r.failure)};
  return {editRefused, r.conflicts.empty() ? editResultText(editRefused) : briefOf(r.conflicts.front())};
}

void saveStampFile() {
  using namespace ItemArea;
  if (clipboard.empty()) {
    errorMsg(NOTHING_COPIED);
    return;
  }
  const std::string name = promptLine("Save stamp as: ");
  if (name.empty()) return;
  if (isProgramOutput(name)) {  // refused before the question about the templates
    errorMsg(OWN_FILE_NOT_WRITTEN);
    return;
  }
  TEditList stamp;
  if (clipboardStamp) {
    stamp = *clipboardStamp;  // with the templates it carries, if any
  } else {
    stamp = stampOf(clipboard.width, clipboard.height, piecesOf(clipboard));
    // The question is asked only for a clipboard copied from an area, as the templates are looked
    // up by that area's position.
    if (clipboard.fromArea && yes("Carry templates? [Y/N]")) carryTemplates(stamp, clipboard.areaX, clipboard.areaY);
  }
  std::string why;
  if (!saveStamp(stamp, name, why)) {
    errorMsg(why.substr(0, TEXT_COLS));
    return;
  }
  notice(name + " written");
}

void pasteClipboard();

void loadStampFile() {
  const std::string name = promptLine("Load stamp: ");
  if (name.empty()) return;
  TEditList stamp;
  std::vector<TListProblem> problems;
  // A failed load returns before the clipboard is touched, so the earlier contents can still be
  // pasted.
  if (!loadStamp(name, stamp, problems)) {
    errorMsg(problems.empty() ? NOTHING_COPIED : briefOf(problems.front()));
    return;
  }
  // The clipboard must be built first, because the next line moves the stamp away.
  ItemArea::clipboard = clipboardOf(stamp);
  ItemArea::clipboardStamp = std::make_shared<TEditList>(std::move(stamp));
  pasteClipboard();
}

// A paste: the clipboard's items, or the stamp it was loaded from, which places its chunk
// templates too (where a chunk begins) through the same checks as the console's --apply.
void pasteClipboard() {
  // A loaded stamp is placed even when the clipboard made from it is empty.
  if (ItemArea::clipboard.empty() && !ItemArea::clipboardStamp) {
    errorMsg(NOTHING_COPIED);
    return;
  }
  // The callback holds its own shared pointer, so the stamp outlives a change of clipboardStamp.
  if (const std::shared_ptr<TEditList> stamp = ItemArea::clipboardStamp) {
    // A stamp with chunk templates can land only on chunk boundaries; one with items alone may go
    // to any tile.
    const int32_t snap = stamp->stampSlots.empty() ? 1 : CHUNK_TILES;
    placeItems(ItemArea::clipboard, "  place stamp ", [stamp](int32_t x, int32_t y, int liftBy) {
      beginAction("Place stamp");
      return editOf(placeStamp(*stamp, x, y, liftBy, {}));
    }, false, snap);
    return;
  }
  placeItems(ItemArea::clipboard, "  paste items ", [](int32_t x, int32_t y, int liftBy) {
    beginAction("Paste items");
    return pasteAt(ItemArea::clipboard, x, y, liftBy);
  }, false);
}

void moveMarked() {
  // A copy, because the callback overwrites ItemArea::marked.
  const TTileRect from = ItemArea::marked;
  const TClipboard clip = copyArea(from);
  if (clip.empty()) {
    notice("No items in the area");
    return;
  }
  placeItems(clip, "  move items  ", [&](int32_t x, int32_t y, int liftBy) {
    beginAction("Move items");
    // A refused move leaves the mark on the old area. After a move to x = 3070 in a world of 3072
    // tiles, an area 5 wide is marked only as far as tile 3071.
    MGameVw::TItemEdit r = moveArea(from, x, y, liftBy);
    // The area goes with its items (as far as the world reaches without wrapping).
    if (r.done())
      ItemArea::marked = {x, y, std::min(x + from.width() - 1, WORLD_TILES - 1), std::min(y + from.height() - 1, WORLD_TILES - 1)};
    return r;
  }, true);
}

}  // namespace

// The shorter way round the wrapping world from first to v, negative to the left or above. With
// 3072 tiles, v = 5 and first = 3070 give 7; swapped, they give 3065, which is over half the world
// and becomes -7.
int32_t viewOffset(int32_t v, int32_t first) {
  int32_t d = ((v - first) % WORLD_TILES + WORLD_TILES) % WORLD_TILES;
  return d > WORLD_TILES / 2 ? d - WORLD_TILES : d;
}

void outlineItems(const std::vector<TOutlined>& items, uint8_t colour, bool onScreen) {
  for (const TOutlined& it : items) {
    int sx = getShapeSizeX(it.shapeID), sy = getShapeSizeY(it.shapeID);
    if (isRotated(it.shapeID)) std::swap(sx, sy);
    // The footprint at the lift of the item's base, as the selected entry's box has it.
    const int x = TILE_PIXELS * (it.vx - sx) - 1 - LIFT_PIXELS * it.lift;
    const int y = TILE_PIXELS * (it.vy - sy) - 1 - LIFT_PIXELS * it.lift;
    // The 10 is one more 8-pixel tile plus a pixel on either side, so the sizes count the tiles
    // beyond the item's own. With sx = 2 the box is 26 pixels wide: three tiles and the border.
    box(x, y, TILE_PIXELS * sx + 10, TILE_PIXELS * sy + 10, colour, onScreen);
  }
}

void outlineTiles(int32_t vx, int32_t vy, int32_t w, int32_t h, uint8_t colour, bool onScreen) {
  box(TILE_PIXELS * vx - 1, TILE_PIXELS * vy - 1, TILE_PIXELS * w + 2, TILE_PIXELS * h + 2, colour, onScreen);
}

// A pending corner goes before an area. The marks go into the buffer, and the items are looked up
// again on each call, so the count follows edits.
void drawAreaMarks() {
  using namespace ItemArea;
  std::string count;
  if (cornerMarked) {
    outlineTiles(viewOffset(cornerX, posX), viewOffset(cornerY, posY), 1, 1, AREA_MARK_COLOUR, false);
    count = "Corner marked ";
  } else if (!marked.empty()) {
    const std::vector<TAreaItem> items = itemsInArea(marked);
    std::vector<TOutlined> outlines;
    for (const TAreaItem& it : items) outlines.push_back({viewOffset(it.x, posX), viewOffset(it.y, posY), it.lift, it.shapeID});
    outlineTiles(viewOffset(marked.x1, posX), viewOffset(marked.y1, posY), marked.width(), marked.height(),
                 AREA_MARK_COLOUR, false);
    outlineItems(outlines, ITEM_MARK_COLOUR, false);
    count = "Area: " + itemsText(items.size());
    // Padding blanks what the panel row showed before, and a longer text is cut: "Area: 1234
    // items" becomes "Area: 1234 ite".
    count.resize(PANEL_CHARS, ' ');
  }
  if (Screen::vmemX != VMEM_PANEL) return;
  if (count.empty()) {
    // Nothing marked: the legend's line for the area keys.
    outXY(SIDE_KEY_COL, AREA_ROW, std::string(PANEL_CHARS, ' '), LABEL_COLOUR);
    sideKey(AREA_ROW, "A,A:", "mark area", 31);
    return;
  }
  outXY(SIDE_KEY_COL, AREA_ROW, count, LABEL_COLOUR);
}

// Returns whether the key belongs to the area, even if it was refused. leave is set for the keys
// that can start placing items, whether or not anything was placed.
bool editViewAreaKey(char ch, bool& leave) {
  leave = false;
  const bool needsArea = ch == 'd' || ch == 'D' || ch == KEY_CTRL_C || ch == KEY_CTRL_X || ch == 'g' || ch == 'G';
  // The first corner empties the marked area, so these keys are refused until the second corner is
  // set.
  if (needsArea && ItemArea::marked.empty()) {
    errorMsg(NO_AREA);
    return true;
  }
  switch (ch) {
    case 'a':
    case 'A': markCorner(); return true;
    case 'u':
    case 'U':
      // Drops both the area and a pending corner; the clipboard stays.
      ItemArea::marked = {};
      ItemArea::cornerMarked = false;
      return true;
    case 'd':
    case 'D': deleteMarked(); return true;
    case KEY_CTRL_C: copyMarked(false); return true;
    case KEY_CTRL_X: copyMarked(true); return true;
    case KEY_CTRL_V:
      pasteClipboard();
      leave = true;
      return true;
    case 'g':
    case 'G':
      moveMarked();
      leave = true;
      return true;
    case 'w':
    case 'W': saveStampFile(); return true;
    case 'r':
    case 'R':
      loadStampFile();
      leave = true;
      return true;
    default: return false;
  }
}
