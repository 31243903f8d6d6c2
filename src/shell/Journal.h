#pragma once
// The edit journal: every change to a file inside the game directory can be taken back, and
// every action is atomic under a crash.
//
// The journal is the file TARVELIN.JNL beside the game's directories (the game ignores it). It is
// a recovery log, the way databases make a transaction atomic. Before the file layer changes a
// file below the game directory, it asks the journal to append what the change will replace, and
// the entry is on the disk before the change is made:
//  - an in-place write: the file, the old bytes of the blocks that the write touches (a later
//    write of the same step inside them needs no entry of its own) and the file's size;
//  - a truncation: the bytes cut off;
//  - a file created over an old one, replaced by a new version, renamed over or deleted: the
//    whole old file (or that there was none).
// Every entry also holds a checksum of the whole file before it, and a step's commit record holds
// the checksum of every file it changed as the step left it. The checksums are brought up to date
// from the bytes each write changes (crc32_combine), so a write costs the bytes it changes, not
// the size of its file; a file's first change of a run reads it whole once (with the backup copy,
// when there is one).
//
// Entries are grouped into steps, one per user action: a screen marks where an action begins
// (beginStep), and everything written until the step is committed belongs to it. A mark costs
// nothing until something is written. A step is committed (its files synced, then its commit
// record synced) when the next one begins, when the screen waits for input again, when a console
// job ends and when the program ends normally. At the start of every run that writes (lockGame),
// before anything else is written, a step that was begun and never committed is rolled back from
// its entries, newest first, and taken out of the journal: after a crash the world is exactly as
// before the interrupted action or as after it, never between.
//
// Undo takes back the newest committed step that is not undone yet, redo does again the newest
// undone one; both are themselves journalled steps, written like edits (a whole file restored
// through the crash-safe replacement, bytes restored in place journalled first), so an
// interrupted undo is rolled back like any action. Undo refuses, naming the file, when a file
// matches neither the state the step left nor the state before it (the game or another tool
// changed it since); a file already as before the step is left as it is.
//
// The file is a header and a sequence of records, each with its length and a checksum: a record
// that a kill cut short (or any damaged tail) is cut off at the last whole record when the
// journal is opened for writing. It is read from its end (the last step and the tops of the undo
// and redo stacks, each step linked to the one below it), so its length costs nothing. It grows
// in segments: TARVELIN.JNL is the newest, the older ones TARVELIN.J00 to TARVELIN.JFF; it is kept
// under a size cap by dropping the oldest segments whole; the segment of the newest step always
// stays.
//
// Files at the top of the game directory named TARVELIN.* (the journal, its settings, the backup
// folder) are the program's own and are not journalled, nor are the file layer's scratch files
// (*.$$$), which only exist until they are renamed over the file they replace. The program's own
// files are opened without following links and only when they are regular files: a link, FIFO,
// device or directory in their place is refused by name (RunError, exit code 1) before anything
// is written, and nothing waits on a FIFO.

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

// Marks the beginning of a user action; what names it ("Paint", "Item moved", ...). The step
// before it, if it wrote anything, is committed first.
void beginStep(const std::string& what);
// Commits the step that is open, if it wrote anything: the action is complete.
void commitStep();
// Takes back at once what the open step wrote (an action that failed while the program goes on).
void abandonStep();
// The start step of a run that writes into the game, once it holds the lock: rolls back a step
// that a crash left uncommitted and removes the scratch files that it left, saying so on the
// console. Gives the message, or nothing when there was nothing to take back.
std::optional<std::string> recover();
// The message of the last recovery of this run ("The last action (WHAT) was interrupted and has
// been taken back"), or nothing.
std::optional<std::string> recoveryNote();

// The steps of the journal, oldest first.
std::vector<TStepInfo> steps();
// Whether an undo or a redo has something to take back or do again.
bool canUndo();
bool canRedo();
// How many steps an undo, a redo could take back or do again one after the other.
size_t undoableCount();
size_t redoableCount();

// Takes back the newest n steps (n >= 1) that are not undone yet, the ones that Ctrl+Z would take
// back one after the other, as one journalled step each; every step is checked against the files
// before anything is changed. Then runs afterUndo.
TUndoResult undo(int n = 1);
// Does the newest n undone steps again (those that Ctrl+Y would), the same way.
TUndoResult redo(int n = 1);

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
// After a change announced above failed: what the file holds is asked of the file again.
void changeFailed();

// A range [from, to) of a file given way to `length` new bytes.
struct TReplacedRange {
  uint64_t from = 0, to = 0, length = 0;
};
// Said by a writer that builds a new version of the file at target in the file at source as the
// old file with ranges of it replaced (in ascending order, not overlapping), before that
// replacement is announced: the version's size and CRC-32. The announcement (beforeReplace of
// exactly target and source, the next one of any) then journals it from the bytes the ranges
// replace, read from the old file, without reading either version whole.
void expectReplacement(const std::filesystem::path& target, const std::filesystem::path& source,
                       std::vector<TReplacedRange> ranges, uint64_t size, uint32_t crc);

// CRC-32 (the one of zip files) of a byte range, continued from crc.
uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);
// The CRC-32 of a file of `size` bytes whose CRC is crc, after the bytes old at offset (as many
// as the file holds there, up to n) are replaced by the n bytes data (the file grows when they
// reach past its end; a gap before them reads as zeros).
uint32_t crcAfterWrite(uint32_t crc, uint64_t size, uint64_t offset, const uint8_t* old, const uint8_t* data,
                       size_t n);
// The CRC-32 of the first `at` bytes of a file of `size` bytes whose CRC is crc, the bytes from
// `at` on being tail (at < size); or, at >= size, of the file grown with zeros.
uint32_t crcAfterTruncate(uint32_t crc, uint64_t size, uint64_t at, const uint8_t* tail);

void reset();  // for tests: closes the journal and forgets the hooks

}  // namespace Journal
