#pragma once
// The shape viewer on a generated world, with archives of every record kind planted in STATIC:
// KINDS.FLX (one record of each kind), INTRO.DAT (an IFF file), ONE.SHP (a single shape file),
// and in SHAPES.VGA a ground tile and coded shapes whose frames are solid blocks of one colour
// each, so that a cell or a frame on the screen is told by one pixel.

#include <cstring>
#include <string>
#include <vector>

#include "gamefiles/flxFiles.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "support/ScreenWorld.h"
#include "support/ShapeBytes.h"

using Bytes = std::vector<uint8_t>;

namespace sv {

// Planted shapes of SHAPES.VGA.
inline constexpr int16_t TILE3 = 5;        // ground tile of 3 frames, colours 100, 101, 102
inline constexpr int16_t ONE_FRAME = 0x200;  // one 10 x 6 block of colour 120
inline constexpr int16_t FIVE_FRAMES = 0x201;  // five 10 x 6 blocks of colours 130..134
inline constexpr int16_t HOLED = 0x202;    // two frames with transparent holes, colours 140..
inline constexpr int16_t TARGET = 0x203;   // three frames, for imports

// The records of KINDS.FLX, in order.
enum KindRecord : int16_t { kEmpty, kPalette, kText, kString, kSpeech, kXmidi, kMidi, kLongText, kBinary, kShape, kBig, kShort, NB_KINDS };

inline void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline Bytes flexOf(const std::vector<Bytes>& records) {
  Bytes out(128 + 8 * records.size(), 0);
  std::memcpy(out.data(), "planted", 7);
  put32(out, 80, FLX_MAGIC);
  put32(out, 84, static_cast<uint32_t>(records.size()));
  put32(out, 88, FLX_D1);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    put32(out, 128 + 8 * i, static_cast<uint32_t>(out.size()));
    put32(out, 132 + 8 * i, static_cast<uint32_t>(records[i].size()));
    out.insert(out.end(), records[i].begin(), records[i].end());
  }
  return out;
}

// A frame that is a solid w x h block with its reference point at its bottom-right pixel.
inline Bytes block(int16_t w, int16_t h, uint8_t colour) {
  shapebytes::Frame f(0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), 0);
  for (int16_t y = 0; y < h; ++y)
    f.coded(static_cast<int16_t>(1 - w), static_cast<int16_t>(y - h + 1), {shapebytes::Packet::fill(static_cast<uint8_t>(w), colour)});
  return f.bytes();
}

// A frame of 6 x 4 pixels with holes: rows of two runs and a gap between them.
inline Bytes holed(uint8_t colour) {
  shapebytes::Frame f(2, 3, 3, 0);
  for (int16_t y = -3; y <= 0; ++y) {
    f.plain(-3, y, {colour, static_cast<uint8_t>(colour + 1)});
    f.coded(1, y, {shapebytes::Packet::literal({static_cast<uint8_t>(colour + 2), static_cast<uint8_t>(colour + y + 3)})});
  }
  return f.bytes();
}

inline Bytes text(size_t n, char last) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('A' + i % 26);
  b.back() = static_cast<uint8_t>(last);
  return b;
}

inline Bytes withStart(const std::string& start, size_t n) {
  Bytes b(n, 0x80);
  std::memcpy(b.data(), start.data(), start.size());
  return b;
}

inline std::vector<Bytes> kindRecords() {
  std::vector<Bytes> r(NB_KINDS);
  r[kPalette] = Bytes(768, 7);
  r[kText] = text(300, '\n');
  r[kString] = text(300, '\0');
  r[kSpeech] = withStart("Creative Voice File", 40);
  r[kXmidi] = withStart(std::string("FORM\0\0\0\x0EXDIRINFO", 16), 40);
  r[kMidi] = withStart(std::string("MThd\0\0\0\x06", 8), 40);
  r[kLongText] = text(32000, 'x');
  r[kBinary] = withStart("\x01\x02", 50);
  r[kShape] = shapebytes::record({block(4, 3, 90), block(5, 2, 91)});
  r[kBig] = Bytes(70000);
  for (size_t i = 0; i < r[kBig].size(); ++i) r[kBig][i] = static_cast<uint8_t>(i * 7 + i / 251);
  r[kShort] = withStart("Crea", 5);  // shorter than any signature
  return r;
}

