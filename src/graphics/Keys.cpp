/*
 * Turns a key press, given as a TKey, a character or a script's name for it, into the characters
 * that ReadKey returns. Named keys are looked up in the KEYS table, while characters are worked
 * out from their letter or digit. keyChars strips the modifier prefixes off a script's text and
 * picks one of these two ways. Both look at Alt before Ctrl, so with the two held Ctrl has no
 * effect.
 */
#include "graphics/Keys.h"

#include <array>
#include <cctype>

namespace {

// The second character of an extended key per modifier; 0 where the key gives a plain character
// (taken from `plain`) or nothing at all.
struct TKeyRow {
  TKey key;
  const char* name;
  int plain;  // the character without modifiers; -1: an extended key
  uint8_t scan, shiftScan, ctrlScan, altScan;
  int ctrlChar;   // the character with Ctrl, when it is one (-1: extended or nothing)
  // With -1 here dosKeyChars goes on to shiftScan, which must then not be 0.
  int shiftChar;  // the character with Shift (-1: extended)
};

constexpr int EXT = -1;

constexpr std::array<TKeyRow, 27> KEYS = {{
    {TKey::enter, "Enter", 13, 0, 0, 0, 28, 10, 13},
    {TKey::esc, "Esc", 27, 0, 0, 0, 1, 27, 27},
    {TKey::backspace, "Backspace", 8, 0, 0, 0, 14, 127, 8},
    {TKey::tab, "Tab", 9, 0, 15, 148, 165, EXT, EXT},
    {TKey::space, "Space", 32, 0, 0, 0, 0, 32, 32},
    {TKey::up, "Up", EXT, 72, 72, 141, 152, EXT, EXT},
    {TKey::down, "Down", EXT, 80, 80, 145, 160, EXT, EXT},
    {TKey::left, "Left", EXT, 75, 75, 115, 155, EXT, EXT},
    {TKey::right, "Right", EXT, 77, 77, 116, 157, EXT, EXT},
    {TKey::home, "Home", EXT, 71, 71, 119, 151, EXT, EXT},
    {TKey::end, "End", EXT, 79, 79, 117, 159, EXT, EXT},
    {TKey::pgUp, "PgUp", EXT, 73, 73, 132, 153, EXT, EXT},
    {TKey::pgDn, "PgDn", EXT, 81, 81, 118, 161, EXT, EXT},
    {TKey::ins, "Ins", EXT, 82, 82, 146, 162, EXT, EXT},
    {TKey::del, "Del", EXT, 83, 83, 147, 163, EXT, EXT},
    {TKey::f1, "F1", EXT, 59, 84, 94, 104, EXT, EXT},
    {TKey::f2, "F2", EXT, 60, 85, 95, 105, EXT, EXT},
    {TKey::f3, "F3", EXT, 61, 86, 96, 106, EXT, EXT},
    {TKey::f4, "F4", EXT, 62, 87, 97, 107, EXT, EXT},
    {TKey::f5, "F5", EXT, 63, 88, 98, 108, EXT, EXT},
    {TKey::f6, "F6", EXT, 64, 89, 99, 109, EXT, EXT},
    {TKey::f7, "F7", EXT, 65, 90, 100, 110, EXT, EXT},
    {TKey::f8, "F8", EXT, 66, 91, 101, 111, EXT, EXT},
    {TKey::f9, "F9", EXT, 67, 92, 102, 112, EXT, EXT},
    {TKey::f10, "F10", EXT, 68, 93, 103, 113, EXT, EXT},
    {TKey::f11, "F11", EXT, 133, 135, 137, 139, EXT, EXT},
    {TKey::f12, "F12", EXT, 134, 136, 138, 140, EXT, EXT},
}};

// row() indexes KEYS by the value of the key, so a row in the wrong place would give another key's
// codes. A row missing at the end is filled with zeros, which reads as enter and fails the check
// as well.
constexpr bool rowsInKeyOrder() {
  for (size_t i = 0; i < KEYS.size(); ++i)
    if (KEYS[i].key != static_cast<TKey>(i)) return false;
  return true;
}
static_assert(rowsInKeyOrder(), "KEYS is indexed by TKey");

const TKeyRow& row(TKey k) { return KEYS[static_cast<size_t>(k)]; }

// Built by length, because a C string would stop at the leading NUL. Codes above 127, such as 132,
// get the same cast as Scan::ctrlPgUp, so the two compare equal.
std::string extended(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Scan codes of the letter keys A..Z and the digit row 1..9, 0 of the PC keyboard.
constexpr uint8_t LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t ALT_DIGIT_FIRST = 120;  // Alt+1 .. Alt+9, Alt+0: 120 .. 129
constexpr uint8_t ALT_MINUS = 130, ALT_EQUALS = 131;
constexpr uint8_t CTRL_2 = 3;  // Ctrl+2 gives the NUL character, read as #0, #3

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string dosKeyChars(TKey k, TKeyMods m) {
  const TKeyRow& r = row(k);
  // Space is the one row whose altScan is 0, so Alt+Space gives a plain blank.
  if (m.alt) return r.altScan ? extended(r.altScan) : std::string(1, static_cast<char>(r.plain));
  if (m.ctrl) {
    if (r.ctrlChar >= 0) return std::string(1, static_cast<char>(r.ctrlChar));
    return r.ctrlScan ? extended(r.ctrlScan) : std::string();
  }
  if (m.shift) {
    if (r.shiftChar >= 0) return std::string(1, static_cast<char>(r.shiftChar));
    return extended(r.shiftScan);
  }
  return r.plain >= 0 ? std::string(1, static_cast<char>(r.plain)) : extended(r.scan);
}

std::string dosCharChars(char c, TKeyMods m) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (m.alt) {
    if (lower >= 'a' && lower <= 'z') return extended(LETTER_SCAN[lower - 'a']);
    // Alt+1 is 120 + 0 and Alt+9 is 120 + 8 = 128. The code of 0 follows that of 9, so it needs a
    // case of its own, 129.
    if (c >= '1' && c <= '9') return extended(static_cast<uint8_t>(ALT_DIGIT_FIRST + (c - '1')));
    if (c == '0') return extended(ALT_DIGIT_FIRST + 9);
    if (c == '-') return extended(ALT_MINUS);
    if (c == '=') return extended(ALT_EQUALS);
    return {};
  }
  if (m.ctrl) {
    // For Ctrl+P this is 'p' - 'a' + 1 = 16, which is KEY_CTRL_P; letter case makes no difference.
    if (lower >= 'a' && lower <= 'z') return std::string(1, static_cast<char>(lower - 'a' + 1));
    switch (c) {
      case ' ': return dosKeyChars(TKey::space, m);
      case '[': return std::string(1, '\x1B');
      case '\\': return std::string(1, '\x1C');
      case ']': return std::string(1, '\x1D');
      case '6': case '^': return std::string(1, '\x1E');
      case '-': case '_': return std::string(1, '\x1F');
      case '2': case '@': return extended(CTRL_2);
      default: return {};
    }
  }
  return std::string(1, c);
}

std::optional<TKey> keyByName(std::string_view name) {
  for (const auto& r : KEYS)
    if (sameNoCase(name, r.name)) return r.key;
  return std::nullopt;
}

std::optional<std::string> keyChars(std::string_view text) {
  TKeyMods m;
  for (;;) {
    auto prefix = [&](std::string_view p) {
      // Asks for more text than the prefix itself, so "Ctrl+" alone is not emptied but ends as an
      // unknown key.
      if (text.size() > p.size() && sameNoCase(text.substr(0, p.size()), p)) {
        text.remove_prefix(p.size());
        return true;
      }
      return false;
    };
    // One prefix goes per round, so they may come in any order: Ctrl+Shift+Left and
    // Shift+Ctrl+Left both give #0, 115.
    if (prefix("Ctrl+")) m.ctrl = true;
    else if (prefix("Shift+")) m.shift = true;
    else if (prefix("Alt+")) m.alt = true;
    else break;
  }
  if (auto k = keyByName(text)) return dosKeyChars(*k, m);
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) > ' ') {
    char c = text[0];
    // Applies Shift to letters alone: Shift+a gives 'A', while Shift+1 stays '1'.
    if (m.shift && !m.ctrl && !m.alt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string chars = dosCharChars(c, m);
    // An empty result, as for Ctrl+1, is told as an unknown key rather than as a press without
    // characters.
    if (chars.empty()) return std::nullopt;
    return chars;
  }
  return std::nullopt;
}
