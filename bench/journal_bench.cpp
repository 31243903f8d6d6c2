// The edit journal's share of an edit, on a copy of the full demo world with Backups=off (the
// backup copy belongs to the run and has a line of its own): each action is one journalled step,
// committed, against the same action with the journal off (journal:0). A chunk editor stroke of
// 1 and of 256 tiles, a shape record replaced (of the same size, and grown or shrunk in the
// middle of the archive, with the bytes each step adds to the journal) and an item added and deleted in a region file and in the item buffer, with U7CHUNKS,
// SHAPES.VGA and the region file as generated and 16 times as large and the buffer near its
// 64 KB (size:16); Ctrl+Z and Ctrl+Y of such edits; the first edit of a run with an empty journal
// and with one at its cap; the backup of the run's first change to U7CHUNKS.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/flxFiles.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"

namespace {

// A copy of the full world. Its largest region file outside the buffer holds 22 coins in every
// chunk (40 KB, as in bench_edit). With size 16 its U7CHUNKS carries 15 times its templates again
// (a stand-in for a larger file: the program reads only the first 3,072), SHAPES.VGA a record of
// 15 times its size at its end, the region file 16 times as many coins (630 KB) and the item
// buffer free blocks up to 64 KB less one block.
struct World {
  explicit World(int size) {
    copyTree(generatedWorld("bg", "full", 1), copy.path());
    growFiles(size);
    writeFileBytes(copy.path() / "TARVELIN.INI", {'B', 'a', 'c', 'k', 'u', 'p', 's', '=', 'o', 'f', 'f', '\n'});
  }
  void growFiles(int size) {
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
      // Bytes that differ from themselves moved by a few places, as shape data does.
      std::vector<uint8_t> pad(static_cast<size_t>(bytes * (size - 1)));
      uint32_t x = 1;
      for (uint8_t& b : pad) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
      shapes.replace(last, pad);
    }
    startTFA();
    startIRegFile();
    for (TShapeType s = FIRST_OBJECT_SHAPE; s < NB_SHAPES && coin == 0; ++s)
      if (getRegItemSize(s) == ITEM6) coin = s;
    uint64_t largestSize = 0;
    for (int r = 0; r < NB_REGIONS; ++r) {
      const uint64_t bytes = fs::file_size(copy.path() / "GAMEDAT" / ("U7IREG" + IntToHex(static_cast<TRegionID>(r), 2)));
      bool buffered = false;
      for (TRegionID id : IRegFile::itemNode.regionIDs) buffered = buffered || id == r;
      if (!buffered && bytes > largestSize) region = static_cast<TRegionID>(r), largestSize = bytes;
    }
    std::vector<uint8_t> f;
    for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk) {
      for (int k = 0; k < 22 * size; ++k) {
        const uint8_t x = static_cast<uint8_t>((chunk % 16) << 4 | k % 16),
                      y = static_cast<uint8_t>((chunk / 16) << 4 | k / 16 % 16);
        f.insert(f.end(), {ITEM6, x, y, static_cast<uint8_t>(coin), static_cast<uint8_t>(coin >> 8), 0, 1});
      }
      f.push_back(END_OF_CHUNK);
    }
    writeFileBytes(copy.path() / "GAMEDAT" / ("U7IREG" + IntToHex(region, 2)), f);
    if (size > 1) {
      // Free blocks up to the end of what 16-bit references reach, each linked to the next, the
      // last to the free list as it was.
      const fs::path buf = copy.path() / "GAMEDAT" / "U7IBUF.DAT";
      std::vector<uint8_t> b = readFileBytes(buf);
      const size_t first = b.size() / 8, end = 65536 / 8 - 1;
      TItemNodes& node = IRegFile::itemNode;
      b.resize(end * 8, 0);
      for (size_t k = first; k < end; ++k) {
        const uint16_t next = k + 1 < end ? static_cast<uint16_t>((k + 1) * 8) : static_cast<uint16_t>(node.firstFree);
        b[k * 8] = static_cast<uint8_t>(next);
        b[k * 8 + 1] = static_cast<uint8_t>(next >> 8);
      }
      writeFileBytes(buf, b);
      node.firstFree = static_cast<uint16_t>(first * 8);
      node.countFree = static_cast<uint16_t>(node.countFree + (end - first));
      writeFileBytes(copy.path() / "GAMEDAT" / "ITEMNODE.DAT",
                     std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&node), reinterpret_cast<const uint8_t*>(&node) + sizeof node));
    }
  }
  TempDir copy;
  RecordingConsole quiet;
  TShapeID coin = 0;
  TRegionID region = 0;  // the crowded region file
};

