/*
 * Applies a list of item edits to the chunks' item lists and the inventories of NPC bodies, in two
 * steps on one state. The check step groups the edits by chunk, reads each list once, resolves
 * every edit to an index in it and records a problem where the list and the game disagree. The
 * write step works from those plans alone, so it needs a check first and item files left unchanged
 * in between. It deletes and changes entries in every list before it adds to any, and goes through
 * each list from back to front so that the indexes not yet handled stay valid.
 */
#include "mods/ApplyItems.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "mods/ApplyList.h"
#include "mods/ListText.h"
#include "mods/WorldModel.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {

// Both lie outside the indexes of a list, so one long holds either a place or the index of the
// item that an addition follows.
constexpr long PLACE_FIRST = -1, PLACE_LAST = LONG_MAX;
// Contents are handed to insertItem in one block of memory, which getmem keeps below 64 KB.
constexpr size_t MAX_CONTENT_BYTES = 65000;

// Where a list of items is: a chunk's list, the contents of an item in it (path: the indexes of
// the containers from the chunk's list down), or the inventory of an NPC's body.
struct TListWhere {
  // When set, ref names the body and region and chunk are not used; path then starts in the
  // inventory itself instead of in a chunk's list.
  bool body = false;
  TReferent ref = 0;
  TRegionID region = 0;
  uint8_t chunk = 0;
  std::vector<size_t> path;
};

// The two plans contain each other: a list has changes, and a changed item has a list of contents.
struct TChangePlan;

// What becomes of one list: the items it holds now, which go, which change, what comes in.
struct TListPlan {
  std::vector<TItemTree> pre;
  // removed and usedBy run parallel to pre and must have its length.
  std::vector<bool> removed;
  std::vector<int> usedBy;  // the line that names each item, 0 for none
  std::vector<TChangePlan> changes;
  struct TInsert {
    long after = PLACE_FIRST;  // pre index, or PLACE_FIRST, PLACE_LAST
    TItemTree tree;
    int line = 0;
  };
  std::vector<TInsert> inserts;  // in line order
  // Tells a plan that was filled from one that the map has just created, since a list that was
  // read may be empty too.
  bool known = false;            // pre was read
};

struct TChangePlan {
  // Index into pre of the list that owns this change, not a position after removals.
  size_t at = 0;
  TItemTree now;  // the new record (contents: none)
  // Stays false when only the contents change, so that the item's own entry is left alone.
  bool writeRecord = false;
  TListPlan inner;
  int line = 0;
};

// Like a change of an item, but found through the NPC's ref; a body has no index in a list and is
// neither removed nor moved to another list here.
struct TBodyPlan {
  TNpcID npc = 0;
  TReferent ref = 0;
  TItemTree pre;
  TItemTree now;
  bool writeRecord = false;
  TListPlan inner;
  int line = 0;
};

using TChunkKey = std::pair<TRegionID, uint8_t>;

uint8_t classOf(TShapeID id) { return getShapeClass(id); }

// Row times row length plus column: chunk column 3 in chunk row 2 gives 2 * CHUNKS_PER_ROW + 3.
// The users of the number take it apart again with % and /.
uint8_t chunkOfTile(int32_t x, int32_t y) {
  return static_cast<uint8_t>(chunkInRegion(y) * CHUNKS_PER_ROW + chunkInRegion(x));
}

bool isContainerRecord(const TRegItem& item) { return item.len == ITEM12 && isContainer(item.shapeID); }

// Counts in units of ITEM6 with the contents at every depth: a 12-byte container with two 6-byte
// items takes 2 + 1 + 1 = 4.
size_t blocksOf(const TItemTree& t) {
  size_t n = t.item.len / ITEM6;
  for (const TItemTree& c : t.contents) n += blocksOf(c);
  return n;
}

// The tile is compared within the region only, as the list searched already belongs to the right
// chunk. For contained items X and Y are no key.
bool keyMatches(const TRegItem& item, const TItemName& name, bool top) {
  if (item.shapeID != name.shape || getLift(item) != name.lift) return false;
  return !top || (item.X == name.x % REGION_TILES && item.Y == name.y % REGION_TILES);
}

