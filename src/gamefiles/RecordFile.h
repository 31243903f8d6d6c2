#pragma once
// Files of fixed-size records (U7MAP, U7CHUNKS, U7NBUF.DAT): record n at n * size.

#include <cstdint>
#include <string>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"

// Reads record n into rec. Bytes of the record that lie past the end of the file read as zero,
// a failed check.
void readRecord(DosFile& f, uint32_t n, void* rec, uint32_t size);
// Writes record n from rec.
void writeRecord(DosFile& f, uint32_t n, const void* rec, uint32_t size);

// A file of COUNT records seen through one copy held by the derived object: get reads a record
// only when another one is asked for; editors change the copy through its pointer and write it
// back with modify.
template <typename TRecord, typename TID, uint32_t COUNT>
class TRecordCache {
 public:
  DosFile F;
  TID curID = 0;

  TRecordCache(const TRecordCache&) = delete;
  TRecordCache& operator=(const TRecordCache&) = delete;
  virtual ~TRecordCache() = default;

  // The copy of record id, valid until the next get of another record, which overwrites it. A
  // number of COUNT or more is a failed check and gives an empty record that is not the copy,
  // so that a later modify cannot write it anywhere.
  TRecord* get(TID id) {
    Assert(id < COUNT);
    if (id >= COUNT) {
      refused_ = {};
      return &refused_;
    }
    if (id != curID) {
      curID = id;
      readRecord(F, curID, &copy_, sizeof(TRecord));
      recordRead();
    }
    return &copy_;
  }
  void modify() { writeRecord(F, curID, &copy_, sizeof(TRecord)); }
  void done() { F.close(); }

 protected:
  explicit TRecordCache(TRecord& copy) : copy_(copy) {}
  // Opens the file and reads record 0.
  void open(const std::string& fileName) {
    F = DosFile::open(fileName, DosFile::Mode::readWrite);
    curID = 0;
    readRecord(F, 0, &copy_, sizeof(TRecord));
  }
  virtual void recordRead() {}

 private:
  TRecord& copy_;
  TRecord refused_{};
};
