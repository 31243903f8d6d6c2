// Reading and writing edit lists: every verb survives a round trip through its text, and every
// kind of bad line is refused with its line number.

#include <gtest/gtest.h>

#include "mods/EditList.h"
#include "mods/ListText.h"

namespace {

// Shape classes of a made-up game: 0A0 a 6-byte item, 096 a container, 0B0 an egg, 0B1 a
// spellbook, 0B2 a barge, 0C0 a static shape, 0D0 a living being; the rest 6-byte items.
uint8_t testClass(TShapeType s) {
  // The class decides which fields an item line may carry: 0B0 lines take eggtype and proba, 0B1
  // lines circle1 to circle9, 0B2 lines sizex and brgid. Moving a shape to another class breaks
  // the lists that name it.
  switch (s) {
    case 0x096: return TFA_CONTAINER;
    case 0x0B0: return TFA_EGG;
    case 0x0B1: return TFA_SPELLBOOK;
    case 0x0B2: return TFA_BARGE;
    case 0x0C0: return TFA_STATIC;
    case 0x0D0: return TFA_NPC1;
    // Both 0A0 and 0A1 end up here, so a change from one to the other keeps the record's length,
    // while 0A0 to 096 is refused for changing it.
    default: return TFA_GAMEITEM1;
  }
}
const TListClasses CLASSES{testClass, testClass};

// Gives the size in decimal, a colon and the checksum text, the form that the hand-written lists
// show as 3:352441C2. Computing it keeps each checksum of the long list in step with its content.
std::string sum(const std::string& bytes) {
  TSum s = sumOf({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return std::to_string(s.size) + ":" + crcText(s.crc);
}

// Ends each line with CR LF, because the writer's output is compared with this text byte for byte.
// The bad-line lists use a bare LF, so the reader has to take both.
std::string lines(std::initializer_list<std::string> ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\r\n";
  return s;
}

std::vector<TListProblem> problemsOf(const std::string& text) {
  TEditList list;
  std::vector<TListProblem> problems;
  readEditList(text, CLASSES, list, problems);
  return problems;
}

}  // namespace

// A list with every verb, as the writer lays it out: reading it and writing it again gives the
// same text.
TEST(EditList, EveryVerbReadsBackAsWritten) {
  // Spacing, field order and quoting have to be the writer's own, or the last check fails. The
  // data lines are base64 of the new contents: YWJjZA== is abcd. A new side that is empty or none
  // has no data line. Two entries span two source lines with no comma between, which joins them
  // into one list line.
  const std::string text = lines({
      "tarvelin edits 1 bg",
      "# Files carried whole",
      "file GAMEDAT\\FLAGINIT " + sum("abc") + " -> " + sum("abcd"),
      "= YWJjZA==",
      "file \"STATIC\\\\MY FILE.DAT\" none -> " + sum(""),
      "file GAMEDAT\\OLD.DAT " + sum("x") + " -> none",
      "# Archive records",
      "record STATIC\\FACES.VGA 0012 " + sum("") + " -> " + sum("hello world"),
      "= aGVsbG8gd29ybGQ=",
      "# Shape attributes and names",
      "shape 096 \"Dim. X\" 1 -> 3",
      "shape 096 \"Shape kind\" \"Container\" -> \"Game item #1\"",
      "shape 096 Flags NNNNNNN -> YNNNNYN",
      "shape 12C Obstacle NN -> YN",
      "shape 096 name \"chest\" -> \"caf\xC3\xA9 \\\"box\\\" \\x7F\"",
      "# Chunk templates",
      "tile 12A 3 F 096-00-0 -> 097-1F-1",
      "# Map slots",
      "slot 140 0F0 003 -> 058",
      "# Static items",
      "static - 0A3 1F4 0C0-02-0 3 n=2",
      "static + 0A3 1F4 0C0-02-0 3 after 0A1 1F0 0C0-00-0 0 n=3",
      "static + 0A3 1F4 0C0-02-0 200 first",
      "static + BFF BFF 0C0-02-0 0 last",
      "static ~ 0A3 1F4 0C0-02-0 3 -> x=0A4 lift=4",
      "# Game items",
      "item - 0A3 1F4 096-00-0 0 owned=5 quality=0 npcmorph=1 resist=0 flags=0",
      "| 0A0-01-0 0 xy=0405 liftlow=6 quality=30",
      "| 096-00-0 0 owned=5 quality=0 npcmorph=0 liftlow=6 resist=0 flags=0",
      "|| 0A0-00-0 0 liftlow=6 quality=2",
      "item + 0A3 1F4 0B0-03-0 2 eggtype=7821 proba=100 egg3=1 egg4=2 egg6=3 egg7=4 after 0A3 1F4 096-00-0 0 n=2",
      "item + 0A3 1F4 0B1-00-0 1 circle1=1 circle2=2 circle3=3 circle4=4 circle5=5 circle6=6 circle7=7 circle8=8 "
      "circle9=9 flags=DEADBEEF first",
      "item + 0A3 1F4 0B2-00-0 0 sizex=3 sizey=4 brgid=5 brgflags=6 npcmorph=7 resist=8 flags=9 last",
      "item + 0A3 1F4 0C0-00-0 0 quality=7 first",
      "item + 0A3 1F4 0A0-00-0 0 entry=0102030405060708 first",
      "item ~ 0A3 1F4 096-00-0 0 n=3 owned=5 quality=0 npcmorph=1 resist=0 flags=0 -> quality=4",
      "|- 0A0-01-0 0 liftlow=6 quality=30",
      "|+ 0A0-01-0 0 liftlow=6 quality=31 after 0A0-00-0 0",
      "|~ 096-00-0 0 owned=5 quality=0 npcmorph=0 liftlow=6 resist=0 flags=0 -> lift=2",
      "||+ 0A0-00-0 0 liftlow=6 quality=1 first",
      "item ~ 0A3 1F4 0A0-00-0 0 quality=1 -> x=0A5 y=200 shape=0A1-02-1 lift=15 quality=2",
      "# NPCs",
      "body ~ 5 0A3 1F4 0D0-00-0 0 quality=0 npcmorph=0 resist=0 flags=0 -> x=0A4",
      "|+ 0A0-00-0 0 liftlow=6 quality=3 last",
      "npc 0 Strength 10 -> 12",
      "npc 0 Skin White -> Asian",
      "npc 5 \"Want Primary\" N -> Y",
      "npc 5 I-Vr 123,456 -> 124,456",
      "npc 5 Temper. 45 -> 3",
      "npc 5 Exp.Pts -1 -> 2000000",
      "npc 5 name \"Iolo\" -> \"Iolo \\x8A\"",
      "npc 5 raw.d_4 0000000000000000000000000000000000000000000000000000000000 -> "
      "0000000000000000000000000000000000000000000000000000000001",
      "npc 355 raw.status 0000 -> 0104",
      "end",
  });
  TEditList list;
  std::vector<TListProblem> problems;
  ASSERT_TRUE(readEditList(text, CLASSES, list, problems)) << (problems.empty() ? "" : problemText(problems[0]));
  EXPECT_EQ(list.files.size(), 3u);
  // One removal, five additions and two changes, so indexes 0, 6 and 7 below are the removal, the
  // container's change and the last change. Nested lines and the body line are not counted here.
  EXPECT_EQ(list.items.size(), 8u);
  // The number of bars is the depth: the two one-bar lines lie directly in the container, and the
  // two-bar line belongs to the one-bar line before it, index 1.
  ASSERT_EQ(list.items[0].old.contents.size(), 2u);
  EXPECT_EQ(list.items[0].old.contents[1].contents.size(), 1u);
  EXPECT_TRUE(list.items[0].old.contents[0].xyData);
  EXPECT_EQ(list.items[0].old.contents[0].item.X, 5) << "xy is the word of the two bytes, X first in the file";
  // These are the |-, |+ and |~ lines; the ||+ line edits the inside of the container that |~
  // changes, so it hangs under index 2.
  EXPECT_EQ(list.items[6].inner.size(), 3u);
  EXPECT_EQ(list.items[6].inner[2].inner.size(), 1u);
  EXPECT_EQ(list.items[7].toX, 0x0A5);
  // The two UTF-8 bytes of é become the single byte 3, the escaped quotes become plain ones, and
  // \x7F becomes one byte, which makes twelve in all.
  EXPECT_EQ(list.names[0].now, (std::vector<uint8_t>{'c', 'a', 'f', 3, ' ', '"', 'b', 'o', 'x', '"', ' ', 0x7F}))
      << "é is code 3 in the game's texts";
  EXPECT_EQ(list.files[0].bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(writeEditList(list, CLASSES), text);
}

// Each list has one bad line: it is named with its number and why, and nothing else is.
TEST(EditList, EachBadLineIsNamedWithItsNumber) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* says;
  };
  const std::string head = "tarvelin edits 1 bg\n";
  // Apart from the one cut short, each list has its end line, so that a missing end adds no second
  // problem. Base64 that does not decode is named at its data line, 3. Bytes that decode but miss
  // their size or checksum are named at the record's line, 2: YWJj gives the 3 bytes abc, where
  // one case promises 6 and another a checksum of 00000000.
  const Case cases[] = {
      {"another format version", "tarvelin edits 2 bg\nend\n", 1, "format version 2"},
      {"an unknown edition", "tarvelin edits 1 u8\nend\n", 1, "edition"},
      {"no header", "slot 000 000 001 -> 002\nend\n", 1, "no edit list"},
      {"cut short at a line end", head + "slot 000 000 001 -> 002\n", 2, "not complete"},
      {"a line after the end", head + "end\nslot 000 000 001 -> 002\n", 3, "after the list's end"},
      {"an unknown verb", head + "itme - 000 000 0A0-00-0 0\nend\n", 2, "no verb"},
      {"an unknown field", head + "item - 000 000 0A0-00-0 0 qualty=3\nend\n", 2, "no field \"qualty\""},
      {"a field of another kind", head + "item - 000 000 0A0-00-0 0 eggtype=0001\nend\n", 2, "no field"},
      {"a tile of 3072", head + "item - C00 000 0A0-00-0 0\nend\n", 2, "beyond the world"},
      {"a shape of 1024", head + "tile 000 0 0 400-00-0 -> 000-00-0\nend\n", 2, "beyond the last shape"},
      {"a frame of 32", head + "tile 000 0 0 096-20-0 -> 000-00-0\nend\n", 2, "beyond the last frame"},
      {"NPC 356", head + "npc 356 Strength 1 -> 2\nend\n", 2, "NPC 356"},
      {"a lift of 16", head + "item + 000 000 0A0-00-0 16 first\nend\n", 2, "lift 16"},
      {"a quality of 256", head + "item - 000 000 0A0-00-0 0 quality=256\nend\n", 2, "from 0 to 255"},
      {"a template of C00", head + "slot 000 000 C00 -> 001\nend\n", 2, "template C00"},
      {"an NPC field that is not there", head + "npc 5 Skin White -> Black\nend\n", 2, "no field of NPC 5"},
      {"an NPC value out of range", head + "npc 5 Strength 32 -> 1\nend\n", 2, "from 0 to 31"},
      {"an attribute that ground tiles lack", head + "shape 010 \"Cover X\" 1 -> 2\nend\n", 2, "no attribute"},
      {"base64 that does not decode", head + "record STATIC\\FACES.VGA 0 0:00000000 -> 3:352441C2\n= YW*j\nend\n",
       3, "does not decode"},
      {"a record whose bytes miss their checksum",
       head + "record STATIC\\FACES.VGA 0 0:00000000 -> 3:00000000\n= YWJj\nend\n", 2, "do not match"},
      {"a record whose data lines stop short", head + "record STATIC\\FACES.VGA 0 0:00000000 -> 6:00000000\n= YWJj\nend\n",
       2, "do not match"},
      {"a file name leaving the game", head + "file ..\\..\\x none -> 0:00000000\nend\n", 2, "outside the game"},
      {"an absolute file name", head + "file \\etc\\passwd none -> 0:00000000\nend\n", 2, "not a name relative"},
      {"a file name with a drive", head + "file C:X none -> 0:00000000\nend\n", 2, "not a name relative"},
      {"an unclosed quote", head + "npc 5 name \"Iolo -> \"x\"\nend\n", 2, "quoted text"},
      {"contents under nothing", head + "npc 5 Strength 1 -> 2\n| 0A0-00-0 0\nend\n", 3, "follows no item"},
      {"contents nested too deep", head + "item - 000 000 096-00-0 0\n|| 0A0-00-0 0\nend\n", 3, "deeper"},
      {"an edit in a removed item", head + "item - 000 000 096-00-0 0\n|- 0A0-00-0 0\nend\n", 3, "not changed"},
      {"a change to another length", head + "item ~ 000 000 0A0-00-0 0 -> shape=096-00-0\nend\n", 2,
       "keeps the length"},
      {"a field given twice", head + "item - 000 000 0A0-00-0 0 quality=1 quality=2\nend\n", 2, "twice"},
      {"a template outside a stamp", head + "template 0 000-00-0\nend\n", 2, "only in a stamp"},
      {"a removal in a stamp", "tarvelin stamp 1 bg\narea 010 010\nitem - 000 000 0A0-00-0 0\nend\n", 3, "only adds"},
      {"a stamp item outside its area", "tarvelin stamp 1 bg\narea 010 010\nitem + 010 000 0A0-00-0 0 first\nend\n", 3,
       "outside the stamp's area"},
      {"a stamp without its area", "tarvelin stamp 1 bg\nitem + 000 000 0A0-00-0 0 first\nend\n", 2, "area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TListProblem> problems = problemsOf(c.text);
    // A second complaint caused by the same bad line fails the case too. Being an ASSERT, it also
    // ends the whole test, while the two checks below let the loop go on.
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problemText(problems[0]) + " / " + problemText(problems.back()));
    EXPECT_EQ(problems[0].line, c.line) << problemText(problems[0]);
    EXPECT_NE(problems[0].text.find(c.says), std::string::npos) << problemText(problems[0]);
  }
}

// Every bad line of a list is named, not only the first; the lines nested under a refused item
// are passed over rather than named again.
TEST(EditList, EveryBadLineIsNamedOnce) {
  std::vector<TListProblem> problems = problemsOf(
      "tarvelin edits 1 bg\nnpc 5 Strength 99 -> 1\nitem - 000 000 096-00-0 0 bad\n| 0A0-00-0 0\n|| x\nslot 1 2 3\nend\n");
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[1].line, 3);
  EXPECT_EQ(problems[2].line, 6);
}

