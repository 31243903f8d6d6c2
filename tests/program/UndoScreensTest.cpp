// Ctrl+Z and Ctrl+Y in the editor's screens, through the whole program on generated worlds of
// both editions: the step is taken back in the files, what the screen says, and that what the
// modules held of the files was read again (an edit after the undo writes only itself).

#include <gtest/gtest.h>

#include <map>

#include "gamefiles/NPCs.h"
#include "graphics/Shapes.h"
#include "shell/Journal.h"
#include "shell/Tarvelin.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

// A machine that notes each one-line message (errorMsg or notice) as it is shown.
class WatchingMachine : public HeadlessPlatform {
 public:
  explicit WatchingMachine(const std::string& script) : HeadlessPlatform(script, ScopedHeadless::quiet()) {}
  void messageShown(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

using Bytes = std::vector<uint8_t>;

// The byte positions at which two files differ.
std::vector<size_t> differences(const Bytes& a, const Bytes& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  return out;
}

class UndoScreens : public ::testing::TestWithParam<const char*> {
 public:
  TempDir work{true};
  fs::path game = work / "game";

  void SetUp() override {
    resetShellState();
    copyTree(generatedWorld(GetParam()), game);
  }
  void TearDown() override {
    NPCs::reset();
    Shapes::reset();
    resetShellState();
  }

  // Runs the program on the script; gives the messages shown.
  std::vector<std::string> run(const std::string& script) {
    WatchingMachine m(script);
    installPlatform(&m);
    EXPECT_EQ(runProgram([&] { Tarvelin({}, {game.string()}); }), 0);
    installPlatform(nullptr);
    resetShellState();
    return m.messages;
  }
  Bytes file(const std::string& name) const { return readFileBytes(game / name); }
};

// A message without the blanks that pad it.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// In the region editor: a slot painted, Ctrl+Z, another slot of the same region painted. The
// region map's copy of the region was read again, so the first slot stays as it was.
TEST_P(UndoScreens, ARegionSlotPaintedAfterAnUndoWritesOnlyItself) {
  const Bytes before = file("STATIC/U7MAP");
  const std::string enter = "wait 150\nclick left 100 60\nkey F6\nclick right 259 85\n";
  const auto shown = run(enter + "hold ctrl\nclick right 20 20\nfree ctrl\nkey Ctrl+Z\n"
                                 "hold ctrl\nclick right 36 20\nfree ctrl\nkey Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(trimmed(shown[0]), "Undone: Paint region slot");
  const std::vector<size_t> changed = differences(before, file("STATIC/U7MAP"));
  ASSERT_FALSE(changed.empty());
  EXPECT_LE(changed.size(), 2u) << "one slot of two bytes";

  // The second paint undone and redone in a later run, from the entire map.
  const Bytes painted = file("STATIC/U7MAP");
  const auto undone = run("key Ctrl+Z\nkey Esc\n");
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(trimmed(undone[0]), "Undone: Paint region slot");
  EXPECT_EQ(file("STATIC/U7MAP"), before);
  const auto redone = run("key Ctrl+Y\nkey Ctrl+Y\nkey Esc\n");
  ASSERT_EQ(redone.size(), 2u);
  EXPECT_EQ(trimmed(redone[0]), "Redone: Paint region slot");
  EXPECT_EQ(trimmed(redone[1]), "Nothing to redo");
  EXPECT_EQ(file("STATIC/U7MAP"), painted);
}

// In the chunk editor: a tile painted, Ctrl+Z, another tile of the same template painted.
TEST_P(UndoScreens, ATilePaintedAfterAnUndoWritesOnlyItself) {
  const Bytes before = file("STATIC/U7CHUNKS");
  const auto shown = run("click left 100 100\nclick left 100 100\nmove 100 100\nkey F6\n"
                         "hold ctrl\nclick right 44 44\nfree ctrl\nkey Ctrl+Z\n"
                         "hold ctrl\nclick right 60 44\nfree ctrl\nkey Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(trimmed(shown[0]), "Undone: Paint template");
  const std::vector<size_t> changed = differences(before, file("STATIC/U7CHUNKS"));
  ASSERT_FALSE(changed.empty());
  EXPECT_LE(changed.size(), 2u) << "one tile of two bytes";
}

// The region editor colours each template once while it runs: a template painted in the chunk
// editor, then undone back in the region editor, is drawn as it was before the paint.
TEST_P(UndoScreens, ATemplatePaintUndoneInTheRegionEditorIsDrawnAsItWas) {
  const std::string centreSlot = "click left 108 108\n", back = "click right 250 100\n";
  const auto shown = run("wait 150\nclick left 100 60\nkey F6\n" + centreSlot + back + "shot before\n" + centreSlot +
                         "key Down\nkey Down\nkey Down\nhold ctrl\npress right\nmove 44 44\nmove 60 60\nmove 76 76\n"
                         "release right\nfree ctrl\n" +
                         back + "shot painted\nkey Ctrl+Z\nkey x\nshot undone\nkey Esc\n");  // x: the notice gone
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].substr(0, 22), "Undone: Paint template");
  EXPECT_NE(readFileBytes(work / "painted.png"), readFileBytes(work / "before.png")) << "the paint shows";
  EXPECT_EQ(readFileBytes(work / "undone.png"), readFileBytes(work / "before.png"));
}

// A file changed by another program since: the undo is refused by name and nothing changes.
TEST_P(UndoScreens, AnUndoOfAFileChangedSinceIsRefusedOnScreen) {
  run("click left 100 100\nclick left 100 100\nmove 100 100\nkey F6\nhold ctrl\nclick right 44 44\nfree ctrl\nkey Esc\n");
  Bytes chunks = file("STATIC/U7CHUNKS");
  chunks[0] ^= 0xFF;
  writeFileBytes(game / "STATIC" / "U7CHUNKS", chunks);
  const auto shown = run("key Ctrl+Z\nkey Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  const std::string refusal = "Not undone: STATIC\\U7CHUNKS changed";
  EXPECT_EQ(shown[0].substr(0, refusal.size()), refusal);
  EXPECT_EQ(file("STATIC/U7CHUNKS"), chunks);
}

INSTANTIATE_TEST_SUITE_P(Editions, UndoScreens, ::testing::Values("bg", "si"));

// In the edit view: a chest added, Ctrl+Z, the same chest added again. The item index and the
// item buffer were read again after the undo, so the files are those of one addition alone.
TEST_P(UndoScreens, AnItemAddedAfterAnUndoIsAddedAsIfTheFirstNeverWas) {
  const std::string enter = "click left 100 100\nclick left 100 100\nkey F5\nmove 107 107\n";
  const std::string add = "key F10\nkey f\nline chest\nhold ctrl\nclick left 27 27\nfree ctrl\n";
  const fs::path fresh = work / "fresh";
  copyTree(game, fresh);
  const auto before = gameTree(game);
  EXPECT_EQ(run(enter + add + "key Esc\n"), std::vector<std::string>{});
  const auto once = gameTree(game);
  ASSERT_NE(once, before);

  fs::remove_all(game);
  fs::rename(fresh, game);
  const auto shown = run(enter + add + "key Ctrl+Z\n" + add + "key Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(trimmed(shown[0]), "Undone: Add item");
  EXPECT_EQ(gameTree(game), once);
}

// In the shape viewer: a shape renamed, Ctrl+Z. TEXT.FLX, replaced by the rename, is as it was,
// and the viewer shows the old name: the text archive was opened again.
TEST_P(UndoScreens, ARenamedShapeIsShownByItsOldNameAfterTheUndo) {
  const auto before = gameTree(game);
  const auto shown = run("key s\nkey F6\nkey n\nline Zzname\nkey Esc\nshot renamed\nkey Ctrl+Z\nshot undone\nkey Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].substr(0, 20), "Undone: Rename shape");
  EXPECT_EQ(gameTree(game), before);
  EXPECT_NE(readFileText(work / "renamed.txt").find("Zzname"), std::string::npos);
  EXPECT_EQ(readFileText(work / "undone.txt").find("Zzname"), std::string::npos);
}

// In the edit view, with the pointer on the entry's row in the side panel (where a click on the
// tile puts it): a chest deleted, Ctrl+Z, Del again; and a chest added, Ctrl+Z, Ctrl+Y, Del. The
// chest under the pointer is selected again in the list drawn after the undo or redo, so each Del
// deletes it: the files are those of one addition and one deletion.
TEST_P(UndoScreens, TheEntryUnderThePointerIsDeletedAfterAnUndoOrARedo) {
  const std::string enter = "click left 100 100\nclick left 100 100\nkey F5\nmove 107 107\n";
  const std::string add = "key F10\nkey f\nline chest\nhold ctrl\nclick left 27 27\nfree ctrl\nmove 27 27\n";
  const std::string select = "click left 27 27\n", del = "key Del\nkey y\n";
  const fs::path fresh = work / "fresh";
  copyTree(game, fresh);
  auto again = [&] {
    fs::remove_all(game);
    copyTree(fresh, game);
  };
  EXPECT_EQ(run(enter + add + select + del + "key Esc\n"), std::vector<std::string>{});
  const auto deleted = gameTree(game);
  ASSERT_NE(deleted, gameTree(fresh));

  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"an undone deletion", add + select + del + "key Ctrl+Z\n" + del, {"Undone: Delete item"}},
      {"a redone addition", add + select + "key Ctrl+Z\nkey Ctrl+Y\n" + del, {"Undone: Add item", "Redone: Add item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    again();
    std::vector<std::string> shown = run(enter + c.script + "key Esc\n");
    for (std::string& s : shown) s = trimmed(s);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(gameTree(game) == deleted) << "the files are not those of one addition and one deletion";
  }
}
