// The atlas job: DIR, the scratch site beside it, the worker processes that draw the pictures,
// the levels below them, the progress line, Ctrl+C, and the site renamed into place.
//
// The site is a directory tree of this system, not a game file: it is written with the system's
// calls relative to the scratch directory's descriptor (never following a link), and the
// pictures that are equal are hard links to one file.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "batch/Atlas.h"
#include "batch/AtlasScratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gamefiles/U7Files.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/U7Files.h"
#include "shell/Version.h"
#include "usecode/useFile.h"

namespace fs = std::filesystem;

// The page and its script (data/atlas/ of the sources, built into the program).
extern const std::string_view ATLAS_INDEX_HTML;
extern const std::string_view ATLAS_SCRIPT;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* LEAFLET_SETTING = "TARVELIN_LEAFLET";
constexpr const char* LEAFLET_DEFAULT = "/usr/share/javascript/leaflet";
constexpr const char* TILES = "tiles";
constexpr const char* POOL = "tiles/same";  // one name per distinct picture while the site is written
constexpr const char* DATA_SCRIPT = "atlas-data.js";
// What an atlas writes at the top of its directory: a directory holding the marker and nothing
// else than these is an earlier atlas.
const std::set<std::string> SITE_ENTRIES = {"index.html", "atlas.js", DATA_SCRIPT, "leaflet", TILES, ATLAS_MARKER};

constexpr int LEVELS = ATLAS_TOP_LEVEL + 1;
constexpr int REGION_PICTURES = REGION_TILES / ATLAS_TOP_TILES;  // 8 across a region at the top
constexpr int LEVEL4_PIXELS = WORLD_TILES;                       // one pixel per tile
constexpr int TOTAL_PICTURES = [] {
  int n = 0;
  for (int z = 0; z < LEVELS; ++z) {
    const int px = (WORLD_TILES * TILE_PIXELS) >> (ATLAS_TOP_LEVEL - z);
    const int across = (px + ATLAS_PICTURE - 1) / ATLAS_PICTURE;
    n += across * across;
  }
  return n;
}();
constexpr int PROGRESS_MS = 200;

volatile sig_atomic_t stopSignal = 0;
void onStopSignal(int sig) { stopSignal = sig; }

