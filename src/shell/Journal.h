#pragma once
// The edit journal: every change to a file inside the game directory can be taken back.
//
// The journal is the file TARVELIN.JNL beside the game's directories (the game ignores it).
// Before the file layer changes a file below the game directory, it asks the journal to append
// what the change will replace, and the entry is on the disk before the change is made:
//  - an in-place write: the file, the offset, the old size and the bytes that will be
//    overwritten;
//  - a truncation: the bytes cut off;
//  - a file created over an old one, replaced by a new version, renamed over or deleted: the
//    whole old file (or that there was none).
// Each entry also holds a checksum of what the file holds after the change, so that an undo can
// tell when the game or another tool changed the file since: such an undo is refused, naming the
// file, and nothing is changed.
//
// Entries are grouped into steps, one per user action: a screen marks where an action begins
// (beginStep), and everything written until the next mark belongs to it. A mark costs nothing
// until something is written. Undo takes back the newest step that is not undone yet, redo does
// again the newest undone one; both are themselves journalled steps, so that they mix with new
// edits as in other editors (a new edit forgets what could be redone).
//
// The file is a header and a sequence of records, each with its length and a checksum: a record
// that a kill cut short (or any damaged tail) is cut off at the last whole record when the
// journal is opened. The journal is kept under a size cap by dropping its oldest steps.
//
// Files at the top of the game directory named TARVELIN.* (the journal, its settings, the backup
// folder) are the program's own and are not journalled, nor are the file layer's scratch files
// (*.$$$), which only exist until they are renamed over the file they replace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class DosFile;

namespace Journal {

inline constexpr const char* JOURNAL_NAME = "TARVELIN.JNL";
inline constexpr const char* BACKUP_NAME = "TARVELIN.BAK";
inline constexpr const char* SETTINGS_NAME = "TARVELIN.INI";
inline constexpr uint64_t DEFAULT_CAP = 64ull << 20;          // bytes
inline constexpr uint64_t DEFAULT_BACKUP_SIZE = 256ull << 20;  // bytes

// The settings of TARVELIN.INI beside the journal: lines "name=value" (letter case ignored; blank
// lines, "[...]" lines and lines starting with ; or # skipped; unknown names ignored):
//   Backups=on|off        a copy of each file before the run first writes it (default on)
//   BackupSize=N          megabytes that TARVELIN.BAK may hold; oldest runs dropped (default 256)
//   JournalSize=N         megabytes that TARVELIN.JNL may hold; oldest steps dropped (default 64)
struct TSettings {
  bool backups = true;
  uint64_t backupSize = DEFAULT_BACKUP_SIZE;
  uint64_t journalSize = DEFAULT_CAP;
};
// The settings of the game directory gameDir (defaults for what the file does not say, or when
// there is no file).
TSettings readSettings(const std::string& gameDir);

enum class TStepKind : uint8_t { edit = 0, undo = 1, redo = 2 };

// A step as listed by --journal.
struct TStepInfo {
  uint32_t id = 0;
  TStepKind kind = TStepKind::edit;
  int64_t time = 0;  // seconds since 1970, UTC
  std::string what;
  std::vector<std::string> files;  // names below the game directory, in the order first written
};

// What an undo or redo did: on success `what` names the step taken back or done again; on
// refusal `error` says why (and nothing was changed).
struct TUndoResult {
  bool done = false;
  std::string what;                // the last step taken back or done again
  std::vector<std::string> steps;  // every one, in the order they were taken back
  std::string error;
  std::string file;  // the file that was changed since, when that was the refusal
};

// Opens (creating when needed) the journal of the game directory gameDir (a DOS name ending in
// a backslash) with this size cap; a damaged tail is cut. Throws FileError when the journal
// cannot be read or written.
void open(const std::string& gameDir, uint64_t cap = DEFAULT_CAP);
// The module's start step: the journal of U7Files::mainDir, with its cap from TARVELIN.INI.
// Nothing is read or written before the first change or the first look at the steps.
void start();
// Stops journalling (closing step of the module).
void close();
bool isOpen();

// Marks the beginning of a user action; what names it ("Paint", "Item moved", ...).
void beginStep(const std::string& what);

// The steps of the journal, oldest first.
std::vector<TStepInfo> steps();
// Whether an undo or a redo has something to take back or do again.
bool canUndo();
bool canRedo();
// How many steps an undo, a redo could take back or do again one after the other.
size_t undoableCount();
size_t redoableCount();

// Takes back the newest n steps (n >= 1) that are not undone yet, as one journalled step each;
// every step is checked against the files before anything is changed. Then runs afterUndo.
TUndoResult undo(int n = 1);
// Does the newest undone step again; then runs afterUndo.
TUndoResult redo();

// Run after an undo or redo changed files: the modules drop or reload what they hold of them.
inline std::function<void()> afterUndo;

// The size cap in bytes; the oldest steps are dropped when the journal grows past it.
void setCap(uint64_t cap);
// Backups: before the run first changes a file below the game directory, a copy of it goes into
// TARVELIN.BAK\<date>_<time>\ (the folder of this run, the file's directories below it); the
// folders of the oldest runs are removed when all of them hold more than maxBytes.
void setBackups(bool on, uint64_t maxBytes = DEFAULT_BACKUP_SIZE);
// The backup folder of this run, once it has one.
std::optional<std::filesystem::path> backupFolder();

// ---- Called by the file layer before it changes a file

// Whether a file at this path (of this system) is journalled.
bool watches(const std::filesystem::path& path);
// Before n bytes are written at offset of an open file.
void beforeWrite(DosFile& file, uint64_t offset, size_t n, const void* data);
// Before an open file is cut (or extended) to size at.
void beforeTruncate(DosFile& file, uint64_t at);
// Before the file at target gets the contents of the complete file at source (created over,
// replaced by a new version or renamed over; source empty: the file is created empty), or
// vanishes (removed true).
void beforeReplace(const std::filesystem::path& target, const std::filesystem::path& source, bool removed = false);
// After a change announced above failed: what the file holds is not known, and an undo restores
// the old bytes without checking the file.
void changeFailed();

// CRC-32 (the one of zip files) of a byte range, continued from crc.
uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);

void reset();  // for tests: closes the journal and forgets the hooks

}  // namespace Journal
