#include "gamefiles/U7Files.h"

#include "gamefiles/flxFiles.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"

namespace {
constexpr uint32_t PAIR = 2;  // two bytes per shape in WGTVOL.DAT and SHPDIMS.DAT

std::string wgtVolName() { return U7Files::staticDir + "WGTVOL.DAT"; }
std::string dimsName() { return U7Files::staticDir + "SHPDIMS.DAT"; }

// The two bytes at `at` of a file; a pair past its end reads as zeros, a logged check.
void readPair(const std::string& fileName, uint64_t at, uint8_t& first, uint8_t& second) {
  first = second = 0;
  DosFile f = DosFile::open(fileName, DosFile::Mode::readOnly);
  bool inside = at + PAIR <= f.size();
  AssertOnce(inside, f.path().native(), at);  // read for every item listed
  if (inside) {
    f.seek(at);
    first = f.readByte();
    second = f.readByte();
  }
  f.close();
}

// Writes the two bytes at `at`; a pair past the end of the file is refused with a logged check.
void writePair(const std::string& fileName, uint64_t at, uint8_t first, uint8_t second) {
  DosFile f = DosFile::open(fileName, DosFile::Mode::readWrite);
  bool inside = at + PAIR <= f.size();
  Assert(inside);
  if (inside) {
    f.seek(at);
    f.writeByte(first);
    f.writeByte(second);
  }
  f.close();
}
}  // namespace

void U7Files::resetAttributes() { curPalette = {}; }

void getWgtVol(TShapeType shapeType, uint8_t& weight, uint8_t& volume) {
  readPair(wgtVolName(), uint64_t(PAIR) * shapeType, weight, volume);
}

void setWgtVol(TShapeType shapeType, uint8_t weight, uint8_t volume) {
  writePair(wgtVolName(), uint64_t(PAIR) * shapeType, weight, volume);
}

void getDimXY(TShapeType shapeType, uint8_t& dimX, uint8_t& dimY) {
  dimX = dimY = 0;
  Assert(shapeType >= FIRST_OBJECT_SHAPE);
  if (shapeType < FIRST_OBJECT_SHAPE) return;
  readPair(dimsName(), uint64_t(PAIR) * (shapeType - FIRST_OBJECT_SHAPE), dimX, dimY);
}

void setDimXY(TShapeType shapeType, uint8_t dimX, uint8_t dimY) {
  Assert(shapeType >= FIRST_OBJECT_SHAPE);
  if (shapeType < FIRST_OBJECT_SHAPE) return;
  writePair(dimsName(), uint64_t(PAIR) * (shapeType - FIRST_OBJECT_SHAPE), dimX, dimY);
}

void loadPalette(int32_t index, TPalette& pal) {
  TFlxFile palettes("PALETTES.FLX", 'F');
  uint32_t record = static_cast<uint32_t>(index);
  if (palettes.getSize(record) == 0) {
    pal = U7Files::curPalette;
  } else {
    TPalette read{};
    palettes.getInCheck(record, {reinterpret_cast<uint8_t*>(read.data()), sizeof read}, sizeof read);
    pal = read;
  }
  palettes.done();
}

void loadMapCoords() {
  conWriteLn("Loading MAPCOORDS.DAT");
  auto f = DosFile::tryOpen(U7Files::gamedatDir + "MAPCOORDS.DAT", DosFile::Mode::readOnly);
  if (!f) return;
  s16le xy[2];
  bool whole = f->readSome(xy, sizeof xy) == sizeof xy;
  f->close();
  Assert(whole);
  if (!whole) return;
  U7Files::avatarX = xy[0];
  U7Files::avatarY = xy[1];
  // The position always lies in the world, even when the file says otherwise.
  setPos(U7Files::avatarX, U7Files::avatarY);
}