// The stop signals go to the job while it lives: Ctrl+C, SIGTERM and SIGHUP end it cleanly, and
// so does SIGPIPE, a reader of its lines that stopped reading (`| head`): it would otherwise end
// the job at its next line with the scratch site left beside DIR.
class TStopSignals {
 public:
  TStopSignals() {
    stopSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &sa, &old_[i]);
  }
  ~TStopSignals() {
    for (size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &old_[i], nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;
  static constexpr std::array<int, 4> SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  // While it lives, the stop signals wait: the steps that put the site in place finish whole.
  class Held {
   public:
    Held() {
      sigset_t set;
      sigemptyset(&set);
      for (int s : SIGNALS) sigaddset(&set, s);
      sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~Held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

   private:
    sigset_t old_;
  };

 private:
  std::array<struct sigaction, SIGNALS.size()> old_{};
};

std::string thousands(uint64_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// ---- The site's files, relative to the scratch directory

void makeDirAt(int root, const std::string& name) {
  if (::mkdirat(root, name.c_str(), 0777) != 0) atlasSystemError("make directory", name);
}

std::string readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) atlasSystemError("open", file, errno ? errno : ENOENT);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path leafletDir() {
  const char* setting = std::getenv(LEAFLET_SETTING);
  return setting && *setting ? fs::path(setting) : fs::path(LEAFLET_DEFAULT);
}

// The library's files that the page uses: its script, its style sheet and the pictures that the
// style sheet names.
bool copyLeaflet(int root, const fs::path& from) {
  std::error_code ec;
  if (!fs::is_regular_file(from / "leaflet.js", ec) || !fs::is_regular_file(from / "leaflet.css", ec)) return false;
  makeDirAt(root, "leaflet");
  writeFileAt(root, "leaflet/leaflet.js", readWholeFile(from / "leaflet.js"));
  writeFileAt(root, "leaflet/leaflet.css", readWholeFile(from / "leaflet.css"));
  makeDirAt(root, "leaflet/images");
  for (const auto& entry : fs::directory_iterator(from / "images", ec))
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      writeFileAt(root, "leaflet/images/" + entry.path().filename().string(), readWholeFile(entry.path()));
  return true;
}

// ---- Pictures

// The colours of the pictures: palette 0 as the screen shows it, 6-bit components widened.
std::array<png_color, 256> pictureColours() {
  TPalette pal;
  loadPalette(0, pal);
  const auto widen = [](uint8_t v) { return static_cast<png_byte>((v << 2) | (v >> 4)); };
  std::array<png_color, 256> c{};
  for (size_t i = 0; i < c.size(); ++i) c[i] = {widen(pal[i].red), widen(pal[i].green), widen(pal[i].blue)};
  return c;
}

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return h;
}

// Writes the pictures of the site. A picture equal to one written before (by any worker) is
// another name of that file: each distinct picture has a name in the pool while the site is
// written, by the hash of its bytes, and is linked from there after its bytes have been
// compared.
class TPictureStore {
 public:
  TPictureStore(int root, const std::array<png_color, 256>& colours) : root_(root), colours_(colours) {}

  // Picture (x, y) of level z: 256 x 256 pixels; those right of `visibleW` or below `visibleH`
  // lie outside the world and are transparent.
  void write(int z, int x, int y, std::span<const uint8_t> pixels, int visibleW = ATLAS_PICTURE,
             int visibleH = ATLAS_PICTURE) {
    const std::string png = encode(pixels, visibleW, visibleH);
    const std::string name = std::string(TILES) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" +
                             std::to_string(y) + ".png";
    const uint64_t hash = fnv1a(png);
    char pooled[64];
    std::snprintf(pooled, sizeof pooled, "%s/%016llx.png", POOL, static_cast<unsigned long long>(hash));
    if (auto known = seen_.find(hash); known != seen_.end() && known->second == png) {
      link(pooled, name);
      return;
    }
    if (::linkat(root_, pooled, root_, name.c_str(), 0) == 0) {
      if (readAt(pooled) == png) {
        seen_[hash] = png;
        return;
      }
      // Another picture with the same hash: this one is a file of its own.
      if (::unlinkat(root_, name.c_str(), 0) != 0) atlasSystemError("remove", name);
    } else if (errno != ENOENT) {
      atlasSystemError("link", name);
    } else if (writeFileAt(root_, name, png); ::linkat(root_, name.c_str(), root_, pooled, 0) == 0) {
      seen_[hash] = png;
      return;
    } else if (errno != EEXIST) {
      atlasSystemError("link", pooled);
    } else {
      // Another worker pooled the same picture meanwhile: this name becomes one of that file.
      if (readAt(pooled) == png) {
        if (::unlinkat(root_, name.c_str(), 0) != 0) atlasSystemError("remove", name);
        link(pooled, name);
        seen_[hash] = png;
      }
      return;
    }
    writeFileAt(root_, name, png);
  }

 private:
  void link(const std::string& from, const std::string& to) {
    if (::linkat(root_, from.c_str(), root_, to.c_str(), 0) != 0) atlasSystemError("link", to);
  }

  std::string readAt(const std::string& name) {
    const int fd = ::openat(root_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) atlasSystemError("open", name);
    std::string bytes;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        atlasSystemError("read", name);
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  static void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
  }
  static void pngFlush(png_structp) {}
  [[noreturn]] static void pngError(png_structp, png_const_charp message) { throw std::runtime_error(message); }
  static void pngWarning(png_structp, png_const_charp) {}

  std::string encode(std::span<const uint8_t> pixels, int visibleW, int visibleH) {
    std::vector<uint8_t> rows(pixels.begin(), pixels.end());
    std::array<png_byte, 256> alpha{};
    alpha.fill(255);
    int transparent = -1;
    if (visibleW < ATLAS_PICTURE || visibleH < ATLAS_PICTURE) {
      // Outside the world: a colour that the world's part does not use, made transparent.
      std::array<bool, 256> used{};
      for (int y = 0; y < visibleH; ++y)
        for (int x = 0; x < visibleW; ++x) used[rows[static_cast<size_t>(y) * ATLAS_PICTURE + x]] = true;
      for (int c = 255; c >= 0 && transparent < 0; --c)
        if (!used[static_cast<size_t>(c)]) transparent = c;
      if (transparent >= 0) {
        alpha[static_cast<size_t>(transparent)] = 0;
        for (int y = 0; y < ATLAS_PICTURE; ++y)
          for (int x = 0; x < ATLAS_PICTURE; ++x)
            if (x >= visibleW || y >= visibleH) rows[static_cast<size_t>(y) * ATLAS_PICTURE + x] = static_cast<uint8_t>(transparent);
      }
    }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      throw std::bad_alloc();
    }
    struct TFree {
      png_structp* p;
      png_infop* i;
      ~TFree() { png_destroy_write_struct(p, i); }
    } release{&png, &info};
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, ATLAS_PICTURE, ATLAS_PICTURE, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours_.data(), static_cast<int>(colours_.size()));
    if (transparent >= 0) png_set_tRNS(png, info, alpha.data(), transparent + 1, nullptr);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < ATLAS_PICTURE; ++y) png_write_row(png, rows.data() + static_cast<size_t>(y) * ATLAS_PICTURE);
    png_write_end(png, info);
    return out;
  }

  int root_;
  const std::array<png_color, 256>& colours_;
  std::unordered_map<uint64_t, std::string> seen_;  // pooled pictures known to be that hash's
};

