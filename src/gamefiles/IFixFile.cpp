/*
 * Fetches one chunk's fixed-item record from its region's archive, from which fixItemAt then
 * copies single entries by index.
 */
#include "gamefiles/IFixFile.h"

#include <cstring>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

void TIFixFile::init(TRegionID regionID) { TFlxFile::init(U7Files::staticDir + "U7IFIX" + IntToHex(regionID, 2), 'F'); }

void TIFixFile::getItems(uint8_t chkX, uint8_t chkY, MemBlock& fix, uint16_t& len) {
  get(static_cast<uint32_t>(chkX) + static_cast<uint32_t>(chkY) * CHUNKS_PER_ROW, fix, len);
  Assert(len % sizeof(TFixItem) == 0);
  len = static_cast<uint16_t>(len - len % sizeof(TFixItem));
}

TFixItem fixItemAt(const MemBlock& fix, uint16_t i) {
  TFixItem item{};
  // An entry not wholly inside the block comes back zeroed: with 10 bytes, i = 2 would need 12.
  if ((uint32_t(i) + 1) * sizeof item <= fix.size()) std::memcpy(&item, fix.data() + uint32_t(i) * sizeof item, sizeof item);
  return item;
}
