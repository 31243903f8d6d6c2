#include "shell/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "shell/Asserts.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stop signals that end the program as they come, unless it was started with one ignored.
constexpr std::array<int, 4> STOP_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// How long a stop waits for a reader that takes nothing (a pipe that is full), and for a sending
// that another thread has begun, before the program stops without the rest.
constexpr int STOP_WAIT_MS = 500;

// The text that waits for standard output, in a buffer of the console's own rather than the C
// stream's, so that a stop signal can send it: its handler may call only what is safe in a
// handler (write(2), poll(2), lock-free atomics), never take the writers' lock (StdConsole's
// mutex, which the writers hold for every change but the handler's) nor touch a stream.
//
// One atomic word holds the state that both sides change:
//   - `end`: the bytes that are complete. A write copies its bytes into the buffer first and only
//     then adds them to `end`, so whatever interrupts it sees whole writes only.
//   - `sent`: the bytes taken for sending. Whoever moves it up to `end` (a flush of the writers,
//     or the handler) owns the bytes between and is the only one to write(2) them: nothing is
//     sent twice, however a signal falls.
//   - SENDING: a flush is writing what it took (on thread `sender_`); the buffer is emptied
//     (`end` and `sent` back to 0) when it is done.
//   - STOPPING: a stop has taken the buffer for good. A writer that sees it leaves the buffer as
//     it is and waits for the end of the process, which the stop brings.
// A stop that comes while its own thread is in the middle of a flush counts that flush's bytes
// as sent (a write to a file is over by then; a pipe that took only part of them has a reader
// that is not reading); one that comes on another thread waits for the flush to end.
class TOutputBuffer {
 public:
  static constexpr size_t CAPACITY = 16 * 1024;

  // Adds text, sending the buffer whenever it is full. The caller holds the writers' lock.
  void append(std::string_view text) {
    while (!text.empty()) {
      const uint64_t s = stateNow();
      const size_t end = endOf(s);
      if (end == CAPACITY) {
        send();
        continue;
      }
      const size_t n = std::min(text.size(), CAPACITY - end);
      std::memcpy(bytes_ + end, text.data(), n);
      if (state_.fetch_add(n, std::memory_order_acq_rel) & STOPPING) waitForTheEnd();
      text.remove_prefix(n);
    }
  }

  // Sends what the buffer holds and empties it. The caller holds the writers' lock.
  void send() {
    uint64_t s = stateNow();
    if (endOf(s) == sentOf(s)) return;
    sender_.store(::gettid(), std::memory_order_relaxed);  // seen by whoever sees SENDING below
    uint64_t taken;
    do {
      if (endOf(s) == sentOf(s)) return;
      taken = (s & ~(SENT_MASK | SENDING)) | (uint64_t{endOf(s)} << SENT_SHIFT) | SENDING;
    } while (!state_.compare_exchange_weak(s, taken, std::memory_order_acq_rel));
    writeOut(bytes_ + sentOf(s), endOf(s) - sentOf(s), false);
    s = taken;
    while (!state_.compare_exchange_weak(s, s & STOPPING ? (s & ~SENDING) : 0, std::memory_order_acq_rel)) {
    }
    if (s & STOPPING) waitForTheEnd();
  }

  // For a stop, in a signal handler or on the way to abort: sends what is complete, once. A
  // second stop (another signal, on another thread) waits for the end that the first brings.
  void sendForStop() {
    uint64_t s = state_.load(std::memory_order_acquire);
    do {
      if (s & STOPPING) waitForTheEnd();
    } while (!state_.compare_exchange_weak(s, (s & ~SENT_MASK) | (uint64_t{endOf(s)} << SENT_SHIFT) | STOPPING,
                                           std::memory_order_acq_rel));
    if ((s & SENDING) && sender_.load(std::memory_order_acquire) != ::gettid()) {
      const timespec step{0, 1000 * 1000};
      for (int ms = 0; ms < STOP_WAIT_MS && (state_.load(std::memory_order_acquire) & SENDING); ++ms)
        ::nanosleep(&step, nullptr);
    }
    writeOut(bytes_ + sentOf(s), endOf(s) - sentOf(s), true);
  }

