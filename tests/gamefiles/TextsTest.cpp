/*
 * Checks how text records become strings and back: each test writes a TEXT.FLX into a scratch game
 * directory, starts the text module on it and compares what the getters return. Records hold
 * accented letters as codes below 32, while callers see bytes from 0x80 up, so expected values
 * differ depending on which side is read. The archive has to be written before startTexts opens
 * it, and the title tests also pick their shape through the shared Common::shapeType.
 */
#include "gamefiles/Texts.h"

#include <gtest/gtest.h>

#include "GameFixture.h"
#include "shell/Asserts.h"
#include "shell/Common.h"

namespace {

// TEXT.FLX with the given records (each gets its zero byte unless it is empty).
void writeTexts(GameDir& game, const std::vector<std::string>& texts, size_t count = 0) {
  std::vector<Bytes> recs;
  for (const auto& t : texts) {
    Bytes b = textBytes(t);
    if (!t.empty()) b.push_back(0);
    recs.push_back(b);
  }
  if (recs.size() < count) recs.resize(count);
  game.writeStatic("TEXT.FLX", flexBytes(recs));
}

TEST(Texts, StartAndDoneOpenAndCloseTextFlx) {
  GameDir game;
  writeTexts(game, {"apple"});
  startTexts();
  EXPECT_EQ(game.con.out, "Loading TEXT.FLX\n");
  EXPECT_TRUE(Texts::textFile.isOpen());
  EXPECT_EQ(getText(0), "apple");
  doneTexts();
  EXPECT_FALSE(Texts::textFile.isOpen());
}

TEST(Texts, GetTextTranslatesTheCodesBelow32) {
  GameDir game;
  // Appending char(0) puts a real zero inside the record; it must read back as a blank, as code 9
  // does, and not end the text.
  std::string coded = std::string("Stra") + char(28) + "e " + char(1) + char(9) + char(0) + char(31) + "!";
  writeTexts(game, {coded, "", std::string(300, 'x')});
  startTexts();
  // The literal is split after \xE1 because the hex escape would otherwise take the following "e"
  // as another digit.
  EXPECT_EQ(getText(0), "Stra\xE1" "e \x80  \xA3!");
  EXPECT_EQ(getText(1), "");
  EXPECT_EQ(getText(2).size(), 255u);
  EXPECT_EQ(getText(40), "") << "a record number past the archive";
  for (uint8_t code = 0; code < 32; ++code) {
    game.writeStatic("TEXT.FLX", flexBytes({Bytes{code, 0}}));
    // The archive was replaced on disk, so it is opened anew before each code is read.
    Texts::textFile.init("TEXT.FLX", 'F');
    EXPECT_EQ(static_cast<uint8_t>(getText(0)[0]), xlat[code]) << int(code);
  }
}

TEST(Texts, SetTextStoresAccentsAsCodesAndBlanksAsBlanks) {
  GameDir game;
  writeTexts(game, {"a", "b", "c"});
  startTexts();
  setText("\xE1 \x80\xA3z", 1);
  MemBlock rec;
  uint16_t size = 0;
  Texts::textFile.get(1, rec, size);
  // Codes 0 and 9 also read as blanks, yet a blank is stored as a plain space; the accents go back
  // to 28, 1 and 31.
  EXPECT_EQ(Bytes(rec.data(), rec.data() + size), (Bytes{28, ' ', 1, 31, 'z', 0}));
  EXPECT_EQ(getText(1), "\xE1 \x80\xA3z");
  EXPECT_EQ(getText(2), "c");
  setText("", 0);
  Texts::textFile.get(0, rec, size);
  // Clearing a text leaves a record of one zero byte, not an empty record.
  EXPECT_EQ(Bytes(rec.data(), rec.data() + size), Bytes{0});
  EXPECT_EQ(getText(0), "");
  for (int c = 0x80; c < 0x100; ++c) {  // every accented letter survives the round trip
    std::string s(1, static_cast<char>(c));
    setText(s, 2);
    EXPECT_EQ(getText(2), s) << c;
  }
}

TEST(Texts, ShapeTitlesAreFourteenCharacters) {
  struct Case {
    std::string record;
    // The first two parts form the singular and the third is left out: "/cand/le/les/" gives
    // "candle", padded with 8 blanks to 14.
    std::string title;
  } cases[] = {
      {"/cand/le/les/", "candle        "},
      {"/torch//es/", "torch         "},
      {"/a/b", "ab            "},
      {"/nothing", "nothing       "},
      {"longer than fourteen", "longer than fo"},
      {"gold", "gold          "},
      {std::string("Stra") + char(28) + "e", "Stra\xE1" "e        "},
  };
  for (const auto& c : cases) {
    GameDir game;
    writeTexts(game, {c.record});
    startTexts();
    Common::shapeType = 0;
    EXPECT_EQ(getShapeTitle14(), c.title) << c.record;
  }
}

TEST(Texts, AShapesWholeNameIsItsSingularUncut) {
  const struct {
    std::string record, name;
  } cases[] = {
      {"/cand/le/les/", "candle"},
      {"/gold coin//s/", "gold coin"},
      {"longer than fourteen", "longer than fourteen"},
      {"", ""},
      {std::string("Stra") + char(28) + "e", "Stra\xE1" "e"},
  };
  for (const auto& c : cases) {
    GameDir game;
    writeTexts(game, {c.record});
    startTexts();
    EXPECT_EQ(shapeName(0), c.name) << c.record;
  }
}

TEST(Texts, AnEmptyNameGivesTheUnnamedTitle) {
  GameDir game;
  // Built by hand because writeTexts turns an empty string into an empty record, and record 500
  // must hold a lone zero byte.
  game.writeStatic("TEXT.FLX", [&] {
    std::vector<Bytes> recs(501);
    recs[500] = Bytes{0};
    return flexBytes(recs);
  }());
  startTexts();
  Common::shapeType = 500;
  EXPECT_EQ(getShapeTitle14(), "<unnamed #1F4>");
  Common::shapeType = 499;
  EXPECT_EQ(getShapeTitle14(), "<unnamed #1F3>") << "an empty record";
}

}  // namespace
