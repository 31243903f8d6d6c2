#pragma once
// Game archives: Flex archives ('F', a numbered list of records behind an index), IFF files of the
// introduction and endgame ('I', a list of chunks) and plain files seen as one record ('S').
//
// A record that lies outside the file, an index entry past the end of the index and a record
// number outside the archive all read as an empty record, with a logged check; writes refuse a
// record number outside the index.
//
// `replace` gives the archive the bytes that moving the records in place would leave (records,
// index and header; the file never gets shorter), in one of two ways:
//  - in place, when nothing else has to move (the record keeps its size, or no record behind it
//    holds anything) and the edit journal watches the file (shell/Journal.h): the record is
//    written over the old one and its index entry after it, each write journalled first, so that
//    a kill part-way leaves a step that the next run takes back whole. It costs the record's
//    bytes, whatever the archive's size;
//  - otherwise it writes the new version beside it (FileReplacement), syncs it and renames it
//    over the old one, so that a full disk or a kill part-way leaves the old archive whole. When
//    the records after it lie back to back, as the format lays them out, the new version is
//    written in one pass from the old one and the journal told which ranges changed (the index
//    entries, the record, the bytes behind the records), so that it keeps only their old bytes.
// Every other TFlxFile open on that file is then reopened on it. `replaceJump` is the in-place
// step, for archives that are being built under a scratch name.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"
#include "shell/Cache.h"
#include "shell/DosFiles.h"

inline constexpr uint32_t FLX_MAGIC = 0xFFFF1A00;
inline constexpr uint32_t FLX_D1 = 204;
inline constexpr uint32_t FLX_INDEX_ENTRY = 8;     // offset and size of one record
inline constexpr uint32_t FLX_HEADER_READ = 32;    // what getHeader reads of a record
inline constexpr uint32_t FLX_TRANSFER_MAX = 65520;  // the transfer buffer of replaceJump

struct TFlxHeader {
  char desc[80];  // title, padded with zero bytes
  u32le magic;
  u32le count;
  u32le d1, d2, d3, d4, d5, d6, d7, d8, d9, d10;
};
static_assert(sizeof(TFlxHeader) == 128);
inline constexpr uint32_t FLX_HEADER_SIZE = sizeof(TFlxHeader);

// The path opened for an archive name: the name itself when it names a directory, else flxDir
// in front of it.
std::string flxFileName(const std::string& fileName);

class TFlxFile {
 public:
  char fType = 'F';  // 'F' Flex, 'I' IFF, 'S' single file
  std::string name;  // as passed to init
  DosFile F;
  TFlxHeader Header{};
  uint32_t ISize = 0;  // 'I': end of the form
  int32_t Count = -1;  // 'I': number of chunks, -1 until counted

  TFlxFile() = default;
  TFlxFile(const std::string& fileName, char typ) { init(fileName, typ); }
  TFlxFile(const TFlxFile&) = delete;
  TFlxFile& operator=(const TFlxFile&) = delete;
  TFlxFile(TFlxFile&& o) noexcept;
  TFlxFile& operator=(TFlxFile&& o) noexcept;
  ~TFlxFile();

  // Opens an existing archive for reading and writing and checks its layout.
  void init(const std::string& fileName, char typ);
  // Creates (or empties) a Flex archive of scount empty records and keeps it open.
  void createFlex(const std::string& fileName, const std::string& title, uint32_t scount);
  void done();
  bool isOpen() const { return F.isOpen(); }

  uint32_t getCount();
  uint32_t getSize(uint32_t index);

  // A whole record into new memory; the record must be shorter than 65,535 bytes. An empty
  // record gives size 0 and an empty block.
  void get(uint32_t index, MemBlock& obj, uint16_t& size);
  void getL(uint32_t index, MemBlock& obj, uint32_t& size);
  // size := the record's size; obj := its first 32 bytes (zero-filled past a shorter record).
  void getHeader(uint32_t index, MemBlock& obj, uint32_t& size);
  // 'F' only: the first wantedSize bytes of the record into obj (obj.size() >= wantedSize).
  // Bytes that the record does not have are zero and a logged check.
  void getIn(uint32_t index, std::span<uint8_t> obj, uint32_t wantedSize);
  // As getIn; the record's size must be wantedSize.
  void getInCheck(uint32_t index, std::span<uint8_t> obj, uint32_t wantedSize);
  // 'F' only: one frame of a shape record into new memory; size 0 and no memory when the
  // record is empty or the frame is not in it.
  void getFrame(uint32_t index, uint32_t frame, MemBlock& obj, uint16_t& size);
  uint32_t getFrameSize(uint32_t index, uint32_t frame);

