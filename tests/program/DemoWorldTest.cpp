// --demo: the option, the place of the demo world, its making and its reuse, and a run on it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "shell/Asserts.h"
#include "shell/DemoWorld.h"
#include "shell/FrontEnd.h"
#include "support/TestSupport.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Copies the old value before changing it, because the pointer from getenv may go stale once the
  // variable is set again. A null value removes the variable for the test.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // An empty old_ means that the variable was not set, which is not the same as set to nothing, so
  // it is removed again instead of being set to an empty string.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a pointer without a copy, so the name must outlive the object; the tests pass
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// In the table an empty demo means that the option was given without a directory, and nullopt that
// it was not given. A word that starts with a dash is never taken as the directory: after
// "--demo", "-check" stays an argument and "--scale" stays an option. Options of the front end do
// not show up in args.
TEST(DemoOption, TakesADirectoryWhenOneFollows) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> demo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"--demo"}, "", {}},
      {{"--demo", "/tmp/d"}, "/tmp/d", {}},
      {{"--demo=/tmp/d", "-check"}, "/tmp/d", {"-check"}},
      {{"--demo", "-check"}, "", {"-check"}},
      {{"--headless", "--demo", "--scale", "2"}, "", {}},
      {{"-map"}, std::nullopt, {"-map"}},
  };
  for (const Case& c : cases) {
    TFrontEnd fe = parseFrontEnd(c.argv);
    EXPECT_EQ(fe.demo, c.demo) << c.argv[0];
    EXPECT_EQ(fe.args, c.args) << c.argv[0];
  }
  // Two options that each name a world contradict each other, so the pair is refused instead of
  // one of them winning silently.
  EXPECT_THROW(parseFrontEnd({"--demo", "--game", "/g"}), RunError);
}

TEST(DemoWorld, LivesInTheUsersDataDirectory) {
  {
    // Both variables are set, so this shows that XDG_DATA_HOME goes before HOME.
    ScopedEnv data("XDG_DATA_HOME", "/data/me"), home("HOME", "/home/me");
    EXPECT_EQ(defaultDemoDir(), "/data/me/tarvelin/demo");
  }
  {
    // A relative XDG_DATA_HOME counts as not set, so the place does not depend on where the
    // program is started.
    ScopedEnv data("XDG_DATA_HOME", "relative/not/used"), home("HOME", "/home/me");
    EXPECT_EQ(defaultDemoDir(), "/home/me/.local/share/tarvelin/demo");
  }
  ScopedEnv data("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
  EXPECT_THROW(defaultDemoDir(), RunError);
}

TEST(DemoWorld, IsMadeOnceAndThenReused) {
  TempDir work;
  // The directory above it does not exist either; making the world must create both.
  fs::path dir = work / "share" / "demo";
  testing::internal::CaptureStdout();
  EXPECT_EQ(prepareDemoWorld(dir.string()), dir.string());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Generating the demo world in"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "GAMEDAT" / "U7IBUF.DAT"));
  EXPECT_TRUE(fs::exists(dir / "STATIC" / "U7MAP"));
  // an edit made in the demo world survives the next start
  writeFileBytes(dir / "STATIC" / "U7MAP", {1, 2, 3});
  testing::internal::CaptureStdout();
  prepareDemoWorld(dir.string());
  // No announcement means that nothing was generated the second time.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFileBytes(dir / "STATIC" / "U7MAP"), (std::vector<uint8_t>{1, 2, 3}));
  for (const auto& e : fs::directory_iterator(work / "share")) EXPECT_EQ(e.path().filename(), "demo") << "no partial world left";
}

// prepareDemoWorld with its announcement kept out of the test's output.
std::string prepareQuietly(const std::string& where) {
  // Google Test allows one capture of standard output at a time. The catch branch therefore ends
  // the capture before it throws on; otherwise the next CaptureStdout would abort the whole test
  // program.
  testing::internal::CaptureStdout();
  try {
    std::string dir = prepareDemoWorld(where);
    testing::internal::GetCapturedStdout();
    return dir;
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
}

// Makes dir the working directory while it lives.
struct ScopedWorkingDir {
  // The old directory is stored before the change, and the destructor goes back to it even when a
  // check or an exception leaves the block early.
  explicit ScopedWorkingDir(const fs::path& dir) : before(fs::current_path()) { fs::current_path(dir); }
  ~ScopedWorkingDir() { fs::current_path(before); }
  fs::path before;
};

TEST(DemoWorld, ANameEndingInASeparatorOrADotNamesTheDirectoryItself) {
  TempDir work;
  const fs::path dir = work / "demo";
  // The separator at the end must not count as an empty last name, which would put the world or
  // its partial copy inside demo. The returned path comes without it.
  EXPECT_EQ(prepareQuietly(dir.string() + "/"), dir.string());
  EXPECT_TRUE(fs::exists(dir / "GAMEDAT" / "IDENTITY"));
  for (const auto& e : fs::directory_iterator(work.path())) EXPECT_EQ(e.path().filename(), "demo") << "no partial world left";

  // An empty directory the program stands in: the world goes into that same directory.
  const fs::path here = work / "here";
  fs::create_directories(here);
  {
    ScopedWorkingDir inside(here);
    EXPECT_EQ(prepareQuietly("."), here.string());
    // The path is relative on purpose. If the world were made elsewhere and moved into the place
    // of this directory, the process would still stand in the old, empty one and find nothing
    // here.
    EXPECT_TRUE(fs::exists(fs::path("GAMEDAT") / "IDENTITY")) << "the working directory holds the world";
  }
  // Two entries are right at this point, demo from the first half and here from the second; a
  // third would be a partial world.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 2) << "no partial world left";
}

TEST(DemoWorld, NeverWritesIntoADirectoryOfOtherFiles) {
  TempDir work;
  fs::create_directories(work / "game" / "GAMEDAT");
  // A demo world has a file of this name as well, so finding it must not be enough to take a
  // directory for a demo world.
  writeFileBytes(work / "game" / "GAMEDAT" / "U7IBUF.DAT", {7});
  EXPECT_THROW(prepareDemoWorld((work / "game").string()), RunError);
  EXPECT_EQ(readFileBytes(work / "game" / "GAMEDAT" / "U7IBUF.DAT"), (std::vector<uint8_t>{7}));
  // An empty directory holds nothing that could be lost, so it is accepted where the one above was
  // refused.
  fs::create_directories(work / "empty");
  testing::internal::CaptureStdout();
  EXPECT_EQ(prepareDemoWorld((work / "empty").string()), (work / "empty").string());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(work / "empty" / "GAMEDAT" / "IDENTITY"));
}

TEST(DemoWorld, TheProgramStartsOnItWithoutAConfigurationFile) {
  TempDir work(true);
  const CommandRun r = runCommand(std::string(TARVELIN_BINARY) + " --headless --demo '" + (work / "demo").string() + "'");
  const std::string& out = r.out;
  EXPECT_EQ(r.code, 0) << out;
  EXPECT_NE(out.find("Loading U7MAP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("** Starting Tarvelin 1.9c **"), std::string::npos) << out;
  // --demo names the world by itself, so the program neither asks for a directory nor saves one.
  EXPECT_FALSE(fs::exists(work / "TARVELIN.CFG"));
  EXPECT_FALSE(fs::exists(work / "TARVELIN.LOG")) << "the start-up found no broken rule in the demo world:\n"
                                                  << (fs::exists(work / "TARVELIN.LOG") ? readFileText(work / "TARVELIN.LOG") : "");
}

TEST(DemoWorld, AClickInTheZoomedMapShowsTheGameView) {
  TempDir work(true);
  // The first shot is taken after a click that leaves the zoomed map on the screen, the second
  // after the click that opens the game view. The place of that second click decides the position
  // shown, so X=5B0 below depends on it.
  const std::string script = "wait 150\nclick left 100 60\nshot zoomed\nclick left 20 37\nshot view\nkey Esc\n";
  writeFileBytes(work / "s.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const CommandRun r = runCommand(std::string(TARVELIN_BINARY) + " --headless --demo '" + (work / "demo").string() +
                                  "' --script '" + (work / "s.txt").string() + "' --shots '" + work.str() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // Shows that this text is absent from the zoomed map. Without that, finding it in the second
  // shot would not prove that the view had changed.
  EXPECT_EQ(readFileText(work / "zoomed.txt").find("F2:toggle clip"), std::string::npos);
  const std::string view = readFileText(work / "view.txt");
  for (const char* s : {"F2:toggle clip", "F9:NPCs", "K,L:lift < 05", "Floor=", "X=5B0"})
    EXPECT_NE(view.find(s), std::string::npos) << s << "\n" << view;
}

}  // namespace

namespace {
// The pixels of the README's first edit: the game view after "T 5E8 5E8" and F5, and the rows of
// the side panel that list the first entry of a tile (static or game item, NPC).
constexpr const char* WALK_CHEST = "70 112", *WALK_VILLAGER = "75 70", *WALK_SHELF = "106 62", *WALK_FLOOR = "121 100";
// Each is an "x y" pair kept as text, because it is pasted into the script's lines. They fit the
// view that goToTheHouse opens; a change to the demo world or to that start moves them.
constexpr const char* WALK_OTHER_HOUSE = "188 100", *WALK_CHAIR = "118 95";
constexpr const char* WALK_ITEM_ENTRY = "250 44", *WALK_NPC_ENTRY = "250 52", *WALK_BAG = "220 28";

// Lets go of the key at once, so that a plain click after it in the script is not taken for
// another shifted one.
std::string shiftClick(const std::string& at) { return "hold shift\nclick left " + at + "\nfree shift\n"; }
std::string ctrlClick(const std::string& at) { return "hold ctrl\nclick left " + at + "\nfree ctrl\n"; }
// T asks for two numbers, one line each, typed in hexadecimal like the positions the view shows.
std::string goToTheHouse() { return "move 100 100\nkey T\nline 5E8\nline 5E8\nkey F5\n"; }
}  // namespace

// The README's "A first edit", step by step as it tells a new user, on the demo world: each step
// finds what the README says it finds, and what it changes is what stays after a new start.
TEST(DemoWorld, TheReadmesFirstEditWorksStepByStep) {
  TempDir work(true);
  const std::string demo = (work / "demo").string();
  // One stroke with ctrl and the right button held down: three rows of five points, 8 pixels
  // apart, 15 moves in all. Because the button stays down throughout, a single Ctrl+Z must take
  // the whole stroke back.
  std::string paint = "hold ctrl\nmove 100 100\npress right\n";
  for (int y = 100; y <= 116; y += 8)
    for (int x = 100; x <= 132; x += 8) paint += "move " + std::to_string(x) + " " + std::to_string(y) + "\n";
  paint += "release right\nfree ctrl\n";
  // The order counts, since each step works on what the earlier ones left. At the end the first
  // Ctrl+Z takes back the painting, the second the deletion, and Ctrl+Y deletes the shelf's item
  // again, so the painting stays undone. The export of the chair in between changes no world data
  // and takes up no undo.
  const std::string script =
      goToTheHouse() + "shot house\n" +                                                                  // 1
      shiftClick(WALK_CHEST) + "shot chest\nclick left " + WALK_ITEM_ENTRY + "\nshot inChest\n" +       // 3
      "click left " + WALK_BAG + "\nshot inBag\nkey Esc\nkey Esc\n" +                                  //
      shiftClick(WALK_VILLAGER) + "shot villager\nclick left " + WALK_NPC_ENTRY + "\nkey P\nkey N\n" +  // 4
      "line Mirela\nshot renamed\nkey Esc\nkey Esc\n" +                                                 //
      "move " + WALK_FLOOR + "\nkey F10\nkey F\nline chair\n" + ctrlClick(WALK_FLOOR) + "shot chair\n" +  // 5
      shiftClick(WALK_CHEST) + ctrlClick(WALK_ITEM_ENTRY) + "click left " + WALK_OTHER_HOUSE + "\n" +    // 6
      "shot moved\nclick left " + WALK_ITEM_ENTRY + "\nshot movedChest\nkey Esc\n" +                     //
      shiftClick(WALK_SHELF) + "shot shelf\nkey Del\nkey Y\n" +                                          // 7
      "move " + WALK_FLOOR + "\nkey F6\nshot template\nkey F\nline carpet\n" + paint + "key F6\n" +      // 8
      shiftClick(WALK_CHAIR) + "key S\nkey E\nline chair.png\n" +                                        // 9
      "key Ctrl+Z\nkey Ctrl+Z\nkey Ctrl+Y\nclick right 100 100\nkey Esc\n";                              // 10, 11
  writeFileBytes(work / "walk.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const CommandRun r = runCommand(std::string(TARVELIN_BINARY) + " --headless --demo '" + demo + "' --script '" +
                                  (work / "walk.txt").string() + "' --shots '" + work.str() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // A shot is also written as text under its name, which lets the test look for words instead of
  // comparing pixels.
  const auto shot = [&](const char* name) { return readFileText(work / (std::string(name) + ".txt")); };
  const std::pair<const char*, const char*> seen[] = {
      // a selected entry is drawn outlined: its shape number and class tell it
      {"house", "Floor=006"},       {"chest", "Shape=0B5"},    {"chest", "Container"}, {"inChest", "bag"},
      {"inChest", "bottle"},        {"inBag", "key"},          {"villager", "Shape=0D2"}, {"villager", "NPC"},
      {"renamed", "Mirela"},        {"chair", "0:chair"},      {"moved", "0:chest"}, {"movedChest", "bag"},
      {"movedChest", "bottle"},     {"shelf", "Shape=0A8"},    {"template", "Refs=1"},
  };
  for (const auto& [name, text] : seen) EXPECT_NE(shot(name).find(text), std::string::npos) << name << ": " << text << "\n" << shot(name);
  EXPECT_NE(shot("chest").find("X=5E5  Y=5E9"), std::string::npos) << "the pointer on the chest's foot tile";
  // Against the shot before the move, X has grown by 13 (5E5 to 5F2) and Y has dropped by 2 (5E9
  // to 5E7), in hexadecimal as the view shows them.
  EXPECT_NE(shot("moved").find("X=5F2  Y=5E7"), std::string::npos) << "the chest in the house to the right";
  for (const char* message : {"message: chair.png written", "message: Undone: Paint template", "message: Undone: Delete item",
                              "message: Redone: Delete item"})
    EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
  EXPECT_TRUE(fs::exists(work / "chair.png")) << "a bare name goes into the working directory";

  // A new start: the house as it was left, and the journal lists the steps.
  const std::string again =
      goToTheHouse() + shiftClick(WALK_VILLAGER) + "click left " + WALK_NPC_ENTRY + "\nshot reopened\nkey Esc\nkey Esc\n";
  writeFileBytes(work / "again.txt", std::vector<uint8_t>(again.begin(), again.end()));
  // A second process on the same directory has nothing in memory from the first, so finding the
  // new name proves that it was saved.
  ASSERT_EQ(runCommand(std::string(TARVELIN_BINARY) + " --headless --demo '" + demo + "' --script '" +
                       (work / "again.txt").string() + "' --shots '" + work.str() + "'")
                .code,
            0);
  EXPECT_NE(shot("reopened").find("Mirela"), std::string::npos) << shot("reopened");
  // An undo or a redo is a journal entry of its own and does not erase the step it concerns, so
  // the list is expected to show both kinds beside the edits themselves.
  const CommandRun journal = runCommand(std::string(TARVELIN_BINARY) + " --demo '" + demo + "' --journal");
  for (const char* step : {"Rename NPC", "Add item", "Move item", "Delete item", "Paint template", "Undo: Paint template",
                           "Redo: Delete item"})
    EXPECT_NE(journal.out.find(step), std::string::npos) << step << "\n" << journal.out;
}
