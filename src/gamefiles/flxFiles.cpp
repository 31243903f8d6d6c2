#include "gamefiles/flxFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

namespace {
constexpr uint64_t IFF_FIRST_CHUNK = 12;   // after "FORM", the form length and the form type
constexpr uint64_t IFF_CHUNK_HEADER = 16;  // identifier, length, 8-byte name
constexpr uint32_t IFF_NAME_SIZE = 8;
constexpr uint32_t IFF_MIN_FORM = 16;
constexpr uint32_t IFF_LENGTH_MASK = 0x00FFFFFE;
constexpr uint32_t MAX_GET = 65535;  // get reads records shorter than this
constexpr uint32_t FRAME_TABLE = 4;  // a shape record starts with its size, then the frame offsets
constexpr uint32_t INDEX_BATCH = 512;  // index entries read and written at once when records move

struct IndexEntry {
  u32le offset, size;
};
static_assert(sizeof(IndexEntry) == FLX_INDEX_ENTRY);

uint32_t bigEndian(uint32_t v) {
  reverse32(v);
  return v;
}

uint32_t iffAdvance(uint32_t length) { return (length + 1) & IFF_LENGTH_MASK; }

// Every TFlxFile that holds a file open, so that a replaced archive can be reopened by all.
// Never destroyed: archives of static storage (the text archive) leave it after the end of main.
std::vector<TFlxFile*>& openArchives() {
  static auto* archives = new std::vector<TFlxFile*>;
  return *archives;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A buffer for copying and moving records: as much as memory allows up to FLX_TRANSFER_MAX,
// and at least one byte, so that a copy always advances.
MemBlock transferBuffer() { return getmem(std::max<uint32_t>(1, std::min(maxAvail(), FLX_TRANSFER_MAX))); }

// A check of one part of an archive's data: the archive is read again and again (a shape record
// once per tile drawn), so each damaged part is logged once per run (AssertOnce).
constexpr uint64_t WHOLE_FILE = UINT64_MAX;  // the header and the index as a whole
void recordCheck(const TFlxFile& f, bool test, uint64_t part, TCheckSite where = TCheckSite::current()) {
  AssertOnce(test, f.F.path().native(), part, where);
}
uint64_t framePart(uint32_t index, uint32_t frame) { return uint64_t(index) << 32 | frame; }
}  // namespace

bool flxFileIsOpen(const std::string& dosName) {
  auto path = dosResolve(dosName);
  if (!path) return false;
  for (TFlxFile* a : openArchives()) {
    if (a->isOpen() && sameFile(a->F.path(), *path)) return true;
  }
  return false;
}

void reopenFlxFiles(const std::string& dosName) {
  auto path = dosResolve(dosName);
  if (!path) return;
  std::vector<TFlxFile*> holders;
  for (TFlxFile* a : openArchives()) {
    if (a->isOpen() && sameFile(a->F.path(), *path)) holders.push_back(a);
  }
  for (TFlxFile* a : holders) a->init(a->name, a->fType);
}

void reopenAllFlxFiles() {
  std::vector<TFlxFile*> holders;
  for (TFlxFile* a : openArchives())
    if (a->isOpen() && FileExists(a->F.name())) holders.push_back(a);
  for (TFlxFile* a : holders) a->init(a->name, a->fType);
}

// ---- Lifetime

TFlxFile::TFlxFile(TFlxFile&& o) noexcept
    : fType(o.fType), name(std::move(o.name)), F(std::move(o.F)), Header(o.Header), ISize(o.ISize), Count(o.Count) {
  auto& all = openArchives();
  std::replace(all.begin(), all.end(), &o, this);
}

TFlxFile& TFlxFile::operator=(TFlxFile&& o) noexcept {
  if (this == &o) return *this;
  untrack();
  fType = o.fType;
  name = std::move(o.name);
  F = std::move(o.F);
  Header = o.Header;
  ISize = o.ISize;
  Count = o.Count;
  auto& all = openArchives();
  std::replace(all.begin(), all.end(), &o, this);
  return *this;
}

TFlxFile::~TFlxFile() { untrack(); }

void TFlxFile::track() {
  auto& all = openArchives();
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void TFlxFile::untrack() {
  auto& all = openArchives();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::string flxFileName(const std::string& fileName) {
  return fileName.find_first_of("\\/") != std::string::npos ? fileName : U7Files::flxDir + fileName;
}

void reverse32(uint32_t& value) {
  value = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// ---- Opening

void TFlxFile::init(const std::string& fileName, char typ) {
  fType = typ;
  name = fileName;
  Header = {};
  ISize = 0;
  Count = -1;
  F = DosFile::open(flxFileName(fileName), DosFile::Mode::readWrite);
  track();
  switch (typ) {
    case 'F':
      initFlex();
      break;
    case 'I':
      initIff();
      break;
    case 'S':
      break;
    default:
      Assert(false);
      fType = 'S';
  }
}

void TFlxFile::initFlex() {
  recordCheck(*this, F.size() >= FLX_HEADER_SIZE, WHOLE_FILE);
  readInside(0, &Header, FLX_HEADER_SIZE);
  recordCheck(*this, Header.magic == FLX_MAGIC, WHOLE_FILE);
  recordCheck(*this, Header.d1 == FLX_D1, WHOLE_FILE);
  recordCheck(*this, F.size() >= indexEnd(), WHOLE_FILE);
}

void TFlxFile::initIff() {
  char head[IFF_FIRST_CHUNK];
  readInside(0, head, sizeof head);
  recordCheck(*this, std::memcmp(head, "FORM", 4) == 0, WHOLE_FILE);
  uint32_t formLength = bigEndian(readU32At(4));
  recordCheck(*this, formLength > IFF_MIN_FORM, WHOLE_FILE);
  ISize = formLength > UINT32_MAX - 8 ? UINT32_MAX : formLength + 8;
  recordCheck(*this, std::memcmp(head + 8, "INTR", 4) == 0 || std::memcmp(head + 8, "ENDG", 4) == 0, WHOLE_FILE);
  Count = -1;
}

void TFlxFile::createFlex(const std::string& fileName, const std::string& title, uint32_t scount) {
  fType = 'F';
  name = fileName;
  ISize = 0;
  Count = -1;
  F = DosFile::open(flxFileName(fileName), DosFile::Mode::create);
  track();
  Header = {};
  std::memcpy(Header.desc, title.data(), std::min(title.size(), sizeof Header.desc));
  Header.magic = FLX_MAGIC;
  Header.count = scount;
  Header.d1 = FLX_D1;
  Header.d5 = 0xFFFFFFFF;
  F.write(&Header, sizeof Header);
  uint8_t zeros[FLX_INDEX_ENTRY * 64] = {};
  for (uint64_t left = uint64_t(scount) * FLX_INDEX_ENTRY; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof zeros));
    F.write(zeros, n);
    left -= n;
  }
  F.flush();
}

void TFlxFile::done() {
  F.close();
  untrack();
}

// ---- Bounded reading

// Reads the n bytes at `at` that lie inside the file; the rest of buf is zero.
uint32_t TFlxFile::readInside(uint64_t at, void* buf, uint32_t n) {
  uint64_t size = F.size();
  uint32_t avail = at < size ? static_cast<uint32_t>(std::min<uint64_t>(n, size - at)) : 0;
  if (avail > 0) {
    F.seek(at);
    F.read(buf, avail);
  }
  std::memset(static_cast<uint8_t*>(buf) + avail, 0, n - avail);
  return avail;
}

uint32_t TFlxFile::readU32At(uint64_t at) {
  u32le v;
  readInside(at, &v, sizeof v);
  return v;
}

bool TFlxFile::isFlex() {
  Assert(fType == 'F');
  return fType == 'F';
}

uint64_t TFlxFile::indexEnd() const { return FLX_HEADER_SIZE + uint64_t(Header.count) * FLX_INDEX_ENTRY; }

// The entry as the index holds it; false for a record number outside the index or an entry
// that lies past the end of the file.
bool TFlxFile::readIndexEntry(uint32_t index, Span& entry) {
  entry = {};
  if (index >= Header.count) return false;
  uint64_t at = FLX_HEADER_SIZE + uint64_t(index) * FLX_INDEX_ENTRY;
  if (at + FLX_INDEX_ENTRY > F.size()) {
    recordCheck(*this, false, index);
    return false;
  }
  u32le read[2];
  const u32le* raw = keptIndexEntry(index);
  if (!raw) {
    readInside(at, read, sizeof read);
    raw = read;
  }
  if (raw[0] != 0 && raw[1] != 0) entry = {raw[0], raw[1]};
  return true;
}

// The index entries that lie in the file, read in one piece once and kept; nothing for an index
// too large to keep (it is read an entry at a time).
const u32le* TFlxFile::keptIndexEntry(uint32_t index) {
  constexpr uint64_t KEPT_ENTRIES_MAX = 8192;  // 64 KB
  if (keptSerial_ != F.openSerial() || keptWrites_ != DosFiles::writeCount() || keptCount_ != Header.count) {
    const uint64_t size = F.size();
    const uint64_t inFile = size > FLX_HEADER_SIZE ? (size - FLX_HEADER_SIZE) / FLX_INDEX_ENTRY : 0;
    const uint64_t entries = std::min<uint64_t>(Header.count, inFile);
    keptIndex_.assign(entries <= KEPT_ENTRIES_MAX ? 2 * entries : 0, u32le{});
    if (!keptIndex_.empty())
      readInside(FLX_HEADER_SIZE, keptIndex_.data(), static_cast<uint32_t>(keptIndex_.size() * sizeof(u32le)));
    keptSerial_ = F.openSerial();
    keptWrites_ = DosFiles::writeCount();
    keptCount_ = Header.count;
  }
  return uint64_t{index} * 2 < keptIndex_.size() ? &keptIndex_[2 * size_t{index}] : nullptr;
}

// A record's bytes lie after the index and inside the file.
bool TFlxFile::insideData(const Span& rec, uint64_t fileSize) {
  return rec.size == 0 || (rec.offset >= indexEnd() && rec.offset + rec.size <= fileSize);
}

// Visits the index entries first..last - 1, front to back or back to front, reading them in
// batches; a visit that changes its entry says so, and its batch is written back after it.
// The caller has made sure that the index lies inside the file.
void TFlxFile::forEntries(uint32_t first, uint32_t last, bool backwards, const EntryVisit& visit) {
  IndexEntry batch[INDEX_BATCH];
  const uint32_t total = last > first ? last - first : 0;
  for (uint32_t done = 0; done < total;) {
    const uint32_t n = std::min(INDEX_BATCH, total - done);
    const uint32_t start = backwards ? last - done - n : first + done;
    const uint64_t at = FLX_HEADER_SIZE + uint64_t(start) * FLX_INDEX_ENTRY;
    F.seek(at);
    F.read(batch, n * sizeof(IndexEntry));
    bool changed = false;
    for (uint32_t k = 0; k < n; ++k) {
      IndexEntry& e = batch[backwards ? n - 1 - k : k];
      Span rec = e.offset != 0 && e.size != 0 ? Span{e.offset, e.size} : Span{};
      if (!visit(start + static_cast<uint32_t>(&e - batch), rec)) continue;
      e.offset = static_cast<uint32_t>(rec.offset);
      e.size = rec.size;
      changed = true;
    }
    if (changed) {
      F.seek(at);
      F.write(batch, n * sizeof(IndexEntry));
    }
    done += n;
  }
}

TFlxFile::Span TFlxFile::flexRecord(uint32_t index) {
  if (Common::debug) recordCheck(*this, index < Header.count, index);
  Span rec;
  if (!readIndexEntry(index, rec)) return {};
  if (!insideData(rec, F.size())) {
    recordCheck(*this, false, index);
    return {};
  }
  return rec;
}

uint64_t TFlxFile::iffEnd() { return std::min<uint64_t>(ISize, F.size()); }

// Walks the chunks from the first one, stopping at chunk `index` (true, `at` its start) or at
// the end of the form (false, `at` the number of chunks passed in `passed`).
bool TFlxFile::walkChunks(uint32_t index, uint64_t& at, uint32_t& passed) {
  uint64_t end = iffEnd();
  at = IFF_FIRST_CHUNK;
  for (passed = 0;; ++passed) {
    if (at >= end) return false;
    if (at + 8 > F.size()) {
      recordCheck(*this, false, at);
      return false;
    }
    if (passed == index) return true;
    at += 8 + iffAdvance(bigEndian(readU32At(at + 4)));
  }
}

bool TFlxFile::findChunk(uint32_t index, uint64_t& at) {
  uint32_t passed = 0;
  return walkChunks(index, at, passed);
}

TFlxFile::Span TFlxFile::iffRecord(uint32_t index) {
  uint64_t at = 0;
  if (!findChunk(index, at)) return {};
  uint32_t length = bigEndian(readU32At(at + 4));
  Span rec{at + IFF_CHUNK_HEADER, length >= IFF_NAME_SIZE ? length - IFF_NAME_SIZE : 0};
  if (length < IFF_NAME_SIZE || rec.offset + rec.size > F.size()) {
    recordCheck(*this, false, index);
    return {};
  }
  return rec;
}

TFlxFile::Span TFlxFile::locate(uint32_t index) {
  switch (fType) {
    case 'F':
      return flexRecord(index);
    case 'I':
      return iffRecord(index);
    default:
      if (index != 0) return {};
      return {0, static_cast<uint32_t>(std::min<uint64_t>(F.size(), UINT32_MAX))};
  }
}

// ---- Records

uint32_t TFlxFile::getCount() {
  if (fType == 'F') return Header.count;
  if (fType != 'I') return 1;
  if (Count < 0) {
    uint64_t at = 0;
    uint32_t passed = 0;
    walkChunks(UINT32_MAX, at, passed);
    Count = static_cast<int32_t>(std::min<uint32_t>(passed, INT32_MAX));
  }
  return static_cast<uint32_t>(Count);
}

uint32_t TFlxFile::getSize(uint32_t index) { return locate(index).size; }

void TFlxFile::get(uint32_t index, MemBlock& obj, uint16_t& size) {
  obj = {};
  size = 0;
  Span rec = locate(index);
  if (rec.size == 0) return;
  recordCheck(*this, rec.size < MAX_GET, index);
  if (rec.size >= MAX_GET) return;
  obj = getmem(rec.size);
  if (!obj) return;
  readInside(rec.offset, obj.data(), rec.size);
  size = static_cast<uint16_t>(rec.size);
}

void TFlxFile::getL(uint32_t index, MemBlock& obj, uint32_t& size) {
  uint16_t small = 0;
  get(index, obj, small);
  size = small;
}

void TFlxFile::getHeader(uint32_t index, MemBlock& obj, uint32_t& size) {
  obj = {};
  Span rec = locate(index);
  size = rec.size;
  if (rec.size == 0) return;
  obj = getmem(FLX_HEADER_READ);
  if (!obj) return;
  uint32_t got = readInside(rec.offset, obj.data(), std::min(rec.size, FLX_HEADER_READ));
  std::memset(obj.data() + got, 0, FLX_HEADER_READ - got);
}

void TFlxFile::getIn(uint32_t index, std::span<uint8_t> obj, uint32_t wantedSize) {
  wantedSize = static_cast<uint32_t>(std::min<size_t>(wantedSize, obj.size()));
  std::memset(obj.data(), 0, wantedSize);
  if (!isFlex()) return;
  Span rec = locate(index);
  recordCheck(*this, rec.size >= wantedSize, index);
  if (rec.size > 0) readInside(rec.offset, obj.data(), std::min(rec.size, wantedSize));
}

void TFlxFile::getInCheck(uint32_t index, std::span<uint8_t> obj, uint32_t wantedSize) {
  recordCheck(*this, getSize(index) == wantedSize, index);
  getIn(index, obj, wantedSize);
}

// Where frame `frame` of shape record `index` lies in the file; false when it is not there.
bool TFlxFile::frameSpan(uint32_t index, uint32_t frame, Span& out) {
  out = {};
  if (!isFlex()) return false;
  Span rec = flexRecord(index);
  if (rec.size == 0) return false;
  if (rec.size < 2 * FRAME_TABLE) {
    recordCheck(*this, false, index);
    return false;
  }
  recordCheck(*this, readU32At(rec.offset) == rec.size, index);
  uint32_t first = readU32At(rec.offset + FRAME_TABLE);
  uint32_t frames = first / 4 >= 1 ? first / 4 - 1 : 0;
  if (frame >= frames || first > rec.size) {
    recordCheck(*this, false, framePart(index, frame));
    return false;
  }
  uint32_t start = readU32At(rec.offset + FRAME_TABLE + 4ull * frame);
  uint32_t end = frame == frames - 1 ? rec.size : readU32At(rec.offset + FRAME_TABLE + 4ull * (frame + 1));
  if (start > end || end > rec.size) {
    recordCheck(*this, false, framePart(index, frame));
    return false;
  }
  out = {rec.offset + start, end - start};
  return true;
}

void TFlxFile::getFrame(uint32_t index, uint32_t frame, MemBlock& obj, uint16_t& size) {
  obj = {};
  size = 0;
  Span fr;
  if (!frameSpan(index, frame, fr) || fr.size == 0) return;
  Assert(fr.size < maxAvail());
  obj = getmem(fr.size);
  if (!obj) return;
  readInside(fr.offset, obj.data(), fr.size);
  size = static_cast<uint16_t>(fr.size);
}

uint32_t TFlxFile::getFrameSize(uint32_t index, uint32_t frame) {
  Span fr;
  frameSpan(index, frame, fr);
  return fr.size;
}

DosFile& TFlxFile::jumpTo(uint32_t index) {
  F.seek(locate(index).offset);
  return F;
}

DosFile& TFlxFile::jumpToI(uint32_t index) {
  Assert(fType == 'I');
  uint64_t at = 0;
  if (fType != 'I' || !findChunk(index, at)) {
    recordCheck(*this, false, index);
    at = F.size();
  }
  F.seek(at);
  return F;
}

void TFlxFile::getInfoI(uint32_t index, std::string& fname, std::string& ext) {
  fname.clear();
  ext.clear();
  Assert(fType == 'I');
  uint64_t at = 0;
  if (fType != 'I' || !findChunk(index, at)) return;
  char head[IFF_CHUNK_HEADER];
  readInside(at, head, sizeof head);
  ext.assign(head, 4);
  const char* nm = head + 8;
  fname.assign(nm, strnlen(nm, IFF_NAME_SIZE));
}

// ---- Replacing

// Every later record lies inside the file behind the record placed at `placement` with its
// old size, so that moving them neither reads outside the file nor overwrites other bytes.
bool TFlxFile::recordsMovable(uint32_t index, const Span& old, uint64_t placement) {
  const uint64_t fileSize = F.size();
  // A placement past the end (behind an earlier record that lies outside the file) would leave a
  // hole of up to 4 GB in the file.
  if (indexEnd() > fileSize || !insideData(old, fileSize) || placement < indexEnd() || placement > fileSize)
    return false;
  bool movable = true;
  forEntries(index + 1, Header.count, false, [&](uint32_t, Span& rec) {
    movable = movable && insideData(rec, fileSize) && (rec.size == 0 || rec.offset >= placement + old.size);
    return false;
  });
  return movable;
}

DosFile* TFlxFile::replaceJump(uint32_t index, uint32_t size) {
  MemBlock transfer;
  return replaceJumpUsing(index, size, transfer);
}

// replaceJump with the transfer buffer of the caller, taken here when the caller has none.
DosFile* TFlxFile::replaceJumpUsing(uint32_t index, uint32_t size, MemBlock& transfer) {
  if (!isFlex()) return nullptr;
  Assert(index < Header.count);
  Span old;
  if (!readIndexEntry(index, old)) return nullptr;
  uint64_t offset = old.size != 0 ? old.offset : endOfRecordsBefore(index);
  if (!recordsMovable(index, old, offset)) {
    Assert(false);
    return nullptr;
  }
  int64_t diff = int64_t(size) - int64_t(old.size);
  if (diff != 0) {
    if (!transfer) transfer = transferBuffer();
    if (!transfer) return nullptr;
    moveRecords(index, diff, transfer);
  }
  if (size == 0) {
    writeIndexEntry(index, 0, 0);
    F.flush();
    return &F;
  }
  writeIndexEntry(index, static_cast<uint32_t>(offset), size);
  F.seek(offset);
  return &F;
}

// The new archive is a copy of the old one on which the records are moved as they would be in
// place, so that its bytes are exactly those of an in-place replacement, gaps and the tail that
// a shrinking record leaves included. Only then does it take the old one's name.
bool TFlxFile::replace(uint32_t index, std::span<const uint8_t> obj) {
  return replaceWith(index, obj.size(), [&](const RecordSink& put, MemBlock&) { put(obj.data(), obj.size()); });
}

bool TFlxFile::replaceFrom(uint32_t index, DosFile& source, uint32_t size) {
  return replaceWith(index, size, [&](const RecordSink& put, MemBlock& transfer) {
    for (uint32_t left = size; left > 0;) {
      const uint32_t n = std::min(left, transfer.size());
      source.read(transfer.data(), n);
      put(transfer.data(), n);
      left -= n;
    }
  });
}

bool TFlxFile::replaceWith(uint32_t index, uint64_t size, const RecordWriter& write) {
  if (size > UINT32_MAX || !isFlex()) return false;
  if (index >= Header.count) {
    Assert(false);
    return false;
  }
  // One buffer copies the file and moves the records: taking a second one could find memory
  // short once the first has freed the cache.
  MemBlock transfer = transferBuffer();
  if (!transfer) return false;
  Span old;
  uint64_t offset = 0;
  if (inPlaceAllowed() && fitsInPlace(index, static_cast<uint32_t>(size), old, offset)) {
    replaceInPlace(index, static_cast<uint32_t>(size), old, offset, write, transfer);
    return true;
  }
  if (rewriteBackToBack(index, static_cast<uint32_t>(size), write, transfer)) return true;
  FileReplacement next(F.name());
  copyFileTo(next.file(), transfer);
  {
    // The in-place step works on F: lend it the new file, and take the old one back whatever
    // happens.
    std::swap(F, next.file());
    struct GiveBack {
      DosFile& a;
      DosFile& b;
      ~GiveBack() { std::swap(a, b); }
    } giveBack{F, next.file()};
    DosFile* f = replaceJumpUsing(index, static_cast<uint32_t>(size), transfer);
    if (!f) return false;
    write([f](const uint8_t* bytes, size_t n) { f->write(bytes, n); }, transfer);
  }
  commitRewrite(next);
  return true;
}

// Puts a new version of the archive in its place; whoever holds the file open then reads the new
// one (found before the name moves).
void TFlxFile::commitRewrite(FileReplacement& next) {
  std::vector<TFlxFile*> holders;
  for (TFlxFile* a : openArchives()) {
    if (a->isOpen() && sameFile(a->F.path(), F.path())) holders.push_back(a);
  }
  next.commit();
  for (TFlxFile* a : holders) a->reopen();
}

// Whether the non-empty records after record index lie back to back from its end (its old entry
// `old`, its place `placement`), inside the file, the last one being lastIndex and ending at
// lastEnd (the record itself and its end, when none follows): as the format lays them out.
bool TFlxFile::laterRecordsBackToBack(uint32_t index, Span& old, uint64_t& placement, uint32_t& lastIndex,
                                      uint64_t& lastEnd) {
  if (!readIndexEntry(index, old)) return false;
  placement = old.size != 0 ? old.offset : endOfRecordsBefore(index);
  if (!recordsMovable(index, old, placement)) return false;
  lastIndex = index;
  lastEnd = placement + old.size;
  bool backToBack = true;
  forEntries(index + 1, Header.count, false, [&](uint32_t i, Span& rec) {
    if (rec.size == 0) return false;
    backToBack = backToBack && rec.offset == lastEnd;
    lastIndex = i;
    lastEnd = rec.offset + rec.size;
    return false;
  });
  return backToBack;
}

// The new archive written from the old one in a single pass, when the records after the one
// replaced lie back to back: the bytes before the record (the index entries of it and of the
// records that move changed), the new record, the records after it, and what lies behind them.
// Those bytes are exactly the ones that moving the records in place leaves (see replaceJump):
// behind the records, the file keeps its bytes where they lie, so a record shrunk by d leaves the
// last d bytes of the records before them (the file never gets shorter), and a grown one covers
// the first d. The edit journal is told which ranges of the old file changed, and the new
// version's size and CRC, so that it reads the old bytes of those ranges alone. False, with
// nothing written, when the records lie otherwise (the caller moves them in a copy).
bool TFlxFile::rewriteBackToBack(uint32_t index, uint32_t size, const RecordWriter& write, MemBlock& transfer) {
  Span old;
  uint64_t placement = 0, lastEnd = 0;
  uint32_t lastIndex = 0;
  if (!laterRecordsBackToBack(index, old, placement, lastIndex, lastEnd)) return false;
  const uint64_t fileSize = F.size(), recordEnd = placement + old.size;
  const int64_t diff = int64_t(size) - int64_t(old.size);
  const uint64_t behindFrom = diff < 0 ? lastEnd - static_cast<uint64_t>(-diff) : std::min(fileSize, lastEnd + diff);
  // The index entries from the record's to the last one that moves, as moving leaves them.
  const uint64_t entriesFrom = FLX_HEADER_SIZE + uint64_t(index) * FLX_INDEX_ENTRY;
  std::vector<IndexEntry> entries(lastIndex - index + 1);
  F.seek(entriesFrom);
  F.read(entries.data(), entries.size() * sizeof(IndexEntry));
  const uint64_t entriesTo = entriesFrom + entries.size() * sizeof(IndexEntry);
  entries[0].offset = size != 0 ? static_cast<uint32_t>(placement) : 0;
  entries[0].size = size;
  for (size_t k = 1; k < entries.size(); ++k)
    if (entries[k].offset != 0 && entries[k].size != 0)
      entries[k].offset = static_cast<uint32_t>(int64_t(entries[k].offset) + diff);

  FileReplacement next(F.name());
  DosFile& out = next.file();
  const bool journalled = Journal::watches(F.path()) && !TFileBatch::isOpen();
  uint64_t written = 0;
  uint32_t crc = 0;
  const RecordSink put = [&](const uint8_t* bytes, size_t n) {
    out.write(bytes, n);
    if (journalled) crc = Journal::crc32(bytes, n, crc);
    written += n;
  };
  auto copyOld = [&](uint64_t from, uint64_t to) {
    if (from < to) F.seek(from);
    while (from < to) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(transfer.size(), to - from));
      F.read(transfer.data(), n);
      put(transfer.data(), n);
      from += n;
    }
  };
  copyOld(0, entriesFrom);
  put(reinterpret_cast<const uint8_t*>(entries.data()), entries.size() * sizeof(IndexEntry));
  copyOld(entriesTo, placement);
  write(put, transfer);
  copyOld(recordEnd, lastEnd);
  copyOld(behindFrom, fileSize);
  if (journalled) {
    std::vector<Journal::TReplacedRange> ranges{{entriesFrom, entriesTo, entriesTo - entriesFrom},
                                                {placement, recordEnd, size}};
    if (diff < 0)
      ranges.push_back({lastEnd, lastEnd, static_cast<uint64_t>(-diff)});  // the bytes it leaves behind the records
    else if (behindFrom > lastEnd)
      ranges.push_back({lastEnd, behindFrom, 0});  // the bytes behind them that the records now cover
    Journal::expectReplacement(F.path(), out.path(), std::move(ranges), written, crc);
  }
  commitRewrite(next);
  return true;
}