// ---- Workers

// What the workers and this process share: the next region to draw, the counts for the
// progress line, the first failure, and the level of one pixel per tile.
struct TShared {
  std::atomic<int32_t> nextRegion{0};
  std::atomic<int32_t> pictures{0};
  std::atomic<int32_t> failCode{0};
  char report[512] = {};
  uint8_t level4[LEVEL4_PIXELS * LEVEL4_PIXELS];
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the workers share these counters as memory");

class TSharedMemory {
 public:
  TSharedMemory() {
    void* p = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    shared_ = new (p) TShared();
  }
  ~TSharedMemory() {
    shared_->~TShared();
    ::munmap(shared_, sizeof(TShared));
  }
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;
  TShared& operator*() const { return *shared_; }
  TShared* operator->() const { return shared_; }

 private:
  TShared* shared_;
};

// The processors this process may use: its affinity, within its cgroup's quota.
int processorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int n = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                 : static_cast<int>(std::thread::hardware_concurrency());
  std::ifstream in("/proc/self/cgroup");
  const std::string cgroup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double quota = TDumpThread::quotaProcessors(cgroup, "/sys/fs/cgroup");
  if (quota < n) n = static_cast<int>(quota);
  return std::max(n, 1);
}

struct TJobSetup {
  int root;  // the scratch directory
  uint8_t liftLimit;
  TAtlasReach reach;
  const std::array<png_color, 256>* colours;
  std::function<void()> reopenFiles;
};

