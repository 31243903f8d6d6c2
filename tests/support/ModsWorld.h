#pragma once
// Generated games opened the way the edit list jobs open them, and helpers to compare, list and
// apply between them.

#include <gtest/gtest.h>

#include <string>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "mods/ApplyList.h"
#include "mods/EditList.h"
#include "mods/WorldDiff.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "support/GameModules.h"
#include "support/TestSupport.h"

// The game in dir, its modules started (and its journal, when asked) until this goes.
class OpenGame {
 public:
  explicit OpenGame(const fs::path& dir, bool journal = false) {
    resetGameModules();
    TQuietConsole quiet;
    startU7Files({}, dir.string());
    if (journal) LibStart(Journal::start, Journal::close);
    startTFA();
    LibStart(startTexts, doneTexts);
    startIRegFile();
    startNPCs();
    LibStart(startChnkFile, doneChnkFile);
    LibStart(startRegsFile, doneRegsFile);
  }
  ~OpenGame() {
    runExitChain();
    resetGameModules();
  }
  OpenGame(const OpenGame&) = delete;
  OpenGame& operator=(const OpenGame&) = delete;
};

// The list that turns the game in from into the one in to, as text.
inline std::string diffText(const fs::path& to, const fs::path& from) {
  resetGameModules();
  std::string refusal;
  TDiffResult d = diffGames(to.string(), from.string(), refusal);
  EXPECT_EQ(refusal, "");
  std::string text = writeEditList(d.list, d.classes);
  resetGameModules();
  return text;
}

// Applies a list's text to the game in dir (journalled as one step); gives the result.
inline TApplyResult applyText(const fs::path& dir, const std::string& text, bool journal = true) {
  OpenGame game(dir, journal);
  TEditList list;
  std::vector<TListProblem> problems;
  TApplyResult r;
  if (!readEditListForGame(text, list, problems)) {
    r.conflicts = problems;
    return r;
  }
  TApplyOptions o;
  o.step = "Apply test list";
  return applyEditList(list, o);
}

inline std::string problemsText(const std::vector<TListProblem>& problems) {
  std::string s;
  for (const TListProblem& p : problems) s += problemText(p) + "\n";
  return s;
}

// An empty list: only the header and the end line.
inline std::string emptyList(bool serpent) {
  return std::string("tarvelin edits 1 ") + (serpent ? "si" : "bg") + "\r\nend\r\n";
}

// Lays list onto game a second time: refused with at least `conflicts` conflicts, nothing
// written; then one undo takes the first application off, giving `before` back byte for byte.
inline void expectRefusedAgainThenUndone(const fs::path& game, const std::string& list, size_t conflicts,
                                         const std::map<std::string, std::vector<uint8_t>>& before) {
  const auto applied = gameTree(game);
  TApplyResult again = applyText(game, list);
  EXPECT_FALSE(again.done);
  EXPECT_GE(again.conflicts.size(), conflicts) << problemsText(again.conflicts);
  EXPECT_TRUE(gameTree(game) == applied) << "a refused list wrote something";
  {
    OpenGame g(game, true);
    Journal::TUndoResult u = Journal::undo(1);
    ASSERT_TRUE(u.done) << u.error;
    EXPECT_EQ(u.what, "Apply test list");
  }
  EXPECT_TRUE(gameTree(game) == before) << "the undo did not give the game back byte for byte";
}