  // The first error of a sending (0: none).
  int error() const { return error_.load(std::memory_order_acquire); }
  // Standard output cannot take text: it is dropped from now on.
  void failed(int err) {
    int none = 0;
    error_.compare_exchange_strong(none, err, std::memory_order_acq_rel);
  }

 private:
  static constexpr uint64_t END_MASK = (uint64_t{1} << 24) - 1;
  static constexpr int SENT_SHIFT = 24;
  static constexpr uint64_t SENT_MASK = END_MASK << SENT_SHIFT;
  static constexpr uint64_t SENDING = uint64_t{1} << 62, STOPPING = uint64_t{1} << 63;
  static_assert(CAPACITY <= END_MASK);
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler changes it");
  static size_t endOf(uint64_t s) { return static_cast<size_t>(s & END_MASK); }
  static size_t sentOf(uint64_t s) { return static_cast<size_t>((s & SENT_MASK) >> SENT_SHIFT); }

  uint64_t stateNow() {
    const uint64_t s = state_.load(std::memory_order_acquire);
    if (s & STOPPING) waitForTheEnd();
    return s;
  }
  // A stop on another thread is ending the process.
  [[noreturn]] static void waitForTheEnd() {
    for (;;) ::pause();
  }

  // write(2) of all the bytes. An error (a full disk, an I/O error, a reader gone while SIGPIPE
  // is ignored) drops them and everything sent after them, so that what standard output took
  // has no gap; the first is kept for the end of the run. For a stop, a reader that takes nothing
  // is not waited for past STOP_WAIT_MS.
  void writeOut(const char* p, size_t n, bool stopping) {
    if (error_.load(std::memory_order_acquire) != 0) return;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (n > 0) {
      size_t piece = n;
      if (stopping) {
        const int left = STOP_WAIT_MS - msSince(start);
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        const int ready = left > 0 ? ::poll(&out, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(out.revents & POLLOUT)) return;
        piece = std::min<size_t>(n, PIPE_BUF);  // what a pipe with room takes without waiting
      }
      const ssize_t w = ::write(STDOUT_FILENO, p, piece);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed(w < 0 ? errno : EIO);
        return;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  static int msSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
  }

  char bytes_[CAPACITY];
  std::atomic<uint64_t> state_{0};
  std::atomic<pid_t> sender_{0};
  std::atomic<int> error_{0};
};

class StdConsole;
StdConsole& standardOutput();

// Standard output costs one system call per sending, so text waits in the buffer: when standard
// output is no terminal (a file, a pipe), until the buffer is full, the program reads or ends, or
// a report goes to standard error; on a terminal, until a moment has passed since the last
// sending. What a write leaves waiting on a terminal is sent by a thread of the console's own
// once that moment has passed, so that a line shows at once even when the program then works for
// long without writing. A stop signal sends it too (installStopSignals). The bytes are the same
// either way.
class StdConsole : public ConsoleIO {
 public:
  StdConsole() {
    // A process forked while text waits must not send it a second time, nor inherit the lock
    // taken; the thread that sends later is not in the child.
    ::pthread_atfork([] { standardOutput().beforeFork(); }, [] { standardOutput().m_.unlock(); },
                     [] { standardOutput().inChild(); });
    std::atexit([] { standardOutput().flush(); });
  }
  void write(std::string_view text) override {
    if (text.empty()) return;
    std::lock_guard lock(m_);
    buffer_.append(text);
    if (!onTerminal()) return;
    if (Clock::now() - flushed_ >= FLUSH_INTERVAL)
      flushLocked();
    else
      sendLater();
  }
  void flush() {
    std::lock_guard lock(m_);
    flushLocked();
  }
  void sendForStop() { buffer_.sendForStop(); }
  int outputError() const { return buffer_.error(); }
  void outputFailed(int err) { buffer_.failed(err); }
  std::string readLine() override {
    flush();
    std::string line;
    if (!std::getline(std::cin, line)) throw ProgramExit{1};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  char readKey() override {
    flush();
    int c = isatty(STDIN_FILENO) ? rawKey() : std::cin.get();
    if (c == EOF) throw ProgramExit{1};
    return c == '\n' ? '\r' : static_cast<char>(c);
  }
  // Standard output is looked at again at the next write (tests point it elsewhere).
  void forgetTerminal() {
    std::lock_guard lock(m_);
    flushLocked();
    terminal_.reset();
  }

 private:
  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{50};
  friend StdConsole& standardOutput();

  bool onTerminal() {
    if (!terminal_) terminal_ = isatty(STDOUT_FILENO) == 1;
    return *terminal_;
  }
  void flushLocked() {
    buffer_.send();
    flushed_ = Clock::now();
    waiting_ = false;
  }
  void beforeFork() {
    m_.lock();
    flushLocked();
  }
  void inChild() {
    m_.unlock();
    new (&wake_) std::condition_variable;  // it may count the parent's sender among its waiters
    sender_ = false;
    waiting_ = false;
  }
  void sendLater() {
    waiting_ = true;
    if (!sender_) {
      // Never joined nor destroyed: it may still wait when the program ends, and the buffer is
      // sent at the end anyway.
      sender_ = true;
      std::thread([this] { sendWaiting(); }).detach();
    }
    wake_.notify_one();
  }
  void sendWaiting() {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return waiting_; });
      const Clock::time_point due = flushed_ + FLUSH_INTERVAL;
      if (Clock::now() >= due)
        flushLocked();
      else
        wake_.wait_until(lock, due);
    }
  }

  // One key from the terminal, without waiting for Enter and without echo.
  static int rawKey() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::cin.get();
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? c : EOF;
  }

  std::mutex m_;
  std::condition_variable wake_;
  TOutputBuffer buffer_;
  std::optional<bool> terminal_;
  Clock::time_point flushed_{};
  bool waiting_ = false;  // text is in the buffer that the sender sends once the moment is over
  bool sender_ = false;
};

