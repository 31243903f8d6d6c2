#pragma once
// Game files are named the DOS way: upper-case names, backslash-separated directories, an
// optional drive letter, matched without regard to case. This layer turns such a name into a
// path of this system and is the one road through which every file is opened.
//
//  - Both separators are accepted; a name that starts with one is absolute.
//  - Each component matches an existing entry without regard to case (an exact match wins, then
//    the first in sorted order).
//  - A leading drive "X:" stands for the directory named by the environment variable
//    TARVELIN_DRIVE_X; when it is unset, the name names nothing.
//  - A component that ends in a dot names the file without extension ("flaginit." is FLAGINIT).
//  - A file that is created takes the spelling of an existing entry that matches it, else the
//    spelling of the name as given.
//  - A name whose spelling is not on disk is looked for in the directory's listing, which is
//    read once and kept while the directory's modification time stays as it was; the files that
//    the program itself creates, renames and removes are entered into it as they change, so that
//    creating n new files lists the directory once, not n times.
//
//  - Only regular files (or links to them) are opened: a FIFO, a device or a directory in the
//    place of a file is refused before anything waits on it or reads from it.
//
// Every failure of an operation that the program does not tolerate throws FileError.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

// The existing entry (file or directory) that a DOS name names, or nothing.
std::optional<fs::path> dosResolve(const std::string& dosName);

// The path at which a file of this DOS name is created: every directory component must exist.
// Nothing when a directory is missing or the drive is not mapped.
std::optional<fs::path> dosCreatePath(const std::string& dosName);

// Makes the directory of this DOS name when it does not exist yet (its parent must): with mkdir,
// which never follows a link, so a link planted in its place is not followed. An existing
// directory is used as it is. Throws FileError.
void dosMakeDirectory(const std::string& dosName);

// True when an entry of any kind (file or directory) has this name.
bool FileExists(const std::string& name);

// The path of this system that a DOS name stands for, as the console names a file: this
// system's separator throughout, the directory of a drive in place of "X:", and each part that
// exists spelled as on disk (the rest as given). An unmapped drive names nothing here: its DOS
// name is given back as it is.
std::string hostPath(const std::string& dosName);
// A file named in a console line: its hostPath, and for a name on a drive the DOS name first
// ("D:\DISASM\C\0001.C = /srv/d/DISASM/C/0001.C"), since the user knows it by that name.
std::string shownName(const std::string& dosName);

// What tells one version of a file from another, for a reader that keeps what it made of a
// file: a file changed since has another stamp, unless it changed within the clock tick of the
// change before (file times have that grain), which `settled` tells apart.
struct TFileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};
std::optional<TFileStamp> fileStamp(const std::string& dosName);
// True when every later change of the file gives it another stamp: the clock has moved on since
// its last change.
bool stampSettled(const TFileStamp& stamp);

// A name that names no file, vouched for by the directory where its look-up ends: the deepest
// one reached, as it stood. While that directory keeps its stamp (an entry made, renamed or
// removed in it changes it), the name still names nothing.
struct TMissingStamp {
  std::string dir;
  TFileStamp stamp;
};
// Nothing when the name names a file, or when its absence cannot be vouched for that way (a
// part "." or "..", a directory changed within the current clock tick).
std::optional<TMissingStamp> missingStamp(const std::string& dosName);
bool stillMissing(const TMissingStamp& missing);

// Names (as spelled on disk) of the regular files of a directory whose names match a DOS
// wildcard ("*.VGA", "SHAPE?.*") without regard to case, sorted; directories, FIFOs and devices
// are left out. dosPattern is directory + pattern.
std::vector<std::string> dosList(const std::string& dosPattern);

// Matches a DOS wildcard ('*' any run, '?' one character) without regard to case.
bool dosWildcardMatch(const std::string& pattern, const std::string& name);

