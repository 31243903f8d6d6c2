/*
 * Checks the INDEX.LST of usecode_list: function numbers in file order, each followed by its
 * shape's name or nothing. 0400 lies past the 0x400 texts and stays bare. A missing directory
 * raises FileError.
 */
#include "gamefiles/Texts.h"
#include "usecode/UseFixture.h"

TEST_F(UseTest, IndexListNamesShapeFunctionsAfterTheirShape) {
  U7Files::flxDir = U7Files::staticDir;
  Texts::textFile.createFlex("TEXT.FLX", "texts", 0x400);
  setText("candle", 0x0001);
  setText("door", 0x03FF);
  Texts::textFile.done();
  startTexts();
  UFunc a, b, c, d;
  a.id = 0x0001;
  b.id = 0x0002;  // a shape without a name
  c.id = 0x03FF;
  d.id = 0x0400;
  for (UFunc* f : {&a, &b, &c, &d}) f->code = {0x25};
  writeUsecode({a, b, c, d});
  usecode_list(dir.str());
  doneTexts();
  EXPECT_EQ(readFileText(dir / "INDEX.LST"), crlf({"0001 candle", "0002 ", "03FF door", "0400 "}));
  EXPECT_THROW(usecode_list(dir.str() + "/MISSING"), FileError);
}
