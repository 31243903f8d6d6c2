/*
 * Runs the shared platform state in an SDL2 window. Polls and waits drain SDL's events through
 * handle, which turns them into queued keys, modifier flags, a pointer position and a queue of
 * button states; present composes the screen bytes and scales them into the window. The first
 * enterGraphics opens the window and textMode only hides it, so functions that may run without a
 * picture test window_ first. Closing the window throws ProgramExit out of whichever call met the
 * event. Console text goes to stdConsole.
 */
#include "graphics/SdlPlatform.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "graphics/Font8x8.h"
#include "graphics/Keys.h"
#include "graphics/Shots.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/U7Files.h"

namespace {

constexpr uint64_t US_PER_S = 1000000;
constexpr uint64_t RETRACE_PERIOD_US = US_PER_S / 70;  // the 320 x 200 mode refreshes 70 times a second
constexpr uint64_t PRESENT_PERIOD_US = US_PER_S / 60;  // polls show the picture at most this often
constexpr uint32_t WAIT_SLICE_MS = 10;
constexpr int IDLE_REST_MS = 1;  // what the wait loop rests between its passes
constexpr int SHOT_NUMBER_LIMIT = 9999;
constexpr int FRAME_ROOM_W = 32, FRAME_ROOM_H = 64;  // pixels of the display kept for a frame

// SDL2 is opened when the window first is, not when the program starts: a console job then loads
// none of the fifty libraries it pulls in, whose binding takes longer than most jobs take to run.
#define TARVELIN_SDL_LIBRARY "libSDL2-2.0.so.0"
// This one list makes both the pointer members and their lookups, so an SDL function must be named
// here before sdl() can call it.
#define TARVELIN_SDL_FUNCTIONS(X) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(GetCurrentVideoDriver) \
  X(GetDisplayUsableBounds) \
  X(GetError) \
  X(GetGlobalMouseState) \
  X(GetModState) \
  X(GetRendererOutputSize) \
  X(GetWindowFlags) \
  X(GetWindowPosition) \
  X(GetWindowSize) \
  X(HideWindow) \
  X(InitSubSystem) \
  X(PollEvent) \
  X(PumpEvents) \
  X(QuitSubSystem) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(RenderReadPixels) \
  X(SetHint) \
  X(SetRenderDrawColor) \
  X(SetWindowFullscreen) \
  X(SetWindowMinimumSize) \
  X(SetWindowTitle) \
  X(ShowCursor) \
  X(ShowWindow) \
  X(StartTextInput) \
  X(UpdateTexture) \
  X(WaitEventTimeout) \
  X(WarpMouseInWindow)

struct TSdlLibrary {
// decltype takes only the function's type from the SDL header; nothing here needs the program to
// be linked to the library.
#define TARVELIN_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  TARVELIN_SDL_FUNCTIONS(TARVELIN_SDL_POINTER)
#undef TARVELIN_SDL_POINTER
};

// The library, opened at the first call (a RunError when it cannot be; the next call tries again).
const TSdlLibrary& sdl() {
  // A throw leaves the static uninitialised, which is why a later call runs the lambda again. The
  // handle is never closed, because the pointers stay in use until the program ends.
  static const TSdlLibrary library = [] {
    void* handle = ::dlopen(TARVELIN_SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw RunError(1, std::string("Cannot open the window: ") + ::dlerror());
    TSdlLibrary l;
#define TARVELIN_SDL_RESOLVE(name)                                                        \
    l.name = reinterpret_cast<decltype(l.name)>(::dlsym(handle, "SDL_" #name));            \
    if (!l.name) throw RunError(1, "Cannot open the window: " TARVELIN_SDL_LIBRARY " has no SDL_" #name);
    TARVELIN_SDL_FUNCTIONS(TARVELIN_SDL_RESOLVE)
#undef TARVELIN_SDL_RESOLVE
    return l;
  }();
  return library;
}

std::optional<TKey> namedKey(SDL_Keycode sym, uint16_t mod) {
  const bool numLock = (mod & KMOD_NUM) != 0;
  switch (sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return TKey::enter;
    case SDLK_ESCAPE: return TKey::esc;
    case SDLK_BACKSPACE: return TKey::backspace;
    case SDLK_TAB: return TKey::tab;
    case SDLK_UP: return TKey::up;
    case SDLK_DOWN: return TKey::down;
    case SDLK_LEFT: return TKey::left;
    case SDLK_RIGHT: return TKey::right;
    case SDLK_HOME: return TKey::home;
    case SDLK_END: return TKey::end;
    case SDLK_PAGEUP: return TKey::pgUp;
    case SDLK_PAGEDOWN: return TKey::pgDn;
    case SDLK_INSERT: return TKey::ins;
    case SDLK_DELETE: return TKey::del;
    case SDLK_F1: return TKey::f1;
    case SDLK_F2: return TKey::f2;
    case SDLK_F3: return TKey::f3;
    case SDLK_F4: return TKey::f4;
    case SDLK_F5: return TKey::f5;
    case SDLK_F6: return TKey::f6;
    case SDLK_F7: return TKey::f7;
    case SDLK_F8: return TKey::f8;
    case SDLK_F9: return TKey::f9;
    case SDLK_F10: return TKey::f10;
    case SDLK_F11: return TKey::f11;
    case SDLK_F12: return TKey::f12;
    default: break;
  }
  // Only the keypad is left to decide here: with Num Lock off, its 8 is the up key; with it on, no
  // named key is given.
  if (numLock) return std::nullopt;  // the keypad types digits (they come as text)
  switch (sym) {
    case SDLK_KP_8: return TKey::up;
    case SDLK_KP_2: return TKey::down;
    case SDLK_KP_4: return TKey::left;
    case SDLK_KP_6: return TKey::right;
    case SDLK_KP_7: return TKey::home;
    case SDLK_KP_1: return TKey::end;
    case SDLK_KP_9: return TKey::pgUp;
    case SDLK_KP_3: return TKey::pgDn;
    case SDLK_KP_0: return TKey::ins;
    case SDLK_KP_PERIOD: return TKey::del;
    default: return std::nullopt;
  }
}

// The character of the US keyboard at a key's place, for Alt combinations (which the PC reports
// by the key's place, whatever the layout).
char usKeyAt(SDL_Scancode sc) {
  // Letters and the digits 1 to 9 have consecutive scancodes in SDL; 0 comes after 9 and so needs
  // a line of its own.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<char>('1' + (sc - SDL_SCANCODE_1));
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc == SDL_SCANCODE_MINUS) return '-';
  if (sc == SDL_SCANCODE_EQUALS) return '=';
  return 0;
}

// SDL's drivers that draw into memory, with no window anywhere.
constexpr std::string_view MEMORY_DRIVERS[] = {"offscreen", "dummy"};

bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, so the characters are made unsigned first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a driver list as SDL_VIDEODRIVER holds it ("x11" or "wayland,x11") names driver.
bool listNames(std::string_view list, std::string_view driver) {
  // For "wayland,x11" the first pass compares the 7 characters before the comma and the second
  // starts at 8; with no further comma the name runs to the end, and start becomes 12, which ends
  // the loop.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = std::min(list.find(',', start), list.size());
    if (sameNoCase(list.substr(start, comma - start), driver)) return true;
    start = comma + 1;
  }
  return false;
}

// Call this straight after the SDL call that failed, since GetError tells of the latest error.
[[noreturn]] void sdlFailure(const std::string& what) {
  throw RunError(1, "Cannot open the window: " + what + ": " + sdl().GetError());
}

}  // namespace

std::string SdlPlatform::windowTitle(const std::string& gameDir, const std::string& notice) {
  std::string title = "Tarvelin";
  std::string dir = gameDir;
  // One trailing separator is dropped, but a lone "/" stays: "/u7/" with the notice "Saved" gives
  // "Tarvelin - /u7 - Saved".
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (!dir.empty()) title += " - " + dir;
  if (!notice.empty()) title += " - " + notice;
  return title;
}

int SdlPlatform::fittingScale(int wanted, int w, int h) {
  // With 4 wanted and 1334 x 704 free, min(4, 3) gives 3. The result is at least 1 even where that
  // does not fit, and the upper bound is kept at 1 or more because clamp needs its bounds in
  // order.
  return std::clamp(std::min(w / SCREEN_W, h / SCREEN_H), 1, std::max(wanted, 1));
}

std::string SdlPlatform::nextShotName(const std::filesystem::path& dir) {
  for (int n = 1; n <= SHOT_NUMBER_LIMIT; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "TARVELIN-%04d.PNG", n);
    std::error_code ec;
    // Takes the lowest free number, so gaps are filled again. A name whose check fails with an
    // error counts as taken.
    if (!std::filesystem::exists(dir / name, ec) && !ec) return name;
  }
  return {};
}

std::string SdlPlatform::saveShot() {
  std::string name = nextShotName(options_.shotsDir);
  if (name.empty()) return "No free shot name in " + options_.shotsDir.string();
  std::vector<uint32_t> rgb(SCREEN_BYTES);
  // The shot is the plain 320 x 200 picture, without the pointer and independent of the window's
  // size.
  composeRGB(rgb.data(), false);
  try {
    std::error_code ec;
    std::filesystem::create_directories(options_.shotsDir, ec);
    writePng(options_.shotsDir / name, rgb.data(), SCREEN_W, SCREEN_H);
  } catch (const std::exception& e) {
    return "Cannot save " + name + ": " + e.what();
  }
  return "Saved " + name;
}

SdlPlatform::SdlPlatform(TSdlOptions options) : options_(options), frame_(SCREEN_BYTES) {
  options_.scale = std::clamp(options_.scale, 1, MAX_SCALE);
}

SdlPlatform::~SdlPlatform() {
  // What was made last goes first: the texture belongs to the renderer, and the renderer to the
  // window. Each is tested because openWindow can throw half way, and because sdl() would
  // otherwise load the library just to close nothing.
  if (texture_) sdl().DestroyTexture(texture_);
  if (renderer_) sdl().DestroyRenderer(renderer_);
  if (window_) sdl().DestroyWindow(window_);
  if (videoUp_) sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

uint64_t SdlPlatform::microsNow() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so deadlines and differences taken
  // from it hold.
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SdlPlatform::showsAWindow(const char* driver, const char* requested) {
  if (!driver) return false;
  // A memory driver counts only when it was asked for by name: "dummy" with no request gives
  // false, with the request "x11,dummy" it gives true.
  for (std::string_view memory : MEMORY_DRIVERS)
    if (sameNoCase(driver, memory)) return requested && listNames(requested, memory);
  return true;
}

void SdlPlatform::openWindow() {
  releaseQuitSignals();  // Ctrl+C and SIGTERM close the window, as its close button does
  if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) sdlFailure("no display");
  // Set before anything below can throw, so that the destructor gives the video subsystem back.
  videoUp_ = true;
  if (!showsAWindow(sdl().GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER")))
    throw RunError(1, "Cannot open the window: there is no display (--headless runs without one)");
  // SDL reads this hint when a texture is created, so it must come before CreateTexture; "0"
  // scales by nearest pixel, which keeps the edges sharp.
  sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_Rect usable;
  if (sdl().GetDisplayUsableBounds(0, &usable) == 0) {
    // The window manager's frame is not known before the window is shown: leave room for it.
    int fits = fittingScale(options_.scale, usable.w - FRAME_ROOM_W, usable.h - FRAME_ROOM_H);
    if (fits < options_.scale) {
      std::fprintf(stderr, "tarvelin: --scale %d is larger than the display (%d x %d); using %d\n", options_.scale,
                   usable.w, usable.h, fits);
      options_.scale = fits;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  title_ = windowTitle(U7Files::mainDir, "");
  window_ = sdl().CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             SCREEN_W * options_.scale, SCREEN_H * options_.scale, flags);
  if (!window_) sdlFailure("window");
  sdl().SetWindowMinimumSize(window_, SCREEN_W, SCREEN_H);
  renderer_ = sdl().CreateRenderer(window_, -1, 0);
  // When no default renderer can be made, drawing in software is tried before giving up.
  if (!renderer_) renderer_ = sdl().CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) sdlFailure("renderer");
  // The format has the layout of composeRGB's output, 0xRRGGBB in 32 bits, so frames are uploaded
  // without conversion.
  texture_ = sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, SCREEN_W, SCREEN_H);
  if (!texture_) sdlFailure("picture");
  sdl().StartTextInput();
}

void SdlPlatform::readSystemPointer() {
  // The pointer may rest over the window before it ever moves: take its place from the system.
  sdl().PumpEvents();
  int gx = 0, gy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
  sdl().GetGlobalMouseState(&gx, &gy);
  sdl().GetWindowPosition(window_, &wx, &wy);
  sdl().GetWindowSize(window_, &ww, &wh);
  const int x = gx - wx, y = gy - wy;
  const bool inside = x >= 0 && y >= 0 && x < ww && y < wh;
  if (inside) setPointerFromWindow(x, y);
  pointerEntered(inside);
}

void SdlPlatform::pointerEntered(bool inside) {
  pointerInside_ = inside;
  // Only leaving is settled here; inside the window setPointerFromWindow decides by position which
  // pointer shows.
  if (!inside) sdl().ShowCursor(SDL_ENABLE);
}

void SdlPlatform::toggleFullscreen() {
  const bool full = (sdl().GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  sdl().SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  present();
}

void SdlPlatform::showNotice(const std::string& notice) {
  notice_ = notice;
  // The notice is not removed by a timer: the first updateTitle after this time drops it, and
  // presentIfDue calls that while a notice stands.
  noticeUntil_ = microsNow() + NOTICE_US;
  updateTitle();
}

void SdlPlatform::updateTitle() {
  if (!window_) return;
  if (!notice_.empty() && microsNow() >= noticeUntil_) notice_.clear();
  std::string title = windowTitle(U7Files::mainDir, notice_);
  // While a notice stands this runs with every due picture, so the window is told only of real
  // changes.
  if (title == title_) return;
  title_ = title;
  sdl().SetWindowTitle(window_, title_.c_str());
}

void SdlPlatform::enterGraphics() {
  // The base comes first, because present and the hiding of the system pointer both ask
  // inGraphics.
  PlatformBase::enterGraphics();
  if (!window_) openWindow();
  sdl().ShowWindow(window_);
  readSystemPointer();
  // The retrace clock starts now, so time spent in text mode does not count as being late.
  nextRetrace_ = microsNow();
  present();
}

void SdlPlatform::textMode() {
  PlatformBase::textMode();
  if (window_) {
    sdl().ShowCursor(SDL_ENABLE);
    sdl().HideWindow(window_);
  }
}

SdlPlatform::TRect SdlPlatform::pictureRect() const {
  int ow = SCREEN_W, oh = SCREEN_H;
  if (renderer_) sdl().GetRendererOutputSize(renderer_, &ow, &oh);
  // The largest whole multiple of the picture that fits, centred; in a drawing area smaller
  // than the picture itself, the largest rectangle of its proportions.
  int w = ow, h = ow * SCREEN_H / SCREEN_W;
  // A 1000 x 700 area gives k = 3 and a 960 x 600 picture at (20, 50). A 300 x 100 area has k = 0
  // and h = 187, which is too high, so it becomes 160 x 100 at (70, 0).
  if (const int k = std::min(ow / SCREEN_W, oh / SCREEN_H); k >= 1) {
    w = k * SCREEN_W;
    h = k * SCREEN_H;
  } else if (h > oh) {
    h = oh;
    w = oh * SCREEN_W / SCREEN_H;
  }
  // Sides of at least 1 keep the divisions in setPointerFromWindow from dividing by zero.
  return {(ow - w) / 2, (oh - h) / 2, std::max(w, 1), std::max(h, 1)};
}

void SdlPlatform::render() {
  composeRGB(frame_.data(), true);
  sdl().UpdateTexture(texture_, nullptr, frame_.data(), SCREEN_W * static_cast<int>(sizeof(uint32_t)));
  sdl().SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Blackens the borders around the picture, which RenderCopy does not touch.
  sdl().RenderClear(renderer_);
  TRect r = pictureRect();
  SDL_Rect dst{r.x, r.y, r.w, r.h};
  sdl().RenderCopy(renderer_, texture_, nullptr, &dst);
}

void SdlPlatform::present() {
  if (!window_ || !inGraphics()) return;
  render();
  sdl().RenderPresent(renderer_);
  lastPresent_ = microsNow();
}

void SdlPlatform::presentIfDue() {
  if (microsNow() - lastPresent_ < PRESENT_PERIOD_US) return;
  present();
  if (!notice_.empty()) updateTitle();
}

// Gives the whole drawing area, borders included, as 0xRRGGBB; it is empty when no picture is
// shown or the pixels cannot be read.
std::vector<uint32_t> SdlPlatform::readFrame(int& w, int& h) {
  w = h = 0;
  if (!window_ || !inGraphics()) return {};
  sdl().GetRendererOutputSize(renderer_, &w, &h);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  render();
  // The pixels must be read before RenderPresent, after which the content of the back buffer is
  // undefined.
  if (sdl().RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), w * 4) != 0) out.clear();
  sdl().RenderPresent(renderer_);
  for (auto& p : out) p &= 0xFFFFFF;
  return out;
}

void SdlPlatform::setPointerFromWindow(int wx, int wy) {
  int ww = 1, wh = 1, ow = 1, oh = 1;
  sdl().GetWindowSize(window_, &ww, &wh);
  sdl().GetRendererOutputSize(renderer_, &ow, &oh);
  // Window coordinates to drawing-area pixels (they differ on high-density displays).
  int64_t px = int64_t{wx} * ow / std::max(ww, 1), py = int64_t{wy} * oh / std::max(wh, 1);
  TRect r = pictureRect();
  // In a 1000 x 700 area with the picture at (20, 50) and three times its size, the point (500,
  // 350) gives (160, 100). Places over the borders are clamped to the nearest edge.
  mouseX_ = static_cast<int16_t>(std::clamp<int64_t>((px - r.x) * SCREEN_W / r.w, 0, SCREEN_W - 1));
  mouseY_ = static_cast<int16_t>(std::clamp<int64_t>((py - r.y) * SCREEN_H / r.h, 0, SCREEN_H - 1));
  // The program draws its own pointer over the picture; over the borders the system's shows.
  const bool overPicture = px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
  sdl().ShowCursor(overPicture && inGraphics() ? SDL_DISABLE : SDL_ENABLE);
}

void SdlPlatform::pointerMoved() {
  if (!window_) return;
  if (!(sdl().GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS)) {
    // The system pointer cannot be moved without the focus: the drawn one stays with it.
    readSystemPointer();
    return;
  }
  // This reverses setPointerFromWindow. Aiming at the middle of a picture pixel leaves room for
  // rounding, so that the position read back tends to be the same pixel: x = 10 at three times the
  // size goes to 31, and 31 / 3 is 10 again.
  int ww = 1, wh = 1, ow = 1, oh = 1;
  sdl().GetWindowSize(window_, &ww, &wh);
  sdl().GetRendererOutputSize(renderer_, &ow, &oh);
  TRect r = pictureRect();
  // The middle of the picture pixel, back in window coordinates.
  int px = r.x + (2 * mouseX_ + 1) * r.w / (2 * SCREEN_W), py = r.y + (2 * mouseY_ + 1) * r.h / (2 * SCREEN_H);
  sdl().WarpMouseInWindow(window_, px * ww / std::max(ow, 1), py * wh / std::max(oh, 1));
}

void SdlPlatform::handleKeyDown(const SDL_Event& e) {
  const SDL_Keysym& k = e.key.keysym;
  // Only the left Alt counts as Alt for the program, since the right one is AltGr on many layouts
  // and types characters.
  TKeyMods m{(k.mod & KMOD_CTRL) != 0, (k.mod & KMOD_SHIFT) != 0, (k.mod & KMOD_LALT) != 0};
  // The window layer's own keys.
  if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT) && !m.ctrl) {
    // A held key repeats; the repeats are swallowed too, or the window would flip back and forth.
    if (!e.key.repeat) toggleFullscreen();
    return;
  }
  // Plain F12 does not reach the program, while F12 with Ctrl, Shift or Alt goes on to namedKey.
  if (k.sym == SDLK_F12 && !m.ctrl && !m.shift && !(k.mod & KMOD_ALT)) {
    if (!e.key.repeat) showNotice(saveShot());
    return;
  }
  if (auto named = namedKey(k.sym, k.mod)) {
    queueKey(dosKeyChars(*named, m));
    return;
  }
  // Alt goes by the key's place, Ctrl by the layout's symbol. Both together queue nothing here.
  if (m.alt && !m.ctrl) {
    if (char c = usKeyAt(k.scancode)) queueKey(dosCharChars(c, m));
  } else if (m.ctrl && !m.alt && k.sym > 0 && k.sym < 128) {
    queueKey(dosCharChars(static_cast<char>(k.sym), m));
  }
  // Everything else types text, which comes as a text event in the keyboard's own layout.
}

