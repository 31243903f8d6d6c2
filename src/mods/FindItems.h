#pragma once
// --find: every item of the world that matches a query, as "change" lines whose new values equal
// the old ones. Edited (by hand or with sed) and laid on with --apply, the list is a world-wide
// search and replace, checked and undoable like any other.
//
// The query is words, each "key=values"; an item matches when it matches every word. Values are
// separated by commas (any of them matches), each a value or a range "low..high":
//   shape=096,0A0..0AF   shape numbers (hexadecimal)     frame=0..3       frames (hexadecimal)
//   quality=10..20       quality (decimal; items that have one)
//   lift=0..2            lift (decimal)                  region=40..43    regions (hexadecimal)
//   x=5F0..5FF y=600     foot tiles (hexadecimal, as T takes them; an item inside a container
//                        stands on its container's tile)
//   npc=1,5..9           the bodies of those NPCs and what they carry (decimal)
//   kind=static,container  what an item is: static (the static lists), item (game items of 6
//                        bytes), container, egg, spellbook, barge, special, being (items of NPC
//                        shapes), body (NPC bodies), game (every game item and body), any
// Without kind, every static item, game item and body is looked at. Items inside containers
// match as well; they are listed under their container, which is then listed unchanged. An
// empty query matches everything.

#include <cstdint>
#include <string>
#include <vector>

#include "mods/EditList.h"

struct TQuery {
  struct TRange {
    int64_t lo, hi;
  };
  using TRanges = std::vector<TRange>;  // empty: any
  TRanges shape, frame, quality, lift, region, x, y, npc;
  uint32_t kinds = 0;                   // bits of TFindKind; 0: any
};

// Reads a query; false with why for one that cannot be read.
bool parseQuery(const std::string& what, TQuery& query, std::string& why);
// The items of the game open now that match, as a list of changes (to be written in full).
TEditList findItems(const TQuery& query);
