#include "shell/Tarvelin.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <new>

#include "batch/Atlas.h"
#include "batch/Extras.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "itemprops/ItemProp.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "shell/U7Files.h"
#include "shell/Version.h"
#include "shapeview/MShapeVw.h"
#include "usecode/useFile.h"
#include "ui/Event.h"
#include "views/MEdChunk.h"
#include "views/MEntMap.h"
#include "views/MGameVw.h"
#include "views/MZoomed.h"

namespace {

const char* const MAP_TITLE = "Generating map picture";

// Going back to text mode clears the console, so the job's first lines come again.
TJobEnd mapPictureJob(const std::string& dest, const std::string&) {
  conWriteLn("Writing file MAP.BMP");
  mapJob(dest);
  jobTitle(MAP_TITLE);
  conWriteLn("Writing file MAP.BMP");
  return TJobEnd::done;
}

TJobEnd checkJob(const std::string&, const std::string&) {
  checkAll();
  return Extras::markedUnits == 0 ? TJobEnd::done : TJobEnd::faultsFound;
}

TJobEnd buildInitJob(const std::string& org, const std::string&) {
  BuildInit(org);
  conWriteLn("File " + shownName(U7Files::mainDir + "INITGAME.DAT") + " written");
  return TJobEnd::done;
}

TJobEnd usecodeListJob(const std::string& dest, const std::string&) {
  conWriteLn("Writing file INDEX.LST");
  usecode_list(dest);
  return TJobEnd::done;
}

// DISASM and DECOMP: a function number that is not hexadecimal stands for function 0.
TJobEnd usecodeFunctionJob(int (*job)(int, std::string&), bool announce, const std::string& number,
                           const std::string& dir) {
  std::optional<uint16_t> n = parseFunctionNumber(number);
  if (n && announce) conWriteLn("Disassembling function " + IntToHex(*n, 4));
  std::string dest = dir;
  job(n.value_or(0), dest);
  if (dest.empty()) {
    conWriteLn("Error! Invalid function number");
    return TJobEnd::failed;
  }
  conWriteLn("File " + shownName(dest) + " written");
  return TJobEnd::done;
}

// TEST writes under D:\DISASM\, and a drive without its directory names no file at all.
TJobEnd usecodeDumpJob(const std::string&, const std::string&) {
  const char* driveD = std::getenv("TARVELIN_DRIVE_D");
  if (!driveD || !*driveD) {
    conWriteLn("Error! Drive D: is not mapped: set TARVELIN_DRIVE_D to the directory that stands for D:,"
               " which must hold DISASM\\TXT\\ and DISASM\\C\\");
    return TJobEnd::failed;
  }
  test();
  return TJobEnd::done;
}

// The switches that run a job, in the order of the switch table. Each module adds its job here
// when it is built (CHECK, MAP, EXTRACT, USECODE, DISASM, DECOMP, BUILDINIT, TEST); DEBUG is
// read by DoParams itself.
const std::vector<TJob>& jobTable() {
  static const std::vector<TJob> jobs = {
      {"CHECK", "Checking data integrity", "-CHECK                  check the integrity of the game data",
       checkJob},
      {"MAP", MAP_TITLE, "-MAP dir                write MAP.BMP, the whole world at one pixel per tile, into dir",
       mapPictureJob},
      {"EXTRACT", "Extracting game", "-EXTRACT archive dir    unpack the files of a game archive into dir",
       [](const std::string& archive, const std::string& dir) {
         if (archive.empty()) {
           conWriteLn("Error! No archive named: -EXTRACT archive dir");
           return TJobEnd::failed;
         }
         switch (extractGame(archive, dir)) {
           case TExtractEnd::whole: return TJobEnd::done;
           case TExtractEnd::incomplete: return TJobEnd::faultsFound;
           case TExtractEnd::notGameArchive: break;
         }
         return TJobEnd::failed;
       }},
      {"USECODE", "Building function list", "-USECODE dir            write INDEX.LST, the usecode functions, into dir",
       usecodeListJob},
      {"DISASM", "Disassembling usecode function",
       "-DISASM number dir      write the listing of usecode function number (hex) as dir\\NNNN.ASM",
       [](const std::string& n, const std::string& d) { return usecodeFunctionJob(disassemble, true, n, d); }},
      {"DECOMP", "Decompiling usecode function",
       "-DECOMP number dir      write usecode function number (hex) decompiled as dir\\NNNN.C",
       [](const std::string& n, const std::string& d) { return usecodeFunctionJob(decompile, false, n, d); }},
      {"BUILDINIT", "Building initial game archive",
       "-BUILDINIT              pack the state of GAMEDAT into INITGAME.DAT in the game directory", buildInitJob},
      {"TEST", "Testing",
       "-TEST                   disassemble and decompile all usecode into D:\\DISASM\\TXT\\ and D:\\DISASM\\C\\",
       usecodeDumpJob},
  };
  return jobs;
}

// The screens of the mode loop. Each screen adds its line when it is built:
// entireMap HandleEntireMap, zoomedMap HandleZoomedMap, gameView and editView HandleGameView,
// shapeView HandleShapeView, editMap HandleEditZoomed, editChunk HandleEditChunk.
const std::vector<TScreen>& screenTable() {
  static const std::vector<TScreen> screens = {
      {entireMap, HandleEntireMap},
      {zoomedMap, HandleZoomedMap},
      {editMap, HandleEditZoomed},
      {gameView, HandleGameView},
      {editView, HandleGameView},
      {editChunk, HandleEditChunk},
      {shapeView, HandleShapeView},
  };
  return screens;
}

// The property screens that the edit view opens; they stand above the views, which call them
// through this hook.
void installItemScreens() {
  MGameVw::itemScreens = {prepareRegItem, DrawRegItemBrief, [](TRegItem& item, int32_t state, int16_t npcID) {
                            TNestedScreenScope nested;  // the undo keys wait until it ends
                            ShowExtendedItem(item, state, npcID);
                          }};
}

// After an undo or redo changed the game's files: every copy of their contents in memory is
// read again (the one-record caches in place, so that pointers into them stay good) or dropped.
void reloadGameFiles() {
  TQuietConsole quiet;  // the start steps run again, on the screen
  startTFA();                                          // shape attributes
  cache_clear();                                       // shape records
  reopenAllFlxFiles();                                 // SHAPES.VGA, TEXT.FLX and every other archive
  LoadXFORM();
  startIRegFile();                                     // ITEMNODE.DAT
  startNPCs();                                         // NPC records and regions, the last NPC read
  if (ChnkFile::chunksFile) ChnkFile::chunksFile->init();
  if (RegsFile::regionsFile) RegsFile::regionsFile->init();
  MEntMap::reset();                                    // chunk colours
  if (Common::content == shapeView) calcShapeSizes();  // the record shown may be another now
}

std::string argumentAfter(const std::vector<std::string>& args, size_t i, size_t n) {
  return i + n < args.size() ? args[i + n] : std::string();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Runs every closing step; one that fails does not keep the others from running. Gives the
// report of the first failure, if any.
std::optional<RunError> runExitChainSafely() {
  std::optional<RunError> first;
  for (;;) {
    try {
      runExitChain();
      return first;
    } catch (const RunError& e) {
      if (!first) first = e;
    } catch (const ProgramExit&) {
    }
  }
}

}  // namespace

std::span<const TJob> programJobs() { return jobTable(); }
std::span<const TScreen> programScreens() { return screenTable(); }

void jobTitle(const std::string& title) { conWriteLn("** " + title + " **"); }

void runJob(const TJob& job, const std::string& arg1, const std::string& arg2) {
  jobTitle(job.title);
  Journal::beginStep(job.title);
  TJobEnd end = TJobEnd::failed;
  try {
    end = job.work(arg1, arg2);
  } catch (const OwnFileRefusal& refused) {
    conWriteLn(refused.what());
  }
  Journal::commitStep();
  if (end != TJobEnd::failed) conWriteLn("done.");
  throw ProgramExit{end == TJobEnd::done ? 0 : EXIT_REFUSED};
}

namespace {
// The switch an argument names: without its dash, in upper case; nothing when it is no switch.
std::optional<std::string> switchName(const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return std::nullopt;
  std::string name = arg.substr(1);
  Uppercase(name);
  return name;
}
}  // namespace

const TJob* switchJob(const std::string& arg, std::span<const TJob> jobs) {
  const std::optional<std::string> name = switchName(arg);
  if (!name) return nullptr;
  for (const TJob& job : jobs)
    if (*name == job.name) return &job;
  return nullptr;
}

void DoParams(const std::vector<std::string>& args, std::span<const TJob> jobs) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::optional<std::string> switched = switchName(args[i]);
    if (!switched) continue;
    const std::string& a = args[i];
    const std::string& name = *switched;
    if (name == "DEBUG") {
      Common::debug = true;
      continue;
    }
    if (const TJob* job = switchJob(a, jobs)) runJob(*job, argumentAfter(args, i, 1), argumentAfter(args, i, 2));
    if (!name.empty() && name[0] != '-') {
      conReport("Unknown switch " + a + " (tarvelin --help lists them)");
    }
  }
}

std::optional<uint16_t> parseFunctionNumber(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  uint16_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (!isHexDigit(c)) return std::nullopt;
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = static_cast<uint16_t>(v * 16 + d);
  }
  return v;
}

namespace {
// On a read-only game an edit ends at its first write, before any file has changed: the screen
// says so and runs again, with every copy of the files in memory read anew from them.
void runScreen(const TScreen& screen) {
  const TContent mode = Common::content;
  try {
    screen.handler();
  } catch (const FileError& e) {
    if (!U7Files::readOnlyGame || e.code() != EROFS) throw;
    Journal::abandonStep();
    if (Common::content == placeItem) Common::content = mode;  // the picker did not come back
    reloadGameFiles();
    notice("The game is read-only");
  }
}
}  // namespace

namespace {
// The atlas (--atlas DIR): every worker opens the game's files again, as after an undo.
[[noreturn]] void runAtlas(const std::string& dir, int lift) {
  jobTitle(ATLAS_TITLE);
  TAtlasOptions options{dir, static_cast<uint8_t>(lift ? lift : ATLAS_DEFAULT_LIFT), 0, reloadGameFiles};
  switch (writeAtlas(options)) {
    case TAtlasEnd::written: conWriteLn("done."); throw ProgramExit{0};
    case TAtlasEnd::refused: throw ProgramExit{EXIT_REFUSED};
    case TAtlasEnd::interrupted: throw ProgramExit{EXIT_INTERRUPTED};
  }
  throw ProgramExit{EXIT_REFUSED};
}
}  // namespace