void SdlPlatform::handleText(const char* utf8) {
  // Text events carry no modifiers, so Alt is asked of SDL; without this test a combination could
  // be queued a second time as text.
  if (ctrl_ || (sdl().GetModState() & KMOD_LALT)) return;  // taken as a combination on key down
  std::string typed;
  utf8ToCp437(utf8, typed);  // characters that the PC cannot type are dropped
  for (char c : typed) queueKey(std::string(1, c));
}

void SdlPlatform::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      throw ProgramExit{0};
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw ProgramExit{0};
      if (e.window.event == SDL_WINDOWEVENT_ENTER) pointerEntered(true);
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointerEntered(false);
      // Releases made while another window has the focus do not arrive here, so a held Ctrl or
      // Shift would otherwise seem stuck.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ctrl_ = shift_ = false;
      // The window's content may be lost or have a new size, so it is drawn at once and not at the
      // next due time.
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) present();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Set before handleKeyDown and on releases as well, so CtrlKey and ShiftKey follow the keys
      // even when no character is queued.
      ctrl_ = (e.key.keysym.mod & KMOD_CTRL) != 0;
      shift_ = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      if (e.type == SDL_KEYDOWN) handleKeyDown(e);
      break;
    case SDL_TEXTINPUT:
      handleText(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      pointerInside_ = true;
      setPointerFromWindow(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleButton(e);
      break;
    default:
      break;
  }
}

