#pragma once
// The movable items of the world, stored two ways by the game:
//  - file form: GAMEDAT\U7IREGnn, the entry stream of one region written out byte for byte
//    (per chunk its entries, each container's contents right after it up to a byte 1, then a
//    byte 0 at the end of the chunk);
//  - buffer form: GAMEDAT\U7IBUF.DAT, 8-byte blocks linked by references (byte offsets), for
//    the up to four regions named in ITEMNODE.DAT, which holds the first item of each chunk.
// TIRegFile is a cursor that shows both as the same stream of entries.
//
// Damaged files end walks, never the program: a length byte not allowed at its place, a file
// that ends early, a reference outside U7IBUF.DAT or not on a block, and a cycle of references
// are logged checks after which the read gives the marker that ends the walk the caller is in
// (end of contents for readInner, end of chunk for readOuter). The walk of the next chunk, or
// after a jump, reads normally again.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gamefiles/U7Types.h"
#include "shell/Cache.h"
#include "shell/DosFiles.h"

namespace IRegFile {
inline TItemNodes itemNode{};  // ITEMNODE.DAT, held from start-up; UpdateNode writes it back
void reset();
}  // namespace IRegFile

// Rewrites GAMEDAT\ITEMNODE.DAT from itemNode: the new version replaces the old one only once it
// is complete on disk, so the directory of the buffer is never half written.
void UpdateNode();
// Start step: "Loading ITEMNODE.DAT" and the file read into itemNode.
void startIRegFile();

// Contents taken out of the stream by getContent, to be attached again when the container is
// inserted elsewhere (in either form: insertItem moves them into its own).
struct TItemContent {
  MemBlock bytes;     // file form: the contents' entries up to and with their end marker
  TReferent ref = 0;  // buffer form: the first contained item (its blocks stay in the buffer)
  bool empty() const { return !bytes && ref == 0; }
};

// What an editing operation did. Every result but editDone means that nothing was changed.
enum TEditResult : uint8_t {
  editDone,
  editBufferFull,  // the free list of the item buffer holds fewer blocks than the change needs
  editNotFound,    // no such item
  editRefused,     // not allowed for this entry or at this place (logged as a failed check)
};
// The one-line message that the editors show for a result; "" for editDone.
const char* editResultText(TEditResult result);

class TIRegFile {
 public:
  // The fields of the cursor (buffer form; the file form uses only pos).
  DosFile F;
  TRegionNodes* InBuf = nullptr;  // chunk directory in IRegFile::itemNode; nullptr: file form
  TReferent lastRef = 0;          // first block of the item last read (0 right after a jump)
  TReferent beforeRef = 0;        // lastRef before the last read
  uint8_t pos = 0;                // chunk whose list is being read
  TBufBlock block{};              // first block of the item last read

  TIRegFile() = default;
  explicit TIRegFile(TRegionID regionID) { init(regionID); }
  TIRegFile(TIRegFile&&) noexcept = default;
  TIRegFile& operator=(TIRegFile&&) noexcept = default;

  // The items of a region, from the buffer when ITEMNODE.DAT names it, else from its U7IREG
  // file; NO_REGION: the whole buffer (initIBuf). Positioned at the first item of chunk 0.
  void init(TRegionID regionID);
  // Always the U7IREG file of the region.
  void initReg(TRegionID regionID);
  // The whole buffer, not positioned: for jumpToRef.
  void initIBuf();
  void done();
  bool isBuffer() const { return InBuf != nullptr; }

