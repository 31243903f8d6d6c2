// A whole session in the game view and the chunk editor on a generated world of each edition:
// in from the zoomed map, across a region border and the world's edge, every display flag and
// the lift limit, full screen, the edit view, two tiles painted, F7; afterwards only the painted
// template bytes of U7CHUNKS differ from the installation as it was.

#include <gtest/gtest.h>

#include <map>

#include "gamefiles/TFA.h"
#include "views/GameViewWorld.h"

namespace {

class GameViewSession : public GameViewWorld, public ::testing::WithParamInterface<const char*> {
 protected:
  void prepare(const fs::path& game) override {
    fs::remove_all(game);
    copyTree(generatedWorld(GetParam(), "small", 1), game);
  }
  std::map<std::string, std::vector<uint8_t>> files() const {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const auto& e : fs::recursive_directory_iterator(game()))
      if (e.is_regular_file() && e.path().filename() != "TARVELIN.LOG")
        all[fs::relative(e.path(), game()).string()] = readFileBytes(e.path());
    return all;
  }
};

TEST_P(GameViewSession, OnlyThePaintedTilesChange) {
  const auto before = files();
  EXPECT_EQ(U7Files::isSerpent, std::string(GetParam()) == "si");
  // The zoomed map around (0x100, 0x100): its pixel (100, 100) is that tile, on a region border.
  const std::string script =
      "click left 100 100\n"
      "shot entered\n"
      "key Left\nkey Left\nkey Home\n"
      "shot west\n"
      "key t\nline 0\nline 0\n"
      "key Left\nkey Up\n"
      "shot edge\n"
      "key F2\nkey F7\nkey F8\nkey F9\nkey F2\nkey F7\nkey F8\nkey F9\n"
      "type KKL\n"
      "key F3\nkey F3\nkey F5\nkey F5\n"
      "move 100 100\nkey F6\n"
      "shot chunk\n"
      "hold ctrl\nclick right 44 44\nfree ctrl\nkey Down\nhold ctrl\nclick right 52 44\nfree ctrl\n"
      "key F7\n"
      "shot found\n"
      "key Esc\n";
  screens(0x100, 0x100, script, zoomedMap);
  EXPECT_EQ(Common::content, terminate);
  EXPECT_EQ(Common::liftLimit, 4);
  EXPECT_EQ(Common::flags, flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC) | flagBit(allowMouseMove));
  EXPECT_NE(readFileText(shots() / "entered.txt").find("X=100  Y=100"), std::string::npos);
  EXPECT_NE(readFileText(shots() / "west.txt").find("X=0F6  Y=100"), std::string::npos) << "in the region to the west";
  EXPECT_NE(readFileText(shots() / "edge.txt").find("X=BFF  Y=BFF"), std::string::npos) << "over the world's edge";
  EXPECT_NE(readFileText(shots() / "chunk.txt").find("CHUNK item"), std::string::npos);
  EXPECT_NE(readFileText(shots() / "found.txt").find("F2:toggle clip"), std::string::npos) << "F7 opened the game view";

  // The template under the pointer at F6: the view's top-left was (BFF - 13, BFF - 13) + 1 after
  // the moves, so the pointer's tile is found again from the chunk the editor worked on.
  const TChunkID t = Common::chunkID;
  const auto after = files();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before) {
    const std::vector<uint8_t>& now = after.at(name);
    if (name.find("U7CHUNKS") == std::string::npos) {
      EXPECT_EQ(now, bytes) << name;
      continue;
    }
    ASSERT_EQ(now.size(), bytes.size());
    const size_t tile00 = size_t{t} * 512, tile10 = tile00 + 2;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (i < tile00 || i >= tile10 + 2) {
        ASSERT_EQ(now[i], bytes[i]) << "byte " << i;
      }
    const TShapeID first = static_cast<TShapeID>(now[tile00] | now[tile00 + 1] << 8);
    const TShapeID second = static_cast<TShapeID>(now[tile10] | now[tile10 + 1] << 8);
    EXPECT_NE(first, second) << "two selections painted";
    EXPECT_TRUE(isChunkShape(first));
    EXPECT_TRUE(isChunkShape(second));
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, GameViewSession, ::testing::Values("bg", "si"));

}  // namespace
