// Every output of the console jobs on a disk that fills at any write, and killed at any write:
// the old file stays as it was (or none is there), and no scratch file is left behind.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "batch/Extras.h"
#include "shell/DosFiles.h"
#include "support/ScreenWorld.h"
#include "usecode/useFile.h"

namespace {

class OutputFaults : public ScreenWorld {
 protected:
  void TearDown() override {
    DosFiles::reset();
    ScreenWorld::TearDown();
  }
  fs::path out() const { return work_.path() / "out"; }

  // Runs job with every write after the first n failing, for growing n, until it completes.
  // After each failure the output is still `before` (or missing, when before is empty).
  void checkEveryFailure(const std::string& what, const fs::path& output, const std::function<void()>& job,
                         const std::vector<int64_t>& counts) {
    const std::string before = fs::exists(output) ? readFileText(output) : "";
    int failures = 0;
    for (int64_t n : counts) {
      DosFiles::writesLeft = n;
      bool failed = false;
      try {
        job();
      } catch (const FileError& e) {
        failed = true;
        EXPECT_EQ(e.code(), ENOSPC) << what;
      }
      DosFiles::reset();
      if (!failed) {
        EXPECT_GT(failures, 0) << what << " wrote nothing";
        EXPECT_TRUE(fs::exists(output)) << what;
        return;
      }
      ++failures;
      if (before.empty())
        EXPECT_FALSE(fs::exists(output)) << what << ": nothing half written after " << n << " writes";
      else
        EXPECT_EQ(readFileText(output), before) << what << ": the old file after " << n << " writes";
      EXPECT_TRUE(dosList(output.parent_path().string() + "/*.$$$").empty()) << what << " after " << n;
    }
    ADD_FAILURE() << what << " never completed";
  }
};

std::vector<int64_t> upTo(int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i <= n; ++i) v.push_back(i);
  return v;
}

// The jobs' outputs into dir, each with the counts of writes after which the full-disk sweep
// makes the disk full.
struct TOutputJob {
  const char* name;
  std::function<void()> job;
  std::vector<int64_t> fullAfter;
};
std::vector<TOutputJob> outputJobs(const std::string& dir) {
  return {
      {"MAP.BMP", [=] { mapJob(dir); }, {0, 1, 2, 3, 1000, 3073, -1}},
      {"INDEX.LST", [=] { usecode_list(dir); }, upTo(400)},
      {"0600.ASM", [=] {
         std::string d = dir;
         disassemble(0x0600, d);
       }, upTo(2000)},
      {"0600.C", [=] {
         std::string d = dir;
         decompile(0x0600, d);
       }, upTo(2000)},
  };
}

TEST_F(OutputFaults, AFullDiskLeavesTheOldOutputOrNone) {
  fs::create_directories(out());
  // The first round has no old file; the second has one to keep.
  for (const std::string old : {"", "OLD FILE"}) {
    for (const TOutputJob& o : outputJobs(out().string())) {
      if (!old.empty()) writeFileBytes(out() / o.name, {old.begin(), old.end()});
      checkEveryFailure(o.name, out() / o.name, o.job, o.fullAfter);
    }
  }
}

TEST_F(OutputFaults, AKillAtAnyWriteOfAnOutputOverAnOldOneLeavesTheOldOrTheNewAndNoScratchFile) {
  fs::create_directories(out());
  const std::string old = "OLD FILE";
  for (const TOutputJob& o : outputJobs(out().string())) {
    const fs::path file = out() / o.name;
    auto putOld = [&] { writeFileBytes(file, {old.begin(), old.end()}); };
    putOld();
    const int64_t steps = runCrashing(-1, o.job);
    ASSERT_GT(steps, 0) << o.name;
    const std::vector<uint8_t> fresh = readFileBytes(file);
    ASSERT_NE(std::string(fresh.begin(), fresh.end()), old) << o.name;
    for (int64_t k = 0; k < steps; ++k) {
      putOld();
      ASSERT_EQ(runCrashing(k, o.job), -1) << o.name << " ran past step " << k;
      const std::vector<uint8_t> left = readFileBytes(file);
      EXPECT_TRUE(left == fresh || std::string(left.begin(), left.end()) == old) << o.name << ", killed at step " << k;
      EXPECT_TRUE(dosList(out().string() + "/*.$$$").empty()) << o.name << ": a scratch file after a kill at step " << k;
    }
  }
}

TEST_F(OutputFaults, AFullDiskLeavesAnExtractedMemberOldOrMissing) {
  fs::create_directories(out());
  writeFlexFile(staticFile("SAVE.FLX"), {[] {
                  std::vector<uint8_t> m(13 + 70000, 0x5A);
                  std::fill(m.begin(), m.begin() + 13, 0);
                  std::memcpy(m.data(), "member", 6);
                  return m;
                }()});
  const std::string dir = out().string();
  checkEveryFailure("a member", out() / "member", [&] { extractGame("SAVE.FLX", dir); }, upTo(10));
  writeFileBytes(out() / "member", {'o', 'l', 'd'});
  checkEveryFailure("an old member", out() / "member", [&] { extractGame("SAVE.FLX", dir); }, upTo(10));
}

}  // namespace