World& world(int size) {
  static World one(1), sixteen(16);
  static const bool written = [] {
    ::sync();  // the copies on the disk before anything is measured, not written back meanwhile
    return true;
  }();
  (void)written;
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
  startTFA();
  startIRegFile();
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

// The bytes of the journal: TARVELIN.JNL and its older segments.
uint64_t journalBytes(const fs::path& game) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(game))
    if (e.path().filename().string().rfind("TARVELIN.J", 0) == 0) total += e.file_size();
  return total;
}

// SHAPES.VGA of the world put back as it was when the benchmark is done: a record that shrank
// leaves the archive's last bytes behind its records, which changes what a later one measures.
struct KeptShapes {
  explicit KeptShapes(int size) : path(world(size).copy.path() / "STATIC" / "SHAPES.VGA"), bytes(readFileBytes(path)) {}
  ~KeptShapes() {
    Journal::close();
    writeFileBytes(path, bytes);
  }
  fs::path path;
  std::vector<uint8_t> bytes;
};

// The bytes of record 400 of SHAPES.VGA.
std::vector<uint8_t> record400(TFlxFile& shapes) {
  MemBlock rec;
  uint32_t n = 0;
  shapes.getL(400, rec, n);
  return std::vector<uint8_t>(rec.data(), rec.data() + n);
}

