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
