#pragma once
// The keys of the PC keyboard as ReadKey gives them: one character, or #0 followed by the key's
// scan code for function, cursor and Alt keys. Both backends translate their input through this
// table, so a key means the same whether it was pressed in the window or named in a script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Keys that are not characters (and those whose code depends on Ctrl or Alt).
enum class TKey : uint8_t {
  enter, esc, backspace, tab, space,
  up, down, left, right, home, end, pgUp, pgDn, ins, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

struct TKeyMods {
  bool ctrl = false, shift = false, alt = false;
};

// Scan codes that screens compare with the second character of an extended key.
namespace Scan {
inline constexpr char up = 'H', down = 'P', left = 'K', right = 'M';
inline constexpr char home = 'G', end = 'O', pgUp = 'I', pgDn = 'Q', ins = 'R', del = 'S';
inline constexpr char f1 = ';', f10 = 'D';
inline constexpr char ctrlLeft = 's', ctrlRight = 't', ctrlHome = 'w', ctrlEnd = 'u', ctrlPgDn = 'v', ctrlF10 = 'g';
inline constexpr char ctrlPgUp = static_cast<char>(132);
}  // namespace Scan

inline constexpr char KEY_ENTER = 13, KEY_ESC = 27, KEY_BACKSPACE = 8, KEY_TAB = 9;
inline constexpr char KEY_CTRL_P = 16;
inline constexpr char KEY_CTRL_Y = 25, KEY_CTRL_Z = 26;  // redo, undo

// What ReadKey gives for key k with the modifiers held (empty when the PC gives nothing).
std::string dosKeyChars(TKey k, TKeyMods m);

// What ReadKey gives for the character key that types c (with Shift already applied by the
// keyboard layout) while Ctrl or Alt is held: Ctrl+letter is 1..26, Alt+letter is #0 and the
// letter's scan code. Without Ctrl and Alt it is c itself. Empty when the PC gives nothing.
std::string dosCharChars(char c, TKeyMods m);

// The key of a name as scripts write it: Enter Esc Backspace Tab Space Up Down Left Right Home
// End PgUp PgDn Ins Del F1 .. F12 (letter case ignored).
std::optional<TKey> keyByName(std::string_view name);

// A key as scripts name it: a printable character or a key name, optionally after "Ctrl+",
// "Shift+" or "Alt+" prefixes. Gives the characters of ReadKey, or nothing for an unknown name.
std::optional<std::string> keyChars(std::string_view text);
