#pragma once
// --apply: an edit list laid onto the game that is open now.
//
// Every edit is checked first against the game as it stands: what the list says was there must
// be there (a slot or tile holds the old value, an item to remove or change is there with the
// fields named, a record or file has the old checksum), an added item has a frame of its shape
// and room in its chunk's list or the item buffer. Any conflict and nothing is written: every
// conflict is given with its line, what the list expected and what the game holds. When all
// fit, the edits are made through the operations that the screens use (the item cursor's
// editing, the archive replacement, the record caches, the NPC table), in the order: whole
// files, archive records, shape attributes and names, templates, map slots, static lists, game
// items and bodies. They are made in one file batch (shell/DosFiles.h): every file is written
// once, when all are made, and an edit that an operation refuses on the way leaves every file as
// it was (and the modules' copies of them). Then templates, map slots and NPC records, which no
// operation refuses and whose files the modules hold open, and the files that the list creates
// or removes.

#include <optional>
#include <string>
#include <vector>

#include "mods/EditList.h"

// The brief of a conflict over a frame that a shape does not have.
inline constexpr const char* MSG_NO_SUCH_FRAME = "Shape has no such frame";

struct TApplyOptions {
  bool dryRun = false;  // check only
  std::string step;     // the journal step to begin before the first write ("" when the caller
                        // has begun one)
};

struct TApplyResult {
  bool done = false;                    // every edit was made (dry run: every edit fits)
  std::vector<TListProblem> conflicts;  // why nothing was written
  std::optional<TListProblem> failure;  // an operation refused an edit: nothing was written
};

// The list on the game that is open now (its modules started, its lock taken by the caller).
TApplyResult applyEditList(const TEditList& list, const TApplyOptions& options = {});

// The file of a list's name inside the game directory: every directory on the way a directory
// (no link), the file no link and none of the program's own. Gives the DOS name to open, or
// nothing with why. mayBeMissing: a file that does not exist yet (its directory must).
std::optional<std::string> gameFileOf(const std::string& relative, bool mayBeMissing, std::string& why);
