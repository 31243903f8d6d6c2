// Disassembles and decompiles every function of a large generated USECODE (1,200 functions,
// about 2 MB) emitted the way the game's compiler emits code, and of one as large whose calls
// are damaged (the decompiler's error path).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/U7Files.h"
#include "UsecodeGen.h"
#include "usecode/useFile.h"

namespace {
constexpr int FUNCTIONS = 1200;

class GeneratedUsecode {
 public:
  explicit GeneratedUsecode(bool damaged) {
    bytes = UsecodeGen::makeUsecode(FUNCTIONS, damaged);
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

size_t logLines(const std::string& dir) {
  std::ifstream log(dir + "TARVELIN.LOG");
  size_t n = 0;
  for (std::string line; std::getline(log, line);) ++n;
  return n;
}

// The listing and the text of each function overwrite the same two files, which lie in memory
// when /dev/shm is there, so that the figure is the decoding and not the disk.
void disassembleAndDecompileAll(benchmark::State& state, GeneratedUsecode& use) {
  U7Files::staticDir = use.dir;
  U7Files::tarvelinDir = use.dir;
  std::filesystem::current_path(use.dir);  // TARVELIN.LOG goes there too
  const std::string asmFile = use.outDir + "OUT.ASM", cFile = use.outDir + "OUT.C";
  int functions = 0;
  const size_t before = logLines(use.dir);
  for (auto _ : state) {
    UseFile::reset();
    TUseFile u;
    functions = 0;
    while (u.read(USE_NEXT) == USE_OK) {
      u.disasm(asmFile);
      u.decomp(cFile);
      ++functions;
    }
    u.done();
  }
  const size_t logged = (logLines(use.dir) - before) / std::max<size_t>(state.iterations(), 1);
  state.counters["functions"] = functions;
  state.counters["failed_checks"] = static_cast<double>(logged);
  state.counters["MB"] = static_cast<double>(use.bytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * use.bytes.size()));
}

void BM_DisassembleAndDecompileAll(benchmark::State& state) {
  static GeneratedUsecode use(false);
  disassembleAndDecompileAll(state, use);
}
BENCHMARK(BM_DisassembleAndDecompileAll)->Unit(benchmark::kMillisecond);

void BM_DisassembleAndDecompileDamaged(benchmark::State& state) {
  static GeneratedUsecode use(true);
  disassembleAndDecompileAll(state, use);
}
BENCHMARK(BM_DisassembleAndDecompileDamaged)->Unit(benchmark::kMillisecond);
}  // namespace
