// The field widgets (display and editing through the mask), the defaults of a new item and the
// item summary.

#include "itemprops/PropsWorld.h"

namespace {

// Runs the field widgets on plain 32-bit values, without opening a property screen, and checks the
// resulting value or the cells drawn. A field is the part of a value found by shifting right by
// decal and masking; an edit replaces those bits and leaves the others alone. The later tests
// cover prepareRegItem and DrawRegItemBrief, which depend on the current shape in Common, so it
// has to be set before either is called. The suite runs for "bg" only.
class Fields : public PropsWorld {};

struct TypedCase {
  const char* script;
  bool hex;
  // The mask applies after the shift, so it is given unshifted: mask 0x1F with decal 3 covers bits
  // 3 to 7. Typing 5 there puts 0x28 into 0xFFFFFFFF and gives 0xFFFFFF2F.
  uint32_t start, mask;
  uint8_t decal;
  uint32_t want;
};

TEST_P(Fields, TypedNumbersAreStoredThroughTheMaskAndUnreadableLinesChangeNothing) {
  const TypedCase cases[] = {
      {"line 300\n", false, 0xAB00, 0xFF, 0, 0xAB2C},          // 300 and 255 is 44
      {"line 5\n", false, 0xFFFFFFFF, 0x1F, 3, 0xFFFFFF2F},    // bits 3 to 7 only
      {"line -1\n", false, 0x12340000, 0xFFFF, 0, 0x1234FFFF}, // a signed 16-bit field
      {"line 4294967295\n", false, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"line x1\n", false, 0x1234, 0xFFFF, 0, 0x1234},
      {"line 99999999999\n", false, 0x1234, 0xFFFF, 0, 0x1234},
      {"key Enter\n", false, 0x1234, 0xFFFF, 0, 0x1234},
      {"line 1aF\n", true, 0xF000, 0xFFF, 0, 0xF1AF},
      {"line 12g\n", true, 0xF000, 0xFFF, 0, 0xF000},
  };
  for (const TypedCase& c : cases) {
    // The widget edits v in place, and a refused line must leave it equal to start. 4294967295
    // still fits 32 bits and is taken, while 99999999999 does not and is refused.
    uint32_t v = c.start;
    run(c.script, [&] {
      if (c.hex)
        choiceHex(10, 5, 3, v, c.mask, c.decal);
      else
        choiceInt(8, 5, 6, v, c.mask, c.decal);
    });
    EXPECT_EQ(v, c.want) << c.script;
  }
}

TEST_P(Fields, WriteIntShowsSixteenBitFieldsSignedAndWiderFieldsWhole) {
  run("", [] {
    // The mask drops bit 16, and the remaining 0xFFFF reads as -1 because the field is 16 bits
    // wide.
    writeInt(8, 1, 6, 0x0001FFFF, 0xFFFF, 0);
    writeInt(0, 2, 14, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    writeInt(8, 3, 6, 0xF0, 0x1F, 4);
    // 0xABCDE shifted right by 4 is 0xABCD, and the mask 0xFFF leaves BCD.
    writeHex(6, 4, 3, 0xABCDE, 0xFFF, 4);
  });
  EXPECT_EQ(text(8, 1, 6), "    -1");
  EXPECT_EQ(text(0, 2, 14), "    4294967295");
  EXPECT_EQ(text(8, 3, 6), "    15");
  EXPECT_EQ(text(6, 4, 3), "BCD");
  // The field covers columns 8 to 13, so this is the colour of its last digit.
  EXPECT_EQ(cellColour(13, 1), 4);
}

TEST_P(Fields, TableChoicesClampAtBothEndsAndEscKeepsTheStoredValue) {
  const std::array<std::string_view, 4> dirs = {"North", "East", "South", "West"};
  struct Case {
    const char* script;
    uint32_t start, want;
  } cases[] = {
      {"key Up\nkey Up\nkey Enter\n", 1 << 3, 0},          // below 0 stays 0
      {"key End\nkey Enter\n", 0, 3 << 3},                 // +64 stops at max
      {"key PgDn\nkey -\nkey Enter\n", 0, 2 << 3},
      {"key Right\nkey Right\nkey Esc\n", 1 << 3, 1 << 3},
      {"key +\nkey Enter\n", 0xFFFFFFE7, 0xFFFFFFEF},       // the other bits stay
  };
  for (const Case& c : cases) {
    uint32_t v = c.start;
    // The choice is held in bits 3 and 4. From 0, PgDn stops at 3 and "-" steps back to 2, stored
    // as 0x10. In 0xFFFFFFE7 the field is 0, and "+" makes it 1, giving 0xFFFFFFEF.
    run(c.script, [&] { choiceTab(16, 9, 9, v, 3, 3, dirs, 3); });
    EXPECT_EQ(v, c.want) << c.script;
  }
  uint32_t v = 2 << 3;
  run("", [&] {
    writeTab(16, 9, 9, v, 3, 3, dirs, 3);
    // The mask lets 7 through but the table ends at 3, so the widget must not index dirs with it.
    writeTab(16, 10, 9, 7, 7, 0, dirs, 3);
    writeTab(16, 11, 3, 2, 3, 0, dirs, 3);
  });
  EXPECT_EQ(text(16, 9, 9), "    South");
  EXPECT_EQ(text(16, 10, 9), " Invalid!");
  EXPECT_EQ(text(16, 11, 3), "Sou") << "cut to the field's width";
}

TEST_P(Fields, YesNoChoicesSetTheWholeMaskOrNothing) {
  struct Case {
    const char* script;
    uint32_t start, want;
  } cases[] = {
      {"key y\nkey Enter\n", 0x01, 0x31},
      {"key Down\nkey Enter\n", 0x00, 0x30},
      {"key n\nkey Enter\n", 0xFF, 0xCF},
      {"key Home\nkey Enter\n", 0x10, 0x00},
      {"key y\nkey Esc\n", 0x00, 0x00},
  };
  for (const Case& c : cases) {
    uint32_t v = c.start;
    // The mask has two bits, which are set or cleared together: 0x01 becomes 0x31 and 0xFF becomes
    // 0xCF.
    run(c.script, [&] { choiceYN(24, 3, v, 0x30); });
    EXPECT_EQ(v, c.want) << c.script;
  }
}

TEST_P(Fields, TextChoicesStepThroughTheTextsAndStopAtMax) {
  // The field is the high byte, starting at 5. The steps stop at 31, which is 0x1F, so the value
  // becomes 0x1F00 and the low byte stays 0.
  uint32_t v = 0x0500;
  run("key PgDn\nkey PgDn\nkey Right\nkey Enter\n", [&] { choiceText(0, 9, 14, v, 0xFF, 8, U7Files::workText_start, 31); });
  EXPECT_EQ(v, 0x1F00u);
  const std::string last = getText(static_cast<uint16_t>(U7Files::workText_start + 31)).substr(0, 14);
  // An empty text would make the next comparison pass without checking a cell.
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(text(14 - static_cast<int>(last.size()), 9, static_cast<int>(last.size())), last);
  // Index 40 lies beyond the maximum of 31.
  run("", [] { writeText(0, 9, 14, 40, 0xFF, 0, U7Files::workText_start, 31); });
  EXPECT_EQ(text(0, 9, 14), "      Invalid!");
}

TEST_P(Fields, NewItemsGetTheDefaultsOfTheirShape) {
  struct Case {
    TShapeType shape;
    TShapeFrame frame;
    uint16_t word;
    int dir;  // -1: left as it was
  } cases[] = {
      {275, 0, 0x7821, -1}, {275, 5, 0x1427, -1}, {275, 7, 0x0005, -1}, {275, 9, 0xEEEE, -1},
      {200, 0, 0x1425, -1}, {200, 3, 0x7826, 2},  {200, 7, 0x7815, -1}, {200, 11, 0x7826, 7},
      {200, 12, 0xEEEE, -1},
  };
  for (const Case& c : cases) {
    // The defaults are chosen by the current shape in Common; the item passed in is still all
    // zeros.
    Common::shapeID = makeShapeID(c.shape, c.frame);
    TRegItem item{};
    // These fill values reveal what is left alone: frames without a default must still hold
    // 0xEEEE, and a direction that is not set stays 0xDD.
    item.info12.eggType = 0xEEEE;
    item.info12.em_dir = 0xDD;
    prepareRegItem(item);
    EXPECT_EQ(item.info12.eggType, c.word) << c.shape << " frame " << int(c.frame);
    EXPECT_EQ(item.info12.em_dir, c.dir < 0 ? 0xDD : c.dir) << c.shape << " frame " << int(c.frame);
  }
  // A container takes the current region; an egg its probability.
  Found chest = findClass(true, TFA_CONTAINER);
  Common::shapeID = chest.item.shapeID;
  Common::regionID = 0x42;
  TRegItem box{};
  // A quality other than 0 is set first, so the check below proves that it is reset.
  box.info12.quality = 9;
  prepareRegItem(box);
  EXPECT_EQ(box.info12.owned, 0x42);
  EXPECT_EQ(box.info12.quality, 0);
  EXPECT_EQ(box.info12.npcMorph, 1);
  Common::shapeID = findClass(true, TFA_EGG).item.shapeID;
  TRegItem egg{};
  prepareRegItem(egg);
  EXPECT_EQ(egg.info12.proba, 100);
}

TEST_P(Fields, TheSummaryShowsShapeQualityOrKind) {
  Found coin = find(true, [](const TRegItem& it) { return it.len == ITEM6 && it.info6.quality > 9; });
  Found egg = findEgg(true, EGG_TELEPORT);
  Common::debug = true;
  // The inner lambda refers to the caller's Found, which must therefore outlive the run, as coin
  // and egg do.
  auto brief = [](const Found& f) {
    return [&f] {
      // The summary needs the current shape, type and frame to agree with the item, so all three
      // are set from its shapeID.
      Common::shapeID = f.item.shapeID;
      Common::shapeType = static_cast<int16_t>(shapeOf(f.item.shapeID));
      Common::shapeFrame = static_cast<int16_t>(frameOf(f.item.shapeID));
      DrawRegItemBrief(f.item);
    };
  };
  run("", brief(coin));
  // The line fills columns 26 to 39: three hex digits of shape, two of frame, and bit 15 of the
  // shapeID as the last digit.
  EXPECT_EQ(text(26, 20, 14), "Shape=" + IntToHex(shapeOf(coin.item.shapeID), 3) + "-" +
                                  IntToHex(frameOf(coin.item.shapeID), 2) + "-" + IntToHex(coin.item.shapeID >> 15, 1));
  EXPECT_EQ(cellColour(26, 20), 9);
  EXPECT_EQ(cellColour(32, 20), 1);
  EXPECT_EQ(text(26, 21, 11), "Quality=" + StrL(coin.item.info6.quality, 3));
  EXPECT_EQ(text(38, 21, 2), IntToHex(coin.item.info6.lift, 2));
  run("", brief(egg));
  EXPECT_EQ(text(26, 21, 12), "Teleport egg");
  EXPECT_EQ(cellColour(26, 21), 4);
  EXPECT_EQ(text(38, 21, 2), IntToHex(egg.item.info12.lift, 2));
}

INSTANTIATE_TEST_SUITE_P(Bg, Fields, ::testing::Values("bg"), editionName);

}  // namespace
