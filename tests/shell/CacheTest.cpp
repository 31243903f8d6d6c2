/*
 * Tests the record cache and the memory budget it shares with getmem: when room is short, cached
 * records are dropped until the request fits, and a request that cannot be met fails a check. The
 * tests plant records straight into the cache's static arrays, then set the budget just above what
 * is in use, so that a few bytes decide the outcome. The fixture resets that shared state around
 * every test.
 */
#include "shell/Cache.h"

#include <gtest/gtest.h>

#include "shell/Asserts.h"
#include "support/TestSupport.h"

namespace {

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { resetShellState(); }
  void TearDown() override { resetShellState(); }

  // Fills slot i with a record of size bytes and use count refs.
  static void fill(int i, uint32_t size, uint16_t refs) {
    // The block counts in inUse() from here on, so slots must be filled before leaveFree sets the
    // budget.
    Cache::cache_shape[i] = MemBlock(size);
    Cache::cache_size[i] = static_cast<int32_t>(size);
    Cache::cache_refs[i] = refs;
  }
  // Makes the budget so tight that exactly `free` bytes are left.
  static void leaveFree(uint32_t free) { Cache::setBudget(Cache::inUse() + free); }

  TempDir dir{true};  // TARVELIN.LOG goes here
};

constexpr uint32_t RECORD = 1000;
constexpr uint32_t SLACK = 1024;  // cache_alloc keeps this much beyond the request

}  // namespace

TEST_F(CacheTest, RecordsUsedOnceGoFirstThenTheLeastUsed) {
  fill(5, RECORD, 3);
  fill(7, RECORD, 1);
  fill(9, RECORD, 2);
  fill(10, RECORD, 1);
  fill(12, RECORD, Cache::REFS_PINNED);
  std::vector<int> order;
  for (int round = 0; round < 5; ++round) {
    // One byte short of the slack, so even a request for 0 bytes must drop a record, and a single
    // one of 1000 is enough.
    leaveFree(SLACK - 1);
    cache_alloc(0);
    // A use count of 0 marks a dropped slot. Ties go by slot, 7 before 10, and the pinned record
    // goes last.
    for (int i : {5, 7, 9, 10, 12})
      if (Cache::cache_refs[i] == 0 && std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  EXPECT_EQ(order, (std::vector<int>{7, 10, 9, 5, 12}));
  EXPECT_EQ(Cache::inUse(), 0u);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(CacheTest, FreesOnlyUntilTheRequestFits) {
  fill(1, RECORD, 1);
  fill(2, RECORD, 1);
  fill(3, RECORD, 1);
  leaveFree(0);
  // With the slack this needs exactly 2000 bytes, which the first two records yield, so the third
  // stays.
  cache_alloc(2 * RECORD - SLACK);
  EXPECT_EQ(Cache::cache_refs[1], 0);
  EXPECT_EQ(Cache::cache_refs[2], 0);
  EXPECT_EQ(Cache::cache_refs[3], 1);
  EXPECT_EQ(Cache::cache_size[1], 0);
  EXPECT_FALSE(Cache::cache_shape[1]);
}

TEST_F(CacheTest, AnEmptyCacheThatCannotMakeRoomLogsAFailedCheck) {
  leaveFree(100);
  cache_alloc(5000);
  EXPECT_TRUE(Asserts::gotAssert);
  std::string log = readFileText(dir / "TARVELIN.LOG");
  EXPECT_NE(log.find("Assertion failed ! Please report \""), std::string::npos) << log;
}

TEST_F(CacheTest, GetmemMakesRoomFromTheCacheFirst) {
  fill(3, 4 * RECORD, 2);
  leaveFree(RECORD);
  MemBlock b = getmem(2 * RECORD);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.size(), 2 * RECORD);
  EXPECT_EQ(Cache::cache_refs[3], 0);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(CacheTest, RequestsOf64KOrMoreFailTheirCheckAndGetNothing) {
  // The limit is on the size itself: one byte less is granted below under the same budget.
  MemBlock big = getmem(65536);
  EXPECT_FALSE(big);
  EXPECT_EQ(big.size(), 0u);
  EXPECT_TRUE(Asserts::gotAssert);
  Asserts::gotAssert = false;
  MemBlock most = getmem(65535);
  EXPECT_TRUE(most);
  EXPECT_EQ(most.size(), 65535u);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(CacheTest, BlocksCountAgainstTheBudgetWhileTheyLive) {
  Cache::setBudget(10000);
  {
    MemBlock a = getmem(3000);
    EXPECT_EQ(maxAvail(), 7000u);
    // Moving a block hands over its 3000 bytes without counting them twice.
    MemBlock b = std::move(a);
    EXPECT_EQ(maxAvail(), 7000u);
  }
  EXPECT_EQ(maxAvail(), 10000u);
}

TEST_F(CacheTest, TheBudgetIsASetting) {
  ::setenv("TARVELIN_MEMORY", "128", 1);
  // The variable is read on reset and counts in units of 1024 bytes. Text that is no number gives
  // the default.
  Cache::reset();
  EXPECT_EQ(Cache::budget(), 128u * 1024);
  ::setenv("TARVELIN_MEMORY", "lots", 1);
  Cache::reset();
  EXPECT_EQ(Cache::budget(), Cache::DEFAULT_BUDGET);
  ::unsetenv("TARVELIN_MEMORY");
}
