// The console jobs of edit lists as a user runs them: --diff, --apply (--dry-run, stamps and
// --at), --find and --stamp, their refusals and exit codes, damaged and hostile lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shell/Common.h"
#include "support/TestSupport.h"

namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;

// Each test gets its own directory with two equal games, a and b. A test edits one of them or
// applies to it, and the other stays as the reference. The program runs as a separate process, so
// a test judges it by exit code, printed text and the files left behind.
class ModsJobs : public ::testing::Test {
 public:
  // Declared above a and b because members are initialised in order of declaration, and both paths
  // are built from it.
  TempDir work{true};
  fs::path a = work / "a", b = work / "b";

  void SetUp() override {
    copyTree(generatedWorld("bg"), a);
    // b is copied from a, so the two start byte for byte equal and a later difference comes from
    // the test's own edits.
    copyTree(a, b);
  }
  CommandRun tarvelin(const fs::path& game, const std::string& args) {
    // A run that hangs is ended by timeout, whose code 124 is neither the 0 nor the 1 that the
    // tests expect. With /dev/null as input a question meets end of file and does not wait. args
    // goes to the shell as it stands, so the caller quotes the paths in it.
    return runCommand("timeout 120 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' " + args +
                      " </dev/null");
  }
  // One map slot of b given another template: the list of a -> b has one slot line.
  void paintSlot() {
    std::vector<uint8_t> map = readFileBytes(b / "STATIC" / "U7MAP");
    // Byte 1000 is the low byte of slot 500: 488 bytes into the second block of 512, which is
    // column 4, row 15 of that block. Flipping the lowest bit changes the template number by one,
    // whatever it was; a second call would put the old one back.
    map[1000] ^= 0x01;
    writeFileBytes(b / "STATIC" / "U7MAP", map);
  }
  // Binary mode keeps the line ends as the test gives them. The temporary stream closes at the end
  // of the statement, so the file is complete before the program reads it.
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // The program's own files beside STATIC and GAMEDAT.
  static std::vector<std::string> ownFiles(const fs::path& game) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(game)) {
      std::string n = e.path().filename().string();
      // rfind from position 0 matches at the start of the name alone, so this is a prefix test.
      // Directories such as TARVELIN.BAK count too, and the order of the result is that of the
      // directory, which is unspecified.
      if (n.rfind("TARVELIN.", 0) == 0) out.push_back(n);
    }
    return out;
  }
};

}  // namespace

