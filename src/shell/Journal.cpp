#include "shell/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace Journal {
namespace {

// ---- Record layout
//
// The file starts with HEADER. Each record is: u32 body length, the body, u32 CRC-32 of the body.
// The body's first byte is its kind:
//   STEP    u32 id, u8 TStepKind, u32 target step (undo, redo), s64 time, str what
//   WRITE   str file, u64 offset, u64 old size, u32 length written, u32 CRC of the bytes
//           written, u32 CRC of the whole file after, the old bytes of the range (as far as the
//           file reached)
//   TRUNC   str file, u64 new size, u64 old size, u32 CRC of the whole file after, the old bytes
//           cut off
//   WHOLE   str file, u8 existed, u8 exists after, u64 size after, u32 CRC after, the old file
//   FAILED  (the change of the record before it failed: its after-state is unknown)
// A str is a u16 length and its bytes; numbers are little-endian.

constexpr char HEADER[8] = {'T', 'V', 'J', 'N', 'L', '0', '2', 0x1A};
constexpr uint32_t MAX_RECORD = 1u << 30;

enum TRecord : uint8_t { REC_STEP = 1, REC_WRITE = 2, REC_TRUNC = 3, REC_WHOLE = 4, REC_FAILED = 5 };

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
  uint64_t at = 0;  // where the record starts in the journal
  uint32_t length = 0;  // of the body
  bool failed = false;
};

struct TStep {
  TStepInfo info;
  uint32_t target = 0;
  uint64_t start = 0;  // where its STEP record starts
  std::vector<TEntryRef> entries;
};

struct TState {
  bool open = false;
  std::string gameDir;  // DOS name, ending in a backslash
  fs::path root;        // the game directory, canonical
  fs::path path;        // of the journal
  int fd = -1;  // the journal, once read
  bool writable = false;
  uint64_t size = 0;
  uint64_t cap = DEFAULT_CAP;
  std::vector<TStep> steps;
  uint32_t nextId = 1;
  std::string pending = "Edit";
  bool stepOpen = false;
  std::unordered_map<std::string, std::optional<std::string>> dirs;  // directory -> name prefix
  bool backups = false;
  uint64_t backupSize = DEFAULT_BACKUP_SIZE;
  std::set<std::string> backedUp;  // the files this run has a copy of (or had none to copy)
  std::optional<fs::path> runFolder;
};

TState S;

[[noreturn]] void journalError(const char* operation, int err) { fileError(operation, JOURNAL_NAME, err); }

