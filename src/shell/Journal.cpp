#include "shell/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace Journal {
namespace {

// ---- Record layout
//
// The file starts with HEADER and s64 base: the position of a record is base plus where it stands
// in the file, so that positions stay what they were when the oldest steps are dropped. Each
// record is: u32 body length, the body, u32 CRC-32 of the body, u32 body length again (so that the
// journal is read from its end). The body's first byte is its kind:
//   STEP    u32 id, u8 TStepKind, u32 target step (undo, redo), s64 time, str what, u64 undo top
//           and u64 redo top before the step (the links of the stacks: the step below it)
//   WRITE   str file, u64 offset, u64 size before, u32 CRC of the whole file before, the old
//           bytes from offset (the blocks the write touches, as far as the file reached)
//   TRUNC   str file, u64 new size, u64 size before, u32 CRC before, the old bytes cut off
//   WHOLE   str file, u8 existed, u64 size before, u32 CRC before, the old file
//   PATCH   str file, u64 size before, u32 CRC before, u64 PATCH_SPLICES, u32 0, u64 0, u64 0,
//           u32 0, u64 size after, u32 CRC after, u32 splice count, splices (u64 at, u64 length,
//           u64 old length, the old bytes): a file replaced by a version that differs from it in
//           a few places (an archive with one record replaced, the records after it moved, and
//           the bytes that a shrink leaves behind them) keeps only what the new version changed.
//           The old file is the new one with each splice's bytes [at, at + length) replaced by
//           its old bytes (the splices in ascending order, not overlapping). The first form of
//           PATCH (written by earlier builds, still read) has the size after where PATCH_SPLICES
//           stands, then the CRC after, u64 splice at, u64 splice length, u32 run count, runs
//           (u64 offset, u32 length, the old bytes) and the old bytes of its one splice: runs of
//           the same length before one splice. A build that reads only that form finds no file
//           of PATCH_SPLICES bytes, so it never takes this form back: it refuses the undo as a
//           damaged journal.
//   COMMIT  u32 step id, u16 count, per file changed: str file, u8 exists, u64 size, u32 CRC; u64
//           undo top and u64 redo top after the step
//   STATE   u32 next step id, u64 undo top, u64 redo top: the first record once the oldest steps
//           were dropped
// A str is a u16 length and its bytes; numbers are little-endian; a top is the position of a
// STEP record, 0 for an empty stack. Journals of the earlier forms (header "TVJNL02": kinds 2 to
// 5, no commit records, each entry holding the checksum of its file after the change; "TVJNL03":
// no links and no length after each record) are turned into this form by the first run that
// writes, their steps kept.

constexpr char HEADER[8] = {'T', 'V', 'J', 'N', 'L', '0', '4', 0x1A};
constexpr char OLD_HEADER2[8] = {'T', 'V', 'J', 'N', 'L', '0', '2', 0x1A};
constexpr char OLD_HEADER3[8] = {'T', 'V', 'J', 'N', 'L', '0', '3', 0x1A};
constexpr uint64_t HEADER_SIZE = 16;
constexpr uint64_t FRAME = 12;  // the length, the checksum and the length again around a body
constexpr uint32_t MAX_RECORD = 1u << 30;
// In the place of a PATCH entry's size after: the entry's splices follow (see above).
constexpr uint64_t PATCH_SPLICES = ~0ull;
constexpr int EXIT_REFUSED = 1;

enum TRecord : uint8_t {
  REC_STEP = 1,
  OLD_WRITE = 2,
  OLD_TRUNC = 3,
  OLD_WHOLE = 4,
  OLD_FAILED = 5,
  REC_WRITE = 0x12,
  REC_TRUNC = 0x13,
  REC_WHOLE = 0x14,
  REC_PATCH = 0x15,
  REC_COMMIT = 0x16,
  REC_STATE = 0x17,
};

// A write journals the old bytes of the blocks of this size that it touches; a later write of the
// same step within them needs no entry, since the step's undo puts back the oldest bytes anyway.
constexpr uint64_t BLOCK = 512;

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void str(const std::string& s) {
    u16(static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF)));
    bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<long>(std::min<size_t>(s.size(), 0xFFFF)));
  }
  void raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    // The numbers are stored little-endian, as the machines this runs on hold them.
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<uint8_t> bytes;
};

// Reads a record body; every read past its end gives zeros and marks it bad.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t u8() { return static_cast<uint8_t>(num(1)); }
  uint16_t u16() { return static_cast<uint16_t>(num(2)); }
  uint32_t u32() { return static_cast<uint32_t>(num(4)); }
  uint64_t u64() { return num(8); }
  std::string str() {
    size_t n = u16();
    if (n > n_ - at_) return bad_ = true, std::string();
    std::string s(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return s;
  }
  std::vector<uint8_t> bytes(uint64_t n) {
    if (n > n_ - at_) return bad_ = true, std::vector<uint8_t>();
    std::vector<uint8_t> out(p_ + at_, p_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(p_ + at_, p_ + n_);
    at_ = n_;
    return out;
  }
  bool bad() const { return bad_; }

 private:
  uint64_t num(size_t k) {
    if (k > n_ - at_) return bad_ = true, 0;
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v |= static_cast<uint64_t>(p_[at_ + i]) << (8 * i);
    at_ += k;
    return v;
  }
  const uint8_t* p_;
  size_t n_, at_ = 0;
  bool bad_ = false;
};

struct TEntryRef {
  uint64_t at = 0;      // where the record starts in the journal
  uint32_t length = 0;  // of the body
  bool failed = false;  // an entry of the first form whose change failed
  int fd = -1;          // the segment of the journal it stands in (-1: the newest)
};

struct TStep {
  TStepInfo info;
  uint32_t target = 0;
  uint64_t start = 0;  // where its STEP record starts
  std::vector<TEntryRef> entries;
  bool committed = false;
  bool oldForm = false;  // a step of the first form: committed, its after-states in its entries
  TEntryRef commit;
  uint64_t undoBefore = 0, redoBefore = 0;  // the stacks' tops before it: what lies below it
};

// What a file holds, as the checksums tell it.
struct TFileState {
  bool exists = false;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const TFileState&) const = default;
};

// The step being written: the files it changed in their order, the blocks it journalled.
struct TOpenStep {
  std::vector<std::string> files;
  std::map<std::string, std::set<uint64_t>> covered;  // file -> block numbers
  std::set<std::string> inPlace;                      // files written or cut in place: synced at the commit
  std::vector<uint8_t> pendingStep;                   // the STEP record, appended with the first entry
  uint64_t targetUndoBefore = 0, targetRedoBefore = 0;  // an undo's or redo's target: its links
};

// An older segment of the journal, TARVELIN.Jnn: its records no longer grow.
struct TSegment {
  fs::path path;
  int fd = -1;
  int64_t base = 0;
  uint64_t size = 0;
};

// The stacks as a commit or a state record leaves them.
struct TStacks {
  uint32_t nextId = 1;
  uint64_t undoTop = 0, redoTop = 0;  // positions of STEP records; 0: empty
};

struct TState {
  bool open = false;
  std::string gameDir;  // DOS name, ending in a backslash
  fs::path root;        // the game directory, canonical
  fs::path path;        // of the journal
  int fd = -1;          // the journal, once read
  bool writable = false;
  uint64_t size = 0;  // where the next record goes
  uint64_t cap = DEFAULT_CAP;
  char head[HEADER_SIZE] = {};
  bool oldForm = false;   // a journal of an earlier form, read by a run that only reads
  int64_t base = 0;       // the position of the file's first byte
  uint64_t liveStart = 0;  // the position of the first record kept: steps before it were dropped
  std::optional<TStep> last;  // the last step of the journal
  std::vector<TSegment> segs;  // the older segments, oldest first
  int recordFd = -1;           // the segment whose records are being taken in (-1: the newest)
  TStacks stacks, before;     // after the last committed step; before the last step
  uint32_t nextId = 1;
  std::string pending = "Edit";
  bool stepOpen = false;  // the last of steps is being written
  TOpenStep current;
  bool quiet = false;  // a rollback writes: nothing is journalled
  // What this run knows each file holds as the journal's entries left it.
  std::unordered_map<std::string, TFileState> known;
  // The stamp of each file as the last commit of this run left it: while a file keeps it, it holds
  // what `known` says (a change by another program in the same clock tick is not seen).
  std::unordered_map<std::string, TFileStamp> committedStamps;
  std::unordered_map<std::string, std::optional<std::string>> dirs;  // directory -> name prefix
  bool backups = false;
  uint64_t backupSize = DEFAULT_BACKUP_SIZE;
  std::set<std::string> backedUp;  // the files this run has a copy of (or had none to copy)
  std::optional<fs::path> runFolder;
  std::optional<std::string> recovered;
  // What a writer said of the next replacement (expectReplacement).
  struct TExpected {
    fs::path target, source;
    std::vector<TReplacedRange> ranges;
    uint64_t size = 0;
    uint32_t crc = 0;
  };
  std::optional<TExpected> expected;
};

TState S;

[[noreturn]] void journalError(const char* operation, int err) { fileError(operation, JOURNAL_NAME, err); }