  // The next entry at chunk level: 6, 12 or 18, or 0 at the end of the chunk (then pos moves
  // on to the next chunk).
  uint8_t readOuter(TRegItem& item);
  // The next entry inside contents: 6, 12 or 18, or 1 at the end of the contents.
  uint8_t readInner(TRegItem& item);
  // A 12-byte container whose content field is set.
  bool hasContent(const TRegItem& item) const;
  // Reads one entry inside contents and passes over its own contents.
  void skipItem();
  // From the first entry of some contents to just past their end marker.
  void skipContent();
  // Inside some contents, to where an entry appended at their end would go.
  void jumpEndContent();
  // At the first entry of some contents: file form, their bytes (the cursor moves past them);
  // buffer form, the reference of the first one (the cursor stays).
  void getContent(TItemContent& content);
  // At the first entry of some contents: their entries as getContent gives them in file form
  // (up to and with their end marker; a container's content field nonzero exactly when it holds
  // something), in either form, copied and left where they are; the cursor moves past them.
  // False when they are damaged (a logged check): bytes then holds no contents.
  bool copyContent(std::vector<uint8_t>& bytes);
  // Back to the first item of chunk 0.
  void restart();
  void jumpToChunk(uint8_t chkX, uint8_t chkY);
  // Buffer form: at the item whose first block is ref (pos 255). File form: nothing.
  void jumpToRef(TReferent ref);
  // The cursor as position (24 bits) + pos * 2^24.
  uint32_t saveState();
  void restoreState(uint32_t state);
  // Undoes the read of item, the entry just read.
  void backItem(const TRegItem& item);
  // Reads the current chunk's items (passing over contents) up to one at the packed place
  // x, y; true positioned after it (at its contents, if any), false at the end of the chunk.
  bool findChunkItem(uint8_t x, uint8_t y, TRegItem& item);

  // The cursor: file form, the byte where the next entry starts; buffer form, the reference of
  // the next item to read, 0 when the current list has ended.
  uint32_t position();
  void setPosition(uint32_t at);

  // ---- Editing at the cursor (the entry that the next read would give). Every change is on
  // disk when the call returns; a file is never left half rewritten and no list of the buffer
  // ever links a free or half-written block. An entry must be 6, 12 or 18 bytes long, the
  // length of its shape's class.

  // Inserts item before the cursor and leaves the cursor at it, with the contents that
  // getContent took (from either form; they are then owned by the new item and content is
  // emptied). A container's content field is set here: in file form nonzero exactly when it has
  // contents, in the buffer the link to them. Inside contents of the buffer, X and Y become the
  // container's reference. Contents are accepted only for a container.
  TEditResult insertItem(TRegItem& item, TItemContent* content = nullptr);
  // The container just read has no contents: prepares its first entry. File form: marks the
  // container as having contents and puts their end marker at the cursor, which stays on it;
  // buffer form: the cursor takes the special position 1 (insertItem: first of its contents).
  TEditResult insertEndContainer();
  // Overwrites the item at the cursor with item (of the stored length) and moves the cursor as a
  // read of it would. The structure stays as stored: a container's content field, and in the
  // buffer a contained item's parent reference; a container that holds contents stays one.
  TEditResult changeItem(TRegItem& item);
  // Deletes the item at the cursor with its contents (in the buffer those that getContent handed
  // out stay with their taker). At the end marker of contents that have become empty (file
  // form) it removes the marker and marks the container as empty. At the end of a buffer list
  // nothing happens.
  TEditResult deleteItem();
  // At the first entry of some contents: buffer form, unlinks them and frees their blocks; file
  // form, moves past them (deleteItem of the container removes them).
  TEditResult deleteContent();
  // Buffer form: takes the first free block and writes blk into it; 0 when none is free.
  TReferent newBufBlock(const TBufBlock& blk);
  // Buffer form: puts block ref, linked from nowhere, at the front of the free list.
  void delBufBlock(TReferent ref);
  // Buffer form: writes item into new blocks, its next link = next; gives its first block, or 0
  // when the free list holds too few blocks (nothing taken then). A container's content link is
  // written as 0: contents are attached by insertItem, which can tell that they are free to take.
  TReferent newBufItem(const TRegItem& item, TReferent next);

 private:
  friend TEditResult moveGameItem(TRegionID, uint8_t, uint8_t, int, TRegionID, TRegItem);
  friend void releaseContent(TItemContent&);

