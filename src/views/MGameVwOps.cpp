// The item operations of the edit view: what an addition, a move or a deletion writes into the
// static lists (U7IFIXnn), the game item files (U7IREGnn or the item buffer) and the NPC bodies.
//
// A move is never "delete, then add": the new place is checked first (blocks free for the item
// and its contents, room in a static list, a shape that can hold what the item holds), the item
// is written there, and only then the old one is found again and removed. An interruption thus
// leaves the item in one place or in two, never in none.

#include <cstring>
#include <vector>

#include "gamefiles/IFixFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "views/MGameVw.h"

namespace MGameVw {
namespace {

constexpr uint32_t FIX_ENTRY = sizeof(TFixItem);

TItemEdit refused(TEditResult result, const std::string& message) { return {result, message}; }
TItemEdit outcome(TEditResult result) { return {result, editResultText(result)}; }

bool onWorld(int32_t x, int32_t y) { return x >= 0 && x < WORLD_TILES && y >= 0 && y < WORLD_TILES; }
TRegionID regionAt(int32_t x, int32_t y) { return static_cast<TRegionID>(regionOfTile(x, y)); }
// The place byte of a game item within its region: chunk in the high nibble, tile in the low.
uint8_t placeByte(int32_t v) { return static_cast<uint8_t>(v % REGION_TILES); }
// The XY byte of a static entry: tile column in the high nibble, tile row in the low one.
uint8_t fixXY(int32_t x, int32_t y) { return static_cast<uint8_t>(tileInChunk(x) << 4 | tileInChunk(y)); }
uint32_t fixRecord(int32_t x, int32_t y) { return uint32_t{chunkInRegion(y)} * CHUNKS_PER_ROW + chunkInRegion(x); }

bool carriesEntries(const TItemContent* cont) { return cont && (cont->ref != 0 || cont->bytes.size() > 1); }

// The static list of the chunk of tile (x, y), read whole. A list that is no whole number of
// entries is refused (a logged check): nothing may be appended to or cut behind a partial entry.
struct TStaticList {
  TIFixFile fix;
  uint32_t index = 0;
  std::vector<uint8_t> bytes;

