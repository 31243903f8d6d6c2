// The atlas's pieces: the halving of a level, the page's JSON strings, what DIR is, and the
// pictures of a generated world drawn by the game view's drawing.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "batch/Atlas.h"
#include "gamefiles/NPCs.h"
#include "support/ScreenWorld.h"

namespace {

TEST(AtlasLevels, EachPixelIsTheMostCommonOfItsFourAndTheFirstOfEquals) {
  const struct {
    uint8_t a, b, c, d, mode;
  } cases[] = {
      {7, 7, 7, 7, 7}, {1, 2, 2, 2, 2}, {2, 1, 2, 2, 2}, {1, 2, 1, 3, 1}, {3, 1, 2, 1, 1}, {1, 2, 3, 3, 3},
      {1, 2, 2, 1, 1},  // two and two: the first
      {4, 5, 5, 4, 4}, {9, 8, 7, 6, 9},  // four colours: the first
      {5, 6, 7, 6, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(modeOfFour(c.a, c.b, c.c, c.d), c.mode) << int(c.a) << int(c.b) << int(c.c) << int(c.d);
}

TEST(AtlasLevels, HalvingTakesEachTwoByTwoBlockIntoOnePixel) {
  // 4 x 2 pixels: two blocks, the left one mostly 3, the right one four colours.
  const std::vector<uint8_t> src = {3, 3, 5, 6,  //
                                    9, 3, 7, 8};
  std::vector<uint8_t> dst(2, 0);
  halvePicture(src.data(), 4, 4, 2, dst.data(), 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{3, 5}));
}

TEST(AtlasPage, NamesBecomeJsonStringsThatNoScriptOrMarkupCanEndEarly) {
  const struct {
    std::string text;
    bool cp437;
    std::string json;
  } cases[] = {
      {"Iolo", true, "\"Iolo\""},
      {"</script><b>&", true, "\"\\u003C/script\\u003E\\u003Cb\\u003E\\u0026\""},
      {"a\"b\\c", false, "\"a\\\"b\\\\c\""},
      {std::string("tab\tnl\n\x7f\0", 9), false, "\"tab\\u0009nl\\u000A\\u007F\\u0000\""},
      {"\x81" "ber", true, "\"\xC3\xBC" "ber\""},                  // code page 437: u with diaeresis
      {"\xE2\x80\xA8", false, "\"\\u2028\""},                     // a line separator ends a JavaScript line
      {"\xFF\xC3(", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD(\""},     // bytes that are no UTF-8
      {"\xED\xA0\x80", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.text, c.cp437), c.json) << c.text;
}

TEST(AtlasDir, OnlyANewOrEmptyDirectoryOrAnEarlierAtlasIsTakenAsDir) {
  TempDir work;
  fs::create_directories(work / "empty");
  fs::create_directories(work / "atlas" / "tiles");
  writeFileBytes(work / "atlas" / ATLAS_MARKER, {'x'});
  writeFileBytes(work / "atlas" / "index.html", {'x'});
  fs::create_directories(work / "mine");
  writeFileBytes(work / "mine" / "notes.txt", {'x'});
  fs::copy(work / "atlas", work / "atlasAndMine", fs::copy_options::recursive);
  writeFileBytes(work / "atlasAndMine" / "notes.txt", {'x'});
  fs::create_directories(work / "markerIsADir" / ATLAS_MARKER);
  writeFileBytes(work / "afile", {'x'});
  fs::create_directory_symlink(work / "empty", work / "alink");
  ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
  const struct {
    std::string name;
    TAtlasDir kind;
  } cases[] = {
      {"new", TAtlasDir::missing},         {"empty", TAtlasDir::empty},
      {"atlas", TAtlasDir::earlierAtlas},  {"mine", TAtlasDir::foreign},
      {"atlasAndMine", TAtlasDir::foreign}, {"markerIsADir", TAtlasDir::foreign},
      {"afile", TAtlasDir::notADirectory}, {"fifo", TAtlasDir::notADirectory},
      {"alink", TAtlasDir::link},
  };
  for (const auto& c : cases) EXPECT_EQ(atlasDirKind(work / c.name), c.kind) << c.name;
}

class AtlasWorld : public ScreenWorld {};

// The top-level picture at (x, y) and the one 16 tiles right and down share a quarter: the
// same pixels, whatever stands across the pictures' borders there.
TEST_F(AtlasWorld, PicturesThatOverlapShowTheSamePixelsAcrossTheirBorders) {
  Common::liftLimit = ATLAS_DEFAULT_LIFT;
  const TAtlasReach reach = atlasReach(ATLAS_DEFAULT_LIFT);
  EXPECT_GE(reach.right, 2) << "tall things reach in from further right";
  TRegItem body;
  TIRegFile buffer;
  buffer.initIBuf();
  ASSERT_TRUE(getNPCitem(0, buffer, body));
  buffer.done();
  const int32_t x = (NPCs::NPCRegion[0] % REGIONS_PER_ROW * REGION_TILES + body.X) / ATLAS_TOP_TILES * ATLAS_TOP_TILES;
  const int32_t y = (NPCs::NPCRegion[0] / REGIONS_PER_ROW * REGION_TILES + body.Y) / ATLAS_TOP_TILES * ATLAS_TOP_TILES;
  std::vector<uint8_t> a(ATLAS_PICTURE * ATLAS_PICTURE), b(a.size());
  const int half = ATLAS_TOP_TILES / 2, halfPixels = ATLAS_PICTURE / 2;
  drawAtlasPicture(x, y, reach, a);
  drawAtlasPicture(x + half, y + half, reach, b);
  int colours[256] = {};
  for (int row = 0; row < halfPixels; ++row)
    for (int col = 0; col < halfPixels; ++col) {
      const uint8_t pa = a[(row + halfPixels) * ATLAS_PICTURE + col + halfPixels], pb = b[row * ATLAS_PICTURE + col];
      ASSERT_EQ(pa, pb) << "pixel " << col << "," << row << " of the shared quarter";
      ++colours[pa];
    }
  EXPECT_GT(std::count_if(std::begin(colours), std::end(colours), [](int n) { return n > 0; }), 4)
      << "the quarter shows the town, not one colour";
  EXPECT_EQ(Screen::vmemX, VMEM_PANEL) << "the buffer comes back";
}

TEST_F(AtlasWorld, TheDataScriptCarriesEveryNameAsAStringTheMarkupCannotSee) {
  TBufNPC npc = *getNPC(0);
  NameToNPC(npc, "</script>\"x");
  setNPC(0, &npc);
  const std::string data = atlasDataScript(ATLAS_DEFAULT_LIFT, {});
  EXPECT_EQ(data.find("</script>"), std::string::npos);
  EXPECT_NE(data.find("{\"n\":0,\"name\":\"\\u003C/script\\u003E\\\"x\""), std::string::npos);
  EXPECT_NE(data.find("\"eggs\":[\n{"), std::string::npos) << "the world's eggs";
  EXPECT_NE(data.find("\"containers\":[\n{"), std::string::npos) << "its containers";
  EXPECT_NE(data.find("\"Criteria\""), std::string::npos) << "with the egg screen's fields";
}

}  // namespace
