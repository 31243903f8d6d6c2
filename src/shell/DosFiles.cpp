#include "shell/DosFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "shell/Asserts.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A name that starts with a drive letter: "D:\DISASM".
bool onDrive(const std::string& dosName) {
  return dosName.size() >= 2 && dosName[1] == ':' && std::isalpha(static_cast<unsigned char>(dosName[0]));
}

// A DOS name taken apart: the directory it starts from and its components.
struct SplitName {
  fs::path base;
  std::vector<std::string> parts;
};

std::optional<SplitName> splitDosName(const std::string& dosName) {
  SplitName out;
  std::string rest = dosName;
  if (onDrive(rest)) {
    std::string var = std::string("TARVELIN_DRIVE_") + upper(rest[0]);
    const char* dir = std::getenv(var.c_str());
    if (!dir || !*dir) return std::nullopt;
    out.base = dir;
    rest = rest.substr(2);
  } else if (!rest.empty() && isSeparator(rest[0])) {
    out.base = "/";
  }
  std::string part;
  for (char c : rest) {
    if (isSeparator(c)) {
      if (!part.empty()) out.parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.parts.push_back(part);
  // A name ending in a dot has no extension: "FLAGINIT." is FLAGINIT.
  for (auto& p : out.parts)
    if (p != "." && p != "..")
      while (p.size() > 1 && p.back() == '.') p.pop_back();
  return out;
}

fs::path joinPath(const fs::path& dir, const std::string& name) { return dir.empty() ? fs::path(name) : dir / name; }

std::string upperName(const std::string& name) {
  std::string u = name;
  for (char& c : u) c = upper(c);
  return u;
}

// ---- The listings of the directories looked into

// A directory's entries by their upper-case names, each with its spellings on disk, as of its
// modification time. A listing read within the clock tick of the directory's last change may
// miss a change in the same tick, which would not move the time: it is read again next time.
struct TListing {
  timespec modified{};
  bool settled = false;
  std::unordered_map<std::string, std::vector<std::string>> byName;
};

std::unordered_map<std::string, TListing> listings;  // by the directory's path

std::string dirKey(const fs::path& dir) { return dir.empty() ? std::string(".") : dir.native(); }

bool modifiedAt(const std::string& dir, timespec& t) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  t = st.st_mtim;
  return true;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

// Whether every change after now gives the directory a later time than `modified`: the file
// system stamps changes with the coarse clock.
bool settledSince(const timespec& modified) {
  timespec now{};
  return ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && later(now, modified);
}

// The listing of dir, read again when the directory has changed since; nothing when it cannot be
// read.
const TListing* listingOf(const fs::path& dir, const timespec* modified = nullptr) {
  const std::string key = dirKey(dir);
  timespec now{};
  if (modified) {
    now = *modified;
  } else if (!modifiedAt(key, now)) {
    listings.erase(key);
    return nullptr;
  }
  auto at = listings.find(key);
  if (at != listings.end() && at->second.settled && sameTime(at->second.modified, now)) return &at->second;
  std::error_code ec;
  fs::directory_iterator it(key, ec);
  if (ec) {
    listings.erase(key);
    return nullptr;
  }
  TListing listing;
  listing.modified = now;
  for (const auto& entry : it) {
    std::string n = entry.path().filename().string();
    listing.byName[upperName(n)].push_back(std::move(n));
  }
  listing.settled = settledSince(now);
  return &(listings[key] = std::move(listing));
}

// Enters a change that the program made itself into the listing of the file's directory, which
// then stands as of the directory's new modification time (a change beside the program in the
// same clock tick is not seen).
void noteEntry(const fs::path& file, bool present) {
  auto at = listings.find(dirKey(file.parent_path()));
  if (at == listings.end()) return;
  TListing& listing = at->second;
  if (!modifiedAt(at->first, listing.modified)) {
    listings.erase(at);
    return;
  }
  const std::string name = file.filename().string();
  std::vector<std::string>& spellings = listing.byName[upperName(name)];
  auto hit = std::find(spellings.begin(), spellings.end(), name);
  if (present && hit == spellings.end()) spellings.push_back(name);
  if (!present && hit != spellings.end()) spellings.erase(hit);
}

// A file renamed by the program: both ends entered, the directory asked for its time once when
// they share it.
void noteRename(const fs::path& from, const fs::path& to) {
  if (from.parent_path() != to.parent_path()) {
    noteEntry(from, false);
    noteEntry(to, true);
    return;
  }
  auto at = listings.find(dirKey(to.parent_path()));
  if (at == listings.end()) return;
  const std::string name = from.filename().string();
  std::vector<std::string>& spellings = at->second.byName[upperName(name)];
  spellings.erase(std::remove(spellings.begin(), spellings.end(), name), spellings.end());
  noteEntry(to, true);
}

// The spelling on disk of the entry of dir that matches name, if any: the exact spelling wins,
// then the first in sorted order. A directory that cannot be listed is only asked for the exact
// spelling.
std::optional<std::string> matchEntry(const fs::path& dir, const std::string& name,
                                      const timespec* dirModified = nullptr) {
  const TListing* listing = listingOf(dir, dirModified);
  if (!listing) {
    std::error_code ec;
    if (fs::exists(joinPath(dir, name), ec)) return name;
    return std::nullopt;
  }
  auto at = listing->byName.find(upperName(name));
  if (at == listing->byName.end() || at->second.empty()) return std::nullopt;
  const std::vector<std::string>& spellings = at->second;
  if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) return name;
  return *std::min_element(spellings.begin(), spellings.end());
}

// The path of the first count parts. When each is spelled as on disk, one look at the whole path
// settles it; status, when asked for, is that of the path found. When the directory is found and
// only the last part is missing, createAt, when asked for, is where dosCreatePath would place it.
std::optional<fs::path> walk(const fs::path& base, const std::vector<std::string>& parts, size_t count,
                             fs::file_status* status = nullptr, std::optional<fs::path>* createAt = nullptr) {
  fs::path cur = base;
  for (size_t i = 0; i < count; ++i) cur = joinPath(cur, parts[i]);
  std::error_code ec;
  if (count > 0) {
    const fs::file_status exact = fs::status(cur, ec);
    if (fs::exists(exact)) {
      if (status) *status = exact;
      return cur;
    }
    // When the directory is spelled as on disk, only the last part is looked for: every walk
    // below would reach that directory too.
    const std::string& last = parts[count - 1];
    struct stat dirStat;
    if (last != "." && last != ".." && ::stat(dirKey(cur.parent_path()).c_str(), &dirStat) == 0 &&
        S_ISDIR(dirStat.st_mode)) {
      const fs::path dir = cur.parent_path();
      auto hit = matchEntry(dir, last, &dirStat.st_mtim);
      if (!hit) {
        if (createAt && count == parts.size()) *createAt = joinPath(dir, last);
        return std::nullopt;
      }
      cur = joinPath(dir, *hit);
      if (status) *status = fs::status(cur, ec);
      return cur;
    }
  }
  cur = base;
  for (size_t i = 0; i < count; ++i) {
    const std::string& p = parts[i];
    if (p == "." || p == "..") {
      cur = joinPath(cur, p);
      continue;
    }
    auto hit = matchEntry(cur, p);
    if (!hit) return std::nullopt;
    cur = joinPath(cur, *hit);
  }
  if (status) *status = fs::status(cur.empty() ? fs::path(".") : cur, ec);
  return cur;
}

}  // namespace

namespace {
std::optional<fs::path> resolve(const std::string& dosName, std::optional<fs::path>* createAt) {
  auto split = splitDosName(dosName);
  if (!split || split->parts.empty()) {
    if (split && !split->base.empty()) return split->base;
    return std::nullopt;
  }
  return walk(split->base, split->parts, split->parts.size(), nullptr, createAt);
}
}  // namespace

std::optional<fs::path> dosResolve(const std::string& dosName) { return resolve(dosName, nullptr); }

std::optional<fs::path> dosCreatePath(const std::string& dosName) {
  auto split = splitDosName(dosName);
  if (!split || split->parts.empty()) return std::nullopt;
  fs::file_status dirStatus;
  auto dir = walk(split->base, split->parts, split->parts.size() - 1, &dirStatus);
  if (!dir) return std::nullopt;
  if (!dir->empty() && !fs::is_directory(dirStatus)) return std::nullopt;
  const std::string& last = split->parts.back();
  auto hit = matchEntry(*dir, last);
  return joinPath(*dir, hit ? *hit : last);
}

void dosMakeDirectory(const std::string& dosName) {
  auto path = dosCreatePath(dosName);
  if (!path) fileError("create", dosName, ENOENT);
  std::error_code ec;
  if (fs::is_directory(*path, ec)) return;
  if (::mkdir(path->c_str(), 0777) != 0) fileError("create", dosName, errno);
  noteEntry(*path, true);
}

bool FileExists(const std::string& name) { return dosResolve(name).has_value(); }