// A byte-addressed file, open for reading and writing or for reading only.
class DosFile {
 public:
  enum class Mode {
    readWrite,  // an existing file (opened for reading when it cannot be written, see reopenOnWrite_)
    readOnly,   // an existing file
    create,     // created, or emptied when it exists; read and write
    own,        // a file of the program's own (TARVELIN.LOG): read and write, created when missing,
                // never through a link, only a regular file (see openOwnFile); never journalled
  };

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& o) noexcept;
  DosFile& operator=(DosFile&& o) noexcept;
  ~DosFile();

  // Opens or throws FileError (a missing file gives error code 2, an entry that is no regular
  // file ERR_NOT_REGULAR).
  static DosFile open(const std::string& dosName, Mode mode = Mode::readWrite);
  // Opens, or gives nothing when the file cannot be opened (for the files the program tolerates).
  static std::optional<DosFile> tryOpen(const std::string& dosName, Mode mode = Mode::readWrite);

  bool isOpen() const { return f_ != nullptr; }
  // A number of its own for every file opened in this run: what a reader keeps of one file is
  // never taken for another's.
  uint64_t openSerial() const { return serial_; }
  const std::string& name() const { return name_; }
  const fs::path& path() const { return path_; }
  int descriptor() const { return fileno(f_); }

  // Reads exactly n bytes or throws FileError (a short read is the read-past-end error).
  void read(void* buf, size_t n);
  // Reads up to n bytes; gives the count.
  size_t readSome(void* buf, size_t n);
  void write(const void* buf, size_t n);
  void seek(uint64_t pos);
  uint64_t pos();
  // The file's size, asked of the system only after a write (through any DosFile) since it was
  // last asked.
  uint64_t size();
  bool eof() { return pos() >= size(); }
  // Cuts the file at the current position.
  void truncate();
  void flush();
  // Flushes and waits until the bytes are on the disk: a later write cannot reach the disk
  // before them.
  void sync();
  // Tells the system that the file will hold `bytes` bytes: where the file system allows it, its
  // blocks are taken at once (the size stays as it is), so that writing them costs less and a
  // file replaced by this one is not first made to wait for their allocation. Nothing when it
  // cannot (a full disk shows at the writes, as without it).
  void reserve(uint64_t bytes);
  void close();

  uint8_t readByte();
  uint16_t readU16();
  uint32_t readU32();
  void writeByte(uint8_t b);
  void writeU16(uint16_t v);
  void writeU32(uint32_t v);

 private:
  friend class FileReplacement;
  friend class TFileBatch;
  DosFile(std::FILE* f, std::string name, fs::path path)
      : f_(f), here_(0), serial_(++opened_), name_(std::move(name)), path_(std::move(path)) {}
  // Opens the file at path for open() and tryOpen(), journalling a create; nothing on failure,
  // with the system's error and whether the path is not a regular file.
  static std::optional<DosFile> openAt(const fs::path& path, const std::string& dosName, Mode mode, int& err,
                                       bool& notRegular);
  [[noreturn]] void fail(const char* operation, int osError);
  // C streams need a seek between a write and a read; only then, since a seek drops the buffer.
  enum class LastOp { none, reading, writing };
  void switchTo(LastOp op);
  // Counts the bytes of a write as having reached the system, where a size() may see them.
  void writesReached();
  std::FILE* f_ = nullptr;
  LastOp last_ = LastOp::none;
  static constexpr uint64_t UNKNOWN_POS = UINT64_MAX;
  uint64_t here_ = UNKNOWN_POS;  // the stream's position, while it is known
  uint64_t size_ = 0;
  uint64_t sizeAsOf_ = 0;  // the count of writes of all files when size_ was taken; 0: never
  bool buffered_ = false;  // written bytes may still wait in the stream's buffer
  uint64_t serial_ = 0;
  static inline uint64_t opened_ = 0;
  bool journalled_ = true;  // changes are told to the edit journal first (shell/Journal.h)
  // Opened for reading only, since it could not be opened for writing (a read-only
  // installation): the first write opens it for writing again and fails there when it must.
  bool reopenOnWrite_ = false;
  void openForWriting();
  std::string name_;
  fs::path path_;
};

class FileReplacement;

// The longest text line that is read: the program's texts hold at most 255 characters.
inline constexpr size_t MAX_LINE_CHARS = 255;
// The bytes a text file holding one line can need: the line and its end.
inline constexpr uint64_t ONE_LINE_BYTES = MAX_LINE_CHARS + 2;

// A text file read or written line by line. Lines end with CR LF when written; reading accepts
// CR LF, LF or CR alone. A line read is cut at MAX_LINE_CHARS characters and the rest of it is
// skipped; reading ends after maxBytes bytes of the file, what its format can hold, so that a
// huge or endless file costs no more than that.
class TextFile {
 public:
  TextFile() = default;
  TextFile(TextFile&&) noexcept = default;
  TextFile& operator=(TextFile&&) noexcept = default;