// Equal items are told apart by n, counted from 1 in list order: with n = 2 the first match is
// passed over and the second one's index returned. Gives -1 when there are fewer matches.
long findNamed(const std::vector<TItemTree>& list, const TItemName& name, bool top) {
  uint16_t seen = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (keyMatches(list[i].item, name, top) && ++seen == name.n) return static_cast<long>(i);
  return -1;
}

std::string nameText(const TItemName& n) {
  // A negative x marks the name of a contained item, which has no tile to show.
  std::string s = n.x >= 0 ? tileText(n.x) + " " + tileText(n.y) + " " : "";
  s += shapeText(n.shape) + " " + std::to_string(n.lift);
  if (n.n > 1) s += " n=" + std::to_string(n.n);
  return s;
}

// What differs between the record the list expects and the one found, field by field.
std::string recordDifference(const TItemTree& expected, const TItemTree& found) {
  // Entries of different lengths are not compared field by field.
  if (expected.item.len != found.item.len)
    return "expected an entry of " + std::to_string(expected.item.len) + " bytes, found one of " +
           std::to_string(found.item.len);
  std::vector<TField> e = itemFields(expected.item, classOf(expected.item.shapeID), true);
  std::vector<TField> f = itemFields(found.item, classOf(found.item.shapeID), true);
  std::string want, got;
  for (const TField& x : e) {
    // The X and Y bytes count only when both sides carry them.
    if (x.name == "xy" && !(expected.xyData && found.xyData)) continue;
    auto it = std::find_if(f.begin(), f.end(), [&](const TField& y) { return y.name == x.name; });
    // A field that one side does not list counts as 0: a field f expected as 5 and not listed in
    // the record found gives "expected f=5, found f=0".
    std::string other = it == f.end() ? "0" : it->value;
    if (other != x.value) {
      want += (want.empty() ? "" : " ") + x.name + "=" + x.value;
      got += (got.empty() ? "" : " ") + x.name + "=" + other;
    }
  }
  // The first loop saw only the fields that are expected; this one adds those that only the found
  // record has.
  for (const TField& y : f) {
    if (y.name == "xy" && !(expected.xyData && found.xyData)) continue;
    if (std::none_of(e.begin(), e.end(), [&](const TField& x) { return x.name == y.name; })) {
      want += (want.empty() ? "" : " ") + y.name + "=0";
      got += (got.empty() ? "" : " ") + y.name + "=" + y.value;
    }
  }
  if (want.empty()) return "";
  return "expected " + want + ", found " + got;
}

// The list's items as they will be: kept and changed ones with their new records and contents,
// additions at their places.
std::vector<TItemTree> resultOf(const TListPlan& plan) {
  std::vector<TItemTree> out;
  auto insertsAt = [&](long after) {
    for (const TListPlan::TInsert& ins : plan.inserts)
      if (ins.after == after) out.push_back(ins.tree);
  };
  insertsAt(PLACE_FIRST);
  for (size_t i = 0; i < plan.pre.size(); ++i) {
    if (!plan.removed[i]) {
      auto ch = std::find_if(plan.changes.begin(), plan.changes.end(), [&](const TChangePlan& c) { return c.at == i; });
      if (ch == plan.changes.end()) {
        out.push_back(plan.pre[i]);
      } else {
        TItemTree t = ch->now;
        // The new record carries no contents of its own, so they are built from the inner plan by
        // the same rules.
        t.contents = resultOf(ch->inner);
        out.push_back(std::move(t));
      }
    }
    insertsAt(static_cast<long>(i));
  }
  insertsAt(PLACE_LAST);
  return out;
}

// ---- The cursor at a place of a list

struct TStand {
  bool found = false;
  bool emptyContainer = false;  // the list is the contents of a container that holds nothing:
                                // the cursor stands right after the container's entry
};