std::string hostPath(const std::string& dosName) {
  auto split = splitDosName(dosName);
  if (!split) return dosName;
  fs::path cur = split->base;
  bool onDisk = true;  // every part so far exists
  for (const std::string& p : split->parts) {
    std::optional<std::string> hit;
    if (onDisk && p != "." && p != "..") hit = matchEntry(cur, p);
    if (!hit && p != "." && p != "..") onDisk = false;
    cur = joinPath(cur, hit ? *hit : p);
  }
  std::string out = cur.string();
  if (!dosName.empty() && isSeparator(dosName.back()) && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string shownName(const std::string& dosName) {
  const std::string host = hostPath(dosName);
  return onDrive(dosName) && host != dosName ? dosName + " = " + host : host;
}

std::optional<TFileStamp> fileStamp(const std::string& dosName) {
  const std::optional<fs::path> path = dosResolve(dosName);
  struct stat st;
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  return TFileStamp{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool stampSettled(const TFileStamp& stamp) {
  const timespec changed{stamp.changedSec, stamp.changedNsec}, modified{stamp.modifiedSec, stamp.modifiedNsec};
  return settledSince(changed) && settledSince(modified);
}

namespace {
std::optional<TFileStamp> pathStamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileStamp{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}
}  // namespace

std::optional<TMissingStamp> missingStamp(const std::string& dosName) {
  auto split = splitDosName(dosName);
  if (!split || split->parts.empty()) return std::nullopt;
  for (const std::string& p : split->parts)
    if (p == "." || p == "..") return std::nullopt;
  if (dosResolve(dosName)) return std::nullopt;
  // Every part is looked for with its own spelling first, so the look-up passes through the
  // deepest directory that exists as spelled; it ends there when no spelling of the next part
  // is in it.
  for (size_t k = split->parts.size(); k-- > 0;) {
    fs::path dir = split->base;
    for (size_t i = 0; i < k; ++i) dir = joinPath(dir, split->parts[i]);
    struct stat st;
    const std::string key = dirKey(dir);
    if (::stat(key.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    std::optional<TFileStamp> stamp = pathStamp(key);
    if (!stamp || !stampSettled(*stamp)) return std::nullopt;
    if (matchEntry(dir, split->parts[k])) return std::nullopt;
    if (pathStamp(key) != stamp) return std::nullopt;
    return TMissingStamp{key, *stamp};
  }
  return std::nullopt;
}

bool stillMissing(const TMissingStamp& missing) { return pathStamp(missing.dir) == missing.stamp; }

bool dosWildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative matcher with one backtracking point for the last '*'.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // DOS lets "NAME.*" match a name without extension.
  if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') return true;
  return p == pattern.size();
}

std::vector<std::string> dosList(const std::string& dosPattern) {
  std::vector<std::string> out;
  size_t cut = dosPattern.find_last_of("\\/");
  std::string dirName = cut == std::string::npos ? std::string() : dosPattern.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? dosPattern : dosPattern.substr(cut + 1);
  if (dosPattern.size() >= 2 && dosPattern[1] == ':' && cut == std::string::npos) {
    dirName = dosPattern.substr(0, 2);
    pattern = dosPattern.substr(2);
  }
  std::optional<fs::path> dir = dirName.empty() ? std::optional<fs::path>(fs::path(".")) : dosResolve(dirName);
  if (!dir) return out;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::string n = entry.path().filename().string();
    if (dosWildcardMatch(pattern, n) && entry.is_regular_file(ec)) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- DosFile

namespace {
// Every write of every DosFile counts here, and so does every moment at which a stream may pass
// buffered bytes on to the system: a size taken before the count moved may be out of date, even
// one of another DosFile open on the same file.
uint64_t fileWrites = 1;
}  // namespace

uint64_t DosFiles::writeCount() { return fileWrites; }

namespace {
uint64_t stepsTaken = 0;
}  // namespace

void DosFiles::writeStep() {
  ++stepsTaken;
  if (crashAfter < 0) return;
  if (crashAfter == 0) {
    if (atCrash) atCrash();
    ::_exit(CRASH_EXIT);
  }
  --crashAfter;
}

uint64_t DosFiles::writeSteps() { return stepsTaken; }

void DosFile::writesReached() {
  if (!buffered_) return;
  buffered_ = false;
  ++fileWrites;
}

DosFile::DosFile(DosFile&& o) noexcept
    : f_(o.f_), last_(o.last_), here_(o.here_), size_(o.size_), sizeAsOf_(o.sizeAsOf_), serial_(o.serial_),
      name_(std::move(o.name_)), path_(std::move(o.path_)) {
  buffered_ = o.buffered_;
  journalled_ = o.journalled_;
  reopenOnWrite_ = o.reopenOnWrite_;
  o.f_ = nullptr;
}

DosFile& DosFile::operator=(DosFile&& o) noexcept {
  if (this != &o) {
    if (f_) std::fclose(f_);
    writesReached();
    f_ = o.f_;
    last_ = o.last_;
    here_ = o.here_;
    serial_ = o.serial_;
    size_ = o.size_;
    sizeAsOf_ = o.sizeAsOf_;
    buffered_ = o.buffered_;
    journalled_ = o.journalled_;
    reopenOnWrite_ = o.reopenOnWrite_;
    name_ = std::move(o.name_);
    path_ = std::move(o.path_);
    o.f_ = nullptr;
  }
  return *this;
}

DosFile::~DosFile() {
  if (f_) std::fclose(f_);
  writesReached();
}

// Opens without waiting (a FIFO would block an open for reading until a writer comes) and looks
// at what was opened before anything is read: only a regular file is kept, or a device that an
// output is created on. err is the error, 0 when opened; notRegular tells the refusal of a FIFO
// or a device.
constexpr size_t OUTPUT_BUFFER = 64 * 1024;

namespace {
std::string standingThere(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

[[noreturn]] void refuseOwnFile(const std::string& dosName, mode_t mode) {
  fileError("open", dosName, ERR_NOT_REGULAR, "not a regular file: " + standingThere(mode) + " stands there");
}
}  // namespace

int openOwnFile(const fs::path& path, const std::string& dosName, int flags) {
  // Looked at first, so that no device is ever opened; checked again on what was opened, in
  // case another entry took the name in between.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuseOwnFile(dosName, st.st_mode);
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int err = errno;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuseOwnFile(dosName, st.st_mode);
    errno = err;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuseOwnFile(dosName, st.st_mode);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

static std::FILE* openPath(const fs::path& path, DosFile::Mode mode, int& err, bool& notRegular,
                           bool& readOnlyFallback) {
  notRegular = false;
  readOnlyFallback = false;
  if (mode == DosFile::Mode::own) {
    const int fd = openOwnFile(path, path.string(), O_RDWR | O_CREAT);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    err = f ? 0 : errno;
    if (!f && fd >= 0) ::close(fd);
    return f;
  }
  const int flags = mode == DosFile::Mode::readOnly    ? O_RDONLY
                    : mode == DosFile::Mode::readWrite ? O_RDWR
                                                       : O_RDWR | O_CREAT | O_TRUNC;
  // A directory cannot be opened for writing at all; opened for reading it is refused below.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  // A file that may be written but cannot be now (a read-only installation) is opened for
  // reading: it is opened for writing again only when a write comes (DosFile::writable).
  if (fd < 0 && mode == DosFile::Mode::readWrite && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    readOnlyFallback = fd >= 0;
  }
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  // An output may go to a device the user names (/dev/null); nothing is read from one.
  const bool device = mode == DosFile::Mode::create && S_ISCHR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !device) {
    err = S_ISDIR(st.st_mode) ? EISDIR : ERR_NOT_REGULAR;
    notRegular = !S_ISDIR(st.st_mode);
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, mode == DosFile::Mode::readOnly || readOnlyFallback ? "rb" : "r+b");
  if (!f) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  // A new file is mostly written whole: in few large writes rather than many of 4 KB.
  if (mode == DosFile::Mode::create) std::setvbuf(f, nullptr, _IOFBF, OUTPUT_BUFFER);
  err = 0;
  return f;
}

std::optional<DosFile> DosFile::openAt(const fs::path& path, const std::string& dosName, Mode mode, int& err,
                                       bool& notRegular) {
  if (TFileBatch* batch = mode == Mode::own ? nullptr : TFileBatch::gathering(path)) {
    if (std::optional<DosFile> copy = batch->open(path, dosName, mode)) return copy;
  }
  if (mode == Mode::create) Journal::beforeReplace(path, {});
  if (mode == Mode::create) DosFiles::writeStep();
  bool reopen = false;
  std::FILE* f = nullptr;
  try {
    f = openPath(path, mode, err, notRegular, reopen);
  } catch (const FileError& e) {
    fileError(e.operation(), dosName, e.code(), e.reason());  // under the name the caller gave
  }
  if (!f && mode == Mode::create) Journal::changeFailed();
  if (!f) return std::nullopt;
  if (mode == Mode::create || mode == Mode::own) noteEntry(path, true);
  DosFile file(f, dosName, path);
  file.reopenOnWrite_ = reopen;
  file.journalled_ = mode != Mode::own;
  return file;
}

std::optional<DosFile> DosFile::tryOpen(const std::string& dosName, Mode mode) {
  auto path = mode == Mode::create || mode == Mode::own ? dosCreatePath(dosName) : dosResolve(dosName);
  if (!path) return std::nullopt;
  int err = 0;
  bool notRegular = false;
  return openAt(*path, dosName, mode, err, notRegular);
}

DosFile DosFile::open(const std::string& dosName, Mode mode) {
  const char* operation = mode == Mode::create ? "create" : "open";
  auto path = mode == Mode::create || mode == Mode::own ? dosCreatePath(dosName) : dosResolve(dosName);
  if (!path) fileError(operation, dosName, ENOENT);
  int err = 0;
  bool notRegular = false;
  std::optional<DosFile> file = openAt(*path, dosName, mode, err, notRegular);
  if (notRegular) fileError(operation, dosName, err, "not a regular file: a FIFO or a device");
  if (!file) fileError(operation, dosName, err);
  return std::move(*file);
}

void DosFile::fail(const char* operation, int osError) { fileError(operation, name_, osError); }

void DosFile::switchTo(LastOp op) {
  if (last_ != LastOp::none && last_ != op) {
    std::fseek(f_, 0, SEEK_CUR);
    writesReached();
  }
  last_ = op;
}

void DosFile::read(void* buf, size_t n) {
  if (n == 0) return;
  switchTo(LastOp::reading);
  size_t got = std::fread(buf, 1, n, f_);
  if (got != n) {
    here_ = UNKNOWN_POS;
    fail("read", std::ferror(f_) ? errno : ERR_READ_PAST_END);
  }
  if (here_ != UNKNOWN_POS) here_ += n;
}

size_t DosFile::readSome(void* buf, size_t n) {
  if (n == 0) return 0;
  switchTo(LastOp::reading);
  size_t got = std::fread(buf, 1, n, f_);
  if (got != n && std::ferror(f_)) {
    here_ = UNKNOWN_POS;
    fail("read", errno);
  }
  if (here_ != UNKNOWN_POS) here_ += got;
  return got;
}

// The same file opened again for writing (by its descriptor: the name may stand for another file
// by now); the stream goes on at the same position.
void DosFile::openForWriting() {
  if (!reopenOnWrite_) return;
  const uint64_t at = pos();
  const int fd = ::open(("/proc/self/fd/" + std::to_string(fileno(f_))).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("write", errno);
  std::FILE* f = ::fdopen(fd, "r+b");
  if (!f) {
    const int err = errno;
    ::close(fd);
    fail("write", err);
  }
  std::fclose(f_);
  f_ = f;
  reopenOnWrite_ = false;
  last_ = LastOp::none;
  if (std::fseek(f_, static_cast<long>(at), SEEK_SET) != 0) fail("seek in", errno);
}

void DosFile::write(const void* buf, size_t n) {
  if (n == 0) return;
  openForWriting();
  if (DosFiles::writesLeft == 0) fail("write", ENOSPC);
  if (DosFiles::writesLeft > 0) --DosFiles::writesLeft;
  if (journalled_) Journal::beforeWrite(*this, pos(), n, buf);
  DosFiles::writeStep();
  switchTo(LastOp::writing);
  ++fileWrites;
  buffered_ = true;
  if (std::fwrite(buf, 1, n, f_) != n) {
    if (journalled_) Journal::changeFailed();
    here_ = UNKNOWN_POS;
    fail("write", errno);
  }
  if (here_ != UNKNOWN_POS) here_ += n;
}

// A seek to where the file stands already is left out: the stream would ask the system to seek
// all the same. One at the end of the file is not, since it also clears the end-of-file mark.
void DosFile::seek(uint64_t pos) {
  if (here_ == pos && !std::feof(f_) && !std::ferror(f_)) return;
  const int rc = std::fseek(f_, static_cast<long>(pos), SEEK_SET);
  writesReached();
  here_ = rc == 0 ? pos : UNKNOWN_POS;
  if (rc != 0) fail("seek in", errno);
  last_ = LastOp::none;
}

uint64_t DosFile::pos() {
  if (here_ != UNKNOWN_POS) return here_;
  long p = std::ftell(f_);
  if (p < 0) fail("seek in", errno);
  here_ = static_cast<uint64_t>(p);
  return here_;
}

uint64_t DosFile::size() {
  if (sizeAsOf_ == fileWrites) return size_;
  if (last_ == LastOp::writing) {
    const int rc = std::fflush(f_);
    writesReached();
    if (rc != 0) fail("write", errno);
  }
  struct stat st;
  if (::fstat(fileno(f_), &st) != 0) fail("read", errno);
  size_ = static_cast<uint64_t>(st.st_size);
  sizeAsOf_ = fileWrites;
  return size_;
}

void DosFile::truncate() {
  openForWriting();
  uint64_t at = pos();
  flush();
  if (journalled_) Journal::beforeTruncate(*this, at);
  DosFiles::writeStep();
  ++fileWrites;
  if (::ftruncate(fileno(f_), static_cast<off_t>(at)) != 0) {
    if (journalled_) Journal::changeFailed();
    fail("truncate", errno);
  }
  last_ = LastOp::none;
}

void DosFile::flush() {
  if (!f_) return;
  const int rc = std::fflush(f_);
  writesReached();
  if (rc != 0) fail("write", errno);
}

void DosFile::sync() {
  flush();
  if (f_) DosFiles::writeStep();
  if (f_ && ::fsync(fileno(f_)) != 0) fail("write", errno);
}

void DosFile::reserve(uint64_t bytes) {
  if (f_ && bytes > 0) (void)::fallocate(fileno(f_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void DosFile::close() {
  if (!f_) return;
  std::FILE* f = f_;
  f_ = nullptr;
  const int rc = std::fclose(f);
  writesReached();
  if (rc != 0) fileError("close", name_, errno);
}

uint8_t DosFile::readByte() {
  uint8_t b;
  read(&b, 1);
  return b;
}

uint16_t DosFile::readU16() {
  uint8_t b[2];
  read(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t DosFile::readU32() {
  uint8_t b[4];
  read(b, 4);
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void DosFile::writeByte(uint8_t b) { write(&b, 1); }

void DosFile::writeU16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  write(b, 2);
}

void DosFile::writeU32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  write(b, 4);
}

// ---- TextFile

TextFile TextFile::openRead(const std::string& dosName, uint64_t maxBytes) {
  return TextFile(DosFile::open(dosName, DosFile::Mode::readOnly), maxBytes);
}

std::optional<TextFile> TextFile::tryOpenRead(const std::string& dosName, uint64_t maxBytes) {
  auto f = DosFile::tryOpen(dosName, DosFile::Mode::readOnly);
  if (!f) return std::nullopt;
  return TextFile(std::move(*f), maxBytes);
}

TextFile TextFile::create(const std::string& dosName) { return TextFile(DosFile::open(dosName, DosFile::Mode::create)); }

TextFile TextFile::openAppend(const std::string& dosName) {
  DosFile f = DosFile::open(dosName, DosFile::Mode::own);
  f.seek(f.size());
  return TextFile(std::move(f));
}

bool TextFile::fill() {
  if (ended_) return false;
  char chunk[4096];
  size_t got = left_ == 0 ? 0 : file_.readSome(chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, left_)));
  left_ -= got;
  if (got == 0) {
    ended_ = true;
    return false;
  }
  buf_.erase(0, at_);
  at_ = 0;
  buf_.append(chunk, got);
  return true;
}

bool TextFile::readLine(std::string& line) {
  line.clear();
  for (;;) {
    while (at_ < buf_.size()) {
      char c = buf_[at_++];
      if (c == 0x1A) {  // end of a DOS text file
        ended_ = true;
        buf_.clear();
        at_ = 0;
        return !line.empty();
      }
      if (c == '\n') return true;
      if (c == '\r') {
        if (at_ >= buf_.size()) fill();
        if (at_ < buf_.size() && buf_[at_] == '\n') ++at_;
        return true;
      }
      if (line.size() < MAX_LINE_CHARS) line += c;  // the rest of a long line is skipped
    }
    if (!fill()) return !line.empty();
  }
}

TextFile TextFile::createReplacement(const std::string& dosName) {
  // A device named as the output (/dev/null) is written to, never replaced.
  struct stat st;
  std::optional<fs::path> createAt;
  auto existing = resolve(dosName, &createAt);
  if (existing && ::stat(existing->c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return create(dosName);
  TextFile t;
  t.replacement_ = std::shared_ptr<FileReplacement>(
      new FileReplacement(dosName, existing, FileReplacement::Links::follow, FileReplacement::Sync::output, createAt));
  return t;
}

void TextFile::close() {
  if (!replacement_) return file_.close();
  writePending();
  std::shared_ptr<FileReplacement> done = std::move(replacement_);
  done->commit();
}

// What is written to a replacement is gathered here and handed to its file in pieces of at least
// 64 KB, or whole at the end: an output of a few kilobytes reaches the system in one write.
constexpr size_t PENDING_BYTES = 64 * 1024;

void TextFile::write(const std::string& s) {
  if (!replacement_) return file_.write(s.data(), s.size());
  pending_ += s;
  if (pending_.size() >= PENDING_BYTES) writePending();
}

void TextFile::writePending() {
  if (pending_.empty()) return;
  std::string out = std::move(pending_);
  pending_.clear();
  replacement_->file().write(out.data(), out.size());
}

void TextFile::flush() {
  if (!replacement_) return file_.flush();
  writePending();
  replacement_->file().flush();
}

void TextFile::writeLine(const std::string& s) {
  write(s);
  write("\r\n");
}

// ---- FileReplacement

void DosFiles::reset() {
  writesLeft = -1;
  ++fileWrites;  // sizes are asked anew
  listings.clear();
}

namespace {
constexpr const char* SCRATCH_TAIL = "-XXXXXX.$$$";
constexpr int SCRATCH_SUFFIX = 4;  // ".$$$" after the random characters

// The permissions a new file gets. The mask is asked once: a run does not change it.
mode_t newFileMode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

// Creates a new file of a unique name beside target (its stem, a dash, six random characters,
// ".$$$") with the given permissions; gives it open, its path in `path`.
std::FILE* createScratch(const fs::path& target, const std::string& dosName, fs::path& path,
                         mode_t mode = newFileMode()) {
  std::string tmpl = (target.parent_path() / (target.stem().string() + SCRATCH_TAIL)).string();
  int fd = ::mkostemps(tmpl.data(), SCRATCH_SUFFIX, O_CLOEXEC);
  if (fd < 0) fileError("create", dosName, errno);
  ::fchmod(fd, mode);
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    fileError("create", dosName, err);
  }
  path = tmpl;
  noteEntry(path, true);
  return f;
}

// A new file without a name in the directory of target, with the permissions a new file gets;
// nothing where the system makes none (a file system without them, or no /proc/self/fd through
// which one is given its name). Its name under /proc in `path`.
std::FILE* createUnnamed(const fs::path& target, fs::path& path) {
  static const bool namedByDescriptor = ::access("/proc/self/fd", X_OK) == 0;
  if (!namedByDescriptor) return nullptr;
  const fs::path dir = target.parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  path = "/proc/self/fd/" + std::to_string(fd);
  return f;
}

// Gives the unnamed file at `unnamed` the name target. A file that took the name meanwhile is
// replaced: the new one is linked under a scratch name first and renamed over it.
int linkUnnamed(int fd, const fs::path& unnamed, const fs::path& target) {
  // By the descriptor itself where the system allows it (it may ask for a privilege), else by its
  // name under /proc.
  if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != EEXIST &&
      ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno != EEXIST) return errno;
  static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tail = SCRATCH_TAIL;
    for (char& c : tail)
      if (c == 'X') c = DIGITS[random() % (sizeof DIGITS - 1)];
    const fs::path scratch = target.parent_path() / (target.stem().string() + tail);
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, scratch.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (std::rename(scratch.c_str(), target.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(scratch.c_str());
    return err;
  }
  return EEXIST;
}

// The directory entry of a renamed file is only durable once the directory itself is synced.
void syncDirectory(const fs::path& dir, const std::string& dosName) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fileError("write", dosName, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) fileError("write", dosName, err);
}
}  // namespace

// The new file keeps the old one's permissions.
FileReplacement::FileReplacement(const std::string& dosName, Links links, Sync sync)
    : FileReplacement(dosName, dosResolve(dosName), links, sync, std::nullopt) {}

FileReplacement::FileReplacement(const std::string& dosName, const std::optional<fs::path>& existing, Links links,
                                 Sync sync, const std::optional<fs::path>& createAt)
    : dosName_(dosName), sync_(sync) {
  auto target = existing ? existing : createAt ? createAt : dosCreatePath(dosName);
  if (!target) fileError("create", dosName, ENOENT);
  // A link is followed to the file it names; a name that is no link is replaced where it stands,
  // whatever links lead to its directory.
  std::error_code ec;
  struct stat st;
  bool there = existing && ::lstat(target->c_str(), &st) == 0;
  const bool link = there && links == Links::follow && S_ISLNK(st.st_mode);
  target_ = link ? fs::canonical(*target, ec) : *target;
  if (ec) target_ = *target;
  // Nothing that the user names leads a new version onto one of the program's own files.
  if (link && !ec && isProgramFile(target_)) throw OwnFileRefusal(dosName, OwnFileRefusal::Kind::file);
  if (link) there = ::stat(target_.c_str(), &st) == 0;
  if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) fileError("create", dosName, EISDIR);
    fileError("create", dosName, ERR_NOT_REGULAR, "not a regular file: a FIFO or a device");
  }
  if (TFileBatch::gathering(target_)) {
    batchCopy_ = TFileBatch::newMemory(target_);
    scratch_ = TFileBatch::fileOf(batchCopy_, dosName, target_);
    return;
  }
  // An output is made without a name and named once complete: a run that stops before, a kill
  // included, leaves the old file or none and no scratch file beside it (outside the game, where
  // no later run would remove one), and a new one is one entry made instead of a scratch one
  // renamed. One that replaces an old file keeps the old one's permissions.
  const mode_t mode = there && S_ISREG(st.st_mode) ? st.st_mode & 07777 : newFileMode();
  std::FILE* f = sync == Sync::output ? createUnnamed(target_, scratchPath_) : nullptr;
  if (f && there) ::fchmod(::fileno(f), mode);
  unnamed_ = f != nullptr;
  if (!f) f = createScratch(target_, dosName, scratchPath_, mode);
  // An output is written in few large pieces (TextFile gathers its lines): they go to the system
  // as they are, not through the stream's buffer.
  if (sync == Sync::output) std::setvbuf(f, nullptr, _IONBF, 0);
  scratch_ = DosFile(f, dosName, scratchPath_);
  scratch_.journalled_ = false;  // the journal keeps the old file when the new one takes its place
}

FileReplacement::~FileReplacement() {
  if (batchCopy_ >= 0) ::close(batchCopy_);
  if (committed_ || batchCopy_ >= 0) return;
  scratch_ = DosFile();  // closes it
  if (unnamed_) return;  // nothing of it is left
  std::error_code ec;
  fs::remove(scratchPath_, ec);
  noteEntry(scratchPath_, false);
}

void FileReplacement::commit() {
  if (batchCopy_ >= 0) {
    scratch_.close();
    TFileBatch* batch = TFileBatch::gathering(target_);
    if (!batch) fileError("write", dosName_, EINVAL, "the batch that gathered it has ended");
    batch->adopt(target_, batchCopy_);
    batchCopy_ = -1;
    committed_ = true;
    return;
  }
  if (unnamed_) return commitUnnamed();
  if (sync_ == Sync::durable) scratch_.sync();
  scratch_.close();
  Journal::beforeReplace(target_, scratchPath_);
  DosFiles::writeStep();
  if (std::rename(scratchPath_.c_str(), target_.c_str()) != 0) {
    Journal::changeFailed();
    fileError("write", dosName_, errno);
  }
  committed_ = true;
  noteRename(scratchPath_, target_);
  if (sync_ == Sync::durable) syncDirectory(target_.parent_path(), dosName_);
}

// The file is gone once its last descriptor is closed without a name, so a second descriptor
// keeps it while the stream is closed: a close that fails (a file system that reports a write
// error only then) still leaves the old file, or none, as a scratch file closed before its rename
// would. Only then is it named.
void FileReplacement::commitUnnamed() {
  const int fd = ::fcntl(scratch_.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fileError("write", dosName_, errno);
  struct TKept {
    int fd;
    ~TKept() { ::close(fd); }
  } kept{fd};
  scratch_.close();
  const fs::path unnamed = "/proc/self/fd/" + std::to_string(fd);
  Journal::beforeReplace(target_, unnamed);
  DosFiles::writeStep();
  if (const int err = linkUnnamed(fd, unnamed, target_)) {
    Journal::changeFailed();
    fileError("write", dosName_, err);
  }
  committed_ = true;
  noteEntry(target_, true);
}

ScratchFile::ScratchFile(const std::string& besideDosName) {
  auto place = dosCreatePath(besideDosName);
  if (!place) fileError("create", besideDosName, ENOENT);
  fs::path path;
  std::FILE* f = createScratch(*place, besideDosName, path);
  std::fclose(f);
  name_ = path.string();
}

ScratchFile::~ScratchFile() {
  if (kept_) return;
  std::error_code ec;
  fs::remove(name_, ec);
  noteEntry(name_, false);
}

void ScratchFile::moveTo(const std::string& targetDos) {
  renameFile(name_, targetDos);
  kept_ = true;
}

void renameFile(const std::string& fromDos, const std::string& toDos) {
  auto from = dosResolve(fromDos);
  if (!from) fileError("rename", fromDos, ENOENT);
  auto to = dosCreatePath(toDos);
  if (!to) fileError("rename", toDos, ENOENT);
  Journal::beforeReplace(*to, *from);
  Journal::beforeReplace(*from, {}, true);
  DosFiles::writeStep();
  if (std::rename(from->c_str(), to->c_str()) != 0) {
    Journal::changeFailed();
    fileError("rename", fromDos, errno);
  }
  noteRename(*from, *to);
  syncDirectory(to->parent_path(), toDos);
}

void replaceFile(const std::string& dosName, const void* data, size_t size) {
  FileReplacement next(dosName);
  next.file().write(data, size);
  next.commit();
}

void copyBytes(DosFile& from, DosFile& to, uint64_t n, std::span<uint8_t> buffer) {
  while (n > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
    from.read(buffer.data(), piece);
    to.write(buffer.data(), piece);
    n -= piece;
  }
}

std::vector<uint8_t> readWholeFile(const std::string& dosName) {
  DosFile f = DosFile::open(dosName, DosFile::Mode::readOnly);
  std::vector<uint8_t> data(f.size());
  f.read(data.data(), data.size());
  return data;
}

void deleteFile(const std::string& dosName) {
  auto path = dosResolve(dosName);
  if (!path) fileError("delete", dosName, ENOENT);
  std::error_code ec;
  Journal::beforeReplace(*path, {}, true);
  DosFiles::writeStep();
  if (!fs::remove(*path, ec)) {
    Journal::changeFailed();
    fileError("delete", dosName, ec ? ec.value() : ENOENT);
  }
  noteEntry(*path, false);
}
