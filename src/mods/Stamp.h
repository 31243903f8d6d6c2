#pragma once
// Stamps: items (and, when asked, the chunk templates under them) kept as a file and put down
// anywhere, in this game or in another of the same edition, once or again and again.
//
// A stamp is an edit list that only adds (EditList.h): its first line is "tarvelin stamp 1 bg"
// (or si), its second "area W H" (its size in tiles); its tiles count from its top-left tile.
// Static items are added at the end of their chunk's list ("last"), game items at the front
// ("first"), both in the order of their lines, which is the order they stood in; contents
// follow their container on "|" lines. A stamp that carries chunk templates has "template K"
// lines, each with the 256 tiles of a template row by row, and "slot X Y K" lines that put
// template K into the chunk whose first tile is X Y. Its top-left tile is then the first tile of
// a chunk, and it is placed only where that is so again.
//
// Placing a stamp: the carried templates are looked for in the game first (an identical one is
// used as it is), else each takes a template that no map slot uses; the stamp's items are added
// with their places, lifts, fields and contents. Everything is checked before anything is
// written, and done as one edit list (ApplyList.h): one step of the journal, one write per file.
//
// For the edit view: a clipboard of items becomes a stamp with stampOf (and carryTemplates, when
// the templates are to go with it), is saved with saveStamp, loaded with loadStamp, read back into
// a clipboard with stampPieces, and put down with placeStamp, whose refusals each have a line of
// their own (TListProblem::brief, which fits the message row).

#include <cstdint>
#include <string>
#include <vector>

#include "mods/ApplyList.h"
#include "mods/EditList.h"

// The refusals of a placement, in the words the screens show.
inline constexpr const char* MSG_NO_FREE_TEMPLATE = "No free chunk template";
inline constexpr const char* MSG_NOT_AT_CHUNK = "Only at a chunk boundary";
inline constexpr const char* MSG_STAMP_LIFT = "Lift beyond 15";
inline constexpr const char* MSG_STAMP_EDITION = "Stamp of the other edition";
inline constexpr const char* MSG_STAMP_MISFIT = "Stamp does not fit here";

// ---- Making a stamp

// A rectangle of world tiles from its top-left tile (x, y), w x h tiles; it wraps around the
// world's edge.
struct TStampArea {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// The stamp of an area of the game open now: every static and game item whose foot tile lies in
// it (NPC bodies and items of NPC shapes are never part of one), with what containers hold.
// withChunks: the templates of the chunks under the area go with it; the stamp then starts at
// the first tile of the first of them and covers them whole (its items are still those of the
// area).
TEditList makeStamp(const TStampArea& area, bool withChunks);

// An item held in memory, as the edit view's clipboard holds it.
struct TStampPiece {
  bool isStatic = false;
  int32_t dx = 0, dy = 0;  // from the stamp's top-left tile
  uint8_t lift = 0;
  TShapeID shape = 0;
  TRegItem entry{};               // a game item's entry (its X and Y are made from dx, dy)
  std::vector<uint8_t> contents;  // what it holds, as U7IREG entries ending with their marker
                                  // (empty: nothing)
};
// The stamp of items held in memory, in their order; width x height tiles.
TEditList stampOf(int32_t width, int32_t height, const std::vector<TStampPiece>& pieces);
// Makes a stamp of pieces that were copied from the area whose top-left tile is (areaX, areaY)
// carry the templates of the chunks under it, from the game open now: it then starts at the
// first tile of the first chunk.
void carryTemplates(TEditList& stamp, int32_t areaX, int32_t areaY);
// The items of a stamp as pieces, in its order.
std::vector<TStampPiece> stampPieces(const TEditList& stamp);

// ---- Files

// Writes the stamp to a file (replaced only once complete); false with why. A name of the
// program's own files (isProgramOutput) is refused with OWN_FILE_NOT_WRITTEN.
bool saveStamp(const TEditList& stamp, const std::string& dosName, std::string& why);
// Reads a stamp for the game open now; false with every problem (an ordinary list is one).
bool loadStamp(const std::string& dosName, TEditList& stamp, std::vector<TListProblem>& problems);

// ---- Placing

// The ordinary list that placing the stamp with its top-left tile at (x, y), every item raised
// by liftBy, makes in the game open now: the carried templates given their numbers there, every
// place made absolute. False with the refusals (MSG_NOT_AT_CHUNK, MSG_NO_FREE_TEMPLATE,
// MSG_STAMP_LIFT, MSG_STAMP_EDITION as their brief).
bool placedList(const TEditList& stamp, int32_t x, int32_t y, int liftBy, TEditList& out,
                std::vector<TListProblem>& problems);
// Places the stamp there: checked whole, then written as one step (options.step, or the one the
// caller has begun; options.dryRun: checked only). The conflicts of the placed list refuse it
// too: "Item buffer full", "Static list of this chunk is full", "Shape has no such frame" as
// their brief, MSG_STAMP_MISFIT for any other; every conflict has a brief.
TApplyResult placeStamp(const TEditList& stamp, int32_t x, int32_t y, int liftBy, const TApplyOptions& options);