  static TextFile openRead(const std::string& dosName, uint64_t maxBytes = UINT64_MAX);
  static std::optional<TextFile> tryOpenRead(const std::string& dosName, uint64_t maxBytes = UINT64_MAX);
  static TextFile create(const std::string& dosName);
  // An output written under a scratch name that takes the place of dosName when it is closed
  // (FileReplacement, unsynced as outputs are): a run that stops before leaves the old file, or
  // none. A device named as the output is written to directly.
  static TextFile createReplacement(const std::string& dosName);
  // Opens a file of the program's own for appending (Mode::own): created when missing, never
  // written through a link or into anything but a regular file.
  static TextFile openAppend(const std::string& dosName);

  // Reads the next line without its line end; false at the end of the file.
  bool readLine(std::string& line);
  void write(const std::string& s);
  void writeLine(const std::string& s);
  void flush();
  // Goes on writing at the file's end, wherever that is now.
  void toEnd() { file_.seek(file_.size()); }
  void close();
  bool isOpen() const { return replacement_ || file_.isOpen(); }

 private:
  explicit TextFile(DosFile f, uint64_t maxBytes = UINT64_MAX) : file_(std::move(f)), left_(maxBytes) {}
  bool fill();
  DosFile file_;
  std::shared_ptr<FileReplacement> replacement_;  // the output's scratch file, when replacing
  std::string pending_;  // written to a replacement and not handed to its file yet
  void writePending();
  uint64_t left_ = UINT64_MAX;  // bytes that may still be read
  std::string buf_;
  size_t at_ = 0;
  bool ended_ = false;
};

// A new version of a file, written beside it under a scratch name of its own (the name's stem, a
// dash, six random characters and ".$$$", so that two runs never share one) and put in its place
// only once it is complete and on the disk: write, flush, fsync, rename over the old file, fsync
// of the directory. Until commit the old file stays as it was, whatever happens; dropped without
// commit, the scratch file is removed. The file need not exist yet; an existing one keeps the
// spelling of its name on disk. An entry in its place that is no regular file (a FIFO, a device,
// a directory) is refused.
class FileReplacement {
 public:
  enum class Links {
    follow,   // a link is followed: the file it names is replaced and the link stays
    replace,  // the entry itself is replaced, a link by the new file: nothing outside is touched
  };
  enum class Sync {
    durable,  // game files: synced before the rename and the directory after it
    output,   // a job's outputs: renamed into place unsynced; a full disk or a stop still leaves
              // the old file or none, only a power cut may lose what was written. It is written
              // without any name and given its own once complete (over an old one: linked under a
              // scratch name and renamed over it at once).
  };
  explicit FileReplacement(const std::string& dosName, Links links = Links::follow,
                           Sync sync = Sync::durable);  // throws FileError
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  DosFile& file() { return scratch_; }
  void commit();

 private:
  friend class TextFile;
  // existing: dosName as resolved by the caller (nothing when it names no file yet); createAt:
  // where that look-up placed a new file, when it did.
  FileReplacement(const std::string& dosName, const std::optional<fs::path>& existing, Links links, Sync sync,
                  const std::optional<fs::path>& createAt);
  void commitUnnamed();
  std::string dosName_;
  fs::path target_, scratchPath_;
  DosFile scratch_;
  Sync sync_;
  bool unnamed_ = false;  // the scratch file has no name yet (an output)
  bool committed_ = false;
  int batchCopy_ = -1;  // a file gathered by the open TFileBatch: the new version in memory
};

// A file that lives only while a job needs it, created empty under a unique scratch name (as
// FileReplacement names them) in the directory of besideDosName. Removed when dropped unless it
// was moved into place.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& besideDosName);  // throws FileError
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();
  // A name by which the file layer opens the scratch file.
  const std::string& name() const { return name_; }
  // Gives it the name targetDos, replacing a file of that name, durably.
  void moveTo(const std::string& targetDos);

 private:
  std::string name_;
  bool kept_ = false;
};