std::string upperName(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// ---- The program's own files

// A program's file that is no regular file is refused by name before anything is written.
[[noreturn]] void refuseOwn(const fs::path& path) {
  throw RunError(EXIT_REFUSED, "Error! " + path.string() +
                                   " is not a regular file (a link, FIFO, device or directory stands there):"
                                   " Tarvelin leaves it alone and writes nothing");
}

// Opens a file of the program's own without following a link and without waiting (a FIFO), and
// keeps it only when it is a regular file. Gives -1 with errno for a file that cannot be opened
// (ENOENT: there is none).
int openOwn(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) refuseOwn(path);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuseOwn(path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A directory of the program's own (TARVELIN.BAK and the folders in it), made when missing; a
// link or anything but a directory in its place is refused.
void ownDirectory(const fs::path& dir, const std::string& shown) {
  if (::mkdir(dir.c_str(), 0777) == 0) return;
  const int err = errno;
  struct stat st;
  if (err == EEXIST && ::lstat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    refuseOwn(dir);
  }
  fileError("create", shown, err);
}

bool isScratchName(const std::string& name) {
  // STEM-XXXXXX.$$$, the names of the file layer's scratch files (and TARVELIN.JN$ of old).
  if (upperName(name) == "TARVELIN.JN$") return true;
  const size_t n = name.size();
  if (n < 12 || name.compare(n - 4, 4, ".$$$") != 0 || name[n - 11] != '-') return false;
  for (size_t i = n - 10; i < n - 4; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The name below the game directory of a file at path, with backslashes; nothing when the file
// is not journalled.
std::optional<std::string> relName(const fs::path& path) {
  if (!S.open) return std::nullopt;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  const std::string dirKey = abs.parent_path().native();
  auto at = S.dirs.find(dirKey);
  if (at == S.dirs.end()) {
    std::optional<std::string> prefix;
    fs::path dir = fs::weakly_canonical(abs.parent_path(), ec);
    if (!ec) {
      fs::path rel = dir.lexically_relative(S.root);
      if (!rel.empty() && *rel.begin() != "..") {
        std::string p;
        for (const auto& part : rel)
          if (part != ".") p += part.string() + "\\";
        // The program's own folders beside the game's (the backups) are not the game's.
        if (p.empty() || upperName(p).rfind("TARVELIN.", 0) != 0) prefix = p;
      }
    }
    at = S.dirs.emplace(dirKey, prefix).first;
  }
  if (!at->second) return std::nullopt;
  const std::string name = abs.filename().string();
  if (at->second->empty() && upperName(name).rfind("TARVELIN.", 0) == 0) return std::nullopt;
  // The file layer's scratch files come and go within one change; the change they make is the
  // rename over their target.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".$$$") == 0) return std::nullopt;
  return *at->second + name;
}

// The path of this system of a name below the game directory (for reading and messages).
fs::path hostPath(const std::string& name) {
  fs::path p = S.root;
  std::string part;
  for (char c : name) {
    if (c == '\\') {
      p /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  return p / part;
}

// ---- The journal file

void writeAll(int fd, uint64_t at, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DosFiles::writeStep();
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      journalError("write", errno);
    }
    p += w;
    at += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
}

void syncFd(int fd, const std::string& name) {
  DosFiles::writeStep();
  if (::fdatasync(fd) != 0) fileError("write", name, errno);
}

bool readAt(int fd, uint64_t at, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    at += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Cuts the journal at `at` (a step taken out, a damaged tail) and waits until that is on the disk.
void cutJournal(uint64_t at) {
  DosFiles::writeStep();
  if (::ftruncate(S.fd, static_cast<off_t>(at)) != 0) journalError("write", errno);
  syncFd(S.fd, JOURNAL_NAME);
  S.size = at;
}

void frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  const uint32_t crc = crc32(body.data(), body.size());
  const size_t at = out.size();
  out.resize(at + 4);
  std::memcpy(out.data() + at, &n, 4);
  out.insert(out.end(), body.begin(), body.end());
  out.resize(out.size() + 8);
  std::memcpy(out.data() + out.size() - 8, &crc, 4);
  std::memcpy(out.data() + out.size() - 4, &n, 4);
}

// The body of the whole record at `at` of the journal, as far as `end`; false when there is
// none there (cut short or damaged). The first form's records have no length after them.
bool frameAt(uint64_t at, uint64_t end, std::vector<uint8_t>& body, bool oldForm = false, int fd = -1) {
  if (fd < 0) fd = S.fd;
  const uint64_t around = oldForm ? 8 : FRAME;
  uint32_t n = 0, crc = 0, again = 0;
  if (at + around > end || !readAt(fd, at, &n, 4) || n == 0 || n > MAX_RECORD || at + around + n > end) return false;
  body.resize(n);
  if (!readAt(fd, at + 4, body.data(), n) || !readAt(fd, at + 4 + n, &crc, 4)) return false;
  if (!oldForm && (!readAt(fd, at + 8 + n, &again, 4) || again != n)) return false;
  return crc32(body.data(), n) == crc;
}

// The record that ends at `end`: where it starts and its body.
bool frameBefore(uint64_t end, uint64_t& start, std::vector<uint8_t>& body, int fd = -1) {
  if (fd < 0) fd = S.fd;
  uint32_t n = 0;
  if (end < HEADER_SIZE + FRAME || !readAt(fd, end - 4, &n, 4) || n == 0 || n > MAX_RECORD ||
      end < HEADER_SIZE + FRAME + n)
    return false;
  start = end - FRAME - n;
  return frameAt(start, end, body, false, fd);
}

uint64_t logical(uint64_t at) { return static_cast<uint64_t>(S.base + static_cast<int64_t>(at)); }
uint64_t physical(uint64_t pos) { return static_cast<uint64_t>(static_cast<int64_t>(pos) - S.base); }

void takeRecord(uint64_t at, const std::vector<uint8_t>& body, TStep*& step, bool oldForm = false);

// Appends records and waits until they are on the disk; takes them in as the last step's.
void append(const std::vector<std::vector<uint8_t>>& bodies) {
  const uint64_t at = S.size;
  std::vector<uint8_t> out;
  for (const auto& b : bodies) frame(out, b);
  try {
    writeAll(S.fd, at, out.data(), out.size());
    syncFd(S.fd, JOURNAL_NAME);
  } catch (...) {
    // A record that is not wholly there is no record: the change it guards is not made.
    if (::ftruncate(S.fd, static_cast<off_t>(at)) != 0) {
    }
    throw;
  }
  S.size = at + out.size();
  uint64_t here = at;
  TStep* step = S.last ? &*S.last : nullptr;
  for (const auto& b : bodies) {
    takeRecord(here, b, step);
    here += b.size() + FRAME;
  }
}

// Reads the body of the record at `at`.
std::vector<uint8_t> readBody(const TEntryRef& e) {
  std::vector<uint8_t> body(e.length);
  if (!readAt(e.fd >= 0 ? e.fd : S.fd, e.at + 4, body.data(), body.size())) journalError("read", ERR_READ_PAST_END);
  return body;
}

void addFile(TStep& step, const std::string& file) {
  auto& files = step.info.files;
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

// Takes in one record read from the journal (or just appended) into `step`, the step it belongs
// to (a STEP record makes S.last the new step when step is S.last's, else fills *step).
void takeRecord(uint64_t at, const std::vector<uint8_t>& body, TStep*& step, bool oldForm) {
  Reader r(body.data(), body.size());
  const uint8_t kind = r.u8();
  if (kind == REC_STEP) {
    TStep s;
    s.info.id = r.u32();
    s.info.kind = static_cast<TStepKind>(r.u8());
    s.target = r.u32();
    s.info.time = static_cast<int64_t>(r.u64());
    s.info.what = r.str();
    if (!oldForm) {
      s.undoBefore = r.u64();
      s.redoBefore = r.u64();
    }
    s.start = at;
    S.nextId = std::max(S.nextId, s.info.id + 1);
    if (step == (S.last ? &*S.last : nullptr) || !step) {
      S.last = std::move(s);
      step = &*S.last;
    } else {
      *step = std::move(s);
    }
    return;
  }
  if (!step) return;
  const TEntryRef ref{at, static_cast<uint32_t>(body.size()), false, S.recordFd};
  switch (kind) {
    case OLD_FAILED:
      if (!step->entries.empty()) step->entries.back().failed = true;
      return;
    case OLD_WRITE:
    case OLD_TRUNC:
    case OLD_WHOLE:
      step->oldForm = true;
      if (oldForm) step->committed = true;
      [[fallthrough]];
    case REC_WRITE:
    case REC_TRUNC:
    case REC_WHOLE:
    case REC_PATCH:
      if (step->committed && !oldForm) return;  // nothing follows a commit
      step->entries.push_back(ref);
      addFile(*step, r.str());
      return;
    case REC_COMMIT:
      if (r.u32() == step->info.id && !step->committed) {
        step->committed = true;
        step->commit = ref;
      }
      return;
    default: return;
  }
}

// The stacks that a COMMIT or STATE body records.
std::optional<TStacks> stacksOf(const std::vector<uint8_t>& body) {
  Reader r(body.data(), body.size());
  const uint8_t kind = r.u8();
  TStacks t;
  if (kind == REC_STATE) {
    t.nextId = r.u32();
  } else if (kind == REC_COMMIT) {
    t.nextId = r.u32() + 1;
    for (uint16_t n = r.u16(); n > 0 && !r.bad(); --n) {
      r.str();
      r.u8();
      r.u64();
      r.u32();
    }
  } else {
    return std::nullopt;
  }
  t.undoTop = r.u64();
  t.redoTop = r.u64();
  if (r.bad()) return std::nullopt;
  return t;
}

// The end of the last whole record, read from the start (after a crash cut the tail short).
uint64_t scanEnd(uint64_t size) {
  uint64_t at = HEADER_SIZE;
  std::vector<uint8_t> body;
  while (frameAt(at, size, body)) at += body.size() + FRAME;
  return at;
}

void writeHeader(int fd, int64_t base) {
  std::vector<uint8_t> head(HEADER, HEADER + sizeof HEADER);
  head.resize(HEADER_SIZE);
  std::memcpy(head.data() + sizeof HEADER, &base, 8);
  writeAll(fd, 0, head.data(), head.size());
}

void newJournal() {
  DosFiles::writeStep();
  if (::ftruncate(S.fd, 0) != 0) journalError("write", errno);
  writeHeader(S.fd, 0);
  syncFd(S.fd, JOURNAL_NAME);
  S.size = HEADER_SIZE;
  S.base = 0;
  S.liveStart = HEADER_SIZE;
}

void convertOldForm();

void readTailRecords(uint64_t end, bool forWriting, const struct stat& st);

// Reads the tail of the journal: the last step and the stacks, from the end backwards, so that
// opening a journal costs the same however long it is. A damaged tail is cut off when writing.
void readTail(bool forWriting) {
  struct stat st;
  if (::fstat(S.fd, &st) != 0) journalError("read", errno);
  uint64_t end = static_cast<uint64_t>(st.st_size);
  std::memcpy(&S.base, S.head + sizeof HEADER, 8);
  S.last.reset();
  S.stacks = TStacks{};
  S.before = TStacks{};
  S.nextId = 1;
  readTailRecords(end, forWriting, st);
  S.nextId = std::max(S.nextId, S.stacks.nextId);
}

void readTailRecords(uint64_t end, bool forWriting, const struct stat& st) {
  uint64_t start = 0;
  std::vector<uint8_t> body;
  if (end > HEADER_SIZE && !frameBefore(end, start, body)) end = scanEnd(end);
  if (forWriting && end != static_cast<uint64_t>(st.st_size)) cutJournal(end);
  S.size = end;
  // The first record: a state record when the oldest steps were dropped.
  S.liveStart = logical(HEADER_SIZE);
  if (frameAt(HEADER_SIZE, end, body) && body[0] == REC_STATE) S.liveStart = logical(HEADER_SIZE + body.size() + FRAME);
  // Back to the last STEP or STATE record.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> tail;
  for (uint64_t at = end; at > HEADER_SIZE && frameBefore(at, start, body); at = start) {
    tail.push_back({start, body});
    if (body[0] == REC_STEP || body[0] == REC_STATE) break;
  }
  if (tail.empty()) {
    // A segment that a stop left with its header alone: the stacks stand at the older one's end.
    if (!S.segs.empty() && frameBefore(S.segs.back().size, start, body, S.segs.back().fd))
      if (auto t = stacksOf(body)) S.stacks = S.before = *t;
    return;
  }
  if (tail.back().second[0] == REC_STATE) {
    if (auto t = stacksOf(tail.back().second)) S.stacks = S.before = *t;
    return;
  }
  TStep* step = nullptr;
  for (auto at = tail.rbegin(); at != tail.rend(); ++at) takeRecord(at->first, at->second, step);
  // The stacks before the last step: the record before it.
  if (tail.back().first > HEADER_SIZE && frameBefore(tail.back().first, start, body))
    if (auto t = stacksOf(body)) S.before = *t;
  S.before.nextId = std::max(S.before.nextId, S.last->info.id + 1);
  S.stacks = S.before;
  if (S.last->committed)
    if (auto t = stacksOf(readBody(S.last->commit))) S.stacks = *t;
}

// Opens the journal the first time it is needed and reads its tail. Only a run that writes (and
// so holds the game's lock) cuts a damaged tail: a reading run could see a record being
// appended. A run that only reads finds no journal when there is none; nothing is made for it. A
// journal of an earlier form is read whole by a reading run and turned into this form by the
// first run that writes.
void openSegments(bool forWriting);
void continueSegments(bool forWriting);
void beginSegment(uint64_t from);

void load(bool forWriting) {
  if (S.fd >= 0) {
    if (!forWriting || S.writable) return;
    ::close(S.fd);
    S.fd = -1;
  }
  openSegments(forWriting);
  struct stat there;
  if (!S.segs.empty() && ::lstat(S.path.c_str(), &there) != 0 && errno == ENOENT) {
    continueSegments(forWriting);  // a stop between closing a segment and beginning the next
    return;
  }
  int fd = openOwn(S.path, forWriting ? O_RDWR | O_CREAT : O_RDONLY);
  if (fd < 0 && !forWriting && errno == ENOENT) {
    S.last.reset();
    S.stacks = S.before = TStacks{};
    return;
  }
  if (fd < 0) journalError(forWriting ? "create" : "open", errno);
  S.fd = fd;
  S.writable = forWriting;
  try {
    std::memset(S.head, 0, sizeof S.head);
    const bool read = readAt(fd, 0, S.head, sizeof S.head);
    S.oldForm = std::memcmp(S.head, OLD_HEADER2, 8) == 0 || std::memcmp(S.head, OLD_HEADER3, 8) == 0;
    if (S.oldForm && forWriting) convertOldForm();
    if (S.oldForm) return;
    if (!read || std::memcmp(S.head, HEADER, sizeof HEADER) != 0) {
      S.last.reset();
      S.stacks = S.before = TStacks{};
      if (!S.segs.empty()) {
        // A new segment that a stop left without its header: begun again after the older ones.
        ::close(fd);
        S.fd = -1;
        if (forWriting) {
          DosFiles::writeStep();
          ::unlink(S.path.c_str());
        }
        continueSegments(forWriting);
        return;
      }
      if (forWriting) newJournal();
      return;
    }
    readTail(forWriting);
    if (!S.segs.empty()) S.liveStart = static_cast<uint64_t>(S.segs.front().base) + HEADER_SIZE;
  } catch (...) {
    ::close(fd);
    S.fd = -1;
    S.last.reset();
    throw;
  }
}

// The older segments TARVELIN.J00 to TARVELIN.JFF beside the journal, oldest first (a link or
// anything but a regular file of such a name is no segment, and is never opened).
void openSegments(bool forWriting) {
  for (const TSegment& seg : S.segs) ::close(seg.fd);
  S.segs.clear();
  for (const std::string& name : dosList(S.gameDir + "TARVELIN.J??")) {
    const std::string up = upperName(name);
    if (up.size() != 12 || !std::isxdigit(static_cast<unsigned char>(up[10])) ||
        !std::isxdigit(static_cast<unsigned char>(up[11])))
      continue;
    const fs::path path = S.path.parent_path() / name;
    const int fd = openOwn(path, forWriting ? O_RDWR : O_RDONLY);
    if (fd < 0) continue;
    char head[HEADER_SIZE];
    struct stat st;
    if (!readAt(fd, 0, head, sizeof head) || std::memcmp(head, HEADER, sizeof HEADER) != 0 || ::fstat(fd, &st) != 0) {
      ::close(fd);
      continue;
    }
    TSegment seg{path, fd, 0, static_cast<uint64_t>(st.st_size)};
    std::memcpy(&seg.base, head + sizeof HEADER, 8);
    S.segs.push_back(seg);
  }
  std::sort(S.segs.begin(), S.segs.end(), [](const TSegment& a, const TSegment& b) { return a.base < b.base; });
}

// TARVELIN.JNL missing beside older segments: the newest of them is read as the journal's end,
// and a run that writes begins the next segment after it.
void continueSegments(bool forWriting) {
  const TSegment newest = S.segs.back();
  std::vector<uint8_t> body;
  uint64_t start = 0;
  S.last.reset();
  S.stacks = TStacks{};
  if (frameBefore(newest.size, start, body, newest.fd))
    if (auto t = stacksOf(body)) S.stacks = *t;
  S.before = S.stacks;
  S.nextId = std::max(S.nextId, S.stacks.nextId);
  S.liveStart = static_cast<uint64_t>(S.segs.front().base) + HEADER_SIZE;
  S.writable = forWriting;
  if (forWriting) {
    beginSegment(static_cast<uint64_t>(newest.base) + newest.size);
    return;
  }
  // A reading run reads the newest segment as the journal.
  S.segs.pop_back();
  S.fd = newest.fd;
  std::memcpy(S.head, HEADER, sizeof HEADER);
  std::memcpy(S.head + sizeof HEADER, &newest.base, 8);
  readTail(false);
  if (!S.segs.empty()) S.liveStart = static_cast<uint64_t>(S.segs.front().base) + HEADER_SIZE;
}

// Every step of the journal, read from its start: for the listing. A journal of the first form
// is read by its own framing.
std::vector<TStep> allSteps() {
  std::vector<TStep> out;
  if (S.fd < 0) return out;
  struct stat st;
  if (::fstat(S.fd, &st) != 0) journalError("read", errno);
  auto read = [&](int fd, uint64_t size, uint64_t at) {
    std::vector<uint8_t> body;
    TStep* step = nullptr;
    S.recordFd = fd == S.fd ? -1 : fd;
    while (frameAt(at, size, body, S.oldForm, fd)) {
      if (body[0] == REC_STEP) step = &out.emplace_back();
      if (step) takeRecord(at, body, step, S.oldForm);
      at += body.size() + (S.oldForm ? 8 : FRAME);
    }
    S.recordFd = -1;
  };
  for (const TSegment& seg : S.segs) read(seg.fd, seg.size, HEADER_SIZE);
  read(S.fd, S.oldForm ? static_cast<uint64_t>(st.st_size) : S.size, S.oldForm ? sizeof HEADER : HEADER_SIZE);
  return out;
}

// The step whose STEP record is at position pos, with its entries and commit; nothing when it is
// no longer in the journal (dropped under the cap) or pos names none.
std::optional<TStep> stepAt(uint64_t pos, bool withEntries = true) {
  if (pos == 0 || pos < S.liveStart || S.fd < 0) return std::nullopt;
  // The segment it stands in: the newest, or an older one.
  int fd = S.fd;
  uint64_t at = physical(pos), end = S.size;
  if (pos < logical(HEADER_SIZE)) {
    fd = -1;
    for (const TSegment& seg : S.segs)
      if (pos >= static_cast<uint64_t>(seg.base) + HEADER_SIZE && pos < static_cast<uint64_t>(seg.base) + seg.size) {
        fd = seg.fd;
        at = pos - static_cast<uint64_t>(seg.base);
        end = seg.size;
      }
    if (fd < 0) return std::nullopt;
  }
  std::vector<uint8_t> body;
  if (!frameAt(at, end, body, false, fd) || body[0] != REC_STEP) return std::nullopt;
  S.recordFd = fd == S.fd ? -1 : fd;
  TStep step;
  TStep* into = &step;
  takeRecord(at, body, into);
  at += body.size() + FRAME;
  while (withEntries && !step.committed && frameAt(at, end, body, false, fd) && body[0] != REC_STEP) {
    takeRecord(at, body, into);
    at += body.size() + FRAME;
  }
  S.recordFd = -1;
  return step;
}

// ---- Undo and redo stacks

// The step this run is writing, once it has written something (it is committed before anything
// else is written or taken back): it stands as if committed.
bool openStepStands() { return S.stepOpen && S.current.pendingStep.empty() && S.last && !S.last->committed; }

// How many steps the chain from pos holds, following each step's link below it.
size_t chainLength(uint64_t pos, bool undoing) {
  size_t n = 0;
  while (auto step = stepAt(pos, false)) {
    ++n;
    pos = undoing ? step->undoBefore : step->redoBefore;
  }
  return n;
}

// ---- Size cap

// Writes the journal anew beside it under a scratch name of its own (made with O_EXCL, so never
// through a link), syncs it and renames it over the journal, which it then is.
void rewriteJournal(const std::function<void(int)>& write) {
  std::string tmpl = (S.path.parent_path() / "TARVELIN-XXXXXX.$$$").string();
  DosFiles::writeStep();
  const int out = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  if (out < 0) journalError("write", errno);
  try {
    write(out);
    syncFd(out, JOURNAL_NAME);
    DosFiles::writeStep();
    if (::rename(tmpl.c_str(), S.path.c_str()) != 0) journalError("write", errno);
  } catch (...) {
    ::close(out);
    ::unlink(tmpl.c_str());
    throw;
  }
  ::close(S.fd);
  S.fd = out;
  readAt(out, 0, S.head, sizeof S.head);
}

// The size at which the newest segment is closed and a new one begun.
uint64_t segmentSize() { return std::max<uint64_t>(S.cap / 4, 64); }

// The name of a new older segment: TARVELIN.J00 to TARVELIN.JFF, one that no segment has.
fs::path freeSegmentName() {
  for (int n = 0; n < 256; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "TARVELIN.J%02X", n);
    const fs::path p = S.path.parent_path() / name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
  }
  journalError("write", EEXIST);
}

// Begins the newest segment at logical position `from`, after a state record of the stacks.
void beginSegment(uint64_t from) {
  Writer state;
  state.u8(REC_STATE);
  state.u32(std::max(S.nextId, S.stacks.nextId));
  state.u64(S.stacks.undoTop);
  state.u64(S.stacks.redoTop);
  std::vector<uint8_t> record;
  frame(record, state.bytes);
  const int64_t base = static_cast<int64_t>(from) - static_cast<int64_t>(HEADER_SIZE);
  DosFiles::writeStep();
  const int fd = openOwn(S.path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) journalError("create", errno);
  try {
    writeHeader(fd, base);
    writeAll(fd, HEADER_SIZE, record.data(), record.size());
    syncFd(fd, JOURNAL_NAME);
  } catch (...) {
    ::close(fd);
    ::unlink(S.path.c_str());
    throw;
  }
  S.fd = fd;
  S.base = base;
  S.size = HEADER_SIZE + record.size();
  readAt(fd, 0, S.head, sizeof S.head);
  S.last.reset();
  S.before = S.stacks;
}

// Drops the oldest segments, whole, while the journal holds more than its cap; the segment of the
// newest step always stays (TARVELIN.JNL once the step has a record there, else the segment just
// closed).
void dropOldSegments() {
  uint64_t total = S.size;
  for (const TSegment& seg : S.segs) total += seg.size;
  const size_t keep = S.last ? 0 : 1;
  while (S.segs.size() > keep && total > S.cap) {
    total -= S.segs.front().size;
    DosFiles::writeStep();
    ::unlink(S.segs.front().path.c_str());
    ::close(S.segs.front().fd);
    S.segs.erase(S.segs.begin());
  }
  if (!S.segs.empty()) S.liveStart = static_cast<uint64_t>(S.segs.front().base) + HEADER_SIZE;
}

// Before a step begins: when the newest segment has reached its size, it is closed under a name
// of its own and a new one begun; then the oldest segments over the cap go. A step costs what it
// adds, however long the journal is.
void enforceCap() {
  if (S.size < segmentSize() || !S.last) {
    dropOldSegments();
    return;
  }
  const fs::path older = freeSegmentName();
  DosFiles::writeStep();
  if (::rename(S.path.c_str(), older.c_str()) != 0) journalError("write", errno);
  S.segs.push_back({older, S.fd, S.base, S.size});
  S.fd = -1;
  beginSegment(logical(S.size));
  dropOldSegments();
}

// After a commit: the journal within its cap. The oldest segments go first; when TARVELIN.JNL
// alone still holds more, the steps before its newest one go too: it is written anew beside it
// with a state record of the stacks before that step and the step's records, whose positions stay
// what they were, and renamed over it. That copies the step once, and only a step of more than
// three quarters of the cap needs it (the segment before it held less than a quarter); a step
// larger than the cap is kept alone.
void keepWithinCap() {
  dropOldSegments();
  if (S.size <= S.cap || !S.last || !S.segs.empty()) return;
  uint64_t first = HEADER_SIZE;  // the first record that is not a state record
  std::vector<uint8_t> body;
  if (frameAt(HEADER_SIZE, S.size, body) && body[0] == REC_STATE) first += body.size() + FRAME;
  if (S.last->start <= first) return;  // the step is alone already
  Writer state;
  state.u8(REC_STATE);
  state.u32(S.last->info.id);  // the stacks as the step found them, which its record links
  state.u64(S.last->undoBefore);
  state.u64(S.last->redoBefore);
  std::vector<uint8_t> record;
  frame(record, state.bytes);
  const uint64_t from = S.last->start, length = S.size - from;
  const int64_t base = static_cast<int64_t>(logical(from)) - static_cast<int64_t>(HEADER_SIZE + record.size());
  rewriteJournal([&](int out) {
    writeHeader(out, base);
    writeAll(out, HEADER_SIZE, record.data(), record.size());
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(length, 1 << 20)));
    for (uint64_t done = 0; done < length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), length - done));
      if (!readAt(S.fd, from + done, buf.data(), n)) journalError("read", ERR_READ_PAST_END);
      writeAll(out, HEADER_SIZE + record.size() + done, buf.data(), n);
      done += n;
    }
  });
  readTail(true);
}