// One region: its 8 x 8 pictures of the top level and the levels down to one pixel per tile,
// which goes into the shared memory.
void drawRegion(TRegionID r, const TJobSetup& job, TPictureStore& store, TShared& shared, std::vector<uint8_t>& level,
                std::vector<uint8_t>& picture) {
  const int column = r % REGIONS_PER_ROW, row = r / REGIONS_PER_ROW;
  int side = REGION_PICTURES * ATLAS_PICTURE;  // the region's pixels across at this level
  for (int py = 0; py < REGION_PICTURES; ++py)
    for (int px = 0; px < REGION_PICTURES; ++px) {
      drawAtlasPicture(column * REGION_TILES + px * ATLAS_TOP_TILES, row * REGION_TILES + py * ATLAS_TOP_TILES,
                       job.reach, picture);
      store.write(ATLAS_TOP_LEVEL, column * REGION_PICTURES + px, row * REGION_PICTURES + py, picture);
      for (int y = 0; y < ATLAS_PICTURE; ++y)
        std::memcpy(level.data() + static_cast<size_t>(py * ATLAS_PICTURE + y) * side + px * ATLAS_PICTURE,
                    picture.data() + static_cast<size_t>(y) * ATLAS_PICTURE, ATLAS_PICTURE);
      shared.pictures.fetch_add(1, std::memory_order_relaxed);
    }
  for (int z = ATLAS_TOP_LEVEL - 1; z > ATLAS_TOP_LEVEL - ATLAS_REGION_LEVELS; --z) {
    halvePicture(level.data(), side, side, side, level.data(), side / 2);  // in place: rows only shrink
    side /= 2;
    const int across = side / ATLAS_PICTURE;
    for (int py = 0; py < across; ++py)
      for (int px = 0; px < across; ++px) {
        for (int y = 0; y < ATLAS_PICTURE; ++y)
          std::memcpy(picture.data() + static_cast<size_t>(y) * ATLAS_PICTURE,
                      level.data() + static_cast<size_t>(py * ATLAS_PICTURE + y) * side + px * ATLAS_PICTURE,
                      ATLAS_PICTURE);
        store.write(z, column * across + px, row * across + py, picture);
        shared.pictures.fetch_add(1, std::memory_order_relaxed);
      }
  }
  for (int y = 0; y < REGION_TILES; ++y)
    std::memcpy(shared.level4 + static_cast<size_t>(row * REGION_TILES + y) * LEVEL4_PIXELS + column * REGION_TILES,
                level.data() + static_cast<size_t>(y) * side, REGION_TILES);
}