// An IFF file: a FLIC chunk of printable bytes, then a text chunk of odd length.
inline Bytes iffOf() {
  Bytes out = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'N', 'T', 'R'};
  auto chunk = [&](const char* id, const char* name, const Bytes& data) {
    Bytes head(16, 0);
    std::memcpy(head.data(), id, 4);
    const uint32_t len = static_cast<uint32_t>(data.size() + 8);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(len >> (24 - 8 * i));
    std::memcpy(head.data() + 8, name, std::strlen(name));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
    if (len % 2) out.push_back(0);
  };
  chunk("FLIC", "OPENING", text(120, 'z'));
  chunk("TEXT", "CREDITS", text(61, '\n'));
  const uint32_t form = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
  return out;
}

class ShapeViewWorld : public ScreenWorld {
 protected:
  void prepare(const fs::path& game) override {
    const fs::path st = game / "STATIC";
    writeFileBytes(st / "KINDS.FLX", flexOf(kindRecords()));
    writeFileBytes(st / "INTRO.DAT", iffOf());
    Bytes one = shapebytes::record({block(12, 12, 77), block(12, 12, 78)});
    writeFileBytes(st / "ONE.SHP", one);
    TFlxFile shapes((st / "SHAPES.VGA").string(), 'F');
    Bytes tile;
    for (uint8_t c : {100, 101, 102}) tile.insert(tile.end(), 64, c);
    ASSERT_TRUE(shapes.replace(TILE3, tile));
    ASSERT_TRUE(shapes.replace(ONE_FRAME, shapebytes::record({block(10, 6, 120)})));
    std::vector<Bytes> five;
    for (uint8_t c = 130; c < 135; ++c) five.push_back(block(10, 6, c));
    ASSERT_TRUE(shapes.replace(FIVE_FRAMES, shapebytes::record(five)));
    ASSERT_TRUE(shapes.replace(HOLED, shapebytes::record({holed(140), holed(150)})));
    ASSERT_TRUE(shapes.replace(TARGET, shapebytes::record({block(3, 3, 160), block(3, 3, 161), block(3, 3, 162)})));
    shapes.done();
  }
  void startViews() override { MShapeVw::reset(); }

  // The viewer entered on shape `id` from the entire map, under the script.
  HeadlessPlatform& view(uint16_t id, const std::string& script) {
    return run(script, [id] {
      if (!archiveNamed(Shapes::shapeFile->name, "SHAPES.VGA")) {
        Shapes::shapeFile = std::make_unique<TFlxFile>("SHAPES.VGA", 'F');  // a run that ended inside the viewer
        cache_clear();
      }
      Common::shapeID = id;
      Common::lastContent = entireMap;
      Common::content = shapeView;
      HandleShapeView();
    });
  }
  // The same on another archive of STATIC, opened as the chooser opens it.
  HeadlessPlatform& viewIn(const std::string& archive, char kind, uint16_t id, const std::string& script) {
    return run(script, [=] {
      Shapes::shapeFile = std::make_unique<TFlxFile>(archive, kind);
      cache_clear();
      Common::shapeID = id;
      Common::lastContent = entireMap;
      Common::content = shapeView;
      HandleShapeView();
    });
  }

  Bytes recordOf(const std::string& archive, uint32_t index) const {
    TFlxFile f((game() / "STATIC" / archive).string(), 'F');
    MemBlock obj;
    uint32_t size = f.getSize(index);
    Bytes out(size);
    if (size) {
      DosFile& d = f.jumpTo(index);
      d.read(out.data(), size);
    }
    return out;
  }
  std::vector<Bytes> recordsOf(const std::string& archive) const {
    TFlxFile f((game() / "STATIC" / archive).string(), 'F');
    std::vector<Bytes> out;
    for (uint32_t i = 0; i < f.getCount(); ++i) out.push_back(recordOf(archive, i));
    return out;
  }
};

}  // namespace sv
