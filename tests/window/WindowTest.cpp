// The real window on a real X server: a private virtual display (Xvfb, with the openbox window
// manager as a desktop has one), the program started on the demo world, driven by key presses
// and clicks through the X server (xdotool), and the window's pixels read back and compared with
// the headless shots of the same steps, scaled by the window's factor.
//
// Pixels that may differ: those of the palette's cycling colours (the two runs are at different
// moments of the cycle), the drawn pointer's square, and in the game view a few animated items.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "gamefiles/U7Files.h"
#include "graphics/Shots.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

// Last: the X headers define short macro names (None, Status, Bool) that the others would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int DISPLAY_W = 1280, DISPLAY_H = 800;
constexpr int SCALE = 2;
constexpr auto SETTLE_LIMIT = 30s;  // how long a screen may take to show, on a loaded machine

bool onPath(const std::string& tool) { return runCommand("command -v " + tool + " >/dev/null 2>&1").code == 0; }

// A process of this test: started with fork and exec, ended by its id.
class Child {
 public:
  // Standard error goes to errorFile when one is named (a pipe's end that the child is to write
  // stays open: the child inherits every descriptor).
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& cwd,
        const fs::path& errorFile = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that crashes leaves no server behind
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(errorFile.empty() ? devnull : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code once the process has ended within the limit; nothing when it still runs.
  std::optional<int> exitCode(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// A picture as 0xRRGGBB pixels.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// The virtual display with its window manager.
class Desktop {
 public:
  Desktop() {
    if (!onPath("Xvfb")) {
      why_ = "Xvfb is not installed (tools/install-packages installs it)";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             std::to_string(DISPLAY_W) + "x" + std::to_string(DISPLAY_H) + "x24",
                                             "-nolisten", "tcp"},
                    std::map<std::string, std::string>{}, fs::path());
    ::close(fds[1]);
    // Xvfb writes the number of the display it took once it listens.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb could not start an X server";
      return;
    }
    display_ = ":" + number;
    x_ = XOpenDisplay(display_.c_str());
    // A request on a window that is gone or partly off the screen fails: the caller sees an
    // empty picture instead of the test ending.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!x_) {
      why_ = "no connection to the X server " + display_;
      return;
    }
    if (onPath("openbox")) wm_.emplace(std::vector<std::string>{"openbox"}, env(), fs::path());
    std::this_thread::sleep_for(300ms);  // the window manager takes the screen
  }
  ~Desktop() {
    if (x_) XCloseDisplay(x_);
  }
  const std::string& unavailable() const { return why_; }
  bool hasWindowManager() const { return wm_.has_value(); }
  std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}, {"SDL_VIDEODRIVER", "x11"}}; }

  // xdotool with these arguments on this display; gives its output.
  std::string xdotool(const std::string& args) {
    CommandRun r = runCommand("DISPLAY=" + display_ + " xdotool " + args + " 2>&1");
    return r.out;
  }

  // The top-level window whose title begins with "Tarvelin", once it is shown and stays: SDL
  // may replace the window it first made when the renderer starts.
  Window findWindow(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    Window last = 0;
    while (Clock::now() < end) {
      std::string out = xdotool("search --onlyvisible --name '^Tarvelin'");
      const Window found = static_cast<Window>(std::strtoul(out.c_str(), nullptr, 10));
      XWindowAttributes a{};
      if (found && found == last && XGetWindowAttributes(x_, found, &a) && a.map_state == IsViewable) return found;
      last = found;
      std::this_thread::sleep_for(200ms);
    }
    return 0;
  }
  std::string title(Window w) {
    std::string out = xdotool("getwindowname " + std::to_string(w));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Window coordinates on the whole display (xdotool's own reckoning misses the frame of the
  // window manager).
  void onDisplay(Window w, int x, int y, int& dx, int& dy) {
    Window child;
    XTranslateCoordinates(x_, w, DefaultRootWindow(x_), x, y, &dx, &dy, &child);
  }
  // Whether the pointer image that the server shows now has a pixel that is not transparent.
  bool systemPointerShows() {
    XFixesCursorImage* image = XFixesGetCursorImage(x_);
    if (!image) return true;
    bool seen = false;
    for (int i = 0; i < image->width * image->height; ++i) seen = seen || (image->pixels[i] >> 24) != 0;
    XFree(image);
    return seen;
  }
  void size(Window w, int& width, int& height) {
    XWindowAttributes a{};
    XGetWindowAttributes(x_, w, &a);
    width = a.width;
    height = a.height;
  }
  Picture grab(Window w) {
    Picture p;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x_, w, &a)) return p;
    XImage* img = XGetImage(x_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return p;
    p.w = a.width;
    p.h = a.height;
    p.px.resize(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) p.px[static_cast<size_t>(y) * p.w + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // What the window manager sends when the user closes the window.
  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &e);
    XFlush(x_);
  }

 private:
  std::string why_;
  std::optional<Child> server_, wm_;
  std::string display_;
  Display* x_ = nullptr;
};

