#pragma once
// The program's memory: every large block comes from getmem, which first frees cached shape
// records when the program's memory budget runs short. The budget stands for the largest free
// block of memory; it is a setting (environment variable TARVELIN_MEMORY, in kilobytes).

#include <cstdint>
#include <memory>
#include <span>

// A block of memory obtained through getmem; counted against the budget while it lives.
class MemBlock {
 public:
  MemBlock() = default;
  explicit MemBlock(uint32_t size);
  MemBlock(MemBlock&& o) noexcept;
  MemBlock& operator=(MemBlock&& o) noexcept;
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  ~MemBlock() { release(); }

  uint8_t* data() const { return p_.get(); }
  uint32_t size() const { return size_; }
  std::span<uint8_t> span() const { return {p_.get(), size_}; }
  explicit operator bool() const { return p_ != nullptr; }
  void release();

 private:
  std::unique_ptr<uint8_t[]> p_;
  uint32_t size_ = 0;
};

namespace Cache {
inline constexpr int maxShape = 3072;
inline constexpr uint16_t REFS_PINNED = 65535;  // a slot whose use count is never raised
inline constexpr uint32_t DEFAULT_BUDGET = 64u << 20;

// One slot per shape number.
inline MemBlock cache_shape[maxShape];
inline int32_t cache_size[maxShape] = {};
inline uint16_t cache_refs[maxShape] = {};

void setBudget(uint32_t bytes);
// Takes the budget from its setting (TARVELIN_MEMORY), or the default when it is unset or no
// whole number of kilobytes; the program does this once as it starts.
void useBudgetSetting();
uint32_t budget();
uint32_t inUse();
// Empties every slot and reads the budget setting again.
void reset();
}  // namespace Cache

// The largest free block of memory: what is left of the budget.
uint32_t maxAvail();
uint32_t memAvail();

// A block of size bytes. size must be below 65,536; a larger request logs its failed check and
// gives an empty block (never a smaller one).
MemBlock getmem(uint32_t size);
// Frees cached records until the largest free block is at least size + 1,024 bytes.
void cache_alloc(uint32_t size);
void cache_free(uint16_t index);
void cache_clear();
