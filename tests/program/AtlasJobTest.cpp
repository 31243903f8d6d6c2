// The atlas job run by the program itself on a generated world: the site it writes, the DIRs it
// refuses, an earlier atlas replaced whole, Ctrl+C, and a damaged world.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/TestSupport.h"

namespace {

constexpr int ALL_PICTURES = 1 + 4 + 9 + 36 + 144 + 576 + 2304 + 9216;

class AtlasJob : public ::testing::Test {
 public:
  TempDir work{true};
  fs::path game;

  void SetUp() override {
    game = work / "game";
    copyTree(generatedWorld("bg"), game);
  }
  CommandRun atlas(const std::string& dir, const std::string& more = "") {
    return runCommand("timeout 120 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() + "' --atlas '" +
                      dir + "' " + more + " </dev/null 2>&1");
  }
  // Names left beside the sites: a scratch directory would end in ".$$$".
  std::vector<std::string> scratchLeft() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work.path()))
      if (e.path().string().ends_with(".$$$") || e.path().string().ends_with(".old")) left.push_back(e.path().string());
    return left;
  }
};

std::vector<uint8_t> head(const fs::path& png, size_t n) {
  std::vector<uint8_t> b = readFileBytes(png);
  b.resize(std::min(b.size(), n));
  return b;
}

TEST_F(AtlasJob, WritesTheWholePyramidAsPalettePicturesAndStoresEqualPicturesOnce) {
  CommandRun r = atlas("site");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("** Writing the world atlas **\n"), std::string::npos);
  EXPECT_NE(r.out.find("100% 12,290 of 12,290 pictures in "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("index.html\ndone.\n")) << r.out;
  const fs::path site = work / "site";
  for (const char* f : {"index.html", "atlas.js", "atlas-data.js", "leaflet/leaflet.js", "leaflet/leaflet.css",
                        "leaflet/images/layers.png", "tarvelin-atlas.txt"})
    EXPECT_TRUE(fs::is_regular_file(site / f)) << f;
  EXPECT_EQ(readFileText(site / "index.html"), readFileText(fs::path(TARVELIN_SOURCE_DIR) / "data/atlas/index.html"));
  EXPECT_FALSE(fs::exists(site / "tiles" / "same")) << "the pool's names are gone";

  int names = 0, linked = 0;
  std::set<ino_t> files;
  for (const auto& e : fs::recursive_directory_iterator(site / "tiles")) {
    if (!e.is_regular_file()) continue;
    ++names;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    files.insert(st.st_ino);
    if (st.st_nlink > 1) ++linked;
  }
  EXPECT_EQ(names, ALL_PICTURES);
  EXPECT_GT(linked, ALL_PICTURES / 2) << "the open sea is one picture";
  EXPECT_LT(files.size(), size_t(ALL_PICTURES / 2));
  std::string n = std::to_string(files.size());
  if (n.size() > 3) n.insert(n.size() - 3, ",");
  EXPECT_NE(r.out.find("12,290 pictures in " + n + " files"), std::string::npos) << r.out;
  for (const char* z : {"0/0/0.png", "1/1/1.png", "7/95/95.png", "4/11/0.png"})
    EXPECT_TRUE(fs::exists(site / "tiles" / z)) << z;
  EXPECT_FALSE(fs::exists(site / "tiles/7/96")) << "96 pictures across the top level";

  // 256 x 256, 8 bits of palette index; the lowest levels reach past the world, transparent there.
  const std::vector<uint8_t> ihdr = {0, 0, 1, 0, 0, 0, 1, 0, 8, 3};
  const std::vector<uint8_t> top = head(site / "tiles/7/47/48.png", 26);
  EXPECT_EQ(std::vector<uint8_t>(top.begin() + 16, top.end()), ihdr);
  const std::string low = readFileText(site / "tiles/0/0/0.png");
  EXPECT_NE(low.find("tRNS"), std::string::npos);
  EXPECT_EQ(readFileText(site / "tiles/7/47/48.png").find("tRNS"), std::string::npos);
}