  TItemEdit read(int32_t x, int32_t y) {
    fix.init(regionAt(x, y));
    index = fixRecord(x, y);
    uint32_t size = fix.getSize(index);
    bool whole = size % FIX_ENTRY == 0 && size < STATIC_LIST_LIMIT;
    Assert(whole);
    if (!whole) return refused(editRefused, MSG_STATIC_DAMAGED);
    MemBlock rec;
    uint16_t got = 0;
    fix.get(index, rec, got);
    if (got != size) return refused(editRefused, MSG_STATIC_DAMAGED);
    bytes.assign(rec.data(), rec.data() + got);
    return {};
  }
  uint32_t count() const { return static_cast<uint32_t>(bytes.size() / FIX_ENTRY); }
  TFixItem at(uint32_t i) const {
    TFixItem e{};
    std::memcpy(&e, bytes.data() + i * FIX_ENTRY, FIX_ENTRY);
    return e;
  }
  // The index of the n-th entry (from 1) whose XY byte is xy; -1 when there are fewer.
  int64_t find(uint8_t xy, int n) const {
    int seen = 0;
    for (uint32_t i = 0; i < count(); ++i)
      if (at(i).XY == xy && ++seen == n) return i;
    return -1;
  }
  TItemEdit write() {
    if (!fix.replace(index, bytes)) return outcome(editRefused);
    return {};
  }
};

// Appends a static entry to the list of tile (sx, sy); refused when the list would reach the
// size that a record may have.
TItemEdit appendStatic(int32_t sx, int32_t sy, TShapeID shape, uint8_t lift) {
  TStaticList list;
  if (TItemEdit r = list.read(sx, sy); !r.done()) return r;
  bool room = list.bytes.size() + FIX_ENTRY < STATIC_LIST_LIMIT;
  Assert(room);
  if (!room) return refused(editRefused, MSG_STATIC_FULL);
  TFixItem e{};
  e.XY = fixXY(sx, sy);
  e.lift = lift;
  e.shapeID = shape;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
  list.bytes.insert(list.bytes.end(), b, b + FIX_ENTRY);
  return list.write();
}

// The static entry to be moved, read before anything is written.
TItemEdit readFixed(int32_t x, int32_t y, int n, TFixItem& entry) {
  TStaticList list;
  if (TItemEdit r = list.read(x, y); !r.done()) return r;
  int64_t i = list.find(fixXY(x, y), n);
  Assert(i >= 0);
  if (i < 0) return outcome(editNotFound);
  entry = list.at(static_cast<uint32_t>(i));
  return {};
}

// True when ref is the body of some NPC: such an item leaves the buffer only as an NPC.
bool isNPCBody(TReferent ref) {
  if (ref == 0) return false;
  for (TNpcID n = 0; n <= MAX_NPC; ++n)
    if (getNPC(n)->ref == ref) return true;
  return false;
}

// The n-th game item of tile (x, y) as it is stored now; refused for an NPC's body.
TItemEdit readGame(int32_t x, int32_t y, int n, TRegItem& stored, bool& carries) {
  TIRegFile ireg(regionAt(x, y));
  if (!findTileItem(ireg, placeByte(x), placeByte(y), n, stored)) return outcome(editNotFound);
  if (ireg.isBuffer() && isNPCBody(ireg.lastRef)) return refused(editRefused, MSG_NPC_BODY);
  carries = ireg.hasContent(stored);
  return {};
}

void giveQuality(TRegItem& rec, int16_t quality) {
  if (rec.len == ITEM6 && quality >= 0 && quality <= UINT8_MAX) rec.info6.quality = static_cast<uint8_t>(quality);
}

TItemEdit misfit(int32_t x, int32_t y) {
  bool sound = onWorld(x, y);
  Assert(sound);  // positions are reduced into the world before they get here
  return refused(editRefused, sound ? MSG_SHAPE_MISFIT : editResultText(editRefused));
}
}  // namespace

TRegItem movedRecord(const TRegItem* stored, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift) {
  TRegItem rec{};
  uint8_t len = getRegItemSize(sshapeID);
  if (stored && stored->len == len) {
    rec = *stored;
  } else {
    rec.len = len;
    rec.shapeID = sshapeID;
    // The defaults are those of the current shape in the current region.
    Common::shapeID = sshapeID;
    Common::shapeType = static_cast<int16_t>(shapeOf(sshapeID));
    Common::shapeFrame = static_cast<int16_t>(frameOf(sshapeID));
    Common::regionID = regionAt(sx, sy);
    if (itemScreens.prepareRegItem) itemScreens.prepareRegItem(rec);
  }
  rec.len = len;
  rec.X = placeByte(sx);
  rec.Y = placeByte(sy);
  rec.shapeID = sshapeID;
  if (len != 0) setLift(rec, slift);
  return rec;
}

TItemEdit addFGItem(int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift, const TRegItem& copyFrom,
                    TItemContent* cont) {
  if (!onWorld(sx, sy) || slift > 15) return misfit(sx, sy);
  if (isStaticShape(sshapeID)) {
    // A static item holds nothing: contents are not thrown away with the container.
    if (carriesEntries(cont)) return refused(editRefused, MSG_HAS_CONTENTS);
    return appendStatic(sx, sy, sshapeID, slift);
  }
  uint8_t len = getRegItemSize(sshapeID);
  if (len == 0) return misfit(sx, sy);
  if (carriesEntries(cont) && !(len == ITEM12 && isContainer(sshapeID))) return refused(editRefused, MSG_HAS_CONTENTS);
  TRegItem rec = copyFrom;
  rec.len = len;
  rec.X = placeByte(sx);
  rec.Y = placeByte(sy);
  rec.shapeID = sshapeID;
  setLift(rec, slift);
  return outcome(addGameItem(regionAt(sx, sy), rec, cont));
}

TItemEdit delFixedItem(int32_t x, int32_t y, int n, const TFixItem* expect) {
  if (!onWorld(x, y)) return misfit(x, y);
  TStaticList list;
  if (TItemEdit r = list.read(x, y); !r.done()) return r;
  int64_t i = list.find(fixXY(x, y), n);
  bool found = i >= 0 && (!expect || std::memcmp(&*expect, list.bytes.data() + i * FIX_ENTRY, FIX_ENTRY) == 0);
  Assert(found);
  if (!found) return outcome(editNotFound);
  auto at = list.bytes.begin() + i * FIX_ENTRY;
  list.bytes.erase(at, at + FIX_ENTRY);
  return list.write();
}

TItemEdit changeFixedItem(int32_t x, int32_t y, int n, const TFixItem& expect, const TFixItem& with) {
  if (!onWorld(x, y) || with.XY != fixXY(x, y)) return misfit(x, y);
  TStaticList list;
  if (TItemEdit r = list.read(x, y); !r.done()) return r;
  int64_t i = list.find(fixXY(x, y), n);
  bool found = i >= 0 && std::memcmp(&expect, list.bytes.data() + i * FIX_ENTRY, FIX_ENTRY) == 0;
  Assert(found);
  if (!found) return outcome(editNotFound);
  std::memcpy(list.bytes.data() + i * FIX_ENTRY, &with, FIX_ENTRY);
  return list.write();
}

TItemEdit delGameItem(int32_t x, int32_t y, int n, TRegItem& item, bool savecontent, TItemContent& content) {
  content = {};
  if (!onWorld(x, y)) return misfit(x, y);
  bool carries = false;
  if (TItemEdit r = readGame(x, y, n, item, carries); !r.done()) return r;
  return outcome(deleteGameItem(regionAt(x, y), placeByte(x), placeByte(y), n, savecontent, item, content));
}

TItemEdit moveNPC(TNpcID npcID, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift) {
  if (!onWorld(sx, sy) || slift > 15 || !isNPC(sshapeID)) return misfit(sx, sy);
  TIRegFile ibuf;
  ibuf.initIBuf();
  TRegItem body;
  if (!getNPCitem(npcID, ibuf, body)) return outcome(editNotFound);
  if (getRegItemSize(sshapeID) != body.len) return misfit(sx, sy);
  ibuf.jumpToRef(getNPC(npcID)->ref);
  ibuf.readOuter(body);
  ibuf.backItem(body);
  TRegionID region = regionAt(sx, sy);
  body.X = placeByte(sx);
  body.Y = placeByte(sy);
  body.info12.owned = region;
  body.shapeID = sshapeID;
  setLift(body, slift);
  TEditResult done = ibuf.changeItem(body);
  ibuf.done();
  if (done == editDone) refreshNPCRegion(npcID);
  return outcome(done);
}

TItemEdit moveFixedItem(int32_t x, int32_t y, int n, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift,
                        int16_t quality) {
  if (!onWorld(x, y) || !onWorld(sx, sy) || slift > 15) return misfit(sx, sy);
  TFixItem old{};
  if (TItemEdit r = readFixed(x, y, n, old); !r.done()) return r;
  TItemEdit put;
  if (isStaticShape(sshapeID)) {
    // Appended behind every entry of the list, so old stays the n-th on its tile.
    put = appendStatic(sx, sy, sshapeID, slift);
  } else {
    // A static entry has no fields: the game item gets those of a new item of its shape.
    if (getRegItemSize(sshapeID) == 0) return misfit(sx, sy);
    TRegItem rec = movedRecord(nullptr, sx, sy, sshapeID, slift);
    giveQuality(rec, quality);
    put = addFGItem(sx, sy, sshapeID, slift, rec);
  }
  if (!put.done()) return put;
  return delFixedItem(x, y, n, &old);
}

TItemEdit moveGameEntry(int32_t x, int32_t y, int n, int32_t sx, int32_t sy, TShapeID sshapeID, uint8_t slift,
                        int16_t quality) {
  if (!onWorld(x, y) || !onWorld(sx, sy) || slift > 15) return misfit(sx, sy);
  TRegItem stored{};
  bool carries = false;
  if (TItemEdit r = readGame(x, y, n, stored, carries); !r.done()) return r;
  uint8_t len = getRegItemSize(sshapeID);
  bool holds = len == ITEM12 && isContainer(sshapeID);
  if (carries && !holds) return refused(editRefused, MSG_HAS_CONTENTS);
  if (isStaticShape(sshapeID)) {
    if (TItemEdit put = appendStatic(sx, sy, sshapeID, slift); !put.done()) return put;
    // The static list is another file: the item is still the n-th of its tile.
    TRegItem gone;
    TItemContent none;
    return outcome(deleteGameItem(regionAt(x, y), placeByte(x), placeByte(y), n, false, gone, none));
  }
  if (len == 0) return misfit(sx, sy);
  TRegItem rec = movedRecord(&stored, sx, sy, sshapeID, slift);
  giveQuality(rec, quality);
  return outcome(moveGameItem(regionAt(x, y), placeByte(x), placeByte(y), n, regionAt(sx, sy), rec));
}

}  // namespace MGameVw
