/*
 * Keeps a running count of the bytes held by live blocks and makes room under a budget by emptying
 * cached shape slots. getmem lets cache_alloc free slots first and then builds a MemBlock, whose
 * constructor adds to usedBytes and whose release subtracts again.
 */
#include "shell/Cache.h"

#include <cstdlib>
#include <new>

#include "shell/Asserts.h"

namespace {
uint32_t budgetBytes = Cache::DEFAULT_BUDGET;
uint32_t usedBytes = 0;

uint32_t budgetSetting() {
  if (const char* kb = std::getenv("TARVELIN_MEMORY")) {
    char* end = nullptr;
    unsigned long v = std::strtoul(kb, &end, 10);
    // The upper bound keeps v * 1024 within 32 bits: 4194303 gives 4294966272.
    if (end != kb && *end == 0 && v > 0 && v < (4ul << 20)) return static_cast<uint32_t>(v * 1024);
  }
  return Cache::DEFAULT_BUDGET;
}
}  // namespace

MemBlock::MemBlock(uint32_t size) : size_(size) {
  try {
    // A block of size 0 still owns one byte, so it tests true, yet it adds nothing to usedBytes.
    p_.reset(new uint8_t[size ? size : 1]);
  } catch (const std::bad_alloc&) {
    throw RunError(ERR_OUT_OF_MEMORY, "Runtime error 203: out of memory");
  }
  usedBytes += size_;
}

// The count moves with the pointer, so usedBytes stays as it is.
MemBlock::MemBlock(MemBlock&& o) noexcept : p_(std::move(o.p_)), size_(o.size_) { o.size_ = 0; }

MemBlock& MemBlock::operator=(MemBlock&& o) noexcept {
  if (this != &o) {
    release();
    p_ = std::move(o.p_);
    size_ = o.size_;
    o.size_ = 0;
  }
  return *this;
}

void MemBlock::release() {
  if (p_) usedBytes -= size_;
  p_.reset();
  size_ = 0;
}

void Cache::setBudget(uint32_t bytes) { budgetBytes = bytes; }
void Cache::useBudgetSetting() { budgetBytes = budgetSetting(); }
uint32_t Cache::budget() { return budgetBytes; }
uint32_t Cache::inUse() { return usedBytes; }

void Cache::reset() {
  cache_clear();
  useBudgetSetting();
}

uint32_t maxAvail() { return usedBytes >= budgetBytes ? 0 : budgetBytes - usedBytes; }
uint32_t memAvail() { return maxAvail(); }

void cache_free(uint16_t index) {
  if (index >= Cache::maxShape) return;
  Cache::cache_shape[index].release();
  Cache::cache_size[index] = 0;
  Cache::cache_refs[index] = 0;
}

void cache_clear() {
  for (int i = 0; i < Cache::maxShape; ++i) cache_free(static_cast<uint16_t>(i));
}

void cache_alloc(uint32_t size) {
  using namespace Cache;
  // Each pass empties one slot and zeroes its use count, so that slot is not chosen again. A
  // request for 60000 bytes goes on until 61024 are available.
  while (maxAvail() < size + 1024) {
    int chosen = -1;
    for (int i = 0; i < maxShape; ++i) {
      if (cache_refs[i] == 0) continue;
      if (cache_refs[i] == 1) {  // used once: goes first
        chosen = i;
        break;
      }
      if (chosen < 0 || cache_refs[i] < cache_refs[chosen]) chosen = i;
    }
    Assert(chosen >= 0);
    // With no used slot left to free, getmem still allocates, so usedBytes can pass the budget;
    // maxAvail then gives 0.
    if (chosen < 0) return;
    cache_free(static_cast<uint16_t>(chosen));
  }
}

MemBlock getmem(uint32_t size) {
  Assert(size < 65536);
  if (size >= 65536) return {};
  cache_alloc(size);
  return MemBlock(size);
}
