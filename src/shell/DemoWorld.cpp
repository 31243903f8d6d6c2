#include "shell/DemoWorld.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "MkWorld.h"
#include "shell/Asserts.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_DEMO = 1;
const fs::path GAMEDAT = "GAMEDAT";

[[noreturn]] void demoError(const std::string& why) { throw RunError(EXIT_DEMO, "tarvelin: " + why); }

bool isEmptyDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec);
}

fs::path generateBeside(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  std::string tmpl = dir.string() + ".partial-XXXXXX";
  if (!::mkdtemp(tmpl.data())) demoError("cannot create a directory beside " + dir.string());
  fs::path tmp = tmpl;
  try {
    mkworld::WorldOptions opt;  // The Black Gate, full size, seed 1
    mkworld::generateWorld(tmp, opt);
  } catch (const std::exception& e) {
    fs::remove_all(tmp, ec);
    demoError(std::string("cannot generate the demo world: ") + e.what());
  }
  return tmp;
}

// The place as a full path that ends in the directory's own name: "demo/", "demo/." and
// "./demo" all name demo, so that the world is generated beside it and not inside it.
fs::path demoPlace(const std::string& where) {
  fs::path dir = where.empty() ? fs::path(defaultDemoDir()) : fs::path(where);
  std::error_code ec;
  fs::path full = fs::absolute(dir, ec);
  dir = (ec ? dir : full).lexically_normal();
  if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
  return dir;
}

// Moves the finished world from tmp to dir. A directory that is already there (empty) stays the
// same directory, with its permissions, the links to it and whoever stands in it: the world's
// entries move into it, GAMEDAT last, since its IDENTITY marks a complete world.
void placeWorld(const fs::path& tmp, const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::rename(tmp, dir, ec);
  } else {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(tmp, ec)) entries.push_back(e.path().filename());
    std::stable_partition(entries.begin(), entries.end(), [](const fs::path& n) { return n != GAMEDAT; });
    std::vector<fs::path> moved;
    for (const fs::path& name : entries) {
      if (ec) break;
      fs::rename(tmp / name, dir / name, ec);
      if (!ec) moved.push_back(dir / name);
    }
    if (ec) {
      std::error_code ignored;
      for (const fs::path& m : moved) fs::remove_all(m, ignored);
    } else {
      fs::remove(tmp, ec);
    }
  }
  if (ec) {
    std::error_code ignored;
    fs::remove_all(tmp, ignored);
    demoError("cannot move the demo world to " + dir.string());
  }
}

}  // namespace

std::string defaultDemoDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return (fs::path(data) / "tarvelin" / "demo").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".local" / "share" / "tarvelin" / "demo").string();
  demoError("no place for the demo world: neither XDG_DATA_HOME nor HOME is set (give --demo DIR)");
}

std::string prepareDemoWorld(const std::string& where) {
  fs::path dir = demoPlace(where);
  if (mkworld::isGeneratedWorld(dir)) return dir.string();
  std::error_code ec;
  if (fs::exists(dir, ec) && !isEmptyDirectory(dir))
    demoError(dir.string() + " holds files of its own; the demo world goes into a new or empty directory");
  std::printf("Generating the demo world in %s\n", dir.string().c_str());
  std::fflush(stdout);
  placeWorld(generateBeside(dir), dir);
  return dir.string();
}
