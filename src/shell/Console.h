#pragma once
// The text console: where start-up and the batch jobs write their lines, and where typed lines
// and keys come from. Before graphics start this is the terminal (or, headless, the script);
// once the screen is up, the platform serves the same calls with line input at its text cursor.

#include <string>
#include <string_view>

class ConsoleIO {
 public:
  virtual ~ConsoleIO() = default;
  virtual void write(std::string_view text) = 0;
  // One typed line without its line end.
  virtual std::string readLine() = 0;
  // One key (an extended key gives 0, then its scan code).
  virtual char readKey() = 0;
};

// Hands the console to the given implementation (nullptr: back to standard input and output).
void setConsole(ConsoleIO* io);
ConsoleIO& console();
// The terminal: standard output, and standard input read by lines or (on a terminal) by single
// keys. The end of standard input while a line or key is awaited ends the program (exit code 1),
// so a closed input never stands for an answer.
ConsoleIO& stdConsole();

// From here on, a stop signal that would end the program as it stands (Ctrl+C, SIGTERM, SIGHUP,
// SIGPIPE; one that the program was started with ignored stays ignored) first sends what waits
// for standard output, then ends the program as the signal would have (the same exit status);
// an exception that nothing catches sends it before the program aborts. Nothing else is done on
// the way: the edit journal takes back a step that the stop left half done.
void installStopSignals();
// Gives SIGINT and SIGTERM back their default action (when installStopSignals took them), for a
// library that handles them only where nothing else does: SDL2 makes them its quit event, which
// ends the program the normal way.
void releaseQuitSignals();

// Sends what the terminal's buffer holds (before a report on standard error, say).
void conFlush();
// The first error that kept standard output from taking the console's text (a full disk, an I/O
// error, a reader gone while SIGPIPE is ignored), or 0. The text after it is dropped, so that
// what standard output holds has no gap.
int conOutputError();
// Standard input, output and error that the program was started without (closed: `>&-`) are
// opened on /dev/null before anything else is, so that no file that the program opens takes
// their number and receives the console's text; a closed standard output counts as one that
// failed (EBADF). The first step of the program.
void openStandardFiles();
// The end of a run's text: sends what waits; when standard output failed, says so on standard
// error, once ("Runtime error 28: cannot write standard output (No space left on device)"), and
// gives the error's code in place of the exit code 0 (any other code stays).
int conEndOutput(int code);
// One line on standard error, after what the console has written so far.
void conReport(std::string_view line);
// For tests: the next console write looks again at whether standard output is a terminal.
void conForgetTerminal();

void conWrite(std::string_view text);
void conWriteLn(std::string_view text = {});
std::string conReadLine();
char conReadKey();

// A console that says nothing while it lives (typed lines and keys still come from the one it
// stands in for): for work that starts modules again, whose "Loading" lines are not wanted.
class TQuietConsole : public ConsoleIO {
 public:
  TQuietConsole() : previous_(console()) { setConsole(this); }
  ~TQuietConsole() override { setConsole(&previous_); }
  TQuietConsole(const TQuietConsole&) = delete;
  TQuietConsole& operator=(const TQuietConsole&) = delete;
  void write(std::string_view) override {}
  std::string readLine() override { return previous_.readLine(); }
  char readKey() override { return previous_.readKey(); }

 private:
  ConsoleIO& previous_;
};