void SdlPlatform::handleButton(const SDL_Event& e) {
  const uint8_t bit = e.button.button == SDL_BUTTON_LEFT ? MOUSE_LEFT : e.button.button == SDL_BUTTON_RIGHT ? MOUSE_RIGHT : 0;
  setPointerFromWindow(e.button.x, e.button.y);
  // A change builds on the newest queued state, not on the one the program sees. A left press and
  // release between two polls queue 1 and then 0, so the click is not lost. Other buttons have bit
  // 0, change nothing and are not queued.
  const uint8_t last = buttonQueue_.empty() ? buttons_ : buttonQueue_.back();
  const uint8_t next = e.type == SDL_MOUSEBUTTONDOWN ? last | bit : last & static_cast<uint8_t>(~bit);
  if (next != last) buttonQueue_.push_back(next);
}

void SdlPlatform::nextButtonState() {
  if (buttonQueue_.empty()) return;
  const uint64_t now = microsNow();
  // Each state lasts at least BUTTON_HOLD_US, and a call takes at most one, so a press and its
  // release are not seen in the same poll.
  if (now - buttonsShownAt_ < BUTTON_HOLD_US) return;
  buttons_ = buttonQueue_.front();
  buttonQueue_.pop_front();
  buttonsShownAt_ = now;
}