// A worker's life: it draws regions until none is left, and hands the failed checks of each to
// the process that forked it through its pipe. It never returns.
[[noreturn]] void workerMain(const TJobSetup& job, TShared& shared, int checksOut, pid_t parent) {
  for (int s : TStopSignals::SIGNALS) ::signal(s, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a job that dies takes its workers with it
  if (::getppid() != parent) ::_exit(1);
  int code = 0;
  try {
    if (job.reopenFiles) {
      // What the files fail of their checks was logged when this process's parent loaded them.
      TCheckLog loggedBefore;
      TKeepChecks keep(loggedBefore);
      job.reopenFiles();
    }
    Common::liftLimit = job.liftLimit;
    TPictureStore store(job.root, *job.colours);
    std::vector<uint8_t> level(static_cast<size_t>(REGION_PICTURES * ATLAS_PICTURE) * REGION_PICTURES * ATLAS_PICTURE);
    std::vector<uint8_t> picture(static_cast<size_t>(ATLAS_PICTURE) * ATLAS_PICTURE);
    for (;;) {
      const int32_t r = shared.nextRegion.fetch_add(1);
      if (r >= NB_REGIONS || shared.failCode.load() != 0) break;
      // A region's checks go back at once: a world damaged everywhere is never held whole here.
      TCheckLog checks;
      {
        TKeepChecks keep(checks);
        drawRegion(static_cast<TRegionID>(r), job, store, shared, level, picture);
      }
      const std::string packed = checks.pack();
      writeAll(checksOut, packed.data(), packed.size(), "the job's pipe");
    }
  } catch (const RunError& e) {
    code = e.code() != 0 ? e.code() : 1;
    std::snprintf(shared.report, sizeof shared.report, "%s", e.what());
  } catch (const std::bad_alloc&) {
    code = ERR_OUT_OF_MEMORY;
    std::snprintf(shared.report, sizeof shared.report, "Runtime error 203: out of memory");
  } catch (const std::exception& e) {
    code = 1;
    std::snprintf(shared.report, sizeof shared.report, "Runtime error: %s", e.what());
  }
  if (code != 0) {
    int none = 0;
    shared.failCode.compare_exchange_strong(none, code);
  }
  ::_exit(code == 0 ? 0 : 1);
}

struct TWorker {
  pid_t pid = -1;
  int checks = -1;  // the read end of its pipe
  std::string packed;  // checks that came in part
  bool running = true;
  int status = 0;
};

// Ends the workers that still run, by their ids.
void stopWorkers(std::vector<TWorker>& workers) {
  for (TWorker& w : workers)
    if (w.running) ::kill(w.pid, SIGKILL);
  for (TWorker& w : workers) {
    if (w.running) ::waitpid(w.pid, &w.status, 0);
    w.running = false;
    if (w.checks >= 0) ::close(w.checks);
    w.checks = -1;
  }
}

// The progress line: on a terminal one line written over, elsewhere a line every tenth.
class TProgress {
 public:
  TProgress() : start_(Clock::now()), terminal_(::isatty(STDOUT_FILENO) != 0) {}
  void show(int done, bool last = false) {
    const int percent = static_cast<int>(int64_t{done} * 100 / TOTAL_PICTURES);
    if (!terminal_ && !last && percent / 10 == shownTenth_) return;
    shownTenth_ = percent / 10;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string line = std::to_string(percent) + "% " + thousands(static_cast<uint64_t>(done)) + " of " +
                       thousands(TOTAL_PICTURES) + " pictures";
    if (last) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " in %.1f s", elapsed);
      line += buf;
    } else if (done > 0) {
      line += ", " + std::to_string(static_cast<int>(elapsed * (TOTAL_PICTURES - done) / done + 0.5)) + " s left";
    }
    if (terminal_) {
      const size_t width = std::max(line.size(), shownWidth_);
      shownWidth_ = line.size();
      line.resize(width, ' ');
      conWrite("\r" + line);
      if (last) conWriteLn();
    } else {
      conWriteLn(line);
    }
    conFlush();  // a pipe or a file sees each line as it comes
  }

 private:
  Clock::time_point start_;
  bool terminal_;
  int shownTenth_ = -1;
  size_t shownWidth_ = 0;
};

struct TInterrupted {};

// Runs the workers to the end; their failed checks are logged here. Throws TInterrupted after a
// stop signal, RunError after a worker's failure; the workers are ended either way.
void runWorkers(int count, const TJobSetup& job, TShared& shared, TProgress& progress) {
  std::vector<TWorker> workers;
  struct TEnd {
    std::vector<TWorker>& w;
    ~TEnd() { stopWorkers(w); }
  } end{workers};
  conFlush();  // a worker must not write what this process has buffered
  std::fflush(nullptr);
  const pid_t self = ::getpid();
  for (int i = 0; i < count; ++i) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) atlasSystemError("pipe", "the job's pipe");
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      atlasSystemError("fork", "a worker");
    }
    if (pid == 0) {
      ::close(fds[0]);
      for (const TWorker& w : workers) ::close(w.checks);
      workerMain(job, shared, fds[1], self);
    }
    ::close(fds[1]);
    workers.push_back({pid, fds[0], {}, true, 0});
  }
  for (;;) {
    if (stopSignal) throw TInterrupted{};
    std::vector<pollfd> fds;
    for (const TWorker& w : workers)
      if (w.checks >= 0) fds.push_back({w.checks, POLLIN, 0});
    if (!fds.empty() && ::poll(fds.data(), fds.size(), PROGRESS_MS) < 0 && errno != EINTR)
      atlasSystemError("poll", "the job's pipes");
    for (TWorker& w : workers) {
      const auto ready = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == w.checks; });
      if (w.checks < 0 || ready == fds.end() || (ready->revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[8192];
      const ssize_t n = ::read(w.checks, buf, sizeof buf);
      if (n > 0) {
        // The whole checks that have come are logged at once, the rest kept for the next read.
        w.packed.append(buf, static_cast<size_t>(n));
        TCheckLog checks;
        w.packed.erase(0, checks.unpack(w.packed));
        checks.replay();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(w.checks);
        w.checks = -1;
      }
    }
    bool running = false;
    for (TWorker& w : workers) {
      if (w.running && w.checks < 0 && ::waitpid(w.pid, &w.status, 0) == w.pid) w.running = false;
      running |= w.running;
    }
    if (stopSignal) throw TInterrupted{};
    if (const int code = shared.failCode.load(); code != 0) throw RunError(code, shared.report);
    for (const TWorker& w : workers)
      if (!w.running && !(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)) {
        if (WIFSIGNALED(w.status) && (WTERMSIG(w.status) == SIGINT || WTERMSIG(w.status) == SIGTERM ||
                                      WTERMSIG(w.status) == SIGHUP))
          throw TInterrupted{};  // the terminal's Ctrl+C reaches the workers too
        throw RunError(1, "Runtime error: a worker of the atlas ended abnormally (status " +
                              std::to_string(w.status) + ")");
      }
    progress.show(shared.pictures.load(std::memory_order_relaxed));
    if (!running) break;
  }
}

