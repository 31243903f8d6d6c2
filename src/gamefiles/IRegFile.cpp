#include "gamefiles/IRegFile.h"

#include <cstring>

#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/U7Files.h"

namespace {
constexpr uint32_t STATE_POS_SHIFT = 24;
constexpr uint32_t STATE_POSITION_MASK = (1u << STATE_POS_SHIFT) - 1;
constexpr uint8_t FIRST_BLOCK_DATA = 2;  // after the next link
constexpr uint8_t FIRST_BLOCK_BYTES = 6;  // entry bytes 1..6 of a 6-byte item
constexpr uint8_t SECOND_BLOCK_AT = 4;    // entry byte 5 is data[4]
constexpr uint8_t THIRD_BLOCK_AT = 10;    // entry byte 11

std::string itemNodeName() { return U7Files::gamedatDir + "ITEMNODE.DAT"; }

bool allowedLength(uint8_t len, bool inner) {
  return len == ITEM6 || len == ITEM12 || len == ITEM18 || len == (inner ? END_OF_CONTENT : END_OF_CHUNK);
}

uint8_t chunkIndex(uint8_t chkX, uint8_t chkY) { return static_cast<uint8_t>(chkY * CHUNKS_PER_ROW + chkX); }
}  // namespace

// ---- Module

void IRegFile::reset() { itemNode = {}; }

void UpdateNode() {
  DosFile f = DosFile::open(itemNodeName(), DosFile::Mode::readWrite);
  f.write(&IRegFile::itemNode, sizeof IRegFile::itemNode);
  f.close();
}

void startIRegFile() {
  conWriteLn("Loading ITEMNODE.DAT");
  DosFile f = DosFile::open(itemNodeName(), DosFile::Mode::readOnly);
  IRegFile::itemNode = {};
  size_t got = f.readSome(&IRegFile::itemNode, sizeof IRegFile::itemNode);
  Assert(got == sizeof IRegFile::itemNode);
  f.close();
}

// ---- Opening

void TIRegFile::startWalk() {
  broken_ = false;
  endLogged_ = false;
  steps_ = 0;
}

void TIRegFile::noteBufferSize() {
  bufSize_ = F.size();
  // A walk visits each item's first block once and each container's again at the end of its
  // contents, so no sound walk comes near twice the number of blocks.
  maxSteps_ = static_cast<uint32_t>(2 * (bufSize_ / BUF_BLOCK) + 2);
}

void TIRegFile::openBuffer(TRegionNodes* nodes) {
  F = DosFile::open(U7Files::gamedatDir + "U7IBUF.DAT", DosFile::Mode::readWrite);
  InBuf = nodes;
  pos = 0;
  lastRef = beforeRef = 0;
  at_ = 0;
  startWalk();
  noteBufferSize();
}

void TIRegFile::init(TRegionID regionID) {
  if (regionID == NO_REGION) {
    initIBuf();
    return;
  }
  for (auto& slot : IRegFile::itemNode.regionIDs) {
    if (slot != regionID) continue;
    openBuffer(&IRegFile::itemNode.regions[&slot - IRegFile::itemNode.regionIDs]);
    at_ = (*InBuf)[0][0];
    return;
  }
  initReg(regionID);
}

void TIRegFile::initReg(TRegionID regionID) {
  F = DosFile::open(U7Files::gamedatDir + "U7IREG" + IntToHex(regionID, 2), DosFile::Mode::readWrite);
  InBuf = nullptr;
  pos = 0;
  lastRef = beforeRef = 0;
  startWalk();
}

void TIRegFile::initIBuf() { openBuffer(&IRegFile::itemNode.regions[0]); }

void TIRegFile::done() {
  F.close();
  InBuf = nullptr;
}

// ---- Reading

uint8_t TIRegFile::readOuter(TRegItem& item) { return isBuffer() ? readBufEntry(item, false) : readFileEntry(item, false); }

uint8_t TIRegFile::readInner(TRegItem& item) { return isBuffer() ? readBufEntry(item, true) : readFileEntry(item, true); }

uint8_t TIRegFile::endOfChunk(TRegItem& item) {
  item = {};
  ++pos;
  broken_ = false;
  steps_ = 0;
  if (isBuffer()) {
    lastRef = 0;
    at_ = (*InBuf)[pos / CHUNKS_PER_ROW][pos % CHUNKS_PER_ROW];
  }
  return END_OF_CHUNK;
}