TEST_F(ModsJobs, HelpNamesEveryOptionOfEditLists) {
  CommandRun r = runCommand(std::string(TARVELIN_BINARY) + " --help");
  ASSERT_EQ(r.code, 0);
  for (const char* option : {"--diff OLD", "--apply LIST", "--dry-run", "--at X Y", "--find WHAT", "--stamp X Y W H",
                             "--chunks", "--output FILE"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(ModsJobs, OptionsThatDoNotGoTogetherAreRefused) {
  // Each case pairs arguments with a part of the message they must bring. The last two get past
  // the check of which options go together and fail on a number: G is no hexadecimal digit, and
  // C01 is 3073, beyond the last tile BFF, 3071, of a world 12 regions of 256 tiles wide.
  const std::pair<std::string, const char*> cases[] = {
      {"--diff x --find y", "--diff and --find are two jobs"},
      {"--output f.txt", "--output goes with"},
      {"--stamp 0 0 10 10", "--output FILE"},
      {"--dry-run", "go with --apply"},
      {"--at 0 0", "go with --apply"},
      {"--chunks", "goes with --stamp"},
      {"--stamp 0 0 1G 1 --output s", "hexadecimal"},
      {"--apply l --at C01 0", "hexadecimal"},
  };
  for (const auto& [args, says] : cases) {
    CommandRun r = tarvelin(a, args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_NE(r.out.find(says), std::string::npos) << args << ": " << r.out;
  }
  // Run without the helper, which would add --game.
  CommandRun noGame = runCommand(std::string(TARVELIN_BINARY) + " --diff " + a.string());
  EXPECT_EQ(noGame.code, 1);
  EXPECT_NE(noGame.out.find("need --game"), std::string::npos) << noGame.out;
}

// --diff writes the list and nothing else: no lock, no journal, no backup in either game.
TEST_F(ModsJobs, DiffOnlyReadsAndAGameAgainstItselfIsEmpty) {
  CommandRun same = tarvelin(a, "--diff '" + a.string() + "'");
  EXPECT_EQ(same.code, 0);
  // Compared whole, so this also fixes the line ends as CR LF and shows that no report is mixed
  // into a list written to the output.
  EXPECT_EQ(same.out, "tarvelin edits 1 bg\r\nend\r\n");
  paintSlot();
  // The game of --game is the new state and that of --diff the old one, so the list leads from a
  // to b.
  CommandRun one = tarvelin(b, "--diff '" + a.string() + "'");
  EXPECT_EQ(one.code, 0);
  EXPECT_NE(one.out.find("\r\nslot "), std::string::npos) << one.out;
  CommandRun toFile = tarvelin(b, "--diff '" + a.string() + "' --output '" + (work / "l.txt").string() + "'");
  EXPECT_EQ(toFile.code, 0);
  // The file must hold the same bytes that the run without --output printed; the count of edits is
  // then printed in their place.
  EXPECT_EQ(readFileText(work / "l.txt"), one.out);
  EXPECT_NE(toFile.out.find("written: 1 edit"), std::string::npos) << toFile.out;
  EXPECT_EQ(ownFiles(a), std::vector<std::string>{});
  EXPECT_EQ(ownFiles(b), std::vector<std::string>{});
}

TEST_F(ModsJobs, DiffOfTwoEditionsIsRefused) {
  const fs::path si = work / "si";
  copyTree(generatedWorld("si"), si);
  CommandRun r = tarvelin(si, "--diff '" + a.string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("different editions"), std::string::npos) << r.out;
}

// --dry-run checks and writes nothing; --apply writes; a second --apply is refused with its
// conflict; --undo 1 takes the list off.
TEST_F(ModsJobs, ApplyChecksWritesRefusesAgainAndIsUndone) {
  paintSlot();
  const fs::path list = work / "l.txt";
  ASSERT_EQ(tarvelin(b, "--diff '" + a.string() + "' --output '" + list.string() + "'").code, 0);
  const fs::path c = work / "c";
  // The list goes onto a third game, so b stays untouched as the result to compare with.
  copyTree(a, c);
  const Tree pristine = gameTree(c);
  CommandRun dry = tarvelin(c, "--apply '" + list.string() + "' --dry-run");
  EXPECT_EQ(dry.code, 0) << dry.out;
  EXPECT_NE(dry.out.find("Every edit fits: 1 edit"), std::string::npos) << dry.out;
  EXPECT_TRUE(gameTree(c) == pristine);
  EXPECT_EQ(ownFiles(c), std::vector<std::string>{}) << "a dry run takes no lock and keeps no journal";

  CommandRun applied = tarvelin(c, "--apply '" + list.string() + "'");
  EXPECT_EQ(applied.code, 0) << applied.out;
  EXPECT_NE(applied.out.find("Applied 1 edit\ndone."), std::string::npos) << applied.out;
  EXPECT_TRUE(gameTree(c) == gameTree(b));

  // The slot now holds the new template, while the list still expects the old one, so its own
  // first application is what it conflicts with.
  CommandRun again = tarvelin(c, "--apply '" + list.string() + "'");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("Line 3: slot "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(": expected template "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Nothing written"), std::string::npos) << again.out;
  EXPECT_TRUE(gameTree(c) == gameTree(b));

  // Undoing a single step must reach the state before the list, which also shows that the refused
  // second --apply left no step of its own to undo.
  CommandRun undo = tarvelin(c, "--undo 1");
  EXPECT_EQ(undo.code, 0) << undo.out;
  EXPECT_NE(undo.out.find("Undone: Apply " + list.string()), std::string::npos) << undo.out;
  EXPECT_TRUE(gameTree(c) == pristine);
}

TEST_F(ModsJobs, AStampNeedsAtAndAListRefusesIt) {
  const fs::path stamp = work / "town.stp", list = work / "l.txt";
  // The numbers are hexadecimal: 20 by 20 is 32 by 32 tiles, or two by two chunks. From 5F0 the
  // area runs up to 610 and so crosses the region border at 600 both ways, taking in parts of four
  // regions.
  CommandRun made = tarvelin(a, "--stamp 5F0 5F0 20 20 --chunks --output '" + stamp.string() + "'");
  ASSERT_EQ(made.code, 0) << made.out;
  EXPECT_NE(made.out.find("chunk templates"), std::string::npos) << made.out;
  EXPECT_EQ(readFileText(stamp).substr(0, 21), "tarvelin stamp 1 bg\r\n");
  // An empty list with bare LF line ends, valid apart from the --at it is given below.
  write(list, "tarvelin edits 1 bg\nend\n");
  const Tree before = gameTree(b);
  CommandRun noAt = tarvelin(b, "--apply '" + stamp.string() + "'");
  EXPECT_EQ(noAt.code, 1);
  EXPECT_NE(noAt.out.find("is a stamp: --at X Y"), std::string::npos) << noAt.out;
  CommandRun listAt = tarvelin(b, "--apply '" + list.string() + "' --at 0 0");
  EXPECT_EQ(listAt.code, 1);
  EXPECT_NE(listAt.out.find("is an ordinary edit list"), std::string::npos) << listAt.out;
  // 301 is one tile past 300, a multiple of 10 hexadecimal, and a stamp with whole chunk templates
  // can't be laid between chunks.
  CommandRun offChunk = tarvelin(b, "--apply '" + stamp.string() + "' --at 301 300");
  EXPECT_EQ(offChunk.code, 1);
  EXPECT_NE(offChunk.out.find("chunk boundary"), std::string::npos) << offChunk.out;
  EXPECT_TRUE(gameTree(b) == before);
  // The same stamp on the same game, now at a chunk corner: the refusals above came from the
  // missing or uneven place and not from the stamp.
  CommandRun placed = tarvelin(b, "--apply '" + stamp.string() + "' --at 300 300");
  EXPECT_EQ(placed.code, 0) << placed.out;
  EXPECT_FALSE(gameTree(b) == before);
}

// Each damaged list: its line named, exit code 1, nothing written.
TEST_F(ModsJobs, EachDamagedListNamesItsLineAndWritesNothing) {
  const std::string head = "tarvelin edits 1 bg\n";
  // Each list has one fault, and the line number must point at it. A missing end is reported on
  // the last line present. C00 and 400 are the first values past the ranges that end at BFF and
  // 3FF. In the record cases the number before the colon is a length: four base64 characters give
  // 3 bytes, so 3:00000000 has the right length and fails on the other half.
  const std::pair<std::string, const char*> cases[] = {
      {"tarvelin edits 9 bg\nend\n", "Line 1: The list is of format version 9"},
      {"tarvelin edits 1 si\nend\n", "Line 1: the list is for Serpent Isle"},
      {head + "slot 000 000 000 -> 001\n", "Line 2: The list is not complete"},
      {head + "sloth 000 000 000 -> 001\nend\n", "Line 2: \"sloth\" is no verb"},
      {head + "npc 5 Strenght 1 -> 2\nend\n", "Line 2: \"Strenght\" is no field"},
      {head + "item + C00 000 0BE-00-0 0 first\nend\n", "Line 2: tile coordinate C00"},
      {head + "item + 000 000 400-00-0 0 first\nend\n", "Line 2: shape 400"},
      {head + "npc 356 Strength 1 -> 2\nend\n", "Line 2: NPC 356"},
      {head + "item + 300 300 0BE-1F-0 0 first\nend\n", "Line 2: 0BE-1F-0: the shape has no frame 1F"},
      {head + "record STATIC\\FACES.VGA 0 0:00000000 -> 3:352441C2\n= Y!Jj\nend\n", "Line 3: this base64 does not decode"},
      {head + "record STATIC\\FACES.VGA 0 0:00000000 -> 3:00000000\n= YWJj\nend\n", "Line 2: its bytes"},
      {head + "record STATIC\\FACES.VGA 0 1:00000000 -> 3:352441C2\n= YWJj\nend\n", "Line 2: record 0000 of STATIC\\FACES.VGA: expected 1:00000000"},
  };
  // Taken once before the loop and compared after it, so a write by any one of the lists shows.
  const Tree before = gameTree(a);
  for (const auto& [text, says] : cases) {
    write(work / "bad.txt", text);
    CommandRun r = tarvelin(a, "--apply '" + (work / "bad.txt").string() + "'");
    EXPECT_EQ(r.code, 1) << text;
    EXPECT_NE(r.out.find(says), std::string::npos) << text << "\n" << r.out;
  }
  EXPECT_TRUE(gameTree(a) == before);
}

// A list names only files inside the game's directories, and writes through no link.
TEST_F(ModsJobs, AHostileListWritesNothingOutsideTheGame) {
  const fs::path outside = work / "outside";
  fs::create_directory(outside);
  writeFileBytes(outside / "victim", {1, 2, 3});
  // One link stands for a file and one for a directory. Both names lie inside the game, so a check
  // of the written path alone would let them pass.
  fs::create_symlink(outside / "victim", a / "STATIC" / "LINKED");
  fs::create_symlink(outside, a / "GAMEDAT" / "OUT");
  // The common tail of a list that creates a file: none as the old state, then three bytes of new
  // contents.
  const std::string head = "tarvelin edits 1 bg\n", data = " none -> 3:352441C2\n= YWJj\nend\n";
  const std::pair<std::string, const char*> cases[] = {
      {head + "file ..\\..\\victim" + data, "outside the game"},
      {head + "file /etc/passwd" + data, "not a name relative"},
      {head + "file STATIC\\LINKED 3:55BC801D -> 3:352441C2\n= YWJj\nend\n", "link"},
      {head + "file GAMEDAT\\OUT\\NEW" + data, "link"},
      {head + "file TARVELIN.INI" + data, "program's own files"},
      {head + "record STATIC\\LINKED 0 0:00000000 -> 3:352441C2\n= YWJj\nend\n", "link"},
  };
  for (const auto& [text, says] : cases) {
    write(work / "bad.txt", text);
    CommandRun r = tarvelin(a, "--apply '" + (work / "bad.txt").string() + "'");
    EXPECT_EQ(r.code, 1) << text;
    EXPECT_NE(r.out.find(says), std::string::npos) << text << "\n" << r.out;
  }
  EXPECT_EQ(readFileBytes(outside / "victim"), (std::vector<uint8_t>{1, 2, 3}));
  // The victim is still the sole entry, so nothing was created through the directory link either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1);
  EXPECT_FALSE(fs::exists(a / "TARVELIN.INI"));
}

TEST_F(ModsJobs, FindWritesChangesThatApplyAsTheyStand) {
  CommandRun found = tarvelin(a, "--find 'kind=container region=41'");
  ASSERT_EQ(found.code, 0) << found.out;
  EXPECT_NE(found.out.find("\r\nitem ~ "), std::string::npos) << found.out;
  write(work / "f.txt", found.out);
  const Tree before = gameTree(a);
  // A found line carries the same values on both sides of its arrow, so applying it succeeds and
  // changes nothing until somebody edits the right side.
  EXPECT_EQ(tarvelin(a, "--apply '" + (work / "f.txt").string() + "'").code, 0);
  EXPECT_TRUE(gameTree(a) == before);
  // The README's search and replace: every coin's quality 99, the containers that hold coins kept.
  const fs::path coins = work / "coins.txt";
  ASSERT_EQ(tarvelin(a, "--find 'shape=0BE kind=item' --output '" + coins.string() + "'").code, 0);
  // The address picks lines that hold 0BE-, which leaves the lines of enclosing containers alone.
  // The group starts at the arrow, so the old quality on the left stays and still matches the
  // game. sed reads one digit after the backslash: \199 is group 1 followed by the text 99.
  ASSERT_EQ(runCommand("sed -i '/0BE-/s/\\(-> .*quality=\\)[0-9]*/\\199/' '" + coins.string() + "'").code, 0);
  CommandRun replaced = tarvelin(a, "--apply '" + coins.string() + "'");
  EXPECT_EQ(replaced.code, 0) << replaced.out;
  CommandRun cheap = tarvelin(a, "--find 'shape=0BE kind=item quality=0..98'");
  EXPECT_EQ(cheap.out, "tarvelin edits 1 bg\r\nend\r\n");
  // The empty result above would also come about if the coins had been lost; this shows they are
  // still there with the new quality.
  CommandRun worth = tarvelin(a, "--find 'shape=0BE kind=item quality=99'");
  EXPECT_NE(worth.out.find("quality=99"), std::string::npos);
  CommandRun bad = tarvelin(a, "--find 'colour=3'");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("no key of a query"), std::string::npos) << bad.out;
}

// The lists and stamps of --diff, --find and --stamp never land on the program's own files: of
// the game, of the other game that --diff reads, in TARVELIN.BAK, through a link. Each is refused
// by name with exit code 1, and nothing is written.
TEST_F(ModsJobs, NoListOrStampIsWrittenOverTheProgramsOwnFiles) {
  const std::vector<uint8_t> own = {'o', 'w', 'n'};
  writeFileBytes(b / "TARVELIN.INI", own);
  writeFileBytes(a / "TARVELIN.JNL", own);
  fs::create_directories(a / "TARVELIN.BAK" / "2030-01-01_000000");
  // The link lies outside both games under an ordinary name, so only following it tells where the
  // output would land.
  fs::create_symlink(b / "TARVELIN.INI", work / "l.txt");
  const std::string as = a.string(), bs = b.string();
  const std::string link = (work / "l.txt").string();
  // game is the one given by --game, which in the second and third case is not the one whose file
  // is named. The second case also asks for the name in lower case and gets it reported in upper
  // case, as on the disk. A link is reported under its own name and not its target's.
  struct Case {
    fs::path game;
    std::string args, named;  // the report names the file as it stands
  } cases[] = {
      {b, "--diff '" + as + "' --output '" + bs + "/TARVELIN.INI'", bs + "/TARVELIN.INI"},
      {b, "--diff '" + as + "' --output '" + as + "/tarvelin.jnl'", as + "/TARVELIN.JNL"},
      {b, "--diff '" + as + "' --output '" + as + "/TARVELIN.BAK/2030-01-01_000000/l.txt'",
       as + "/TARVELIN.BAK/2030-01-01_000000/l.txt"},
      {b, "--diff '" + as + "' --output '" + link + "'", link},
      {a, "--find 'shape=0BE' --output '" + as + "/TARVELIN.JNL'", as + "/TARVELIN.JNL"},
      {b, "--find 'shape=0BE' --output '" + link + "'", link},
      {a, "--stamp 5E0 5E0 10 10 --output '" + as + "/TARVELIN.JNL'", as + "/TARVELIN.JNL"},
      {a, "--stamp 5E0 5E0 10 10 --chunks --output '" + as + "/TARVELIN.BAK/s.stp'", as + "/TARVELIN.BAK/s.stp"},
      {b, "--stamp 5E0 5E0 10 10 --output '" + link + "'", link},
  };
  for (const Case& c : cases) {
    const CommandRun r = tarvelin(c.game, c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    // The whole output is compared, so no part of a list or stamp may be printed beside the
    // refusal.
    EXPECT_EQ(r.out, "Error! " + c.named + " is Tarvelin's own file: not written\n") << c.args;
  }
  EXPECT_EQ(readFileBytes(b / "TARVELIN.INI"), own);
  EXPECT_EQ(readFileBytes(a / "TARVELIN.JNL"), own);
  // Still a link, so it was not replaced by a plain file of the same name.
  EXPECT_TRUE(fs::is_symlink(work / "l.txt"));
  EXPECT_TRUE(fs::is_empty(a / "TARVELIN.BAK" / "2030-01-01_000000"));
  EXPECT_EQ(std::distance(fs::directory_iterator(a / "TARVELIN.BAK"), fs::directory_iterator{}), 1);
  std::vector<std::string> ownOfA = ownFiles(a);
  // Sorted because the directory may give the two names in either order.
  std::sort(ownOfA.begin(), ownOfA.end());
  EXPECT_EQ(ownOfA, (std::vector<std::string>{"TARVELIN.BAK", "TARVELIN.JNL"}));
  EXPECT_EQ(ownFiles(b), std::vector<std::string>{"TARVELIN.INI"});
  // A name of the user's beside them is written.
  EXPECT_EQ(tarvelin(b, "--diff '" + as + "' --output '" + bs + "/list.txt'").code, 0);
  EXPECT_TRUE(fs::exists(b / "list.txt"));
}
