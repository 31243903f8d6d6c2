/*
 * Turns a record number into a byte offset in 64-bit arithmetic, so the product cannot wrap, and
 * flushes after each write rather than leaving it buffered.
 */
#include "gamefiles/RecordFile.h"

#include <cstring>

#include "shell/Asserts.h"

void readRecord(DosFile& f, uint32_t n, void* rec, uint32_t size) {
  f.seek(uint64_t(n) * size);
  size_t got = f.readSome(rec, size);
  AssertOnce(got == size, f.path().native(), n);  // the editor reads a record again and again
  std::memset(static_cast<uint8_t*>(rec) + got, 0, size - got);
}

void writeRecord(DosFile& f, uint32_t n, const void* rec, uint32_t size) {
  f.seek(uint64_t(n) * size);
  f.write(rec, size);
  f.flush();
}
