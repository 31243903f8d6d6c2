// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "usecode/useFile.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

namespace {
constexpr size_t MAX_FUNCTION_RECORDS = 65536;

// Little-endian reads from a record held in memory, never past its end.
class RecordReader {
 public:
  explicit RecordReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t left() const { return bytes_.size() - at_; }
  bool u16(uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  // Up to n bytes; false when fewer were there.
  bool take(size_t n, std::vector<uint8_t>& out) {
    size_t got = std::min(n, left());
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + got));
    at_ += got;
    return got == n;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out;
    take(left(), out);
    return out;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};
}  // namespace

void TUseFile::init() {
  F = DosFile::open(U7Files::staticDir + "USECODE", DosFile::Mode::readOnly);
  clearFunction();
  whole_.clear();
  held_ = false;
  index_.clear();
  indexed_ = false;
  next_ = 0;
}

void TUseFile::done() {
  clearFunction();
  whole_.clear();
  whole_.shrink_to_fit();
  held_ = false;
  if (F.isOpen()) F.close();
}

void TUseFile::clearFunction() {
  CodeHdr = {};
  CodeLink.clear();
  Header = {USE_NONE, 8};
  DataSize = 0;
  DataSeg.clear();
  CodeSeg.clear();
  loaded_ = false;
}

void TUseFile::buildIndex() {
  indexed_ = true;
  const uint64_t fileSize = F.size();
  // A file of the usual size is read once, whole: the walk over its functions and the look-ups
  // of the functions they call then ask nothing of the system.
  whole_.clear();
  held_ = false;
  if (fileSize <= wholeFileBytes) {
    whole_.resize(fileSize);
    F.seek(0);
    F.read(whole_.data(), whole_.size());
    held_ = true;
  }
  uint64_t pos = 0;
  while (pos < fileSize) {
    // A function number has 16 bits: a file of more records than numbers is damaged (a huge
    // file of zeros would otherwise give one record per four bytes).
    if (index_.size() == MAX_FUNCTION_RECORDS) {
      Assert(false);
      break;
    }
    if (fileSize - pos < FUNC_HEADER_SIZE) {  // a head cut off by the end of the file
      Assert(false);
      break;
    }
    uint8_t head[FUNC_HEADER_SIZE];
    readAt(pos, head, sizeof head);
    Record r{};
    r.funcID = static_cast<uint16_t>(head[0] | head[1] << 8);
    r.funcSize = static_cast<uint16_t>(head[2] | head[3] << 8);
    r.start = static_cast<uint32_t>(pos);
    uint64_t body = fileSize - pos - FUNC_HEADER_SIZE;
    r.present = static_cast<uint32_t>(std::min<uint64_t>(r.funcSize, body));
    Assert(r.present == r.funcSize);  // the record runs past the end of the file
    index_.push_back(r);
    pos += FUNC_HEADER_SIZE + r.funcSize;
  }
  ascending_ = std::adjacent_find(index_.begin(), index_.end(),
                                  [](const Record& a, const Record& b) { return a.funcID >= b.funcID; }) == index_.end();
}

void TUseFile::readAt(uint64_t pos, uint8_t* to, size_t n) {
  if (held_ && pos <= whole_.size() && n <= whole_.size() - pos) {
    std::copy_n(whole_.begin() + static_cast<std::ptrdiff_t>(pos), n, to);
    return;
  }
  F.seek(pos);
  F.read(to, n);
}

std::vector<uint8_t> TUseFile::recordBytes(const Record& r, uint32_t count) {
  std::vector<uint8_t> bytes(std::min(count, r.present));
  readAt(r.start + FUNC_HEADER_SIZE, bytes.data(), bytes.size());
  return bytes;
}

int TUseFile::notFound(size_t resumeAt) {
  clearFunction();
  next_ = resumeAt;
  return USE_NOT_FOUND;
}

int TUseFile::read(uint16_t funcID) {
  if (funcID != USE_NEXT) return readNumber(funcID);
  if (!indexed_) buildIndex();
  // The walk always moves on by one record, so it ends at the end of the file even when
  // records carry the numbers 0xFFFE or 0xFFFF.
  if (next_ >= index_.size()) return notFound(index_.size());
  return load(next_);
}

