#pragma once
// The property screens on generated worlds of both editions: finding an item of the world with
// the item cursor (in the item buffer, or in a region kept as a U7IREG file), opening its screen
// under a script, and reading the item and its file back afterwards.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "itemprops/ItemProp.h"
#include "shell/Common.h"
#include "support/ScreenWorld.h"
#include "usecode/useFile.h"

class PropsWorld : public ScreenWorld, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string edition() const override { return GetParam(); }
  void startViews() override {
    ItemProp::reset();
    startUseFile();
  }

  // An item of the world and where it stands.
  struct Found {
    TRegionID region = 0;
    uint32_t state = 0;
    TRegItem item{};
  };
  using Pred = std::function<bool(const TRegItem&)>;
  using FoundPred = std::function<bool(const Found&)>;

  static bool buffered(TRegionID r) {
    for (TRegionID b : IRegFile::itemNode.regionIDs)
      if (b == r) return true;
    return false;
  }
  bool hasFile(TRegionID r) const {
    const std::string name = "U7IREG" + IntToHex(r, 2);
    for (const auto& e : fs::directory_iterator(game() / "GAMEDAT")) {
      std::string n = e.path().filename().string();
      Uppercase(n);
      if (n == name) return true;
    }
    return false;
  }

  // The first item at chunk level of region r that pred accepts.
  static bool findInRegion(TRegionID r, const FoundPred& pred, Found& found) {
    TIRegFile ireg(r);
    for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk)
      for (;;) {
        const uint32_t state = ireg.saveState();
        TRegItem item{};
        if (ireg.readOuter(item) == END_OF_CHUNK) break;
        Found here{r, state, item};
        if (pred(here)) {
          found = here;
          return true;
        }
        if (ireg.hasContent(item)) ireg.skipContent();
      }
    return false;
  }

  // The first item that pred accepts in the item buffer (inBuffer) or in a U7IREG file.
  Found find(bool inBuffer, const Pred& pred) {
    return findWhere(inBuffer, [&pred](const Found& f) { return pred(f.item); });
  }
  Found findWhere(bool inBuffer, const FoundPred& pred) {
    Found found;
    for (int r = 0; r < NB_REGIONS; ++r) {
      const auto region = static_cast<TRegionID>(r);
      if (buffered(region) != inBuffer || (!inBuffer && !hasFile(region))) continue;
      if (findInRegion(region, pred, found)) return found;
    }
    ADD_FAILURE() << "no such item in the " << (inBuffer ? "buffer" : "region files");
    return found;
  }
  Found findClass(bool inBuffer, uint8_t cls) {
    return find(inBuffer, [cls](const TRegItem& it) { return getShapeClass(it.shapeID) == cls; });
  }
  Found findEgg(bool inBuffer, uint8_t kind) {
    return find(inBuffer, [kind](const TRegItem& it) {
      return getShapeClass(it.shapeID) == TFA_EGG && (it.info12.eggType & MASK_EGGTYPE) == kind;
    });
  }

  // The item's screen under script.
  HeadlessPlatform& show(Found& f, const std::string& script, int16_t npcID = -1) {
    Common::regionID = f.region;
    return run(script, [&] { ShowExtendedItem(f.item, static_cast<int32_t>(f.state), npcID); });
  }

  // The record at f's place as it is stored now.
  static TRegItem stored(const Found& f) {
    TIRegFile ireg(f.region);
    ireg.restoreState(f.state);
    TRegItem item{};
    ireg.readOuter(item);
    return item;
  }
  // The contained items of the container at f, in order (their shapes).
  static std::vector<TShapeID> contents(const Found& f) {
    TIRegFile ireg(f.region);
    ireg.restoreState(f.state);
    TRegItem item{};
    ireg.readOuter(item);
    std::vector<TShapeID> shapes;
    if (!ireg.hasContent(item)) return shapes;
    while (ireg.readInner(item) != END_OF_CONTENT) {
      shapes.push_back(item.shapeID);
      if (ireg.hasContent(item)) ireg.skipContent();
    }
    return shapes;
  }

  // The file that holds f's item.
  std::vector<uint8_t> itemFile(const Found& f) const {
    return readFileBytes(buffered(f.region) ? gamedatFile("U7IBUF.DAT") : gamedatFile("U7IREG" + IntToHex(f.region, 2)));
  }
  // The offsets at which two versions of a file differ (and any difference in length).
  static std::vector<size_t> changedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
      if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
    return at;
  }

  // A text row of the last run's screen.
  std::string row(int r) const { return text(0, r, TEXT_COLS); }
  // The colour of the lit pixels of a text cell (0 when the cell is blank).
  uint8_t cellColour(int col, int r) const {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (uint8_t c = pixel(col * 8 + x, r * 8 + y)) return c;
    return 0;
  }

  // What the independent checker says of the installation: "" when it is sound.
  std::string checkerProblems() const {
    const char* checker = "/work/shared/tools/validate-world";
    if (!fs::exists(checker)) return "";
    std::string cmd = std::string("python3 ") + checker + " '" + game().string() + "'";
    if (edition() == "si") cmd += " --edition si";
    cmd += " 2>&1";
    CommandRun r = runCommand(cmd);
    return r.code == 0 ? "" : r.out;
  }
};

inline std::string editionName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }
