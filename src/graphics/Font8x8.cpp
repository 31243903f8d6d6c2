/*
 * Converts single characters and whole strings between code page 437 and UTF-8. Both directions
 * rest on CP437_UNICODE; the way back looks in a map built from it on first use.
 */
#include "graphics/Font8x8.h"

#include <unordered_map>

std::string cp437ToUtf8(uint8_t c) {
  char32_t u = c == 0 ? U' ' : CP437_UNICODE[c];
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

int unicodeToCp437(char32_t u) {
  static const std::unordered_map<char32_t, int> reverse = [] {
    std::unordered_map<char32_t, int> m;
    for (int c = 255; c >= 1; --c) m[CP437_UNICODE[c]] = c;  // lowest code wins
    return m;
  }();
  auto hit = reverse.find(u);
  return hit == reverse.end() ? -1 : hit->second;
}

bool utf8ToCp437(std::string_view utf8, std::string& out) {
  bool whole = true;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length, 0 for a byte that cannot start one. A sequence cut
    // off by the end of the text fails too, with the characters before it already in out.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) return false;
    char32_t u = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      u = u << 6 | (cont & 0x3F);
    }
    i += len;
    int c = u < 0x80 ? static_cast<int>(u) : unicodeToCp437(u);
    // One test drops three cases: -1 for no match, control characters, and the graphic forms at
    // 1..31 and 127.
    if (c < ' ' || c == 127) {
      whole = false;
      continue;
    }
    out += static_cast<char>(c);
  }
  return whole;
}