// Reads the chunk's list from where ireg stands up to the index-th item that is no body: the
// cursor then stands before it. Gives false at the end of the chunk (the cursor then stands on
// its end marker).
bool passChunkItems(TIRegFile& ireg, size_t index, const std::set<TReferent>& bodies) {
  // Bodies are stepped over without being counted, so index means the same as in the plan's pre.
  // Only the buffer has refs to compare; in a region file every entry counts.
  TRegItem item;
  size_t seen = 0;
  for (;;) {
    if (ireg.readOuter(item) == END_OF_CHUNK) {
      // Steps back over the end marker, so that an insertion here lands before it.
      ireg.backItem(item);
      return false;
    }
    const bool body = ireg.isBuffer() && bodies.count(ireg.lastRef) != 0;
    if (!body && seen++ == index) {
      ireg.backItem(item);
      return true;
    }
    // Without this the next read would take the first contained item for an item of the chunk.
    if (ireg.hasContent(item)) ireg.skipContent();
  }
}

// The cursor before entry `index` of the list at `where`, or where an entry appended to it goes
// when index is its length.
TStand standAt(TIRegFile& ireg, const TListWhere& where, size_t index, size_t length,
               const std::set<TReferent>& bodies) {
  // Each call starts again from the body or the chunk, so no cursor has to survive an edit. length
  // must be the number of items in the list at this moment, not the number it had when it was
  // read.
  TStand st;
  TRegItem holder;
  size_t level = 0;
  if (where.body) {
    ireg.init(NO_REGION);
    ireg.jumpToRef(where.ref);
    if (ireg.readOuter(holder) == END_OF_CHUNK) return st;
  } else {
    ireg.init(where.region);
    ireg.jumpToChunk(where.chunk % CHUNKS_PER_ROW, where.chunk / CHUNKS_PER_ROW);
    if (where.path.empty()) {
      const bool there = passChunkItems(ireg, index, bodies);
      // Reaching the end of the chunk is right only for an append; for any other index the item is
      // missing.
      st.found = there || index == length;
      return st;
    }
    if (!passChunkItems(ireg, where.path[0], bodies)) return st;
    ireg.readOuter(holder);
    // The first step of the path was taken in the chunk's list; the rest are steps within
    // contents.
    level = 1;
  }
  for (; level < where.path.size(); ++level) {
    if (!ireg.hasContent(holder)) return st;
    for (size_t k = 0; k < where.path[level]; ++k) ireg.skipItem();
    if (ireg.readInner(holder) == END_OF_CONTENT) return st;
  }
  if (!ireg.hasContent(holder)) {
    // A container that holds nothing has one possible place, the first.
    st.found = index == 0;
    st.emptyContainer = true;
    return st;
  }
  if (index >= length) {
    ireg.jumpEndContent();
  } else {
    for (size_t k = 0; k < index; ++k) ireg.skipItem();
  }
  st.found = true;
  return st;
}

// The path of the contents of item at; the index must be valid at the time of the call, which
// differs between the two passes.
TListWhere inner(const TListWhere& w, size_t at) {
  TListWhere i = w;
  i.path.push_back(at);
  return i;
}

}  // namespace

std::string itemDescription(const TItemTree& t, uint8_t shapeClass) {
  std::string s = shapeText(t.item.shapeID) + " " + std::to_string(getLift(t.item));
  for (const TField& f : itemFields(t.item, shapeClass, t.xyData)) s += " " + f.name + "=" + f.value;
  return s;
}

// ==== The state of an application

struct TItemApplier::TState {
  // A std::map keeps references to its entries valid while others are added. resolve relies on
  // this when a move opens the plan of a second chunk while it still works on the first.
  std::map<TChunkKey, TListPlan> chunks;
  std::map<TNpcID, TBodyPlan> bodies;
  std::set<TReferent> bodyRefs;
  // Both pointers refer to arguments of check; the writing passes do not use them.
  std::vector<TListProblem>* problems = nullptr;
  const TFrameCheck* frames = nullptr;

  void conflict(int line, const std::string& text, const std::string& brief = {}) {
    problems->push_back({line, text, brief});
  }

  void readBodyRefs() {
    std::vector<TBufNPC> records(MAX_NPC + 1);
    for (TNpcID n = 0; n <= MAX_NPC; ++n) records[static_cast<size_t>(n)] = *getNPC(n);
    for (TReferent r : bodyRefsOf(records))
      if (r != 0) bodyRefs.insert(r);
  }

