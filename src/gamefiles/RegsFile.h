#pragma once
// U7MAP: which chunk template fills each chunk of each of the 144 regions. A one-record cache:
// the object holds one region, and editors change it through the pointer of get, then modify.

#include <memory>

#include "gamefiles/U7Types.h"
#include "shell/DosFiles.h"

inline constexpr uint32_t REGION_RECORD = sizeof(TRegion);

class TRegionsFile {
 public:
  DosFile F;
  TRegionID curID = 0;
  TRegion region{};

  // Opens STATIC\U7MAP, checks that it holds 144 records and reads region 0.
  void init();
  // The object's copy of region regionID, read when another one is held. The copy belongs to
  // the object and is overwritten by the next get of another region. A region number of 144 or
  // more is a failed check and gives an empty region that is not the object's copy.
  TRegion* get(TRegionID regionID);
  // Writes the copy held back to record curID.
  void modify();
  void done();

 private:
  TRegion refused_{};
};

namespace RegsFile {
inline std::unique_ptr<TRegionsFile> regionsFile;
void reset();
}  // namespace RegsFile

// Start step: "Loading U7MAP" and regionsFile opened; closing step: closed.
void startRegsFile();
void doneRegsFile();
