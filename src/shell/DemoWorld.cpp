#include "shell/DemoWorld.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "MkWorld.h"
#include "shell/Asserts.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_DEMO = 1;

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

}  // namespace

std::string defaultDemoDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return (fs::path(data) / "tarvelin" / "demo").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".local" / "share" / "tarvelin" / "demo").string();
  demoError("no place for the demo world: neither XDG_DATA_HOME nor HOME is set (give --demo DIR)");
}

std::string prepareDemoWorld(const std::string& where) {
  fs::path dir = where.empty() ? fs::path(defaultDemoDir()) : fs::path(where);
  if (mkworld::isGeneratedWorld(dir)) return dir.string();
  std::error_code ec;
  if (fs::exists(dir, ec) && !isEmptyDirectory(dir))
    demoError(dir.string() + " holds files of its own; the demo world goes into a new or empty directory");
  std::printf("Generating the demo world in %s\n", dir.string().c_str());
  std::fflush(stdout);
  fs::path tmp = generateBeside(dir);
  fs::remove(dir, ec);  // an empty directory that was there
  fs::rename(tmp, dir, ec);
  if (ec) {
    fs::remove_all(tmp, ec);
    demoError("cannot move the demo world to " + dir.string());
  }
  return dir.string();
}
