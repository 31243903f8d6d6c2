// Changes gathered in memory and written together (TFileBatch, shell/DosFiles.h). A copy is an
// anonymous file in memory (memfd); each file opened on it reopens it through /proc, so that two
// files of one copy keep positions of their own, as two files of one name on the disk do.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"

namespace {

// The bytes of an open file descriptor, from its start.
std::vector<uint8_t> bytesOf(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) fileError("read", name, errno);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t r = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) fileError("read", name, r < 0 ? errno : ERR_READ_PAST_END);
    done += static_cast<size_t>(r);
  }
  return bytes;
}

void writeAllTo(int fd, const std::vector<uint8_t>& bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fileError("write", name, w < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(w);
  }
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TFileBatch::TFileBatch(const std::string& rootDos) {
  const auto root = dosResolve(rootDos);
  if (!root) fileError("open", rootDos, ENOENT);
  std::error_code ec;
  root_ = fs::weakly_canonical(fs::absolute(*root), ec);
  if (ec) root_ = fs::absolute(*root).lexically_normal();
  if (open_) throw std::logic_error("a file batch is open already");
  open_ = this;
}

TFileBatch::~TFileBatch() { end(); }

void TFileBatch::end() {
  if (open_ == this) open_ = nullptr;
  for (TCopy& c : copies_)
    if (c.fd >= 0) ::close(c.fd);
  copies_.clear();
}

const std::optional<fs::path>& TFileBatch::canonical(const fs::path& path) {
  const auto looked = canonical_.try_emplace(path.native());
  std::optional<fs::path>& slot = looked.first->second;
  if (looked.second) slot = belowRoot(path);
  return slot;
}

std::optional<fs::path> TFileBatch::belowRoot(const fs::path& path) const {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return std::nullopt;
  const fs::path rel = p.lexically_relative(root_);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  const std::string name = upper(p.filename().string());
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".$$$") == 0) return std::nullopt;
  // The program's own files beside the game's (the journal, its settings, the backups).
  if (upper(rel.begin()->string()).rfind("TARVELIN.", 0) == 0) return std::nullopt;
  return p;
}

TFileBatch* TFileBatch::gathering(const fs::path& path) {
  return open_ && open_->canonical(path) ? open_ : nullptr;
}

TFileBatch::TCopy* TFileBatch::find(const fs::path& path) {
  const std::optional<fs::path>& p = canonical(path);
  if (!p) return nullptr;
  for (TCopy& c : copies_)
    if (c.path == *p) return &c;
  return nullptr;
}

int TFileBatch::newMemory(const fs::path& path) {
  const int fd = ::memfd_create(path.filename().c_str(), MFD_CLOEXEC);
  if (fd < 0) fileError("create", path.string(), errno);
  return fd;
}

TFileBatch::TCopy& TFileBatch::copyOf(const fs::path& path) {
  if (TCopy* c = find(path)) return *c;
  TCopy c{*canonical(path), newMemory(path)};
  copies_.push_back(c);  // closed with the batch, whatever follows
  const int disk = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (disk < 0 && errno == ENOENT) return copies_.back();  // a file being created
  if (disk < 0) fileError("open", path.string(), errno);
  std::vector<uint8_t> bytes;
  try {
    bytes = bytesOf(disk, path.string());
  } catch (...) {
    ::close(disk);
    throw;
  }
  ::close(disk);
  writeAllTo(c.fd, bytes, path.string());
  return copies_.back();
}

DosFile TFileBatch::fileOf(int fd, const std::string& dosName, const fs::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::FILE* f = std::fopen(self.c_str(), "r+b");
  if (!f) fileError("open", dosName, errno);
  DosFile file(f, dosName, path);
  file.journalled_ = false;  // the journal sees the file when the batch writes it
  return file;
}

std::optional<DosFile> TFileBatch::open(const fs::path& path, const std::string& dosName, DosFile::Mode mode) {
  TCopy* copy = find(path);
  if (!copy && mode == DosFile::Mode::readOnly) return std::nullopt;  // read from the disk while unchanged
  struct stat st;
  // Only a regular file is copied; the file layer refuses anything else as it always does.
  if (!copy && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
  if (!copy) copy = &copyOf(path);
  if (mode == DosFile::Mode::create && ::ftruncate(copy->fd, 0) != 0) fileError("create", dosName, errno);
  return fileOf(copy->fd, dosName, path);
}

void TFileBatch::adopt(const fs::path& path, int fd) {
  if (TCopy* c = find(path)) {
    ::close(c->fd);
    c->fd = fd;
    return;
  }
  copies_.push_back({*canonical(path), fd});
}

std::vector<fs::path> TFileBatch::gathered() const {
  std::vector<fs::path> out;
  for (const TCopy& c : copies_) out.push_back(c.path);
  return out;
}

void TFileBatch::commit() {
  // Every write from here on goes to the disk.
  if (open_ == this) open_ = nullptr;
  for (const TCopy& c : copies_) {
    const std::vector<uint8_t> now = bytesOf(c.fd, c.path.string());
    const int disk = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = false;
    if (disk >= 0) {
      try {
        same = bytesOf(disk, c.path.string()) == now;
      } catch (const FileError&) {
      }
      ::close(disk);
    }
    if (!same) replaceFile(c.path.string(), now.data(), now.size());
  }
  end();
}
