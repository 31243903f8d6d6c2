/*
 * Checks the translation of key names, as scripts write them, into the characters a DOS program
 * reads. A key gives either one character or a zero followed by a scan code. The last test
 * compares the named constants with what the same table yields.
 */
#include "graphics/Keys.h"

#include <gtest/gtest.h>

namespace {
// Built from a count and a character because a plain "\0" literal would give an empty string.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
}  // namespace

TEST(Keys, ScriptNamesGiveThePcKeyCodes) {
  struct Case {
    const char* keyText;
    std::string want;
  } cases[] = {
      {"a", "a"},           {"Z", "Z"},           {"+", "+"},           {"Enter", "\r"},
      {"Esc", "\x1B"},      {"Backspace", "\b"},  {"Tab", "\t"},        {"Space", " "},
      {"Up", ext('H')},     {"Down", ext('P')},   {"Left", ext('K')},   {"Right", ext('M')},
      {"Home", ext('G')},   {"End", ext('O')},    {"PgUp", ext('I')},   {"PgDn", ext('Q')},
      {"Del", ext('S')},    {"Ins", ext('R')},    {"F1", ext(';')},     {"F10", ext('D')},
      {"F12", ext(134)},    {"Ctrl+Left", ext('s')}, {"Ctrl+Right", ext('t')}, {"Ctrl+Home", ext('w')},
      {"Ctrl+End", ext('u')}, {"Ctrl+PgUp", ext(132)}, {"Ctrl+PgDn", ext('v')}, {"Ctrl+F10", ext('g')},
      {"Ctrl+F1", ext(94)}, {"Ctrl+P", "\x10"},    {"Ctrl+p", "\x10"},    {"Ctrl+a", "\x01"},
      {"Ctrl+Enter", "\n"}, {"Ctrl+Backspace", "\x7F"}, {"Ctrl+[", "\x1B"}, {"Ctrl+2", ext(3)},
      {"Shift+Tab", ext(15)}, {"Shift+F1", ext(84)}, {"Shift+a", "A"},     {"Alt+x", ext(45)},
      {"Alt+1", ext(120)},  {"Alt+F4", ext(107)},  {"enter", "\r"},       {"pgdn", ext('Q')},
  };
  // Names ignore case, so "enter" works like "Enter", but single characters keep theirs. Ctrl with
  // a letter gives the capital's code minus 64, in either case: P is 80, so 16 or "\x10".
  for (const auto& c : cases) {
    auto got = keyChars(c.keyText);
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(got) << c.keyText;
    EXPECT_EQ(*got, c.want) << c.keyText;
  }
}

TEST(Keys, UnknownNamesAndEmptyCombinationsGiveNothing) {
  // A combination needs a key after its last plus sign, and not every key has a Ctrl code: Ctrl+2
  // gives one in the table above, Ctrl+1 does not.
  for (const char* keyText : {"Enterr", "F13", "", "Ctrl+", "ab", "Ctrl+1", "Alt+,"}) EXPECT_FALSE(keyChars(keyText)) << keyText;
}

TEST(Keys, TheNamedConstantsAgreeWithTheTable) {
  // The first flag is Ctrl. The cast keeps the scan code, 132, from turning negative.
  EXPECT_EQ(dosKeyChars(TKey::pgUp, {true, false, false}), ext(static_cast<uint8_t>(Scan::ctrlPgUp)));
  EXPECT_EQ(dosKeyChars(TKey::f10, {}), ext(Scan::f10));
  EXPECT_EQ(dosCharChars('p', {true, false, false}), std::string(1, KEY_CTRL_P));
  // With Ctrl held, neither the capital nor the second flag changes the result.
  EXPECT_EQ(dosCharChars('P', {true, true, false}), std::string(1, KEY_CTRL_P));
}
