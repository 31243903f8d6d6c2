#pragma once
// U7IFIXnn: the fixed items of one region, a Flex archive with one record per chunk
// (chunk row * 16 + chunk column), each a list of 4-byte TFixItem entries.

#include <cstdint>

#include "gamefiles/flxFiles.h"

class TIFixFile : public TFlxFile {
 public:
  TIFixFile() = default;
  explicit TIFixFile(TRegionID regionID) { init(regionID); }
  using TFlxFile::init;
  // Opens STATIC\U7IFIX + the region number as two hexadecimal digits.
  void init(TRegionID regionID);
  // The chunk's record into new memory; len is its size in bytes, cut to whole entries of 4
  // bytes (a record of another length is a failed check, and its last partial entry is left out).
  void getItems(uint8_t chkX, uint8_t chkY, MemBlock& fix, uint16_t& len);
};

// Entry i of a fixed-item list read by getItems.
TFixItem fixItemAt(const MemBlock& fix, uint16_t i);
