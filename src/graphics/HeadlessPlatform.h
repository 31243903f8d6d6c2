#pragma once
// The machine without a window, for tests and scripted runs: a virtual clock, input from a
// script, pictures written on request.
//
// The clock only moves when the program waits: a retrace wait goes on to the next retrace (70 per
// second), Delay moves it by its milliseconds, and every input poll by one millisecond, so that
// waiting loops finish. No real time passes.
//
// Script commands run when the program asks for input (a keyboard or button poll, or a key
// read; reading the pointer position starts nothing) and the input of the previous command has
// been taken: a key once it has been read,
// a move once the pointer position has been read, a press or release once the buttons have been
// read (inputPending, a test for waiting input, runs commands but takes nothing). Input that the
// program does not take within one virtual second counts as taken. A shot
// waits until the program next waits for input (`waitingForInput`, or a key read that blocks)
// after the last input it was given, so that it shows what the program made of that input and
// not a screen half drawn. When the script has run out and the program blocks on a key, or polls
// for a virtual second without anything left to give it, the program ends through its exit chain
// with exit code 0. Lines that never ran because the program ended first are told by
// `leftOverReport`.
//
// Script: one command a line; blank lines and lines starting with # are ignored.
//   key K            one key press: a printable character or Enter Esc Backspace Tab Space Up
//                    Down Left Right Home End PgUp PgDn Ins Del F1 .. F12, after "Ctrl+" (or
//                    "Shift+", "Alt+") when held with it
//   type TEXT        the characters of TEXT as key presses
//   line TEXT        the same, then Enter
//   move X Y         the pointer to screen pixel X, Y
//   press left|right, release left|right, click left|right X Y (move, press, release)
//   hold ctrl|shift, free ctrl|shift
//   wait N           N clock ticks pass while the program polls
//   shot NAME        NAME.png (the screen through the palette, without the pointer) and NAME.txt
//                    (the 25 x 40 text cells) in the shot directory
//   nomouse          (first command only) a machine without a mouse

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/PlatformBase.h"

struct THeadlessOptions {
  std::filesystem::path shotsDir = ".";
  bool echo = true;                  // console text also goes to standard output
  std::string scriptName = "script";  // named in the reports of bad lines
};

class HeadlessPlatform : public PlatformBase {
 public:
  // Parses the script (throws RunError with exit code 1 naming a bad line).
  explicit HeadlessPlatform(std::string_view script = {}, THeadlessOptions options = {});
  // The script read from a file of this system.
  static std::unique_ptr<HeadlessPlatform> fromFile(const std::filesystem::path& script, THeadlessOptions options);

  void waitRetrace() override;
  uint32_t getTicks() override;
  void Delay(uint32_t ms) override;
  void waitingForInput() override { waiting_ = true; }
  void messageShown(std::string_view text) override;

  // For tests: what the console received, the screen as text, one shown pixel, the clock.
  const std::string& transcript() const { return transcript_; }
  std::vector<std::string> screenText() const;
  uint32_t shownPixel(int x, int y) const;  // 0xRRGGBB through the palette
  uint64_t clockMicros() const { return now_; }
  bool scriptDone() const { return next_ >= commands_.size(); }
  // Empty when every script line ran; otherwise one line naming how many lines the program's end
  // left unrun and the first of them (a line whose keys were not all read counts as unrun).
  std::string leftOverReport() const;
  // Writes NAME.png and NAME.txt into the shot directory.
  void shot(const std::string& name) const;

  static constexpr uint64_t POLL_STEP_US = 1000;
  static constexpr uint64_t RETRACE_PERIOD_US = 1000000 / 70;
  static constexpr uint64_t PATIENCE_US = 1000000;  // after this, input counts as taken or the wait as in vain

  // One script command (click is kept as its three steps).
  struct TCommand {
    enum class Kind { keys, move, press, release, hold, free, wait, shot } kind;
    std::string text;  // keys: the characters of the presses; shot: the name
    int x = 0, y = 0;  // move
    uint8_t button = 0;  // press, release
    bool ctrl = false;   // hold, free: Ctrl (else Shift)
    uint32_t ticks = 0;  // wait
    int lineNo = 0;      // where it stands in the script
    std::string source;  // the script line, for reports
  };

 protected:
  void poll(PollKind kind) override;
  void waitForKey() override;
  bool hasMouse() override { return hasMouse_; }
  bool buttonsPending() const override { return buttons_ != 0 || pending_ == Pending::buttons; }
  void textWrite(std::string_view text) override;
  std::string textReadLine() override;
  char textReadKey() override { return ReadKey(); }

 private:
  enum class Pending { none, keys, position, buttons };
  void parse(std::string_view script);
  void advance(uint64_t us) { now_ += us; }
  uint64_t getTicksNow() const { return now_ * 182 / 10000000; }  // 18.2 ticks a second
  void runCommands();
  void run(const TCommand& c);
  void taken(Pending kind);

  THeadlessOptions options_;
  std::vector<TCommand> commands_;
  size_t next_ = 0;
  bool hasMouse_ = true;
  Pending pending_ = Pending::none;
  bool waiting_ = false;  // the program has waited for input since it was last given some
  uint64_t now_ = 0;
  uint64_t waitUntil_ = 0;
  uint64_t progressAt_ = 0;  // when the last command ran or input was last taken
  std::string transcript_;
};