  // The file positioned at the start of the record's data (0 for an empty record).
  DosFile& jumpTo(uint32_t index);
  // 'I': the file positioned at chunk index (its identifier).
  DosFile& jumpToI(uint32_t index);
  // 'I': ext := the chunk identifier, fname := its 8-byte name up to the first zero byte.
  void getInfoI(uint32_t index, std::string& fname, std::string& ext);

  // 'F' only: makes record index exactly size bytes long, moving the records behind it, and gives
  // the file positioned at the record for the caller to write size bytes (size 0 empties it).
  // Gives nullptr, changing nothing, for a record number outside the index or an index that
  // does not describe the file.
  DosFile* replaceJump(uint32_t index, uint32_t size);
  // The archive with record index replaced by obj, in place or written beside the old one and
  // renamed over it (see above); every other open TFlxFile of the file is reopened. False,
  // changing nothing, when replaceJump would refuse it; a failed write throws FileError, and the
  // old archive stays as it was (written beside it) or comes back when the journal takes the
  // step back (in place).
  bool replace(uint32_t index, std::span<const uint8_t> obj);
  // The same with the size bytes that follow the position of source (a file the caller has
  // opened), copied through the transfer buffer.
  bool replaceFrom(uint32_t index, DosFile& source, uint32_t size);

 private:
  struct Span {
    uint64_t offset = 0;
    uint32_t size = 0;
  };
  bool isFlex();
  uint64_t indexEnd() const;
  bool readIndexEntry(uint32_t index, Span& entry);
  const u32le* keptIndexEntry(uint32_t index);
  bool insideData(const Span& rec, uint64_t fileSize);
  using EntryVisit = std::function<bool(uint32_t index, Span& entry)>;
  void forEntries(uint32_t first, uint32_t last, bool backwards, const EntryVisit& visit);
  Span flexRecord(uint32_t index);
  Span iffRecord(uint32_t index);
  Span locate(uint32_t index);
  bool frameSpan(uint32_t index, uint32_t frame, Span& out);
  uint64_t iffEnd();
  bool walkChunks(uint32_t index, uint64_t& at, uint32_t& passed);
  bool findChunk(uint32_t index, uint64_t& at);
  uint32_t readInside(uint64_t at, void* buf, uint32_t n);
  uint32_t readU32At(uint64_t at);
  void initFlex();
  void initIff();
  bool recordsMovable(uint32_t index, const Span& old, uint64_t placement);
  void moveRecords(uint32_t index, int64_t diff, MemBlock& transfer);
  void moveRecord(const Span& rec, int64_t diff, MemBlock& transfer);
  uint64_t endOfRecordsBefore(uint32_t index);
  void writeIndexEntry(uint32_t index, uint32_t offset, uint32_t size);
  DosFile* replaceJumpUsing(uint32_t index, uint32_t size, MemBlock& transfer);
  void copyFileTo(DosFile& out, MemBlock& buf);
  // Hands the new record's bytes to `put`, a piece at a time (transfer may carry them).
  using RecordSink = std::function<void(const uint8_t* bytes, size_t n)>;
  using RecordWriter = std::function<void(const RecordSink& put, MemBlock& transfer)>;
  bool replaceWith(uint32_t index, uint64_t size, const RecordWriter& write);
  bool laterRecordsBackToBack(uint32_t index, Span& old, uint64_t& placement, uint32_t& lastIndex, uint64_t& lastEnd);
  bool rewriteBackToBack(uint32_t index, uint32_t size, const RecordWriter& write, MemBlock& transfer);
  bool inPlaceAllowed() const;
  bool fitsInPlace(uint32_t index, uint32_t size, Span& old, uint64_t& offset);
  void replaceInPlace(uint32_t index, uint32_t size, const Span& old, uint64_t offset, const RecordWriter& write,
                      MemBlock& transfer);
  void commitRewrite(FileReplacement& next);
  void reopen();
  void track();
  void untrack();

  // The index read in one piece, kept while the file is the one it was read from, nothing has
  // been written to any file since and the count is the same.
  std::vector<u32le> keptIndex_;
  uint64_t keptSerial_ = 0, keptWrites_ = 0;
  uint32_t keptCount_ = 0;
};

// True when an open TFlxFile holds the file of this DOS name (the same file on disk, whatever
// name it was opened under).
bool flxFileIsOpen(const std::string& dosName);
// Every open TFlxFile of that file opens it again and reads its header afresh: for a file that
// was replaced as a whole under its name.
void reopenFlxFiles(const std::string& dosName);
// Every open TFlxFile whose file is still there opens it again and reads its header afresh: for
// archives that an undo may have changed in place or replaced.
void reopenAllFlxFiles();

// Reverses the byte order of value (big-endian to little-endian and back).
void reverse32(uint32_t& value);