// The demo world, the headless shots of the steps, and the palette's cycling colours.
class WindowRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir();
    demo_ = home_->path() / "demo";
    std::string repeatSteps = "move 100 100\nwait 2\nclick left 100 100\n";
    for (int k = 1; k <= REPEAT_SHOTS; ++k)
      repeatSteps += "key Right\nmove 60 60\nwait 1\nshot right" + std::to_string(k) + "\n";
    // The undo steps come last: they end with the world's files as they were.
    for (const auto& [name, steps] : {std::pair<const char*, std::string>{"steps", STEPS},
                                      {"fieldSteps", FIELD_STEPS}, {"repeatSteps", repeatSteps},
                                      {"pickSteps", PICK_STEPS}, {"areaSteps", AREA_STEPS},
                                      {"undoSteps", UNDO_STEPS}}) {
      std::ofstream(home_->path() / name) << steps;
      CommandRun r = runCommand("cd " + home_->str() + " && " + std::string(TARVELIN_BINARY) + " --demo " +
                                demo_.string() + " --script " + (home_->path() / name).string() + " --shots " +
                                (home_->path() / "shots").string() + " >/dev/null 2>&1");
      ASSERT_EQ(r.code, 0) << "the headless run of the " << name;
    }
    setmainDir(demo_.string());
    TPalette pal;
    loadPalette(0, pal);
    auto c8 = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    for (int i = CYCLING_FIRST; i <= CYCLING_LAST; ++i)
      cycling_.insert(c8(pal[i].red) << 16 | c8(pal[i].green) << 8 | c8(pal[i].blue));
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    if (!desktop.unavailable().empty()) GTEST_SKIP() << "No X server for the window test: " << desktop.unavailable();
    ASSERT_TRUE(onPath("xdotool")) << "xdotool is not installed (tools/install-packages installs it)";
    ASSERT_TRUE(desktop.hasWindowManager()) << "openbox is not installed (tools/install-packages installs it)";
  }

  static Picture shot(const std::string& name) {
    Picture p;
    p.px = readPng(home_->path() / "shots" / (name + ".png"), p.w, p.h);
    return p;
  }

  std::unique_ptr<Child> start(const std::vector<std::string>& options) {
    std::vector<std::string> argv{TARVELIN_BINARY, "--demo", demo_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    auto env = desktop.env();
    // In a sanitizer build the X and D-Bus libraries that SDL loads and unloads again leave
    // blocks behind at exit, which the leak check would turn into exit code 1.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    return std::make_unique<Child>(argv, env, home_->path(), home_->path() / "stderr");
  }

  // Pixels of the window that neither the shot scaled by k at (left, top) nor its borders
  // explain, outside the pointer's square around (px, py) in screen pixels.
  static long unexplained(const Picture& win, const Picture& ref, int k, int left, int top, int px, int py) {
    long bad = 0;
    for (int y = 0; y < win.h; ++y)
      for (int x = 0; x < win.w; ++x) {
        const int sx = (x - left) / k, sy = (y - top) / k;
        const bool inside = x >= left && y >= top && sx < ref.w && sy < ref.h;
        const uint32_t want = inside ? ref.at(sx, sy) : 0, got = win.at(x, y);
        if (got == want || (cycling_.count(got) && cycling_.count(want))) continue;
        if (inside && std::abs(sx - px) <= POINTER_REACH && std::abs(sy - py) <= POINTER_REACH) continue;
        ++bad;
      }
    return bad;
  }

  // Points at screen pixel (px, py) and waits until the window shows the shot (up to `allowed`
  // pixels astray); writes what it showed last into the build tree when it never does. The
  // pointer is put there again on every look, since the program may move it (as it does on
  // entering a screen) and the window manager may still be placing the window.
  void expectShows(Window w, const std::string& name, int px, int py, long allowed = 0,
                   std::chrono::milliseconds limit = SETTLE_LIMIT) {
    const Picture ref = shot(name);
    const auto end = Clock::now() + limit;
    Picture win;
    long bad = -1;
    while (Clock::now() < end) {
      int ww = 0, wh = 0;
      desktop.size(w, ww, wh);
      const int k0 = std::max(1, std::min(ww / ref.w, wh / ref.h));
      pointTo(w, px, py, k0, (ww - k0 * ref.w) / 2, (wh - k0 * ref.h) / 2);
      std::this_thread::sleep_for(50ms);
      win = desktop.grab(w);
      int k = std::min(win.w / ref.w, win.h / ref.h);
      if (k >= 1) {
        bad = unexplained(win, ref, k, (win.w - k * ref.w) / 2, (win.h - k * ref.h) / 2, px, py);
        if (bad <= allowed) return;
      }
      std::this_thread::sleep_for(100ms);
    }
    const fs::path actual = fs::path(TARVELIN_BUILD_DIR) / ("window-" + name + "-actual.png");
    if (win.w > 0) writePng(actual, win.px.data(), win.w, win.h);
    ADD_FAILURE() << "the window never showed the shot " << name << " (" << bad << " pixels astray; it showed "
                  << actual.string() << ")";
  }

  // Moves the pointer to screen pixel (x, y) of a picture scaled by k at (left, top).
  void pointTo(Window w, int x, int y, int k = SCALE, int left = 0, int top = 0) {
    int dx = 0, dy = 0;
    desktop.onDisplay(w, left + x * k + k / 2, top + y * k + k / 2, dx, dy);
    desktop.xdotool("mousemove " + std::to_string(dx) + " " + std::to_string(dy));
  }
  void key(Window w, const std::string& keys) { desktop.xdotool("key --window " + std::to_string(w) + " " + keys); }
  void click(Window w, int button) { desktop.xdotool("click --window " + std::to_string(w) + " " + std::to_string(button)); }

  // The bytes of the game's files (the lock beside them names the run that holds it).
  static std::vector<uint8_t> gameFiles() {
    std::vector<uint8_t> all;
    for (const auto& e : fs::recursive_directory_iterator(demo_))
      if (e.is_regular_file() && e.path().parent_path() != demo_) {
        auto bytes = readFileBytes(e.path());
        all.insert(all.end(), bytes.begin(), bytes.end());
      }
    return all;
  }

  // The number of Right presses, a multiple of stride up to REPEAT_SHOTS, after which the
  // zoomed map stands where the window shows it (the pointer on (60, 60)); 0 when none fits.
  int pressesShown(Window w, int stride) {
    const auto end = Clock::now() + SETTLE_LIMIT;
    while (Clock::now() < end) {
      pointTo(w, 60, 60);
      std::this_thread::sleep_for(100ms);
      const Picture win = desktop.grab(w);
      for (int k = stride; k <= REPEAT_SHOTS; k += stride)
        if (unexplained(win, shot("right" + std::to_string(k)), SCALE, 0, 0, 60, 60) == 0) return k;
    }
    return 0;
  }
  // The program on the zoomed map of the steps.
  Window startOnZoomedMap(std::unique_ptr<Child>& program) {
    program = start({"--scale", std::to_string(SCALE)});
    const Window w = desktop.findWindow(20s);
    if (!w) return 0;
    expectShows(w, "map", 100, 100);
    click(w, 1);
    expectShows(w, "zoomed", 60, 60);
    return w;
  }

  // The program in the edit view, from the zoomed map of the steps through the game view.
  Window startOnEditView(std::unique_ptr<Child>& program) {
    const Window w = startOnZoomedMap(program);
    if (!w) return 0;
    key(w, "shift+equal");
    expectShows(w, "game", 40, 40, 200 * 200 / 50);  // animated items may stand at another frame
    key(w, "F5");
    return w;
  }

  // The steps, as the headless run takes them; the window test gives the same input.
  static constexpr const char* STEPS =
      "move 100 100\nwait 2\nshot map\n"
      "click left 100 100\nmove 60 60\nwait 2\nshot zoomed\n"
      "key +\nmove 40 40\nwait 2\nshot game\n"
      "key F5\nmove 40 40\nwait 2\nshot editView\n"
      "key F6\nmove 60 60\nwait 2\nshot chunkEditor\n"
      "key F6\nmove 40 40\nwait 2\nshot editViewAgain\n"
      "key F5\nkey -\nmove 60 60\nwait 2\nshot zoomedAgain\n"
      "key F1\nshot keys\nkey x\n"
      "key F6\nmove 60 60\nwait 2\nshot editor\n"
      "key S\nmove 60 60\nwait 2\nshot shapes\n"
      "click right 60 60\nmove 60 60\nwait 2\nshot editorAgain\n"
      "key F6\nmove 60 60\nwait 2\nshot back\n"
      "key Esc\n";
  // In the edit view, an item added, then Ctrl+Z and Ctrl+Y at once; the last Ctrl+Z takes the
  // item back again for the runs after.
  static constexpr const char* UNDO_STEPS =
      "move 100 100\nwait 2\nclick left 100 100\nmove 60 60\nwait 2\nkey +\nkey F5\nmove 40 40\nwait 2\n"
      "key F10\nkey Enter\nhold ctrl\nclick left 40 40\nfree ctrl\nmove 40 40\nwait 2\nshot added\n"
      "key Ctrl+Z\nkey Ctrl+Y\nshot redone\nkey Ctrl+Z\nkey Esc\n";
  // Into the first field of the shape attributes editor, a digit typed; the script ends there.
  static constexpr const char* FIELD_STEPS = "move 100 100\nwait 2\nkey S\nkey F6\nkey m\ntype 9\nshot field\n";
  // Into the edit view, then Shift and a click on the picture at (PICK_X, PICK_Y).
  static constexpr int PICK_X = 100, PICK_Y = 100;
  static constexpr const char* PICK_STEPS =
      "move 100 100\nwait 2\nclick left 100 100\nmove 60 60\nwait 2\nkey +\nmove 40 40\nwait 2\n"
      "key F5\nmove 100 100\nwait 2\nshot beforePick\n"
      "hold shift\nclick left 100 100\nfree shift\nwait 2\nshot picked\nkey Esc\n";
  // Into the edit view, then an area marked with A at two corners.
  static constexpr const char* AREA_STEPS =
      "move 100 100\nwait 2\nclick left 100 100\nmove 60 60\nwait 2\nkey +\nmove 40 40\nwait 2\n"
      "key F5\nmove 60 60\nwait 2\nkey a\nmove 130 120\nwait 2\nkey a\nmove 130 120\nwait 2\nshot areaMarked\nkey Esc\n";
  // The zoomed map after 1, 2, ... presses of Right, for a key held down.
  static constexpr int REPEAT_SHOTS = 60;
  static constexpr int CYCLING_FIRST = 224, CYCLING_LAST = 254;
  static constexpr int POINTER_REACH = 16;

  static inline TempDir* home_ = nullptr;
  static inline fs::path demo_;
  static inline std::set<uint32_t> cycling_;
  Desktop desktop;
};

