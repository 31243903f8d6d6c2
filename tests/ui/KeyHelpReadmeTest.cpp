// The README lists the keys of every screen from the same table that F1 shows.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/Event.h"

namespace {

// Each mark includes its line break and the file is read in binary, so a mark followed by a
// carriage return or a blank is not found.
const std::string BEGIN_MARK = "<!-- keys of every screen -->\n", END_MARK = "<!-- end of the keys -->\n";

std::string keyTables() {
  std::string md;
  for (const auto& t : keyHelpTopics()) {
    md += "\n### " + std::string(t.title) + "\n\n| key | what it does |\n|---|---|\n";
    for (const auto& k : t.keys) md += "| " + std::string(k.key) + " | " + std::string(k.meaning) + " |\n";
  }
  // The extra line break means the README needs an empty line before the end mark, as well as the
  // one that comes before the first heading.
  return md + "\n";
}

}  // namespace

TEST(KeyHelp, TheReadmeHoldsTheKeyTableOfEveryScreen) {
  std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/README.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const size_t begin = readme.find(BEGIN_MARK), end = readme.find(END_MARK);
  // These two checks stop the test, because the positions computed below mean nothing when a mark
  // was not found.
  ASSERT_NE(begin, std::string::npos) << "README.md lacks the line " << BEGIN_MARK;
  ASSERT_NE(end, std::string::npos) << "README.md lacks the line " << END_MARK;
  const size_t from = begin + BEGIN_MARK.size();
  EXPECT_EQ(readme.substr(from, end - from), keyTables()) << "put this between the two marks:\n" << keyTables();
}