// After a failed check: the marker that ends the walk the caller is in.
uint8_t TIRegFile::endWalk(TRegItem& item, bool inner) {
  if (!inner) return endOfChunk(item);
  broken_ = true;
  item = {};
  item.len = END_OF_CONTENT;
  return END_OF_CONTENT;
}

uint8_t TIRegFile::readFileEntry(TRegItem& item, bool inner) {
  item = {};
  if (broken_) return endWalk(item, inner);
  uint8_t len = 0;
  if (F.readSome(&len, 1) != 1) {
    // The file ends before its 256th chunk: reported once, then every read gives end markers.
    if (!endLogged_) Assert(false);
    endLogged_ = true;
    return endWalk(item, inner);
  }
  Assert(allowedLength(len, inner));
  if (!allowedLength(len, inner)) return endWalk(item, inner);
  if (len == END_OF_CHUNK) {
    endOfChunk(item);
    if (pos == 0) Assert(F.pos() == F.size());
    return END_OF_CHUNK;
  }
  item.len = len;
  if (len == END_OF_CONTENT) return END_OF_CONTENT;
  if (F.readSome(item.data, len) != len) {
    Assert(false);
    endLogged_ = true;
    return endWalk(item, inner);
  }
  return len;
}

// A block inside the buffer; anything else is a failed check.
bool TIRegFile::readBlock(TReferent ref, TBufBlock& blk) {
  if (ref != 0 && ref % BUF_BLOCK == 0 && uint64_t(ref) + BUF_BLOCK > bufSize_) noteBufferSize();
  bool valid = ref != 0 && ref % BUF_BLOCK == 0 && uint64_t(ref) + BUF_BLOCK <= bufSize_;
  Assert(valid);
  if (!valid) return false;
  F.seek(ref);
  F.read(&blk, sizeof blk);
  return true;
}

bool TIRegFile::countStep() {
  bool sound = ++steps_ <= maxSteps_;
  Assert(sound);  // more visits than blocks: the references form a cycle
  return sound;
}

uint8_t TIRegFile::readBufEntry(TRegItem& item, bool inner) {
  item = {};
  if (broken_) return endWalk(item, inner);
  beforeRef = lastRef;
  lastRef = static_cast<TReferent>(at_);
  uint8_t len = 0;
  // Blocks of shapes that have no game-item entry are not items: pass over them.
  while (lastRef != 0) {
    if (!readBlock(lastRef, block) || !countStep()) return endWalk(item, inner);
    len = getRegItemSize(block.shape.shapeID);
    if (len != 0) break;
    beforeRef = lastRef;
    lastRef = block.next;
    at_ = lastRef;
  }
  if (lastRef == 0) return inner ? endOfContents(item) : endOfChunk(item);
  if (!assembleBufItem(item, len)) return endWalk(item, inner);
  return len;
}

// The item whose first block is in `block`, its data bytes gathered from its blocks; the cursor
// moves to its first contained item when it has contents, else to the next item.
bool TIRegFile::assembleBufItem(TRegItem& item, uint8_t len) {
  item.len = len;
  std::memcpy(item.data, block.raw + FIRST_BLOCK_DATA, FIRST_BLOCK_BYTES);
  at_ = block.next;
  if (len == ITEM6) return true;
  TBufBlock second;
  if (!readBlock(block.extra12, second)) return false;
  std::memcpy(item.data + SECOND_BLOCK_AT, second.raw, sizeof second.raw);
  if (len == ITEM18) {
    TBufBlock third;
    if (!readBlock(second.extra18, third)) return false;
    std::memcpy(item.data + THIRD_BLOCK_AT, third.raw, sizeof third.raw);
    return true;
  }
  if (isContainer(block.shape.shapeID) && second.info12.content != 0) at_ = second.info12.content;
  return true;
}

// The last item of some contents has been read: its parent leads back to the container, whose
// next item is where the reading goes on.
uint8_t TIRegFile::endOfContents(TRegItem& item) {
  TReferent container = block.shape.parent();
  lastRef = container;
  at_ = container;
  if (!readBlock(container, block) || !countStep()) return endWalk(item, true);
  at_ = block.next;
  item.len = END_OF_CONTENT;
  return END_OF_CONTENT;
}

bool TIRegFile::hasContent(const TRegItem& item) const {
  return item.len == ITEM12 && isContainer(item.shapeID) && item.info12.content != 0;
}

