// --find: the items of a query as changes; laid on unchanged they change nothing, edited they
// are a world-wide search and replace.

#include <gtest/gtest.h>

#include <regex>

#include "mods/FindItems.h"
#include "support/ModsWorld.h"

namespace {

// Gives each test its own copy of a generated world, in the edition that the parameter names. The
// game modules are reset before and after, so no state passes from one test to the next. work has
// to stay declared before game, whose path is built from it.
class Find : public ::testing::TestWithParam<const char*> {
 public:
  TempDir work{true};
  fs::path game = work / "game";
  void SetUp() override {
    resetGameModules();
    copyTree(generatedWorld(GetParam()), game);
  }
  void TearDown() override { resetGameModules(); }

  // The game is open only while this runs, so a test can lay the returned text on the same folder
  // afterwards.
  std::string found(const std::string& what) {
    OpenGame g(game);
    TQuery q;
    std::string why;
    EXPECT_TRUE(parseQuery(what, q, why)) << why;
    return writeEditList(findItems(q), gameClasses(), true);
  }
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_P(Find, AFoundListLaidOnUnchangedChangesNothing) {
  const std::string all = found("");
  // The leading line break ties the verb to the start of a line, so nested lines are not counted
  // as items.
  EXPECT_GT(count(all, "\r\nitem ~ "), 10u);
  EXPECT_GT(count(all, "\r\nstatic ~ "), 10u);
  EXPECT_GT(count(all, "\r\nbody ~ "), 1u);
  EXPECT_GT(count(all, "\r\n|~ "), 1u) << "contents are listed under their containers";
  const auto before = gameTree(game);
  TApplyResult r = applyText(game, all);
  ASSERT_TRUE(r.done) << problemsText(r.conflicts);
  EXPECT_TRUE(gameTree(game) == before);
}

// Every coin of the world, in containers and in NPCs' packs too, gets quality 99.
TEST_P(Find, AnEditedFoundListIsASearchAndReplace) {
  const std::string coins = found("shape=0BE kind=item");
  ASSERT_GT(count(coins, "0BE-"), 3u);
  // The new side of each line: its quality becomes 99.
  const std::string replaced = std::regex_replace(coins, std::regex("(0BE-[^\r]*-> [^\r]*quality=)[0-9]+"), "$0199");
  TApplyResult r = applyText(game, replaced);
  ASSERT_TRUE(r.done) << problemsText(r.conflicts);
  const std::string after = found("shape=0BE kind=item");
  EXPECT_EQ(count(after, "0BE-"), count(coins, "0BE-"));
  // With 5 coins, 0BE- would occur 10 times and the changed old side 5 times.
  EXPECT_EQ(2 * count(after, "quality=99 ->"), count(coins, "0BE-")) << "each coin's line names it twice\n" << after;
  EXPECT_EQ(found("shape=0BE quality=0..98"), emptyList(std::string(GetParam()) == "si"));
}

TEST_P(Find, QueriesPickTheirItems) {
  struct Case {
    const char* query;
    const char* everyLineHas;
  };
  // The space that ends "body ~ 1 " keeps NPC 10 from passing as NPC 1.
  const Case cases[] = {
      {"x=5F0..5FF y=5F0..5FF kind=static", "static ~ 5F"},
      {"kind=static lift=0", "static ~"},
      {"npc=1", "body ~ 1 "},
      {"region=41 kind=body", "body ~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string text = found(c.query);
    size_t lines = 0;
    // Each pass takes the text between two line breaks, which leaves out the header before the
    // first. Comments, nested lines and the end line are skipped, as they do not carry the verb
    // looked for.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
      const size_t next = text.find("\r\n", at + 2);
      if (next == std::string::npos) break;
      const std::string line = text.substr(at + 2, next - at - 2);
      if (line == "end" || line[0] == '#' || line[0] == '|') continue;
      ++lines;
      EXPECT_NE(line.find(c.everyLineHas), std::string::npos) << "[" << line << "]";
    }
    // Without this, a query that finds nothing would pass.
    EXPECT_GT(lines, 0u);
  }
}

TEST(FindQuery, BadQueriesSayWhy) {
  // The limits for shapes and tiles are in hex, the one for NPCs in decimal.
  const std::pair<const char*, const char*> cases[] = {
      {"shape", "no query word"},        {"colour=3", "no key"},       {"shape=400", "from 0 to 3FF"},
      {"quality=5..2", "range"},         {"kind=chair", "the kinds are"}, {"npc=356", "from 0 to 355"},
      {"x=C00", "from 0 to BFF"},
  };
  for (auto [what, says] : cases) {
    TQuery q;
    std::string why;
    EXPECT_FALSE(parseQuery(what, q, why)) << what;
    EXPECT_NE(why.find(says), std::string::npos) << what << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, Find, ::testing::Values("bg", "si"));
