#pragma once
// What the item editing tests share: the sample items installed in both storage forms, the view
// that both forms must give back, and checkers that judge the item files from their bytes alone.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "gamefiles/IRegFile.h"

// The sample items live in the file form as region FILE_REGION and in the buffer as BUF_REGION;
// FILE_OTHER (a U7IREG file) and BUF_OTHER (a buffer slot) start empty.
inline constexpr TRegionID FILE_REGION = 0x25, BUF_REGION = 0x26, FILE_OTHER = 0x27, BUF_OTHER = 0x28;
inline constexpr int BUF_SLOT = 1, OTHER_SLOT = 3;
inline constexpr int FREE_BLOCKS = 40;

using Tree = std::map<int, std::vector<FixtureItem>>;  // chunk index -> its items
using View = std::vector<Bytes>;

FixtureItem coin(uint8_t x, uint8_t y, uint8_t quality);
FixtureItem chest(uint8_t x, uint8_t y, uint8_t salt, std::vector<FixtureItem> contents = {});
FixtureItem book(uint8_t x, uint8_t y, uint8_t salt);
TRegItem itemOf(const Bytes& entry);

// Chunk 0: coin 1; chest A (coin 2, a spellbook, chest B (coin 3, chest C (coin 9)), the empty
// chest D); a block that is no item; an egg; chest E, whose only block is no item.
// Chunk 0x11: a block that is no item, an NPC holding coins 4 and 5, a spellbook.
// Chunk 0x35: coins 6, 7, 8, the first and the last on one tile. Chunk 255: coin 10.
Tree sampleTree();

// Entries as two forms are compared: a contained entry's X, Y (the parent link in the buffer)
// and a container's content field (a link, or a mark in a file) are structure, not item data;
// what counts is whether the container has contents (1) or not (0).
Bytes comparable(Bytes entry, bool contained);
// Every read of a walk over the whole region, markers included, each entry comparable.
View viewOf(TRegionID region);
// The view that items described by tree give.
View expectedView(const Tree& tree);
// The view with the container entry at index marked as having contents that hold nothing.
View markedEmpty(View view, size_t index);

// Problems of the item buffer found from its bytes alone: lists that leave the buffer or do not
// end, blocks used twice (by two lists, or by a list and the free list), contained items that do
// not name their container, a countFree that is not the length of the free list.
std::vector<std::string> bufferProblems(const Bytes& ibuf, const Bytes& node);
// Problems of a U7IREG file: a length not allowed at its place, a file that ends early or late.
std::vector<std::string> fileProblems(const Bytes& ireg);

struct Installed {
  GameDir game;
  ItemWorld world;
  explicit Installed(Tree tree = sampleTree(), int freeBlocks = FREE_BLOCKS);
  Bytes ireg(TRegionID region) const;
  Bytes ibuf() const { return game.readGamedat("U7IBUF.DAT"); }
  Bytes node() const { return game.readGamedat("ITEMNODE.DAT"); }
  // Every file of the installation sound, ITEMNODE.DAT as held in memory, no scratch file left.
  void expectSound() const;
};

// The first place where two views differ, for the failure messages.
std::string firstDifference(const View& got, const View& want);