void SdlPlatform::pumpEvents() {
  if (!window_) return;
  SDL_Event e;
  while (sdl().PollEvent(&e)) handle(e);
}

void SdlPlatform::poll(PollKind kind) {
  pumpEvents();
  // Only a read of the buttons moves their queue on; keyboard, position and peek polls leave a
  // waiting click in place.
  if (kind == PollKind::buttons) nextButtonState();
  presentIfDue();
}

void SdlPlatform::waitingForInput() {
  if (!window_ || !inGraphics()) return;
  SDL_Event e;
  if (sdl().WaitEventTimeout(&e, IDLE_REST_MS)) {
    // WaitEventTimeout has taken this event off SDL's queue, so it must be handled here before the
    // rest is drained.
    handle(e);
    pumpEvents();
  }
  presentIfDue();
}

void SdlPlatform::waitForKey() {
  while (!keyWaiting()) {
    if (!window_ || !inGraphics()) {  // no picture: keys come from the terminal
      queueKey(std::string(1, textReadKey()));
      return;
    }
    // Shown before each wait, so what was drawn just before a blocking read is visible while the
    // user thinks.
    present();
    SDL_Event e;
    if (sdl().WaitEventTimeout(&e, static_cast<int>(WAIT_SLICE_MS))) {
      handle(e);
      pumpEvents();
    }
  }
  // A program blocked on the keyboard reads no buttons: the clicks made meanwhile (a click that
  // brings the window to the front, say) are past, and only a button still held counts.
  if (!buttonQueue_.empty()) {
    buttons_ = buttonQueue_.back();
    buttonQueue_.clear();
  }
}

