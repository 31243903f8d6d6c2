#pragma once
// The generator's own pseudo-random numbers: the same seed gives the same world everywhere.

#include <cstdint>

namespace mkworld {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // splitmix64
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (n > 0)
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // lo .. hi inclusive
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // A generator of its own for one part of the world, so that parts do not shift each other.
  Rng fork(uint64_t salt) { return Rng(next() ^ (salt * 0xD1B54A32D192ED03ull)); }

 private:
  uint64_t state_;
};

// A stable hash of coordinates, for textures that must not depend on drawing order.
inline uint32_t hash3(int x, int y, int z) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(z) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
inline double hashUnit(int x, int y, int z) { return (hash3(x, y, z) & 0xFFFFFF) / 16777216.0; }

}  // namespace mkworld
