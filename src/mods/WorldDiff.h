#pragma once
// --diff: the edit list that turns one copy of a game into another.
//
// Where lists stop and whole files begin: U7MAP, U7CHUNKS, the U7IFIXnn archives, TFA.DAT,
// WGTVOL.DAT, SHPDIMS.DAT, the names in TEXT.FLX, U7NBUF.DAT and the game items (U7IREGnn,
// U7IBUF.DAT with ITEMNODE.DAT) are compared as what they hold; every other Flex archive record
// by record; any other file whole. A file of the world that is missing on one side, or whose
// size or layout is not its format's (a region file that is not a sound entry stream on either
// side among them), is carried whole instead. ITEMNODE.DAT and U7IBUF.DAT are
// never carried: which blocks hold which items, and the free list, are layout; so are the U7IREG
// files of the regions that the item buffer holds in both games, which are carried whole when
// they differ.

#include <string>
#include <vector>

#include "mods/EditList.h"
#include "mods/WorldModel.h"

struct TDiffResult {
  TEditList list;
  TListClasses classes;            // to write the list with
  std::vector<std::string> notes;  // what the list cannot carry, for the console
};

// Compares the game in oldDir with the one in newDir (DOS names of game directories). Reads
// only; the game globals are left set to one of the two. refusal is set (and nothing else) when
// the games are of different editions.
TDiffResult diffGames(const std::string& newDir, const std::string& oldDir, std::string& refusal);

// The pairs (i, j) of a longest common subsequence of two lists of n and m entries under eq(i, j),
// in order. Lists too long for the table match at their common start and end only.
std::vector<std::pair<size_t, size_t>> commonSubsequence(size_t n, size_t m,
                                                         const std::function<bool(size_t, size_t)>& eq);

// The edits that turn the item list a into b: top level (a chunk's list in region) or inside a
// container.
void diffItemList(const std::vector<TItemTree>& a, const std::vector<TItemTree>& b, bool top, TRegionID region,
                  std::vector<TItemEdit>& out);
// The name of a[i] in its list.
TItemName itemNameIn(const std::vector<TItemTree>& list, size_t i, bool top, TRegionID region);
