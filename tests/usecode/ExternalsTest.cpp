/*
 * Feeds small EXTERNAL.DAT texts to the usecode name tables and checks what the lookups, parameter
 * lists and constant groups make of them. Tests that call writeExternals also reset the tables, so
 * the next lookup loads the new text. Tests that write or remove the file directly skip that
 * reset, and so check that parameter names notice a change by themselves. The section read depends
 * on U7Files::identity, which the fixture sets to BG.
 */
#include "usecode/UseFixture.h"

#include <chrono>
#include <thread>

namespace {
// Both outputs start with wrong values, so a loadParams that leaves either one alone shows up:
// count would differ from the size, or "stale" would be among the names.
std::vector<std::string> params(int id) {
  int count = -1;
  std::vector<std::string> names{"stale"};
  loadParams(id, count, names);
  EXPECT_EQ(count, static_cast<int>(names.size()));
  return names;
}
}  // namespace

TEST_F(UseTest, MissingExternalDatGivesTheFallbackNames) {
  EXPECT_EQ(findfunction(0x0401), "func_0401");
  EXPECT_EQ(findexternal(0x12), "_ext_0012");
  EXPECT_EQ(findexternal2(0xABC), "0ABCh");
  EXPECT_EQ(UseFile::externalCount, 0);
  EXPECT_TRUE(params(0x0401).empty());
  // A missing file is an ordinary state: the lookups fall back to names made from the number,
  // without an assertion.
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(UseTest, OnlySectionsOfThisGameAreRead) {
  // Number 1 stands in both the SI and the BG section, so the lookup shows which section was read.
  writeExternals({
      "; names for both games",
      "** EXTERNALS SI",
      "0001 serpent name",
      "**",
      "** EXTERNALS BG",
      "0001 get item shape",
      "0002 x",  // too short for an entry
      "; 0003 commented out",
      "0004 first",
      "0004 second",
      "** FUNCTIONS BG",  // not a header inside an open section
      "0005 still external",
      "**",
      "0006 outside any section",
      "** OTHER BG",
      "0007 in an unknown section",
      "**",
      "** FUNCTIONS BG",
      "0401 Orb",
      "  ",
  });
  EXPECT_EQ(findexternal2(1), "get item shape");
  EXPECT_EQ(findexternal(1), "_get item shape");
  EXPECT_EQ(findexternal2(2), "0002h");
  EXPECT_EQ(findexternal2(3), "0003h");
  // Of two entries with the same number the earlier one wins.
  EXPECT_EQ(findexternal2(4), "first");
  EXPECT_EQ(findexternal2(5), "still external");
  EXPECT_EQ(findexternal2(6), "0006h");
  EXPECT_EQ(findexternal2(7), "0007h");
  EXPECT_EQ(findfunction(0x0401), "Orb");  // the section stays open to the end of the file
  EXPECT_EQ(UseFile::externalCount, 4);
  EXPECT_EQ(UseFile::functionCount, 1);

  // The file stays as it is; reset drops the tables loaded for BG so that the next lookup reads it
  // again for SI.
  U7Files::identity = "SI";
  UseFile::reset();
  EXPECT_EQ(findexternal2(1), "serpent name");
  // The file has no FUNCTIONS section for SI, so the BG name must not show through.
  EXPECT_EQ(findfunction(0x0401), "func_0401");
}

TEST_F(UseTest, EmptyIdentityOpensOnlyHeadersEndingWithABlank) {
  U7Files::identity.clear();
  writeExternals({"** EXTERNALS BG", "0001 game one", "**", "** EXTERNALS ", "0002 no identity", "**"});
  EXPECT_EQ(findexternal2(1), "0001h");
  EXPECT_EQ(findexternal2(2), "no identity");
}

TEST_F(UseTest, ExternalWithABadNumberIsCheckedAndKeptAsZero) {
  // 00G1 does not read as a number and becomes 0, so both lines end up as entry 0 and the lookup
  // returns the first. The single log line belongs to the bad number; 0000 is valid and adds none.
  writeExternals({"** EXTERNALS BG", "00G1 broken", "0000 zero", "**"});
  EXPECT_EQ(findexternal2(0), "broken");
  EXPECT_TRUE(Asserts::gotAssert);
  EXPECT_EQ(logLines(), 1);
}

TEST_F(UseTest, LongLinesAreCutAt255Characters) {
  writeExternals({"** EXTERNALS BG", "0001 " + std::string(300, 'n'), "**"});
  // The number and its blank take 5 of the 255 characters, which leaves 250 of the 300 letters.
  EXPECT_EQ(findexternal2(1), std::string(250, 'n'));
}

TEST_F(UseTest, FunctionLinesListParametersThenLocals) {
  // The first word after the number is the function's name and the rest is split at single blanks,
  // so two blanks between a and b enclose an empty name. One blank at the end adds nothing, two
  // add two empty names. For 0401 the first line counts.
  writeExternals({"** FUNCTIONS BG", "0401 func item count total", "0402 lonely", "0403 gaps a  b", "0404 trail ", "0405 twoblanks  ",
                  "0401 again x", "zz05 bad number q", "**"});
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"item", "count", "total"}));
  EXPECT_TRUE(params(0x0402).empty());
  EXPECT_EQ(params(0x0403), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(params(0x0404).empty());
  EXPECT_EQ(params(0x0405), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(params(0), (std::vector<std::string>{"number", "q"}));  // a number that does not read is 0
  EXPECT_TRUE(params(0x0999).empty());
  EXPECT_EQ(findfunction(0x0401), "func");
}

// The names are kept between functions: they must follow the file, and the game it is read for.
TEST_F(UseTest, ParameterNamesFollowTheFileAsItChanges) {
  writeExternals({"** FUNCTIONS BG", "0401 func a", "**", "** FUNCTIONS SI", "0401 func s", "**"});
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"a"}));
  const std::string again = crlf({"** FUNCTIONS BG", "0401 func b", "**", "** FUNCTIONS SI", "0401 func s", "**"});
  // writeFileBytes does not reset the tables as writeExternals would. Since a became b the size is
  // unchanged too, so a comparison of sizes alone would keep the old name.
  writeFileBytes(dir / "EXTERNAL.DAT", {again.begin(), again.end()});  // behind the program's back
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"b"})) << "a file of the same size";
  // No reset here either: a change of identity must be enough to drop the names kept for BG.
  U7Files::identity = "SI";
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"s"}));
  U7Files::identity = "BG";
  fs::remove(dir / "EXTERNAL.DAT");
  EXPECT_TRUE(params(0x0401).empty());
}