std::string upperName(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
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

// ---- The journal file

void writeAll(uint64_t at, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(S.fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      journalError("write", errno);
    }
    p += w;
    at += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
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

// Appends one record and waits until it is on the disk; gives where it starts.
uint64_t append(const std::vector<uint8_t>& body) {
  const uint64_t at = S.size;
  std::vector<uint8_t> rec(4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::memcpy(rec.data(), &n, 4);
  rec.insert(rec.end(), body.begin(), body.end());
  const uint32_t crc = crc32(body.data(), body.size());
  rec.resize(rec.size() + 4);
  std::memcpy(rec.data() + rec.size() - 4, &crc, 4);
  try {
    writeAll(at, rec.data(), rec.size());
    if (::fdatasync(S.fd) != 0) journalError("write", errno);
  } catch (...) {
    // A record that is not wholly there is no record: the change it guards is not made.
    if (::ftruncate(S.fd, static_cast<off_t>(at)) != 0) {
    }
    throw;
  }
  S.size = at + rec.size();
  return at;
}

// Reads the body of the record at `at`.
std::vector<uint8_t> readBody(const TEntryRef& e) {
  std::vector<uint8_t> body(e.length);
  if (!readAt(S.fd, e.at + 4, body.data(), body.size())) journalError("read", ERR_READ_PAST_END);
  return body;
}

void addFile(TStep& step, const std::string& file) {
  auto& files = step.info.files;
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

// Takes in one record read from the journal (or just appended).
void takeRecord(uint64_t at, const std::vector<uint8_t>& body) {
  Reader r(body.data(), body.size());
  const uint8_t kind = r.u8();
  if (kind == REC_STEP) {
    TStep step;
    step.info.id = r.u32();
    step.info.kind = static_cast<TStepKind>(r.u8());
    step.target = r.u32();
    step.info.time = static_cast<int64_t>(r.u64());
    step.info.what = r.str();
    step.start = at;
    S.nextId = std::max(S.nextId, step.info.id + 1);
    S.steps.push_back(std::move(step));
    return;
  }
  if (S.steps.empty()) return;
  TStep& step = S.steps.back();
  if (kind == REC_FAILED) {
    if (!step.entries.empty()) step.entries.back().failed = true;
    return;
  }
  if (kind == REC_WRITE || kind == REC_TRUNC || kind == REC_WHOLE) {
    step.entries.push_back({at, static_cast<uint32_t>(body.size()), false});
    addFile(step, r.str());
  }
}

// Reads every whole record; gives the end of the last one.
uint64_t scan() {
  S.steps.clear();
  S.nextId = 1;
  struct stat st;
  if (::fstat(S.fd, &st) != 0) journalError("read", errno);
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  char head[sizeof HEADER];
  if (fileSize < sizeof HEADER || !readAt(S.fd, 0, head, sizeof head) || std::memcmp(head, HEADER, sizeof HEADER) != 0)
    return 0;
  uint64_t at = sizeof HEADER;
  std::vector<uint8_t> body;
  while (at + 8 <= fileSize) {
    uint32_t n = 0, crc = 0;
    if (!readAt(S.fd, at, &n, 4) || n == 0 || n > MAX_RECORD || at + 8 + n > fileSize) break;
    body.resize(n);
    if (!readAt(S.fd, at + 4, body.data(), n) || !readAt(S.fd, at + 4 + n, &crc, 4)) break;
    if (crc32(body.data(), n) != crc) break;
    takeRecord(at, body);
    at += 8 + n;
  }
  return at;
}

void writeHeader() {
  if (::ftruncate(S.fd, 0) != 0) journalError("write", errno);
  writeAll(0, HEADER, sizeof HEADER);
  if (::fdatasync(S.fd) != 0) journalError("write", errno);
  S.size = sizeof HEADER;
}

// Opens and reads the journal file the first time it is needed. Only a run that writes (and so
// holds the game's lock) cuts a damaged tail: a reading run could see a record being appended.
void load(bool forWriting) {
  if (S.fd >= 0) {
    if (!forWriting || S.writable) return;
    ::close(S.fd);
    S.fd = -1;
  }
  int fd = ::open(S.path.c_str(), forWriting ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0666);
  if (fd < 0 && !forWriting && errno == ENOENT) {
    S.steps.clear();
    return;
  }
  if (fd < 0) journalError(forWriting ? "create" : "open", errno);
  S.fd = fd;
  S.writable = forWriting;
  try {
    const uint64_t end = scan();
    if (forWriting && end == 0) {
      writeHeader();
    } else if (forWriting) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != end) {
        // A record cut short by a kill, or damage after the last whole one.
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0 || ::fdatasync(fd) != 0) journalError("write", errno);
      }
    }
    S.size = std::max<uint64_t>(end, sizeof HEADER);
  } catch (...) {
    ::close(fd);
    S.fd = -1;
    S.steps.clear();
    throw;
  }
}

// ---- Undo and redo stacks

// Replays the steps: gives the steps that an undo takes back (newest last) and those that a
// redo does again (newest last).
void stacks(std::vector<const TStep*>& undoable, std::vector<const TStep*>& redoable) {
  for (const TStep& s : S.steps) {
    if (s.entries.empty()) continue;
    switch (s.info.kind) {
      case TStepKind::edit:
        undoable.push_back(&s);
        redoable.clear();
        break;
      case TStepKind::undo:
        if (!undoable.empty() && undoable.back()->info.id == s.target) undoable.pop_back();
        redoable.push_back(&s);
        break;
      case TStepKind::redo:
        if (!redoable.empty() && redoable.back()->info.id == s.target) redoable.pop_back();
        undoable.push_back(&s);
        break;
    }
  }
}

// ---- Size cap

// Drops the oldest steps until the journal fits its cap (the newest step always stays), by
// writing the rest beside the journal and renaming it over.
void enforceCap() {
  if (S.size <= S.cap || S.steps.size() < 2) return;
  size_t first = 0;
  uint64_t kept = S.size;
  while (first + 1 < S.steps.size() && kept > S.cap) {
    kept -= S.steps[first + 1].start - S.steps[first].start;
    ++first;
  }
  if (first == 0) return;
  const uint64_t from = S.steps[first].start;
  fs::path next = S.path;
  next.replace_extension(".JN$");
  int out = ::open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) journalError("write", errno);
  const int oldFd = S.fd;
  S.fd = out;
  try {
    writeAll(0, HEADER, sizeof HEADER);
    std::vector<uint8_t> buf(1 << 20);
    uint64_t at = from, to = sizeof HEADER;
    while (at < S.size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), S.size - at));
      if (!readAt(oldFd, at, buf.data(), n)) journalError("read", ERR_READ_PAST_END);
      writeAll(to, buf.data(), n);
      at += n;
      to += n;
    }
    if (::fsync(out) != 0) journalError("write", errno);
    if (::rename(next.c_str(), S.path.c_str()) != 0) journalError("write", errno);
  } catch (...) {
    S.fd = oldFd;
    ::close(out);
    ::unlink(next.c_str());
    throw;
  }
  ::close(oldFd);
  S.size = scan();
}

