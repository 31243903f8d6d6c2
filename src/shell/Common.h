#pragma once
// Small helpers that every module calls, and the current state that the screens share.

#include <cstdint>
#include <string>

// The current mode: which screen the mode loop runs.
enum TContent : uint8_t {
  terminate = 0,
  entireMap = 1,
  zoomedMap = 2,
  gameView = 3,
  shapeView = 4,
  editMap = 5,
  editChunk = 6,
  editView = 7,
  placeItem = 8,
};

// What the game view draws and allows; a set held in one byte, bit number = ordinal.
enum TDisplayFlag : uint8_t { clipOnly = 0, showFixed = 1, showMoveable = 2, showNPC = 3, allowMouseMove = 4 };

inline constexpr uint8_t flagBit(TDisplayFlag f) { return static_cast<uint8_t>(1u << f); }

namespace Common {
// World position in tiles, always 0..3071 after setPos.
inline int32_t posX = 0, posY = 0;
inline uint16_t regionID = 0;
inline uint16_t chunkID = 0;
inline uint16_t shapeID = 0;
inline int16_t shapeType = 0, shapeFrame = 0;     // shapeFrame -1: any frame (map search)
inline int16_t shapeLift = 0, shapeQuality = 0;   // shapeQuality -1: any quality (map search)
inline int16_t scrX = 0, scrY = 0;
inline int16_t selValue = 0;
inline uint16_t selShapeID = 0;
inline int16_t lastX = -1, lastY = -1;
inline uint8_t liftLimit = 5;

inline TContent content = entireMap;
inline TContent lastContent = entireMap;
inline bool debug = false;
inline uint8_t flags = 0;

inline bool hasFlag(TDisplayFlag f) { return (flags & flagBit(f)) != 0; }

inline uint32_t randSeed = 0;  // state of the pseudo-random generator

void reset();
}  // namespace Common

// Exactly len upper-case hexadecimal digits of the low 4 * len bits of value.
std::string IntToHex(uint32_t value, uint8_t len);
// Appends the same digits to s.
void appendHex(std::string& s, uint32_t value, uint8_t len);
// The decimal form of value left-aligned in exactly len characters (padded or cut).
void StrL(int32_t value, uint8_t len, std::string& S);
std::string StrL(int32_t value, uint8_t len);
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
void Uppercase(std::string& s);
// True when the length(s) bytes at p equal the characters of s.
bool CompareMem(const void* p, const std::string& s);
// Reads one line from the console: false and the number when the line is one or more
// hexadecimal digits; true and -1 when it is empty or holds anything else.
bool readHex(int16_t& value);
// The hexadecimal reading of readHex applied to a given line.
bool parseHex(const std::string& line, int16_t& value);
// A fixed colour of the same hue for the colours that the game cycles.
uint8_t FixColor(uint8_t col);
// Seeds the pseudo-random generator.
void Randomize(uint32_t seed);
// A pseudo-random number in 0..range - 1 (0 when range is 0).
uint32_t Random(uint32_t range);
// posX, posY := x, y reduced into 0..3071.
void setPos(int32_t x, int32_t y);
// value within start..stop on a circle of modulo positions, both ends included.
bool inside(int16_t value, int16_t start, int16_t stop, int16_t modulo);
// An empty path becomes ".\"; otherwise a backslash is appended unless it already ends with a
// separator.
void slashedRep(std::string& path);
