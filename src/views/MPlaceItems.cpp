// The placing screen of many items: a clipboard's outline on the map under the pointer, put down
// with Ctrl and a click, once (a move) or again and again (a paste).

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/Keys.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/MGameVw.h"
#include "views/MPlaceIt.h"

namespace {

using namespace Common;

constexpr int TITLE_ROW = 3, ITEMS_ROW = 5, SIZE_ROW = 6, KEYS_ROW = 8;
constexpr int TILE_X_COL = 28, TILE_Y_COL = 35, REGION_COL = 29, LIFT_COL = 38;
constexpr uint8_t HEADING_COLOUR = 2, OUTLINE_COLOUR = 12, AREA_COLOUR = 6;
// The edge of the square map view in tiles; WORK_PIXELS is the same edge in pixels, at 8 per tile,
// so the two must change together.
constexpr int WORK_TILES = 25;
constexpr int16_t WORK_PIXELS = 200;

// The state that placeItems shares with act and the pointer handler, which gets nothing but the
// pointer's position. clip is borrowed from the caller and is set only while placeItems runs.
struct TPlacing {
  const TClipboard* clip = nullptr;
  int liftBy = 0;
  int32_t snap = 1;
  std::vector<TOutlined> outlines;  // relative to the top-left tile
};
TPlacing placing;

void drawPanel(const std::string& title) {
  outXY(SIDE_KEY_COL, TITLE_ROW, title, HEADING_COLOUR);
  outXY(SIDE_KEY_COL, ITEMS_ROW, "Items: " + std::to_string(placing.clip->items.size()), LABEL_COLOUR);
  outXY(SIDE_KEY_COL, SIZE_ROW,
        "Tiles: " + std::to_string(placing.clip->width) + " x " + std::to_string(placing.clip->height), LABEL_COLOUR);
  sideKey(KEYS_ROW, "Ctrl+clk:", "place", 35);
  sideKey(KEYS_ROW + 1, "+/-:", "lift", 30);
  sideKey(KEYS_ROW + 2, "Esc/right:", "end", 37);
  outXY(SIDE_KEY_COL, STATUS_REGION_ROW, "REG    Lift=  ", LABEL_COLOUR);
  outXY(SIDE_KEY_COL, STATUS_TILE_ROW, "X=     Y=    ", LABEL_COLOUR);
}

// The raise shown beside "Lift=": the lift added to every item.
void showLift() {
  const std::string lift = std::to_string(placing.liftBy);
  // Padded to two characters so that a shorter number covers the old one: 9 after 10 is written as
  // " 9".
  outXY(LIFT_COL, STATUS_REGION_ROW, std::string(2 - std::min<size_t>(2, lift.size()), ' ') + lift, VALUE_COLOUR);
}

// World coordinate v (one axis), wrapped and taken down to a multiple of the snap.
int32_t snapped(int32_t v) {
  // The second remainder brings negative values into the world too: with 3072 tiles, -1 becomes
  // 3071. With a snap of 16, 3080 wraps to 8 and then goes down to 0.
  v = ((v % WORLD_TILES) + WORLD_TILES) % WORLD_TILES;
  return v - v % placing.snap;
}

enum class TTurn { next, place, end };

// Carries out scrolling, lift and teleport keys itself, but only reports a placement, which
// placeItems then performs.
TTurn act(char ch) {
  switch (ch) {
    case EXTENDED: placingEdgeScroll(readkey2()); return TTurn::next;
    case CLICK_LEFT:
    case CLICK_RIGHT: {
      int16_t x = 0, y = 0;
      mouseXY(x, y);
      // The test of x keeps a click on the side panel from placing anything.
      if (CtrlKey() && x >= 0 && x < WORK_PIXELS) return TTurn::place;
      return ch == CLICK_RIGHT ? TTurn::end : TTurn::next;
    }
    case KEY_ESC: return TTurn::end;
    case '!': flags ^= flagBit(allowMouseMove); return TTurn::next;
    case '+': placing.liftBy = std::min(placing.liftBy + 1, int{HIGHEST_LIFT}); return TTurn::next;
    case '-': placing.liftBy = std::max(placing.liftBy - 1, 0); return TTurn::next;
    case 'T':
    case 't': askTeleport(); return TTurn::next;
    case 'N':
    case 'n': askTeleportNPC(); return TTurn::next;
    default: return TTurn::next;
  }
}

}  // namespace