int TUseFile::readNumber(uint16_t funcID) {
  if (loaded_ && funcID == Header.funcID) return USE_OK;
  if (!indexed_) buildIndex();
  // Records lie in ascending order: a smaller number, or no current function to go on from,
  // starts again at the beginning.
  size_t i = (!loaded_ || funcID < Header.funcID) ? 0 : next_;
  for (; i < index_.size(); ++i) {
    if (index_[i].funcID == funcID) return load(i);
    if (funcID < index_[i].funcID) return notFound(i);
  }
  return notFound(index_.size());
}

int TUseFile::load(size_t at) {
  clearFunction();
  const Record& r = index_[at];
  std::vector<uint8_t> bytes = recordBytes(r, r.present);
  RecordReader in(bytes);
  Header = {r.funcID, r.funcSize};
  loaded_ = true;
  next_ = at + 1;

  uint16_t dataSize = 0;
  bool whole = in.u16(dataSize) && in.take(dataSize, DataSeg);
  DataSize = static_cast<uint16_t>(DataSeg.size());
  uint16_t links = 0;
  whole = whole && in.u16(CodeHdr.args) && in.u16(CodeHdr.locals) && in.u16(links);
  if (whole) {
    size_t have = std::min<size_t>(links, in.left() / 2);
    whole = have == links;
    CodeLink.resize(have);
    for (auto& l : CodeLink) in.u16(l);
  }
  CodeHdr.links = static_cast<uint16_t>(CodeLink.size());
  CodeSeg = in.rest();
  // The fields claim more bytes than the record holds.
  Assert(whole);
  return USE_OK;
}

void TUseFile::answerArgs(Record& r) {
  r.args = 0;
  r.hasRes = 0;
  uint32_t want = std::min<uint32_t>(r.present, DATA_SIZE_FIELD);
  std::vector<uint8_t> head = recordBytes(r, want);
  if (head.size() < DATA_SIZE_FIELD) {
    Assert(false);
    return;
  }
  uint32_t dataSize = head[0] | head[1] << 8;
  uint32_t argsAt = DATA_SIZE_FIELD + dataSize;
  if (argsAt + CODE_HEADER_SIZE > r.present) {  // the code head lies past the record
    Assert(false);
    return;
  }
  uint8_t args[2];
  readAt(r.start + FUNC_HEADER_SIZE + argsAt, args, sizeof args);
  r.args = args[0] | args[1] << 8;
  // The record's last byte; a record cut off by the end of the file has none.
  if (r.present == r.funcSize) {
    uint8_t last = 0;
    readAt(r.start + FUNC_HEADER_SIZE + r.funcSize - 1, &last, 1);
    r.hasRes = last == OP_RET_RESULT ? 1 : 0;
  }
}

