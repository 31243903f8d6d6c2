#include "gamefiles/RegsFile.h"

#include <cstring>

#include "gamefiles/RecordFile.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/U7Files.h"

void TRegionsFile::init() {
  F = DosFile::open(U7Files::staticDir + "U7MAP", DosFile::Mode::readWrite);
  Assert(F.size() == uint64_t(NB_REGIONS) * REGION_RECORD);
  curID = 0;
  readRecord(F, 0, &region, REGION_RECORD);
}

TRegion* TRegionsFile::get(TRegionID regionID) {
  Assert(regionID < NB_REGIONS);
  if (regionID >= NB_REGIONS) {
    refused_ = {};
    return &refused_;
  }
  if (regionID != curID) {
    curID = regionID;
    readRecord(F, curID, &region, REGION_RECORD);
  }
  return &region;
}

void TRegionsFile::modify() { writeRecord(F, curID, &region, REGION_RECORD); }

void TRegionsFile::done() { F.close(); }

void RegsFile::reset() { regionsFile.reset(); }

void startRegsFile() {
  conWriteLn("Loading U7MAP");
  RegsFile::regionsFile = std::make_unique<TRegionsFile>();
  RegsFile::regionsFile->init();
}

void doneRegsFile() {
  if (RegsFile::regionsFile) RegsFile::regionsFile->done();
  RegsFile::regionsFile.reset();
}
