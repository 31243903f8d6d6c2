/*
 * Carries out one console job on edit lists and turns its outcome into an exit code. modsJob picks
 * the job by the request's kind; the apply, stamp and find jobs open the game through startGame,
 * while the diff job hands both game directories to diffGames. A job that writes a list has the
 * output name checked by refuseOwnOutput first, and an apply that writes takes the game's lock
 * before the item, NPC and map modules start. Errors of the diff, stamp and find jobs go to
 * standard error through report; the apply job tells its progress and conflicts on the console.
 */
#include "mods/ModJobs.h"

#include <cstdio>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "mods/ApplyList.h"
#include "mods/EditList.h"
#include "mods/FindItems.h"
#include "mods/Stamp.h"
#include "mods/WorldDiff.h"
#include "shell/Asserts.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"

namespace {

constexpr int EXIT_DONE = 0, EXIT_NOT_DONE = 1;

// Flushes the console first, so that lines already given to it come out before this one, which
// takes another stream.
void report(const std::string& line) {
  conFlush();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// A list or a stamp never replaces one of the program's own files, of the game open or of the
// other game that --diff reads (TARVELIN.JNL, TARVELIN.BAK and all in it, ...): refused by name
// (exit code 1) before anything is read or written.
void refuseOwnOutput(const std::optional<std::string>& output, std::initializer_list<std::string> games) {
  if (!output) return;
  for (const std::string& game : games) refuseProgramOutput(*output, OwnFileRefusal::Kind::file, game);
}

// Writes a list to its file (and says so), or to standard output.
void writeList(const std::string& text, size_t edits, const std::optional<std::string>& output) {
  if (!output) {  // after the console's lines, and failing as they do
    stdConsole().write(text);
    conFlush();
    return;
  }
  // The console line comes after close, so a write or a close that throws is not announced as a
  // written list.
  TextFile out = TextFile::createReplacement(*output);
  out.write(text);
  out.close();
  conWriteLn("Edit list " + *output + " written: " + std::to_string(edits) + (edits == 1 ? " edit" : " edits"));
}

// newDir is the game with the changes and r.what the old one it is compared with. The list is
// written last, so a refusal from either check leaves no output file behind.
int diffJob(const std::string& newDir, const TModsRequest& r) {
  if (std::optional<std::string> problem = gameDirProblem(r.what)) {
    report(*problem);
    return EXIT_NOT_DONE;
  }
  refuseOwnOutput(r.output, {newDir, r.what});
  std::string refusal;
  TDiffResult diff = diffGames(newDir, r.what, refusal);
  if (!refusal.empty()) {
    report("Error! " + refusal);
    return EXIT_NOT_DONE;
  }
  // Notes go to standard error, so that a list sent to standard output is not mixed with them.
  for (const std::string& note : diff.notes) report(note);
  writeList(writeEditList(diff.list, diff.classes), diff.list.editCount(), r.output);
  return EXIT_DONE;
}

// The modules that the edit list jobs read and write the game through, quietly; a job that
// writes takes the game's lock and journals its step first.
// The lock comes before the modules read the game: a step that a crash left unfinished is taken
// back first (and the console says so).
void startGame(const std::string& gameDir, bool writes) {
  {
    // This quiet spell ends with the block, before lockGame runs, so that news of a step taken
    // back still reaches the console. The second one, below, lasts until the modules are started.
    TQuietConsole quiet;
    startU7Files({}, gameDir);
    if (writes) LibStart(Journal::start, Journal::close);
  }
  if (writes) lockGame();
  TQuietConsole quiet;
  startTFA();
  startIRegFile();
  startNPCs();
  LibStart(startChnkFile, doneChnkFile);
  LibStart(startRegsFile, doneRegsFile);
}

void listProblems(const std::vector<TListProblem>& problems) {
  for (const TListProblem& p : problems) conWriteLn(problemText(p));
}

// A dry run opens the game without lock or journal and goes through the same reading and checking
// as a real run. Every refusal gives exit code 1; an error while applying leaves as an exception
// instead.
int applyJob(const std::string& gameDir, const TModsRequest& r) {
  startGame(gameDir, !r.dryRun);
  conWriteLn(std::string("** ") + (r.dryRun ? "Checking" : "Applying") + " edit list " + r.what + " **");
  // Only a run that would write stops here: a dry run can check a list against a read-only game.
  if (!r.dryRun && U7Files::readOnlyGame) {
    conWriteLn("Error! The game in " + gameDir + " is read-only: nothing written");
    return EXIT_NOT_DONE;
  }
  TEditList list;
  std::vector<TListProblem> problems;
  if (!readEditListFile(r.what, list, problems)) {
    listProblems(problems);
    conWriteLn("Nothing written: the list is not one this program can apply");
    return EXIT_NOT_DONE;
  }
  // A stamp and --at belong together: a stamp's coordinates count from its own corner and need a
  // place, while an ordinary list already names world tiles.
  if (r.atGiven && !list.stamp) {
    conWriteLn("Error! --at places a stamp; " + r.what + " is an ordinary edit list");
    return EXIT_NOT_DONE;
  }
  if (list.stamp && !r.atGiven) {
    conWriteLn("Error! " + r.what + " is a stamp: --at X Y says where its top-left tile goes");
    return EXIT_NOT_DONE;
  }
  TApplyOptions options;
  options.dryRun = r.dryRun;
  options.step = "Apply " + r.what;
  TApplyResult result;
  // The error is only explained here and then passed on, so no exit code of this job stands for a
  // half-written step.
  try {
    result = list.stamp ? placeStamp(list, r.atX, r.atY, 0, options) : applyEditList(list, options);
  } catch (const RunError&) {
    conWriteLn("The list could not be written whole: the next run that writes into the game takes back "
               "what was written");
    throw;
  }
  if (!result.conflicts.empty()) {
    listProblems(result.conflicts);
    conWriteLn("Nothing written: " + std::to_string(result.conflicts.size()) +
               (result.conflicts.size() == 1 ? " edit does" : " edits do") + " not fit the game");
    return EXIT_NOT_DONE;
  }
  if (result.failure) {
    conWriteLn("Error! " + problemText(*result.failure));
    conWriteLn("Nothing written");
    return EXIT_NOT_DONE;
  }
  // Counts the edits of the list as it was read. For a stamp these are the stamp's own edits, not
  // the list that placing it makes, which may hold tile and slot edits besides.
  const size_t n = list.editCount();
  conWriteLn(r.dryRun ? "Every edit fits: " + std::to_string(n) + (n == 1 ? " edit" : " edits")
                      : "Applied " + std::to_string(n) + (n == 1 ? " edit" : " edits"));
  conWriteLn("done.");
  return EXIT_DONE;
}

// The request must carry an output name, since a stamp has no way to standard output here. The
// area is checked before the game is opened.
int stampJob(const std::string& gameDir, const TModsRequest& r) {
  if (r.area[2] == 0 || r.area[3] == 0) {
    report("Error! --stamp takes an area of at least one tile (W and H from 1)");
    return EXIT_NOT_DONE;
  }
  refuseOwnOutput(r.output, {gameDir});
  startGame(gameDir, false);
  const TEditList stamp = makeStamp({r.area[0], r.area[1], r.area[2], r.area[3]}, r.chunks);
  TextFile out = TextFile::createReplacement(*r.output);
  out.write(writeEditList(stamp, gameClasses()));
  out.close();
  // Counts top-level entries: a container is one item, whatever it holds.
  const size_t items = stamp.statics.size() + stamp.items.size();
  conWriteLn("Stamp " + *r.output + " written: " + std::to_string(items) + (items == 1 ? " item" : " items") +
             (stamp.templates.empty() ? "" : ", " + std::to_string(stamp.templates.size()) + " chunk templates"));
  return EXIT_DONE;
}

// The query is parsed before the game is opened, so a mistyped one is refused at once. startGame
// keeps the modules quiet, which matters when the list itself goes to standard output.
int findJob(const std::string& gameDir, const TModsRequest& r) {
  TQuery query;
  std::string why;
  if (!parseQuery(r.what, query, why)) {
    report("Error! " + why);
    return EXIT_NOT_DONE;
  }
  refuseOwnOutput(r.output, {gameDir});
  startGame(gameDir, false);
  const TEditList found = findItems(query);
  writeList(writeEditList(found, gameClasses(), true), found.editCount(), r.output);
  return EXIT_DONE;
}

}  // namespace

// Exceptions from the jobs pass through to the caller. A request of kind none does nothing and
// counts as not done.
int modsJob(const std::string& gameDir, const TModsRequest& request) {
  switch (request.kind) {
    case TModsRequest::TKind::diff:
      return diffJob(gameDir, request);
    case TModsRequest::TKind::apply:
      return applyJob(gameDir, request);
    case TModsRequest::TKind::stamp:
      return stampJob(gameDir, request);
    case TModsRequest::TKind::find:
      return findJob(gameDir, request);
    default:
      break;
  }
  return EXIT_NOT_DONE;
}
