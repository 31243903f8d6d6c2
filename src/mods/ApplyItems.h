#pragma once
// The game item edits of a list, checked against the game and then made through the item
// cursor's editing operations (used by ApplyList only).
//
// Every item a list names is found in the game as it stands before the list: removals and
// changes name the items of a chunk's list (or of a container's contents) by tile, shape, lift
// and their place among equal items; additions name the item they follow. Writing then goes in
// two passes, so that the blocks that removals give back to the item buffer are free before
// additions take blocks: first every removal and every change in place, each list from its last
// item to its first (an item's place stays right while those behind it go), then every addition,
// again from the end of each list. An item whose change takes it into another chunk is removed
// from its list and added first to the other one, with what it holds.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mods/EditList.h"

// Whether a shape has that frame (frames are checked against SHAPES.VGA, as the list leaves it).
using TFrameCheck = std::function<bool(TShapeID)>;

class TItemApplier {
 public:
  TItemApplier();
  ~TItemApplier();
  TItemApplier(const TItemApplier&) = delete;
  TItemApplier& operator=(const TItemApplier&) = delete;

  // Reads what the edits name from the game, resolves every name and checks every edit; the
  // conflicts found go into problems, with the line of their edit.
  void check(const std::vector<TItemEdit>& items, const std::vector<TBodyEdit>& bodies, const TFrameCheck& frames,
             std::vector<TListProblem>& problems);
  // Makes the edits (after a check without conflicts). False, with the line that failed and
  // why, when an operation of the item files refused one: the edits before it are made.
  bool write(TListProblem& failure);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// An item as a conflict names it: shape, lift and its fields.
std::string itemDescription(const TItemTree& t, uint8_t shapeClass);