// Never destroyed: the sender thread may use it while the program ends.
StdConsole& standardOutput() {
  static StdConsole* const console = new StdConsole;
  return *console;
}
ConsoleIO* current = nullptr;  // nothing: standard output

// A stop signal: what is complete is sent, then the signal ends the program as it would have
// without this handler. It never returns.
void onStopSignal(int sig) {
  standardOutput().sendForStop();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);  // held while the handler runs: it ends the process once let through
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
  return set;
}

std::terminate_handler terminateBefore = nullptr;

// An exception that nothing catches: the text is sent before the program aborts, and no stop
// signal on this thread comes in between.
void onTerminate() {
  const sigset_t stops = stopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  standardOutput().sendForStop();
  if (terminateBefore) terminateBefore();
  std::abort();
}

bool handlesStopSignal(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == onStopSignal;
}

}  // namespace

void openStandardFiles() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is fd, as those below it are open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == STDOUT_FILENO) standardOutput().outputFailed(EBADF);
  }
}

void installStopSignals() {
  standardOutput();  // in place before a handler may look for it
  static std::once_flag terminateSet;
  std::call_once(terminateSet, [] { terminateBefore = std::set_terminate(onTerminate); });
  for (int sig : STOP_SIGNALS) {
    struct sigaction now {};
    // A signal that the program was started with ignored (nohup's SIGHUP) stays ignored.
    if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sa.sa_mask = stopSignalSet();  // one stop at a time on a thread
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

void releaseQuitSignals() {
  conFlush();
  for (int sig : {SIGINT, SIGTERM})
    if (handlesStopSignal(sig)) ::signal(sig, SIG_DFL);
}

ConsoleIO& stdConsole() { return standardOutput(); }

void setConsole(ConsoleIO* io) {
  standardOutput().flush();
  current = io;
}

void conFlush() { standardOutput().flush(); }

int conOutputError() { return standardOutput().outputError(); }

int conEndOutput(int code) {
  static std::atomic<bool> reported{false};
  conFlush();
  const int err = conOutputError();
  if (err == 0) return code;
  if (!reported.exchange(true)) conReport(FileError("write", "standard output", err).what());
  return code == 0 ? err : code;
}
void conForgetTerminal() { standardOutput().forgetTerminal(); }
void conReport(std::string_view line) {
  conFlush();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
ConsoleIO& console() { return current ? *current : standardOutput(); }

void conWrite(std::string_view text) { console().write(text); }
void conWriteLn(std::string_view text) {
  ConsoleIO& io = console();
  io.write(text);
  io.write("\n");
}
std::string conReadLine() { return console().readLine(); }
char conReadKey() { return console().readKey(); }
