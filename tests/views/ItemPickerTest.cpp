// The item picker as the user meets it: placing with Ctrl and a click (or a plain click with
// noCtrl), the lift and quality keys, the preview under the pointer, edge scrolling, the
// choose-only form with Enter, cancelling, the way to the shape view, the NPC shapes only, and a
// kind without any shape.

#include <gtest/gtest.h>

#include "gamefiles/TFA.h"
#include "support/ScreenWorld.h"
#include "views/MPlaceIt.h"

namespace {

// Each test feeds a script of keys and mouse events to choosePlaceItem and then looks at what came
// back: the result, the fields of Common, pixels, screen text or a saved text shot.
// ItemPicker::pick sets the view's place and mode first, and the result is gathered in this
// struct. A script has to end the picker itself, by an accepting click or key, by cancelling or by
// turning to the shape view.
struct Picked {
  bool accepted = false;
  int16_t x = -1, y = -1;
  TRegItem item{};
};

class ItemPicker : public ScreenWorld {
 protected:
  // Map tiles are 8 pixels wide and high, so the pixel (50, 60) used throughout lies on the tile
  // LEFT + 6, TOP + 7.
  static constexpr int32_t TOP = 0x400, LEFT = 0x380;  // the view's top-left tile

  Picked pick(const std::string& script, uint16_t start, TCpiFlags flags = 0, bool npc = false, TRegItem item = {}) {
    // p.item goes in as the starting record and comes back as the picker left it; x and y stay -1
    // unless the picker sets them.
    Picked p;
    p.item = item;
    setPos(LEFT, TOP);
    Common::content = editView;
    run(script, [&] { p.accepted = choosePlaceItem(start, p.item, p.x, p.y, flags, npc); });
    return p;
  }
  static TShapeID firstOf(TShapeClassFunc f) {
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (f(s)) return s;
    return 0;
  }
  static TShapeID sixByteShape() {
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES; ++s)
      if (getRegItemSize(s) == ITEM6) return s;
    return 0;
  }
};

TEST_F(ItemPicker, CtrlAndAClickPlacesAtTheTileWithTheLiftAndQualityChosen) {
  const TShapeID coin = sixByteShape();
  Picked p = pick("key +\nkey +\nkey +\nkey -\nkey q\nline 300\nmove 50 60\nshot preview\n"
                  "hold ctrl\nclick left 50 60\nfree ctrl\n",
                  coin);
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(p.x, LEFT + 50 / 8);
  EXPECT_EQ(p.y, TOP + 60 / 8);
  EXPECT_EQ(Common::shapeLift, 2);
  // 300 - 256 = 44, the value the preview shows as well.
  EXPECT_EQ(p.item.info6.quality, 300 % 256) << "the low 8 bits";
  EXPECT_EQ(p.item.shapeID, coin);
  EXPECT_EQ(Common::shapeID, coin);
  EXPECT_EQ(Common::content, editView) << "the caller's mode given back";

  const std::string shot = readFileText(shots() / "preview.txt");
  EXPECT_NE(shot.find("  place item  "), std::string::npos) << shot;
  EXPECT_NE(shot.find("quality=44"), std::string::npos) << shot;
  EXPECT_NE(shot.find("X=" + IntToHex(LEFT + 6, 3)), std::string::npos) << shot;
  EXPECT_NE(shot.find("Lift= 2"), std::string::npos) << shot;
}

TEST_F(ItemPicker, ThePreviewOutlinesTheShapeOnTheTileUnderThePointer) {
  // That tile covers the pixels 48 to 55 across and 56 to 63 down. The box runs one pixel outside
  // it, hence columns 47 to 56 and row 64.
  pick("move 50 60\nkey Esc\n", sixByteShape());
  // The box around the footprint of tile (6, 7): its bottom row is below the shape.
  for (int x = 47; x <= 56; ++x) EXPECT_EQ(pixel(x, 64), 224) << x;
  EXPECT_EQ(text(26, 24, 12), "X=" + IntToHex(LEFT + 6, 3) + "  Y=" + IntToHex(TOP + 7, 3));
  // The first move draws the mark, and the second takes the pointer off the map, which must remove
  // it.
  pick("move 50 60\nmove 250 60\nkey Esc\n", sixByteShape());
  EXPECT_NE(pixel(50, 64), 224) << "over the side panel the mark is gone";
}

TEST_F(ItemPicker, WhichClicksPlaceAndWhichCancel) {
  const TShapeID coin = sixByteShape();
  struct Case {
    const char* what;
    // Where an action should do nothing, a closing Esc ends the picker; where it should place or
    // cancel, no Esc follows.
    std::string script;
    TCpiFlags flags;
    bool accepted;
  } cases[] = {
      {"a plain left click does nothing", "click left 50 60\nkey Esc\n", 0, false},
      {"with noCtrl a plain left click places", "click left 50 60\n", flagBit(noCtrl), true},
      {"Ctrl with the right button places", "hold ctrl\nclick right 50 60\nfree ctrl\n", 0, true},
      {"a right click cancels", "click right 50 60\n", 0, false},
      {"over the side panel Ctrl does not place", "hold ctrl\nclick left 250 60\nfree ctrl\nkey Esc\n", 0, false},
      {"Enter does nothing in the place form", "key Enter\nkey Esc\n", 0, false},
  };
  for (const Case& c : cases) {
    Picked p = pick(c.script, coin, c.flags);
    EXPECT_EQ(p.accepted, c.accepted) << c.what;
    // A refused result alone cannot tell a click that did nothing from one that cancelled. In the
    // second case the Esc would be left unread.
    EXPECT_TRUE(machine_->machine.scriptDone()) << c.what << ": the picker ended early";
    EXPECT_EQ(Common::content, editView) << c.what;
  }
}

