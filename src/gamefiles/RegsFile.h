#pragma once
// U7MAP: which chunk template fills each chunk of each of the 144 regions, seen through a copy
// of one region.

#include <memory>

#include "gamefiles/RecordFile.h"
#include "gamefiles/U7Types.h"

class TRegionsFile : public TRecordCache<TRegion, TRegionID, NB_REGIONS> {
 public:
  TRegion region{};  // the copy held, region curID

  TRegionsFile() : TRecordCache(region) {}
  // Opens STATIC\U7MAP, checks that it holds 144 records and reads region 0.
  void init();
};

namespace RegsFile {
inline std::unique_ptr<TRegionsFile> regionsFile;
void reset();
}  // namespace RegsFile

// Start step: "Loading U7MAP" and regionsFile opened; closing step: closed.
void startRegsFile();
void doneRegsFile();