// In place only where the edit journal keeps what the writes replace, so that the step they
// belong to is taken back whole after a crash (a rollback puts the old bytes back), and never
// while a file batch gathers the changes in memory.
bool TFlxFile::inPlaceAllowed() const { return Journal::isOpen() && !TFileBatch::isOpen() && Journal::watches(F.path()); }

// Whether record index can become size bytes long where it lies with nothing else moved: it keeps
// its size, or no record behind it holds anything, so that the records stay in index order, each
// right after the one before (a record of a new size before others would leave a gap or overlap
// them). old is its entry and offset where it goes (an empty record: after the records before it).
bool TFlxFile::fitsInPlace(uint32_t index, uint32_t size, Span& old, uint64_t& offset) {
  if (!readIndexEntry(index, old)) return false;
  offset = old.size != 0 ? old.offset : endOfRecordsBefore(index);
  if (!recordsMovable(index, old, offset)) return false;
  if (size == old.size) return true;
  bool later = false;
  forEntries(index + 1, Header.count, false, [&](uint32_t, Span& rec) {
    later = later || rec.size != 0;
    return false;
  });
  return !later;
}

// The new record written over the old one, and its index entry when it changed: the bytes that
// replaceJump would leave (the file never gets shorter). Every holder of the file reads it afresh.
void TFlxFile::replaceInPlace(uint32_t index, uint32_t size, const Span& old, uint64_t offset,
                              const RecordWriter& write, MemBlock& transfer) {
  if (size != 0) {
    F.seek(offset);
    write([this](const uint8_t* bytes, size_t n) { F.write(bytes, n); }, transfer);
  }
  const Span now = size != 0 ? Span{offset, size} : Span{};
  if (now.offset != old.offset || now.size != old.size) writeIndexEntry(index, static_cast<uint32_t>(now.offset), now.size);
  F.flush();
  std::vector<TFlxFile*> others;
  for (TFlxFile* a : openArchives())
    if (a != this && a->isOpen() && sameFile(a->F.path(), F.path())) others.push_back(a);
  for (TFlxFile* a : others) a->reopen();
}

