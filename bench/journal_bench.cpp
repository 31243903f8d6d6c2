// The edit journal's share of an edit, on a copy of the full demo world with Backups=off (the
// backup copy belongs to the run and has a line of its own): each action is one journalled step,
// committed, against the same action with the journal off (journal:0). A chunk editor stroke of
// 1 and of 256 tiles and a shape record replaced, with U7CHUNKS and SHAPES.VGA as generated and
// 16 times as large (size:16); the first edit of a run with an empty journal and with one at its
// cap; the backup of the run's first change to U7CHUNKS.

#include <benchmark/benchmark.h>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/flxFiles.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

// A copy of the full world; with size 16 its U7CHUNKS carries 15 times its templates again (a
// stand-in for a larger file: the program reads only the first 3,072) and SHAPES.VGA a record of
// 15 times its size at its end.
struct World {
  explicit World(int size) {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    if (size > 1) {
      const fs::path chunks = copy.path() / "STATIC" / "U7CHUNKS";
      std::vector<uint8_t> c = readFileBytes(chunks), grown;
      for (int i = 0; i < size; ++i) grown.insert(grown.end(), c.begin(), c.end());
      writeFileBytes(chunks, grown);
    }
    setmainDir(copy.str());
    if (size > 1) {
      TFlxFile shapes("SHAPES.VGA", 'F');
      const uint32_t last = shapes.getCount() - 1;
      const uint64_t bytes = fs::file_size(copy.path() / "STATIC" / "SHAPES.VGA");
      shapes.replace(last, std::vector<uint8_t>(static_cast<size_t>(bytes * (size - 1)), 0x11));
    }
    writeFileBytes(copy.path() / "TARVELIN.INI", {'B', 'a', 'c', 'k', 'u', 'p', 's', '=', 'o', 'f', 'f', '\n'});
  }
  TempDir copy;
  RecordingConsole quiet;
};

World& world(int size) {
  static World one(1), sixteen(16);
  return size > 1 ? sixteen : one;
}

// Opens the world for this benchmark: its files, and the journal when on.
void openWorld(int size, bool journal) {
  Journal::close();
  ChnkFile::reset();
  World& w = world(size);
  setmainDir(w.copy.str());
  ChnkFile::chunksFile = std::make_unique<TChunksFile>();
  ChnkFile::chunksFile->init();
  if (journal) Journal::start();
}

// One action as one journalled step (the journal on or not).
template <typename Action>
void step(const char* what, Action&& action) {
  Journal::beginStep(what);
  action();
  Journal::commitStep();
}

// The chunk editor's stroke: each tile set in the template and the template written (the step's
// commit syncs it).
void stroke(int tiles, uint16_t shape) {
  TChunksFile& chunks = *ChnkFile::chunksFile;
  for (int t = 0; t < tiles; ++t) {
    (*chunks.get(77))[t / 16 % 16][t % 16] = shape;
    chunks.modify();
  }
}

void BM_ChunkStroke(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0)), tiles = static_cast<int>(state.range(1));
  openWorld(size, state.range(2) != 0);
  uint16_t shape = 10;
  for (auto _ : state) step("Paint template", [&] { stroke(tiles, ++shape % 100); });
  state.counters["U7CHUNKS bytes"] = static_cast<double>(fs::file_size(world(size).copy.path() / "STATIC" / "U7CHUNKS"));
  Journal::close();
}
BENCHMARK(BM_ChunkStroke)
    ->ArgNames({"size", "tiles", "journal"})
    ->ArgsProduct({{1, 16}, {1, 256}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// Record 400 of SHAPES.VGA replaced by its own bytes and one byte changed, as an import does.
void BM_ReplaceShapeRecord(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  openWorld(size, state.range(1) != 0);
  TFlxFile shapes("SHAPES.VGA", 'F');
  MemBlock rec;
  uint32_t n = 0;
  shapes.getL(400, rec, n);
  std::vector<uint8_t> bytes(rec.data(), rec.data() + n);
  for (auto _ : state) {
    bytes[n / 2] ^= 0x01;
    step("Replace shape record", [&] { shapes.replace(400, bytes); });
  }
  state.counters["SHAPES.VGA bytes"] = static_cast<double>(fs::file_size(world(size).copy.path() / "STATIC" / "SHAPES.VGA"));
  Journal::close();
}
BENCHMARK(BM_ReplaceShapeRecord)->ArgNames({"size", "journal"})->ArgsProduct({{1, 16}, {1, 0}})->Unit(benchmark::kMillisecond);

// The bytes of the journal: TARVELIN.JNL and its older segments.
uint64_t journalBytes(const fs::path& game) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(game))
    if (e.path().filename().string().rfind("TARVELIN.J", 0) == 0) total += e.file_size();
  return total;
}

// The first edit of a run (the journal opened anew: read, its tail checked) with an empty
// journal (full:0) and with one grown to its cap of 64 MB by record replacements (full:1).
void BM_FirstEditOfARun(benchmark::State& state) {
  openWorld(1, true);
  Journal::close();
  for (const auto& e : fs::directory_iterator(world(1).copy.path()))
    if (e.path().filename().string().rfind("TARVELIN.J", 0) == 0) fs::remove(e.path());
  if (state.range(0) != 0) {
    openWorld(1, true);
    TFlxFile shapes("SHAPES.VGA", 'F');
    std::vector<uint8_t> big(1 << 20);
    for (uint8_t k = 1; journalBytes(world(1).copy.path()) < (60ull << 20); ++k) {
      for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * k + k);  // another record each time
      step("Replace shape record", [&] { shapes.replace(401, big); });
    }
  }
  uint16_t shape = 10;
  for (auto _ : state) {
    openWorld(1, true);
    step("Paint template", [&] { stroke(1, ++shape % 100); });
  }
  state.counters["journal bytes"] = static_cast<double>(journalBytes(world(1).copy.path()));
  Journal::close();
}
BENCHMARK(BM_FirstEditOfARun)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The copy of U7CHUNKS that a run makes before its first change to it (Backups=on), against the
// same first change with Backups=off.
void BM_BackupOfTheFirstChange(benchmark::State& state) {
  uint16_t shape = 10;
  for (auto _ : state) {
    openWorld(1, true);
    Journal::setBackups(state.range(0) != 0, 1);  // room for this run's folder alone
    step("Paint template", [&] { stroke(1, ++shape % 100); });
  }
  Journal::close();
}
BENCHMARK(BM_BackupOfTheFirstChange)->ArgName("backup")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