void SdlPlatform::waitRetrace() {
  present();
  uint64_t now = microsNow();
  // Up to one period late keeps the rhythm; later than that, the deadline restarts at now, or the
  // following calls would return at once until they had caught up.
  if (nextRetrace_ + RETRACE_PERIOD_US < now) nextRetrace_ = now;  // fell behind: start afresh
  // The next deadline counts from the last one and not from now, so oversleeping does not add up.
  nextRetrace_ += RETRACE_PERIOD_US;
  while (microsNow() < nextRetrace_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pumpEvents();
}

uint32_t SdlPlatform::getTicks() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  uint64_t ms = static_cast<uint64_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  uint64_t msOfDay = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) * 1000 + ms;
  // Noon is 43,200,000 ms and gives 786,240 ticks; the product before the division exceeds 32
  // bits, hence the 64-bit sum. The count follows local time and falls back to 0 at midnight.
  return static_cast<uint32_t>(msOfDay * 182 / 10000);  // 18.2 ticks a second
}

void SdlPlatform::Delay(uint32_t ms) {
  uint64_t end = microsNow() + uint64_t{ms} * 1000;
  present();
  for (uint64_t now = microsNow(); now < end; now = microsNow()) {
    // Rounded up, so that the last part of a millisecond sleeps and does not spin: 2,300 us left
    // gives 3 ms, while 25,000 us is cut to 10 ms so that events are still handled in between.
    uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>((end - now + 999) / 1000, WAIT_SLICE_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    pumpEvents();
    presentIfDue();
  }
}

// Written text goes here in graphics mode too; only reading switches to the screen.
void SdlPlatform::textWrite(std::string_view text) { stdConsole().write(text); }
std::string SdlPlatform::textReadLine() { return stdConsole().readLine(); }
char SdlPlatform::textReadKey() { return stdConsole().readKey(); }
