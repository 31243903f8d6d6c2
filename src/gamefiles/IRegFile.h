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

#include "gamefiles/U7Types.h"
#include "shell/Cache.h"
#include "shell/DosFiles.h"

namespace IRegFile {
inline TItemNodes itemNode{};  // ITEMNODE.DAT, held from start-up; UpdateNode writes it back
void reset();
}  // namespace IRegFile

// Rewrites GAMEDAT\ITEMNODE.DAT from itemNode.
void UpdateNode();
// Start step: "Loading ITEMNODE.DAT" and the file read into itemNode.
void startIRegFile();

// Contents taken out of the stream by getContent, to be attached again when the container is
// inserted elsewhere.
struct TItemContent {
  MemBlock bytes;     // file form: the contents' entries up to and with their end marker
  TReferent ref = 0;  // buffer form: the first contained item (its blocks stay in the buffer)
};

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

 private:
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

  uint32_t at_ = 0;           // buffer form: the cursor
  bool broken_ = false;       // a check ended the current walk
  bool endLogged_ = false;    // file form: the early end of the file has been reported
  uint32_t steps_ = 0;        // blocks visited since the walk started
  uint64_t bufSize_ = 0;      // size of U7IBUF.DAT
  uint32_t maxSteps_ = 0;     // more visits than this in one walk mean a cycle
};