// Turns a journal of an earlier form (read whole) into this form: each step written again with
// its links in the stacks, its entries as they were, its commit record with the stacks after it.
void convertOldForm() {
  const std::vector<TStep> old = allSteps();
  rewriteJournal([&](int out) {
    writeHeader(out, 0);
    uint64_t to = HEADER_SIZE;
    TStacks t;
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> below;  // step id -> links below it
    std::map<uint32_t, uint64_t> where;
    std::vector<uint8_t> bytes;
    for (const TStep& s : old) {
      if (!s.committed || (s.entries.empty() && s.info.kind == TStepKind::edit)) continue;
      Writer w;
      w.u8(REC_STEP);
      w.u32(s.info.id);
      w.u8(static_cast<uint8_t>(s.info.kind));
      w.u32(s.target);
      w.u64(static_cast<uint64_t>(s.info.time));
      w.str(s.info.what);
      w.u64(t.undoTop);
      w.u64(t.redoTop);
      below[s.info.id] = {t.undoTop, t.redoTop};
      where[s.info.id] = to;
      std::vector<std::vector<uint8_t>> bodies{w.bytes};
      for (const TEntryRef& e : s.entries) {
        bodies.push_back(readBody(e));
        if (e.failed) {
          Writer f;
          f.u8(OLD_FAILED);
          bodies.push_back(f.bytes);
        }
      }
      switch (s.info.kind) {
        case TStepKind::edit: t.undoTop = to, t.redoTop = 0; break;
        case TStepKind::undo: t.undoTop = below.count(s.target) ? below[s.target].first : 0, t.redoTop = to; break;
        case TStepKind::redo: t.redoTop = below.count(s.target) ? below[s.target].second : 0, t.undoTop = to; break;
      }
      Writer c;
      c.u8(REC_COMMIT);
      c.u32(s.info.id);
      c.u16(0);
      c.u64(t.undoTop);
      c.u64(t.redoTop);
      bodies.push_back(c.bytes);
      bytes.clear();
      for (const auto& b : bodies) frame(bytes, b);
      writeAll(out, to, bytes.data(), bytes.size());
      to += bytes.size();
    }
  });
  S.oldForm = false;
}