// ---- Steps

TStep& openStep(TStepKind kind, uint32_t target, const std::string& what) {
  enforceCap();
  Writer w;
  w.u8(REC_STEP);
  w.u32(S.nextId);
  w.u8(static_cast<uint8_t>(kind));
  w.u32(target);
  w.u64(static_cast<uint64_t>(std::time(nullptr)));
  w.str(what);
  const uint64_t at = append(w.bytes);
  takeRecord(at, w.bytes);
  S.stepOpen = true;
  return S.steps.back();
}

void appendEntry(const Writer& w) {
  load(true);
  if (!S.stepOpen) openStep(TStepKind::edit, 0, S.pending);
  const uint64_t at = append(w.bytes);
  takeRecord(at, w.bytes);
}

// The bytes [from, to) of the file at path (as far as it reaches).
std::vector<uint8_t> readRange(const fs::path& path, uint64_t from, uint64_t to, const std::string& name) {
  std::vector<uint8_t> out;
  if (to <= from) return out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fileError("read", name, errno);
  out.resize(static_cast<size_t>(to - from));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(fd);
      fileError("read", name, err);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// The whole file at path, or nothing when there is no regular file.
std::optional<std::vector<uint8_t>> readAll(const fs::path& path, const std::string& name) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return readRange(path, 0, static_cast<uint64_t>(st.st_size), name);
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
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  fs::path folder = *base / stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(folder, ec); ++n) folder = *base / (std::string(stamp) + "-" + std::to_string(n));
  fs::create_directories(folder, ec);
  if (ec) fileError("create", backupName(folder), ec.value());
  return folder;
}

uint64_t treeSize(const fs::path& dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

// Removes the folders of the oldest runs (by their dated names) while all of them hold more than
// the setting allows; the folder of this run stays.
void trimBackups() {
  const fs::path base = S.runFolder->parent_path();
  std::vector<fs::path> runs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base, ec))
    if (e.is_directory(ec)) runs.push_back(e.path());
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

