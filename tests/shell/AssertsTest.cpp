#include "shell/Asserts.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/TestSupport.h"

namespace {
std::source_location here(std::source_location l = std::source_location::current()) { return l; }
}  // namespace

TEST(Asserts, AFailedCheckLogsOneLineNamingItsSiteAndGoesOn) {
  TempDir dir(true);
  Asserts::reset();
  Assert(true);
  EXPECT_FALSE(Asserts::gotAssert);
  EXPECT_FALSE(fs::exists(dir / "TARVELIN.LOG"));
  for (int i = 0; i < 2; ++i) Assert(false);  // one site, twice
  Assert(1 + 1 == 3);                          // another site
  EXPECT_TRUE(Asserts::gotAssert);
  std::string log = readFileText(dir / "TARVELIN.LOG");
  std::regex line("Assertion failed ! Please report \"([0-9A-F]{4}):([0-9A-F]{4}) v1\\.9c\" to the Tarvelin maintainers\r\n");
  std::vector<std::string> sites;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) sites.push_back((*it)[0]);
  ASSERT_EQ(sites.size(), 3u) << log;
  EXPECT_EQ(sites[0], sites[1]);
  EXPECT_NE(sites[1], sites[2]);
  EXPECT_EQ(sites.size() * sites[0].size(), log.size()) << "nothing else in the log";
  Asserts::reset();
}

TEST(Asserts, TheSiteIsStableAcrossCallsAndDiffersBetweenLines) {
  auto a = here();
  auto b = here();
  EXPECT_EQ(assertLine(a), assertLine(a));
  EXPECT_NE(assertLine(a), assertLine(b));
}

TEST(Asserts, LogAppendsLines) {
  TempDir dir(true);
  Log("first");
  Log("second");
  EXPECT_EQ(readFileText(dir / "TARVELIN.LOG"), "first\r\nsecond\r\n");
}

TEST(ExitChain, ClosingStepsRunOnceInReverseOrder) {
  Asserts::reset();
  std::string trace;
  LibStart([&] { trace += "a"; }, [&] { trace += "A"; });
  LibStart(nullptr, [&] { trace += "B"; });
  LibStart([&] { trace += "c"; }, [&] { trace += "C"; });
  EXPECT_EQ(trace, "ac");
  EXPECT_EQ(exitChainDepth(), 3);
  LibExit();
  EXPECT_EQ(trace, "acC");
  runExitChain();
  runExitChain();
  EXPECT_EQ(trace, "acCBA");
  EXPECT_EQ(exitChainDepth(), 0);
}

TEST(Asserts, AFileErrorNamesTheOperationTheFileAndTheCode) {
  FileError e("open", "C:\\GAME\\STATIC\\U7MAP", 2);
  EXPECT_EQ(e.code(), 2);
  std::string report = e.what();
  EXPECT_NE(report.find("open"), std::string::npos);
  EXPECT_NE(report.find("C:\\GAME\\STATIC\\U7MAP"), std::string::npos);
  EXPECT_NE(report.find(" 2"), std::string::npos);
}