void MousePlaceItems(int16_t x, int16_t y) {
  // Through uint16_t a negative coordinate becomes a huge tile number, outside the view; plain
  // division would turn -1 into tile 0.
  const int16_t tx = static_cast<int16_t>(static_cast<uint16_t>(x) / TILE_PIXELS);
  const int16_t ty = static_cast<int16_t>(static_cast<uint16_t>(y) / TILE_PIXELS);
  if (tx == lastX && ty == lastY) return;
  sideFlames();
  copyScreen();
  lastX = tx, lastY = ty;
  const int32_t wx = snapped(posX + lastX), wy = snapped(posY + lastY);
  outXY(TILE_X_COL, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(wx), 3), VALUE_COLOUR);
  outXY(TILE_Y_COL, STATUS_TILE_ROW, IntToHex(static_cast<uint32_t>(wy), 3), VALUE_COLOUR);
  outXY(REGION_COL, STATUS_REGION_ROW, IntToHex(regionOfTile(wx, wy), 2), VALUE_COLOUR);
  showLift();
  if (lastX >= WORK_TILES || lastY >= WORK_TILES) {
    // No tile number computed above can be -1, so the next call gets past the early return and
    // draws afresh.
    lastX = -1;
    mouseCur(0);
    return;
  }
  mouseCur(1);
  // The outline stands where the items go: at the snapped tile.
  const int32_t vx = viewOffset(wx, posX), vy = viewOffset(wy, posY);
  // A copy is shifted, because the stored outlines must stay relative to the top-left tile;
  // otherwise each pointer move would add to the last.
  std::vector<TOutlined> at = placing.outlines;
  for (TOutlined& o : at) {
    o.vx += vx;
    o.vy += vy;
    o.lift += placing.liftBy;
  }
  outlineTiles(vx, vy, placing.clip->width, placing.clip->height, AREA_COLOUR, true);
  outlineItems(at, OUTLINE_COLOUR, true);
}

bool placeItems(const TClipboard& clip, const std::string& title, const TPlaceItems& place, bool once, int32_t snap) {
  THelpTopicScope topic("placeItems");
  // A snap below 1 becomes 1, since snapped divides by it.
  placing = {&clip, 0, std::max<int32_t>(snap, 1), {}};
  for (const TClipItem& it : clip.items) placing.outlines.push_back({it.dx, it.dy, it.lift, it.shapeID});
  lastContent = content;
  content = placeItem;
  changeVmemX(VMEM_PANEL);
  SetupScreen(0);
  drawPanel(title);
  bool placed = false;
  for (TTurn turn = TTurn::next; turn != TTurn::end;) {
    drawPlacingMap();
    // Forgets the last tile, so that the handler draws the outline again after a scroll or a new
    // lift even if the pointer has not moved.
    lastX = -1;
    turn = act(waitEvent(flagBit(palAnim) | flagBit(mouseMove), MousePlaceItems));
    if (turn != TTurn::place) continue;
    int16_t x = 0, y = 0;
    mouseXY(x, y);
    // Uses the same snapping as the handler, so the items land where the outline stood.
    const MGameVw::TItemEdit r = place(snapped(posX + x / TILE_PIXELS), snapped(posY + y / TILE_PIXELS), placing.liftBy);
    if (!r.done()) {
      if (!r.message.empty()) errorMsg(r.message);
      // A refusal does not end the screen, even with once: the user can try another tile.
      continue;
    }
    placed = true;
    if (once) break;
  }
  waitMouseUp();
  mouseCur(0);
  content = lastContent;
  placing = {};
  return placed;
}