// The levels below one pixel per tile, from the regions' pictures: 6 x 6 pictures, 3 x 3, 2 x 2
// and one, the last two partly outside the world.
void writeLowLevels(TShared& shared, TPictureStore& store, TProgress& progress) {
  std::vector<uint8_t> level(shared.level4, shared.level4 + sizeof shared.level4);
  int side = LEVEL4_PIXELS;
  std::vector<uint8_t> picture(static_cast<size_t>(ATLAS_PICTURE) * ATLAS_PICTURE);
  for (int z = ATLAS_TOP_LEVEL - ATLAS_REGION_LEVELS; z >= 0; --z) {
    if (stopSignal) throw TInterrupted{};
    halvePicture(level.data(), side, side, side, level.data(), side / 2);
    side /= 2;
    const int across = (side + ATLAS_PICTURE - 1) / ATLAS_PICTURE;
    for (int py = 0; py < across; ++py)
      for (int px = 0; px < across; ++px) {
        std::fill(picture.begin(), picture.end(), uint8_t{0});
        const int w = std::min(ATLAS_PICTURE, side - px * ATLAS_PICTURE), h = std::min(ATLAS_PICTURE, side - py * ATLAS_PICTURE);
        for (int y = 0; y < h; ++y)
          std::memcpy(picture.data() + static_cast<size_t>(y) * ATLAS_PICTURE,
                      level.data() + static_cast<size_t>(py * ATLAS_PICTURE + y) * side + px * ATLAS_PICTURE,
                      static_cast<size_t>(w));
        store.write(z, px, py, picture, w, h);
        progress.show(shared.pictures.fetch_add(1) + 1);
      }
  }
}

void makeTileDirectories(int root) {
  makeDirAt(root, TILES);
  makeDirAt(root, POOL);
  for (int z = 0; z < LEVELS; ++z) {
    makeDirAt(root, std::string(TILES) + "/" + std::to_string(z));
    const int px = (WORLD_TILES * TILE_PIXELS) >> (ATLAS_TOP_LEVEL - z);
    const int across = (px + ATLAS_PICTURE - 1) / ATLAS_PICTURE;
    for (int x = 0; x < across; ++x) makeDirAt(root, std::string(TILES) + "/" + std::to_string(z) + "/" + std::to_string(x));
  }
}

