// The game view and the edit view as the user meets them: the side panels, the tile under the
// pointer, scrolling by keys and by the screen's edge around the world, the display flags and the
// lift limit, full screen, the ways between the two modes and out of them.

#include <gtest/gtest.h>

#include <vector>

#include "views/GameViewWorld.h"

namespace {

// Feeds scripted keys and mouse moves to the map screens through `view`, then checks what the run
// left behind: the mode, centre, flags and lift limit in `Common`, the text and colours of the
// side panel, and the text files that `shot` writes. `view` sets the centre and the mode anew for
// each run. The flags and the lift limit are left as the last run had them, so within a test the
// order of the runs matters. Positions on the panel are hexadecimal, which is why most expected
// centres are written that way.
class GameView : public GameViewWorld {
 protected:
  // The map screens from mode `mode` at centre (x, y), or only one pass of the game view.
  HeadlessPlatform& view(int32_t x, int32_t y, const std::string& script, TContent mode = gameView,
                         bool once = false) {
    // With `once` the loop ends after the first return of the starting mode's screen, even if the
    // mode it chose has a screen of its own. Otherwise it goes on through the modes until one
    // without a screen, such as `terminate` after Esc.
    return screens(x, y, script, mode, once ? mode : terminate);
  }
  // A text of the side panel at its cell, in the colour of its lit pixels.
  struct Cell {
    int col, row;
    const char* text;
    uint8_t colour;
  };
  void expectCells(const std::vector<Cell>& cells) const {
    for (const Cell& c : cells) {
      // The length of the expected text sets how many cells are read, so a longer text on screen
      // still passes if it begins the same way.
      EXPECT_EQ(text(c.col, c.row, static_cast<int>(std::string(c.text).size())), c.text) << c.col << "," << c.row;
      // Only the first cell's colour is compared.
      EXPECT_EQ(cellColour(c.col, c.row), c.colour) << c.text;
    }
  }
};

TEST_F(GameView, TheZoomedMapsClickOpensItWithItsPanelAndTheCentreTileUnderThePointer) {
  setPos(0x600, 0x600);
  Common::content = zoomedMap;
  // The zoomed map shows one tile a pixel with the centre at pixel (100, 100), so a click at (20,
  // 37) picks the tile 80 to the left and 63 up: 0x600 - 80 = 0x5B0 and 0x600 - 63 = 0x5C1.
  view(0x600, 0x600, "click left 20 37\nkey Esc\n", zoomedMap);
  EXPECT_EQ(Common::content, terminate);
  EXPECT_EQ(Common::posX, 0x5B0) << "Esc gave the centre back";
  EXPECT_EQ(Common::posY, 0x5C1);
  expectCells({
      {26, 3, "- or Right Btn", 4}, {28, 4, "zoom out", 7},     {26, 6, "arrows:", 4},    {33, 6, "scroll", 7},
      {26, 8, "F2:", 4},            {29, 8, "toggle clip", 7},  {26, 9, "F3:", 4},        {29, 9, "full screen", 7},
      {26, 10, "F5:", 4},           {29, 10, "edit items", 7},  {26, 11, "F6:", 4},       {29, 11, "edit chunk", 7},
      {26, 12, "F7:", 4},           {29, 12, "static item", 7}, {26, 13, "F8:", 4},       {29, 13, "game items", 7},
      {26, 14, "F9:", 4},           {29, 14, "NPCs", 7},        {26, 15, "K,L:", 4},      {30, 15, "lift <", 7},
      {37, 15, "05", 1},            {26, 16, "S:", 4},          {26, 18, "ESC:", 4},      {26, 20, "Floor=", 9},
      {26, 24, "X=", 9},            {28, 24, "5B0", 1},         {35, 24, "5C1", 1},       {26, 23, "REG", 9},
  });
  // The pointer went to (104, 104): tile (13, 13) of the view, its centre.
  EXPECT_EQ(text(29, 23, 2), IntToHex(regionOfTile(0x5B0, 0x5C1), 2));
  // A chunk is 16 tiles wide, so tile (0x5B0, 0x5C1) lies in chunk (0x5B, 0x5C).
  EXPECT_EQ(text(37, 23, 3), IntToHex(slot(0x5B, 0x5C), 3));
  EXPECT_EQ(cellColour(26, 21), 165);
}

TEST_F(GameView, TheEditViewsPanelHasItsOwnKeysInTheirColours) {
  // The pointer rests over the panel, so the position shown is the centre, 600 and 600. Without
  // Esc in the script the mode stays `editView`.
  view(0x600, 0x600, "move 250 100\n", editView);
  EXPECT_EQ(Common::content, editView);
  expectCells({
      {26, 15, "F6:", 4},  {29, 15, "edit chunk", 7}, {26, 16, "F10:", 4}, {30, 16, "add item", 7},
      {26, 17, "+/-:", 4}, {30, 17, "select", 7},     {26, 18, "Del:", 4}, {30, 18, "del item", 7},
      {26, 20, "Floor=", 9}, {26, 23, "REG", 9},      {32, 23, "Chnk=", 9}, {26, 24, "X=", 9},
      {28, 24, "600", 1},  {33, 24, "Y=", 9},         {35, 24, "600", 1},
  });
  EXPECT_NE(text(26, 8, 3), "F2:") << "no legend of the game view";
}

TEST_F(GameView, KeysAndTheScreenEdgeScrollTheViewAroundTheWorld) {
  // The start centre, then the centre expected after the script. The world is 3072 tiles across
  // and wraps: End moves 8 tiles, so 3070 + 8 = 3078 becomes 6. The screen's edge moves 4 tiles,
  // in a corner on both axes.
  struct Case {
    const char* script;
    int32_t x, y, toX, toY;
  } cases[] = {
      {"key Right\n", 0x600, 0x600, 0x601, 0x600}, {"key Left\n", 0, 0x600, 3071, 0x600},
      {"key Up\n", 0x600, 0, 0x600, 3071},         {"key Down\n", 0x600, 3071, 0x600, 0},
      {"key Home\n", 0x600, 0x600, 0x5F8, 0x600},  {"key End\n", 3070, 0x600, 6, 0x600},
      {"key PgUp\n", 0x600, 4, 0x600, 3068},       {"key PgDn\n", 0x600, 0x600, 0x600, 0x608},
      {"move 319 100\n", 0x600, 0x600, 0x604, 0x600}, {"move 0 0\n", 0x600, 0x600, 0x5FC, 0x5FC},
      {"move 319 199\n", 0x600, 0x600, 0x604, 0x604}, {"move 100 0\n", 0x600, 0x600, 0x600, 0x5FC},
      {"key !\nmove 319 100\n", 0x600, 0x600, 0x600, 0x600},
  };
  for (const Case& c : cases) {
    // The `!` key switches scrolling by the screen's edge off, and the flag outlasts the run;
    // setting it here keeps the cases independent of their order.
    Common::flags |= flagBit(allowMouseMove);
    view(c.x, c.y, std::string(c.script) + "key Esc\n");
    EXPECT_EQ(Common::posX, c.toX) << c.script;
    EXPECT_EQ(Common::posY, c.toY) << c.script;
  }
}

TEST_F(GameView, TheLiftLimitStopsAt1And16AndTheFlagsStayToggledAfterTheScreen) {
  view(0x600, 0x600, "type kkkkkkk\nkey Esc\n");
  EXPECT_EQ(Common::liftLimit, 1);
  EXPECT_EQ(text(37, 15, 2), "01");
  view(0x600, 0x600, "type LLLLLLLLLLLLLLLLLLLL\nkey Esc\n");
  EXPECT_EQ(Common::liftLimit, 16);
  EXPECT_EQ(text(37, 15, 2), "10");
  // This run starts from the limit of 16 left by the one before: K lowers it to 15 and l raises it
  // to 16 again, so the case of the letter does not matter.
  view(0x600, 0x600, "type Kl\nkey F2\nkey F7\nkey F8\nkey F9\nkey Esc\n");
  EXPECT_EQ(Common::liftLimit, 16);
  EXPECT_EQ(Common::flags, flagBit(clipOnly) | flagBit(allowMouseMove));
  // Starts from the flags just checked: F2 clears `clipOnly` and F7 sets `showFixed` again, while
  // game items and NPCs stay off.
  view(0x600, 0x600, "key F2\nkey F7\nkey Esc\n", editView);
  EXPECT_EQ(Common::flags, flagBit(showFixed) | flagBit(allowMouseMove)) << "the edit view toggles the same flags";
}

TEST_F(GameView, F3GoesFullScreenAndBackAndTheEditViewBringsTheSidePanelBack) {
  // F3 is pressed only once: the way through the edit view is what ends full screen, and the
  // second F5 comes back to a game view with its panel.
  view(0x600, 0x600, "key F3\nshot full\nkey F5\nshot edit\nkey F5\nshot back\nkey Esc\n");
  const std::string full = readFileText(shots() / "full.txt");
  EXPECT_EQ(full.find("F2:"), std::string::npos) << "no side panel at 320 pixels";
  EXPECT_EQ(full.find("X="), std::string::npos);
  const std::string edit = readFileText(shots() / "edit.txt");
  for (const char* s : {"F6:edit chunk", "F10:add item", "+/-:select", "Del:del item", "Floor=", "REG", "X="})
    EXPECT_NE(edit.find(s), std::string::npos) << s;
  EXPECT_EQ(edit.find("F2:"), std::string::npos);
  EXPECT_NE(readFileText(shots() / "back.txt").find("F2:toggle clip"), std::string::npos);
  EXPECT_EQ(Screen::vmemX, VMEM_PANEL);
  EXPECT_EQ(Common::posX, 0x600) << "every leave and entry kept the centre";
}

TEST_F(GameView, TheWaysOutAndBetweenTheModes) {
  struct Case {
    const char* script;
    // `last` is the expected `lastContent`. It stays `entireMap` where the way out does not record
    // the mode it left; F6 and S do record it.
    TContent from, to, last;
  } cases[] = {
      {"key F5\n", gameView, editView, entireMap},    {"key F5\n", editView, gameView, entireMap},
      {"key F6\n", gameView, editChunk, gameView},    {"key F6\n", editView, editChunk, editView},
      {"click right 100 100\n", gameView, zoomedMap, entireMap}, {"key -\n", gameView, zoomedMap, entireMap},
      {"click right 100 100\n", editView, gameView, entireMap},  {"click left 100 100\n", gameView, editView, entireMap},
      {"key S\n", gameView, shapeView, gameView},     {"key M\n", editView, entireMap, entireMap},
  };
  for (const Case& c : cases) {
    // Seeded before each case, so that a value left by the case before cannot pass for one set by
    // this case.
    Common::lastContent = entireMap;
    view(0x600, 0x600, c.script, c.from, true);
    EXPECT_EQ(Common::content, c.to) << c.script << " from " << int(c.from);
    EXPECT_EQ(Common::lastContent, c.last) << c.script << " from " << int(c.from);
    EXPECT_EQ(Common::posX, 0x600) << c.script;
  }
}

TEST_F(GameView, WithoutStaticAndGameItemsALeftClickOpensTheFloorTileInTheShapeView) {
  // `~` works on an int, so the mask is cast back to the width of the flags. With either kind of
  // item shown, this test's condition for the shape view would not be met.
  Common::flags &= static_cast<uint8_t>(~(flagBit(showFixed) | flagBit(showMoveable)));
  view(0x600, 0x600, "click left 20 37\n", gameView, true);
  EXPECT_EQ(Common::content, shapeView);
  EXPECT_EQ(Common::lastContent, gameView);
  // Pixel (20, 37) is tile (2, 4) of the view whose top-left is 13 tiles up and left of 0x600.
  const int32_t tx = 0x600 - 13 + 2, ty = 0x600 - 13 + 4;
  const TChunkID t = slot(tx / 16, ty / 16);
  const std::vector<uint8_t> chunks = readFileBytes(staticFile("U7CHUNKS"));
  // A template is 16 x 16 words of two bytes, 512 bytes in all, stored row by row. Here tx = 1525
  // and ty = 1527, so the tile is column 5 of row 7 and its word starts (7 * 16 + 5) * 2 = 234
  // bytes into the template.
  const size_t at = size_t{t} * 512 + static_cast<size_t>((ty % 16) * 16 + tx % 16) * 2;
  // The whole word is compared, low byte first, so the frame must match as well as the shape.
  EXPECT_EQ(Common::shapeID, chunks[at] | chunks[at + 1] << 8);
  EXPECT_EQ(Common::chunkID, t);
}

TEST_F(GameView, TheEditViewsRightClickInThePanelTakesThePointerBackToTheTile) {
  // The move points at tile (45 / 8, 61 / 8) = (5, 7) before the click lands in the panel. A right
  // click over the view itself would leave for the game view instead.
  HeadlessPlatform& m = view(0x600, 0x600, "move 45 61\nclick right 250 100\n", editView);
  int16_t x, y;
  m.mouseXY(x, y);
  // The pointer returns to a fixed spot two pixels inside the tile, (42, 58), not to the exact
  // pixel it left.
  EXPECT_EQ(x, 5 * 8 + 2);
  EXPECT_EQ(y, 7 * 8 + 2);
  EXPECT_EQ(Common::content, editView);
}

TEST_F(GameView, APointerOverThePanelDescribesTheCentreAndATeleportReturnsAtOnce) {
  // The teleport's two lines are read as hexadecimal. It leaves the screen with the mode still
  // `gameView`, so without `once` the loop would enter the same view again.
  view(0x600, 0x700, "move 250 100\nshot panel\nkey t\nline 100\nline 200\n", gameView, true);
  const std::string panel = readFileText(shots() / "panel.txt");
  EXPECT_NE(panel.find("X=600  Y=700"), std::string::npos);
  EXPECT_EQ(Common::content, gameView);
  EXPECT_EQ(Common::posX, 0x100) << "the teleport's position is the new centre";
  EXPECT_EQ(Common::posY, 0x200);
}

}  // namespace