void TIRegFile::skipItem() {
  TRegItem item;
  uint8_t len = readInner(item);
  Assert(len != END_OF_CONTENT);
  if (hasContent(item)) skipContent();
}

void TIRegFile::skipContent() {
  if (isBuffer()) {
    at_ = block.next;  // `block` still holds the container read last
    return;
  }
  // Nested contents are counted, not recursed into, so that no file can exhaust the stack.
  TRegItem item;
  for (uint32_t depth = 1; depth > 0;) {
    if (readInner(item) == END_OF_CONTENT) {
      --depth;
    } else if (hasContent(item)) {
      ++depth;
    }
  }
}

void TIRegFile::jumpEndContent() {
  if (!isBuffer()) {
    skipContent();
    uint64_t at = F.pos();
    if (at > 0) F.seek(at - 1);  // onto the end-of-contents marker
    return;
  }
  TRegItem item;
  while (at_ != 0) {
    if (readInner(item) == END_OF_CONTENT) break;
    if (hasContent(item)) skipContent();
  }
}

void TIRegFile::getContent(TItemContent& content) {
  content = {};
  if (isBuffer()) {
    content.ref = static_cast<TReferent>(at_);
    return;
  }
  uint64_t start = F.pos();
  skipContent();
  uint64_t end = F.pos();
  if (end <= start) return;
  content.bytes = getmem(static_cast<uint32_t>(std::min<uint64_t>(end - start, UINT32_MAX)));
  if (!content.bytes) return;
  F.seek(start);
  F.read(content.bytes.data(), content.bytes.size());
}

// ---- Navigation

void TIRegFile::restart() {
  pos = 0;
  startWalk();
  if (isBuffer()) {
    lastRef = 0;
    at_ = (*InBuf)[0][0];
  } else {
    F.seek(0);
  }
}

void TIRegFile::jumpToChunk(uint8_t chkX, uint8_t chkY) {
  Assert(chkX < CHUNKS_PER_ROW && chkY < CHUNKS_PER_ROW);
  chkX %= CHUNKS_PER_ROW;
  chkY %= CHUNKS_PER_ROW;
  uint8_t target = chunkIndex(chkX, chkY);
  if (isBuffer()) {
    pos = target;
    at_ = (*InBuf)[chkY][chkX];
    lastRef = 0;
    startWalk();
    return;
  }
  if (target < pos) restart();
  TRegItem item;
  while (pos != target) {
    if (readOuter(item) != END_OF_CHUNK && hasContent(item)) skipContent();
  }
}

void TIRegFile::jumpToRef(TReferent ref) {
  if (!isBuffer()) return;
  Assert(ref % BUF_BLOCK == 0);
  at_ = ref;
  lastRef = 0;
  pos = 255;  // the end of this list moves on to chunk 0
  startWalk();
}

uint32_t TIRegFile::position() { return isBuffer() ? at_ : static_cast<uint32_t>(F.pos()); }

void TIRegFile::setPosition(uint32_t at) {
  if (isBuffer()) {
    at_ = at;
  } else {
    F.seek(at);
  }
}

uint32_t TIRegFile::saveState() {
  uint32_t at = position();
  Assert(at <= STATE_POSITION_MASK);
  return (at & STATE_POSITION_MASK) | uint32_t(pos) << STATE_POS_SHIFT;
}

void TIRegFile::restoreState(uint32_t state) {
  pos = static_cast<uint8_t>(state >> STATE_POS_SHIFT);
  setPosition(state & STATE_POSITION_MASK);
  startWalk();
}

void TIRegFile::backItem(const TRegItem& item) {
  if (isBuffer()) {
    if (item.len == END_OF_CONTENT) {
      at_ = 0;
    } else {
      at_ = lastRef;
      lastRef = beforeRef;
    }
  } else {
    uint64_t back = item.len <= END_OF_CONTENT ? 1 : uint64_t(item.len) + 1;
    uint64_t at = F.pos();
    F.seek(at >= back ? at - back : 0);
  }
  if (item.len == END_OF_CHUNK) --pos;
}

bool TIRegFile::findChunkItem(uint8_t x, uint8_t y, TRegItem& item) {
  while (readOuter(item) != END_OF_CHUNK) {
    if (item.X == x && item.Y == y) return true;
    if (hasContent(item)) skipContent();
  }
  return false;
}