// The bytes the site's files take on the disk, each file once however many names it has, and
// the number of its pictures' files.
uint64_t siteBytes(const fs::path& dir, size_t& pictureFiles) {
  std::set<std::pair<dev_t, ino_t>> counted;
  uint64_t bytes = 0;
  pictureFiles = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (it.depth() == 0 && it->path().filename() == ATLAS_SCRATCH_MARKER) continue;  // not part of the site
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && counted.insert({st.st_dev, st.st_ino}).second) {
      bytes += static_cast<uint64_t>(st.st_size);
      if (it->path().extension() == ".png" && it->path().string().starts_with((dir / TILES).string())) ++pictureFiles;
    }
  }
  return bytes;
}

// Puts the scratch site in DIR's place. An earlier atlas changes place with it and is removed
// with the scratch name.
void putInPlace(TScratchSite& site, const fs::path& dir, TAtlasDir kind) {
  TStopSignals::Held held;
  site.unmark();
  if (kind == TAtlasDir::earlierAtlas) {
    if (::renameat2(AT_FDCWD, site.path().c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
      site.placed(true);
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) atlasSystemError("rename", dir);
    // A file system without the exchange: the earlier atlas steps aside first.
    const fs::path aside = site.path().string() + ".old";
    if (::rename(dir.c_str(), aside.c_str()) != 0) atlasSystemError("rename", dir);
    if (::rename(site.path().c_str(), dir.c_str()) != 0) {
      const int err = errno;
      ::rename(aside.c_str(), dir.c_str());
      atlasSystemError("rename", site.path(), err);
    }
    site.placed(false);
    std::error_code ec;
    fs::remove_all(aside, ec);
    return;
  }
  // A missing DIR is made by the rename, an empty one replaced by it.
  if (::rename(site.path().c_str(), dir.c_str()) != 0) atlasSystemError("rename", site.path());
  site.placed(false);
}

std::string markerText(uint8_t liftLimit) {
  return std::string("Tarvelin ") + TARVELIN_VERSION + " wrote this world atlas of " +
         (U7Files::isSerpent ? "Serpent Isle" : "The Black Gate") + " at lift limit " + std::to_string(liftLimit) +
         ".\r\nOpen index.html in a web browser. A new atlas written here replaces this directory whole.\r\n";
}

TAtlasEnd refuse(const std::string& why) {
  conWriteLn("Error! " + why);
  return TAtlasEnd::refused;
}

// DIR is one the atlas may be written into: a new directory in an existing one, an empty
// directory or an earlier atlas.
std::optional<std::string> unacceptableDir(const fs::path& dir, TAtlasDir kind) {
  const std::string name = dir.string();
  switch (kind) {
    case TAtlasDir::missing: {
      struct stat st {};
      if (::stat(dir.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "No directory " + dir.parent_path().string() + " to write the atlas " + name + " into";
      return std::nullopt;
    }
    case TAtlasDir::empty:
    case TAtlasDir::earlierAtlas: return std::nullopt;
    case TAtlasDir::link: return name + " is a link: name the directory itself";
    case TAtlasDir::notADirectory: return name + " is no directory: name a new or empty one";
    case TAtlasDir::foreign: break;
  }
  return name + " holds files that are no atlas: name a new or empty directory, or an earlier atlas";
}

}  // namespace

TAtlasDir atlasDirKind(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? TAtlasDir::missing : TAtlasDir::foreign;
  if (S_ISLNK(st.st_mode)) return TAtlasDir::link;
  if (!S_ISDIR(st.st_mode)) return TAtlasDir::notADirectory;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return TAtlasDir::foreign;
  bool any = false, marker = false, foreign = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    any = true;
    if (!SITE_ENTRIES.contains(name)) foreign = true;
    if (name == ATLAS_MARKER) {
      struct stat m {};
      marker = ::fstatat(::dirfd(d), name.c_str(), &m, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(m.st_mode);
    }
  }
  ::closedir(d);
  if (!any) return TAtlasDir::empty;
  return marker && !foreign ? TAtlasDir::earlierAtlas : TAtlasDir::foreign;
}

TAtlasEnd writeAtlas(const TAtlasOptions& options) {
  if (options.dir.empty()) return refuse("The atlas needs a directory: name a new or empty one");
  const fs::path dir = fs::absolute(options.dir).lexically_normal();
  const fs::path target = dir.has_filename() ? dir : dir.parent_path();
  if (target == target.root_path()) return refuse("The atlas needs a directory of its own, not " + target.string());
  if (isProgramFile(target)) return refuse(target.string() + " is Tarvelin's own: nothing is written into it");
  const TAtlasDir kind = atlasDirKind(target);
  if (auto why = unacceptableDir(target, kind)) return refuse(*why);
  const fs::path leaflet = leafletDir();
  std::error_code ec;
  if (!fs::is_regular_file(leaflet / "leaflet.js", ec))
    return refuse("The map library Leaflet is not in " + leaflet.string() +
                  " (Debian package libjs-leaflet; or set " + LEAFLET_SETTING + " to its directory)");

  for (const fs::path& left : removeAbandonedScratch(target))
    conWriteLn("Removed " + left.string() + ", the scratch site that a stopped atlas left");

  TStopSignals stopSignals;
  const auto interrupted = [] {
    conWriteLn();
    conWriteLn("Interrupted: no atlas written");
    return TAtlasEnd::interrupted;
  };
  const int workers = std::min(options.workers > 0 ? options.workers : processorCount(), NB_REGIONS);
  conWriteLn("Writing the atlas into " + target.string() + " (lift limit " + std::to_string(options.liftLimit) + ", " +
             std::to_string(workers) + (workers == 1 ? " worker)" : " workers)"));
  std::optional<TScratchSite> site;
  try {
    site.emplace(target);
  } catch (const FileError& e) {
    return refuse("Cannot write the atlas beside " + target.string() + ": " + e.what());
  }
  const int root = site->root();
  const uint8_t savedLift = Common::liftLimit;
  Common::liftLimit = options.liftLimit;
  const TAtlasReach reach = atlasReach(options.liftLimit);
  Common::liftLimit = savedLift;
  try {
    writeFileAt(root, "index.html", ATLAS_INDEX_HTML);
    writeFileAt(root, "atlas.js", ATLAS_SCRIPT);
    if (!copyLeaflet(root, leaflet))
      return refuse("The map library Leaflet is not whole in " + leaflet.string());
    writeFileAt(root, DATA_SCRIPT, atlasDataScript(options.liftLimit, reach));
    makeTileDirectories(root);
  } catch (const FileError& e) {
    // The scratch site could be made but not filled: a full disk, a directory turned read-only.
    return refuse("Cannot write the atlas beside " + target.string() + ": " + e.what());
  }
  if (stopSignal) return interrupted();

  const std::array<png_color, 256> colours = pictureColours();
  TSharedMemory shared;
  TProgress progress;
  const TJobSetup job{root, options.liftLimit, reach, &colours, options.reopenFiles};
  try {
    runWorkers(workers, job, *shared, progress);
    TPictureStore store(root, colours);
    writeLowLevels(*shared, store, progress);
  } catch (const TInterrupted&) {
    return interrupted();
  }
  progress.show(shared->pictures.load(), true);
  fs::remove_all(site->path() / POOL, ec);
  writeFileAt(root, ATLAS_MARKER, markerText(options.liftLimit));
  size_t distinct = 0;
  const uint64_t bytes = siteBytes(site->path(), distinct);
  if (stopSignal) return interrupted();
  // DIR may have changed while the pictures were drawn: it is looked at again.
  const TAtlasDir now = atlasDirKind(target);
  if (now != kind && !(kind == TAtlasDir::missing && now == TAtlasDir::empty))
    return refuse(target.string() + " changed while the atlas was written: nothing written");
  putInPlace(*site, target, now);
  conWriteLn(thousands(static_cast<uint64_t>(TOTAL_PICTURES)) + " pictures in " + thousands(distinct) +
             " files, the site " + thousands((bytes + 1023) / 1024) + " KB: " + (target / "index.html").string());
  return TAtlasEnd::written;
}
