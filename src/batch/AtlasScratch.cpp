#include "batch/AtlasScratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

#include "shell/Asserts.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* SCRATCH_TAIL = ".$$$";
constexpr size_t SCRATCH_LETTERS = 6;
constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// The marker's first line is what a scratch site is recognised by.
constexpr std::string_view MARKER_FIRST_LINE = "This directory is the scratch site of a Tarvelin world atlas being written.\r\n";
constexpr std::string_view MARKER_REST = "A later atlas of the same directory removes it once no run writes it any more.\r\n";

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the directory open as fd, "." and ".." left out.
std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  const int own = ::dup(fd);
  if (own < 0) return names;
  DIR* d = ::fdopendir(own);
  if (!d) {
    ::close(own);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// Removes everything in the directory open as fd, never following a link; the file `last` at its
// top goes after all else.
void emptyDirectoryAt(int fd, const char* last) {
  for (const std::string& name : namesIn(fd)) {
    if (last && name == last) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      emptyDirectoryAt(sub, nullptr);
      ::close(sub);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  if (last) ::unlinkat(fd, last, 0);
}

// The directory open as fd holds the marker: a file (no link) that begins with its first line.
bool holdsMarker(int fd) {
  const int m = ::openat(fd, ATLAS_SCRATCH_MARKER, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return false;
  struct stat st {};
  std::string head(MARKER_FIRST_LINE.size(), '\0');
  const bool file = ::fstat(m, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = file ? ::read(m, head.data(), head.size()) : -1;
  ::close(m);
  return n == static_cast<ssize_t>(head.size()) && head == MARKER_FIRST_LINE;
}

// Removes the entry name beside DIR (open as parent) when it is an abandoned scratch site.
bool removeIfAbandoned(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  // The lock first: a marker looked at under it belongs to a job that is gone.
  if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && holdsMarker(fd)) {
    emptyDirectoryAt(fd, ATLAS_SCRATCH_MARKER);
    struct stat now {};
    removed = ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, st) &&
              ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

void atlasSystemError(const std::string& operation, const fs::path& file, int err) {
  fileError(operation, file.string(), err);
}

void writeAll(int fd, const void* data, size_t size, const fs::path& name) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) atlasSystemError("write", name);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void writeFileAt(int root, const std::string& name, std::string_view bytes) {
  const int fd = ::openat(root, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) atlasSystemError("create", name);
  try {
    writeAll(fd, bytes.data(), bytes.size(), name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) atlasSystemError("close", name);
}

TScratchSite::TScratchSite(const fs::path& dir) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    std::string tail = "-";
    for (size_t i = 0; i < SCRATCH_LETTERS; ++i) tail += LETTERS[random() % (sizeof LETTERS - 1)];
    path_ = dir.parent_path() / (dir.filename().string() + tail + SCRATCH_TAIL);
    if (::mkdir(path_.c_str(), 0777) == 0) break;
    if (errno != EEXIST || attempt > 100) atlasSystemError("make directory", path_);
  }
  root_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_ < 0) {
    const int err = errno;
    ::rmdir(path_.c_str());
    atlasSystemError("open", path_, err);
  }
  try {
    lockAndMark();
  } catch (...) {
    emptyDirectoryAt(root_, nullptr);
    ::close(root_);
    ::rmdir(path_.c_str());
    throw;
  }
}

// The lock is waited for: another job that looks at the new directory for an abandoned one
// holds it only for that look, as it finds no marker.
void TScratchSite::lockAndMark() {
  int locked;
  while ((locked = ::flock(root_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) atlasSystemError("lock", path_);
  writeFileAt(root_, ATLAS_SCRATCH_MARKER, std::string(MARKER_FIRST_LINE) + std::string(MARKER_REST));
}

TScratchSite::~TScratchSite() {
  if (!path_.empty()) {
    if (root_ >= 0) {
      emptyDirectoryAt(root_, ATLAS_SCRATCH_MARKER);
      ::rmdir(path_.c_str());
    } else {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  if (root_ >= 0) ::close(root_);
}

void TScratchSite::unmark() { ::unlinkat(root_, ATLAS_SCRATCH_MARKER, 0); }

void TScratchSite::placed(bool oldOneHere) {
  // The descriptor now stands for the site in DIR's place: its lock is no longer wanted.
  ::close(root_);
  root_ = -1;
  if (!oldOneHere) {
    path_.clear();
    return;
  }
  root_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_ < 0) return;
  try {
    lockAndMark();
  } catch (const FileError&) {
    // A full disk: the earlier atlas is removed all the same, only not marked for a later job.
  }
}

bool isScratchName(const std::string& dirName, const std::string& name) {
  const size_t tail = std::string_view(SCRATCH_TAIL).size();
  if (name.size() != dirName.size() + 1 + SCRATCH_LETTERS + tail || !name.starts_with(dirName + "-") ||
      !name.ends_with(SCRATCH_TAIL))
    return false;
  for (size_t i = dirName.size() + 1; i < dirName.size() + 1 + SCRATCH_LETTERS; ++i)
    if (std::string_view(LETTERS).find(name[i]) == std::string_view::npos) return false;
  return true;
}

std::vector<fs::path> removeAbandonedScratch(const fs::path& dir) {
  std::vector<fs::path> removed;
  const fs::path beside = dir.parent_path();
  const int parent = ::open(beside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return removed;
  const std::string dirName = dir.filename().string();
  for (const std::string& name : namesIn(parent))
    if (isScratchName(dirName, name) && removeIfAbandoned(parent, name)) removed.push_back(beside / name);
  ::close(parent);
  return removed;
}
