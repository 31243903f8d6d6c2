#pragma once
// Shared pieces of the tests: scratch directories, a console that records what is written and
// answers from a list of lines, and generated game installations.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/Console.h"

namespace fs = std::filesystem;

// A fresh directory that is removed again; optionally the working directory while it lives.
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
  fs::path previous_;
  bool entered_;
};

// Records console output and serves typed lines and keys from a script.
class RecordingConsole : public ConsoleIO {
 public:
  RecordingConsole() { setConsole(this); }
  ~RecordingConsole() override { setConsole(nullptr); }
  void write(std::string_view text) override { out += text; }
  std::string readLine() override;
  char readKey() override;

  std::string out;
  std::vector<std::string> lines;  // answered in order by readLine
  std::string keys;                // answered in order by readKey
};

std::vector<uint8_t> readFileBytes(const fs::path& p);
// The files below a game directory by their names relative to it, the program's own TARVELIN.*
// beside STATIC and GAMEDAT (journal, backups, lock, settings) left out.
std::map<std::string, std::vector<uint8_t>> gameTree(const fs::path& game);
void writeFileBytes(const fs::path& p, const std::vector<uint8_t>& bytes);
std::string readFileText(const fs::path& p);
// A Flex archive of the given records (an empty one has offset 0), laid out as the game stores it.
void writeFlexFile(const fs::path& p, const std::vector<std::vector<uint8_t>>& records);

// A generated game installation (built once per set of arguments and kept in the build tree).
// edition "bg" or "si"; size "small" or "full". Gives the directory of the installation.
// The copy flag gives a private copy in dest that a test may change.
fs::path generatedWorld(const std::string& edition = "bg", const std::string& size = "small", int seed = 1);
void copyTree(const fs::path& from, const fs::path& to);

// Runs a shell command; gives its exit code and what it wrote (standard error included).
struct CommandRun {
  int code = -1;
  std::string out;
};
CommandRun runCommand(const std::string& cmd);

// Resets the shell's state (paths, current position, flags, failed checks, cache).
void resetShellState();

// Runs body in a child process that ends at once (as a kill would end it) at the write-side step
// of the file layer numbered crashAt (from 0), or at body's end when it takes fewer; nothing of
// the child's memory comes back. Gives the number of write-side steps that body took when it
// ran to its end, or -1 when the child was stopped at crashAt (or failed: a test failure there).
int64_t runCrashing(int64_t crashAt, const std::function<void()>& body);