// Found by fuzz_lists: an empty name copied no bytes from nowhere.
TEST(EditList, AnEmptyNpcNameIsAName) {
  TEditList list;
  std::vector<TListProblem> problems;
  ASSERT_TRUE(readEditList("tarvelin edits 1 bg\nnpc 5 name \"\" -> \"Iolo\"\nnpc 6 name \"Dupre\" -> \"\"\nend\n", CLASSES, list,
                           problems))
      << problemText(problems[0]);
  ASSERT_EQ(list.npcs.size(), 2u);
  // NPC edits keep both sides as the list writes them, quotes included, so an empty name is two
  // quote characters and not an empty string.
  EXPECT_EQ(list.npcs[0].old, "\"\"");
  EXPECT_EQ(list.npcs[1].now, "\"\"");
}

// The lengths run from 0 to 196 in steps of 7. As 7 leaves 1 when divided by 3, they go through
// all three remainders, and so through endings with no, one and two padding signs.
TEST(ListText, Base64RoundTripsEveryLengthAndRefusesDamage) {
  for (size_t n = 0; n < 200; n += 7) {
    std::vector<uint8_t> bytes(n);
    // 37 is odd, so no value repeats within 256 bytes, and a lost or swapped byte shows in the
    // comparison.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> back;
    for (const std::string& l : base64Lines(bytes)) {
      EXPECT_LE(l.size(), BASE64_LINE);
      ASSERT_TRUE(base64Append(l, back));
    }
    EXPECT_EQ(back, bytes);
  }
  std::vector<uint8_t> out;
  // In turn: an incomplete group, a letter after padding, a lone letter that makes no whole byte,
  // a stray sign after a full group, and a group following a padded one.
  for (const char* badLine : {"YWJ", "YW=j", "Y===", "YWJj!", "YQ==YWJj"}) EXPECT_FALSE(base64Append(badLine, out)) << badLine;
}

TEST(ListText, ShapesAndTilesAreWrittenAsTheScreensShowThem) {
  std::string why;
  // The third argument becomes the last digit. In reading, leading zeros and that last part may be
  // left out, but the frame may not, and a last part of 2 is refused.
  EXPECT_EQ(shapeText(makeShapeID(0x96, 3, true)), "096-03-1");
  EXPECT_EQ(parseShape("96-3", why), makeShapeID(0x96, 3));
  EXPECT_FALSE(parseShape("096", why));
  EXPECT_FALSE(parseShape("096-03-2", why));
  // BFF is 3071, the last tile along a side of the world; C00 is the first beyond it, and a sign
  // is refused rather than wrapped round.
  EXPECT_EQ(parseTile("BFF"), 0xBFF);
  EXPECT_FALSE(parseTile("C00"));
  EXPECT_FALSE(parseTile("-1"));
}