TEST_F(WindowRun, TheStepsShowWhatTheHeadlessRunShowsAndEscEndsWithCodeZero) {
  auto program = start({"--scale", std::to_string(SCALE)});
  const Window w = desktop.findWindow(20s);
  ASSERT_NE(w, 0u) << "no window";
  EXPECT_EQ(desktop.title(w), "Tarvelin - " + demo_.string());
  int width = 0, height = 0;
  desktop.size(w, width, height);
  EXPECT_EQ(width, 320 * SCALE);
  EXPECT_EQ(height, 200 * SCALE);

  pointTo(w, 100, 100);
  expectShows(w, "map", 100, 100);
  click(w, 1);
  expectShows(w, "zoomed", 60, 60);
  key(w, "shift+equal");  // "+" as the keyboard's layout types it
  const long animated = 200 * 200 / 50;  // animated items may stand at another frame
  expectShows(w, "game", 40, 40, animated);
  key(w, "F5");
  expectShows(w, "editView", 40, 40, animated);
  key(w, "F6");
  expectShows(w, "chunkEditor", 60, 60);
  key(w, "F6");
  expectShows(w, "editViewAgain", 40, 40, animated);
  key(w, "F5");
  key(w, "KP_Subtract");  // the keypad's minus is "-"
  expectShows(w, "zoomedAgain", 60, 60);
  key(w, "F1");
  expectShows(w, "keys", 60, 60);
  key(w, "x");  // closes the list and does nothing else
  expectShows(w, "zoomedAgain", 60, 60);
  key(w, "F6");
  expectShows(w, "editor", 60, 60);
  key(w, "S");
  expectShows(w, "shapes", 60, 60);
  click(w, 3);
  expectShows(w, "editorAgain", 60, 60);

  // Resized, the picture takes the largest whole factor that fits, centred on black.
  desktop.xdotool("windowsize " + std::to_string(w) + " 1000 700");
  int width3 = 0, height3 = 0;
  const auto resized = Clock::now() + 5s;
  do {
    std::this_thread::sleep_for(50ms);
    desktop.size(w, width3, height3);
  } while ((width3 != 1000 || height3 != 700) && Clock::now() < resized);
  EXPECT_EQ(width3, 1000);
  expectShows(w, "editorAgain", 60, 60);  // at three times the picture, 20 and 50 pixels of border
  desktop.xdotool("windowsize " + std::to_string(w) + " " + std::to_string(320 * SCALE) + " " +
                  std::to_string(200 * SCALE));
  key(w, "F6");
  expectShows(w, "back", 60, 60);

  // F12 saves the picture in the working directory and says so in the title, not on the screen.
  key(w, "F12");
  const std::string notice = "Tarvelin - " + demo_.string() + " - Saved TARVELIN-0001.PNG";
  const auto saved = Clock::now() + 5s;
  std::string title;
  while ((title = desktop.title(w)) != notice && Clock::now() < saved) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(title, notice);
  Picture f12;
  f12.px = readPng(home_->path() / "TARVELIN-0001.PNG", f12.w, f12.h);
  EXPECT_EQ(unexplained(f12, shot("back"), 1, 0, 0, 60, 60), 0);
  expectShows(w, "back", 60, 60);

  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
  fs::remove(home_->path() / "TARVELIN-0001.PNG");
}

