#pragma once
// The atlas's scratch site: the directory beside DIR, named DIR-xxxxxx.$$$ (six of a-z and 0-9),
// that the site is written into and then renamed into DIR's place; and the files of a site,
// written relative to a directory's descriptor, never through a link.
//
// While a job writes its scratch site, it holds an flock on the directory (its workers, forked
// from it, hold the same lock through the descriptor they inherit) and the directory holds
// ATLAS_SCRATCH_MARKER, written once the lock is taken and removed last, just before the site is
// put in place. A job that is killed leaves both the directory and the marker, and its lock goes
// with the last of its processes. So a directory beside DIR is an abandoned scratch site of DIR
// only when its name has the pattern, it is a directory of this user (no link), it holds the
// marker as a file with the marker's text, and its lock can be taken: a job of the same DIR that
// is still running keeps its own. The next atlas of DIR removes those (removeAbandonedScratch),
// the marker last, so that a removal cut short is still recognised by the one after.

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* ATLAS_SCRATCH_MARKER = "tarvelin-atlas-scratch.txt";

// Ends the job with the file error of the operation on file.
[[noreturn]] void atlasSystemError(const std::string& operation, const std::filesystem::path& file, int err = errno);

// Writes all the bytes to fd (a file, a pipe).
void writeAll(int fd, const void* data, size_t size, const std::filesystem::path& name);
// A file of the site made under the directory open as root (O_EXCL, never through a link).
void writeFileAt(int root, const std::string& name, std::string_view bytes);

// The scratch directory beside DIR, made, locked and marked at once: removed with everything in
// it unless it was put in place.
class TScratchSite {
 public:
  explicit TScratchSite(const std::filesystem::path& dir);
  ~TScratchSite();
  TScratchSite(const TScratchSite&) = delete;
  TScratchSite& operator=(const TScratchSite&) = delete;

  int root() const { return root_; }
  const std::filesystem::path& path() const { return path_; }
  // The site is about to be renamed: the marker goes, as a site in place holds none.
  void unmark();
  // The site is in DIR's place. oldOneHere: the scratch name now names the earlier atlas, which
  // is locked and marked in its turn and removed with the scratch name; else it names nothing.
  void placed(bool oldOneHere);

 private:
  void lockAndMark();
  std::filesystem::path path_;
  int root_ = -1;
};

// True when name (an entry beside DIR) has the pattern of a scratch site of the DIR named
// dirName: dirName, "-", six of a-z and 0-9, ".$$$".
bool isScratchName(const std::string& dirName, const std::string& name);

// Removes the scratch sites of DIR that earlier jobs left (see above); gives the paths removed.
std::vector<std::filesystem::path> removeAbandonedScratch(const std::filesystem::path& dir);
