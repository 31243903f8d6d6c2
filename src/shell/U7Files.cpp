#include "shell/U7Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "shell/Version.h"

namespace {
constexpr const char* CFG_NAME = "TARVELIN.CFG";
constexpr const char* U7_DEFAULT_DIR = "D:\\ULTIMA7\\";
constexpr const char* DATA_SUBDIRECTORY = "share/tarvelin";
constexpr int EXIT_REFUSED = 1;

// Both editions keep the same spacing, 512 from work to cheat and 47 on to combat; the Serpent
// texts lie 134 higher throughout.
struct TextStarts {
  int16_t work, cheat, combat;
};
constexpr TextStarts SERPENT_TEXTS{1670, 2182, 2229};
constexpr TextStarts BLACKGATE_TEXTS{1536, 2048, 2095};
}  // namespace

void U7Files::reset() {
  // A lock left open would make the next lockGame return true at once, even for another mainDir.
  unlockGame();
  readOnlyGame = false;
  tarvelinDir.clear();
  dataDir.clear();
  mainDir.clear();
  staticDir.clear();
  gamedatDir.clear();
  flxDir.clear();
  isSerpent = false;
  workText_start = BLACKGATE_TEXTS.work;
  cheatText_start = BLACKGATE_TEXTS.cheat;
  combatText_start = BLACKGATE_TEXTS.combat;
  avatarX = avatarY = 0;
  identity.clear();
}

void setFlxDir(const std::string& aDir) { U7Files::flxDir = aDir; }

namespace {
constexpr int PROMPT_TRIES = 3;
constexpr const char* NEVER_PLAYED = "Error! You must run and play the game once before using Tarvelin";

// A report that ends the start: on the console with the start's other lines, and on standard
// error, where a script that runs a job looks for it.
void reportStartError(const std::string& report) {
  conWriteLn(report);
  conReport(report);
}

// An unresolved name counts as no directory, and the error_code overload turns a failed lookup
// into false instead of an exception.
bool isDirectory(const std::optional<fs::path>& p) {
  std::error_code ec;
  return p && fs::is_directory(*p, ec);
}

std::string withBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}
}  // namespace

std::optional<std::string> gameDirProblem(const std::string& path) {
  if (path.empty()) return "Error! No game directory named";
  const std::string dir = withBackslash(path);
  if (!isDirectory(dosResolve(dir))) return "Error! No game directory " + path;
  if (!isDirectory(dosResolve(dir + "STATIC\\"))) return "Error! " + path + " holds no STATIC directory";
  return std::nullopt;
}

void setmainDir(const std::string& path) {
  using namespace U7Files;
  mainDir = path;
  if (mainDir.empty() || mainDir.back() != '\\') mainDir += '\\';
  staticDir = mainDir + "STATIC\\";
  gamedatDir = mainDir + "GAMEDAT\\";
  setFlxDir(staticDir);
  // SI.EXE alone decides the edition; without it the Black Gate numbers apply.
  isSerpent = FileExists(mainDir + "SI.EXE");
  const TextStarts& t = isSerpent ? SERPENT_TEXTS : BLACKGATE_TEXTS;
  workText_start = t.work;
  cheatText_start = t.cheat;
  combatText_start = t.combat;
  // Takes path rather than mainDir, because an empty path has already become "\" there and would
  // slip past the test for an empty name.
  std::optional<std::string> problem = gameDirProblem(path);
  if (!problem && !FileExists(gamedatDir + "U7IBUF.DAT")) problem = NEVER_PLAYED;
  if (problem) {
    reportStartError(*problem);
    throw ProgramExit{1};
  }
}

