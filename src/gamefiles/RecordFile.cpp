#include "gamefiles/RecordFile.h"

#include <algorithm>
#include <cstring>

#include "shell/Asserts.h"

void readRecord(DosFile& f, uint32_t n, void* rec, uint32_t size) {
  uint64_t at = uint64_t(n) * size, fileSize = f.size();
  uint32_t avail = at < fileSize ? static_cast<uint32_t>(std::min<uint64_t>(size, fileSize - at)) : 0;
  Assert(avail == size);
  if (avail > 0) {
    f.seek(at);
    f.read(rec, avail);
  }
  std::memset(static_cast<uint8_t*>(rec) + avail, 0, size - avail);
}

void writeRecord(DosFile& f, uint32_t n, const void* rec, uint32_t size) {
  f.seek(uint64_t(n) * size);
  f.write(rec, size);
  f.flush();
}