void TFlxFile::copyFileTo(DosFile& out, MemBlock& buf) {
  const uint64_t size = F.size();
  F.seek(0);
  out.seek(0);
  for (uint64_t done = 0; done < size;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), size - done));
    F.read(buf.data(), n);
    out.write(buf.data(), n);
    done += n;
  }
}

// The file under its name is a new one: open it again. The header and the record count stay,
// since a replacement changes index entries only.
void TFlxFile::reopen() {
  std::string dosName = F.name();
  F = DosFile::open(dosName, DosFile::Mode::readWrite);
  if (fType == 'I') Count = -1;
}

// Records that shrink move front to back, records that grow back to front, so that no record
// is overwritten before it has moved.
void TFlxFile::moveRecords(uint32_t index, int64_t diff, MemBlock& transfer) {
  forEntries(index + 1, Header.count, diff > 0, [&](uint32_t, Span& rec) {
    if (rec.size == 0) return false;
    moveRecord(rec, diff, transfer);
    rec.offset = static_cast<uint64_t>(int64_t(rec.offset) + diff);
    return true;
  });
}

// Copies one record diff bytes away, in pieces of the transfer buffer: from its end when it
// moves up, from its start when it moves down, so that its own bytes are read before they are
// overwritten.
void TFlxFile::moveRecord(const Span& rec, int64_t diff, MemBlock& transfer) {
  uint32_t done = 0;
  while (done < rec.size) {
    uint32_t n = std::min(transfer.size(), rec.size - done);
    uint64_t from = diff > 0 ? rec.offset + rec.size - done - n : rec.offset + done;
    F.seek(from);
    F.read(transfer.data(), n);
    F.seek(static_cast<uint64_t>(int64_t(from) + diff));
    F.write(transfer.data(), n);
    done += n;
  }
}

uint64_t TFlxFile::endOfRecordsBefore(uint32_t index) {
  for (uint32_t i = index; i-- > 0;) {
    Span rec;
    if (readIndexEntry(i, rec) && rec.size != 0) return rec.offset + rec.size;
  }
  return indexEnd();
}

void TFlxFile::writeIndexEntry(uint32_t index, uint32_t offset, uint32_t size) {
  F.seek(FLX_HEADER_SIZE + uint64_t(index) * FLX_INDEX_ENTRY);
  F.writeU32(offset);
  F.writeU32(size);
}