TEST_F(AtlasJob, ADirThatIsNoNewOrEmptyDirectoryOrAtlasIsRefusedAndLeftAsItWas) {
  fs::create_directories(work / "mine");
  writeFileBytes(work / "mine" / "notes.txt", {'n'});
  writeFileBytes(work / "afile", {'f'});
  fs::create_directories(work / "empty");
  fs::create_directory_symlink(work / "empty", work / "alink");
  ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
  fs::create_directories(game / "TARVELIN.BAK");
  const struct {
    std::string dir, message;
  } cases[] = {
      {"mine", " holds files that are no atlas: name a new or empty directory, or an earlier atlas"},
      {"afile", " is no directory: name a new or empty one"},
      {"fifo", " is no directory: name a new or empty one"},
      {"alink", " is a link: name the directory itself"},
      {"nowhere/site", "No directory "},
      // The program's own: its backups, and every TARVELIN.* name beside the game.
      {"game/TARVELIN.BAK/site", "/game/TARVELIN.BAK/site is Tarvelin's own: nothing is written into it"},
      {"game/tarvelin.bak", "/game/tarvelin.bak is Tarvelin's own: nothing is written into it"},
      {"game/TARVELIN.ATL", "/game/TARVELIN.ATL is Tarvelin's own: nothing is written into it"},
      {"", "The atlas needs a directory: name a new or empty one"},
      // A directory no one may write into, whoever runs the test.
      {"/proc/atlas", "Cannot write the atlas beside /proc/atlas: "},
  };
  for (const auto& c : cases) {
    CommandRun r = atlas(c.dir);
    EXPECT_EQ(r.code, 1) << c.dir << r.out;
    EXPECT_NE(r.out.find("Error! "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("done."), std::string::npos) << r.out;
  }
  EXPECT_EQ(readFileText(work / "mine" / "notes.txt"), "n");
  EXPECT_EQ(readFileText(work / "afile"), "f");
  EXPECT_TRUE(fs::is_empty(work / "empty"));
  EXPECT_TRUE(fs::is_symlink(work / "alink"));
  EXPECT_TRUE(fs::is_empty(game / "TARVELIN.BAK"));
  EXPECT_FALSE(fs::exists(game / "TARVELIN.ATL"));
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
  EXPECT_EQ(atlas("empty").code, 0) << "an empty directory is taken";
  EXPECT_TRUE(fs::exists(work / "empty" / "index.html"));
}

TEST_F(AtlasJob, AnEarlierAtlasIsReplacedWholeButNotOneThatHoldsAFileOfTheUsers) {
  ASSERT_EQ(atlas("site", "--lift 2").code, 0);
  EXPECT_NE(readFileText(work / "site" / "atlas-data.js").find("\"lift\":2,"), std::string::npos);
  writeFileBytes(work / "site" / "tiles" / "7" / "left-over.png", {'x'});
  CommandRun r = atlas("site");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(readFileText(work / "site" / "atlas-data.js").find("\"lift\":5,"), std::string::npos);
  EXPECT_FALSE(fs::exists(work / "site" / "tiles" / "7" / "left-over.png")) << "the old site is gone whole";
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});

  writeFileBytes(work / "site" / "mine.txt", {'m'});
  r = atlas("site");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(readFileText(work / "site" / "mine.txt"), "m");
  EXPECT_TRUE(fs::exists(work / "site" / "index.html"));
}

