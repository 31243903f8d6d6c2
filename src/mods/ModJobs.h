#pragma once
// The console jobs of edit lists: --diff, --apply (with --dry-run and, for a stamp, --at),
// --find and --stamp, each with --output where it writes a list.

#include <cstdint>
#include <optional>
#include <string>

struct TModsRequest {
  enum class TKind : uint8_t { none, diff, apply, find, stamp };
  TKind kind = TKind::none;
  std::string what;                   // diff: the old game; apply: the list; find: the query
  std::optional<std::string> output;  // diff, find, stamp: the list's file (else standard output)
  bool dryRun = false;                // apply: only check
  bool atGiven = false;               // apply: --at X Y
  int32_t atX = 0, atY = 0;
  int32_t area[4] = {0, 0, 0, 0};     // stamp: X Y W H
  bool chunks = false;                // stamp: carry the chunk templates
};

// Runs the job on the game gameDir; gives the exit code (0 done, 1 refused or conflicts).
int modsJob(const std::string& gameDir, const TModsRequest& request);