  // Where the link that points at a place of a buffer list is stored.
  struct TLink {
    TReferent word = 0;       // the block whose first word is the link; 0: the chunk's entry
    TReferent container = 0;  // the container whose contents the list is, 0 at chunk level
  };
  // Where an entry of a U7IREG file stands in the stream.
  struct TFileSpot {
    static constexpr uint32_t NOWHERE = UINT32_MAX;
    uint8_t len = 0;               // the entry, or the marker, found there
    uint32_t end = 0;              // past the entry with its contents, or past the marker
    uint32_t container = NOWHERE;  // the entry whose contents hold the place
    uint32_t before = NOWHERE;     // the entry whose own bytes end right there
  };
  // An entry's new bytes and what it replaces in the old file.
  struct TSplice {
    uint32_t from, to;  // old bytes [from, to) give way to `with`
    std::span<const uint8_t> with;
  };
  // One item of a new tree of blocks: its entry, its place in the tree and its blocks.
  struct TPlanned {
    TRegItem item;
    int parent = -1, next = -1, child = -1;  // indexes into the plan; -1 none
    TReferent first = 0, second = 0, third = 0;
  };
  // One item met by a walk over a buffer list and the lists inside it.
  struct TBufVisit {
    TReferent ref = 0;
    TBufBlock first{}, second{}, third{};
    uint8_t len = 0;     // 0: a block of a shape that has no game-item entry
    bool opens = false;  // a container whose contents the walk enters next
  };
  enum class TWalkStep { item, leaveContainer, endOfList };
  using TWalkVisit = std::function<void(TWalkStep, const TBufVisit&)>;

  // Both forms
  TEditResult insertTree(TRegItem& item, std::span<const uint8_t> contents, TReferent attached);
  // Buffer form
  TEditResult insertBufItem(TRegItem& item, std::span<const uint8_t> contents, TReferent attached);
  TEditResult deleteBufItem();
  TEditResult deleteBufContent();
  TEditResult changeBufItem(TRegItem& item);
  TEditResult insertBufEnd();
  bool passNoItems();
  bool blockInside(uint32_t ref) const;
  bool findLink(uint32_t startPos, TLink& link);
  TReferent containerOf(TReferent ref);
  void setLink(const TLink& link, TReferent value);
  void setChunkHead(size_t slot, uint8_t chunk, TReferent value);
  size_t slotOfCursor() const;
  void writeBlock(TReferent ref, const TBufBlock& blk);
  TEditResult takeBlocks(size_t count, std::vector<TReferent>& refs);
  void freeBlocks(const std::vector<TReferent>& refs);
  bool walkTree(TReferent first, bool oneItem, TReferent keep, const TWalkVisit& visit);
  bool treeBlocks(TReferent first, bool oneItem, TReferent keep, std::vector<TReferent>& blocks);
  bool treeBytes(TReferent first, std::vector<uint8_t>& bytes);
  static bool planTree(const TRegItem& top, std::span<const uint8_t> contents, bool forBuffer,
                       std::vector<TPlanned>& plan);
  TEditResult buildTree(std::vector<TPlanned>& plan, TReferent next, TReferent parent, TReferent attached);
  void reparentList(TReferent first, TReferent parent);
  void writeBufEntry(const TPlanned& p, TReferent next, bool shapeFirst);
  TEditResult relinkTo(const TRegItem& stored, TRegItem& item, size_t toSlot);
  bool findByRef(TReferent ref, TRegItem& item);
  // The free list holds enough blocks for a copy of the item at ref with its contents.
  bool roomForCopy(TReferent ref);
  // File form
  TEditResult insertFileItem(TRegItem& item, std::span<const uint8_t> contents, TReferent attached);
  TEditResult deleteFileItem();
  TEditResult changeFileItem(TRegItem& item);
  TEditResult insertFileEnd();
  bool locate(uint32_t at, TFileSpot& spot);
  bool readFileBytes(uint32_t at, uint32_t size, std::vector<uint8_t>& out);
  bool rewriteFile(std::vector<TSplice> splices, uint32_t cursorAfter);
  TEditResult moveInFile(const TRegItem& stored, TRegItem& item);

  TReferent handedOut_ = 0;   // buffer form: the contents that getContent gave last

  uint8_t readFileEntry(TRegItem& item, bool inner);
  uint8_t readBufEntry(TRegItem& item, bool inner);
  bool assembleBufItem(TRegItem& item, uint8_t len);
  uint8_t endOfContents(TRegItem& item);
  uint8_t endOfChunk(TRegItem& item);
  uint8_t endWalk(TRegItem& item, bool inner);
  bool readBlock(TReferent ref, TBufBlock& blk);
  bool countStep();
  void openBuffer(TRegionNodes* nodes);
  void startWalk();
  void noteBufferSize();