namespace {
constexpr const char* LOCK_NAME = "TARVELIN.LCK";
int lockFd = -1;  // the game directory, open while this run holds the lock on it

// The pid that the holder of the lock wrote into TARVELIN.LCK, or "?" while it has not yet, or
// when the file is gone or no regular file.
std::string lockHolder(const fs::path& pidFile, const std::string& dosName) {
  int fd = -1;
  try {
    fd = openOwnFile(pidFile, dosName, O_RDONLY);
  } catch (const FileError&) {
  }
  if (fd < 0) return "?";
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  std::string pid = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  return pid.empty() ? "?" : pid;
}

// The directory's lock: the descriptor holding it, or nothing when another run holds it.
std::optional<int> lockDirectory(const std::string& dir) {
  const std::optional<fs::path> path = dosResolve(dir);
  if (!path) fileError("open", dir, ENOENT);
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fileError("open", dir, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int err = errno;
  ::close(fd);
  if (err != EWOULDBLOCK) fileError("lock", dir, err);
  return std::nullopt;
}

// Writes this run's pid into TARVELIN.LCK; false when the game cannot be written.
bool writeLockHolder(const fs::path& pidFile, const std::string& dosName) {
  int fd = -1;
  try {
    fd = openOwnFile(pidFile, dosName, O_RDWR | O_CREAT);
  } catch (const FileError& e) {
    reportStartError("Error! " + shownName(dosName) + " is " + e.reason() + "; Tarvelin leaves it alone and writes nothing");
    throw ProgramExit{1};
  }
  if (fd < 0) {
    if (errno == EROFS || errno == EACCES || errno == EPERM) return false;  // nothing can be written
    fileError("create", dosName, errno);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool written =
      ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  const int err = errno;
  ::close(fd);
  if (!written) fileError("write", dosName, err);
  return true;
}
}  // namespace

bool lockGame() {
  if (lockFd >= 0) return true;
  const std::string dosName = U7Files::mainDir + LOCK_NAME;
  auto pidFile = dosCreatePath(dosName);
  if (!pidFile) fileError("create", dosName, ENOENT);
  const std::optional<int> fd = lockDirectory(U7Files::mainDir);
  if (!fd) {
    reportStartError("The game in " + shownGameDir() + " is in use by another Tarvelin (pid " +
                     lockHolder(*pidFile, dosName) + ")");
    throw ProgramExit{1};
  }
  lockFd = *fd;
  try {
    if (writeLockHolder(*pidFile, dosName)) {
      Journal::recover();  // before anything is written: a step that a crash left half done goes
      return true;
    }
  } catch (...) {
    unlockGame();
    throw;
  }
  // A game that this run cannot write is only shown: it keeps no lock that would stop a run
  // that can.
  unlockGame();
  U7Files::readOnlyGame = true;
  return false;
}

void unlockGame() {
  // Closing releases the flock; the file stays, and the next holder replaces the pid in it.
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
}

std::string shownGameDir() {
  std::string dir = U7Files::mainDir;
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  return shownName(dir);
}

namespace {
// The directory as the system finds it, or nothing when there is none.
std::optional<fs::path> realDirectory(const fs::path& dir) {
  std::error_code ec;
  fs::path real = fs::canonical(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return std::nullopt;
  return real;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string upperCopy(std::string s) {
  Uppercase(s);
  return s;
}

// True when dir is inside (or is) the directory of this DOS name.
bool inside(const fs::path& dir, const std::string& dosName) {
  const std::optional<fs::path> at = dosResolve(dosName);
  const std::optional<fs::path> real = at ? realDirectory(*at) : std::nullopt;
  if (!real) return false;
  return std::mismatch(real->begin(), real->end(), dir.begin(), dir.end()).first == real->end();
}
}  // namespace

bool isProgramFile(const fs::path& path, const std::string& gameDir) {
  const std::optional<fs::path> dir = realDirectory(path.parent_path());
  if (!dir) return false;
  const std::string name = upperCopy(path.filename().string());
  std::string gameDos = gameDir;
  if (!gameDos.empty() && gameDos.back() != '\\' && gameDos.back() != '/') gameDos += '\\';
  const std::optional<fs::path> gamePath = dosResolve(gameDos);
  const std::optional<fs::path> game = gamePath ? realDirectory(*gamePath) : std::nullopt;
  if (game && *dir == *game && (startsWith(name, "TARVELIN.") || startsWith(name, "TARVELIN-"))) return true;
  if (!gameDos.empty() && inside(*dir, gameDos + Journal::BACKUP_NAME)) return true;
  const std::optional<fs::path> work = realDirectory(".");
  return work && *dir == *work && (name == CFG_NAME || name == upperCopy(Asserts::logName));
}

std::optional<fs::path> outputTarget(const std::string& dosName) {
  std::optional<fs::path> at = dosResolve(dosName);
  if (!at) at = dosCreatePath(dosName);
  if (!at) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(*at, ec);
  return ec ? *at : real;
}

bool isProgramOutput(const std::string& dosName, const std::string& gameDir) {
  const std::optional<fs::path> target = outputTarget(dosName);
  return target && isProgramFile(*target, gameDir);
}

OwnFileRefusal::OwnFileRefusal(const std::string& dosName, Kind kind)
    : RunError(EXIT_REFUSED, "Error! " + shownName(dosName) +
                      (kind == Kind::file ? " is Tarvelin's own file: not written"
                                          : " is Tarvelin's own: nothing is written into it")) {}

void refuseProgramOutput(const std::string& dosName, OwnFileRefusal::Kind kind, const std::string& gameDir) {
  if (isProgramOutput(dosName, gameDir)) throw OwnFileRefusal(dosName, kind);
}

void claimOutput(const std::string& dosName, OwnFileRefusal::Kind kind) {
  refuseProgramOutput(dosName, kind);
  const std::optional<fs::path> target = outputTarget(dosName);
  if (!target || U7Files::mainDir.empty()) return;
  // The directory that will hold it: the nearest one that is there already (a directory that a
  // job makes is made in it).
  fs::path dir = kind == OwnFileRefusal::Kind::directory ? *target : target->parent_path();
  std::error_code ec;
  while (!dir.empty() && !fs::is_directory(dir, ec) && dir != dir.parent_path()) dir = dir.parent_path();
  const std::optional<fs::path> real = realDirectory(dir);
  if (real && inside(*real, U7Files::mainDir)) lockGame();
}

std::string programDirectory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the length comes from n. If it fails, "." goes through the
  // steps below and comes out as ".\".
  std::string dir = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(".");
  size_t cut = dir.find_last_of('/');
  dir = cut == std::string::npos ? std::string(".") : dir.substr(0, cut);
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir;
}

std::string dataDirectoryOf(const std::string& programDir) {
  const std::string bin = programDir.substr(0, programDir.size() - 1);  // without the final separator
  // A build tree keeps its data as an installation would, with the program at its top.
  const std::string built = bin + "/" + DATA_SUBDIRECTORY;
  std::error_code ec;
  if (fs::is_directory(built, ec)) return built + "\\";
  const size_t cut = bin.find_last_of('/');
  if (cut == std::string::npos) return {};
  return bin.substr(0, cut) + "/" + DATA_SUBDIRECTORY + "\\";
}

void startU7Files(const std::vector<std::string>& args, const std::optional<std::string>& gameDir) {
  conWriteLn();
  conWriteLn(std::string("** Initializing Tarvelin ") + TARVELIN_VERSION + " **");
  U7Files::tarvelinDir = programDirectory();
  U7Files::dataDir = dataDirectoryOf(U7Files::tarvelinDir);

  std::string dir;
  if (gameDir) {
    dir = *gameDir;
  } else if (auto cfg = TextFile::tryOpenRead(CFG_NAME, ONE_LINE_BYTES)) {
    cfg->readLine(dir);
    cfg->close();
  } else {
    // A directory typed is saved only once it looks like a game: a typing error would otherwise
    // stop every later start until TARVELIN.CFG is mended by hand.
    for (int tries = 1;; ++tries) {
      conWriteLn("Type the U7 directory: (e.g: C:\\SERPENT)");
      dir = conReadLine();
      std::optional<std::string> problem = gameDirProblem(dir);
      if (!problem) break;
      reportStartError(*problem);
      if (tries == PROMPT_TRIES) throw ProgramExit{1};
    }
    TextFile out = TextFile::create(CFG_NAME);
    out.writeLine(dir);
    out.close();
    conWriteLn("Directory saved in TARVELIN.CFG. Press any key");
    conReadKey();
  }
  if (!args.empty() && args[0] == "u7") dir = U7_DEFAULT_DIR;
  setmainDir(dir);
}