// ---- Reading game files

// The bytes [from, from + n) of an open file (as far as it reaches).
std::vector<uint8_t> readRange(int fd, uint64_t from, uint64_t n, const std::string& name) {
  std::vector<uint8_t> out(static_cast<size_t>(n));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fileError("read", name, errno);
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

using TContents = std::optional<std::vector<uint8_t>>;  // nothing: no file

// The whole file at path, or nothing when there is no regular file.
TContents readAll(const fs::path& path, const std::string& name) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  try {
    TContents out = readRange(fd, 0, static_cast<uint64_t>(st.st_size), name);
    ::close(fd);
    return out;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

TFileState stateOf(const TContents& c) {
  if (!c) return {};
  return {true, c->size(), crc32(c->data(), c->size())};
}

// ---- Backups

std::string backupName(const fs::path& p) {
  std::error_code ec;
  return S.gameDir + fs::relative(p, S.root, ec).string();
}

fs::path makeRunFolder() {
  const std::string baseDos = S.gameDir + BACKUP_NAME;
  auto base = dosCreatePath(baseDos);
  if (!base) fileError("create", baseDos, ENOENT);
  ownDirectory(*base, baseDos);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  fs::path folder = *base / stamp;
  for (int n = 2;; ++n) {
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) fileError("create", backupName(folder), errno);
    folder = *base / (std::string(stamp) + "-" + std::to_string(n));
  }
}

uint64_t treeSize(const fs::path& dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  return total;
}

// Removes the folders of the oldest runs (by their dated names) while all of them hold more than
// the setting allows; the folder of this run stays. A link is removed as a link.
void trimBackups() {
  const fs::path base = S.runFolder->parent_path();
  std::vector<fs::path> runs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base, ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) runs.push_back(e.path());
  std::sort(runs.begin(), runs.end());
  uint64_t total = 0;
  std::vector<uint64_t> sizes;
  for (const fs::path& r : runs) total += sizes.emplace_back(treeSize(r));
  for (size_t i = 0; i < runs.size() && total > S.backupSize; ++i) {
    if (runs[i] == *S.runFolder) continue;
    fs::remove_all(runs[i], ec);
    total -= sizes[i];
  }
}

// Copies the open file `from` to dest in this run's backup folder (under a scratch name renamed
// into place once complete), giving what the file holds as the copy read it.
TFileState copyToBackup(int from, const fs::path& dest) {
  const std::string shown = backupName(dest);
  std::string tmpl = (dest.parent_path() / (dest.stem().string() + "-XXXXXX.$$$")).string();
  DosFiles::writeStep();
  const int out = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  if (out < 0) fileError("create", shown, errno);
  TFileState state{true, 0, 0};
  try {
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
      ssize_t r = ::pread(from, buf.data(), buf.size(), static_cast<off_t>(state.size));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fileError("read", backupName(dest), errno);
      if (r == 0) break;
      state.crc = crc32(buf.data(), static_cast<size_t>(r), state.crc);
      auto* p = buf.data();
      for (size_t left = static_cast<size_t>(r); left > 0;) {
        DosFiles::writeStep();
        ssize_t w = ::write(out, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fileError("write", shown, errno);
        p += w;
        left -= static_cast<size_t>(w);
      }
      state.size += static_cast<uint64_t>(r);
    }
    DosFiles::writeStep();
    if (::rename(tmpl.c_str(), dest.c_str()) != 0) fileError("write", shown, errno);
  } catch (...) {
    ::close(out);
    ::unlink(tmpl.c_str());
    throw;
  }
  ::close(out);
  return state;
}