// Before the first change of the run to a file: a copy of it into this run's backup folder.
void backupFirst(const std::string& name, const fs::path& file) {
  if (!S.backups || !S.backedUp.insert(name).second) return;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;  // nothing there yet to keep
  if (!S.runFolder) S.runFolder = makeRunFolder();
  fs::path dest = *S.runFolder;
  std::string part;
  for (char c : name) {
    if (c == '\\') {
      dest /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  dest /= part;
  fs::create_directories(dest.parent_path(), ec);
  if (!ec) fs::copy_file(file, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    S.backedUp.erase(name);
    fileError("write", backupName(dest), ec.value());
  }
  trimBackups();
}

// ---- Undoing one step

using TContents = std::optional<std::vector<uint8_t>>;  // nothing: no file

uint32_t crcOf(const std::vector<uint8_t>& v, uint64_t from, uint64_t n) {
  return crc32(v.data() + from, static_cast<size_t>(n));
}

// The files of one undo as they stand and as the undo leaves them.
struct TUndoPlan {
  std::map<std::string, TContents> now, after;
};

std::string changedSince(const std::string& file) {
  return "Not undone: " + file + " was changed since (by the game or another program)";
}

// Takes back one entry in the files of the plan; gives the refusal, if any, and the file that
// changed.
std::optional<std::string> undoEntry(TUndoPlan& plan, const TEntryRef& e, std::string& changedFile) {
  const std::vector<uint8_t> body = readBody(e);
  Reader r(body.data(), body.size());
  const uint8_t kind = r.u8();
  const std::string file = r.str();
  // A file read from the disk (not left by an entry taken back before) must hold what the
  // change left as a whole, not only in the range written.
  const bool fromDisk = !plan.after.count(file);
  if (fromDisk) {
    auto path = dosResolve(S.gameDir + file);
    TContents c = path ? readAll(*path, file) : std::nullopt;
    plan.now[file] = c;
    plan.after[file] = c;
  }
  auto wholeMatches = [&](const TContents& c, uint64_t size, uint32_t crc) {
    return !fromDisk || e.failed || (c && c->size() == size && crcOf(*c, 0, size) == crc);
  };
  TContents& c = plan.after[file];
  changedFile = file;
  if (kind == REC_WRITE) {
    const uint64_t offset = r.u64(), oldSize = r.u64();
    const uint32_t length = r.u32(), crc = r.u32(), crcAfter = r.u32();
    std::vector<uint8_t> old = r.rest();
    if (r.bad()) return "Not undone: the journal is damaged";
    const uint64_t sizeAfter = std::max(oldSize, offset + length);
    if (!e.failed && (!c || c->size() != sizeAfter || crcOf(*c, offset, length) != crc))
      return changedSince(file);
    if (!wholeMatches(c, sizeAfter, crcAfter)) return changedSince(file);
    if (!c) c.emplace();
    if (c->size() < offset + old.size()) c->resize(offset + old.size());
    std::copy(old.begin(), old.end(), c->begin() + static_cast<long>(offset));
    if (offset + length > oldSize) c->resize(oldSize);
  } else if (kind == REC_TRUNC) {
    const uint64_t at = r.u64(), oldSize = r.u64();
    const uint32_t crcAfter = r.u32();
    std::vector<uint8_t> tail = r.rest();
    if (r.bad()) return "Not undone: the journal is damaged";
    if (!e.failed && (!c || c->size() != at)) return changedSince(file);
    if (!wholeMatches(c, at, crcAfter)) return changedSince(file);
    if (!c) c.emplace();
    c->resize(std::min(at, oldSize));
    c->insert(c->end(), tail.begin(), tail.end());
    c->resize(oldSize);
  } else if (kind == REC_WHOLE) {
    const bool existed = r.u8() != 0, existsAfter = r.u8() != 0;
    const uint64_t sizeAfter = r.u64();
    const uint32_t crcAfter = r.u32();
    std::vector<uint8_t> old = r.rest();
    if (r.bad()) return "Not undone: the journal is damaged";
    if (!e.failed) {
      const bool matches = existsAfter ? (c && c->size() == sizeAfter && crcOf(*c, 0, sizeAfter) == crcAfter) : !c;
      if (!matches) return changedSince(file);
    }
    if (existed)
      c = std::move(old);
    else
      c.reset();
  }
  return std::nullopt;
}

// Runs of bytes closer than this are written as one.
constexpr size_t MERGE_GAP = 64;

// Gives one file the contents of the plan through the file layer, so that the change is itself
// journalled: the differing ranges written in place, or the whole file replaced when most of it
// differs or it is created.
void applyFile(const std::string& file, const TContents& now, const TContents& after) {
  const std::string dosName = S.gameDir + file;
  if (now == after) return;
  if (!after) {
    deleteFile(dosName);
    return;
  }
  if (!now) {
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

// Checks the steps (newest first) against the files and takes them back as one plan per step;
// nothing is changed when one is refused.
TUndoResult takeBack(const std::vector<const TStep*>& which, TStepKind kind) {
  TUndoResult result;
  std::vector<TUndoPlan> plans;
  std::map<std::string, TContents> state;  // what the files hold once the earlier plans ran
  for (const TStep* step : which) {
    TUndoPlan plan;
    for (auto& [file, c] : state) plan.now[file] = plan.after[file] = c;
    for (auto e = step->entries.rbegin(); e != step->entries.rend(); ++e)
      if (auto refusal = undoEntry(plan, *e, result.file)) {
        result.error = *refusal;
        if (result.error.find(" was changed since") == std::string::npos) result.file.clear();
        return result;
      }
    for (auto& [file, c] : plan.after) state[file] = c;
    plans.push_back(std::move(plan));
  }
  std::vector<std::pair<uint32_t, std::string>> targets;
  for (const TStep* step : which) targets.push_back({step->info.id, step->info.what});
  for (size_t i = 0; i < plans.size(); ++i) {
    S.stepOpen = false;
    openStep(kind, targets[i].first, targets[i].second);
    for (auto& [file, after] : plans[i].after) applyFile(file, plans[i].now[file], after);
    result.what = targets[i].second;
    result.steps.push_back(targets[i].second);
  }
  S.stepOpen = false;
  S.pending = "Edit";
  result.done = true;
  return result;
}

void afterChange() {
  if (afterUndo) afterUndo();
}

// The journal's name for an open file about to change, with the file's whole contents as they
// stand (buffered bytes flushed first); nothing when the journal does not watch the file.
std::optional<std::string> contentsBeforeChange(DosFile& file, std::vector<uint8_t>& contents) {
  auto name = relName(file.path());
  if (!name) return name;
  backupFirst(*name, file.path());
  file.flush();
  contents = readAll(file.path(), file.name()).value_or(std::vector<uint8_t>{});
  return name;
}

}  // namespace

uint32_t crc32(const void* data, size_t n, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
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
  auto f = TextFile::tryOpenRead(gameDir + SETTINGS_NAME, 64 * 1024);
  if (!f) return out;
  std::string line;
  while (f->readLine(line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    const std::string name = upperName(trim(line.substr(0, eq))), value = upperName(trim(line.substr(eq + 1)));
    auto megabytes = [&](uint64_t& to) {
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size() && n > 0 && n < (1ull << 40)) to = n << 20;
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
  S = TState{};
}

bool isOpen() { return S.open; }

void setCap(uint64_t cap) { S.cap = cap; }

void beginStep(const std::string& what) {
  S.pending = what;
  S.stepOpen = false;
}

std::vector<TStepInfo> steps() {
  std::vector<TStepInfo> out;
  if (!S.open) return out;
  load(false);
  for (const TStep& s : S.steps)
    if (!s.entries.empty()) out.push_back(s.info);
  return out;
}

namespace {
// How many steps can be undone and how many redone.
std::pair<size_t, size_t> stackSizes() {
  if (!S.open) return {0, 0};
  load(false);
  std::vector<const TStep*> u, r;
  stacks(u, r);
  return {u.size(), r.size()};
}
}  // namespace

size_t undoableCount() { return stackSizes().first; }
size_t redoableCount() { return stackSizes().second; }

bool canUndo() { return undoableCount() > 0; }
bool canRedo() { return redoableCount() > 0; }

TUndoResult undo(int n) {
  TUndoResult result;
  if (!S.open) return result.error = "No journal", result;
  load(true);
  std::vector<const TStep*> undoable, redoable;
  stacks(undoable, redoable);
  if (undoable.empty()) return result.error = "Nothing to undo", result;
  if (n < 1) n = 1;
  if (static_cast<size_t>(n) > undoable.size())
    return result.error = "Only " + std::to_string(undoable.size()) + " steps can be undone", result;
  std::vector<const TStep*> which(undoable.rbegin(), undoable.rbegin() + n);
  result = takeBack(which, TStepKind::undo);
  if (result.done) afterChange();
  return result;
}

TUndoResult redo() {
  TUndoResult result;
  if (!S.open) return result.error = "No journal", result;
  load(true);
  std::vector<const TStep*> undoable, redoable;
  stacks(undoable, redoable);
  if (redoable.empty()) return result.error = "Nothing to redo", result;
  result = takeBack({redoable.back()}, TStepKind::redo);
  if (result.done) afterChange();
  return result;
}

bool watches(const fs::path& path) { return relName(path).has_value(); }

void beforeWrite(DosFile& file, uint64_t offset, size_t n, const void* data) {
  // The whole file as the write leaves it, for its checksum: a file that the game rewrites may
  // keep the few bytes of one write by chance.
  std::vector<uint8_t> after;
  auto name = contentsBeforeChange(file, after);
  if (!name) return;
  const uint64_t oldSize = after.size();
  std::vector<uint8_t> old;
  if (offset < oldSize)
    old.assign(after.begin() + static_cast<long>(offset), after.begin() + static_cast<long>(std::min<uint64_t>(offset + n, oldSize)));
  if (after.size() < offset + n) after.resize(offset + n);
  std::memcpy(after.data() + offset, data, n);
  Writer w;
  w.u8(REC_WRITE);
  w.str(*name);
  w.u64(offset);
  w.u64(oldSize);
  w.u32(static_cast<uint32_t>(n));
  w.u32(crc32(data, n));
  w.u32(crc32(after.data(), after.size()));
  w.raw(old.data(), old.size());
  appendEntry(w);
}

void beforeTruncate(DosFile& file, uint64_t at) {
  std::vector<uint8_t> after;
  auto name = contentsBeforeChange(file, after);
  if (!name) return;
  const uint64_t oldSize = after.size();
  std::vector<uint8_t> tail;
  if (at < oldSize) tail.assign(after.begin() + static_cast<long>(at), after.end());
  after.resize(at);
  Writer w;
  w.u8(REC_TRUNC);
  w.str(*name);
  w.u64(at);
  w.u64(oldSize);
  w.u32(crc32(after.data(), after.size()));
  w.raw(tail.data(), tail.size());
  appendEntry(w);
}

void beforeReplace(const fs::path& target, const fs::path& source, bool removed) {
  auto name = relName(target);
  if (!name) return;
  backupFirst(*name, target);
  TContents old = readAll(target, *name);
  uint64_t sizeAfter = 0;
  uint32_t crcAfter = 0;
  if (!removed && !source.empty()) {
    TContents next = readAll(source, *name);
    if (next) {
      sizeAfter = next->size();
      crcAfter = crc32(next->data(), next->size());
    }
  }
  Writer w;
  w.u8(REC_WHOLE);
  w.str(*name);
  w.u8(old ? 1 : 0);
  w.u8(removed ? 0 : 1);
  w.u64(sizeAfter);
  w.u32(crcAfter);
  if (old) w.raw(old->data(), old->size());
  appendEntry(w);
}

void changeFailed() {
  if (!S.open || !S.stepOpen) return;
  try {
    Writer w;
    w.u8(REC_FAILED);
    const uint64_t at = append(w.bytes);
    takeRecord(at, w.bytes);
  } catch (const RunError&) {
    // The journal cannot take the note either (a full disk): the failure already on its way
    // is the one to report.
  }
}

void reset() {
  close();
  afterUndo = nullptr;
}

}  // namespace Journal