TEST_F(UseTest, ConstantGroupsAndDefinitions) {
  writeExternals({
      "** CONSTANTS BG",
      "#define ORPHAN 4",
      "<event>",
      "#define HEX 0x1F",
      "#define NEG -1",
      "#define JUNK twelve",
      "#define SPACED    12",
      "#define BARE",
      "<empty>",
      "<*>",
      "#define WIDE 0xFFFF",
      "**",
  });
  // The tables are inspected directly below, without a lookup before them, so they are loaded
  // explicitly.
  loadExternals();
  using namespace UseFile;
  EXPECT_EQ(constantCount, 3);
  EXPECT_EQ(constantExprs[0], std::optional<std::string>("event"));
  // The wildcard group <*> is stored as an expression without a value.
  EXPECT_EQ(constantExprs[2], std::nullopt);
  EXPECT_EQ(constantNames, (std::vector<std::string>{"ORPHAN", "HEX", "NEG", "JUNK", "SPACED", "BARE", "WIDE"}));
  // Values are 16 bits wide and signed, so 0xFFFF is stored as -1. A definition whose value is
  // missing or does not read is kept with 0.
  EXPECT_EQ(constantValues, (std::vector<int16_t>{4, 31, -1, 0, 12, 0, -1}));
  // Start and end are inclusive indexes into the names. ORPHAN takes index 0, so event covers 1 to
  // 5, HEX to BARE, and the wildcard group covers 6, WIDE. A start above its end, 6 and 5, marks
  // the empty group.
  EXPECT_EQ(constantStart, (std::vector<int>{1, 6, 6}));
  EXPECT_EQ(constantEnd, (std::vector<int>{5, 5, 6}));  // the empty group has no definition

  std::string left = "event", right = "4";
  TryFindConstant(left, right);
  EXPECT_EQ(right, "4");  // a definition before any group belongs to none
  right = "-1";
  TryFindConstant(left, right);
  EXPECT_EQ(right, "NEG");
  std::string global = "-1";
  // NEG is -1 as well, but it belongs to event; the global lookup takes the name from the wildcard
  // group.
  TryFindGlobalConstant(global);
  EXPECT_EQ(global, "WIDE");
}

TEST_F(UseTest, GlobalConstantsNeedTheWildcardGroupLast) {
  writeExternals({"** CONSTANTS BG", "<*>", "#define ONE 1", "<event>", "#define DOUBLE 1", "**"});
  // The global lookup leaves b as "1" because <event> follows the wildcard group. The same b then
  // goes to TryFindConstant, which does find ONE.
  std::string b = "1";
  TryFindGlobalConstant(b);
  EXPECT_EQ(b, "1");
  std::string a = "item";
  TryFindConstant(a, b);
  EXPECT_EQ(b, "ONE");  // the wildcard group applies to every expression
}

TEST_F(UseTest, ParameterNamesAppearWithTheFileInEitherPlace) {
  U7Files::dataDir = dir.str() + "/share/tarvelin/";
  fs::create_directories(dir / "share" / "tarvelin");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the directories settle
  // An answer of no names must not stick: the file that appears later has to be found without a
  // reset.
  EXPECT_TRUE(params(0x0401).empty());
  EXPECT_TRUE(params(0x0401).empty()) << "asked again while nothing changed";
  const std::string text = crlf({"** FUNCTIONS BG", "0401 func a", "**"});
  writeFileBytes(dir / "share" / "tarvelin" / "external.dat", {text.begin(), text.end()});
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"a"})) << "installed";
  fs::remove(dir / "share" / "tarvelin" / "external.dat");
  EXPECT_TRUE(params(0x0401).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(params(0x0401).empty());
  const std::string beside = crlf({"** FUNCTIONS BG", "0401 func b", "**"});
  // The file name is in lower case in one place and in mixed case in the other; both must be
  // found.
  writeFileBytes(dir / "External.Dat", {beside.begin(), beside.end()});
  EXPECT_EQ(params(0x0401), (std::vector<std::string>{"b"})) << "beside the program";
  U7Files::dataDir.clear();
}