  bool regionReadable(TRegionID region, int line) {
    // A region held in the buffer needs no look at the disk.
    for (TRegionID r : IRegFile::itemNode.regionIDs)
      if (r == region) return true;
    const std::string name = U7Files::gamedatDir + "U7IREG" + IntToHex(region, 2);
    if (FileExists(name)) return true;
    conflict(line, "the game has no GAMEDAT\\U7IREG" + IntToHex(region, 2) + " for the items of region " +
                       IntToHex(region, 2));
    return false;
  }

  // The plan of a chunk's list, its items read once.
  TListPlan* chunkPlan(TRegionID region, uint8_t chunk, int line) {
    TListPlan& p = chunks[{region, chunk}];
    if (!p.known) {
      // The map entry then stays with an empty list, for which the writing passes have nothing to
      // do.
      if (!regionReadable(region, line)) return nullptr;
      TIRegFile ireg(region);
      ireg.jumpToChunk(chunk % CHUNKS_PER_ROW, chunk / CHUNKS_PER_ROW);
      // Leaves the indexes of pre in step with passChunkItems, which is given the same set of
      // bodies.
      p.pre = readChunkItems(ireg, bodyRefs);
      p.removed.assign(p.pre.size(), false);
      p.usedBy.assign(p.pre.size(), 0);
      p.known = true;
    }
    return &p;
  }

  // Every entry of a tree that is to be written: a frame its shape has, the length of its
  // shape's class, contents only in containers.
  bool sound(const TItemTree& t, int line) {
    if (!(*frames)(t.item.shapeID)) {
      conflict(line,
               shapeText(t.item.shapeID) + ": the shape has no frame " + IntToHex(frameOf(t.item.shapeID), 2) +
                   " in SHAPES.VGA",
               MSG_NO_SUCH_FRAME);
      return false;
    }
    const uint8_t len = getRegItemSize(t.item.shapeID);
    if (len != t.item.len) {
      conflict(line, shapeText(t.item.shapeID) + ": " +
                         (len == 0 ? std::string("the shape has no game-item entry (its items go into static lists)")
                                   : "the shape's items have entries of " + std::to_string(len) + " bytes, not " +
                                         std::to_string(t.item.len)));
      return false;
    }
    if (!t.contents.empty() && !isContainerRecord(t.item)) {
      conflict(line, shapeText(t.item.shapeID) + ": the shape holds no contents");
      return false;
    }
    // Contained items obey the same rules at every depth; the first one that fails ends the walk,
    // so an addition reports one problem.
    for (const TItemTree& c : t.contents)
      if (!sound(c, line)) return false;
    return true;
  }

  void resolve(TListPlan& plan, const std::vector<TItemEdit>& edits, bool top, TRegionID region);
  void resolveBody(const TBodyEdit& e);
  void checkRoom();

  void pass1(const TListWhere& where, TListPlan& plan, TListProblem& failure, bool& ok);
  void pass2(const TListWhere& where, TListPlan& plan, TListProblem& failure, bool& ok);
  // Turns an editor's refusal into the failure for the given line; failure is untouched when the
  // edit was done.
  bool result(TEditResult r, int line, TListProblem& failure) {
    if (r == editDone) return true;
    failure = {line, std::string("the item files refused the edit: ") + editResultText(r)};
    return false;
  }
};

