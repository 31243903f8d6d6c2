// The README and the man page list the keys of every screen from the same table that F1 shows,
// and F1 shows every one of them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/HeadlessPlatform.h"
#include "support/TestSupport.h"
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

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // key, meaning
using Sections = std::map<std::string, Entries>;                   // by heading

std::string trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
  return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

// The README's key tables as a reader sees them: the rows below each "### " heading.
Sections readmeSections() {
  std::istringstream in(between(readSource("README.md"), "<!-- keys of every screen -->\n", "<!-- end of the keys -->\n"));
  Sections out;
  std::string line, heading;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      heading = line.substr(4);
      out[heading];
    } else if (line.rfind("| ", 0) == 0 && line != "| key | what it does |") {
      const size_t bar = line.find(" | ", 2);
      if (bar != std::string::npos && line.size() >= bar + 5)
        out[heading].push_back({line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5)});
    }
  }
  return out;
}

// The man page's key sections as man prints them: a tagged paragraph per key.
Sections manSectionsRead() {
  const auto unroff = [](std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == 'e')) {
        out += s[i + 1] == '-' ? '-' : '\\';
        ++i;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::istringstream in(between(readSource("man/tarvelin.1"), ".\\\" keys of every screen\n", ".\\\" end of the keys\n"));
  Sections out;
  std::string line, heading;
  while (std::getline(in, line)) {
    if (line.rfind(".SS ", 0) == 0) {
      heading = line.substr(4);
      out[heading];
    } else if (line.rfind(".B \"", 0) == 0 && line.size() >= 5) {
      std::string meaning;
      std::getline(in, meaning);
      out[heading].push_back({unroff(line.substr(4, line.size() - 5)), unroff(meaning)});
    }
  }
  return out;
}

// The headless machine, keeping each new picture on which the program reads a key.
class PageRecorder : public HeadlessPlatform {
 public:
  explicit PageRecorder(const std::string& script) : HeadlessPlatform(script, THeadlessOptions{".", false, "keys"}) {
    installPlatform(this);
    mouseInit();
    enterGraphics();
  }
  ~PageRecorder() override { installPlatform(nullptr); }
  char ReadKey() override {
    auto text = screenText();
    if (pages.empty() || pages.back() != text) pages.push_back(std::move(text));
    return HeadlessPlatform::ReadKey();
  }
  std::vector<std::vector<std::string>> pages;
};

constexpr size_t KEY_COLUMN = 12, MEANING_COLUMN = 13;
constexpr int FIRST_ROW = 2, LAST_ROW = 22, FOOTER_ROW = 24;

// The entries that the pages of the overlay show: a key in the first twelve columns, its
// meaning after a blank column, continued on the rows below with the key column blank; the
// keys of every screen after their heading.
Entries shownEntries(const std::vector<std::vector<std::string>>& pages, const std::string& title) {
  Entries shown;
  for (size_t p = 0; p < pages.size(); ++p) {
    const auto& rows = pages[p];
    EXPECT_EQ(rows[0].rfind(title + " - keys", 0), 0u) << rows[0];
    const bool last = p + 1 == pages.size();
    EXPECT_EQ(trimmed(rows[FOOTER_ROW]), last ? "Any key or click closes." : "F1: more - any other key or click closes")
        << title << ", page " << p + 1;
    for (int r = FIRST_ROW; r <= LAST_ROW; ++r) {
      const std::string& row = rows[static_cast<size_t>(r)];
      if (trimmed(row) == "On every screen:" || trimmed(row).empty()) continue;
      EXPECT_EQ(row[KEY_COLUMN], ' ') << title << ": the key runs into the meaning: " << row;
      const std::string key = trimmed(row.substr(0, KEY_COLUMN)), meaning = trimmed(row.substr(MEANING_COLUMN));
      if (!key.empty())
        shown.push_back({key, meaning});
      else if (!shown.empty())
        shown.back().second += " " + meaning;
    }
  }
  return shown;
}

// The screens whose keys go through the keys of every screen; the others take only F1 and the
// window's two keys of them.
bool takesEveryScreensKeys(const std::string& title) {
  for (const char* t : {"Entire map", "Zoomed map", "Region editor", "Game view", "Edit view", "Chunk editor", "Shape viewer"})
    if (title == t) return true;
  return false;
}

}  // namespace

TEST(KeyHelp, F1ShowsEveryKeyOfTheReadmeAndTheManPageAsTheyWriteIt) {
  TempDir dir(true);
  const Sections readme = readmeSections(), man = manSectionsRead();
  ASSERT_TRUE(readme.count("Every screen")) << "the README has no \"### Every screen\"";
  EXPECT_EQ(man, readme) << "the man page's key sections differ from the README's";
  std::map<std::string, int> titles;
  for (const auto& topic : keyHelpTopics()) {
    const std::string title(topic.title);
    ++titles[title];
    ASSERT_TRUE(readme.count(title)) << "the README has no \"### " << title << "\"";
    Entries expected = readme.at(title);
    for (const auto& [key, meaning] : expected) EXPECT_LE(key.size(), KEY_COLUMN) << title << ": " << key;
    if (title != "Every screen")
      for (const auto& e : readme.at("Every screen"))
        if (takesEveryScreensKeys(title) || e.first == "F1" || e.first == "F12" || e.first == "Alt+Enter")
          expected.push_back(e);

    PageRecorder m("key F1\nkey F1\nkey F1\nkey F1\nkey F1\nkey F1\n");
    showKeyHelp(topic);
    ASSERT_FALSE(m.pages.empty()) << title;
    EXPECT_EQ(shownEntries(m.pages, title), expected) << title;
    EXPECT_TRUE(m.KeyPressed()) << title << ": F1 on the last page did not close the overlay";
    EXPECT_LE(m.pages.size(), 3u) << title;
  }
  EXPECT_EQ(titles.size(), readme.size()) << "a README key table is no screen's";
}
