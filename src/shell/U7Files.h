#pragma once
// The game installation: TARVELIN.CFG, the game's directories and edition, and the text ranges
// of TEXT.FLX that depend on the edition.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/Asserts.h"

namespace U7Files {
inline std::string tarvelinDir;  // the program's own directory, ending in a backslash
// The data directory (dataDirectoryOf), ending in a backslash.
inline std::string dataDir;
inline std::string mainDir;      // the game directory, ending in a backslash
inline std::string staticDir;    // mainDir + "STATIC\"
inline std::string gamedatDir;   // mainDir + "GAMEDAT\"
inline std::string flxDir;       // prepended to Flex archive names that hold no backslash
inline bool isSerpent = false;
inline int16_t workText_start = 1536, cheatText_start = 2048, combatText_start = 2095;
inline int16_t avatarX = 0, avatarY = 0;
inline std::string identity;  // first line of GAMEDAT\IDENTITY (read by the entire map's start step)

void reset();
}  // namespace U7Files

void setFlxDir(const std::string& aDir);

// What keeps path from being a game directory, as the report to give: no directory of that
// name, or one without a STATIC directory. Nothing when both are there.
std::optional<std::string> gameDirProblem(const std::string& path);

// Sets the directories and the edition from the game directory. Ends the program with exit
// code 1, the report on the console and on standard error, when the directory or its STATIC
// directory is missing, or when the game has never been played (no GAMEDAT\U7IBUF.DAT).
void setmainDir(const std::string& path);

// The lock of a run that writes into the game: an advisory lock (flock) on the game directory
// itself, opened for reading, held until the program ends (or U7Files::reset). The file
// TARVELIN.LCK beside STATIC and GAMEDAT only holds the pid of the holder, for the message: a
// user who deletes it lets no second writer in. A game that already holds the lock of another
// run ends this one with exit code 1 and "The game in DIR is in use by another Tarvelin (pid N)"
// ("pid ?" when TARVELIN.LCK is gone) on the console and on standard error. TARVELIN.LCK is
// never written through a link, nor into a FIFO, a device or a directory standing in its place:
// that ends the run with exit code 1 and a refusal that names it, before anything is written. A
// game directory that cannot take the file (a read-only file system) is used without the lock:
// gives false then, true when locked. Taking it again in the same run does nothing more.
bool lockGame();
// True when lockGame found the game on a file system that cannot be written: the editor then
// only shows it.
namespace U7Files {
inline bool readOnlyGame = false;
}

// Drops the lock of this run, if any (for tests; the end of the program drops it anyway).
void unlockGame();

// The game directory as console lines name it (shownName, without its final separator).
std::string shownGameDir();

// True when a file at this path (a path of this system, the file itself need not exist) is one
// of the program's own, which nothing that the user names may replace: beside the game's
// directories every name TARVELIN.* and every scratch file of one (TARVELIN-xxxxxx.$$$),
// anything inside TARVELIN.BAK, and TARVELIN.CFG and the log in the working directory. The
// directories are compared as the system finds them (through links); a link named by path
// itself is not followed: the caller looks where it leads. gameDir is the game whose files are
// meant (a DOS name, with or without its final backslash): the one open, or another game that a
// job reads.
bool isProgramFile(const std::filesystem::path& path, const std::string& gameDir = U7Files::mainDir);

// Where an output written under this DOS name lands: the entry it names, a link followed to what
// it names (as the outputs follow it; a link that names nothing is replaced itself), or the place
// where it would be made. Nothing when the name names no place at all.
std::optional<std::filesystem::path> outputTarget(const std::string& dosName);
// True when an output under this DOS name (a file, or a directory that outputs go into) would
// land on one of the program's own files or in TARVELIN.BAK (isProgramFile).
bool isProgramOutput(const std::string& dosName, const std::string& gameDir = U7Files::mainDir);

// What a screen shows when it refuses such an output.
inline constexpr const char* OWN_FILE_NOT_WRITTEN = "Tarvelin's own file, not written";

// An output refused because it would land on one of the program's own files: exit code 1, the
// report names the file ("Error! NAME is Tarvelin's own file: not written"), or the directory
// that outputs would go into. A console job ends with it as a failed job; a screen shows its
// own message and goes on.
class OwnFileRefusal : public RunError {
 public:
  enum class Kind { file, directory };
  OwnFileRefusal(const std::string& dosName, Kind kind);
};
// Throws OwnFileRefusal when isProgramOutput(dosName, gameDir).
void refuseProgramOutput(const std::string& dosName, OwnFileRefusal::Kind kind = OwnFileRefusal::Kind::file,
                         const std::string& gameDir = U7Files::mainDir);
// The place of an output that a job writes (MAP.BMP, a listing, the members of an archive, or a
// directory that outputs go into): refused as refuseProgramOutput refuses it, and taken under the
// game's lock (lockGame) when it lies inside the game directory, where the file layer keeps every
// write in the edit journal: one run at a time writes into a game, whatever it writes there.
void claimOutput(const std::string& dosName, OwnFileRefusal::Kind kind = OwnFileRefusal::Kind::file);

// The start step of the module. args are the command-line arguments (the program name not
// included); gameDir, when given, is used for this run instead of TARVELIN.CFG, which is then
// neither read nor written. Does not announce MAPCOORDS.DAT (the game-files start step does).
void startU7Files(const std::vector<std::string>& args, const std::optional<std::string>& gameDir);

// The directory of the running program file, ending in a backslash.
std::string programDirectory();

// The data directory of a program in programDir (which ends in a separator): share/tarvelin
// beside the directory that holds the program, as installed (/usr/share/tarvelin\ for
// /usr/bin/tarvelin), or share/tarvelin beside the program when that directory is there, as in
// the build tree (build/share/tarvelin\ for build/tarvelin). Ends in a backslash; empty for a
// directory without a parent.
std::string dataDirectoryOf(const std::string& programDir);