// Every name is looked up in the list as it was read, so an edit does not see the effect of the
// lines before it. An edit with a conflict is skipped and the next one tried, which gathers the
// problems of the whole list in one run.
void TItemApplier::TState::resolve(TListPlan& plan, const std::vector<TItemEdit>& edits, bool top, TRegionID region) {
  for (const TItemEdit& e : edits) {
    if (e.op == TEditOp::add) {
      // The -2 is a placeholder: for an addition after a named item it is replaced by that item's
      // index, or the edit is dropped.
      long after = e.place == TPlace::first ? PLACE_FIRST : e.place == TPlace::last ? PLACE_LAST : -2;
      if (e.place == TPlace::after) {
        after = findNamed(plan.pre, e.after, top);
        if (after < 0) {
          conflict(e.line, "item " + nameText(e.after) + ", which the addition follows: expected it there, found no such item");
          continue;
        }
      }
      if (!sound(e.now, e.line)) continue;
      plan.inserts.push_back({after, e.now, e.line});
      continue;
    }
    const long i = findNamed(plan.pre, e.name, top);
    const std::string what = (top ? "item " : "contained item ") + nameText(e.name);
    if (i < 0) {
      conflict(e.line, what + ": expected it there, found no such item");
      continue;
    }
    const size_t at = static_cast<size_t>(i);
    // One line per item: a second edit would have been written against a record that the first one
    // changes.
    if (plan.usedBy[at] != 0) {
      conflict(e.line, what + ": line " + std::to_string(plan.usedBy[at]) + " edits it already");
      continue;
    }
    plan.usedBy[at] = e.line;
    const TItemTree& found = plan.pre[at];
    if (e.op == TEditOp::remove) {
      // The record is compared before the contents, so that the message can name the fields that
      // differ.
      if (!sameRecord(e.old, found, top)) {
        conflict(e.line, what + ": " + recordDifference(e.old, found));
      } else if (!sameTree(e.old, found, top)) {
        conflict(e.line, what + ": expected the contents the list names, found other contents");
      }
      plan.removed[at] = true;
      continue;
    }
    if (!sameRecord(e.old, found, top)) {
      conflict(e.line, what + ": " + recordDifference(e.old, found));
      continue;
    }
    if (!(*frames)(e.now.item.shapeID)) {
      conflict(e.line, shapeText(e.now.item.shapeID) + ": the shape has no frame " +
                           IntToHex(frameOf(e.now.item.shapeID), 2) + " in SHAPES.VGA");
      continue;
    }
    // The length matters only when the shape changes. An item whose stored entry already differs
    // in length from its shape's usual one can still be edited under the same shape.
    if (getRegItemSize(e.now.item.shapeID) != e.now.item.len && e.now.item.shapeID != found.item.shapeID) {
      conflict(e.line, shapeText(e.now.item.shapeID) + ": the shape's items have entries of another length");
      continue;
    }
    TChangePlan ch;
    ch.at = at;
    ch.line = e.line;
    ch.now = e.now;
    if (!top && !e.now.xyData) {  // the bytes kept in the place of X and Y stay
      ch.now.item.X = found.item.X;
      ch.now.item.Y = found.item.Y;
      ch.now.xyData = found.xyData;
    }
    // Compared with X and Y included, after the bytes kept above were filled in, so an edit of the
    // contents alone writes no record.
    ch.writeRecord = !sameRecord(ch.now, found, true);
    ch.inner.pre = found.contents;
    ch.inner.removed.assign(found.contents.size(), false);
    ch.inner.usedBy.assign(found.contents.size(), 0);
    ch.inner.known = true;
    resolve(ch.inner, e.inner, false, region);
    // Judged by the final contents: a container may become a shape that holds nothing if the same
    // edit empties it.
    const std::vector<TItemTree> contents = resultOf(ch.inner);
    if (!contents.empty() && !isContainerRecord(ch.now.item)) {
      conflict(e.line, what + ": it holds items, and " + shapeText(ch.now.item.shapeID) + " holds none");
      continue;
    }
    // A new tile within the same chunk is just a changed X and Y; only another chunk has another
    // list. Contained items do not move this way.
    const bool moves = top && (regionOfTile(e.toX, e.toY) != region || chunkOfTile(e.toX, e.toY) != chunkOfTile(e.name.x, e.name.y));
    if (!moves) {
      plan.changes.push_back(std::move(ch));
      continue;
    }
    // Into another chunk: out of this list, first into the other one.
    TListPlan* to = chunkPlan(static_cast<TRegionID>(regionOfTile(e.toX, e.toY)), chunkOfTile(e.toX, e.toY), e.line);
    // chunkPlan has already reported the region that cannot be read.
    if (!to) continue;
    // The moved item travels as a whole with its contents already edited, so no change is planned
    // for it in either list.
    TItemTree moved = ch.now;
    moved.contents = contents;
    plan.removed[at] = true;
    to->inserts.push_back({PLACE_FIRST, std::move(moved), e.line});
  }
}

