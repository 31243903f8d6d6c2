/*
 * Holds the reset of the shared screen state and the small helpers for text, numbers, colours,
 * random numbers and wrapped positions. Most work only on their arguments; setPos, Randomize and
 * Random change the state in Common, and readHex takes its line from the current console.
 */
#include "shell/Common.h"

#include <cstring>

#include "shell/Console.h"

namespace {
constexpr const char* digits = "0123456789ABCDEF";
constexpr int32_t WORLD_TILES = 3072;

int32_t wrapWorld(int32_t v) {
  // The remainder keeps the sign of v, so -1 stays -1 here and becomes 3071 below.
  v %= WORLD_TILES;
  while (v < 0) v += WORLD_TILES;
  return v;
}
}  // namespace

// These values repeat the initialisers in Common.h; a change to one belongs in both.
void Common::reset() {
  posX = posY = 0;
  regionID = 0;
  chunkID = 0;
  shapeID = 0;
  shapeType = shapeFrame = shapeLift = shapeQuality = 0;
  scrX = scrY = 0;
  selValue = 0;
  selShapeID = 0;
  lastX = lastY = -1;
  liftLimit = 5;
  content = entireMap;
  lastContent = entireMap;
  debug = false;
  flags = 0;
  randSeed = 0;
}

std::string IntToHex(uint32_t value, uint8_t len) {
  std::string s;
  appendHex(s, value, len);
  return s;
}

void appendHex(std::string& s, uint32_t value, uint8_t len) {
  const size_t at = s.size();
  s.resize(at + len);
  // Fills from the right, lowest digit first: 0x1234 with len 2 appends "34", with len 6 "001234".
  for (size_t i = at + len; i > at; --i) {
    s[i - 1] = digits[value & 15];
    value >>= 4;
  }
}

void StrL(int32_t value, uint8_t len, std::string& S) {
  S = std::to_string(value);
  S.resize(len, ' ');
}

std::string StrL(int32_t value, uint8_t len) {
  std::string s;
  StrL(value, len, s);
  return s;
}

void Uppercase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// An empty s matches without p being read.
bool CompareMem(const void* p, const std::string& s) { return s.empty() || std::memcmp(p, s.data(), s.size()) == 0; }

bool parseHex(const std::string& line, int16_t& value) {
  if (line.empty()) {
    value = -1;
    return true;
  }
  uint16_t v = 0;
  for (char c : line) {
    char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // strchr also finds the terminating zero of digits, so a NUL character in the line is ruled
    // out first.
    const char* at = u ? std::strchr(digits, u) : nullptr;
    if (!at) {
      value = -1;
      return true;
    }
    // Only the low 16 bits are kept: "12345" reads as 0x2345.
    v = static_cast<uint16_t>(v * 16 + (at - digits));
  }
  // "FFFF" gives -1 too, so only the return value tells it from a bad line.
  value = static_cast<int16_t>(v);
  return false;
}

bool readHex(int16_t& value) { return parseHex(conReadLine(), value); }

uint8_t FixColor(uint8_t col) {
  if (col >= 224 && col <= 231) return 76;
  if (col >= 232 && col <= 239) return 36;
  if (col >= 240 && col <= 243) return 68;
  if (col >= 244 && col <= 247) return 26;
  if (col >= 248 && col <= 251) return 5;
  return col;
}

void Randomize(uint32_t seed) { Common::randSeed = seed; }

uint32_t Random(uint32_t range) {
  // A linear congruential generator; the high bits of the product scale the state into range.
  constexpr uint32_t MULTIPLIER = 134775813;
  Common::randSeed = Common::randSeed * MULTIPLIER + 1;
  // The product needs 64 bits. With the state at 0x80000000, a range of 6 gives 3.
  return static_cast<uint32_t>((uint64_t{Common::randSeed} * range) >> 32);
}

void setPos(int32_t x, int32_t y) {
  Common::posX = wrapWorld(x);
  Common::posY = wrapWorld(y);
}

bool inside(int16_t value, int16_t start, int16_t stop, int16_t modulo) {
  if (modulo <= 0) return false;
  // Adding modulo first brings a value just below zero onto the circle: with modulo 8, -1 becomes
  // 7.
  auto norm = [modulo](int16_t v) { return static_cast<int16_t>((v + modulo) % modulo); };
  value = norm(value);
  start = norm(start);
  stop = norm(stop);
  if (start <= stop) return start <= value && value <= stop;
  // The span crosses zero: from 6 to 1 on a circle of 8, both 7 and 0 are inside and 3 is not.
  return value >= start || value <= stop;
}

void slashedRep(std::string& path) {
  if (path.empty())
    path = ".\\";
  else if (path.back() != '\\' && path.back() != '/')  // a directory typed the Linux way ends in '/'
    path += '\\';
}