  // File form: reading at the cursor, through what was read ahead of it (so that an entry costs
  // a copy, not a call into the stream), advancing it; gives the count read. Big reads go to the
  // file.
  size_t fileRead(void* buf, size_t n) {
    if (aheadWrites_ == DosFiles::writeCount() && aheadSerial_ == F.openSerial() && filePos_ >= aheadAt_ &&
        filePos_ - aheadAt_ + n <= ahead_.size()) {
      const uint8_t* from = ahead_.data() + (filePos_ - aheadAt_);
      auto* to = static_cast<uint8_t*>(buf);
      for (size_t i = 0; i < n; ++i) to[i] = from[i];  // a byte or an entry: no call for it
      filePos_ += n;
      return n;
    }
    return fileReadOn(buf, n);
  }
  size_t fileReadOn(void* buf, size_t n);
  // File form: where each chunk's entries begin, for the chunks up to knownChunks_ (whose ends
  // were read), while the read-ahead stands; a walk to a place begins at its chunk.
  bool chunkStartsValid() const { return aheadWrites_ == DosFiles::writeCount() && aheadSerial_ == F.openSerial(); }
  // File form: exactly n bytes at the cursor, or FileError (a read past the end).
  void fileReadAll(void* buf, size_t n);

  uint32_t at_ = 0;           // buffer form: the cursor
  uint64_t filePos_ = 0;      // file form: the cursor
  // File form: bytes of the file from aheadAt_ on, kept while the file is the one they were read
  // from and nothing has been written to any file since.
  std::vector<uint8_t> ahead_;
  uint64_t aheadAt_ = 0, aheadSerial_ = 0, aheadWrites_ = 0;
  std::vector<uint32_t> chunkStart_;  // [k]: the offset of chunk k, for k < its size
  bool broken_ = false;       // a check ended the current walk
  bool endLogged_ = false;    // file form: the early end of the file has been reported
  uint32_t steps_ = 0;        // blocks visited since the walk started
  uint64_t bufSize_ = 0;      // size of U7IBUF.DAT
  uint32_t maxSteps_ = 0;     // more visits than this in one walk mean a cycle
};

// ---- The editors' operations. Each opens the cursors it needs and closes them again. Places are
// the packed X, Y bytes of a region (chunk column * 16 + tile column, and the same for rows).

// Reads the items of the chunk of x, y up to the n-th (from 1) standing at x, y whose shape is no
// NPC shape: true positioned after it (at its contents, if any), false at the end of the chunk.
bool findTileItem(TIRegFile& ireg, uint8_t x, uint8_t y, int n, TRegItem& item);
// Puts item first in the list of its chunk (from its X and Y) in region, with contents.
TEditResult addGameItem(TRegionID region, TRegItem& item, TItemContent* content = nullptr);
// Removes the n-th item (from 1; items of NPC shapes are not counted) standing at x, y; item
// gets its record. keepContent: its contents are handed back in content (to be given to
// addGameItem or to releaseContent), else deleted with it.
TEditResult deleteGameItem(TRegionID region, uint8_t x, uint8_t y, int n, bool keepContent, TRegItem& item,
                           TItemContent& content);
// Moves the n-th item at x, y (counted as by deleteGameItem) into region toRegion as item, the
// record made from it (new X, Y, shape, lift); a container keeps its contents. Within one U7IREG
// file the move is one rewrite; otherwise it is written at its new place before it leaves the
// old one, except within a buffer whose free list cannot hold a copy: the item then keeps its
// blocks and is relinked.
TEditResult moveGameItem(TRegionID region, uint8_t x, uint8_t y, int n, TRegionID toRegion, TRegItem item);
// Overwrites the item at state (saveState with the cursor on it), as changeItem does.
TEditResult changeGameItem(TRegionID region, uint32_t state, TRegItem& item);
// Puts item into the container at containerState (saveState with the cursor on it): before its
// entry number `before` (from 0), or at the end when `before` is negative or past the last one.
TEditResult addContainedItem(TRegionID region, uint32_t containerState, int before, TRegItem& item);
// Deletes entry number `index` (from 0) of the container at containerState with its contents;
// a container left without contents is marked empty.
TEditResult deleteContainedItem(TRegionID region, uint32_t containerState, int index);
// Gives up contents that were handed out and will not be put back: the blocks of buffer contents
// return to the free list (their container must be deleted already), file bytes are released.
void releaseContent(TItemContent& content);