// Record 400 of SHAPES.VGA replaced by its own bytes and one byte changed, as an import does
// (written where it lies), or by a record of a new size in the middle of the archive, which moves
// every record after it, so that the archive is written anew whole: 16 bytes longer each time
// (grown:1), or 8 bytes shorter each time (grown:2: the records after it move down, and the
// archive keeps its size, its last bytes as they were), within 16 KB of its own size (set back
// untimed when it would leave them).
void BM_ReplaceShapeRecord(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int64_t grown = state.range(1);
  const KeptShapes kept(size);
  openWorld(size, state.range(2) != 0);
  TFlxFile shapes("SHAPES.VGA", 'F');
  const std::vector<uint8_t> own = record400(shapes);
  std::vector<uint8_t> bytes = own;
  const size_t n = own.size(), far = n + 16384;
  auto setBack = [&] {
    bytes = own;
    if (grown == 2) bytes.resize(far, 0x22);
    step("Replace shape record", [&] { shapes.replace(400, bytes); });
  };
  setBack();
  const fs::path game = world(size).copy.path();
  uint64_t journalled = 0, steps = 0;
  for (auto _ : state) {
    if ((grown == 1 && bytes.size() + 16 > far) || (grown == 2 && bytes.size() - 8 < n)) {
      state.PauseTiming();
      setBack();
      state.ResumeTiming();
    }
    bytes[n / 2] ^= 0x01;
    if (grown != 0) bytes.resize(grown == 1 ? bytes.size() + 16 : bytes.size() - 8, 0x22);
    state.PauseTiming();  // the journal's size is looked up untimed
    const uint64_t was = journalBytes(game);
    state.ResumeTiming();
    step("Replace shape record", [&] { shapes.replace(400, bytes); });
    state.PauseTiming();
    const uint64_t now = journalBytes(game);
    if (now > was) journalled += now - was, ++steps;  // a step that dropped old segments is left out
    state.ResumeTiming();
  }
  state.counters["journal bytes a step"] = steps != 0 ? static_cast<double>(journalled) / static_cast<double>(steps) : 0;
  state.counters["SHAPES.VGA bytes"] = static_cast<double>(fs::file_size(world(size).copy.path() / "STATIC" / "SHAPES.VGA"));
  Journal::close();
}
BENCHMARK(BM_ReplaceShapeRecord)
    ->ArgNames({"size", "grown", "journal"})
    ->ArgsProduct({{1, 16}, {0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// A coin added to a chunk and deleted again, two steps: in the crowded region file (each change
// a new file renamed over the old one) and in the item buffer (blocks written in place).
void addAndDelete(benchmark::State& state, TRegionID region) {
  const TShapeID coin = world(static_cast<int>(state.range(0))).coin;
  for (auto _ : state) {
    TRegItem item{};
    item.len = ITEM6;
    item.shapeID = coin;
    item.X = 0x88;
    item.Y = 0x77;
    step("Add item", [&] {
      if (addGameItem(region, item) != editDone) state.SkipWithError("not added");
    });
    TItemContent none;
    step("Delete item", [&] {
      if (deleteGameItem(region, 0x88, 0x77, 1, false, item, none) != editDone) state.SkipWithError("not deleted");
    });
  }
  Journal::close();
}

void BM_ItemInARegionFile(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  openWorld(size, state.range(1) != 0);
  const TRegionID region = world(size).region;
  addAndDelete(state, region);
  state.counters["file bytes"] =
      static_cast<double>(fs::file_size(world(size).copy.path() / "GAMEDAT" / ("U7IREG" + IntToHex(region, 2))));
}
BENCHMARK(BM_ItemInARegionFile)->ArgNames({"size", "journal"})->ArgsProduct({{1, 16}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_ItemInTheBuffer(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  openWorld(size, state.range(1) != 0);
  addAndDelete(state, IRegFile::itemNode.regionIDs[0]);
  state.counters["U7IBUF.DAT bytes"] = static_cast<double>(fs::file_size(world(size).copy.path() / "GAMEDAT" / "U7IBUF.DAT"));
}
BENCHMARK(BM_ItemInTheBuffer)->ArgNames({"size", "journal"})->ArgsProduct({{1, 16}, {1, 0}})->Unit(benchmark::kMillisecond);

// Ctrl+Z and Ctrl+Y, in the run that made them, of a shape record replaced in place (what:0), of
// an item added to the crowded region file (what:1) and of record 400 grown by 16 bytes, which
// wrote the archive anew (what:2), also after an earlier step had shrunk it by 64 bytes (what:3:
// the archive's last 64 bytes then lie behind its records, so that the growth does not end where
// the archive ends): each a journalled step.
void BM_UndoAndRedo(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const KeptShapes kept(size);
  openWorld(size, true);
  TFlxFile shapes("SHAPES.VGA", 'F');
  TRegItem item{};
  if (state.range(1) != 1) {
    std::vector<uint8_t> bytes = record400(shapes);
    if (state.range(1) == 3) {
      std::vector<uint8_t> shrunk(bytes.begin(), bytes.end() - 64);
      step("Replace shape record", [&] { shapes.replace(400, shrunk); });
    }
    bytes[bytes.size() / 2] ^= 0x01;
    if (state.range(1) >= 2) bytes.resize(bytes.size() + 16, 0x22);
    step("Replace shape record", [&] { shapes.replace(400, bytes); });
  } else {
    item.len = ITEM6;
    item.shapeID = world(size).coin;
    item.X = 0x88;
    item.Y = 0x77;
    step("Add item", [&] { addGameItem(world(size).region, item); });
  }
  for (auto _ : state) {
    if (!Journal::undo().done || !Journal::redo().done) state.SkipWithError("not undone and redone");
  }
  Journal::undo();
  Journal::close();
}
BENCHMARK(BM_UndoAndRedo)->ArgNames({"size", "what"})->ArgsProduct({{1, 16}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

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