void TItemApplier::TState::resolveBody(const TBodyEdit& e) {
  const std::string what = "the body of NPC " + std::to_string(e.npc);
  if (bodies.count(e.npc)) {
    conflict(e.line, what + ": line " + std::to_string(bodies[e.npc].line) + " edits it already");
    return;
  }
  TBodyPlan b;
  b.npc = e.npc;
  b.line = e.line;
  b.ref = getNPC(e.npc)->ref;
  // The ref is followed only if it is among the known bodies, so an NPC without a body gives a
  // conflict instead of a read.
  std::optional<TItemTree> pre = bodyRefs.count(b.ref) ? readBody(b.ref) : std::nullopt;
  if (!pre) {
    conflict(e.line, what + ": expected one, found none");
    return;
  }
  b.pre = *pre;
  if (!sameRecord(e.old, b.pre, true)) {
    // A difference in X, Y or info12.owned is reported as two tiles; other differences are listed
    // by field.
    conflict(e.line, what + ": " +
                         (e.old.item.X != b.pre.item.X || e.old.item.Y != b.pre.item.Y || e.old.item.info12.owned != b.pre.item.info12.owned
                              ? "expected it on tile " + tileText(e.x) + " " + tileText(e.y) + ", found it on " +
                                    tileText(bodyTileX(b.pre.item)) + " " + tileText(bodyTileY(b.pre.item))
                              : recordDifference(e.old, b.pre)));
    return;
  }
  if (!isNPC(e.now.item.shapeID) || !(*frames)(e.now.item.shapeID)) {
    conflict(e.line, what + ": " + shapeText(e.now.item.shapeID) + " is no NPC shape with that frame");
    return;
  }
  b.now = e.now;
  b.writeRecord = !sameRecord(b.now, b.pre, true);
  b.inner.pre = b.pre.contents;
  b.inner.removed.assign(b.pre.contents.size(), false);
  b.inner.usedBy.assign(b.pre.contents.size(), 0);
  b.inner.known = true;
  // The region is looked at only for a chunk's own list, so the 0 has no effect here.
  resolve(b.inner, e.inner, false, 0);
  // Entered only now, so an edit refused above does not block a later line for the same NPC.
  bodies[e.npc] = std::move(b);
}

void TItemApplier::TState::checkRoom() {
  // Blocks the item buffer gives back and takes: removals go first, so what they free is there.
  size_t freed = 0, taken = 0;
  int firstLine = 0;
  auto buffered = [](TRegionID r) {
    for (TRegionID b : IRegFile::itemNode.regionIDs)
      if (b == r) return true;
    return false;
  };
  // A std::function because it calls itself for the contents of changed items, which lie in the
  // same store as their container.
  std::function<void(const TListPlan&, bool)> count = [&](const TListPlan& p, bool inBuffer) {
    for (size_t i = 0; i < p.pre.size(); ++i)
      if (p.removed[i] && inBuffer) freed += blocksOf(p.pre[i]);
    for (const TChangePlan& c : p.changes) count(c.inner, inBuffer);
    for (const TListPlan::TInsert& ins : p.inserts)
      if (inBuffer) {
        taken += blocksOf(ins.tree);
        // Remembers the first addition that exceeds the room counted so far; it is reported only
        // if the final totals do not fit. With 10 blocks free, 4 freed and 15 taken, 15 > 14 is
        // refused.
        if (taken > IRegFile::itemNode.countFree + freed && firstLine == 0) firstLine = ins.line;
      }
  };
  for (const auto& [key, plan] : chunks) count(plan, buffered(key.first));
  // Inventories are always kept in the buffer, whatever regions are loaded.
  for (const auto& [npc, b] : bodies) count(b.inner, true);
  if (taken > IRegFile::itemNode.countFree + freed)
    conflict(firstLine,
             "the item buffer is full: the list needs " + std::to_string(taken) + " blocks, " +
                 std::to_string(IRegFile::itemNode.countFree + freed) + " are free once its removals are made",
             editResultText(editBufferFull));
  // A region file takes contents through one block of memory.
  for (const auto& [key, plan] : chunks)
    for (const TListPlan::TInsert& ins : plan.inserts) {
      if (contentBytes(ins.tree.contents).size() > MAX_CONTENT_BYTES) conflict(ins.line, "the item holds too much to be written at once");
    }
}

