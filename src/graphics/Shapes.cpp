#include "graphics/Shapes.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/TFA.h"
#include "graphics/Platform.h"
#include "graphics/Screen.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"

namespace {
constexpr uint16_t SPAN_CODED = 1;          // bit 0 of a span word
constexpr uint16_t FIRST_SPAN_LIMIT = 32768;  // a first span word from here on is damage
// A record starts with its own size, followed by a table of four-byte frame offsets counted from
// the start of the record.
constexpr uint32_t RECORD_SIZE_FIELD = 0, FRAME_TABLE = 4, FRAME_ENTRY = 4;
constexpr uint32_t FRAME_OFFSET_MASK = 0xFFFF;  // a frame lies within the first 64 KB of its record

// Little-endian. The caller must make sure that four bytes exist at this position. The top byte is
// cast before its shift, since shifting it as an int could reach the sign bit.
uint32_t readU32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Reads a frame front to back; a read that the bytes left cannot serve fails and moves nothing.
class FrameReader {
 public:
  explicit FrameReader(std::span<const uint8_t> bytes) : b_(bytes) {}
  bool word(uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<uint16_t>(b_[at_] | b_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool signedWord(int16_t& v) {
    uint16_t u;
    if (!word(u)) return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  bool byte(uint8_t& v) {
    if (left() < 1) return false;
    v = b_[at_++];
    return true;
  }
  // Hands out a pointer into the frame itself without copying, so it is good only while the
  // frame's bytes stay in memory.
  bool take(size_t n, const uint8_t*& p) {
    if (left() < n) return false;
    p = b_.data() + at_;
    at_ += n;
    return true;
  }

 private:
  // The position moves only after a successful check, so it never passes the end and this
  // subtraction cannot wrap.
  size_t left() const { return b_.size() - at_; }
  std::span<const uint8_t> b_;
  size_t at_ = 0;
};

bool translucent(uint8_t c) { return c >= XFORM_FIRST && c <= XFORM_LAST; }
// The tables run against the colours: XFORM_LAST uses table 0, the colour below it table 1. Call
// it only for a colour that translucent accepts, or the index leaves the array.
const TXForm& blendTable(uint8_t c) { return Shapes::xfTable[XFORM_LAST - c]; }

// One run of pixels: count bytes from src, or count times the colour fill when src is null.
struct Run {
  const uint8_t* src;
  uint8_t fill;
  int count;
};

// Where the runs of one frame go: the buffer as it is now, rows of `width` bytes; or, for a
// probe, nowhere: the target only notes whether a run covers the probed pixel.
class FrameTarget {
 public:
  FrameTarget(bool blend, bool transposed)
      : mem_(Screen::videoMem), width_(Screen::vmemX), blend_(blend), transposed_(transposed) {}
  FrameTarget(bool transposed, int px, int py)
      : mem_(nullptr), width_(Screen::vmemX), blend_(false), transposed_(transposed), probe_(true), px_(px), py_(py) {}

  // Draws the run starting at (x, y): along the row, or down the column when transposed.
  void put(int x, int y, const Run& r) const {
    if (probe_)
      hit_ = hit_ || (transposed_ ? x == px_ && py_ >= y && py_ < y + r.count : y == py_ && px_ >= x && px_ < x + r.count);
    else if (transposed_)
      column(x, y, r);
    else
      row(x, y, r);
  }
  bool hit() const { return hit_; }

 private:
  void row(int x, int y, const Run& r) const {
    if (!mem_ || y < 0 || y >= BUFFER_ROWS || x >= width_) return;
    // Pixels left of the buffer are skipped in the source as well, so the rest stays in place: a
    // run of 10 at x = -3 skips 3 and draws its last 7 from column 0.
    const int skip = x < 0 ? -x : 0;
    if (skip >= r.count) return;
    const int len = std::min(r.count - skip, width_ - (x + skip));
    uint8_t* dst = mem_ + y * width_ + x + skip;
    if (r.src)
      copyRow(dst, r.src + skip, len);
    else
      fillRow(dst, r.fill, len);
  }

  // The same clipping as in row with the axes exchanged. The pixels are a whole buffer row apart,
  // so each one is stored singly.
  void column(int x, int y, const Run& r) const {
    if (!mem_ || x < 0 || x >= width_ || y >= BUFFER_ROWS) return;
    const int skip = y < 0 ? -y : 0;
    if (skip >= r.count) return;
    const int len = std::min(r.count - skip, BUFFER_ROWS - (y + skip));
    uint8_t* dst = mem_ + (y + skip) * width_ + x;
    for (int i = 0; i < len; ++i, dst += width_) store(dst, r.src ? r.src[skip + i] : r.fill);
  }

  void copyRow(uint8_t* dst, const uint8_t* src, int len) const {
    if (!blend_) {
      std::memcpy(dst, src, static_cast<size_t>(len));
      return;
    }
    // A run of literal pixels can mix solid and translucent colours, so each pixel has to be
    // decided on its own.
    for (int i = 0; i < len; ++i) store(dst + i, src[i]);
  }

  void fillRow(uint8_t* dst, uint8_t c, int len) const {
    if (!blend_ || !translucent(c)) {
      std::memset(dst, c, static_cast<size_t>(len));
      return;
    }
    const TXForm& t = blendTable(c);
    // A translucent colour is never written itself: the pixel already there selects its
    // replacement from the table. What lies behind a shape must therefore be drawn before it.
    for (int i = 0; i < len; ++i) dst[i] = t[dst[i]];
  }

  void store(uint8_t* dst, uint8_t c) const { *dst = (blend_ && translucent(c)) ? blendTable(c)[*dst] : c; }

  uint8_t* mem_;
  int width_;
  bool blend_, transposed_;
  bool probe_ = false;
  int px_ = 0, py_ = 0;
  mutable bool hit_ = false;
};

struct FrameHeader {
  int16_t xRight, xLeft, yAbove, yBelow;
};

// The reads must stay in this order, which is the order of the fields in the frame; the first one
// that fails stops the rest.
bool readHeader(FrameReader& r, FrameHeader& h) {
  return r.signedWord(h.xRight) && r.signedWord(h.xLeft) && r.signedWord(h.yAbove) && r.signedWord(h.yBelow);
}

// The packets of a coded span, until their counts reach the span's length. False when the
// packets run past the frame's bytes.
bool drawPackets(FrameReader& r, const FrameTarget& t, int x, int y, int length, bool transposed) {
  for (int done = 0; done < length;) {
    uint8_t p;
    if (!r.byte(p)) return false;
    // The low bit of a packet tells its kind and the rest its count: 7 repeats the one following
    // byte 3 times, 6 is followed by 3 literal pixels. A packet with count 0 adds nothing to done,
    // but it still uses up a byte, so the loop ends at the latest with the frame's bytes.
    Run run{nullptr, 0, p / 2};
    if (p % 2 == 1) {
      if (!r.byte(run.fill)) return false;
    } else if (!r.take(static_cast<size_t>(run.count), run.src)) {
      return false;
    }
    t.put(x, y, run);
    (transposed ? y : x) += run.count;
    done += run.count;
  }
  return true;
}

// The spans from the first span word on. False when a span runs past the frame's bytes.
bool drawSpans(FrameReader& r, const FrameTarget& t, int cx, int cy, uint16_t spanWord, bool transposed) {
  while (spanWord != 0) {
    int16_t xOff, yOff;
    if (!r.signedWord(xOff) || !r.signedWord(yOff)) return false;
    // Bit 0 marks coding and the other bits give the length: the word 21 is a coded span of 10
    // pixels, 20 a literal one of 10. The word 0 ends the frame.
    const int length = spanWord >> 1;
    // Rotation mirrors the frame about its diagonal by exchanging the two offsets, while the runs
    // go down instead of across. With cx = 100, cy = 50 and offsets -7, -3 the span starts at (93,
    // 47), or at (97, 43) when rotated.
    const int x = transposed ? cx + yOff : cx + xOff;
    const int y = transposed ? cy + xOff : cy + yOff;
    if (spanWord & SPAN_CODED) {
      if (!drawPackets(r, t, x, y, length, transposed)) return false;
    } else {
      Run run{nullptr, 0, length};
      if (!r.take(static_cast<size_t>(length), run.src)) return false;
      t.put(x, y, run);
    }
    if (!r.word(spanWord)) return false;
  }
  return true;
}
}  // namespace

// Puts the shape state back to its initial values. The blocks held in Cache are not touched here.
void Shapes::reset() {
  shapeFile.reset();
  xfTable = {};
  gameShapes = true;
}

namespace {
// The spans of a frame walked into target, with its reference point at (cx, cy) as flags place
// it; gives xRight + xLeft for retWidth, else 0.
int16_t walkFrame(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags, const FrameTarget& target) {
  FrameReader r(frame);
  FrameHeader h;
  uint16_t firstSpan = 0;
  const bool complete = readHeader(r, h) && r.word(firstSpan);
  Assert(complete);
  if (!complete) return 0;
  const int16_t width = hasFlag(flags, retWidth) ? static_cast<int16_t>(h.xRight + h.xLeft) : 0;

  int x = cx, y = cy;
  if (hasFlag(flags, addOffset)) {
    x += h.xLeft;
    y += h.yAbove;
  } else if (hasFlag(flags, subOffset)) {
    x -= h.xRight;
    y -= h.yBelow;
  }
  Assert(firstSpan < FIRST_SPAN_LIMIT);
  if (firstSpan >= FIRST_SPAN_LIMIT) return width;

  const bool intact = drawSpans(r, target, x, y, firstSpan, hasFlag(flags, rotated));
  Assert(intact);
  return width;
}
}  // namespace

int16_t DrawShapeFrame(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags) {
  return walkFrame(cx, cy, frame, flags, FrameTarget(hasFlag(flags, transparency), hasFlag(flags, rotated)));
}

bool ShapeFrameCovers(int16_t cx, int16_t cy, std::span<const uint8_t> frame, TDrawFlags flags, int16_t px, int16_t py) {
  const FrameTarget probe(hasFlag(flags, rotated), px, py);
  walkFrame(cx, cy, frame, flags, probe);
  return probe.hit();
}

// The count is stored nowhere: the first frame begins right behind the offset table, so its offset
// gives the table's length. A first offset of 20 means (20 - 4) / 4 = 4 frames. The header alone
// is enough for this.
uint32_t codedFrameCount(std::span<const uint8_t> header) {
  if (header.size() < FRAME_TABLE + FRAME_ENTRY) return 0;
  const uint32_t first = readU32(header, FRAME_TABLE);
  return first < FRAME_TABLE ? 0 : (first - FRAME_TABLE) / FRAME_ENTRY;
}

// Gives an empty span on any mismatch. Otherwise the span runs from the frame to the end of the
// record, not to the end of the frame; the decoder finds that by the closing zero word.
std::span<const uint8_t> GetShapeFrame(std::span<const uint8_t> shape, int32_t shapeSize, int16_t shapeFrame) {
  const bool sized = shapeSize > 0 && shape.size() >= FRAME_TABLE && shape.size() == static_cast<uint32_t>(shapeSize) &&
                     readU32(shape, RECORD_SIZE_FIELD) == static_cast<uint32_t>(shapeSize);
  Assert(sized);
  if (!sized) return {};
  const uint32_t n = codedFrameCount(shape);
  // A negative frame is taken as 0 only to keep this sum from wrapping; the next check still
  // refuses it.
  const size_t entry = FRAME_TABLE + FRAME_ENTRY * static_cast<size_t>(shapeFrame < 0 ? 0 : shapeFrame);
  const bool listed = shapeFrame >= 0 && static_cast<uint32_t>(shapeFrame) < n && entry + FRAME_ENTRY <= shape.size();
  Assert(listed);
  if (!listed) return {};
  const uint32_t offset = readU32(shape, entry) & FRAME_OFFSET_MASK;
  Assert(offset < shape.size());
  if (offset >= shape.size()) return {};
  return shape.subspan(offset);
}

// Copies a square of raw pixels without blending. The position is unsigned, so clipping is needed
// only at the right and bottom edges.
void DrawFloor(uint16_t cx, uint16_t cy, std::span<const uint8_t, TILE_FRAME_BYTES> frame) {
  using namespace Screen;
  if (!videoMem || cx >= vmemX) return;
  // A tile over the right edge loses its last columns, but the source still advances by full tile
  // rows, which keeps the remaining rows aligned.
  const int len = std::min<int>(TILE_PIXELS, vmemX - cx);
  for (int k = 0; k < TILE_PIXELS && cy + k < BUFFER_ROWS; ++k)
    std::memcpy(videoMem + (cy + k) * vmemX + cx, frame.data() + k * TILE_PIXELS, static_cast<size_t>(len));
}

namespace {
constexpr int32_t LARGEST_CACHED = 65534;  // a larger record is read frame by frame
constexpr uint32_t MIN_SHAPE_RECORDS = 400;
constexpr uint32_t XFORM_TABLE_BYTES = sizeof(TXForm);
constexpr uint8_t BOX_COLOUR = 224;
constexpr int LIFT_PIXELS = 4;
constexpr int REFERENCE_PIXEL = TILE_PIXELS - 1;  // a shape's reference point: its tile's bottom-right pixel
constexpr int BOX_EDGE_LIMIT = 200;               // the height edges of the outline box stay in 0..199

// Animation kinds with their own frame sequence; every other kind cycles through all frames.
enum AnimationKind : uint8_t { restThenRun = 5, external = 8, lastEight = 9, lastSix = 10, stayOnLast = 13,
                               ownSixGroup = 15 };

// A number whose remainder takes the sign of the dividend, as the frame formulas are written.
int64_t mod(int64_t a, int64_t b) { return a % b; }

void countUse(int32_t slot) {
  // A pinned slot keeps its mark; counting it up would turn it into an ordinary count.
  if (Cache::cache_refs[slot] != Cache::REFS_PINNED) ++Cache::cache_refs[slot];
}

// Works for a record with only its header in memory too: rec.size is the size of the whole record,
// and just the first four bytes are read.
bool sizeFieldMatches(const TShapeRecord& rec) {
  return rec.size > 0 && rec.bytes.size() >= FRAME_TABLE &&
         readU32(rec.bytes, RECORD_SIZE_FIELD) == static_cast<uint32_t>(rec.size);
}

void loadHeaderOnly(TFlxFile& f, int32_t shapeIndex, TShapeRecord& shape) {
  uint32_t size = 0;
  f.getHeader(static_cast<uint32_t>(shapeIndex), shape.header, size);
  shape.size = static_cast<int32_t>(size);
  // The view points into shape.header, so it is valid only as long as that block is kept.
  shape.bytes = {shape.header.data(), std::min<size_t>(shape.header.size(), size)};
  if (shapeIndex < Cache::maxShape) Cache::cache_size[shapeIndex] = shape.size;  // the shape viewer reads it there
}

// The frame that a coded record gives for frame f: from the record in memory, or read from the
// archive into `owned` when only the header is in memory.
std::span<const uint8_t> frameBytes(const TShapeRecord& rec, bool cached, int32_t shapeType, int32_t f, MemBlock& owned) {
  if (cached) return GetShapeFrame(rec.bytes, rec.size, static_cast<int16_t>(f));
  // The returned span points into owned, which the caller must keep until the frame is drawn.
  uint16_t size = 0;
  Shapes::shapeFile->getFrame(static_cast<uint32_t>(shapeType), static_cast<uint32_t>(f), owned, size);
  return {owned.data(), std::min<size_t>(owned.size(), size)};
}

TDrawFlags withTranslucency(int16_t shapeType, TDrawFlags flags) {
  // The flag is only added, never taken away, so a caller can ask for blending on any shape.
  if (Shapes::gameShapes && hasTransparency(static_cast<uint16_t>(shapeType))) flags |= flagBit(transparency);
  return flags;
}

// Must run before drawCurrentShape, which reads the type and frame from Common rather than taking
// them as arguments.
void setCurrentShape() {
  Common::shapeType = static_cast<int16_t>(shapeOf(Common::shapeID));
  Common::shapeFrame = frameOf(Common::shapeID);
}

// The current shape at tile (x, y), lift lvl, straight onto the screen.
void drawCurrentShape(int16_t x, int16_t y, int16_t lvl) {
  ScreenAsBuffer onScreen;
  if (Common::shapeType < FIRST_OBJECT_SHAPE) {
    DrawCachedFloor(static_cast<uint16_t>(TILE_PIXELS * x), static_cast<uint16_t>(TILE_PIXELS * y),
                    static_cast<uint16_t>(Common::shapeType), static_cast<uint16_t>(Common::shapeFrame));
    return;
  }
  // Each level of lift moves the shape 4 pixels left and 4 up: lift 3 draws it 12 pixels away on
  // both axes. Ground tiles have returned above and ignore lift and rotation.
  const int lift = LIFT_PIXELS * lvl;
  DrawCachedShape(static_cast<int16_t>(TILE_PIXELS * x + REFERENCE_PIXEL - lift),
                  static_cast<int16_t>(TILE_PIXELS * y + REFERENCE_PIXEL - lift), Common::shapeType, Common::shapeFrame, 0,
                  isRotated(Common::shapeID) ? flagBit(rotated) : 0);
}

// Writes to the platform's screen directly, so it needs its own bounds check; points outside are
// dropped.
void boxPixel(int x, int y) {
  if (x >= 0 && x < BOX_EDGE_LIMIT && y >= 0 && y < BOX_EDGE_LIMIT) platform().screen()[y * SCREEN_W + x] = BOX_COLOUR;
}
}  // namespace

void LoadXFORM() {
  conWriteLn("Loading XFORM.TBL");
  TFlxFile xf("XFORM.TBL", 'F');
  // Record i goes to table i, the numbering that blendTable counts backwards from XFORM_LAST.
  for (uint32_t i = 0; i < XFORM_TABLES; ++i) xf.getInCheck(i, Shapes::xfTable[i], XFORM_TABLE_BYTES);
  xf.done();
}

void startShapes() {
  conWriteLn("Loading SHAPES.VGA");
  Shapes::shapeFile = std::make_unique<TFlxFile>("SHAPES.VGA", 'F');
  Assert(Shapes::shapeFile->getCount() >= MIN_SHAPE_RECORDS);
  LoadXFORM();
}

// May be called without a preceding startShapes, or twice. Afterwards records already in the cache
// can still be used, but nothing new is loaded.
void doneShapes() {
  if (Shapes::shapeFile) Shapes::shapeFile->done();
  Shapes::shapeFile.reset();
}

// True means that the whole record is in memory and its use was counted. False covers two cases:
// nothing was loaded, with size 0, or only the header was, with the full size set. Callers tell
// them apart by the record, not by the result. A cached record is a view into its slot and lasts
// no longer than the slot's block.
bool LoadInCache(int32_t shapeIndex, TShapeRecord& shape) {
  using namespace Cache;
  shape = TShapeRecord{};
  if (shapeIndex < 0 || !Shapes::shapeFile) return false;
  // The block decides whether a record is cached, not cache_size, which is also set for records of
  // which only the header was read.
  if (shapeIndex < maxShape && cache_shape[shapeIndex]) {
    shape.bytes = {cache_shape[shapeIndex].data(), static_cast<size_t>(cache_size[shapeIndex])};
    shape.size = cache_size[shapeIndex];
    countUse(shapeIndex);
    return true;
  }
  TFlxFile& f = *Shapes::shapeFile;
  const uint32_t size = f.getSize(static_cast<uint32_t>(shapeIndex));
  if (size == 0) return false;
  if (shapeIndex >= maxShape || size > static_cast<uint32_t>(LARGEST_CACHED)) {
    loadHeaderOnly(f, shapeIndex, shape);
    return false;
  }
  MemBlock block;
  uint32_t got = 0;
  f.getL(static_cast<uint32_t>(shapeIndex), block, got);
  if (!block || got == 0) return false;
  shape.size = static_cast<int32_t>(got);
  // The view is taken before the block moves into its slot, so it relies on the move leaving the
  // bytes at their address.
  shape.bytes = {block.data(), std::min<size_t>(block.size(), got)};
  cache_shape[shapeIndex] = std::move(block);
  cache_size[shapeIndex] = shape.size;
  cache_refs[shapeIndex] = 1;
  return true;
}

uint32_t CountFrames(int32_t shapeIndex) {
  if (shapeIndex < 0 || !Shapes::shapeFile) return 0;
  TFlxFile& f = *Shapes::shapeFile;
  // Ground records are plain squares one after another, so their size gives the count; object
  // records are counted by their offset table. Neither way changes the cache.
  if (shapeIndex < FIRST_OBJECT_SHAPE) return f.getSize(static_cast<uint32_t>(shapeIndex)) / TILE_FRAME_BYTES;
  MemBlock header;
  uint32_t size = 0;
  f.getHeader(static_cast<uint32_t>(shapeIndex), header, size);
  return codedFrameCount({header.data(), std::min<size_t>(header.size(), size)});
}

void DrawCachedFloor(uint16_t cx, uint16_t cy, uint16_t shapeType, uint16_t shapeFrame) {
  TShapeRecord rec;
  LoadInCache(shapeType, rec);
  // One past the frame's last byte: frame 2 ends at 3 * TILE_FRAME_BYTES.
  const uint64_t end = (static_cast<uint64_t>(shapeFrame) + 1) * TILE_FRAME_BYTES;
  const bool inRecord = end <= static_cast<uint64_t>(std::max(rec.size, 0));
  // A record with too many frames is only logged; a frame that lies within it is still drawn.
  const bool plausible = rec.size / TILE_FRAME_BYTES <= MAX_TILE_FRAMES;
  if (!inRecord || !plausible) {
    // A damaged ground tile is drawn on every tile that uses it: logged once per run.
    const std::string archive = Shapes::shapeFile ? Shapes::shapeFile->F.path().string() : std::string();
    AssertOnce(inRecord, archive, shapeType);
    AssertOnce(plausible, archive, shapeType);
  }
  if (end > rec.bytes.size()) return;  // not in the record, or only its header is in memory
  DrawFloor(cx, cy, rec.bytes.subspan(end - TILE_FRAME_BYTES).first<TILE_FRAME_BYTES>());
}

// Expects n of at least 1 and f from 0 to n - 1. A negative tick can give a negative frame, which
// the caller has to refuse.
int32_t animationFrame(uint8_t kind, int32_t f, int32_t n, int32_t a, int16_t cx, int16_t cy) {
  const int64_t fa = static_cast<int64_t>(f) + a;
  switch (kind) {
    case restThenRun: {
      // Rests on frame 0 for 11 of every n + 10 ticks, then runs once through the others, in a
      // phase given by its place.
      const int64_t g = mod(static_cast<int64_t>(a) + cx + 2 * f + 3 * cy, n + 10) - 10;
      // With n = 4 the cycle is 14 ticks: remainders 0 to 10 give frame 0, and 11, 12, 13 give
      // frames 1, 2, 3.
      return static_cast<int32_t>(g < 0 ? 0 : g);
    }
    case external:
      return f;
    case lastEight:
    case lastSix: {
      const int32_t m = std::min(kind == lastEight ? 8 : 6, n);
      // With n = 10 and the last eight, frames 0 and 1 are never shown: fa = 13 gives 2 + 13 % 8 =
      // 7. A shape with fewer frames than the group cycles through all of them.
      return static_cast<int32_t>(n - m + mod(fa, m));
    }
    case stayOnLast:
      return n - 1;
    case ownSixGroup: {
      const int32_t g = f / 6 * 6;
      // The last group may be short: with n = 8, frame 7 belongs to the group from 6, which cycles
      // through 8 % 6 = 2 frames. When n is a multiple of 6, g + 5 stays below n, so the division
      // by n % 6 = 0 is never reached.
      return static_cast<int32_t>(g + (g + 5 >= n ? mod(fa, n % 6) : mod(fa, 6)));
    }
    default:
      return static_cast<int32_t>(mod(fa, n));
  }
}

namespace {
// The frame of shapeType that DrawCachedShape draws at (cx, cy); empty when there is none.
std::span<const uint8_t> cachedFrame(int16_t cx, int16_t cy, int16_t shapeType, int16_t shapeFrame, int32_t animation,
                                     MemBlock& owned) {
  TShapeRecord rec;
  const bool cached = LoadInCache(shapeType, rec);
  const bool sized = sizeFieldMatches(rec);
  Assert(sized);
  if (!sized) return {};
  const int32_t n = static_cast<int32_t>(std::min<uint32_t>(codedFrameCount(rec.bytes), INT32_MAX));
  if (shapeFrame < 0 || shapeFrame >= n) return {};

  int32_t f = shapeFrame;
  const auto id = static_cast<uint16_t>(shapeType);
  if (animation != 0 && isAnimated(id)) f = animationFrame(getAnimationType(id), f, n, animation, cx, cy);
  Assert(f >= 0 && f < n);
  if (f < 0 || f >= n) return {};
  return frameBytes(rec, cached, shapeType, f, owned);
}
}  // namespace

int16_t DrawCachedShape(int16_t cx, int16_t cy, int16_t shapeType, int16_t shapeFrame, int32_t animation,
                        TDrawFlags flags) {
  MemBlock owned;
  const auto frame = cachedFrame(cx, cy, shapeType, shapeFrame, animation, owned);
  if (frame.empty()) return 0;
  return DrawShapeFrame(cx, cy, frame, withTranslucency(shapeType, flags));
}

bool CachedShapeCovers(int16_t cx, int16_t cy, int16_t shapeType, int16_t shapeFrame, int32_t animation,
                       TDrawFlags flags, int16_t px, int16_t py) {
  MemBlock owned;
  const auto frame = cachedFrame(cx, cy, shapeType, shapeFrame, animation, owned);
  return !frame.empty() && ShapeFrameCovers(cx, cy, frame, flags, px, py);
}

void DrawVideoShape(int16_t x, int16_t y, int16_t lvl) {
  setCurrentShape();
  drawCurrentShape(x, y, lvl);
}

// The order of drawing gives the depth: the base box and the rear edge come first, then the shape
// over them, then the top box and the three front edges over the shape.
void DrawShapeBox(int16_t x, int16_t y, int16_t lvl) {
  setCurrentShape();
  if (Common::shapeType < FIRST_OBJECT_SHAPE) {
    DrawBox(static_cast<int16_t>(TILE_PIXELS * x - 1), static_cast<int16_t>(TILE_PIXELS * y - 1), TILE_PIXELS + 2,
            TILE_PIXELS + 2, BOX_COLOUR);
    drawCurrentShape(x, y, lvl);
    return;
  }
  const auto id = static_cast<uint16_t>(Common::shapeID);
  int sx = getShapeSizeX(id), sy = getShapeSizeY(id);
  const int sz = getShapeSizeZ(id);
  // A rotated shape is drawn mirrored about its diagonal, so its footprint changes sides too.
  if (isRotated(Common::shapeID)) std::swap(sx, sy);
  const int z = lvl;
  // The base box around the footprint, at the lift of the shape's base.
  const int bx = TILE_PIXELS * (x - sx) - 1 - LIFT_PIXELS * z, by = TILE_PIXELS * (y - sy) - 1 - LIFT_PIXELS * z;
  const int bw = TILE_PIXELS * sx + 10, bh = TILE_PIXELS * sy + 10;
  DrawBox(static_cast<int16_t>(bx), static_cast<int16_t>(by), static_cast<int16_t>(bw), static_cast<int16_t>(bh),
          BOX_COLOUR);
  // The height edge behind the shape first, so that the shape covers it.
  if (sz > 0)
    for (int t = LIFT_PIXELS * z; t < LIFT_PIXELS * (z + sz); ++t)
      boxPixel(TILE_PIXELS * (x - sx) - 2 - t, TILE_PIXELS * (y - sy) - 2 - t);
  drawCurrentShape(x, y, lvl);
  if (sz <= 0) return;
  // The top box is the base box moved by the height: 3 levels put it 12 pixels further left and
  // up.
  const int up = LIFT_PIXELS * sz;
  DrawBox(static_cast<int16_t>(bx - up), static_cast<int16_t>(by - up), static_cast<int16_t>(bw),
          static_cast<int16_t>(bh), BOX_COLOUR);
  // Each t is one diagonal step up an edge: with z = 1 and sz = 2 it runs from 4 to 10.
  for (int t = LIFT_PIXELS * z; t <= LIFT_PIXELS * (z + sz) - 2; ++t) {
    const int px = TILE_PIXELS * x + REFERENCE_PIXEL - t, py = TILE_PIXELS * y + REFERENCE_PIXEL - t;
    if (px < 0 || px >= BOX_EDGE_LIMIT || py < 0 || py >= BOX_EDGE_LIMIT) continue;
    boxPixel(px, py);
    // The distance is the box height less one, bh - 1, which leads from the bottom right corner to
    // the top right one; the next line does the same with the width for the bottom left.
    boxPixel(px, py - (TILE_PIXELS * sy + 9));
    boxPixel(px - (TILE_PIXELS * sx + 9), py);
  }
}
