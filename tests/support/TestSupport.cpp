/*
 * Gives the tests their surroundings: temporary directories, a console that answers from queues,
 * generated game worlds, file and process helpers, and a reset of the shell's global state. A
 * world is generated once under the build directory, behind a file lock, and then shared by the
 * test programs, so a test that changes a game must work on a copy made with copyTree. Since the
 * working directory moves to a scratch directory before main, relative paths in the tests resolve
 * there.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

TempDir::TempDir(bool enter) : entered_(enter) {
  std::string tmpl = (fs::temp_directory_path() / "tarvelin-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (enter) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before deleting it. Errors go into ec because a destructor must not
  // throw.
  if (entered_) fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

namespace {
// Every test program works in a scratch directory of its own from its start to its end, wherever
// it was started: what the program under test writes into its working directory (TARVELIN.LOG,
// TARVELIN.CFG, shots) lands there, never in the checkout or beside another test program.
struct ScratchWorkingDirectory {
  TempDir dir{true};
};
// Built before main, so a fixture's TempDir{true} records this directory as the previous one and
// returns to it.
const ScratchWorkingDirectory scratchWorkingDirectory;
}  // namespace

std::string RecordingConsole::readLine() {
  if (lines.empty()) return {};
  std::string l = lines.front();
  lines.erase(lines.begin());
  return l;
}

char RecordingConsole::readKey() {
  // Out of keys, Enter is the answer, so an unexpected prompt cannot hang a test.
  if (keys.empty()) return '\r';
  char c = keys.front();
  keys.erase(keys.begin());
  return c;
}

std::vector<uint8_t> readFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string readFileText(const fs::path& p) {
  auto b = readFileBytes(p);
  return {b.begin(), b.end()};
}

// Lays out a 128-byte header, a table of 8-byte entries (offset, length) and the records back to
// back. Records of 3 and 5 bytes start at 128 + 16 = 144 and at 147, and the file ends at 152.
void writeFlexFile(const fs::path& p, const std::vector<std::vector<uint8_t>>& records) {
  constexpr uint32_t HEADER = 128, MAGIC = 0xFFFF1A00, D1 = 204, ENTRY = 8;
  constexpr size_t MAGIC_AT = 80, COUNT_AT = 84, D1_AT = 88;
  size_t total = HEADER + ENTRY * records.size();
  for (const auto& r : records) total += r.size();
  std::vector<uint8_t> out(total, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(MAGIC_AT, MAGIC);
  put32(COUNT_AT, static_cast<uint32_t>(records.size()));
  put32(D1_AT, D1);
  size_t at = HEADER + ENTRY * records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    // An empty record gets offset 0 and length 0 and takes no room, so the next one starts where
    // it would have.
    put32(HEADER + ENTRY * i, records[i].empty() ? 0 : static_cast<uint32_t>(at));
    put32(HEADER + ENTRY * i + 4, static_cast<uint32_t>(records[i].size()));
    std::copy(records[i].begin(), records[i].end(), out.begin() + static_cast<long>(at));
    at += records[i].size();
  }
  writeFileBytes(p, out);
}

// A kept world is good while it is newer than the generator that wrote it.
static bool worldIsCurrent(const fs::path& dir) {
  std::error_code ec;
  auto made = fs::last_write_time(dir / ".complete", ec);
  if (ec) return false;
  auto generator = fs::last_write_time(fs::path(TARVELIN_BUILD_DIR) / "tarvelin-mkworld", ec);
  // If the generator's time cannot be read, the finished world is kept.
  return ec || made >= generator;
}

fs::path generatedWorld(const std::string& edition, const std::string& size, int seed) {
  fs::path dir = fs::path(TARVELIN_BUILD_DIR) / "test-worlds" / (edition + "-" + size + "-" + std::to_string(seed));
  if (worldIsCurrent(dir)) return dir;
  // Tests run in parallel processes: one generates, the others wait for it.
  fs::create_directories(dir.parent_path());
  // The lock file lies beside the world, not in it, because the directory is removed below while
  // the lock is held.
  int lock = ::open((dir.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir.string());
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  // Another process may have finished this world while this one waited for the lock.
  if (worldIsCurrent(dir)) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string cmd = std::string(TARVELIN_BUILD_DIR) + "/tarvelin-mkworld '" + dir.string() + "' --edition " + edition +
                    " --size " + size + " --seed " + std::to_string(seed) + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("world generator failed: " + cmd);
  // Written last, so a generation that broke off leaves no mark and is redone.
  std::ofstream(dir / ".complete") << "ok";
  return dir;
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The mark belongs to the shared world; left in a copy, it would turn up in gameTree.
  fs::remove(to / ".complete");
}

CommandRun runCommand(const std::string& cmd) {
  CommandRun run;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) run.out.append(buf, n);
  int status = ::pclose(p);
  // A code of -1 means the command's shell did not exit normally.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::map<std::string, std::vector<uint8_t>> gameTree(const fs::path& game) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(game)) {
    const std::string rel = fs::relative(e.path(), game).string();
    // The test is on the relative path, so TARVELIN.* is left out only at the game's top level.
    if (e.is_regular_file() && rel.rfind("TARVELIN.", 0) != 0) out[rel] = readFileBytes(e.path());
  }
  return out;
}

// Runs body in a forked child, so its changes to memory are lost and its changes to files stay.
// Gives the write steps body took, -1 if the child died, threw or could not report, or -2 without
// a pipe.
int64_t runCrashing(int64_t crashAt, const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return -2;
  // Emptied before the fork, or the child would hold a copy of the parent's pending output.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    int code = 0;
    try {
      const uint64_t start = DosFiles::writeSteps();
      DosFiles::crashAfter = crashAt;
      body();
      DosFiles::crashAfter = -1;
      const int64_t taken = static_cast<int64_t>(DosFiles::writeSteps() - start);
      if (::write(fds[1], &taken, sizeof taken) != sizeof taken) code = 3;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so a child that dies silently makes read return 0
  // instead of waiting forever.
  int64_t taken = -1;
  const bool told = ::read(fds[0], &taken, sizeof taken) == sizeof taken;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return taken;
}

// Covers the shell layer only; resetGameModules calls this first and then resets the game modules.
void resetShellState() {
  Asserts::reset();
  Common::reset();
  U7Files::reset();
  Cache::reset();
  DosFiles::reset();
  Journal::reset();
}
