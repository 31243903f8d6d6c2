// Runs a fuzz target without libFuzzer: every file named on the command line (a directory stands
// for the files below it), then, with --runs N, N mutations of them (bit flips, bytes set, cuts,
// inserted bytes, 16-bit fields set to edge values) from a fixed seed, so that the same run
// happens on every machine.
//
//   fuzz_<name> [--runs N] FILE|DIR...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Replays the named inputs unchanged, argument by argument, and keeps their bytes in one list that
// later seeds the mutations, so --runs may stand anywhere on the command line. The target's return
// value is ignored: a failed check has to end the process itself, and "ok" means only that the
// calls returned. A file that cannot be opened ends the run with exit code 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
namespace fs = std::filesystem;

bool readInput(const fs::path& p, std::vector<std::vector<uint8_t>>& inputs) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool addInputs(const fs::path& p, std::vector<std::vector<uint8_t>>& inputs) {
  if (!fs::is_directory(p)) return readInput(p, inputs);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no fixed order; without the sort the same random index could pick a
  // different file on another machine.
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
    if (!readInput(f, inputs)) return false;
  return true;
}

class Rng {
 public:
  uint32_t next() {
    // An xorshift step: from a nonzero state it never reaches zero, where it would stay and give
    // only zeros.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  size_t below(size_t n) { return n ? next() % n : 0; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::vector<uint8_t> mutate(std::vector<uint8_t> in, Rng& rng) {
  static const uint16_t edges[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 200, 320};
  const int edits = 1 + static_cast<int>(rng.below(4));
  for (int e = 0; e < edits; ++e) {
    // For an empty input this is 0 although no byte stands there, hence the size checks in the
    // cases below.
    const size_t at = rng.below(in.size());
    switch (rng.below(5)) {
      case 0:
        if (!in.empty()) in[at] ^= static_cast<uint8_t>(1u << rng.below(8));
        break;
      case 1:
        if (!in.empty()) in[at] = static_cast<uint8_t>(rng.next());
        break;
      case 2:
        in.resize(rng.below(in.size() + 1));
        break;
      case 3:
        in.insert(in.begin() + static_cast<long>(rng.below(in.size() + 1)), static_cast<uint8_t>(rng.next()));
        break;
      default:
        if (in.size() >= 2) {
          const uint16_t v = edges[rng.below(std::size(edges))];
          // Keeps both bytes inside the input: with 5 bytes and at = 4, w becomes 3. The value
          // goes in low byte first, 0x8001 as 01 80.
          const size_t w = std::min(at, in.size() - 2);
          in[w] = static_cast<uint8_t>(v);
          in[w + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
  }
  return in;
}
}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    const size_t before = inputs.size();
    if (!addInputs(a, inputs)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    for (size_t k = before; k < inputs.size(); ++k) LLVMFuzzerTestOneInput(inputs[k].data(), inputs[k].size());
    std::printf("%s: ok\n", argv[i]);
  }
  // Without files, one empty input gives the mutations something to grow from; inputs[0] would not
  // exist otherwise.
  if (runs > 0 && inputs.empty()) inputs.emplace_back();
  Rng rng;
  for (long r = 0; r < runs; ++r) {
    // mutate edits a copy, so edits do not pile up from run to run.
    const auto in = mutate(inputs[rng.below(inputs.size())], rng);
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  if (runs > 0) std::printf("%ld mutations: ok\n", runs);
  return 0;
}