// Before the first change of the run to a file: a copy of it into this run's backup folder.
// Gives what the file holds, as the copy read it (nothing when no copy was made).
std::optional<TFileState> backupFirst(const std::string& name, const fs::path& file) {
  if (!S.backups || !S.backedUp.insert(name).second) return std::nullopt;
  const int from = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (from < 0 || ::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {  // nothing there yet to keep
    if (from >= 0) ::close(from);
    return std::nullopt;
  }
  try {
    if (!S.runFolder) S.runFolder = makeRunFolder();
    fs::path dest = *S.runFolder;
    std::string part;
    for (char c : name) {
      if (c == '\\') {
        dest /= part;
        ownDirectory(dest, backupName(dest));
        part.clear();
      } else {
        part += c;
      }
    }
    dest /= part;
    const TFileState state = copyToBackup(from, dest);
    ::close(from);
    trimBackups();
    return state;
  } catch (...) {
    ::close(from);
    S.backedUp.erase(name);
    throw;
  }
}

// ---- Entries

std::optional<std::string> rollBackLast();

// Opens a step of this kind (an undo or redo names its target step); its STEP record is written
// with its first entry. A step that an earlier run left uncommitted goes first.
void openStep(TStepKind kind, const std::string& what, const TStep* target = nullptr) {
  if (S.last && !S.last->committed) rollBackLast();
  enforceCap();
  Writer w;
  w.u8(REC_STEP);
  w.u32(S.nextId);
  w.u8(static_cast<uint8_t>(kind));
  w.u32(target ? target->info.id : 0);
  w.u64(static_cast<uint64_t>(std::time(nullptr)));
  w.str(what);
  w.u64(S.stacks.undoTop);
  w.u64(S.stacks.redoTop);
  S.current = TOpenStep{};
  S.current.pendingStep = std::move(w.bytes);
  if (target) {
    S.current.targetUndoBefore = target->undoBefore;
    S.current.targetRedoBefore = target->redoBefore;
  }
  S.stepOpen = true;
}

// Appends the STEP record of the open step when no entry has taken it along yet.
void writePendingStep() {
  if (S.current.pendingStep.empty()) return;
  std::vector<uint8_t> body = std::move(S.current.pendingStep);
  S.current.pendingStep.clear();
  append({body});
}

// What a file holds as this run's entries left it; read (and copied to the backups, at the run's
// first change to it) when the run does not know it yet, or when its size says that something
// else changed it since the step before.
TFileState& knownState(const std::string& name, const fs::path& path, bool firstOfStep) {
  auto copied = backupFirst(name, path);
  auto at = S.known.find(name);
  if (at != S.known.end() && !copied) {
    struct stat st;
    if (!firstOfStep || (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == at->second.size))
      return at->second;
  }
  if (!copied) copied = stateOf(readAll(path, name));
  return S.known[name] = *copied;
}

// Gets the journal and the step ready for an entry about the file `name`; gives true when the
// step had not changed it yet.
bool prepareEntry(const std::string& name) {
  load(true);
  if (!S.stepOpen) openStep(TStepKind::edit, S.pending);
  auto& files = S.current.files;
  if (std::find(files.begin(), files.end(), name) != files.end()) return false;
  files.push_back(name);
  return true;
}

void appendEntry(const Writer& w) {
  std::vector<std::vector<uint8_t>> bodies;
  if (!S.current.pendingStep.empty()) bodies.push_back(std::move(S.current.pendingStep));
  bodies.push_back(w.bytes);
  S.current.pendingStep.clear();
  append(bodies);
}

// ---- Taking entries back

// Bytes [at, at + length) of the file after a replacement, that were `old` before it.
struct TSplice {
  uint64_t at = 0, length = 0;
  std::vector<uint8_t> old;
};

struct TEntry {
  uint8_t kind = REC_WRITE;
  std::string file;
  uint64_t offset = 0;  // WRITE: where the old bytes go; TRUNC: the size cut to
  uint64_t sizeBefore = 0;
  bool existed = true;
  std::optional<uint32_t> crcBefore;
  std::vector<uint8_t> old;
  std::optional<TFileState> oldFormAfter;  // first form: the file after the change, when known
  // PATCH: the file after the change and its splices.
  TFileState patchAfter;
  std::vector<TSplice> splices;
  bool bad = false;
};

// Whether the splices lie in ascending order, not overlapping, inside a file of `size` bytes.
bool splicesFit(const std::vector<TSplice>& splices, uint64_t size) {
  uint64_t end = 0;
  for (const TSplice& s : splices) {
    if (s.at < end || s.length > size - s.at || s.at > size) return false;
    end = s.at + s.length;
  }
  return true;
}

// A PATCH body: the splices after the size and CRC before (see the record layout).
void decodeSplices(Reader& r, TEntry& e) {
  const uint64_t sizeAfter = r.u64();
  const uint32_t crcAfter = r.u32();
  const uint64_t spliceAt = r.u64(), spliceLength = r.u64();
  const uint32_t runs = r.u32();
  if (sizeAfter == PATCH_SPLICES) {
    if (crcAfter != 0 || spliceAt != 0 || spliceLength != 0 || runs != 0) e.bad = true;
    e.patchAfter = {true, r.u64(), r.u32()};
    for (uint32_t n = r.u32(); n > 0 && !r.bad(); --n) {
      TSplice sp;
      sp.at = r.u64();
      sp.length = r.u64();
      sp.old = r.bytes(r.u64());
      e.splices.push_back(std::move(sp));
    }
    return;
  }
  // The first form: runs of their own length, then one splice holding the rest of the body.
  e.patchAfter = {true, sizeAfter, crcAfter};
  for (uint32_t n = runs; n > 0 && !r.bad(); --n) {
    TSplice sp;
    sp.at = r.u64();
    sp.old = r.bytes(r.u32());
    sp.length = sp.old.size();
    e.splices.push_back(std::move(sp));
  }
  e.splices.push_back({spliceAt, spliceLength, r.rest()});
}

TEntry decode(const TEntryRef& ref) {
  const std::vector<uint8_t> body = readBody(ref);
  Reader r(body.data(), body.size());
  TEntry e;
  const uint8_t kind = r.u8();
  e.file = r.str();
  switch (kind) {
    case REC_WRITE:
    case REC_TRUNC:
      e.kind = kind;
      e.offset = r.u64();
      e.sizeBefore = r.u64();
      e.crcBefore = r.u32();
      break;
    case REC_WHOLE:
      e.kind = REC_WHOLE;
      e.existed = r.u8() != 0;
      e.sizeBefore = r.u64();
      e.crcBefore = r.u32();
      break;
    case REC_PATCH:
      e.kind = REC_PATCH;
      e.sizeBefore = r.u64();
      e.crcBefore = r.u32();
      decodeSplices(r, e);
      break;
    case OLD_WRITE: {
      e.kind = REC_WRITE;
      e.offset = r.u64();
      e.sizeBefore = r.u64();
      const uint32_t length = r.u32();
      r.u32();
      const uint32_t crcAfter = r.u32();
      e.oldFormAfter = TFileState{true, std::max(e.sizeBefore, e.offset + length), crcAfter};
      break;
    }
    case OLD_TRUNC: {
      e.kind = REC_TRUNC;
      e.offset = r.u64();
      e.sizeBefore = r.u64();
      e.oldFormAfter = TFileState{true, e.offset, r.u32()};
      break;
    }
    case OLD_WHOLE: {
      e.kind = REC_WHOLE;
      e.existed = r.u8() != 0;
      const bool existsAfter = r.u8() != 0;
      const uint64_t sizeAfter = r.u64();
      const uint32_t crcAfter = r.u32();
      e.oldFormAfter = existsAfter ? TFileState{true, sizeAfter, crcAfter} : TFileState{};
      break;
    }
    default: e.bad = true;
  }
  e.old = r.rest();
  if (e.kind == REC_WHOLE && e.existed) e.sizeBefore = e.old.size();
  if (ref.failed) e.oldFormAfter.reset();
  e.bad = e.bad || r.bad();
  return e;
}

// Puts back what one entry's change replaced, in the contents of its file. Each entry puts back
// bytes as they were, whatever the file holds there now, so taking a step's entries back newest
// first gives the same files however far a crash let the step or an earlier rollback of it go.
void restore(TContents& c, const TEntry& e) {
  if (e.kind == REC_PATCH) {
    // A replacement happens whole or not at all: a file as before it is left as it is.
    const TFileState stands = stateOf(c);
    if (!c || stands == TFileState{true, e.sizeBefore, *e.crcBefore} || stands != e.patchAfter ||
        !splicesFit(e.splices, c->size()))
      return;
    std::vector<uint8_t> was;
    was.reserve(static_cast<size_t>(e.sizeBefore));
    uint64_t at = 0;
    for (const TSplice& sp : e.splices) {
      was.insert(was.end(), c->begin() + static_cast<long>(at), c->begin() + static_cast<long>(sp.at));
      was.insert(was.end(), sp.old.begin(), sp.old.end());
      at = sp.at + sp.length;
    }
    was.insert(was.end(), c->begin() + static_cast<long>(at), c->end());
    *c = std::move(was);
    return;
  }
  if (e.kind == REC_WHOLE) {
    if (e.existed)
      c = e.old;
    else
      c.reset();
    return;
  }
  if (!c) c.emplace();
  if (e.kind == REC_WRITE) {
    if (c->size() < e.offset + e.old.size()) c->resize(e.offset + e.old.size());
    std::copy(e.old.begin(), e.old.end(), c->begin() + static_cast<long>(e.offset));
    if (c->size() > e.sizeBefore) c->resize(e.sizeBefore);
    return;
  }
  c->resize(std::min(e.offset, e.sizeBefore));
  c->insert(c->end(), e.old.begin(), e.old.end());
  c->resize(e.sizeBefore);
}

// The entries of a step by file, with what each file held before the step and after it.
struct TStepFiles {
  std::vector<std::string> order;
  std::map<std::string, std::vector<TEntry>> entries;
  std::map<std::string, std::optional<TFileState>> before, after;
  bool bad = false;
};

TStepFiles readStep(const TStep& step) {
  TStepFiles sf;
  for (const TEntryRef& ref : step.entries) {
    TEntry e = decode(ref);
    sf.bad = sf.bad || e.bad;
    if (!sf.entries.count(e.file)) {
      sf.order.push_back(e.file);
      if (e.crcBefore) sf.before[e.file] = TFileState{e.existed, e.existed ? e.sizeBefore : 0, e.existed ? *e.crcBefore : 0};
      else sf.before[e.file] = std::nullopt;
    }
    if (step.oldForm) sf.after[e.file] = e.oldFormAfter;
    sf.entries[e.file].push_back(std::move(e));
  }
  if (step.committed && !step.oldForm) {
    const std::vector<uint8_t> body = readBody(step.commit);
    Reader r(body.data(), body.size());
    r.u8();
    r.u32();
    for (uint16_t n = r.u16(); n > 0 && !r.bad(); --n) {
      const std::string file = r.str();
      TFileState st;
      st.exists = r.u8() != 0;
      st.size = r.u64();
      st.crc = r.u32();
      sf.after[file] = st;
    }
    sf.bad = sf.bad || r.bad();
  }
  return sf;
}

// The files of one undo as they stand and as the undo leaves them.
// A file taken back without reading it whole: what stands of it (its state as this run knows
// it), and the bytes that the step's in-place entries put back, newest first, over it. The file
// keeps its first `keep` bytes, reads as zeros after them up to `size`, and `over` is written over
// that.
struct TSparse {
  TFileState stands;
  uint64_t size = 0, keep = 0;
  std::map<uint64_t, std::vector<uint8_t>> over;  // by offset; not overlapping, within size

  void resize(uint64_t n) {
    if (n < size) {
      keep = std::min(keep, n);
      for (auto at = over.lower_bound(n); at != over.end();) at = over.erase(at);
      if (!over.empty()) {
        auto& [from, bytes] = *std::prev(over.end());
        if (from + bytes.size() > n) bytes.resize(static_cast<size_t>(n - from));
      }
    }
    size = n;
  }
  void write(uint64_t at, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    const uint64_t end = at + bytes.size();
    // What lies under the new bytes goes; a run that reaches into them from before is cut, one
    // that reaches past them keeps its rest.
    auto it = over.lower_bound(at);
    if (it != over.begin()) {
      auto before = std::prev(it);
      const uint64_t bEnd = before->first + before->second.size();
      if (bEnd > at) {
        if (bEnd > end)
          over[end] = std::vector<uint8_t>(before->second.begin() + static_cast<long>(end - before->first), before->second.end());
        before->second.resize(static_cast<size_t>(at - before->first));
      }
    }
    for (it = over.lower_bound(at); it != over.end() && it->first < end;) {
      const uint64_t iEnd = it->first + it->second.size();
      if (iEnd > end) over[end] = std::vector<uint8_t>(it->second.begin() + static_cast<long>(end - it->first), it->second.end());
      it = over.erase(it);
    }
    over[at] = bytes;
    size = std::max(size, end);
  }
  // restore() for an entry written in place.
  void restore(const TEntry& e) {
    if (e.kind == REC_WRITE) {
      write(e.offset, e.old);
      if (size > e.sizeBefore) resize(e.sizeBefore);
      return;
    }
    resize(std::min(e.offset, e.sizeBefore));
    write(size, e.old);
    resize(e.sizeBefore);
  }
};

struct TUndoPlan {
  std::map<std::string, TContents> now, after;
  std::map<std::string, TSparse> sparse;
  struct TPatched {
    TFileState stands, before;
    TEntry entry;
  };
  std::map<std::string, TPatched> patched;
  // Files of the plan that a replacement of the step changed (PATCH entries): a rollback writes
  // them whole, so that a crash in it leaves each as before it or as after it, never between,
  // which is all such an entry can be taken back from.
  std::set<std::string> replaced;
};

std::string changedSince(const std::string& file) {
  return "Not undone: " + file + " was changed since (by the game or another program)";
}

TContents fromDisk(const std::string& file) {
  auto path = dosResolve(S.gameDir + file);
  return path ? readAll(*path, file) : std::nullopt;
}

// Plans taking back one step over the files as they stand in `state` (or on the disk). A step
// being rolled back is taken back whatever its files hold; a committed one only from the files as
// it left them (a file already as before it is left alone). Gives the refusal, if any.
std::optional<TFileState> sparseState(const std::string& file, const std::vector<TEntry>& entries,
                                      const std::optional<TFileState>& after);
bool planSparse(const std::string& file, const std::vector<TEntry>& entries, const TFileState& stands,
                const TFileState& before, TSparse& out);
bool planPatched(const std::string& file, const std::vector<TEntry>& entries, const TFileState& stands,
                 const TFileState& before);
std::optional<TFileState> streamedState(const std::string& file);

std::optional<std::string> planStep(const TStep& step, std::map<std::string, TContents>& state, TUndoPlan& plan,
                                    bool rollback, std::string& refusedFile, bool sparse = false) {
  const TStepFiles sf = readStep(step);
  if (sf.bad) return std::string("Not undone: the journal is damaged");
  for (const std::string& file : sf.order) {
    // A file that this run knows as the step left it, and that the step wrote in place or
    // replaced once: taken back from the entries' bytes, without holding it whole.
    const auto afterAt = sf.after.find(file);
    const std::optional<TFileState>& before = sf.before.at(file);
    if (sparse && !state.count(file) && before && afterAt != sf.after.end()) {
      const std::vector<TEntry>& entries = sf.entries.at(file);
      std::optional<TFileState> stands = sparseState(file, entries, afterAt->second);
      // A file replaced once that this run does not know (a later run): its checksum read a
      // piece at a time tells whether it stands as the step left it.
      if (!stands && afterAt->second && entries.size() == 1 && entries[0].kind == REC_PATCH) stands = streamedState(file);
      if (stands) {
        TSparse sp;
        if (planSparse(file, entries, *stands, *before, sp)) {
          plan.sparse[file] = std::move(sp);
          continue;
        }
        if (planPatched(file, entries, *stands, *before)) {
          plan.patched[file] = {*stands, *before, entries[0]};
          continue;
        }
        // Not as the run knows it after all: judged from the whole file below.
      }
    }
    TContents c = state.count(file) ? state[file] : fromDisk(file);
    plan.now[file] = c;
    for (const TEntry& e : sf.entries.at(file))
      if (e.kind == REC_PATCH) plan.replaced.insert(file);
    const bool afterKnown = afterAt != sf.after.end() && afterAt->second.has_value();
    const TFileState stands = stateOf(c);
    if (rollback && before && stands == *before) {
      // Already as before the step (a rollback that a crash stopped once it had written this file
      // back): left as it is, since a replacement's entry takes back only the file it left, and
      // the in-place entries after it would put their bytes over the file as it was.
    } else if (rollback || !afterKnown || stands == *afterAt->second) {
      const auto& entries = sf.entries.at(file);
      for (auto e = entries.rbegin(); e != entries.rend(); ++e) restore(c, *e);
      if (before && stateOf(c) != *before) {
        if (!rollback) return std::string("Not undone: the journal is damaged");
        Log("The rollback of \"" + step.info.what + "\" did not give " + file + " as it was before the step");
      }
    } else if (!before || stands != *before) {
      refusedFile = file;
      return changedSince(file);
    }
    plan.after[file] = c;
    state[file] = std::move(c);
  }
  return std::nullopt;
}

// Runs of bytes closer than this are written as one.
constexpr size_t MERGE_GAP = 64;

// Gives one file the contents of the plan through the file layer (journalled, unless a rollback
// writes): the differing ranges written in place, or the whole file replaced when most of it
// differs, it is created or `whole` asks for it.
void applyFile(const std::string& file, const TContents& now, const TContents& after, bool whole = false) {
  const std::string dosName = S.gameDir + file;
  if (now == after) return;
  if (!after) {
    if (dosResolve(dosName)) deleteFile(dosName);
    return;
  }
  if (!now || whole) {
    replaceFile(dosName, after->data(), after->size());
    return;
  }
  std::vector<std::pair<size_t, size_t>> runs;  // [from, to)
  const size_t common = std::min(now->size(), after->size());
  size_t differing = 0;
  for (size_t i = 0; i < common;) {
    if ((*now)[i] == (*after)[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < common && (*now)[j] != (*after)[j]) ++j;
    if (!runs.empty() && i - runs.back().second <= MERGE_GAP)
      runs.back().second = j;
    else
      runs.push_back({i, j});
    differing += j - i;
    i = j;
  }
  if (after->size() > common) {
    runs.push_back({common, after->size()});
    differing += after->size() - common;
  }
  if (differing * 2 > after->size()) {
    replaceFile(dosName, after->data(), after->size());
    return;
  }
  DosFile f = DosFile::open(dosName, DosFile::Mode::readWrite);
  for (auto [from, to] : runs) {
    f.seek(from);
    f.write(after->data() + from, to - from);
  }
  if (after->size() < now->size()) {
    f.seek(after->size());
    f.truncate();
  }
  f.sync();
  f.close();
}

// Writes the commit record of the open step: the bytes of its writes reach their files and the
// disk first, so a commit on the disk stands for a step wholly done.
void commitOpenStep() {
  if (!S.stepOpen) return;
  S.stepOpen = false;
  if (!S.current.pendingStep.empty()) {  // nothing was written
    S.current = TOpenStep{};
    return;
  }
  if (std::fflush(nullptr) != 0) fileError("write", S.current.files.empty() ? JOURNAL_NAME : S.current.files[0], errno);
  for (const std::string& name : S.current.inPlace) {
    const fs::path path = hostPath(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // deleted since: nothing to sync
    DosFiles::writeStep();
    const int rc = ::fdatasync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) fileError("write", S.gameDir + name, err);  // EINVAL: nothing to sync there
  }
  TStep& step = *S.last;
  // The stacks after it: an edit on the undo stack (and nothing left to redo), an undo off the
  // undo stack onto the redo stack, a redo back.
  TStacks after = S.stacks;
  const uint64_t here = logical(step.start);
  switch (step.info.kind) {
    case TStepKind::edit: after.undoTop = here, after.redoTop = 0; break;
    case TStepKind::undo: after.undoTop = S.current.targetUndoBefore, after.redoTop = here; break;
    case TStepKind::redo: after.redoTop = S.current.targetRedoBefore, after.undoTop = here; break;
  }
  after.nextId = step.info.id + 1;
  Writer w;
  w.u8(REC_COMMIT);
  w.u32(step.info.id);
  w.u16(static_cast<uint16_t>(S.current.files.size()));
  for (const std::string& name : S.current.files) {
    auto at = S.known.find(name);
    const TFileState st = at != S.known.end() ? at->second : stateOf(fromDisk(name));
    w.str(name);
    w.u8(st.exists ? 1 : 0);
    w.u64(st.size);
    w.u32(st.crc);
  }
  w.u64(after.undoTop);
  w.u64(after.redoTop);
  append({w.bytes});
  S.stacks = S.before = after;
  for (const std::string& name : S.current.files) {
    const std::optional<TFileStamp> stamp = S.known.count(name) ? fileStamp(S.gameDir + name) : std::nullopt;
    if (stamp)
      S.committedStamps[name] = *stamp;
    else
      S.committedStamps.erase(name);
  }
  S.current = TOpenStep{};
  keepWithinCap();
}

// Takes back the uncommitted last step from its entries, without journalling the writes, and
// takes it out of the journal. Gives its name when it had written anything.
std::optional<std::string> rollBackLast() {
  if (!S.last || S.last->committed) return std::nullopt;
  const TStep step = *S.last;
  const std::string what = step.info.what;
  const bool wrote = !step.entries.empty();
  if (wrote) {
    std::map<std::string, TContents> state;
    TUndoPlan plan;
    std::string ignored;
    planStep(step, state, plan, true, ignored);
    S.quiet = true;
    try {
      for (auto& [file, after] : plan.after) applyFile(file, plan.now[file], after, plan.replaced.count(file) != 0);
      S.quiet = false;
    } catch (...) {
      S.quiet = false;
      throw;
    }
  }
  cutJournal(step.start);
  S.last.reset();
  S.stacks = S.before;
  S.stepOpen = false;
  S.current = TOpenStep{};
  S.known.clear();
  S.committedStamps.clear();
  if (!wrote) return std::nullopt;
  return what;
}

// What a file of a step stands as, when it may be taken back without reading it whole: it stands
// as the step left it, and this run knows so (its state as the run's entries left it, the file's
// stamp as this run's last commit left it).
std::optional<TFileState> sparseState(const std::string& file, const std::vector<TEntry>& entries,
                                      const std::optional<TFileState>& after) {
  for (const TEntry& e : entries)
    if (e.oldFormAfter) return std::nullopt;
  const auto known = S.known.find(file);
  const auto stamp = S.committedStamps.find(file);
  if (!after || known == S.known.end() || stamp == S.committedStamps.end() || known->second != *after) return std::nullopt;
  const std::optional<TFileStamp> now = fileStamp(S.gameDir + file);
  if (!now || *now != stamp->second || now->size != after->size) return std::nullopt;
  return known->second;
}

// The bytes of the file at [from, from + n) as it stands (as far as it reaches).
std::vector<uint8_t> standingBytes(const std::string& file, uint64_t from, uint64_t n) {
  const fs::path path = hostPath(file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fileError("read", S.gameDir + file, errno);
  try {
    std::vector<uint8_t> out = readRange(fd, from, n, S.gameDir + file);
    ::close(fd);
    return out;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// Takes the entries back over what stands (newest first) and checks, from the bytes that change
// alone, that the file then holds what it held before the step.
bool planSparse(const std::string& file, const std::vector<TEntry>& entries, const TFileState& stands,
                const TFileState& before, TSparse& sp) {
  for (const TEntry& e : entries)
    if (e.kind != REC_WRITE && e.kind != REC_TRUNC) return false;
  sp = TSparse{stands, stands.size, stands.size, {}};
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) sp.restore(*e);
  // The checksum as the writes of applySparse leave the file: cut to what it keeps, the runs
  // written, grown with zeros to its size.
  uint32_t crc = stands.crc;
  uint64_t size = stands.size;
  if (sp.keep < size) {
    const std::vector<uint8_t> tail = standingBytes(file, sp.keep, size - sp.keep);
    if (tail.size() != size - sp.keep) return false;
    crc = crcAfterTruncate(crc, size, sp.keep, tail.data());
    size = sp.keep;
  }
  for (const auto& [at, bytes] : sp.over) {
    const std::vector<uint8_t> old = at < size ? standingBytes(file, at, std::min<uint64_t>(bytes.size(), size - at)) : std::vector<uint8_t>();
    crc = crcAfterWrite(crc, size, at, old.data(), bytes.data(), bytes.size());
    size = std::max<uint64_t>(size, at + bytes.size());
  }
  if (sp.size > size) crc = crcAfterTruncate(crc, size, sp.size, nullptr);
  return TFileState{true, sp.size, crc} == before;
}

// Writes what planSparse worked out through the file layer (journalled): the cut, the runs, the
// growth with zeros.
void applySparse(const std::string& file, const TSparse& sp) {
  if (sp.keep == sp.stands.size && sp.over.empty() && sp.size == sp.stands.size) return;
  DosFile f = DosFile::open(S.gameDir + file, DosFile::Mode::readWrite);
  if (sp.keep < sp.stands.size) {
    f.seek(sp.keep);
    f.truncate();
  }
  uint64_t size = std::min(sp.keep, sp.stands.size);
  for (const auto& [at, bytes] : sp.over) {
    f.seek(at);
    f.write(bytes.data(), bytes.size());
    size = std::max<uint64_t>(size, at + bytes.size());
  }
  if (sp.size > size) {
    f.seek(sp.size);
    f.truncate();
  }
  f.sync();
  f.close();
}

// The file as one replacement's PATCH entry takes it back, from the file as it stands (of `size`
// bytes): its bytes between the splices and each splice's old bytes in their place, handed to
// `out` in order, a piece at a time.
void patchedPieces(const std::string& file, uint64_t size, const TEntry& e,
                   const std::function<void(const uint8_t*, size_t)>& out) {
  const fs::path path = hostPath(file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fileError("read", S.gameDir + file, errno);
  try {
    auto copy = [&](uint64_t from, uint64_t to) {
      for (uint64_t at = from; at < to;) {
        std::vector<uint8_t> piece = readRange(fd, at, std::min<uint64_t>(to - at, 1 << 16), S.gameDir + file);
        if (piece.empty()) fileError("read", S.gameDir + file, ERR_READ_PAST_END);
        out(piece.data(), piece.size());
        at += piece.size();
      }
    };
    uint64_t at = 0;
    for (const TSplice& sp : e.splices) {
      copy(at, sp.at);
      out(sp.old.data(), sp.old.size());
      at = sp.at + sp.length;
    }
    copy(at, size);
    ::close(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// What the file holds, read a piece at a time; nothing when it is not there.
std::optional<TFileState> streamedState(const std::string& file) {
  const fs::path path = hostPath(file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TFileState st{true, 0, 0};
  try {
    for (;;) {
      const std::vector<uint8_t> piece = readRange(fd, st.size, 1 << 16, S.gameDir + file);
      if (piece.empty()) break;
      st.crc = crc32(piece.data(), piece.size(), st.crc);
      st.size += piece.size();
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return st;
}

// A file that the step replaced once (one PATCH entry), taken back from what stands: checked,
// before anything is written, that the bytes so put back give the file as it was before the
// step, read once as they stand, a piece at a time (no copy of it kept, none compared).
bool planPatched(const std::string& file, const std::vector<TEntry>& entries, const TFileState& stands,
                 const TFileState& before) {
  if (entries.size() != 1 || entries[0].kind != REC_PATCH) return false;
  const TEntry& e = entries[0];
  if (e.patchAfter != stands || !splicesFit(e.splices, stands.size)) return false;
  uint32_t crc = 0;
  uint64_t size = 0;
  patchedPieces(file, stands.size, e, [&](const uint8_t* p, size_t n) {
    crc = crc32(p, n, crc);
    size += n;
  });
  return TFileState{true, size, crc} == before;
}

// Writes what planPatched checked as a new version of the file beside it, renamed over it once
// complete: journalled as a replacement whose ranges are the splices, so that the entry holds the
// bytes they replace and not the file.
void applyPatched(const std::string& file, const TFileState& stands, const TEntry& e, const TFileState& before) {
  FileReplacement next(S.gameDir + file);
  patchedPieces(file, stands.size, e, [&](const uint8_t* p, size_t n) { next.file().write(p, n); });
  std::vector<TReplacedRange> ranges;
  for (const TSplice& sp : e.splices) ranges.push_back({sp.at, sp.at + sp.length, sp.old.size()});
  if (auto target = dosResolve(S.gameDir + file))
    expectReplacement(*target, next.file().path(), std::move(ranges), before.size, before.crc);
  next.commit();
}

// Checks the steps (newest first) against the files and takes them back as one plan per step,
// each a journalled step of this kind; nothing is changed when one is refused.
TUndoResult takeBack(const std::vector<TStep>& which, TStepKind kind) {
  TUndoResult result;
  std::vector<TUndoPlan> plans;
  std::map<std::string, TContents> state;  // what the files hold once the earlier plans ran
  for (const TStep& step : which) {
    TUndoPlan plan;
    // One step alone (Ctrl+Z, Ctrl+Y) is taken back from the bytes it changed where it can be;
    // several are planned one over the other from the files' contents.
    if (auto refusal = planStep(step, state, plan, false, result.file, which.size() == 1)) {
      result.error = *refusal;
      return result;
    }
    plans.push_back(std::move(plan));
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    openStep(kind, which[i].info.what, &which[i]);
    for (auto& [file, sp] : plans[i].sparse) applySparse(file, sp);
    for (auto& [file, p] : plans[i].patched) applyPatched(file, p.stands, p.entry, p.before);
    for (auto& [file, after] : plans[i].after) applyFile(file, plans[i].now[file], after);
    writePendingStep();  // an undo of files already as before is a step all the same
    commitOpenStep();
    result.what = which[i].info.what;
    result.steps.push_back(which[i].info.what);
  }
  S.pending = "Edit";
  result.done = true;
  return result;
}

// The bytes a splice adds to a PATCH entry beside its old bytes.
constexpr size_t SPLICE_HEAD = 24;

// Appends the PATCH entry of a replacement of the file `name`.
void appendPatchEntry(const std::string& name, const TFileState& before, const TFileState& after,
                      const std::vector<TSplice>& splices) {
  Writer w;
  w.u8(REC_PATCH);
  w.str(name);
  w.u64(before.size);
  w.u32(before.crc);
  w.u64(PATCH_SPLICES);  // what the first form read as the size after, then its empty splice and runs
  w.u32(0);
  w.u64(0);
  w.u64(0);
  w.u32(0);
  w.u64(after.size);
  w.u32(after.crc);
  w.u32(static_cast<uint32_t>(splices.size()));
  for (const TSplice& sp : splices) {
    w.u64(sp.at);
    w.u64(sp.length);
    w.u64(sp.old.size());
    w.raw(sp.old.data(), sp.old.size());
  }
  appendEntry(w);
}

// Journals a replacement of old by next as what next changed, when that is at most half of old:
// the differing runs of their common start and one splice before their common end.
bool appendPatch(const std::string& name, const std::vector<uint8_t>& old, const TFileState& before,
                 const std::vector<uint8_t>& next, const TFileState& after) {
  const size_t shorter = std::min(old.size(), next.size());
  size_t suffix = 0;
  while (suffix < shorter && old[old.size() - 1 - suffix] == next[next.size() - 1 - suffix]) ++suffix;
  const size_t aligned = shorter - suffix;
  std::vector<std::pair<size_t, size_t>> runs;
  size_t kept = 0;
  for (size_t i = 0; i < aligned;) {
    if (old[i] == next[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < aligned && old[j] != next[j]) ++j;
    if (!runs.empty() && i - runs.back().second <= MERGE_GAP)
      runs.back().second = j;
    else
      runs.push_back({i, j});
    i = j;
  }
  for (auto [from, to] : runs) kept += to - from + SPLICE_HEAD;
  const size_t spliceOld = old.size() - suffix - aligned;
  kept += spliceOld;
  if (kept * 2 > old.size()) return false;
  std::vector<TSplice> splices;
  for (auto [from, to] : runs)
    splices.push_back({from, to - from, std::vector<uint8_t>(old.begin() + static_cast<long>(from), old.begin() + static_cast<long>(to))});
  splices.push_back({aligned, next.size() - suffix - aligned,
                     std::vector<uint8_t>(old.begin() + static_cast<long>(aligned), old.begin() + static_cast<long>(aligned + spliceOld))});
  appendPatchEntry(name, before, after, splices);
  return true;
}

void afterChange() {
  if (afterUndo) afterUndo();
}

// The journal's name for an open file about to change (every stream's buffered bytes handed to
// the system first, so that the file's bytes are read as they stand), and what it holds; nothing
// when the journal does not watch the file.
TFileState* stateBeforeChange(DosFile& file, std::string& name) {
  if (S.quiet) return nullptr;
  auto rel = relName(file.path());
  if (!rel) return nullptr;
  name = *rel;
  file.flush();
  if (std::fflush(nullptr) != 0) fileError("write", file.name(), errno);
  const bool first = prepareEntry(name);
  S.current.inPlace.insert(name);
  return &knownState(name, file.path(), first);
}

// The CRC-32 of n zero bytes.
uint32_t crcOfZeros(uint64_t n) {
  static const std::vector<uint8_t> zeros(64 * 1024);
  uint32_t crc = 0;
  for (; n > 0;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, zeros.size()));
    crc = crc32(zeros.data(), k, crc);
    n -= k;
  }
  return crc;
}

// x * 2^(8n) in the checksum's algebra: the checksum of a run followed by n zero bytes, less
// their own. Its inverse is a shift by the order of the algebra's unit less n.
uint32_t shiftBytes(uint32_t crc, uint64_t n) {
  return static_cast<uint32_t>(crc32_combine64(crc, 0, static_cast<z_off64_t>(n)));
}
constexpr uint64_t SHIFT_ORDER = 0xFFFFFFFFull;  // 2^(8 * this) is 1: shifting by it changes nothing

}  // namespace

uint32_t crc32(const void* data, size_t n, uint32_t crc) {
  auto* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (n > 0) {
    const uInt k = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    c = ::crc32(c, p, k);
    p += k;
    n -= k;
  }
  return static_cast<uint32_t>(c);
}

uint32_t crcAfterWrite(uint32_t crc, uint64_t size, uint64_t offset, const uint8_t* old, const uint8_t* data,
                       size_t n) {
  const size_t overlap = offset < size ? static_cast<size_t>(std::min<uint64_t>(n, size - offset)) : 0;
  if (overlap > 0) {
    // Equal lengths: the checksums differ by the raw checksum of the bytes' difference, moved
    // past the bytes that follow them.
    const uint32_t delta = crc32(old, overlap) ^ crc32(data, overlap);
    crc ^= shiftBytes(delta, size - offset - overlap);
  }
  if (offset > size) crc = static_cast<uint32_t>(crc32_combine64(crc, crcOfZeros(offset - size), static_cast<z_off64_t>(offset - size)));
  if (n > overlap)
    crc = static_cast<uint32_t>(crc32_combine64(crc, crc32(data + overlap, n - overlap), static_cast<z_off64_t>(n - overlap)));
  return crc;
}

uint32_t crcAfterTruncate(uint32_t crc, uint64_t size, uint64_t at, const uint8_t* tail) {
  if (at >= size)
    return static_cast<uint32_t>(crc32_combine64(crc, crcOfZeros(at - size), static_cast<z_off64_t>(at - size)));
  const uint64_t n = size - at;
  const uint32_t shifted = crc ^ crc32(tail, static_cast<size_t>(n));
  return shiftBytes(shifted, SHIFT_ORDER - n % SHIFT_ORDER);
}

void open(const std::string& gameDir, uint64_t cap) {
  close();
  std::string dir = gameDir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  auto root = dosResolve(dir);
  if (!root) fileError("open", dir, ENOENT);
  auto path = dosCreatePath(dir + JOURNAL_NAME);
  if (!path) fileError("open", dir + JOURNAL_NAME, ENOENT);
  S.gameDir = dir;
  std::error_code ec;
  S.root = fs::weakly_canonical(*root, ec);
  S.path = *path;
  S.cap = cap;
  S.open = true;
}

TSettings readSettings(const std::string& gameDir) {
  TSettings out;
  auto path = dosResolve(gameDir + SETTINGS_NAME);
  if (!path) return out;
  const int fd = openOwn(*path, O_RDONLY);
  if (fd < 0) return out;
  std::vector<uint8_t> bytes;
  try {
    bytes = readRange(fd, 0, 64 * 1024, gameDir + SETTINGS_NAME);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  const std::string text(bytes.begin(), bytes.end());
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    const std::string name = upperName(trim(line.substr(0, eq))), value = upperName(trim(line.substr(eq + 1)));
    auto megabytes = [&](uint64_t& to) {
      uint64_t n = 0;
      auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && stop == value.data() + value.size() && n > 0 && n < (1ull << 40)) to = n << 20;
    };
    if (name == "BACKUPS") {
      if (value == "ON" || value == "YES" || value == "1") out.backups = true;
      if (value == "OFF" || value == "NO" || value == "0") out.backups = false;
    } else if (name == "BACKUPSIZE") {
      megabytes(out.backupSize);
    } else if (name == "JOURNALSIZE") {
      megabytes(out.journalSize);
    }
  }
  return out;
}

void start() {
  const TSettings settings = readSettings(U7Files::mainDir);
  open(U7Files::mainDir, settings.journalSize);
  setBackups(settings.backups, settings.backupSize);
}

void setBackups(bool on, uint64_t maxBytes) {
  S.backups = on;
  S.backupSize = maxBytes;
}

std::optional<fs::path> backupFolder() { return S.runFolder; }

void close() {
  if (S.fd >= 0) ::close(S.fd);
  for (const TSegment& seg : S.segs) ::close(seg.fd);
  S = TState{};
}

bool isOpen() { return S.open; }

void setCap(uint64_t cap) { S.cap = cap; }

void beginStep(const std::string& what) {
  commitStep();
  S.pending = what;
}

void commitStep() {
  if (S.open && S.stepOpen) commitOpenStep();
}

void abandonStep() {
  if (!S.open || !S.stepOpen) return;
  if (!S.current.pendingStep.empty()) {  // nothing was written
    S.stepOpen = false;
    S.current = TOpenStep{};
    return;
  }
  rollBackLast();
}

std::optional<std::string> recover() {
  if (!S.open) return std::nullopt;
  S.recovered.reset();
  struct stat st;
  const bool none = ::lstat(S.path.c_str(), &st) != 0 && errno == ENOENT;  // nothing is made for it
  if (!none) load(true);
  if (auto what = none ? std::nullopt : rollBackLast()) {
    S.recovered = "The last action (" + *what + ") was interrupted and has been taken back";
    conWriteLn(*S.recovered);
  }
  // Scratch files that a stopped run left beside the game's files and the journal, and in the
  // backup folders (a link is removed as a link, never followed).
  auto removeScratch = [](const fs::path& file) {
    std::error_code ec;
    if (!isScratchName(file.filename().string()) || fs::is_directory(fs::symlink_status(file, ec))) return;
    DosFiles::writeStep();
    ::unlink(file.c_str());
  };
  for (const char* sub : {"", "STATIC\\", "GAMEDAT\\"}) {
    auto dir = dosResolve(S.gameDir + sub);
    std::error_code ec;
    if (!dir) continue;
    for (const auto& e : fs::directory_iterator(*dir, ec)) removeScratch(e.path());
  }
  struct stat dirStat;
  if (auto found = dosResolve(S.gameDir + BACKUP_NAME); found && ::lstat(found->c_str(), &dirStat) == 0 && S_ISDIR(dirStat.st_mode)) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(*found, ec), end; !ec && it != end; it.increment(ec)) removeScratch(it->path());
  }
  return S.recovered;
}

std::optional<std::string> recoveryNote() { return S.recovered; }

namespace {
// Whether a step is listed: it stands (committed, or the one this run writes) and did something.
bool listed(const TStep& s, bool isLast) {
  const bool stands = s.committed || (isLast && openStepStands());
  return stands && (!s.entries.empty() || s.info.kind != TStepKind::edit);
}

// The stacks of a journal of an earlier form, replayed from all its steps: their sizes.
std::pair<size_t, size_t> replayedStacks(const std::vector<TStep>& all) {
  std::vector<uint32_t> undoable, redoable;
  for (const TStep& s : all) {
    if (!listed(s, false)) continue;
    switch (s.info.kind) {
      case TStepKind::edit:
        undoable.push_back(s.info.id);
        redoable.clear();
        break;
      case TStepKind::undo:
        if (!undoable.empty() && undoable.back() == s.target) undoable.pop_back();
        redoable.push_back(s.info.id);
        break;
      case TStepKind::redo:
        if (!redoable.empty() && redoable.back() == s.target) redoable.pop_back();
        undoable.push_back(s.info.id);
        break;
    }
  }
  return {undoable.size(), redoable.size()};
}
}  // namespace

std::vector<TStepInfo> steps() {
  std::vector<TStepInfo> out;
  if (!S.open) return out;
  load(false);
  const std::vector<TStep> all = allSteps();
  for (size_t i = 0; i < all.size(); ++i)
    if (listed(all[i], i + 1 == all.size())) out.push_back(all[i].info);
  return out;
}

namespace {
// How many steps can be undone and how many redone, following the stacks' links.
std::pair<size_t, size_t> stackSizes() {
  if (!S.open) return {0, 0};
  load(false);
  if (S.oldForm) return replayedStacks(allSteps());
  // The step this run writes is an edit on top of the undo stack, and leaves nothing to redo.
  if (openStepStands() && S.last->info.kind == TStepKind::edit) return {1 + chainLength(S.stacks.undoTop, true), 0};
  return {chainLength(S.stacks.undoTop, true), chainLength(S.stacks.redoTop, false)};
}

// The newest n steps of a stack, newest first; fewer when the stack holds fewer.
std::vector<TStep> topOf(bool undoing, int n) {
  std::vector<TStep> out;
  uint64_t pos = undoing ? S.stacks.undoTop : S.stacks.redoTop;
  while (static_cast<int>(out.size()) < n) {
    std::optional<TStep> step = stepAt(pos);
    if (!step) break;
    pos = undoing ? step->undoBefore : step->redoBefore;
    out.push_back(std::move(*step));
  }
  return out;
}

// Undo (undoing true) or redo of the newest n steps of their stack.
TUndoResult undoOrRedo(int n, bool undoing) {
  TUndoResult result;
  if (!S.open) return result.error = "No journal", result;
  commitStep();
  if (n < 1) n = 1;
  load(false);
  const size_t available = S.oldForm ? (undoing ? stackSizes().first : stackSizes().second) : topOf(undoing, n).size();
  if (available == 0) return result.error = undoing ? "Nothing to undo" : "Nothing to redo", result;
  if (static_cast<size_t>(n) > available)
    return result.error = "Only " + std::to_string(available) + (available == 1 ? " step" : " steps") + " can be " +
                          (undoing ? "undone" : "redone"),
           result;
  load(true);
  if (S.last && !S.last->committed) rollBackLast();
  const std::vector<TStep> which = topOf(undoing, n);
  if (which.size() != static_cast<size_t>(n)) return result.error = "Not undone: the journal is damaged", result;
  result = takeBack(which, undoing ? TStepKind::undo : TStepKind::redo);
  if (result.done) afterChange();
  return result;
}
}  // namespace

size_t undoableCount() { return stackSizes().first; }
size_t redoableCount() { return stackSizes().second; }

bool canUndo() {
  if (!S.open) return false;
  load(false);
  if (S.oldForm) return stackSizes().first > 0;
  return (openStepStands() && S.last->info.kind == TStepKind::edit) || stepAt(S.stacks.undoTop, false).has_value();
}
bool canRedo() {
  if (!S.open) return false;
  load(false);
  if (S.oldForm) return stackSizes().second > 0;
  return !(openStepStands() && S.last->info.kind == TStepKind::edit) && stepAt(S.stacks.redoTop, false).has_value();
}

TUndoResult undo(int n) { return undoOrRedo(n, true); }
TUndoResult redo(int n) { return undoOrRedo(n, false); }

bool watches(const fs::path& path) { return relName(path).has_value(); }

void beforeWrite(DosFile& file, uint64_t offset, size_t n, const void* data) {
  std::string fileName;
  TFileState* known = stateBeforeChange(file, fileName);
  if (!known) return;
  TFileState& st = *known;
  const std::string* name = &fileName;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int fd = file.descriptor();
  std::set<uint64_t>& covered = S.current.covered[*name];
  const uint64_t firstBlock = offset / BLOCK, endBlock = (offset + n + BLOCK - 1) / BLOCK;
  bool needed = offset + n > st.size;
  for (uint64_t b = firstBlock; b < endBlock && !needed; ++b) needed = !covered.count(b);
  std::vector<uint8_t> old;
  uint64_t oldAt = offset;
  if (needed) {
    oldAt = std::min(firstBlock * BLOCK, st.size);
    const uint64_t oldEnd = std::min(endBlock * BLOCK, st.size);
    old = readRange(fd, oldAt, oldEnd - oldAt, file.name());
    Writer w;
    w.u8(REC_WRITE);
    w.str(*name);
    w.u64(oldAt);
    w.u64(st.size);
    w.u32(st.crc);
    w.raw(old.data(), old.size());
    appendEntry(w);
    // A block that the file only partly reached (or not at all) is journalled as far as it
    // reached: the entry cuts the file back to its size, so what later writes put past it goes.
    for (uint64_t b = firstBlock; b < endBlock; ++b) covered.insert(b);
  } else {
    old = readRange(fd, offset, n, file.name());
  }
  const uint8_t* oldBytes = old.data() + std::min<uint64_t>(offset - std::min(offset, oldAt), old.size());
  st.crc = crcAfterWrite(st.crc, st.size, offset, oldBytes, bytes, n);
  st.size = std::max(st.size, offset + n);
  st.exists = true;
}

void beforeTruncate(DosFile& file, uint64_t at) {
  std::string fileName;
  TFileState* known = stateBeforeChange(file, fileName);
  if (!known) return;
  TFileState& st = *known;
  const std::string* name = &fileName;
  std::vector<uint8_t> tail;
  if (at < st.size) tail = readRange(file.descriptor(), at, st.size - at, file.name());
  Writer w;
  w.u8(REC_TRUNC);
  w.str(*name);
  w.u64(at);
  w.u64(st.size);
  w.u32(st.crc);
  w.raw(tail.data(), tail.size());
  appendEntry(w);
  st.crc = crcAfterTruncate(st.crc, st.size, at, tail.data());
  st.size = at;
  // Blocks cut off and grown again are no longer journalled as they were.
  std::set<uint64_t>& covered = S.current.covered[*name];
  covered.erase(covered.lower_bound(at / BLOCK), covered.end());
}

namespace {
// Journals the replacement of the file `name` at target that expectReplacement described, as a
// PATCH entry of one splice per range: the old bytes of the ranges are all it reads. False,
// journalling nothing, when the description does not fit the files (the old one's size, the new
// one's).
bool appendExpected(const std::string& name, const fs::path& target, const fs::path& source, bool first,
                    const TState::TExpected& x) {
  if (x.ranges.empty()) return false;
  int64_t grows = 0;
  uint64_t end = 0;
  for (const TReplacedRange& r : x.ranges) {
    if (r.from < end || r.to < r.from) return false;
    end = r.to;
    grows += static_cast<int64_t>(r.length) - static_cast<int64_t>(r.to - r.from);
  }
  struct stat st;
  if (::stat(source.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != x.size) return false;
  const TFileState before = knownState(name, target, first);
  if (!before.exists || end > before.size || static_cast<int64_t>(before.size) + grows != static_cast<int64_t>(x.size))
    return false;
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<TSplice> splices;
  try {
    int64_t shift = 0;  // where the new file stands against the old one at the range
    for (const TReplacedRange& r : x.ranges) {
      const uint64_t n = r.to - r.from;
      if (n == 0 && r.length == 0) continue;
      std::vector<uint8_t> old = n > 0 ? readRange(fd, r.from, n, name) : std::vector<uint8_t>();
      if (old.size() != n) {  // the file is shorter than it was known to be
        ::close(fd);
        return false;
      }
      splices.push_back({static_cast<uint64_t>(static_cast<int64_t>(r.from) + shift), r.length, std::move(old)});
      shift += static_cast<int64_t>(r.length) - static_cast<int64_t>(n);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  const TFileState after{true, x.size, x.crc};
  appendPatchEntry(name, before, after, splices);
  S.known[name] = after;
  S.current.covered.erase(name);
  return true;
}
}  // namespace

void expectReplacement(const fs::path& target, const fs::path& source, std::vector<TReplacedRange> ranges,
                       uint64_t size, uint32_t crc) {
  S.expected = TState::TExpected{target, source, std::move(ranges), size, crc};
}

void beforeReplace(const fs::path& target, const fs::path& source, bool removed) {
  std::optional<TState::TExpected> expected = std::move(S.expected);
  S.expected.reset();
  if (S.quiet) return;
  auto name = relName(target);
  if (!name) return;
  const bool first = prepareEntry(*name);
  if (expected && !removed && expected->target == target && expected->source == source &&
      appendExpected(*name, target, source, first, *expected))
    return;
  backupFirst(*name, target);
  TContents old = readAll(target, *name);
  const TFileState before = stateOf(old);
  TFileState after;
  TContents next;
  if (!removed) {
    after.exists = true;
    if (!source.empty()) next = readAll(source, *name);
    if (next) after = stateOf(next);
  }
  S.known[*name] = after;
  S.current.covered.erase(*name);
  if (old && next && appendPatch(*name, *old, before, *next, after)) return;
  Writer w;
  w.u8(REC_WHOLE);
  w.str(*name);
  w.u8(old ? 1 : 0);
  w.u64(before.size);
  w.u32(before.crc);
  if (old) w.raw(old->data(), old->size());
  appendEntry(w);
}

void changeFailed() {
  if (!S.open || !S.stepOpen || S.current.files.empty()) return;
  // The last entry's file holds what the failed change left of it: asked of the file again.
  S.known.erase(S.current.files.back());
  S.committedStamps.erase(S.current.files.back());
}

void reset() {
  close();
  afterUndo = nullptr;
}

}  // namespace Journal
