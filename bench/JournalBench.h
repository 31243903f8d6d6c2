#pragma once
// The edit benchmarks run each action as the editor does: one step of the edit journal, begun
// and committed, with the journal on (journal:1, the figure that counts) and, for comparison,
// off (journal:0). Backups are off: the copy a run makes of a file before its first change to
// it belongs to the run (bench_journal gives it a line of its own). Each benchmark starts with
// an empty journal.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "shell/Journal.h"
#include "shell/U7Files.h"

class JournalScope {
 public:
  explicit JournalScope(const benchmark::State& state) {
    Journal::close();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(U7Files::mainDir.substr(0, U7Files::mainDir.size() - 1)) /
                                Journal::JOURNAL_NAME,
                            ec);
    if (state.range(0) == 0) return;
    Journal::open(U7Files::mainDir);
    Journal::setBackups(false);
  }
  ~JournalScope() { Journal::close(); }
};

// One action as one step of the journal.
template <typename Action>
void journalStep(const char* what, Action&& action) {
  Journal::beginStep(what);
  action();
  Journal::commitStep();
}