// Shift held in the window while the left button clicks an item's picture: the pointer jumps to
// the item's foot tile and its entry is selected, as in the headless run.
TEST_F(WindowRun, ShiftAndAClickOnAPicturePickTheItemAsTheHeadlessRunDoes) {
  // The headless run: the tile under the pointer before, the foot tile listed after.
  const std::string before = readFileText(home_->path() / "shots" / "beforePick.txt");
  const std::string picked = readFileText(home_->path() / "shots" / "picked.txt");
  ASSERT_EQ(picked.substr(41 * 20 + 26, 6), "Shape=")
      << "the headless run picked no item at (PICK_X, PICK_Y): the demo world has changed there, choose a pixel of a picture";
  auto tileOf = [](const std::string& text) {
    const std::string row = text.substr(41 * 24 + 26, 14);  // "X=601  Y=5FF  "
    return std::make_pair(std::stoi(row.substr(2, 3), nullptr, 16), std::stoi(row.substr(9, 3), nullptr, 16));
  };
  const auto [bx, by] = tileOf(before);
  const auto [fx, fy] = tileOf(picked);
  const int footX = fx - (bx - PICK_X / 8), footY = fy - (by - PICK_Y / 8);  // in the work area

  std::unique_ptr<Child> program;
  const Window w = startOnEditView(program);
  ASSERT_NE(w, 0u) << "no window";
  expectShows(w, "beforePick", PICK_X, PICK_Y);
  // Shift is held through the keyboard of the X server (a key sent to the window alone changes
  // no modifier state), and let go only once the window has shown what the click did: the
  // program reads the modifier when it takes the click, which a loaded machine may delay.
  desktop.xdotool("windowactivate --sync " + std::to_string(w));
  desktop.xdotool("keydown shift");
  std::this_thread::sleep_for(100ms);
  desktop.xdotool("click 1");

  // The program has put the system pointer on the foot: the window shows the headless pick around it.
  const Picture ref = shot("picked");
  const auto end = Clock::now() + SETTLE_LIMIT;
  int px = -1, py = -1;
  long bad = -1;
  Picture win;
  while (Clock::now() < end && bad != 0) {
    std::this_thread::sleep_for(100ms);
    int ox = 0, oy = 0;
    desktop.onDisplay(w, 0, 0, ox, oy);
    int mx = 0, my = 0;
    std::sscanf(desktop.xdotool("getmouselocation").c_str(), "x:%d y:%d", &mx, &my);
    px = (mx - ox) / SCALE;
    py = (my - oy) / SCALE;
    win = desktop.grab(w);
    bad = unexplained(win, ref, SCALE, 0, 0, px, py);
  }
  desktop.xdotool("keyup shift");
  const fs::path actual = fs::path(TARVELIN_BUILD_DIR) / "window-picked-actual.png";
  if (bad != 0 && win.w > 0) writePng(actual, win.px.data(), win.w, win.h);
  EXPECT_EQ(bad, 0) << "the window never showed the pick of the headless run (it showed " << actual.string() << ")";
  EXPECT_EQ(px / 8, footX) << "the pointer on the foot tile";
  EXPECT_EQ(py / 8, footY);
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

// An area marked in the edit view is outlined in the window as in the headless run, with its
// count in the side panel.
TEST_F(WindowRun, AnAreaMarkedInTheEditViewIsOutlinedAsTheHeadlessRunOutlinesIt) {
  const std::string marked = readFileText(home_->path() / "shots" / "areaMarked.txt");
  ASSERT_EQ(marked.substr(41 * 22 + 26, 5), "Area:") << "the headless run marked an area";
  std::unique_ptr<Child> program;
  const Window w = startOnEditView(program);
  ASSERT_NE(w, 0u) << "no window";
  pointTo(w, 60, 60);
  std::this_thread::sleep_for(200ms);
  key(w, "a");
  pointTo(w, 130, 120);
  std::this_thread::sleep_for(200ms);
  key(w, "a");
  expectShows(w, "areaMarked", 130, 120);
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

TEST_F(WindowRun, FullScreenFillsTheDisplayAndAltEnterSwitchesBack) {
  auto program = start({"--fullscreen"});
  const Window w = desktop.findWindow(20s);
  ASSERT_NE(w, 0u) << "no window";
  int width = 0, height = 0;
  desktop.size(w, width, height);
  // The window manager may map the window first and make it fill the display a moment later.
  for (const auto until = Clock::now() + 5s; Clock::now() < until && width != DISPLAY_W;) {
    std::this_thread::sleep_for(50ms);
    desktop.size(w, width, height);
  }
  EXPECT_EQ(width, DISPLAY_W);
  EXPECT_EQ(height, DISPLAY_H);
  pointTo(w, 100, 100, 4);  // 1280 x 800 is four times the picture: no border
  expectShows(w, "map", 100, 100);
  key(w, "alt+Return");
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end && width == DISPLAY_W) {
    std::this_thread::sleep_for(50ms);
    desktop.size(w, width, height);
  }
  EXPECT_EQ(width, 320 * 3) << "back to the window of the default scale";
  EXPECT_EQ(height, 200 * 3);
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0) << "Alt+Enter was no Enter for the map";
}