TEST_F(AtlasJob, CtrlCInTheMiddleLeavesNoSiteAndNoScratch) {
  // The job is stopped once its progress line shows; the signal reaches it alone, as `kill -INT`
  // sends it, and its workers are ended by it.
  const std::string cmd = "timeout 120 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() +
                          "' --atlas site > out.txt 2>&1 & pid=$!; "
                          "for i in $(seq 1 2000); do grep -q '%' out.txt && break; sleep 0.01; done; "
                          "kill -INT $pid; wait $pid; echo \"code $?\"";
  writeFileBytes(work / "stop.sh", {cmd.begin(), cmd.end()});
  CommandRun r = runCommand("bash stop.sh");
  const std::string out = readFileText(work / "out.txt");
  EXPECT_NE(r.out.find("code 130"), std::string::npos) << r.out << out;
  EXPECT_NE(out.find("Interrupted: no atlas written"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(work / "site"));
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// A reader of the job's lines that stops reading (`| head`, a pager quit early) ends the job as
// Ctrl+C does, instead of the first line written after it killing the job with its scratch site.
TEST_F(AtlasJob, AReaderThatStopsReadingEndsTheJobAndLeavesNoScratch) {
  const std::string cmd = "timeout 120 " + std::string(TARVELIN_BINARY) + " --game '" + game.string() +
                          "' --atlas site </dev/null 2>/dev/null | head -c 1 >/dev/null; "
                          "echo \"code ${PIPESTATUS[0]}\"";
  writeFileBytes(work / "head.sh", {cmd.begin(), cmd.end()});
  CommandRun r = runCommand("bash head.sh");
  // Stopped (130), or ended by the pipe after that, at the program's last line (141).
  EXPECT_EQ(r.out.find("code 0"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(work / "site"));
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// A job killed outright (SIGKILL, a crash) leaves its scratch site, locked while any of its
// processes lives. The next atlas of the same DIR removes it, and nothing else: not the scratch
// site of a job that still runs (its lock is held), nor another DIR's, nor a directory that only
// looks like one (a name of another pattern, no marker or a marker that is no file of the
// atlas's, a finished atlas under such a name, a link).
TEST_F(AtlasJob, TheScratchSiteOfAKilledAtlasIsRemovedByTheNextAtlasOfDirAndNothingElse) {
  const std::string cmd = std::string(TARVELIN_BINARY) + " --game '" + game.string() +
                          "' --atlas site > out.txt 2>&1 & pid=$!; "
                          "for i in $(seq 1 2000); do grep -q '%' out.txt && break; sleep 0.01; done; "
                          "s=$(ls -d site-*); flock -n \"$s\" true && echo 'running: free' || echo 'running: locked'; "
                          "kill -KILL $pid; wait $pid; echo \"code $?\"; "
                          // Its workers end with it, and their lock with them.
                          "for i in $(seq 1 500); do flock -n \"$s\" true && break; sleep 0.01; done; "
                          "flock -n \"$s\" true && echo 'killed: free'";
  writeFileBytes(work / "kill.sh", {cmd.begin(), cmd.end()});
  const CommandRun killed = runCommand("bash kill.sh");
  for (const char* line : {"running: locked\n", "code 137\n", "killed: free\n"})
    EXPECT_NE(killed.out.find(line), std::string::npos) << line << killed.out;
  const std::vector<std::string> left = scratchLeft();
  ASSERT_EQ(left.size(), 1u) << killed.out;
  const fs::path scratch = left.front();
  const std::string marker = readFileText(scratch / "tarvelin-atlas-scratch.txt");
  ASSERT_FALSE(marker.empty());

  // Decoys beside it, each a directory with a file of its own.
  auto decoy = [&](const std::string& name, const std::string& markerName, const std::string& text) {
    fs::create_directories(work / name);
    writeFileBytes(work / name / "index.html", {'m'});
    if (!markerName.empty()) writeFileBytes(work / name / markerName, {text.begin(), text.end()});
    return work / name;
  };
  const fs::path held = decoy("site-held00.$$$", "tarvelin-atlas-scratch.txt", marker);
  const fs::path other = decoy("other-abc123.$$$", "tarvelin-atlas-scratch.txt", marker);
  decoy("site-abc12.$$$", "tarvelin-atlas-scratch.txt", marker);
  decoy("site-ABC123.$$$", "tarvelin-atlas-scratch.txt", marker);
  decoy("site-abc123.$$$.old", "tarvelin-atlas-scratch.txt", marker);
  decoy("site-nomark.$$$", "", "");
  decoy("site-other0.$$$", "tarvelin-atlas-scratch.txt", "My notes\r\n");
  decoy("site-done00.$$$", "tarvelin-atlas.txt", "Tarvelin wrote this world atlas\r\n");
  const fs::path markLink = decoy("site-mlink0.$$$", "", "");
  fs::create_symlink(other / "tarvelin-atlas-scratch.txt", markLink / "tarvelin-atlas-scratch.txt");
  fs::create_directory_symlink(other, work / "site-link00.$$$");
  std::set<std::string> decoys;
  for (const auto& e : fs::directory_iterator(work.path()))
    if (e.path() != scratch && e.path().filename().string().find("$$$") != std::string::npos)
      decoys.insert(e.path().filename().string());
  ASSERT_EQ(decoys.size(), 10u);
  // A job that still writes this one holds its lock.
  const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const CommandRun r = atlas("site");
  ::close(lock);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string said = "Removed " + scratch.string() + ", the scratch site that a stopped atlas left\n";
  EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Removed "), r.out.rfind("Removed ")) << "one removed: " << r.out;
  EXPECT_FALSE(fs::exists(scratch));
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(work.path()))
    if (e.path().filename().string().find("$$$") != std::string::npos) after.insert(e.path().filename().string());
  EXPECT_EQ(after, decoys);
  for (const std::string& d : decoys) EXPECT_TRUE(fs::exists(work / d / "index.html")) << d;
  EXPECT_EQ(readFileText(other / "tarvelin-atlas-scratch.txt"), marker);
  EXPECT_FALSE(fs::exists(work / "site" / "tarvelin-atlas-scratch.txt")) << "a site in place holds no marker";
  EXPECT_NE(r.out.find("12,290 pictures in "), std::string::npos) << r.out;
}

TEST_F(AtlasJob, WhatTheGameViewSkipsOfADamagedWorldIsSkippedAndLoggedByTheWorkers) {
  // Every static item of the avatar's region becomes a ground tile, which no item may be.
  std::vector<uint8_t> fix = readFileBytes(game / "STATIC" / "U7IFIX4E");
  const uint32_t count = fix.at(84) | fix.at(85) << 8;
  int damaged = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 128 + 8 * size_t{i};
    const uint32_t offset = fix[at] | fix[at + 1] << 8 | fix[at + 2] << 16 | uint32_t{fix[at + 3]} << 24;
    const uint32_t size = fix[at + 4] | fix[at + 5] << 8 | fix[at + 6] << 16 | uint32_t{fix[at + 7]} << 24;
    for (uint32_t e = 0; e + 4 <= size; e += 4, ++damaged) fix.at(offset + e + 2) = 5, fix.at(offset + e + 3) = 0;
  }
  ASSERT_GT(damaged, 0);
  writeFileBytes(game / "STATIC" / "U7IFIX4E", fix);
  CommandRun r = atlas("site");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("done."), std::string::npos);
  const std::string log = readFileText(work / "TARVELIN.LOG");
  EXPECT_NE(log.find("Assertion failed"), std::string::npos) << "the workers' checks are logged here";
}

TEST_F(AtlasJob, ADamagedRecordThatTheStartReadsIsLoggedOnceNotOnceForEachWorker) {
  // NPC 5's body lies outside the item buffer.
  std::vector<uint8_t> npcs = readFileBytes(game / "GAMEDAT" / "U7NBUF.DAT");
  constexpr size_t NPC_RECORD = 105, BODY_AT = 2;
  npcs.at(5 * NPC_RECORD + BODY_AT) = 0xF8;
  npcs.at(5 * NPC_RECORD + BODY_AT + 1) = 0xFF;
  writeFileBytes(game / "GAMEDAT" / "U7NBUF.DAT", npcs);
  CommandRun r = atlas("site");
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string log = readFileText(work / "TARVELIN.LOG");
  size_t lines = 0;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