void modeLoop(std::span<const TScreen> screens) {
  do {
    const TScreen* current = nullptr;
    for (const TScreen& s : screens)
      if (s.mode == Common::content) current = &s;
    if (current)
      runScreen(*current);
    else
      Common::content = terminate;
  } while (Common::content != terminate);
}

void startModules(const std::vector<std::string>& args, const TStartOptions& options) {
  Asserts::gotAssert = false;                  // Asserts
  startU7Files(args, options.gameDir);         // U7Files: TARVELIN.CFG, the game directory,
  loadMapCoords();                             //   then MAPCOORDS.DAT
  LibStart(Journal::start, Journal::close);    // Journal: TARVELIN.JNL, read at the first change
  startTFA();                                  // TFA: TFA.DAT
  LibStart(startShapes, doneShapes);           // Shapes: SHAPES.VGA, XFORM.TBL
  LibStart(startTexts, doneTexts);             // Texts: TEXT.FLX
  startIRegFile();                             // IRegFile: ITEMNODE.DAT
  startNPCs();                                 // NPCs: U7NBUF.DAT and the NPC regions of U7IBUF.DAT
  LibStart(startChnkFile, doneChnkFile);       // ChnkFile: U7CHUNKS
  LibStart(startRegsFile, doneRegsFile);       // RegsFile: U7MAP
  startMEntMap();                              // MEntMap: the chunk colours and IDENTITY
  startUseFile();                              // useFile: the usecode externals not loaded yet
}

void Init() {
  Randomize(hasPlatform() ? platform().getTicks() : 0);  // the time of day
  Common::liftLimit = 5;
  Common::flags = flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC) | flagBit(allowMouseMove);
  Shapes::gameShapes = true;
  Screen::reset();  // vmemX 200 and the off-screen buffer of 40,000 bytes from getmem, cleared
  Common::content = entireMap;
  installItemScreens();
  Journal::afterUndo = reloadGameFiles;
}

void Done() { TextMode(3); }