// ---- Writing

void TItemApplier::TState::pass1(const TListWhere& where, TListPlan& plan, TListProblem& failure, bool& ok) {
  // Number of items still in the list, which standAt needs to know its end. With 5 items and 1 and
  // 3 removed, 3 goes first and live becomes 4, while item 1 is still at index 1.
  size_t live = plan.pre.size();
  bool removedAny = false;
  for (size_t i = plan.pre.size(); i-- > 0 && ok;) {
    auto ch = std::find_if(plan.changes.begin(), plan.changes.end(), [&](const TChangePlan& c) { return c.at == i; });
    TIRegFile ireg;
    if (plan.removed[i]) {
      if (!standAt(ireg, where, i, live, bodyRefs).found) {
        failure = {plan.usedBy[i], "the item is no longer where it was"};
        ok = false;
        return;
      }
      ok = result(ireg.deleteItem(), plan.usedBy[i], failure);
      --live;
      removedAny = true;
    } else if (ch != plan.changes.end()) {
      // The items before i have not been touched yet, so i is still the right step in the path.
      pass1(inner(where, i), ch->inner, failure, ok);
      if (!ok || !ch->writeRecord) continue;
      if (!standAt(ireg, where, i, live, bodyRefs).found) {
        failure = {ch->line, "the item is no longer where it was"};
        ok = false;
        return;
      }
      TRegItem rec = ch->now.item;
      ok = result(ireg.changeItem(rec), ch->line, failure);
    }
  }
  // Contents that have become empty: a region file keeps their end marker until it is removed.
  if (ok && removedAny && live == 0 && (!where.path.empty() || where.body)) {
    TIRegFile ireg;
    TStand st = standAt(ireg, where, 0, 0, bodyRefs);
    // All items are gone, so the first one was named by some line and usedBy[0] can stand for the
    // failure. A chunk's own list never gets here, as its end marker must stay.
    if (st.found && !st.emptyContainer && !ireg.isBuffer()) ok = result(ireg.deleteItem(), plan.usedBy[0], failure);
  }
}

void TItemApplier::TState::pass2(const TListWhere& where, TListPlan& plan, TListProblem& failure, bool& ok) {
  // Additions at one place keep the order of their lines, moves into the list among them.
  std::stable_sort(plan.inserts.begin(), plan.inserts.end(),
                   [](const TListPlan::TInsert& a, const TListPlan::TInsert& b) { return a.line < b.line; });
  // Kept items by their place once the removals are made.
  std::vector<size_t> kept;
  std::vector<long> postOf(plan.pre.size(), -1);
  for (size_t i = 0; i < plan.pre.size(); ++i)
    if (!plan.removed[i]) {
      postOf[i] = static_cast<long>(kept.size());
      kept.push_back(i);
    }
  size_t live = kept.size();
  auto insertRun = [&](long after, size_t place) {
    for (auto it = plan.inserts.rbegin(); it != plan.inserts.rend() && ok; ++it) {
      if (it->after != after) continue;
      TIRegFile ireg;
      TStand st = standAt(ireg, where, place, live, bodyRefs);
      if (!st.found) {
        failure = {it->line, "the place of the addition is no longer there"};
        ok = false;
        return;
      }
      // The contents need their end before the first item can go in; standAt then no longer sees
      // an empty container for the next one.
      if (st.emptyContainer && !result(ireg.insertEndContainer(), it->line, failure)) {
        ok = false;
        return;
      }
      TRegItem rec = it->tree.item;
      if (!where.path.empty() || where.body) {
        // An addition to contents that names no X and Y bytes gets zeros there.
        if (!it->tree.xyData) rec.X = rec.Y = 0;
      }
      TItemContent content;
      if (!it->tree.contents.empty()) {
        // The whole tree below the item goes in as one block with it, so nested contents need no
        // calls of their own. Without contents the block stays empty.
        const std::vector<uint8_t> bytes = contentBytes(it->tree.contents);
        content.bytes = getmem(static_cast<uint32_t>(bytes.size()));
        std::memcpy(content.bytes.data(), bytes.data(), bytes.size());
      }
      ok = result(ireg.insertItem(rec, &content), it->line, failure);
      ++live;
    }
  };
  // The place is fixed while live grows: with 3 items kept, the first addition goes to the end,
  // and the next one to index 3, before it.
  insertRun(PLACE_LAST, live);
  for (size_t k = kept.size(); k-- > 0 && ok;) {
    // The place behind the k-th kept item. Everything added so far lies further back, so k still
    // counts kept items only.
    insertRun(static_cast<long>(kept[k]), k + 1);
    auto ch =
        std::find_if(plan.changes.begin(), plan.changes.end(), [&](const TChangePlan& c) { return c.at == kept[k]; });
    // The path takes k, the place after the removals, where the first pass took the index in pre.
    if (ch != plan.changes.end() && ok) pass2(inner(where, k), ch->inner, failure, ok);
  }
  // Done last, since it shifts every item of the list.
  if (ok) insertRun(PLACE_FIRST, 0);
}

