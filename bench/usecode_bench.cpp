// Disassembles and decompiles every function of a large generated USECODE (1,200 functions,
// about 2 MB) built from the constructs the game's compiler emits.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "shell/U7Files.h"
#include "usecode/UsecodeBuilder.h"
#include "usecode/useFile.h"

namespace {
constexpr int FUNCTIONS = 1200;
constexpr uint16_t FIRST_ID = 0x0100;
constexpr size_t CODE_TARGET = 1000;  // bytes of code per function, roughly

// One function of mixed statements, conditions, loops, calls and texts.
class FunctionMaker {
 public:
  FunctionMaker(std::mt19937& rng, uint16_t id) : rng_(rng) {
    f_.id = id;
    f_.args = static_cast<uint16_t>(pick(0, 3));
    f_.locals = static_cast<uint16_t>(pick(2, 8));
    f_.links = {static_cast<uint16_t>(FIRST_ID + pick(0, FUNCTIONS - 1)), static_cast<uint16_t>(FIRST_ID + pick(0, FUNCTIONS - 1))};
  }

  UFunc make() {
    while (a_.size() < CODE_TARGET) block(0);
    a_.op(pick(0, 1) ? 0x25 : 0x32);
    f_.code = a_.code();
    return f_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint16_t var() { return static_cast<uint16_t>(pick(0, f_.args + f_.locals - 1)); }
  std::string label() { return std::to_string(labels_++); }

  void text() {
    std::string s = "Thou art number ";
    s += std::to_string(pick(0, 99999));
    s += ", friend.";
    uint16_t at = static_cast<uint16_t>(f_.data.size());
    f_.data.insert(f_.data.end(), s.begin(), s.end());
    f_.data.push_back(0);
    if (pick(0, 1))
      a_.op(0x1C).w(at).op(0x33);
    else
      a_.op(0x1D).w(at).popv(var());
  }

  void expression() {
    a_.pushv(var()).pushi(static_cast<uint16_t>(pick(0, 300)));
    static constexpr uint8_t ops[] = {0x09, 0x0A, 0x0C, 0x16, 0x22, 0x1A};
    a_.op(ops[pick(0, 5)]);
  }

  void statement() {
    switch (pick(0, 4)) {
      case 0: expression(); a_.popv(var()); break;
      case 1: a_.pushi(1).pushv(var()).op(0x38).w(static_cast<uint16_t>(pick(0, 0x90))).b(2).popv(var()); break;
      case 2: a_.pushv(var()).op(0x24).w(static_cast<uint16_t>(pick(0, 1))).op(0x2D); break;
      case 3: text(); break;
      default: a_.op(0x42).w(static_cast<uint16_t>(pick(0, 500))).op(0x43).w(static_cast<uint16_t>(pick(0, 500))); break;
    }
  }

  void block(int depth) {
    int kind = depth > 3 ? 0 : pick(0, 6);
    std::string a = label(), b = label();
    switch (kind) {
      case 1:  // if
        expression();
        a_.jfalse(a);
        body(depth);
        a_.label(a);
        break;
      case 2:  // if with else
        expression();
        a_.jfalse(a);
        body(depth);
        a_.jmp(b).label(a);
        body(depth);
        a_.label(b);
        break;
      case 3:  // while
        a_.label(a);
        expression();
        a_.jfalse(b);
        body(depth);
        a_.jmp(a).label(b);
        break;
      case 4:  // array loop
        a_.op(0x2E).label(a).op(0x02).w(var()).w(var()).w(var()).w(var()).rel(b);
        body(depth);
        a_.jmp(a).label(b);
        break;
      default: statement(); break;
    }
  }

  void body(int depth) {
    for (int n = pick(1, 3); n > 0; --n) block(depth + 1);
  }

  std::mt19937& rng_;
  UFunc f_;
  Asm a_;
  int labels_ = 0;
};

class GeneratedUsecode {
 public:
  GeneratedUsecode() {
    std::mt19937 rng(7);
    std::vector<UFunc> funcs;
    for (int i = 0; i < FUNCTIONS; ++i) funcs.push_back(FunctionMaker(rng, static_cast<uint16_t>(FIRST_ID + i)).make());
    bytes = usecodeFile(funcs);
    dir = scratch(std::filesystem::temp_directory_path());
    outDir = std::filesystem::is_directory("/dev/shm") ? scratch("/dev/shm") : dir;
    std::filesystem::current_path(dir);  // TARVELIN.LOG goes there too
    std::ofstream(dir + "USECODE", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~GeneratedUsecode() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove_all(outDir, ec);
  }
  static std::string scratch(const std::filesystem::path& in) {
    std::string tmpl = (in / "tarvelin-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl + "/";
  }
  std::string dir, outDir;
  std::vector<uint8_t> bytes;
};

// The listing and the text of each function overwrite the same two files, which lie in memory
// when /dev/shm is there, so that the figure is the decoding and not the disk.
void BM_DisassembleAndDecompileAll(benchmark::State& state) {
  static GeneratedUsecode use;
  U7Files::staticDir = use.dir;
  U7Files::tarvelinDir = use.dir;
  const std::string asmFile = use.outDir + "OUT.ASM", cFile = use.outDir + "OUT.C";
  int functions = 0;
  for (auto _ : state) {
    UseFile::reset();
    TUseFile u;
    functions = 0;
    while (u.read(USE_NEXT) == USE_OK) {
      u.disasm(asmFile);
      u.decomp(cFile);
      ++functions;
    }
  }
  state.counters["functions"] = functions;
  state.counters["MB"] = static_cast<double>(use.bytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * use.bytes.size()));
}
BENCHMARK(BM_DisassembleAndDecompileAll)->Unit(benchmark::kMillisecond);
}  // namespace
