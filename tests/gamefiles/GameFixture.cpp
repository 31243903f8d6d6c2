#include "GameFixture.h"

#include <cstring>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

void resetGameState() {
  resetShellState();
  TFA::reset();
  Texts::reset();
  U7Files::resetAttributes();
  RegsFile::reset();
  ChnkFile::reset();
}

GameDir::GameDir() {
  resetGameState();
  fs::create_directories(dir_.path() / "STATIC");
  fs::create_directories(dir_.path() / "GAMEDAT");
  U7Files::mainDir = dir_.str() + "\\";
  U7Files::staticDir = U7Files::mainDir + "STATIC\\";
  U7Files::gamedatDir = U7Files::mainDir + "GAMEDAT\\";
  setFlxDir(U7Files::staticDir);
}

GameDir::~GameDir() { resetGameState(); }

void putU16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  putU16(b, at, static_cast<uint16_t>(v));
  putU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t getU16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t getU32(const Bytes& b, size_t at) { return getU16(b, at) | uint32_t(getU16(b, at + 2)) << 16; }
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes flexBytes(const std::vector<Bytes>& records, const std::string& title) {
  Bytes out(128 + 8 * records.size(), 0);
  std::memcpy(out.data(), title.data(), std::min<size_t>(title.size(), 80));
  putU32(out, 80, 0xFFFF1A00);
  putU32(out, 84, static_cast<uint32_t>(records.size()));
  putU32(out, 88, 204);
  putU32(out, 104, 0xFFFFFFFF);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    putU32(out, 128 + 8 * i, static_cast<uint32_t>(out.size()));
    putU32(out, 132 + 8 * i, static_cast<uint32_t>(records[i].size()));
    out.insert(out.end(), records[i].begin(), records[i].end());
  }
  return out;
}

Bytes shapeRecord(const std::vector<Bytes>& frames) {
  Bytes out(4 + 4 * frames.size(), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    putU32(out, 4 + 4 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  putU32(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

Bytes tfaBytes(const std::vector<ShapeClass>& classes) {
  Bytes out(3584, 0);
  for (const auto& c : classes) out[3 * c.shape + 1] = c.cls;
  return out;
}

Bytes itemTfaBytes() {
  return tfaBytes({{SH_COIN, 3}, {SH_CHEST, 6}, {SH_EGG, 7}, {SH_BOOK, 8}, {SH_NPC, 13}, {SH_STATIC, 14}});
}

Bytes entry6(uint8_t x, uint8_t y, uint16_t shape, uint8_t lift, uint8_t quality) {
  return {6, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8), lift, quality};
}

Bytes entry12(uint8_t x, uint8_t y, uint16_t shape, uint16_t content, uint8_t salt) {
  Bytes e{12, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8),
          static_cast<uint8_t>(content), static_cast<uint8_t>(content >> 8)};
  for (uint8_t i = 0; i < 6; ++i) e.push_back(static_cast<uint8_t>(salt + i));
  return e;
}

Bytes entry18(uint8_t x, uint8_t y, uint16_t shape, uint8_t salt) {
  Bytes e{18, x, y, static_cast<uint8_t>(shape), static_cast<uint8_t>(shape >> 8)};
  for (uint8_t i = 0; i < 14; ++i) e.push_back(static_cast<uint8_t>(salt + i));
  return e;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes iregFile(const std::vector<std::pair<int, Bytes>>& chunks) {
  Bytes out;
  for (int c = 0; c < 256; ++c) {
    for (const auto& [index, bytes] : chunks)
      if (index == c) out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(0);
  }
  return out;
}
