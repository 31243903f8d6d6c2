// The whole program on a generated world, as a user runs it: the first screen, down into the
// zoomed map and the region editor, a slot painted, and Esc.

#include <gtest/gtest.h>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "graphics/Shapes.h"
#include "shell/Tarvelin.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"

namespace {

class MapScreensRun : public ::testing::Test {
 protected:
  void SetUp() override { resetShellState(); }
  void TearDown() override {
    NPCs::reset();
    Shapes::reset();
    resetShellState();
  }
};

TChunkID slotIn(const std::vector<uint8_t>& u7map, int col, int row) {
  const size_t at = static_cast<size_t>((row / 16) * 12 + col / 16) * 512 + static_cast<size_t>((row % 16) * 16 + col % 16) * 2;
  return static_cast<TChunkID>(u7map[at] | u7map[at + 1] << 8);
}

TEST_F(MapScreensRun, FromTheFirstScreenToAPaintedSlotAndOut) {
  TempDir work(true);
  const fs::path game = work / "game";
  copyTree(generatedWorld("bg", "small", 1), game);
  const std::vector<uint8_t> before = readFileBytes(game / "STATIC" / "U7MAP");

  // The entire map's click at (100, 60) centres the zoomed map on chunk (96, 56); F6 opens the
  // region editor on the template of that chunk, whose palette page starts 15 before its row.
  const TChunkID hovered = slotIn(before, 96, 56);
  const int start = std::clamp((hovered / 5) * 5 - 15, 0, 3037);
  const TChunkID chosen = static_cast<TChunkID>(start + 17);  // palette entry (2, 3)
  ScopedHeadless h(
      "wait 150\nshot first\nclick left 100 60\nkey F6\nclick right 259 85\n"
      "hold ctrl\nclick right 20 20\nfree ctrl\nshot painted\nkey Esc\n",
      [&] {
        THeadlessOptions o = ScopedHeadless::quiet();
        o.shotsDir = work.path();
        return o;
      }());
  EXPECT_EQ(runProgram([&] { Tarvelin({}, {game.string()}); }), 0);
  EXPECT_NE(h.machine.transcript().find("Loading U7MAP\nLoading IDENTITY\n** Starting Tarvelin 1.9c **\n"),
            std::string::npos);
  EXPECT_FALSE(h.machine.inGraphics()) << "Esc ended the program";

  const std::string first = readFileText(work / "first.txt");
  EXPECT_NE(first.find("F:Find item"), std::string::npos) << first;
  EXPECT_NE(first.find("T:teleport"), std::string::npos);
  EXPECT_NE(readFileText(work / "painted.txt").find(" Selection=" + IntToHex(chosen, 3)), std::string::npos);

  // The editor's view starts 6 chunks up and left of (96, 56): its cell (1, 1) is chunk (91, 51).
  std::vector<uint8_t> expected = before;
  const size_t at = static_cast<size_t>((51 / 16) * 12 + 91 / 16) * 512 + static_cast<size_t>((51 % 16) * 16 + 91 % 16) * 2;
  expected[at] = static_cast<uint8_t>(chosen);
  expected[at + 1] = static_cast<uint8_t>(chosen >> 8);
  ASSERT_NE(slotIn(before, 91, 51), chosen) << "the slot held another template";
  EXPECT_EQ(readFileBytes(game / "STATIC" / "U7MAP"), expected);
}

}  // namespace

// "S" on the first screen opens the shape viewer, which comes back to the map on a right click
// with SHAPES.VGA open again, whatever archive was chosen in it.
TEST_F(MapScreensRun, SOpensTheShapeViewerAndARightClickComesBack) {
  TempDir work(true);
  const fs::path game = work / "game";
  copyTree(generatedWorld("bg", "small", 1), game);
  ScopedHeadless h("wait 20\nkey S\nkey End\nshot viewer\nkey F4\nkey Down\nkey Enter\nshot fonts\n"
                   "click right 100 100\nshot back\nkey Esc\n",
                   [&] {
                     THeadlessOptions o = ScopedHeadless::quiet();
                     o.shotsDir = work.path();
                     return o;
                   }());
  EXPECT_EQ(runProgram([&] { Tarvelin({}, {game.string()}); }), 0);
  const std::string viewer = readFileText(work / "viewer.txt");
  EXPECT_NE(viewer.find("Shape=010/3FF"), std::string::npos) << viewer;
  EXPECT_NE(viewer.find("F6:edit shape"), std::string::npos);
  EXPECT_NE(readFileText(work / "fonts.txt").find("F6:load shape"), std::string::npos);
  EXPECT_NE(readFileText(work / "back.txt").find("T:teleport"), std::string::npos) << "the entire map again";
  EXPECT_FALSE(h.machine.inGraphics());
}
