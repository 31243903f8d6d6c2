/*
 * Runs a program from a script on a virtual clock. Parsing turns command lines into one list, and
 * next_ marks the first entry not yet run. Most input polls move the clock and may start entries
 * through runCommands, while a blocking key read runs them directly until a key is queued.
 * pending_ holds back the next entry until the program takes the last input, and progressAt_
 * limits how long that may last. Once the list is used up, a blocked or idle program is ended by
 * throwing ProgramExit.
 */
#include "graphics/HeadlessPlatform.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "graphics/Font8x8.h"
#include "graphics/Keys.h"
#include "graphics/Shots.h"
#include "shell/Asserts.h"

namespace {

constexpr uint64_t TICKS_PER_10S = 182;  // the PC clock: 18.2 ticks a second
constexpr uint64_t US_PER_10S = 10000000;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first word of s.
std::string_view word(std::string_view& s) {
  s = trim(s);
  size_t cut = s.find_first_of(" \t");
  std::string_view w = s.substr(0, cut);
  s = cut == std::string_view::npos ? std::string_view() : s.substr(cut + 1);
  return w;
}

// The whole text must be a number: "12a" stops before its end and fails, as do an empty text and a
// value too large for int.
bool number(std::string_view s, int& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// The name becomes part of a file path, so path separators are refused, and the ban on a leading
// '.' rules out "..".
bool safeShotName(std::string_view n) {
  if (n.empty() || n.front() == '.') return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

}  // namespace

// options_ is set before parse runs, because a bad line is reported under options_.scriptName.
HeadlessPlatform::HeadlessPlatform(std::string_view script, THeadlessOptions options) : options_(std::move(options)) {
  parse(script);
}

std::unique_ptr<HeadlessPlatform> HeadlessPlatform::fromFile(const std::filesystem::path& script,
                                                             THeadlessOptions options) {
  std::ifstream in(script, std::ios::binary);
  if (!in) throw RunError(1, "Cannot read the script " + script.string());
  std::stringstream text;
  text << in.rdbuf();
  options.scriptName = script.string();
  return std::make_unique<HeadlessPlatform>(text.str(), std::move(options));
}

void HeadlessPlatform::parse(std::string_view script) {
  int lineNo = 0;
  bool first = true;
  while (!script.empty()) {
    size_t cut = script.find('\n');
    std::string_view line = script.substr(0, cut);
    script = cut == std::string_view::npos ? std::string_view() : script.substr(cut + 1);
    ++lineNo;
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    // This throws every time, so code after a failed check can rely on valid values, such as
    // *chars below.
    auto bad = [&](const std::string& why) {
      throw RunError(1, options_.scriptName + " line " + std::to_string(lineNo) + ": " + why + ": " +
                            std::string(trim(line)));
    };
    std::string_view cmd = word(rest);
    bool wasFirst = first;
    first = false;
    TCommand c{};
    auto button = [&](std::string_view b) -> uint8_t {
      if (b == "left") return MOUSE_LEFT;
      if (b == "right") return MOUSE_RIGHT;
      bad("a button is left or right");
      return 0;
    };
    auto position = [&](std::string_view args) {
      int x = 0, y = 0;
      std::string_view xs = word(args), ys = word(args);
      if (!number(xs, x) || !number(ys, y) || !trim(args).empty()) bad("expected X Y");
      if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) bad("the point is off the screen");
      c.x = x;
      c.y = y;
    };
    if (cmd == "key") {
      auto chars = keyChars(trim(rest));
      std::string single;  // a character of the PC set beyond ASCII, written in UTF-8
      if (!chars && utf8ToCp437(trim(rest), single) && single.size() == 1) chars = single;
      if (!chars) bad("unknown key");
      c.kind = TCommand::Kind::keys;
      c.text = *chars;
    } else if (cmd == "type" || cmd == "line") {
      // The text is the rest of the line after one separating blank, kept as it stands.
      std::string_view text = line.substr(line.find(cmd) + cmd.size());
      // text is cut from the untrimmed line, so further blanks count as key presses: "type  hi"
      // types a blank, h and i.
      if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      c.kind = TCommand::Kind::keys;
      if (!utf8ToCp437(text, c.text)) bad("a character that the PC character set lacks");
      if (cmd == "line") c.text += KEY_ENTER;
      if (c.text.empty()) continue;
    } else if (cmd == "move") {
      c.kind = TCommand::Kind::move;
      position(rest);
    } else if (cmd == "press" || cmd == "release") {
      c.kind = cmd == "press" ? TCommand::Kind::press : TCommand::Kind::release;
      c.button = button(trim(rest));
    } else if (cmd == "click") {
      // "click left 10 20" becomes a move to 10, 20, a press and a release. The first two are
      // stored here, the release by the common code at the end of the loop. All three carry the
      // same line number.
      uint8_t b = button(word(rest));
      c.kind = TCommand::Kind::move;
      position(rest);
      c.lineNo = lineNo;
      c.source = std::string(trim(line));
      commands_.push_back(c);
      TCommand press = c;
      press.kind = TCommand::Kind::press;
      press.button = b;
      commands_.push_back(press);
      c = press;
      c.kind = TCommand::Kind::release;
    } else if (cmd == "hold" || cmd == "free") {
      std::string_view which = trim(rest);
      if (which != "ctrl" && which != "shift") bad("expected ctrl or shift");
      c.kind = cmd == "hold" ? TCommand::Kind::hold : TCommand::Kind::free;
      c.ctrl = which == "ctrl";
    } else if (cmd == "wait") {
      int n;
      if (!number(trim(rest), n) || n < 0) bad("expected a number of ticks");
      c.kind = TCommand::Kind::wait;
      c.ticks = static_cast<uint32_t>(n);
    } else if (cmd == "shot") {
      std::string_view name = trim(rest);
      if (!safeShotName(name)) bad("a shot name is letters, digits, '_', '-' and '.'");
      c.kind = TCommand::Kind::shot;
      c.text = name;
    } else if (cmd == "nomouse") {
      if (!wasFirst) bad("nomouse must be the first command");
      hasMouse_ = false;
      continue;
    } else {
      bad("unknown command");
    }
    c.lineNo = lineNo;
    c.source = std::string(trim(line));
    commands_.push_back(c);
  }
}

void HeadlessPlatform::run(const TCommand& c) {
  progressAt_ = now_;
  // What the program is given it must act on, and wait again, before a shot shows the result.
  if (c.kind != TCommand::Kind::wait && c.kind != TCommand::Kind::shot) waiting_ = false;
  switch (c.kind) {
    case TCommand::Kind::keys:
      queueKey(c.text);
      pending_ = Pending::keys;
      break;
    case TCommand::Kind::move:
      // Without a mouse nothing becomes pending, or the script would stand still until PATIENCE_US
      // had passed.
      if (!hasMouse_) break;
      mouseX_ = static_cast<int16_t>(c.x);
      mouseY_ = static_cast<int16_t>(c.y);
      pending_ = Pending::position;
      break;
    case TCommand::Kind::press:
    case TCommand::Kind::release:
      if (!hasMouse_) break;
      if (c.kind == TCommand::Kind::press)
        buttons_ |= c.button;
      else
        buttons_ &= static_cast<uint8_t>(~c.button);
      pending_ = Pending::buttons;
      break;
    case TCommand::Kind::hold:
    case TCommand::Kind::free:
      (c.ctrl ? ctrl_ : shift_) = c.kind == TCommand::Kind::hold;
      break;
    case TCommand::Kind::wait:
      // Rounded up to the first microsecond at which the tick count is reached. From 0, "wait 1"
      // gives 54946, where getTicksNow returns 1; at 54945 it is still 0.
      waitUntil_ = ((getTicksNow() + c.ticks) * US_PER_10S + TICKS_PER_10S - 1) / TICKS_PER_10S;
      break;
    case TCommand::Kind::shot:
      shot(c.text);
      break;
  }
}

void HeadlessPlatform::taken(Pending kind) {
  if (pending_ == kind) {
    pending_ = Pending::none;
    progressAt_ = now_;
  }
}

void HeadlessPlatform::runCommands() {
  // Keys count as taken only when none is left waiting: after "type abc" the next command needs
  // all three read, or the patience used up.
  if (pending_ == Pending::keys && !keyWaiting()) pending_ = Pending::none;
  if (pending_ != Pending::none && now_ - progressAt_ >= PATIENCE_US) pending_ = Pending::none;
  while (pending_ == Pending::none && now_ >= waitUntil_ && next_ < commands_.size()) {
    // The shot stays at the head of the list, and holds back what follows it, until waiting_ is
    // set.
    if (commands_[next_].kind == TCommand::Kind::shot && !waiting_) break;
    run(commands_[next_++]);
  }
}

void HeadlessPlatform::poll(PollKind kind) {
  if (kind == PollKind::modifiers) return;
  advance(POLL_STEP_US);
  if (kind == PollKind::position) {
    // Reading the pointer starts nothing new: a screen that asks where a click was after the
    // release must get the place of that click, not of the next command.
    taken(Pending::position);
    return;
  }
  runCommands();
  // Patience counts from the last progress, not from the end of a wait, so a final wait longer
  // than a second ends the program as soon as it is over.
  bool idle = scriptDone() && pending_ == Pending::none && now_ >= waitUntil_;
  if (idle && now_ - progressAt_ >= PATIENCE_US) throw ProgramExit{0};
  // This comes after runCommands, so a press begun by this poll counts as taken at once and the
  // next poll can go on to the release.
  if (kind == PollKind::buttons) taken(Pending::buttons);
}

void HeadlessPlatform::waitForKey() {
  waiting_ = true;
  while (!keyWaiting()) {
    // Blocked on the keyboard, the program reads no pointer or buttons: that input is past.
    pending_ = Pending::none;
    // No poll moves the clock in this loop, so a wait is jumped over. Doing it before the exit
    // lets a wait at the end of the script still pass.
    if (now_ < waitUntil_) now_ = waitUntil_;
    if (scriptDone()) throw ProgramExit{0};
    // The waiting_ test of runCommands is not needed here: the program is blocked and draws
    // nothing more, so a shot may run even straight after a move.
    run(commands_[next_++]);
  }
  progressAt_ = now_;
}

std::string HeadlessPlatform::leftOverReport() const {
  size_t first = next_;
  if (first > 0 && commands_[first - 1].kind == TCommand::Kind::keys && keyWaiting()) --first;
  if (first >= commands_.size()) return {};
  // Line numbers start at 1, so 0 matches none. A click stopped after its move leaves a press and
  // a release, which share a line number and count once.
  int lines = 0, last = 0;
  for (size_t i = first; i < commands_.size(); ++i)
    if (commands_[i].lineNo != last) {
      ++lines;
      last = commands_[i].lineNo;
    }
  const TCommand& c = commands_[first];
  return options_.scriptName + ": the program ended with " + std::to_string(lines) +
         (lines == 1 ? " script line" : " script lines") + " not run, from line " + std::to_string(c.lineNo) +
         ": " + c.source;
}

// Goes to the next multiple of 14285, even from a clock already on one: 0 gives 14285, and 14285
// gives 28570.
void HeadlessPlatform::waitRetrace() { now_ = (now_ / RETRACE_PERIOD_US + 1) * RETRACE_PERIOD_US; }

uint32_t HeadlessPlatform::getTicks() {
  // The clock moves before it is read, so a loop that only watches the ticks comes to an end.
  advance(POLL_STEP_US);
  return static_cast<uint32_t>(getTicksNow());
}

// Widened before multiplying: 5,000,000 ms are 5,000,000,000 microseconds, more than 32 bits hold.
void HeadlessPlatform::Delay(uint32_t ms) { advance(uint64_t{ms} * 1000); }

void HeadlessPlatform::textWrite(std::string_view text) {
  transcript_ += text;
  if (options_.echo) stdConsole().write(text);  // as the terminal would show it
}

std::string HeadlessPlatform::textReadLine() {
  std::string line = editLine(false);
  textWrite(line + "\n");  // the echo of the terminal
  return line;
}

void HeadlessPlatform::messageShown(std::string_view text) {
  // Trailing blanks are dropped: "ab  " gives end 1, so two characters stay. For an empty or blank
  // text end is npos and nothing stays.
  const size_t end = text.find_last_not_of(' ');
  conReport("message: " + std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1)));
}