TEST_F(WindowRun, ClosingTheWindowEndsTheProgramWithCodeZeroAlsoInAPromptOrAFieldEdit) {
  const std::vector<uint8_t> before = gameFiles();
  for (const char* where : {"on the map", "in the teleport prompt", "in a field edit"}) {
    auto program = start({"--scale", std::to_string(SCALE)});
    const Window w = desktop.findWindow(20s);
    ASSERT_NE(w, 0u) << "no window";
    expectShows(w, "map", 100, 100);
    if (where[3] == 't') {
      key(w, "t");
      desktop.xdotool("type --window " + std::to_string(w) + " 12");
      std::this_thread::sleep_for(300ms);
    } else if (where[3] == 'a') {
      for (const char* k : {"S", "F6", "m", "9"}) key(w, k);
      expectShows(w, "field", 100, 100);
    }
    desktop.close(w);
    EXPECT_EQ(program->exitCode(10s), 0) << where;
  }
  EXPECT_TRUE(gameFiles() == before) << "no game file changed, no half-typed value written";
}

TEST_F(WindowRun, AKeyHeldDownRepeats) {
  std::unique_ptr<Child> program;
  const Window w = startOnZoomedMap(program);
  ASSERT_NE(w, 0u) << "no window";
  desktop.xdotool("keydown --window " + std::to_string(w) + " Right");
  std::this_thread::sleep_for(1500ms);
  desktop.xdotool("keyup --window " + std::to_string(w) + " Right");
  // The map has scrolled one chunk per press the key gave.
  EXPECT_GE(pressesShown(w, 1), 3) << "the key did not repeat (0: the map matches no count of presses)";
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

TEST_F(WindowRun, AScaleLargerThanTheDisplayIsLoweredAndSaysSo) {
  auto program = start({"--scale", "16"});
  const Window w = desktop.findWindow(20s);
  ASSERT_NE(w, 0u) << "no window";
  int width = 0, height = 0;
  desktop.size(w, width, height);
  EXPECT_LE(width, DISPLAY_W);
  EXPECT_LE(height, DISPLAY_H);
  EXPECT_EQ(width * 200, height * 320) << "a whole multiple of the picture";
  expectShows(w, "map", 100, 100);
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
  const std::string err = readFileText(home_->path() / "stderr");
  EXPECT_NE(err.find("--scale 16 is larger than the display"), std::string::npos) << err;
}

TEST_F(WindowRun, TheSystemPointerHidesOverThePictureAndShowsOverTheBorders) {
  auto program = start({"--scale", std::to_string(SCALE)});
  const Window w = desktop.findWindow(20s);
  ASSERT_NE(w, 0u) << "no window";
  expectShows(w, "map", 100, 100);
  desktop.xdotool("windowsize " + std::to_string(w) + " 1000 700");  // the picture x3 at (20, 50)
  auto pointerAfterMoveTo = [&](int x, int y) {
    int dx = 0, dy = 0;
    desktop.onDisplay(w, x, y, dx, dy);
    desktop.xdotool("mousemove " + std::to_string(dx) + " " + std::to_string(dy));
    std::this_thread::sleep_for(300ms);
    return desktop.systemPointerShows();
  };
  EXPECT_FALSE(pointerAfterMoveTo(20 + 3 * 100, 50 + 3 * 100)) << "over the picture only the drawn pointer shows";
  EXPECT_TRUE(pointerAfterMoveTo(500, 10)) << "over the border above the picture";
  EXPECT_FALSE(pointerAfterMoveTo(20 + 3 * 150, 50 + 3 * 80));
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

TEST_F(WindowRun, TheScreenEdgeScrollsOnceAClockTickAndStopsWhenThePointerLeaves) {
  std::unique_ptr<Child> program;
  const Window w = startOnZoomedMap(program);
  ASSERT_NE(w, 0u) << "no window";
  auto moveTo = [&](int x, int y) {
    int dx = 0, dy = 0;
    desktop.onDisplay(w, x, y, dx, dy);
    desktop.xdotool("mousemove " + std::to_string(dx) + " " + std::to_string(dy));
  };
  moveTo(320 * SCALE - 1, 120);  // on the right edge: a step of 64 tiles to the right per tick
  std::this_thread::sleep_for(500ms);
  moveTo(320 * SCALE + 40, 120);  // out of the window across that edge
  std::this_thread::sleep_for(300ms);
  const Picture left = desktop.grab(w);
  std::this_thread::sleep_for(700ms);
  const Picture later = desktop.grab(w);
  ASSERT_EQ(left.px.size(), later.px.size());
  long moved = 0;
  for (size_t i = 0; i < left.px.size(); ++i)
    if (left.px[i] != later.px[i] && !(cycling_.count(left.px[i]) && cycling_.count(later.px[i]))) ++moved;
  EXPECT_EQ(moved, 0) << "the view went on scrolling with the pointer outside the window";
  // Back over the map: the view stands some whole steps of 4 chunks on, about 18 a second.
  EXPECT_GE(pressesShown(w, 4), 4) << "no edge step, or more than " << REPEAT_SHOTS / 4 << " in half a second";
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

// Ctrl+Z and Ctrl+Y pressed at once both act at once: the notice of the first holds nothing up,
// and the window shows the item back with the notice of the redo and the panel's fields of the
// tile under the pointer, drawn at once without a move of the mouse, well before the 3.1
// seconds that a message of errorMsg stands.
TEST_F(WindowRun, AnUndoAndARedoAtOnceBothActAtOnceAndThePanelIsDrawnWithTheNotice) {
  auto program = start({"--scale", std::to_string(SCALE)});
  const Window w = desktop.findWindow(20s);
  ASSERT_NE(w, 0u) << "no window";
  expectShows(w, "map", 100, 100);
  click(w, 1);
  pointTo(w, 60, 60);
  key(w, "shift+equal");
  key(w, "F5");
  const long animated = 200 * 200 / 50;
  pointTo(w, 40, 40);
  key(w, "F10");
  key(w, "Return");
  // Ctrl held through the X server's own input (a key sent to the window sets no modifier state).
  desktop.xdotool("windowactivate --sync " + std::to_string(w));
  desktop.xdotool("keydown Control_L");
  std::this_thread::sleep_for(200ms);
  desktop.xdotool("click 1");
  std::this_thread::sleep_for(200ms);
  desktop.xdotool("keyup Control_L");
  expectShows(w, "added", 40, 40, animated);
  const auto pressed = Clock::now();
  key(w, "ctrl+z ctrl+y");
  expectShows(w, "redone", 40, 40, animated, 3s);
  EXPECT_LT(Clock::now() - pressed, 3s);
  key(w, "ctrl+z");
  key(w, "Escape");
  EXPECT_EQ(program->exitCode(10s), 0);
}

}  // namespace