namespace {
std::string stepTime(int64_t t) {
  const std::time_t when = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string stepTitle(const Journal::TStepInfo& step) {
  switch (step.kind) {
    case Journal::TStepKind::undo: return "Undo: " + step.what;
    case Journal::TStepKind::redo: return "Redo: " + step.what;
    default: return step.what;
  }
}
}  // namespace

namespace {
// --undo N or --redo N: under the game's lock, like the editor; a game that cannot be written
// has nothing taken back, and says so.
int undoJob(bool undoing, int n) {
  jobTitle(undoing ? "Undoing edits" : "Redoing edits");
  const bool writable = lockGame();
  const bool any = undoing ? Journal::canUndo() : Journal::canRedo();
  if (!any || !writable) {
    std::string dir = U7Files::mainDir;
    if (dir.size() > 1) dir.pop_back();
    conWriteLn(!any ? (undoing ? "Error! Nothing to undo" : "Error! Nothing to redo")
                    : "Error! The game in " + dir + " is read-only: nothing is " + (undoing ? "undone" : "redone"));
    return EXIT_REFUSED;
  }
  const Journal::TUndoResult r = undoing ? Journal::undo(n) : Journal::redo(n);
  for (const std::string& what : r.steps) conWriteLn((undoing ? "Undone: " : "Redone: ") + what);
  if (!r.done) {
    conWriteLn("Error! " + r.error);
    return EXIT_REFUSED;
  }
  conWriteLn("done.");
  return 0;
}
}  // namespace

int journalJob(const std::vector<std::string>& args, const TStartOptions& options) {
  startU7Files(args, options.gameDir);
  LibStart(Journal::start, Journal::close);
  if (options.undoSteps > 0) return undoJob(true, options.undoSteps);
  if (options.redoSteps > 0) return undoJob(false, options.redoSteps);
  jobTitle("Edit journal");
  const std::vector<Journal::TStepInfo> steps = Journal::steps();
  for (const Journal::TStepInfo& step : steps) {
    std::string files;
    for (const std::string& f : step.files) files += (files.empty() ? "" : ", ") + f;
    conWriteLn(stepTime(step.time) + "  " + stepTitle(step) + "  " + files);
  }
  conWriteLn(std::to_string(steps.size()) + (steps.size() == 1 ? " step; " : " steps; ") +
             std::to_string(Journal::undoableCount()) + " can be undone, " + std::to_string(Journal::redoableCount()) +
             " redone");
  conWriteLn("done.");
  return 0;
}

void Tarvelin(const std::vector<std::string>& args, const TStartOptions& options) {
  if (options.listJournal || options.undoSteps > 0 || options.redoSteps > 0)
    throw ProgramExit{journalJob(args, options)};
  Cache::useBudgetSetting();  // the measure of free memory that getmem works against
  if (options.mods.kind != TModsRequest::TKind::none) throw ProgramExit{modsJob(*options.gameDir, options.mods)};
  startModules(args, options);
  Init();
  if (options.atlasDir) runAtlas(*options.atlasDir, options.atlasLift);
  DoParams(args);
  const bool writable = lockGame();  // the editor writes into the game: one writer at a time
  const std::string readOnly = "The game in " + shownGameDir() + " is read-only: viewing only";
  if (!writable) conWriteLn(readOnly);
  conWriteLn(std::string("** Starting Tarvelin ") + TARVELIN_VERSION + " **");
  InitGraphic();
  // The notice takes the two status rows; a longer directory leaves it out.
  if (!writable) notice(readOnly.size() <= size_t{2 * TEXT_COLS} ? readOnly : "The game is read-only: viewing only");
  // A step that a crash left half done was taken back before anything else was written: said as
  // the program's own notices are, standing until the first event, on the console already.
  if (auto note = Journal::recoveryNote()) notice(*note);
  modeLoop();
  Done();
}

int runProgram(const std::function<void()>& body) {
  int code = 0;
  std::optional<RunError> failure;
  try {
    body();
    Journal::commitStep();
  } catch (const ProgramExit& e) {
    code = e.code;
    try {
      Journal::commitStep();  // the program ends as it should: the last action is complete
    } catch (const RunError& f) {
      failure = f;
    }
  } catch (const RunError& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
    failure = RunError(ERR_OUT_OF_MEMORY, "Runtime error 203: out of memory");
  } catch (const std::exception& e) {
    failure = RunError(1, std::string("Runtime error: ") + e.what());
  }
  std::optional<RunError> closing = runExitChainSafely();
  finishLog();
  if (!failure) failure = closing;
  conFlush();
  if (hasPlatform() && platform().inGraphics()) platform().textMode();
  // Standard output that failed makes a run that ended well a failed one, and says so.
  const int ended = conEndOutput(failure ? failure->code() : code);
  if (!failure) return ended;
  conReport(failure->what());
  return failure->code();
}