TEST_F(ItemPicker, TheChooseOnlyFormShowsTheShapeAloneAndEnterAccepts) {
  const TShapeID coin = sixByteShape();
  Picked p = pick("key Down\nshot chosen\nkey Enter\n", coin, flagBit(noLocate));
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(pixel(2, 190), 20) << "no map, the plain background";
  // Down moves on to a later shape, so the accepted one must have a higher number than the start.
  EXPECT_GT(shapeOf(p.item.shapeID), shapeOf(coin));
  const std::string shot = readFileText(shots() / "chosen.txt");
  EXPECT_NE(shot.find("  choose item"), std::string::npos);
  EXPECT_NE(shot.find("Enter:accept"), std::string::npos);
  EXPECT_EQ(pick("click right 50 60\n", coin, flagBit(noLocate)).accepted, false);
}

TEST_F(ItemPicker, TheStartShapeKeepsTheRecordOnlyWhenItIsTheItemsOwn) {
  const TShapeID coin = sixByteShape();
  TRegItem stored{};
  stored.len = ITEM6;
  stored.info6.quality = 99;
  // stored has a length and a quality but no shape, so the shape read back must come from the
  // start value.
  Picked own = pick("key Esc\n", static_cast<uint16_t>(coin | 0x8000), 0, false, stored);
  EXPECT_EQ(own.item.info6.quality, 99) << "bit 15 cleared, the fields kept";
  EXPECT_EQ(own.item.shapeID, coin);
  // The same stored record goes in with its quality of 99, so the 0 read back shows that its
  // fields were dropped.
  Picked fresh = pick("key Esc\n", 20, 0, false, stored);
  EXPECT_EQ(fresh.item.info6.quality, 0) << "a ground tile: a new item";
  EXPECT_GE(shapeOf(fresh.item.shapeID), FIRST_OBJECT_SHAPE);
}

TEST_F(ItemPicker, STurnsToTheShapeViewAndLeavesTheRecord) {
  TRegItem stored{};
  stored.shapeID = sixByteShape();
  stored.info6.quality = 5;
  // Down first moves the choice away from the stored shape. This lets the checks tell the shape
  // handed to the viewer from the one in the record, which must stay.
  Picked p = pick("key Down\nkey s\n", stored.shapeID, 0, false, stored);
  EXPECT_FALSE(p.accepted);
  EXPECT_EQ(Common::content, shapeView);
  EXPECT_EQ(Common::lastContent, editView);
  EXPECT_EQ(p.item.shapeID, stored.shapeID);
  EXPECT_EQ(p.item.info6.quality, 5);
  EXPECT_EQ(Common::shapeType, shapeOf(Common::selShapeID)) << "the viewer opens on the shape being chosen";
  EXPECT_NE(Common::selShapeID, stored.shapeID);
}

TEST_F(ItemPicker, WithNpcTrueOnlyNpcShapesAreOffered) {
  // Steps, pages and jumps through the list before accepting, beginning from a start shape that
  // was not picked by NPC class.
  Picked p = pick("key Down\nkey PgDn\nkey End\nkey Enter\n", firstOf(isStaticOrGameShape), flagBit(noLocate), true);
  ASSERT_TRUE(p.accepted);
  EXPECT_TRUE(isNPC(p.item.shapeID));
}

TEST_F(ItemPicker, ThePointerAtAnEdgeScrollsByFourTiles) {
  // The view scrolls while the pointer rests at x = 0 and stops once it moves to 100. The number
  // of steps is not fixed, so the checks ask for a multiple of PICKER_SCROLL below 100 tiles.
  pick("move 0 100\nmove 100 100\nkey Esc\n", sixByteShape());
  EXPECT_EQ(Common::posY, TOP);
  EXPECT_EQ((LEFT - Common::posX) % PICKER_SCROLL, 0);
  EXPECT_LT(Common::posX, LEFT);
  EXPECT_GT(Common::posX, LEFT - 100);
}

// Rewrites the classes in the world's TFA.DAT so that a request for NPC shapes finds none, while
// the rest of the fixture is used as it is.
class ItemPickerWithoutNpcShapes : public ItemPicker {
  void prepare(const fs::path& game) override {
    // No shape of the NPC classes.
    std::vector<uint8_t> tfa = readFileBytes(game / "STATIC" / "TFA.DAT");
    for (int n = 0; n < NB_SHAPES; ++n) {
      // The table has three bytes for each shape, with the class in the low four bits of the
      // middle one: for shape 2 that is byte 3 * 2 + 1 = 7. The high four bits are kept.
      uint8_t& cls = tfa[static_cast<size_t>(3 * n + 1)];
      if ((cls & 15) == TFA_NPC1 || (cls & 15) == TFA_NPC2) cls = static_cast<uint8_t>((cls & 0xF0) | TFA_GAMEITEM1);
    }
    writeFileBytes(game / "STATIC" / "TFA.DAT", tfa);
  }
};

TEST_F(ItemPickerWithoutNpcShapes, AKindWithoutShapesSaysSoAndCancels) {
  // No list is offered, so a single key is enough to leave the message and the picker.
  Picked p = pick("key x\n", 300, 0, true);
  EXPECT_FALSE(p.accepted);
  EXPECT_EQ(Common::content, editView);
  EXPECT_EQ(text(26, 9, 11) + " " + text(26, 10, 9), "No shape of this kind");
}

}  // namespace
