#include "gamefiles/IRegFile.h"

#include <algorithm>
#include <cstring>

#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/Journal.h"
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

// The slot of the item buffer that holds region (the first that names it), -1 for none.
int bufferSlot(TRegionID region) {
  for (int i = 0; i < 4; ++i)
    if (IRegFile::itemNode.regionIDs[i] == region) return i;
  return -1;
}
}  // namespace

// ---- Module

void IRegFile::reset() { itemNode = {}; }

namespace {
void writeItemNode(const TItemNodes& node) { replaceFile(itemNodeName(), &node, sizeof node); }

// The directory in memory changes only once the file holds the change, so that the two never
// disagree after a failed write.
void commitNode(const TItemNodes& node) {
  writeItemNode(node);
  IRegFile::itemNode = node;
}
}  // namespace

void UpdateNode() { writeItemNode(IRegFile::itemNode); }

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
  int slot = bufferSlot(regionID);
  if (slot < 0) {
    initReg(regionID);
    return;
  }
  openBuffer(&IRegFile::itemNode.regions[slot]);
  at_ = (*InBuf)[0][0];
}

void TIRegFile::initReg(TRegionID regionID) {
  F = DosFile::open(U7Files::gamedatDir + "U7IREG" + IntToHex(regionID, 2), DosFile::Mode::readWrite);
  InBuf = nullptr;
  pos = 0;
  filePos_ = 0;
  ahead_.clear();
  chunkStart_.assign(1, 0);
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

// Read-ahead of this size (a U7IREG file of a crowded region is a few hundred KB).
constexpr size_t READ_AHEAD = 16384;

size_t TIRegFile::fileReadOn(void* buf, size_t n) {
  if (!chunkStartsValid()) chunkStart_.assign(1, 0);  // something was written: known again as walks pass
  if (n > READ_AHEAD / 2) {
    F.seek(filePos_);
    const size_t got = F.readSome(buf, n);
    filePos_ += got;
    return got;
  }
  if (!chunkStartsValid() || filePos_ < aheadAt_ || filePos_ + n > aheadAt_ + ahead_.size()) {
    ahead_.resize(READ_AHEAD);
    F.seek(filePos_);
    ahead_.resize(F.readSome(ahead_.data(), ahead_.size()));
    aheadAt_ = filePos_;
    aheadSerial_ = F.openSerial();
    aheadWrites_ = DosFiles::writeCount();
  }
  const size_t from = static_cast<size_t>(filePos_ - aheadAt_);
  const size_t got = std::min(n, ahead_.size() - from);
  std::memcpy(buf, ahead_.data() + from, got);
  filePos_ += got;
  return got;
}

void TIRegFile::fileReadAll(void* buf, size_t n) {
  F.seek(filePos_);
  F.read(buf, n);
  filePos_ += n;
}

uint8_t TIRegFile::readFileEntry(TRegItem& item, bool inner) {
  item = {};
  if (broken_) return endWalk(item, inner);
  uint8_t len = 0;
  if (fileRead(&len, 1) != 1) {
    // The file ends before its 256th chunk: reported once, then every read gives end markers.
    if (!endLogged_) Assert(false);
    endLogged_ = true;
    return endWalk(item, inner);
  }
  Assert(allowedLength(len, inner));
  if (!allowedLength(len, inner)) return endWalk(item, inner);
  if (len == END_OF_CHUNK) {
    endOfChunk(item);
    if (pos == 0) Assert(filePos_ == F.size());
    if (pos != 0 && pos == chunkStart_.size() && chunkStartsValid()) chunkStart_.push_back(static_cast<uint32_t>(filePos_));
    return END_OF_CHUNK;
  }
  item.len = len;
  if (len == END_OF_CONTENT) return END_OF_CONTENT;
  if (fileRead(item.data, len) != len) {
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
    if (filePos_ > 0) --filePos_;  // onto the end-of-contents marker
    return;
  }
  // Along the next links to the last block of the list, whatever its shape: reads would pass
  // over a last block that is no item and leave the contents, so that an entry appended after
  // them would land behind the container.
  while (at_ != 0 && countStep()) {
    TBufBlock last;
    if (!readBlock(static_cast<TReferent>(at_), last)) break;
    beforeRef = lastRef;
    lastRef = static_cast<TReferent>(at_);
    block = last;
    at_ = last.next;
  }
}

void TIRegFile::getContent(TItemContent& content) {
  content = {};
  if (isBuffer()) {
    content.ref = static_cast<TReferent>(at_);
    handedOut_ = content.ref;
    return;
  }
  uint64_t start = filePos_;
  skipContent();
  uint64_t end = filePos_;
  if (end <= start) return;
  content.bytes = getmem(static_cast<uint32_t>(std::min<uint64_t>(end - start, UINT32_MAX)));
  if (!content.bytes) return;
  filePos_ = start;
  fileReadAll(content.bytes.data(), content.bytes.size());
}

bool TIRegFile::copyContent(std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (isBuffer()) {
    const bool whole = treeBytes(static_cast<TReferent>(at_), bytes);
    skipContent();
    if (!whole) bytes.clear();
    return whole;
  }
  if (broken_) return false;
  const uint64_t start = filePos_;
  skipContent();
  const uint64_t end = filePos_;
  if (broken_ || end <= start) return false;
  bytes.resize(static_cast<size_t>(end - start));
  filePos_ = start;
  fileReadAll(bytes.data(), bytes.size());
  return true;
}

// ---- Navigation

void TIRegFile::restart() {
  pos = 0;
  startWalk();
  if (isBuffer()) {
    lastRef = 0;
    at_ = (*InBuf)[0][0];
  } else {
    filePos_ = 0;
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

uint32_t TIRegFile::position() { return isBuffer() ? at_ : static_cast<uint32_t>(filePos_); }

void TIRegFile::setPosition(uint32_t at) {
  if (isBuffer()) {
    at_ = at;
  } else {
    filePos_ = at;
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
    filePos_ = filePos_ >= back ? filePos_ - back : 0;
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

// ==== Editing
//
// File form: every change builds the new file beside the old one and puts it in its place once
// it is complete (FileReplacement), so that an interruption leaves either version.
// Buffer form: the writes of a change are ordered so that no list ever links a block that is
// free or not yet written: blocks are taken from the free list first (ITEMNODE.DAT), then
// written, then linked; an item is unlinked before its blocks are freed. An interruption between
// two steps can only leave blocks that no list and no free list holds.

namespace {
constexpr uint32_t FIRST_CONTENT_POS = 1;     // buffer cursor after insertEndContainer
constexpr uint8_t SHAPE_BYTES = 4;            // X, Y, shapeID: the data of every first block
constexpr uint8_t INFO18_BYTES = 6;           // entry bytes 5..10 in the second block of 18
constexpr uint8_t CONTAINER_ENTRY = 1 + ITEM12;  // a container's entry with its length byte
constexpr uint8_t CONTENT_AT = offsetof(TRegItem, info12);  // in an entry's bytes, length byte first
constexpr uint16_t CONTENT_MARK = 1;          // content field of a file-form container whose
                                              // first entry has X, Y 0
constexpr uint32_t COPY_BLOCK = 32768;
static_assert(CONTENT_AT == 5);

bool isContainer12(const TRegItem& item) { return item.len == ITEM12 && isContainer(item.shapeID); }
size_t blocksOf(uint8_t len) { return len / ITEM6; }
bool holdsEntries(const TItemContent& content) { return content.ref != 0 || content.bytes.size() > 1; }

// The entry as a U7IREG file stores it: the record's own bytes, length byte first.
std::vector<uint8_t> entryBytes(const TRegItem& item) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&item);
  return std::vector<uint8_t>(bytes, bytes + 1 + std::min(item.len, MAX_ENTRY_LEN));
}

// File form: a container with contents has a nonzero content field; the game keeps the X, Y of
// the first contained entry there, which the editors set to 0.
uint16_t contentMark(std::span<const uint8_t> contents) {
  uint16_t xy = static_cast<uint16_t>(contents[1] | contents[2] << 8);
  return xy != 0 ? xy : CONTENT_MARK;
}

// An entry that the item files can hold: 6, 12 or 18 bytes, the length of its shape's class.
bool storableEntry(const TRegItem& item) {
  return (item.len == ITEM6 || item.len == ITEM12 || item.len == ITEM18) && getRegItemSize(item.shapeID) == item.len;
}

uint8_t chunkOfPlace(const TRegItem& item) { return chunkIndex(item.X >> 4, item.Y >> 4); }
}  // namespace

const char* editResultText(TEditResult result) {
  switch (result) {
    case editDone:
      return "";
    case editBufferFull:
      return "Item buffer full";
    case editNotFound:
      return "Item not found";
    case editRefused:
      return "Item files do not allow this";
  }
  return "";
}

// ---- Operations at the cursor

TEditResult TIRegFile::insertItem(TRegItem& item, TItemContent* content) {
  bool sound = storableEntry(item);
  Assert(sound);  // a length the readers would not take, or that the buffer would read otherwise
  if (!sound) return editRefused;
  std::span<const uint8_t> bytes;
  TReferent attached = 0;
  if (content && holdsEntries(*content)) {
    if (content->ref != 0) {
      attached = content->ref;
    } else {
      bytes = content->bytes.span();
    }
  }
  TEditResult done = insertTree(item, bytes, attached);
  if (done == editDone && content) *content = {};
  return done;
}

TEditResult TIRegFile::insertTree(TRegItem& item, std::span<const uint8_t> contents, TReferent attached) {
  bool carries = !contents.empty() || attached != 0;
  Assert(!carries || isContainer12(item));  // contents after any other entry would read as its siblings
  if (carries && !isContainer12(item)) return editRefused;
  return isBuffer() ? insertBufItem(item, contents, attached) : insertFileItem(item, contents, attached);
}

TEditResult TIRegFile::insertEndContainer() { return isBuffer() ? insertBufEnd() : insertFileEnd(); }

TEditResult TIRegFile::changeItem(TRegItem& item) {
  bool sound = item.len == ITEM6 || item.len == ITEM12 || item.len == ITEM18;
  Assert(sound);
  if (!sound) return editRefused;
  return isBuffer() ? changeBufItem(item) : changeFileItem(item);
}

TEditResult TIRegFile::deleteItem() { return isBuffer() ? deleteBufItem() : deleteFileItem(); }

TEditResult TIRegFile::deleteContent() {
  if (isBuffer()) return deleteBufContent();
  skipContent();
  return editDone;
}

// ---- The buffer's blocks

bool TIRegFile::blockInside(uint32_t ref) const {
  return ref != 0 && ref % BUF_BLOCK == 0 && uint64_t(ref) + BUF_BLOCK <= bufSize_;
}

void TIRegFile::writeBlock(TReferent ref, const TBufBlock& blk) {
  F.seek(ref);
  F.write(&blk, sizeof blk);
}

size_t TIRegFile::slotOfCursor() const { return static_cast<size_t>(InBuf - IRegFile::itemNode.regions); }

void TIRegFile::setChunkHead(size_t slot, uint8_t chunk, TReferent value) {
  TItemNodes next = IRegFile::itemNode;
  next.regions[slot][chunk / CHUNKS_PER_ROW][chunk % CHUNKS_PER_ROW] = value;
  commitNode(next);
}

void TIRegFile::setLink(const TLink& link, TReferent value) {
  if (link.word == 0) {
    setChunkHead(slotOfCursor(), pos, value);
    return;
  }
  u16le word;
  word = value;
  F.seek(link.word);
  F.write(&word, sizeof word);
  F.sync();
}

// Blocks from the front of the free list, in its order; the directory gives them up before
// anything is written into them, so that the free list never runs through a written block.
TEditResult TIRegFile::takeBlocks(size_t count, std::vector<TReferent>& refs) {
  refs.clear();
  if (count > IRegFile::itemNode.countFree) return editBufferFull;
  std::vector<bool> taken(bufSize_ / BUF_BLOCK + 1);
  TReferent at = IRegFile::itemNode.firstFree;
  while (refs.size() < count) {
    bool sound = blockInside(at) && !taken[at / BUF_BLOCK];
    Assert(sound);  // the free list leaves the buffer or runs in a circle
    if (!sound) {
      refs.clear();
      return editRefused;
    }
    taken[at / BUF_BLOCK] = true;
    refs.push_back(at);
    TBufBlock blk;
    readBlock(at, blk);
    at = blk.next;
  }
  if (count == 0) return editDone;
  TItemNodes next = IRegFile::itemNode;
  next.firstFree = at;
  next.countFree = static_cast<uint16_t>(next.countFree - count);
  commitNode(next);
  return editDone;
}

// Gives blocks that no list links any more back to the front of the free list, the first of
// refs first, so that the last one is the first to be taken again. Their links are written and
// on disk before the directory names them.
void TIRegFile::freeBlocks(const std::vector<TReferent>& refs) {
  if (refs.empty()) return;
  TReferent front = IRegFile::itemNode.firstFree;
  for (TReferent ref : refs) {
    u16le link;
    link = front;
    F.seek(ref);
    F.write(&link, sizeof link);
    front = ref;
  }
  F.sync();
  TItemNodes next = IRegFile::itemNode;
  next.firstFree = front;
  next.countFree = static_cast<uint16_t>(next.countFree + refs.size());
  commitNode(next);
}

TReferent TIRegFile::newBufBlock(const TBufBlock& blk) {
  Assert(isBuffer());
  std::vector<TReferent> refs;
  if (!isBuffer() || takeBlocks(1, refs) != editDone) return 0;
  writeBlock(refs[0], blk);
  F.sync();
  return refs[0];
}

void TIRegFile::delBufBlock(TReferent ref) {
  bool sound = isBuffer() && blockInside(ref);
  Assert(sound);
  if (sound) freeBlocks({ref});
}

TReferent TIRegFile::newBufItem(const TRegItem& item, TReferent next) {
  bool sound = isBuffer() && storableEntry(item);
  Assert(sound);
  std::vector<TPlanned> plan;
  if (!sound || !planTree(item, {}, true, plan) || buildTree(plan, next, 0, 0) != editDone) return 0;
  return plan[0].first;
}

// ---- Buffer lists

// The link that points at startPos (the item at the cursor, 0 at the end of a list, 1 after
// insertEndContainer), from what the cursor read last: the chunk's entry when nothing was read
// in this list, else the next link of the item read last, or the content link of the container
// read last. A cursor whose last read does not lead to startPos has no link to change.
bool TIRegFile::findLink(uint32_t startPos, TLink& link) {
  link = {};
  if (lastRef == 0) {
    bool sound = startPos != FIRST_CONTENT_POS && (*InBuf)[pos / CHUNKS_PER_ROW][pos % CHUNKS_PER_ROW] == startPos;
    Assert(sound);
    return sound;
  }
  TBufBlock last;
  if (!readBlock(lastRef, last)) return false;
  if (startPos != FIRST_CONTENT_POS && last.next == startPos) {
    link.word = lastRef;
    link.container = containerOf(lastRef);
    if (link.container == 0 && startPos != 0) link.container = containerOf(static_cast<TReferent>(startPos));
    return true;
  }
  TBufBlock second;
  uint32_t first = startPos == FIRST_CONTENT_POS ? 0 : startPos;
  bool holder = getRegItemSize(last.shape.shapeID) == ITEM12 && isContainer(last.shape.shapeID) &&
                blockInside(last.extra12) && readBlock(last.extra12, second) && second.info12.content == first;
  Assert(holder);
  if (!holder) return false;
  link.word = last.extra12;
  link.container = lastRef;
  return true;
}

// The container whose contents hold the item at ref, found through the item's parent bytes
// and confirmed by its contents list; 0 for an item at chunk level.
TReferent TIRegFile::containerOf(TReferent ref) {
  TBufBlock blk, holder, second;
  if (!blockInside(ref)) return 0;
  readBlock(ref, blk);
  TReferent parent = blk.shape.parent();
  if (!blockInside(parent)) return 0;
  readBlock(parent, holder);
  if (getRegItemSize(holder.shape.shapeID) != ITEM12 || !isContainer(holder.shape.shapeID) ||
      !blockInside(holder.extra12))
    return 0;
  readBlock(holder.extra12, second);
  uint32_t steps = 0;
  for (TReferent at = second.info12.content; blockInside(at) && steps++ <= maxSteps_; at = blk.next) {
    if (at == ref) return parent;
    readBlock(at, blk);
  }
  return 0;
}

// Walks a list (or only its first item) and every list inside it, depth first. A block outside
// the buffer or met twice ends the walk as a failure; keep names contents not to enter.
bool TIRegFile::walkTree(TReferent first, bool oneItem, TReferent keep, const TWalkVisit& visit) {
  std::vector<bool> seen(bufSize_ / BUF_BLOCK + 1);
  auto claim = [&](uint32_t ref, TBufBlock& blk) {
    bool sound = blockInside(ref) && !seen[ref / BUF_BLOCK];
    Assert(sound);
    if (!sound) return false;
    seen[ref / BUF_BLOCK] = true;
    return readBlock(static_cast<TReferent>(ref), blk);
  };
  std::vector<TBufVisit> open;  // the containers whose contents are being walked
  TReferent at = first;
  for (;;) {
    while (at != 0) {
      TBufVisit v;
      v.ref = at;
      if (!claim(at, v.first)) return false;
      v.len = getRegItemSize(v.first.shape.shapeID);
      if (v.len >= ITEM12 && !claim(v.first.extra12, v.second)) return false;
      if (v.len == ITEM18 && !claim(v.second.extra18, v.third)) return false;
      TReferent inside = v.len == ITEM12 && isContainer(v.first.shape.shapeID) ? v.second.info12.content : 0;
      v.opens = inside != 0 && inside != keep;
      visit(TWalkStep::item, v);
      if (v.opens) {
        open.push_back(v);
        at = inside;
      } else {
        at = oneItem && open.empty() ? 0 : v.first.next;
      }
    }
    visit(TWalkStep::endOfList, TBufVisit{});
    if (open.empty()) return true;
    TBufVisit left = open.back();
    open.pop_back();
    visit(TWalkStep::leaveContainer, left);
    at = oneItem && open.empty() ? 0 : left.first.next;
  }
}

// Every block of the tree in the order in which the items are freed: the third, (the contents,)
// the second, then the first block of each.
bool TIRegFile::treeBlocks(TReferent first, bool oneItem, TReferent keep, std::vector<TReferent>& blocks) {
  blocks.clear();
  return walkTree(first, oneItem, keep, [&](TWalkStep step, const TBufVisit& v) {
    if (step == TWalkStep::endOfList || (step == TWalkStep::item && v.opens)) return;
    if (v.len == ITEM18) blocks.push_back(v.second.extra18);
    if (v.len >= ITEM12) blocks.push_back(v.first.extra12);
    blocks.push_back(v.ref);
  });
}

// A list and the lists inside it as the entries of a U7IREG file, with the end marker of each
// list. A container's content link is nonzero exactly when it has contents, as the file form
// wants it. A block of a shape without game-item entry keeps its bytes in a 6-byte entry.
bool TIRegFile::treeBytes(TReferent first, std::vector<uint8_t>& bytes) {
  bytes.clear();
  return walkTree(first, false, 0, [&](TWalkStep step, const TBufVisit& v) {
    if (step == TWalkStep::endOfList) bytes.push_back(END_OF_CONTENT);
    if (step != TWalkStep::item) return;
    TRegItem entry{};
    entry.len = v.len == 0 ? ITEM6 : v.len;
    std::memcpy(entry.data, v.first.raw + FIRST_BLOCK_DATA, FIRST_BLOCK_BYTES);
    if (entry.len >= ITEM12)
      std::memcpy(entry.data + SECOND_BLOCK_AT, v.second.raw, entry.len == ITEM12 ? sizeof v.second.raw : INFO18_BYTES);
    if (entry.len == ITEM18) std::memcpy(entry.data + THIRD_BLOCK_AT, v.third.raw, sizeof v.third.raw);
    std::vector<uint8_t> e = entryBytes(entry);
    bytes.insert(bytes.end(), e.begin(), e.end());
  });
}

// The new item and the contents given as file-form bytes, as a tree. forBuffer: every entry
// must be one that the buffer reads back as stored (its shape's length, or a 6-byte entry of a
// shape without game-item entry, which the buffer keeps as a block that is no item).
bool TIRegFile::planTree(const TRegItem& top, std::span<const uint8_t> contents, bool forBuffer,
                         std::vector<TPlanned>& plan) {
  plan.assign(1, TPlanned{});
  plan[0].item = top;
  if (contents.empty()) return true;
  std::vector<int> open{0}, last{-1};  // the open lists: their container, their last entry so far
  size_t at = 0;
  while (!open.empty()) {
    if (at >= contents.size()) return false;
    uint8_t len = contents[at];
    if (len == END_OF_CONTENT) {
      open.pop_back();
      last.pop_back();
      ++at;
      continue;
    }
    if ((len != ITEM6 && len != ITEM12 && len != ITEM18) || at + 1 + len > contents.size()) return false;
    TPlanned p;
    p.item.len = len;
    std::memcpy(p.item.data, &contents[at + 1], len);
    at += 1 + len;
    uint8_t wants = getRegItemSize(p.item.shapeID);
    if (forBuffer && wants != len && !(wants == 0 && len == ITEM6)) return false;
    int index = static_cast<int>(plan.size());
    p.parent = open.back();
    (last.back() < 0 ? plan[open.back()].child : plan[last.back()].next) = index;
    last.back() = index;
    bool opens = isContainer12(p.item) && p.item.info12.content != 0;
    plan.push_back(p);
    if (opens) {
      open.push_back(index);
      last.push_back(-1);
    }
  }
  return at == contents.size();
}

// Takes the blocks of the whole plan, fills in links, contents and parents, and writes every
// block; nothing links the tree yet. The top item's next link is next, its parent (when it goes
// into contents) parent; attached: contents of the buffer that the top item takes over.
TEditResult TIRegFile::buildTree(std::vector<TPlanned>& plan, TReferent next, TReferent parent, TReferent attached) {
  size_t count = 0;
  for (const auto& p : plan) count += blocksOf(p.item.len);
  std::vector<TReferent> refs;
  TEditResult taken = takeBlocks(count, refs);
  if (taken != editDone) return taken;
  size_t k = 0;
  for (auto& p : plan) {  // third, second, first, the order of newBufItem
    if (p.item.len == ITEM18) p.third = refs[k++];
    if (p.item.len >= ITEM12) p.second = refs[k++];
    p.first = refs[k++];
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    TPlanned& p = plan[i];
    TReferent up = p.parent < 0 ? parent : plan[p.parent].first;
    if (up != 0) {
      p.item.X = static_cast<uint8_t>(up);
      p.item.Y = static_cast<uint8_t>(up >> 8);
    }
    if (isContainer12(p.item)) p.item.info12.content = p.child >= 0 ? plan[p.child].first : i == 0 ? attached : 0;
    writeBufEntry(p, p.next >= 0 ? plan[p.next].first : i == 0 ? next : 0, false);
  }
  if (attached != 0) reparentList(attached, plan[0].first);
  F.sync();
  return editDone;
}

// Contents that move to another container name it in their parent bytes.
void TIRegFile::reparentList(TReferent first, TReferent parent) {
  uint32_t steps = 0;
  TBufBlock blk;
  for (TReferent at = first; blockInside(at) && steps++ <= maxSteps_; at = blk.next) {
    readBlock(at, blk);
    blk.shape.setParent(parent);
    writeBlock(at, blk);
  }
}

// Writes the blocks of an item. shapeFirst: the first block (with the shape) before the others,
// for an item that stops being a container, so that at no moment a container shape stands over
// a content word that is no link.
void TIRegFile::writeBufEntry(const TPlanned& p, TReferent next, bool shapeFirst) {
  const TRegItem& item = p.item;
  TBufBlock first{}, second{}, third{};
  first.next = next;
  std::memcpy(first.raw + FIRST_BLOCK_DATA, item.data, item.len == ITEM6 ? FIRST_BLOCK_BYTES : SHAPE_BYTES);
  if (item.len == ITEM6) {
    writeBlock(p.first, first);
    return;
  }
  first.extra12 = p.second;
  if (item.len == ITEM12) {
    std::memcpy(second.raw, item.data + SECOND_BLOCK_AT, sizeof second.raw);
  } else {
    std::memcpy(second.raw, item.data + SECOND_BLOCK_AT, INFO18_BYTES);
    second.extra18 = p.third;
    std::memcpy(third.raw, item.data + THIRD_BLOCK_AT, sizeof third.raw);
  }
  if (shapeFirst) {
    writeBlock(p.first, first);
    F.sync();
  }
  if (item.len == ITEM18) writeBlock(p.third, third);
  writeBlock(p.second, second);
  if (!shapeFirst) {
    F.sync();
    writeBlock(p.first, first);
  }
}

TEditResult TIRegFile::insertBufItem(TRegItem& item, std::span<const uint8_t> contents, TReferent attached) {
  uint32_t startPos = at_;
  TLink link;
  if (!findLink(startPos, link)) return editRefused;
  std::vector<TPlanned> plan;
  bool sound = planTree(item, contents, true, plan);
  Assert(sound);
  if (!sound) return editRefused;
  if (isContainer12(plan[0].item)) plan[0].item.info12.content = 0;
  TReferent next = startPos == FIRST_CONTENT_POS ? 0 : static_cast<TReferent>(startPos);
  TEditResult built = buildTree(plan, next, link.container, attached);
  if (built != editDone) return built;
  setLink(link, plan[0].first);
  item = plan[0].item;
  at_ = plan[0].first;
  if (attached != 0 && attached == handedOut_) handedOut_ = 0;
  return editDone;
}

TEditResult TIRegFile::insertBufEnd() {
  TBufBlock holder, second;
  bool sound = blockInside(lastRef) && readBlock(lastRef, holder) && getRegItemSize(holder.shape.shapeID) == ITEM12 &&
               isContainer(holder.shape.shapeID) && blockInside(holder.extra12) && readBlock(holder.extra12, second) &&
               second.info12.content == 0;
  Assert(sound);  // only a container without contents, read last, takes a first entry
  if (!sound) return editRefused;
  at_ = FIRST_CONTENT_POS;
  return editDone;
}

// The item at the cursor is the one the next read gives: blocks of shapes without game-item
// entry before it are passed over as the reads pass over them, the last of them then holding the
// link to it.
bool TIRegFile::passNoItems() {
  TBufBlock blk;
  for (uint32_t steps = 0; blockInside(at_); at_ = blk.next) {
    readBlock(static_cast<TReferent>(at_), blk);
    if (getRegItemSize(blk.shape.shapeID) != 0) return true;
    bool sound = ++steps <= maxSteps_;
    Assert(sound);
    if (!sound) return false;
    beforeRef = lastRef;
    lastRef = static_cast<TReferent>(at_);
  }
  return true;
}

// The item leaves its list first; then its own blocks and its contents (unless getContent
// handed them out) go back to the free list.
TEditResult TIRegFile::deleteBufItem() {
  if (!passNoItems()) return editRefused;
  uint32_t startPos = at_;
  if (startPos == 0) return editDone;
  TBufBlock first;
  bool sound = blockInside(startPos) && readBlock(static_cast<TReferent>(startPos), first) &&
               getRegItemSize(first.shape.shapeID) != 0;
  Assert(sound);
  if (!sound) return editRefused;
  TLink link;
  std::vector<TReferent> blocks;
  if (!findLink(startPos, link) || !treeBlocks(static_cast<TReferent>(startPos), true, handedOut_, blocks))
    return editRefused;
  TBufBlock second;
  if (handedOut_ != 0 && getRegItemSize(first.shape.shapeID) == ITEM12 && readBlock(first.extra12, second) &&
      second.info12.content == handedOut_)
    handedOut_ = 0;  // they now belong to whoever took them
  setLink(link, first.next);
  freeBlocks(blocks);
  block = first;
  at_ = first.next;
  return editDone;
}

TEditResult TIRegFile::deleteBufContent() {
  uint32_t startPos = at_;
  if (startPos == 0) return editDone;
  TLink link;
  std::vector<TReferent> blocks;
  if (!findLink(startPos, link) || !treeBlocks(static_cast<TReferent>(startPos), false, 0, blocks))
    return editRefused;
  setLink(link, 0);
  freeBlocks(blocks);
  at_ = 0;
  return editDone;
}

TEditResult TIRegFile::changeBufItem(TRegItem& item) {
  if (!passNoItems()) return editRefused;
  uint32_t startPos = at_;
  TBufBlock first, second{};
  bool sound = blockInside(startPos) && readBlock(static_cast<TReferent>(startPos), first) &&
               getRegItemSize(first.shape.shapeID) == item.len && getRegItemSize(item.shapeID) == item.len &&
               (item.len == ITEM6 || (blockInside(first.extra12) && readBlock(first.extra12, second))) &&
               (item.len != ITEM18 || blockInside(second.extra18));
  Assert(sound);  // the stored item has another length, or the new shape would be read otherwise
  if (!sound) return editRefused;
  TPlanned p;
  p.item = item;
  p.first = static_cast<TReferent>(startPos);
  p.second = item.len >= ITEM12 ? TReferent(first.extra12) : TReferent(0);
  p.third = item.len == ITEM18 ? TReferent(second.extra18) : TReferent(0);
  bool wasHolder = item.len == ITEM12 && isContainer(first.shape.shapeID);
  TReferent contents = wasHolder ? TReferent(second.info12.content) : TReferent(0);
  if (item.len == ITEM12) {
    Assert(contents == 0 || isContainer(item.shapeID));  // its contents would be lost
    if (contents != 0 && !isContainer(item.shapeID)) return editRefused;
    if (isContainer(item.shapeID)) p.item.info12.content = contents;
  }
  if (containerOf(p.first) != 0) {
    p.item.X = first.shape.X;
    p.item.Y = first.shape.Y;
  }
  writeBufEntry(p, first.next, wasHolder && !isContainer(item.shapeID));
  F.sync();
  beforeRef = lastRef;
  lastRef = p.first;
  readBlock(p.first, block);
  item = p.item;
  at_ = contents != 0 ? contents : TReferent(first.next);
  return editDone;
}

// Moves the item at the cursor, blocks and contents unchanged, to the front of chunk list
// (toSlot, its new chunk) as item. It is unlinked before it is linked again, so no moment shows
// it twice; an interruption between the two writes loses it alone, never another item.
TEditResult TIRegFile::relinkTo(const TRegItem& stored, TRegItem& item, size_t toSlot) {
  TReferent ref = static_cast<TReferent>(at_);
  TLink from;
  if (!findLink(ref, from)) return editRefused;
  TBufBlock first, second{};
  readBlock(ref, first);
  bool sound = item.len == ITEM6 || (blockInside(first.extra12) && readBlock(first.extra12, second));
  sound = sound && (item.len != ITEM18 || blockInside(second.extra18));
  Assert(sound);
  if (!sound) return editRefused;
  TPlanned p;
  p.item = item;
  p.first = ref;
  p.second = item.len >= ITEM12 ? TReferent(first.extra12) : TReferent(0);
  p.third = item.len == ITEM18 ? TReferent(second.extra18) : TReferent(0);
  if (isContainer12(item))
    p.item.info12.content = isContainer12(stored) ? TReferent(second.info12.content) : TReferent(0);
  uint8_t toChunk = chunkOfPlace(item);
  setLink(from, first.next);
  TReferent head = IRegFile::itemNode.regions[toSlot][toChunk / CHUNKS_PER_ROW][toChunk % CHUNKS_PER_ROW];
  writeBufEntry(p, head, false);
  F.sync();
  setChunkHead(toSlot, toChunk, ref);
  item = p.item;
  return editDone;
}

bool TIRegFile::roomForCopy(TReferent ref) {
  std::vector<TReferent> blocks;
  return treeBlocks(ref, true, 0, blocks) && blocks.size() <= IRegFile::itemNode.countFree;
}

bool TIRegFile::findByRef(TReferent ref, TRegItem& item) {
  while (readOuter(item) != END_OF_CHUNK) {
    if (lastRef == ref) return true;
    if (hasContent(item)) skipContent();
  }
  return false;
}

// ---- U7IREG files

// Walks the file from its start to `at`, which must be where an entry or a marker starts.
bool TIRegFile::locate(uint32_t at, TFileSpot& spot) {
  spot = {};
  uint64_t size = F.size();
  std::vector<uint32_t> open;  // the containers whose contents are being read
  uint32_t p = 0, lastEntry = TFileSpot::NOWHERE, lastEnd = TFileSpot::NOWHERE;
  size_t waitDepth = SIZE_MAX;  // the found entry has contents: its end comes at this depth
  int chunks = 0;
  bool found = false;
  auto finish = [&](uint32_t end) {
    spot.end = end;
    filePos_ = at;
    return true;
  };
  // From the start of the chunk that holds `at`, when the walks so far have passed it: nothing
  // is open there, and no entry ends right where it begins (a marker does).
  if (chunkStartsValid())
    for (size_t k = chunkStart_.size(); k-- > 1;)
      if (chunkStart_[k] <= at) {
        p = chunkStart_[k];
        chunks = static_cast<int>(k);
        break;
      }
  filePos_ = p;
  while (chunks < CHUNKS_PER_REGION && p < size && (found || p <= at)) {
    bool here = p == at;
    if (here) {
      found = true;
      spot.container = open.empty() ? TFileSpot::NOWHERE : open.back();
      spot.before = lastEnd == p ? lastEntry : TFileSpot::NOWHERE;
    }
    TRegItem e{};
    if (fileRead(&e.len, 1) != 1) break;
    if (e.len == END_OF_CHUNK || e.len == END_OF_CONTENT) {
      if ((e.len == END_OF_CHUNK) != open.empty()) break;  // a marker that ends nothing here
      if (e.len == END_OF_CHUNK) ++chunks;
      if (e.len == END_OF_CONTENT) open.pop_back();
      ++p;
      spot.len = here ? e.len : spot.len;
      if (here || open.size() == waitDepth) return finish(p);
      continue;
    }
    if ((e.len != ITEM6 && e.len != ITEM12 && e.len != ITEM18) || fileRead(e.data, e.len) != e.len) break;
    lastEntry = p;
    p += 1 + e.len;
    lastEnd = p;
    bool opens = isContainer12(e) && e.info12.content != 0;
    if (here) {
      spot.len = e.len;
      if (!opens) return finish(p);
      waitDepth = open.size();
    }
    if (opens) open.push_back(lastEntry);
  }
  filePos_ = at;
  return false;
}

// Bytes of the file; the cursor stays where it is.
bool TIRegFile::readFileBytes(uint32_t at, uint32_t size, std::vector<uint8_t>& out) {
  const uint64_t cursor = filePos_;
  out.resize(size);
  filePos_ = at;
  bool whole = fileRead(out.data(), size) == size;
  filePos_ = cursor;
  return whole;
}

// The new file: the old bytes with each splice's range replaced by its bytes, written through a
// FileReplacement; the cursor then stands at cursorAfter of the new file. False, with nothing
// changed, when no memory is left to copy through.
bool TIRegFile::rewriteFile(std::vector<TSplice> splices, uint32_t cursorAfter) {
  std::sort(splices.begin(), splices.end(),
            [](const TSplice& a, const TSplice& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
  std::string name = F.name();
  uint64_t size = F.size();
  MemBlock transfer = getmem(std::max<uint32_t>(1, std::min(maxAvail(), COPY_BLOCK)));
  if (!transfer) return false;
  FileReplacement next(name);
  // The new file's size and checksum, for the journal, which then reads only the bytes that the
  // splices replace.
  uint64_t done = 0, written = 0;
  uint32_t crc = 0;
  auto put = [&](const uint8_t* bytes, size_t n) {
    next.file().write(bytes, n);
    crc = Journal::crc32(bytes, n, crc);
    written += n;
  };
  auto copyOld = [&](uint64_t to) {
    while (done < to) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(transfer.size(), to - done));
      F.seek(done);
      F.read(transfer.data(), n);
      put(transfer.data(), n);
      done += n;
    }
  };
  std::vector<Journal::TReplacedRange> ranges;
  for (const auto& s : splices) {
    copyOld(s.from);
    put(s.with.data(), s.with.size());
    ranges.push_back({s.from, s.to, s.with.size()});
    done = s.to;
  }
  copyOld(size);
  Journal::expectReplacement(F.path(), next.file().path(), std::move(ranges), written, crc);
  next.commit();
  F = DosFile::open(name, DosFile::Mode::readWrite);
  filePos_ = cursorAfter;
  chunkStart_.assign(1, 0);
  return true;
}

TEditResult TIRegFile::insertFileItem(TRegItem& item, std::span<const uint8_t> contents, TReferent attached) {
  uint32_t at = position();
  TFileSpot spot;
  bool sound = locate(at, spot);
  Assert(sound);  // the cursor is not where an entry starts
  if (!sound) return editRefused;
  // Contents that come from the item buffer are copied into the file, and their blocks freed
  // only once the file holds them.
  TIRegFile buffer;
  std::vector<uint8_t> fromBuffer;
  if (attached != 0) {
    buffer.initIBuf();
    if (!buffer.treeBytes(attached, fromBuffer)) return editRefused;
    contents = fromBuffer;
  }
  std::vector<TPlanned> plan;
  sound = planTree(item, contents, false, plan);
  Assert(sound);
  if (!sound) return editRefused;
  if (contents.size() <= 1) contents = {};  // a lone end marker: no contents
  if (isContainer12(item)) item.info12.content = contents.empty() ? 0 : contentMark(contents);
  std::vector<uint8_t> bytes = entryBytes(item);
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  if (!rewriteFile({{at, at, bytes}}, at)) return editRefused;
  std::vector<TReferent> blocks;
  if (attached != 0 && buffer.treeBlocks(attached, false, 0, blocks)) buffer.freeBlocks(blocks);
  return editDone;
}

TEditResult TIRegFile::insertFileEnd() {
  uint32_t at = position();
  TFileSpot spot;
  std::vector<uint8_t> holder;
  bool sound = locate(at, spot) && spot.before != TFileSpot::NOWHERE &&
               readFileBytes(spot.before, CONTAINER_ENTRY, holder);
  TRegItem container{};
  if (sound) std::memcpy(&container, holder.data(), holder.size());
  sound = sound && isContainer12(container) && container.info12.content == 0;
  Assert(sound);  // only a container without contents, read last, takes a first entry
  if (!sound) return editRefused;
  container.info12.content = CONTENT_MARK;
  std::vector<uint8_t> bytes = entryBytes(container);
  bytes.push_back(END_OF_CONTENT);
  return rewriteFile({{spot.before, at, bytes}}, at) ? editDone : editRefused;
}

TEditResult TIRegFile::deleteFileItem() {
  uint32_t at = position();
  TFileSpot spot;
  bool found = locate(at, spot);
  Assert(found);
  if (!found) return editRefused;
  if (spot.len >= ITEM6) {
    return rewriteFile({{at, spot.end, {}}}, at) ? editDone : editRefused;
  }
  // An end marker goes only when the contents it ends have become empty; the container is then
  // marked empty in the same rewrite.
  bool emptied = spot.len == END_OF_CONTENT && spot.container != TFileSpot::NOWHERE && spot.before == spot.container;
  std::vector<uint8_t> holder;
  Assert(emptied);
  if (!emptied || !readFileBytes(spot.container, CONTAINER_ENTRY, holder)) return editRefused;
  holder[CONTENT_AT] = holder[CONTENT_AT + 1] = 0;
  return rewriteFile({{spot.container, spot.end, holder}}, at) ? editDone : editRefused;
}

TEditResult TIRegFile::changeFileItem(TRegItem& item) {
  uint32_t at = position();
  TFileSpot spot;
  std::vector<uint8_t> bytes;
  TRegItem stored{};
  bool sound = locate(at, spot) && spot.len == item.len && readFileBytes(at, 1u + item.len, bytes);
  if (sound) std::memcpy(&stored, bytes.data(), bytes.size());
  // A shape of another entry length only where the file already holds it so.
  sound = sound && (getRegItemSize(item.shapeID) == item.len || item.shapeID == stored.shapeID);
  Assert(sound);
  if (!sound) return editRefused;
  if (item.len == ITEM12) {
    uint16_t contents = isContainer12(stored) ? uint16_t(stored.info12.content) : 0;
    Assert(contents == 0 || isContainer12(item));  // its contents would be read as its siblings
    if (contents != 0 && !isContainer12(item)) return editRefused;
    if (isContainer12(item)) item.info12.content = contents;
  }
  std::vector<uint8_t> entry = entryBytes(item);
  return rewriteFile({{at, at + 1u + item.len, entry}}, at + 1u + item.len) ? editDone : editRefused;
}

// Moves the entry at the cursor, with its contents, to the front of its new chunk as item, in
// one rewrite of the file.
TEditResult TIRegFile::moveInFile(const TRegItem& stored, TRegItem& item) {
  uint32_t from = position();
  TFileSpot spot;
  std::vector<uint8_t> contents;
  uint32_t contentsAt = from + 1u + stored.len;
  bool sound =
      locate(from, spot) && spot.len == stored.len && readFileBytes(contentsAt, spot.end - contentsAt, contents);
  Assert(sound);
  if (!sound) return editRefused;
  if (contents.size() <= 1) contents.clear();
  if (isContainer12(item)) item.info12.content = contents.empty() ? 0 : contentMark(contents);
  uint8_t toChunk = chunkOfPlace(item);
  restart();  // jumpToChunk stays in the middle of the chunk being read
  jumpToChunk(toChunk % CHUNKS_PER_ROW, toChunk / CHUNKS_PER_ROW);
  uint32_t to = position();
  std::vector<uint8_t> bytes = entryBytes(item);
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  return rewriteFile({{to, to, bytes}, {from, spot.end, {}}}, to) ? editDone : editRefused;
}

// ---- The editors' operations

bool findTileItem(TIRegFile& ireg, uint8_t x, uint8_t y, int n, TRegItem& item) {
  ireg.jumpToChunk(x >> 4, y >> 4);
  int found = 0;
  while (ireg.findChunkItem(x, y, item)) {
    if (!isNPC(item.shapeID) && ++found == n) return true;
    if (ireg.hasContent(item)) ireg.skipContent();
  }
  return false;
}

namespace {

// The number of entries of the contents of the container just read.
int countContents(TIRegFile& ireg) {
  int count = 0;
  TRegItem item;
  while (ireg.readInner(item) != END_OF_CONTENT) {
    ++count;
    if (ireg.hasContent(item)) ireg.skipContent();
  }
  return count;
}

// Reads the container at state; false (a logged check) when no container stands there.
bool readContainer(TIRegFile& ireg, uint32_t state, TRegItem& holder) {
  ireg.restoreState(state);
  ireg.readOuter(holder);
  bool sound = isContainer12(holder);
  Assert(sound);
  return sound;
}
}  // namespace

TEditResult addGameItem(TRegionID region, TRegItem& item, TItemContent* content) {
  TIRegFile ireg(region);
  ireg.jumpToChunk(item.X >> 4, item.Y >> 4);
  return ireg.insertItem(item, content);
}

TEditResult deleteGameItem(TRegionID region, uint8_t x, uint8_t y, int n, bool keepContent, TRegItem& item,
                           TItemContent& content) {
  content = {};
  TIRegFile ireg(region);
  if (!findTileItem(ireg, x, y, n, item)) return editNotFound;
  uint32_t state = ireg.saveState();
  if (ireg.hasContent(item)) {
    if (keepContent) {
      ireg.getContent(content);
      bool kept = !content.empty();
      Assert(kept);  // contents too large to hold in memory are not deleted with their container
      if (!kept) return editRefused;
    } else if (TEditResult freed = ireg.deleteContent(); freed != editDone) {
      return freed;
    }
  }
  ireg.restoreState(state);
  ireg.backItem(item);
  TEditResult done = ireg.deleteItem();
  if (done != editDone) content = {};  // the contents stay with the item
  return done;
}

TEditResult moveGameItem(TRegionID region, uint8_t x, uint8_t y, int n, TRegionID toRegion, TRegItem item) {
  bool sound = storableEntry(item);
  Assert(sound);
  if (!sound) return editRefused;
  TIRegFile src(region);
  TRegItem stored;
  if (!findTileItem(src, x, y, n, stored)) return editNotFound;
  bool carries = src.hasContent(stored);
  Assert(!carries || isContainer12(item));  // a container keeps its contents only as a container
  if (carries && !isContainer12(item)) return editRefused;
  TReferent storedRef = src.lastRef;
  uint32_t state = src.saveState();
  src.backItem(stored);
  int toSlot = bufferSlot(toRegion);
  if (!src.isBuffer() && toSlot < 0 && region == toRegion) return src.moveInFile(stored, item);
  // Within the buffer a copy in new blocks goes first while the free list can hold it; only a
  // buffer too full for that relinks the item's own blocks, which an interruption between the
  // two links can lose.
  if (src.isBuffer() && toSlot >= 0 && item.len == stored.len && !src.roomForCopy(storedRef))
    return src.relinkTo(stored, item, toSlot);

  // Between two files, or into other blocks: the item is written at its new place before it
  // leaves the old one, so that an interruption leaves it in one place or in two, never in none.
  src.restoreState(state);
  std::vector<uint8_t> contents;
  if (carries) {
    TItemContent taken;
    if (src.isBuffer()) {
      if (!src.treeBytes(static_cast<TReferent>(src.position()), contents)) return editRefused;
    } else {
      src.getContent(taken);
      bool kept = !taken.empty();
      Assert(kept);  // contents too large to hold in memory stay where they are
      if (!kept) return editRefused;
      contents.assign(taken.bytes.data(), taken.bytes.data() + taken.bytes.size());
    }
  }
  {
    TIRegFile dst(toRegion);
    dst.jumpToChunk(item.X >> 4, item.Y >> 4);
    if (TEditResult put = dst.insertTree(item, contents, 0); put != editDone) return put;
  }
  if (src.isBuffer()) {
    // Opened again: the copy was written through another handle of the buffer, past what this
    // one has read ahead.
    src.init(region);
    src.jumpToChunk(x >> 4, y >> 4);
    bool again = src.findByRef(storedRef, stored);
    Assert(again);
    if (!again) return editRefused;
  } else {
    src.restoreState(state);
  }
  src.backItem(stored);
  return src.deleteItem();
}

TEditResult changeGameItem(TRegionID region, uint32_t state, TRegItem& item) {
  TIRegFile ireg(region);
  ireg.restoreState(state);
  return ireg.changeItem(item);
}

TEditResult addContainedItem(TRegionID region, uint32_t containerState, int before, TRegItem& item) {
  TIRegFile ireg(region);
  TRegItem holder;
  if (!readContainer(ireg, containerState, holder)) return editRefused;
  bool sound = storableEntry(item);
  Assert(sound);
  if (!sound) return editRefused;
  if (!ireg.hasContent(holder)) {
    // File form: the container is marked and its end marker written in one rewrite; a stop
    // before the entry follows leaves an empty container, which reads as one.
    if (TEditResult ready = ireg.insertEndContainer(); ready != editDone) return ready;
    return ireg.insertItem(item);
  }
  int count = countContents(ireg);
  readContainer(ireg, containerState, holder);
  if (before < 0 || before >= count) {
    ireg.jumpEndContent();
  } else {
    for (int i = 0; i < before; ++i) ireg.skipItem();
  }
  return ireg.insertItem(item);
}

TEditResult deleteContainedItem(TRegionID region, uint32_t containerState, int index) {
  TIRegFile ireg(region);
  TRegItem holder;
  if (!readContainer(ireg, containerState, holder)) return editRefused;
  bool sound = ireg.hasContent(holder);
  Assert(sound);  // the container says it holds nothing
  if (!sound) return editRefused;
  int count = countContents(ireg);
  readContainer(ireg, containerState, holder);
  if (index < 0 || index >= count) return editNotFound;
  for (int i = 0; i < index; ++i) ireg.skipItem();
  if (TEditResult done = ireg.deleteItem(); done != editDone) return done;
  TRegItem next;
  if (count > 1 || ireg.readInner(next) != END_OF_CONTENT) return editDone;
  // The contents have become empty: the file form removes their end marker.
  ireg.backItem(next);
  return ireg.deleteItem();
}

void releaseContent(TItemContent& content) {
  if (content.ref != 0) {
    TIRegFile buffer;
    buffer.initIBuf();
    std::vector<TReferent> blocks;
    if (buffer.treeBlocks(content.ref, false, 0, blocks)) buffer.freeBlocks(blocks);
  }
  content = {};
}
