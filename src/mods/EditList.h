#pragma once
// Edit lists: what turns one copy of a game into another, as a text that people can read and
// write. The console's --diff, --apply, --find and --stamp and the edit view's stamps all share
// this model; none of it knows a screen.
//
// A list is UTF-8 text, one edit a line, # starting a comment. Its first line names the format,
// its version and the edition ("tarvelin edits 1 bg", "tarvelin stamp 1 si"); its last says that
// it is complete ("end"), so that a list cut short, even at a line end, is refused. Numbers are
// written as the screens show them: tile coordinates, templates, shapes and frames in
// hexadecimal, lifts, qualities and NPC numbers in decimal. The verbs:
//
//   file NAME OLD -> NEW                 a file of the game carried whole (then "= " base64 lines)
//   record NAME INDEX OLD -> NEW         a record of a Flex archive (then "= " base64 lines)
//   shape SHAPE FIELD OLD -> NEW         a shape attribute, or the shape's name ("name")
//   tile TEMPLATE X Y OLD -> NEW         a tile of a chunk template
//   slot X Y OLD -> NEW                  the template of the map slot of the chunk at tile X Y
//   static -|+|~ X Y SHAPE LIFT ...      an entry of a chunk's static list
//   item -|+|~ X Y SHAPE LIFT ...        a game item (its contents on "|" lines below it)
//   body ~ NPC X Y SHAPE LIFT ...        an NPC's body (its inventory on "|" lines below it)
//   npc NPC FIELD OLD -> NEW             a field of an NPC record
//   template K SHAPE*256                 (stamps) a chunk template carried, row by row
//   slot X Y K                           (stamps) carried template K in the chunk at X Y
//
// OLD and NEW of files and records are SIZE:CRC (CRC-32, eight hexadecimal digits) or "none".
// Items are named by tile, shape (shape-frame-bit) and lift, and by "n=K" when K - 1 equal
// items come before them in their chunk's list; inside a container by shape and lift alone.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/U7Types.h"
#include "mods/ModFields.h"

inline constexpr int LIST_VERSION = 1;
inline constexpr const char* LIST_MAGIC = "tarvelin";
// How deep containers may nest in a list (no game nests them more than a few levels).
inline constexpr int MAX_LIST_DEPTH = 32;

// An item with what it holds. X and Y of a top-level item are its place in its region;
// inside a container they are data only where xyData is set (a region file keeps bytes there; in
// the item buffer they are the link to the container, which no list carries).
struct TItemTree {
  TRegItem item{};
  bool xyData = false;
  std::vector<TItemTree> contents;
};
// Entry bytes, the xy data where it is data, and the contents, all equal. top: a chunk's item,
// whose X and Y are its place.
bool sameTree(const TItemTree& a, const TItemTree& b, bool top = true);
// The record's bytes (without contents) equal, X and Y compared where they are data.
bool sameRecord(const TItemTree& a, const TItemTree& b, bool top);

// An item among the items of one list: a chunk's (x, y its world tile) or a container's (x
// and y -1). n counts from 1 among the items of the list with the same tile, shape and lift.
struct TItemName {
  int32_t x = -1, y = -1;
  TShapeID shape = 0;
  uint8_t lift = 0;
  uint16_t n = 1;
  bool operator==(const TItemName&) const = default;
};

enum class TEditOp : uint8_t { remove, add, change };
// Where an added entry goes: first, last, or after a named entry that the list does not
// remove. Entries added at the same place keep the order of their lines.
enum class TPlace : uint8_t { first, last, after };

struct TItemEdit {
  TEditOp op = TEditOp::add;
  TItemName name;                // remove, change: the item; add: the new item's own name
  int32_t toX = -1, toY = -1;    // change at the top level: the item's new tile
  TItemTree old;                 // remove: the item with its contents; change: its record
  TItemTree now;                 // add: the item with its contents; change: its new record
  TPlace place = TPlace::first;  // add
  TItemName after;               // add at TPlace::after
  std::vector<TItemEdit> inner;  // change: the edits of its contents
  int line = 0;
};

struct TStaticEntry {
  int32_t x = 0, y = 0;  // world tile
  uint8_t lift = 0;
  TShapeID shape = 0;
  bool operator==(const TStaticEntry&) const = default;
};
struct TStaticEdit {
  TEditOp op = TEditOp::add;
  TStaticEntry old;  // remove, change
  uint16_t n = 1;    // remove, change: among equal entries of the chunk's list
  TStaticEntry now;  // add, change
  TPlace place = TPlace::last;
  TStaticEntry after;
  uint16_t afterN = 1;
  int line = 0;
};