uint16_t TUseFile::getNbArg(uint16_t funcID, int& hasRes) {
  hasRes = 0;
  if (loaded_ && funcID == Header.funcID) {
    if (!CodeSeg.empty() && CodeSeg.back() == OP_RET_RESULT) hasRes = 1;
    return CodeHdr.args;
  }
  if (!indexed_) buildIndex();
  size_t i = (!loaded_ || funcID < Header.funcID) ? 0 : next_;
  // In an index in ascending order the walk below ends at the record of that number, if any.
  if (ascending_ && funcID != USE_NEXT) {
    auto at = std::lower_bound(index_.begin(), index_.end(), funcID,
                               [](const Record& r, uint16_t id) { return r.funcID < id; });
    i = at != index_.end() && at->funcID == funcID && static_cast<size_t>(at - index_.begin()) >= i
            ? static_cast<size_t>(at - index_.begin())
            : index_.size();
  }
  for (; i < index_.size(); ++i) {
    Record& r = index_[i];
    if (r.funcID == funcID || funcID == USE_NEXT) {
      if (r.args < 0) answerArgs(r);
      hasRes = r.hasRes;
      return static_cast<uint16_t>(r.args);
    }
    if (funcID < r.funcID) break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Instruction set

const char opcodes[] =
    "jtruejfalsejmpaddsubdivmulandornotpoppush_truepush_falsepush_ref@@@@@@@@@test_==test_!=test_>test_<test_>="
    "test_<=test_inconcatarraygetcallretpop_resultret_resultcallisabortcallesaysloopputpush_eventarrayaddabort2"
    "pop_eventcmps";
static_assert(sizeof(opcodes) - 1 == 225);

const uint16_t opcodeFlags[OPCODE_COUNT] = {
    0,      0,      0xB549, 0,      0x0051, 0x0561, 0x0B31, 0xDD4A,  // 00-07
    0,      0x0E30, 0x1130, 0x1430, 0x1730, 0,      0x1A30, 0x1D20,  // 08-0F
    0x1F30, 0,      0x2232, 0x2590, 0x2EA0, 0,      0x5760, 0x5D60,  // 10-17
    0x6370, 0x6A70, 0x5070, 0,      0x7864, 0x2544, 0x7E53, 0x2543,  // 18-1F
    0,      0x2542, 0x4970, 0,      0x8646, 0x8A30, 0x8332, 0,       // 20-27
    0,      0,      0,      0,      0xCE60, 0x8DA0, 0xB450, 0x7862,  // 28-2F
    0x7170, 0,      0x97A0, 0xB130, 0,      0,      0,      0,       // 30-37
    0xA165, 0xA155, 0,      0,      0,      0,      0x3880, 0xA750,  // 38-3F
    0,      0,      0x2547, 0x2237, 0x2548, 0,      0xB932, 0x8643,  // 40-47
    0xBCA0, 0,      0xC680, 0xD490,                                  // 48-4B
};

std::string mnemonicOf(uint16_t flags) { return std::string(opcodes + (flags >> 8), (flags >> 4) & 0x0F); }

std::string mnemonicField(const std::string& mnemonic) {
  constexpr size_t FIELD = 8;
  size_t us = mnemonic.find('_');
  std::string head = us == std::string::npos ? mnemonic : mnemonic.substr(0, us);
  if (head.size() < FIELD) head.append(FIELD - head.size(), ' ');
  return us == std::string::npos ? head : head + mnemonic.substr(us + 1);
}

void TUseText::writeTo(const std::string& fileName) {
  TextFile out = TextFile::createReplacement(fileName);
  checks.replay();
  if (failure) std::rethrow_exception(failure);
  out.write(text);
  out.close();
}

// ---------------------------------------------------------------------------------------------
// The dump thread

// The two threads hand each pair of texts over through one step value: main asks, the dump
// thread makes them ready, main takes them. Each side spins for up to 20 ms before it sleeps: the
// answer usually comes within a fraction of a millisecond, a sleeping thread takes a millisecond
// or two to wake on a virtual machine, and one woken from sleep may be put on its waker's own
// processor, where it runs only once the waker waits in turn. The thread lives only while a dump
// runs.
namespace {
// One turn of a spin: leaves the core to a thread beside it.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

struct TDumpThread::State {
  enum Step : int { idle, asked, ready, quit };
  explicit State(TUseFile& u) : use(u) {}
  TUseFile& use;
  std::atomic<int> step{idle};
  TParamNames names;  // given by main with the step asked
  Texts texts;        // made while the step is asked, taken by main once it is ready
  std::thread thread;  // last: it starts once the rest is there

  // Waits until the step is no longer `from`; gives the new one.
  int awaitChange(int from) {
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (uint32_t n = 1;; ++n) {
      const int now = step.load(std::memory_order_acquire);
      if (now != from) return now;
      spinPause();
      if (n % 64 == 0 && std::chrono::steady_clock::now() > spinUntil) break;
    }
    for (;;) {
      step.wait(from, std::memory_order_acquire);
      const int now = step.load(std::memory_order_acquire);
      if (now != from) return now;
    }
  }
  void set(Step to) {
    step.store(to, std::memory_order_release);
    step.notify_all();
  }
  void run() {
    for (int now = step.load(std::memory_order_acquire);; now = awaitChange(now)) {
      if (now == quit) return;
      if (now != asked) continue;
      texts.listing = use.listing();
      texts.decompiled = use.decompiled(names);
      set(ready);
      now = ready;
    }
  }
};

namespace {
constexpr double NO_QUOTA = std::numeric_limits<double>::infinity();

// The first line of a small system file; nothing when it cannot be read.
std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// A quota as a count of processors: quota over period, both in microseconds.
double quotaOf(const std::string& quota, const std::string& period) {
  char* end = nullptr;
  const double q = std::strtod(quota.c_str(), &end);
  if (end == quota.c_str() || q <= 0) return NO_QUOTA;  // "max", -1 or unreadable: no quota
  const double p = std::strtod(period.c_str(), &end);
  return end == period.c_str() || p <= 0 ? NO_QUOTA : q / p;
}

// The smallest quota of the cgroup at path (below root) and of those above it.
double smallestQuota(const fs::path& root, std::string path, bool version2) {
  double least = NO_QUOTA;
  for (;;) {
    const fs::path dir = root / fs::path(path).relative_path();
    if (version2) {
      if (auto max = firstLine(dir / "cpu.max")) {
        const size_t blank = max->find(' ');
        least = std::min(least, quotaOf(max->substr(0, blank), blank == std::string::npos ? "" : max->substr(blank + 1)));
      }
    } else if (auto quota = firstLine(dir / "cpu.cfs_quota_us")) {
      least = std::min(least, quotaOf(*quota, firstLine(dir / "cpu.cfs_period_us").value_or("")));
    }
    const size_t slash = path.find_last_of('/');
    if (path.empty() || path == "/" || slash == std::string::npos) return least;
    path.erase(slash == 0 ? 1 : slash);
  }
}
}  // namespace

double TDumpThread::quotaProcessors(const std::string& procSelfCgroup, const fs::path& sysFsCgroup) {
  // Lines "id:controllers:path": version 2 has the id 0 and no controllers; version 1 names cpu
  // among its controllers.
  double least = NO_QUOTA;
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    if (controllers.empty()) {
      least = std::min(least, smallestQuota(sysFsCgroup, path, true));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "cpu") least = std::min(least, smallestQuota(sysFsCgroup / "cpu", path, false));
  }
  return least;
}

bool TDumpThread::worthwhile() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const bool twoByAffinity = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                 ? CPU_COUNT(&allowed) >= 2
                                 : std::thread::hardware_concurrency() >= 2;
  if (!twoByAffinity) return false;
  std::ifstream in("/proc/self/cgroup");
  const std::string cgroup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return quotaProcessors(cgroup, "/sys/fs/cgroup") >= 2;
}

TDumpThread::TDumpThread(TUseFile& use) : s_(std::make_unique<State>(use)) {
  s_->thread = std::thread([s = s_.get()] { s->run(); });
}

TDumpThread::~TDumpThread() {
  if (s_->step.load(std::memory_order_acquire) == State::asked) s_->awaitChange(State::asked);
  s_->set(State::quit);
  s_->thread.join();
}

void TDumpThread::start(TParamNames names) {
  s_->names = std::move(names);
  s_->set(State::asked);
}

TDumpThread::Texts TDumpThread::finish() {
  s_->awaitChange(State::asked);
  Texts made = std::move(s_->texts);
  s_->set(State::idle);
  return made;
}

// ---------------------------------------------------------------------------------------------

std::string asciichar(uint8_t c) {
  std::string s;
  appendAsciichar(s, c);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Jobs

namespace {
// Names the output file after the function and answers whether it exists. The number is looked
// up as a number: 0xFFFE never stands for "the next record" here. A name that is one of the
// program's own files is refused (OwnFileRefusal) before anything is written; one inside the game
// is written under the game's lock.
int openFunction(TUseFile& u, int index, std::string& dest, const char* extension) {
  slashedRep(dest);
  dest += IntToHex(static_cast<uint32_t>(index), 4) + extension;
  int result = u.readNumber(static_cast<uint16_t>(index));
  if (result != USE_OK)
    dest.clear();
  else
    claimOutput(dest);
  return result;
}
}  // namespace

int disassemble(int index, std::string& dest) {
  TUseFile u;
  int result = openFunction(u, index, dest, ".ASM");
  if (result == USE_OK) u.disasm(dest);
  return result;
}

int decompile(int index, std::string& dest) {
  TUseFile u;
  int result = openFunction(u, index, dest, ".C");
  if (result == USE_OK) u.decomp(dest);
  return result;
}