// ==== The applier

TItemApplier::TItemApplier() : s_(std::make_unique<TState>()) {}
// Defined here because the unique_ptr needs the complete TState to delete it.
TItemApplier::~TItemApplier() = default;

// Writes nothing to the item files; problems are appended to the caller's vector.
void TItemApplier::check(const std::vector<TItemEdit>& items, const std::vector<TBodyEdit>& bodies,
                         const TFrameCheck& frames, std::vector<TListProblem>& problems) {
  s_->problems = &problems;
  s_->frames = &frames;
  if (items.empty() && bodies.empty()) return;
  // Must come before any chunk is read, as the bodies have to be told from ordinary items.
  s_->readBodyRefs();
  // The edits of each chunk's list, in line order.
  std::map<TChunkKey, std::vector<TItemEdit>> byChunk;
  for (const TItemEdit& e : items) {
    // Grouped by the tile in the edit's name, where the item stands now; the target of a move is
    // handled in resolve.
    const TRegionID r = static_cast<TRegionID>(regionOfTile(e.name.x, e.name.y));
    byChunk[{r, chunkOfTile(e.name.x, e.name.y)}].push_back(e);
  }
  for (const auto& [key, edits] : byChunk)
    if (TListPlan* plan = s_->chunkPlan(key.first, key.second, edits.front().line))
      s_->resolve(*plan, edits, true, key.first);
  for (const TBodyEdit& b : bodies) s_->resolveBody(b);
  // Comes last because it needs the removals and additions of all plans, moves included.
  s_->checkRoom();
}

// Stops at the first refusal and gives its line in failure; the edits made before it are already
// in the item files.
bool TItemApplier::write(TListProblem& failure) {
  auto chunkList = [](const TChunkKey& key) {
    TListWhere w;
    w.region = key.first;
    w.chunk = key.second;
    return w;
  };
  auto inventory = [](const TBodyPlan& b) {
    TListWhere w;
    w.body = true;
    w.ref = b.ref;
    return w;
  };
  bool ok = true;
  // The removals of all lists come before any addition, which is the order that checkRoom counts
  // on for the blocks they free.
  for (auto& [key, plan] : s_->chunks)
    if (ok) s_->pass1(chunkList(key), plan, failure, ok);
  for (auto& [npc, b] : s_->bodies) {
    if (ok) s_->pass1(inventory(b), b.inner, failure, ok);
    // The body's own record is written between the two passes, after the removals from its
    // inventory and before the additions to it.
    if (!ok || !b.writeRecord) continue;
    TIRegFile ibuf;
    ibuf.initIBuf();
    ibuf.jumpToRef(b.ref);
    TRegItem rec = b.now.item;
    ok = s_->result(ibuf.changeItem(rec), b.line, failure);
    ibuf.done();
    // Called only after the new record is stored and the buffer closed.
    if (ok) refreshNPCRegion(npc);
  }
  for (auto& [key, plan] : s_->chunks)
    if (ok) s_->pass2(chunkList(key), plan, failure, ok);
  for (auto& [npc, b] : s_->bodies)
    if (ok) s_->pass2(inventory(b), b.inner, failure, ok);
  return ok;
}