// The body of an NPC, named by the NPC: its record (X, Y within the region its `owned` names)
// and the edits of its inventory.
struct TBodyEdit {
  TNpcID npc = 0;
  int32_t x = 0, y = 0, toX = 0, toY = 0;  // its tile, and its new tile
  TItemTree old, now;
  std::vector<TItemEdit> inner;
  int line = 0;
};

struct TNpcEdit {
  TNpcID npc = 0;
  const TNpcFieldDef* field = nullptr;
  std::string old, now;  // as the list writes them (names quoted)
  int line = 0;
};

struct TAttrEdit {
  TShapeType shape = 0;
  const TAttrFieldDef* field = nullptr;
  std::string old, now;
  int line = 0;
};

struct TNameEdit {
  TShapeType shape = 0;
  std::vector<uint8_t> old, now;  // the name record's bytes without its closing zero byte
  int line = 0;
};

struct TSlotEdit {
  uint8_t region = 0, chunk = 0;  // chunk: row * 16 + column within the region
  TChunkID old = 0, now = 0;
  int line = 0;
};

struct TTileEdit {
  TChunkID tmpl = 0;
  uint8_t x = 0, y = 0;
  TShapeID old = 0, now = 0;
  int line = 0;
};

// Size and CRC-32 of some bytes.
struct TSum {
  uint32_t size = 0, crc = 0;
  bool operator==(const TSum&) const = default;
};
TSum sumOf(std::span<const uint8_t> bytes);

struct TRecordEdit {
  std::string file;  // a DOS name relative to the game directory ("STATIC\SHAPES.VGA")
  uint32_t index = 0;
  TSum old, now;
  std::vector<uint8_t> bytes;  // the new record
  int line = 0;
};

struct TFileEdit {
  std::string file;
  std::optional<TSum> old, now;  // nothing: there is no such file on that side
  std::vector<uint8_t> bytes;
  int line = 0;
};

// Stamps: a carried template and a map slot that takes it, relative to the stamp's top-left tile.
struct TTemplateEdit {
  uint16_t index = 0;
  TChunk tiles{};
  int line = 0;
};
struct TStampSlot {
  int32_t x = 0, y = 0;  // the chunk's top-left tile
  uint16_t tmpl = 0;     // index of a carried template
  int line = 0;
};

struct TEditList {
  bool stamp = false;
  bool serpent = false;
  uint16_t width = 0, height = 0;  // stamps: the area in tiles

  std::vector<TFileEdit> files;
  std::vector<TRecordEdit> records;
  std::vector<TAttrEdit> attrs;
  std::vector<TNameEdit> names;
  std::vector<TTileEdit> tiles;
  std::vector<TTemplateEdit> templates;
  std::vector<TSlotEdit> slots;
  std::vector<TStampSlot> stampSlots;
  std::vector<TStaticEdit> statics;
  std::vector<TItemEdit> items;
  std::vector<TBodyEdit> bodies;
  std::vector<TNpcEdit> npcs;

  // The number of edit lines (items count once, with everything nested under them).
  size_t editCount() const;
  bool empty() const { return editCount() == 0; }
};

// The longest list file read, in bytes.
inline constexpr uint64_t MAX_LIST_BYTES = 1ull << 30;

// A line of a list and what is wrong with it (line 0: the list as a whole).
struct TListProblem {
  int line = 0;
  std::string text;
  std::string brief = {};  // the reason in a few words, for a screen's message row, where there is one
};
std::string problemText(const TListProblem& p);

// The shape classes that the items of a list are read and written with: the old side of an
// edit with the game's classes before the list, the new side with those after it (a list may
// change a shape's class).
struct TListClasses {
  std::function<uint8_t(TShapeType)> before, after;
};
// The classes of the game that is open now (TFA.DAT), on both sides.
TListClasses gameClasses();

// Reads a list. Gives false with every problem found, one per line, when it is not a whole,
// sound list; nothing of it is then to be used.
bool readEditList(std::string_view text, const TListClasses& classes, TEditList& out,
                  std::vector<TListProblem>& problems);
// Reads a list for the game that is open now: items with its shape classes, those of the new
// side with the classes as the list's own "Shape kind" edits leave them.
bool readEditListForGame(std::string_view text, TEditList& out, std::vector<TListProblem>& problems);
// Reads a list file (at most MAX_LIST_BYTES) for the game that is open now; a file that cannot be
// read is a problem of line 0.
bool readEditListFile(const std::string& dosName, TEditList& out, std::vector<TListProblem>& problems);

// The list as text, its lines ended by CR LF. full: a change names every value after "->" (for
// lists to be edited by hand), not only those that differ.
std::string writeEditList(const TEditList& list, const TListClasses& classes, bool full = false);

