// The README and the man page list the keys of every screen from the same table that F1 shows.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/Event.h"

namespace {

std::string readSource(const std::string& name) {
  std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string markdownTables() {
  std::string md;
  for (const auto& t : keyHelpTopics()) {
    md += "\n### " + std::string(t.title) + "\n\n| key | what it does |\n|---|---|\n";
    for (const auto& k : t.keys) md += "| " + std::string(k.key) + " | " + std::string(k.meaning) + " |\n";
  }
  return md + "\n";
}

// Text as roff prints it: a dash is \-, a backslash \e.
std::string roff(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '-') out += "\\-";
    else if (c == '\\') out += "\\e";
    else out += c;
  }
  return out;
}

std::string manSections() {
  std::string man;
  for (const auto& t : keyHelpTopics()) {
    man += ".SS " + std::string(t.title) + "\n";
    for (const auto& k : t.keys) man += ".TP\n.B \"" + roff(k.key) + "\"\n" + roff(k.meaning) + "\n";
  }
  return man;
}

// What stands between the two marks of a document.
std::string between(const std::string& doc, const std::string& begin, const std::string& end) {
  const size_t from = doc.find(begin), to = doc.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return "(the marks are missing)";
  return doc.substr(from + begin.size(), to - from - begin.size());
}

}  // namespace

TEST(KeyHelp, TheReadmeHoldsTheKeyTableOfEveryScreen) {
  const std::string tables = markdownTables();
  EXPECT_EQ(between(readSource("README.md"), "<!-- keys of every screen -->\n", "<!-- end of the keys -->\n"), tables)
      << "put this between the two marks of README.md:\n"
      << tables;
}

TEST(KeyHelp, TheManPageHoldsTheKeysOfEveryScreen) {
  const std::string sections = manSections();
  EXPECT_EQ(between(readSource("man/tarvelin.1"), ".\\\" keys of every screen\n", ".\\\" end of the keys\n"), sections)
      << "put this between the two marks of man/tarvelin.1:\n"
      << sections;
}
