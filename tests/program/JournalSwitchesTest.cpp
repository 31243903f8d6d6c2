// --journal and --undo N run by the program on a generated world: a console job's writes are
// listed as one step and taken back byte for byte, and a file changed since is refused.

#include <gtest/gtest.h>

#include <map>

#include "support/TestSupport.h"

namespace {

class JournalSwitches : public ::testing::Test {
 public:
  TempDir work{true};
  fs::path game = work / "game";

  void SetUp() override { copyTree(generatedWorld("bg"), game); }

  CommandRun run(const std::string& args) {
    return runCommand(std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' " + args);
  }

  // The game's files, the program's own TARVELIN.* left out.
  std::map<std::string, std::vector<uint8_t>> tree() const {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(game)) {
      const std::string rel = fs::relative(e.path(), game).string();
      if (e.is_regular_file() && rel.rfind("TARVELIN.", 0) != 0) out[rel] = readFileBytes(e.path());
    }
    return out;
  }
};

}  // namespace

TEST_F(JournalSwitches, AJobIsListedAsOneStepAndUndoneByteForByte) {
  const auto before = tree();
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  ASSERT_NE(tree(), before);
  CommandRun listed = run("--journal");
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(listed.out.find("Building initial game archive  INITGAME.DAT\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 steps; 1 can be undone, 0 redone\n"), std::string::npos) << listed.out;

  CommandRun undone = run("--undo 1");
  EXPECT_EQ(undone.code, 0) << undone.out;
  EXPECT_NE(undone.out.find("Undone: Building initial game archive\ndone.\n"), std::string::npos) << undone.out;
  EXPECT_EQ(tree(), before);

  CommandRun again = run("--undo=1");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("Error! Nothing to undo"), std::string::npos) << again.out;
  EXPECT_NE(run("--undo 0").code, 0);
}

TEST_F(JournalSwitches, AnUndoOfAFileChangedSinceIsRefusedAndChangesNothing) {
  ASSERT_EQ(run("-BUILDINIT").code, 0);
  std::vector<uint8_t> init = readFileBytes(game / "INITGAME.DAT");
  init[0] ^= 0xFF;
  writeFileBytes(game / "INITGAME.DAT", init);
  const auto changed = tree();
  CommandRun refused = run("--undo 1");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("Error! Not undone: INITGAME.DAT was changed since"), std::string::npos) << refused.out;
  EXPECT_EQ(tree(), changed);
}
