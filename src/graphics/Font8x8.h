#pragma once
// The 8 x 8 font of the PC character set (code page 437), generated at build time from a
// console font of the system (tools/fontgen). Row 0 on top, bit 7 leftmost.

#include <cstdint>
#include <string>
#include <string_view>

extern const uint8_t FONT_8X8[256][8];
// The Unicode code point of each character of code page 437 (graphic forms for 1..31 and 127).
extern const char32_t CP437_UNICODE[256];

// The UTF-8 form of a code page 437 character (a blank for 0).
std::string cp437ToUtf8(uint8_t c);
// The code page 437 character of a Unicode code point, or -1 when the code page has none.
int unicodeToCp437(char32_t u);
// Appends the code page 437 characters of UTF-8 text to out; control characters and characters
// that the code page lacks are skipped. False when any was skipped or the text is not UTF-8.
bool utf8ToCp437(std::string_view utf8, std::string& out);