std::vector<std::string> HeadlessPlatform::screenText() const { return screenTextLines(screen()); }

uint32_t HeadlessPlatform::shownPixel(int x, int y) const {
  const TRGB& c = palette()[screen()[y * SCREEN_W + x]];
  return uint32_t{expand6(c.red)} << 16 | uint32_t{expand6(c.green)} << 8 | expand6(c.blue);
}

void HeadlessPlatform::shot(const std::string& name) const {
  std::error_code ec;
  std::filesystem::create_directories(options_.shotsDir, ec);
  std::vector<uint32_t> rgb(SCREEN_BYTES);
  composeRGB(rgb.data(), false);
  try {
    writePng(options_.shotsDir / (name + ".png"), rgb.data(), SCREEN_W, SCREEN_H);
  } catch (const std::runtime_error& e) {
    throw RunError(1, std::string("Cannot write the shot: ") + e.what());
  }
  std::ofstream txt(options_.shotsDir / (name + ".txt"), std::ios::binary | std::ios::trunc);
  for (const auto& l : screenText()) txt << l << '\n';
  // One test covers opening and writing, since a stream that failed to open stays failed through
  // the writes.
  if (!txt) throw RunError(1, "Cannot write the shot " + (options_.shotsDir / (name + ".txt")).string());
}