// Changes to the files below one directory gathered in memory and written together. While a
// batch is open, an existing regular file below its root (but the program's own TARVELIN.* files
// at the top and the scratch files) that is opened for writing or replaced is served from a copy
// in memory from then on, for every later opening too, reading included; nothing on the disk
// changes and nothing is journalled. commit writes each file whose bytes have changed once,
// through a durable replacement journalled as any (in the order the files were first gathered).
// A batch that ends without commit (a refusal, a thrown error) leaves every file as it was:
// what a module keeps of a gathered file must then be read again by its caller. Many small edits
// (the items of an area deleted one by one, each rewriting the buffer's directory) thus cost one
// write of each file they touch. Files opened during a batch are closed before it ends, and
// renaming, deleting or creating a new file below the root is not done while it is open. One
// batch at a time.
class TFileBatch {
 public:
  explicit TFileBatch(const std::string& rootDos);  // throws FileError when rootDos names nothing
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  // Writes every changed file; the batch is over.
  void commit();
  // The names (of this system) of the files gathered so far, in order.
  std::vector<fs::path> gathered() const;
  static bool isOpen() { return open_ != nullptr; }

 private:
  friend class DosFile;
  friend class FileReplacement;
  struct TCopy {
    fs::path path;
    int fd = -1;  // the bytes in memory
  };
  // The open batch, when it gathers path.
  static TFileBatch* gathering(const fs::path& path);
  TCopy* find(const fs::path& path);
  // The copy of path, made from the disk when there is none yet (empty when the file is not there).
  TCopy& copyOf(const fs::path& path);
  // A file of the copy, with a position of its own.
  static DosFile fileOf(int fd, const std::string& dosName, const fs::path& path);
  // The file of an opening of path, when the batch serves it: a file that has a copy, or one
  // opened to be written (a copy is made of it then).
  std::optional<DosFile> open(const fs::path& path, const std::string& dosName, DosFile::Mode mode);
  static int newMemory(const fs::path& path);
  // A replacement of path has been written into fd: it is the file's copy now.
  void adopt(const fs::path& path, int fd);
  void end();

  // path as this system names it below the root, or nothing; looked up once per spelling.
  const std::optional<fs::path>& canonical(const fs::path& path);
  std::optional<fs::path> belowRoot(const fs::path& path) const;

  static inline TFileBatch* open_ = nullptr;
  fs::path root_;
  std::vector<TCopy> copies_;
  std::unordered_map<std::string, std::optional<fs::path>> canonical_;
};

// Gives file fromDos the name toDos, replacing a file of that name, durably; throws FileError.
void renameFile(const std::string& fromDos, const std::string& toDos);

// Replaces the whole file by these bytes through a FileReplacement.
void replaceFile(const std::string& dosName, const void* data, size_t size);

// Opens a file of the program's own (TARVELIN.LCK, TARVELIN.LOG) at path with open(2)'s flags,
// without following a link and without opening, let alone waiting on, anything but a regular
// file. Gives the descriptor, or -1 with errno when it cannot be opened (ENOENT: there is none).
// A link, a FIFO, a device or a directory in its place throws FileError with ERR_NOT_REGULAR and
// a reason that names it ("not a regular file: a link stands there").
int openOwnFile(const fs::path& path, const std::string& dosName, int flags);

// Test seam: the number of DosFile writes that still succeed; every write after them fails with
// ENOSPC, as on a full disk. Negative: writes never fail.
namespace DosFiles {
inline int64_t writesLeft = -1;
// Test seam: the number of write-side steps of the file layer and the journal (a write, a cut, a
// sync, a rename, a deletion, a file created) that still run; at the next one the process ends
// at once with _exit(CRASH_EXIT), as a kill there would end it (buffered bytes are lost).
// Negative: never. writeStep() is called before each such step.
inline int64_t crashAfter = -1;
inline constexpr int CRASH_EXIT = 86;
// Test seam: when set, called at that step before the _exit (a test that stops the process there
// its own way: with a signal from outside while it waits).
inline void (*atCrash)() = nullptr;
void writeStep();
// The write-side steps so far (for a test that sweeps a crash over each of them).
uint64_t writeSteps();
// The writes of all DosFiles so far (and the moments their bytes may have reached the system):
// what a reader keeps of a file's bytes stands while this stays as it was.
uint64_t writeCount();
void reset();
}  // namespace DosFiles

// Copies n bytes from the position of `from` to the position of `to`, a piece of the buffer's
// size at a time.
void copyBytes(DosFile& from, DosFile& to, uint64_t n, std::span<uint8_t> buffer);

// Reads a whole file into memory or throws FileError.
std::vector<uint8_t> readWholeFile(const std::string& dosName);
// Deletes a file or throws FileError.
void deleteFile(const std::string& dosName);
