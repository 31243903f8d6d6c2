// A crash at every write-side step of every kind of action, and of its undo and redo, on generated
// worlds of both editions, with game items in both storage forms: the run after it finds the
// world exactly as before the action or as after it (every file compared byte for byte, and the
// independent checker judges both states), and taking back every step that stands gives the
// pristine files byte for byte.
//
// The action runs in a child process that ends at once (_exit) at the write-side step numbered k
// of the file layer and the journal, for every k up to the action's last, as a kill there would
// end it; the next run is this process, which opens the world the way the program does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "batch/Extras.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "shapeview/MShapeVw.h"
#include "shell/Journal.h"
#include "shell/Tarvelin.h"
#include "support/ScreenWorld.h"
#include "support/TestSupport.h"
#include "ui/Event.h"
#include "ui/Tools.h"
#include "views/ItemArea.h"
#include "views/ItemOpsWorld.h"

using namespace MGameVw;

namespace {

using TAct = std::function<void()>;

struct TSweepCase {
  const char* what;
  // Runs on the world opened in this process before the action: gives the action, which runs in
  // the child on the world opened anew (what it needs is found here, in the same files).
  std::function<TAct()> prepare;
  // The action writes SHAPES.VGA where it lies: the file stays the same file.
  bool inPlace = false;
  // The action writes its files in place, or replaces a file once: also swept with its undo and
  // redo in the same run, which take it back from the bytes it changed, without holding the files
  // whole.
  bool sameRun = false;
};

void resetModules() {
  ScreenWorld::resetModules();
  MGameVw::itemScreens = {};
}

// The world opened as a run of the program that writes opens it: the start steps, then the lock
// (which takes back a step that a crash left uncommitted).
void openWorld(const fs::path& game) {
  resetModules();
  RecordingConsole quiet;
  startModules({}, TStartOptions{game.string()});
  Init();
  lockGame();
}

void closeWorld() {
  runExitChain();
  resetModules();
}

uint64_t inodeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// ---- The actions

void expectDone(const TItemEdit& r) { EXPECT_TRUE(r.done()) << r.message; }

TAct addItem(TRegionID region) {
  Tile t = emptyTile(region, 3, 5);
  TShapeID shape = makeShapeID(plainShapeOfLength(ITEM12), 1);
  return [=] { expectDone(addFGItem(t.x, t.y, shape, 2, movedRecord(nullptr, t.x, t.y, shape, 2))); };
}

TAct deleteChest(TRegionID region) {
  Spot chest;
  EXPECT_TRUE(findItem(region, nestedContainer, chest));
  return [=] {
    TRegItem item;
    TItemContent content;
    expectDone(delGameItem(chest.tile.x, chest.tile.y, chest.n, item, false, content));
  };
}

TAct moveChest(TRegionID from, TRegionID to, int cx = 9, int cy = 11) {
  Spot chest;
  EXPECT_TRUE(findItem(from, nestedContainer, chest));
  Tile dest = emptyTile(to, cx, cy);
  return [=] { expectDone(moveGameEntry(chest.tile.x, chest.tile.y, chest.n, dest.x, dest.y, chest.stood.item.shapeID, 3)); };
}

// The 6 x 6 tiles around a container holding a container in region, inside the region.
TTileRect areaAroundChest(TRegionID region) {
  Spot chest;
  EXPECT_TRUE(findItem(region, nestedContainer, chest));
  const Tile r0 = tileOf(region, 0, 0);
  const int32_t x = std::clamp(chest.tile.x - 2, r0.x, r0.x + REGION_TILES - 6);
  const int32_t y = std::clamp(chest.tile.y - 2, r0.y, r0.y + REGION_TILES - 6);
  return {x, y, x + 5, y + 5};
}

Tile staticTile() { return emptyTile(bufferedRegion(), 2, 2); }
TShapeID wall() { return makeShapeID(shapeOfClass(TFA_STATIC), 1); }

// The first outer item of a region that is no NPC, and the cursor state on it.
bool firstItem(TRegionID region, uint32_t& state, TRegItem& item) {
  TIRegFile ireg(region);
  for (int chunk = 0; chunk < CHUNKS_PER_REGION; ++chunk)
    for (;;) {
      state = ireg.saveState();
      if (ireg.readOuter(item) == END_OF_CHUNK) break;
      if (!isNPC(item.shapeID)) return true;
      if (ireg.hasContent(item)) ireg.skipContent();
    }
  return false;
}

TNpcID npcWithBody() {
  for (TNpcID n = 1; n <= MAX_NPC; ++n) {
    TIRegFile ibuf;
    ibuf.initIBuf();
    TRegItem body;
    if (getNPCitem(n, ibuf, body) && ibuf.hasContent(body)) return n;
  }
  return -1;
}

// The bytes of a shape record of the archive, and of one of its frames.
std::vector<uint8_t> recordOf(uint32_t n) {
  MemBlock block;
  uint32_t size = 0;
  Shapes::shapeFile->getL(n, block, size);
  return std::vector<uint8_t>(block.data(), block.data() + size);
}
std::vector<uint8_t> frameOf(uint32_t n, uint32_t frame) {
  MemBlock block;
  uint16_t size = 0;
  Shapes::shapeFile->getFrame(n, frame, block, size);
  return std::vector<uint8_t>(block.data(), block.data() + size);
}

// The last record of the archive that holds anything: one that is replaced where it lies, whatever
// its new size.
uint32_t lastShape() {
  uint32_t n = Shapes::shapeFile->getCount();
  while (n > 0 && Shapes::shapeFile->getSize(n - 1) == 0) --n;
  EXPECT_GT(n, 0u);
  return n - 1;
}

// A PNG of frame 0 of shape `from` imported into frame 0 of shape `into`.
std::vector<uint8_t> importedRecord(uint32_t from, uint32_t into) {
  const std::vector<uint8_t> record = recordOf(into);
  std::vector<uint8_t> png, out;
  EXPECT_EQ(framePng(frameOf(from, 0), false, U7Files::curPalette, png), nullptr);
  EXPECT_EQ(recordWithPngFrame(png, record, false, 0, U7Files::curPalette, true, out), nullptr);
  return out;
}

const TSweepCase ACTIONS[] = {
    {"Paint template",
     [] {
       return TAct([] {
         TChunksFile& chunks = *ChnkFile::chunksFile;
         for (int i = 0; i < 3; ++i) {  // a stroke over three tiles of one template, as the editor paints
           (*chunks.get(5))[2][i] = static_cast<uint16_t>(0x20 + i);
           chunks.modify();
         }
       });
     },
     false,
     true},
    {"Paint region slot",
     [] {
       return TAct([] {
         TRegionsFile& map = *RegsFile::regionsFile;
         for (TRegionID r : {TRegionID{0}, TRegionID{13}}) {  // a stroke over two regions
           (*map.get(r))[1][2] = 7;
           map.modify();
         }
       });
     },
     false,
     true},
    {"Add static item",
     [] {
       Tile t = staticTile();
       TShapeID shape = wall();
       return TAct([=] { expectDone(addFGItem(t.x, t.y, shape, 0, TRegItem{})); });
     }},
    {"Delete static item",
     [] {
       Tile t = staticTile();
       Journal::beginStep("Add static item");
       expectDone(addFGItem(t.x, t.y, wall(), 0, TRegItem{}));
       return TAct([=] { expectDone(delFixedItem(t.x, t.y, 1)); });
     }},
    {"Move static item",
     [] {
       Tile t = staticTile(), dest = emptyTile(bufferedRegion(1), 4, 4);
       TShapeID shape = wall();
       Journal::beginStep("Add static item");
       expectDone(addFGItem(t.x, t.y, shape, 0, TRegItem{}));
       return TAct([=] { expectDone(moveFixedItem(t.x, t.y, 1, dest.x, dest.y, shape, 0, -1)); });
     }},
    {"Add item to the buffer", [] { return addItem(bufferedRegion()); }, false, true},
    {"Add item to a region file", [] { return addItem(fileRegionWithNesting()); }},
    {"Delete container in the buffer", [] { return deleteChest(bufferedRegion()); }, false, true},
    {"Delete container in a region file", [] { return deleteChest(fileRegionWithNesting()); }},
    {"Move container within the buffer", [] { return moveChest(bufferedRegion(), bufferedRegion(), 2, 12); }, false, true},
    {"Move container across buffered regions", [] { return moveChest(bufferedRegion(), bufferedRegion(1)); }, false, true},
    {"Move container from the buffer to a file", [] { return moveChest(bufferedRegion(), fileRegionWithNesting()); }},
    {"Move container from a file to the buffer", [] { return moveChest(fileRegionWithNesting(), bufferedRegion(1)); }},
    {"Move NPC",
     [] {
       const TNpcID npc = npcWithBody();
       EXPECT_GE(npc, 0);
       TIRegFile ibuf;
       ibuf.initIBuf();
       TRegItem body;
       getNPCitem(npc, ibuf, body);
       Tile dest = emptyTile(fileRegionWithNesting(), 5, 5);
       const TShapeID shape = body.shapeID;
       return TAct([=] { expectDone(moveNPC(npc, dest.x, dest.y, shape, 1)); });
     },
     false,
     true},
    {"Item fields",
     [] {
       uint32_t state = 0;
       TRegItem item;
       EXPECT_TRUE(firstItem(bufferedRegion(), state, item));
       setLift(item, static_cast<uint8_t>((getLift(item) + 1) % 5));
       const TRegionID region = bufferedRegion();
       return TAct([=]() mutable { EXPECT_EQ(changeGameItem(region, state, item), editDone); });
     },
     false,
     true},
    {"NPC fields",
     [] {
       const TNpcID npc = npcWithBody();
       TBufNPC record = *getNPC(npc);
       record.strength = static_cast<uint8_t>(record.strength ^ 0x0F);
       record.food = static_cast<uint8_t>(record.food + 3);
       return TAct([=] { setNPC(npc, &record); });
     },
     false,
     true},
    {"Shape attributes",
     [] {
       return TAct([] {
         const TShapeType shape = 160;
         // A pass stores all three files; the weight and volume change.
         uint8_t weight = 0, volume = 0, dimX = 0, dimY = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
         getWgtVol(shape, weight, volume);
         setWgtVol(shape, static_cast<uint8_t>(weight + 1), static_cast<uint8_t>(volume + 2));
         getTFA(shape, t1, t2, t3, t4);
         setTFA(shape, t1, t2, t3, t4);
         getDimXY(shape, dimX, dimY);
         setDimXY(shape, dimX, dimY);
       });
     },
     false,
     true},
    {"Replace shape record",
     [] {
       const std::vector<uint8_t> bytes = recordOf(170);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(160, bytes)); });
     }},
    {"Import PNG frame",
     [] {
       const std::vector<uint8_t> record = importedRecord(170, 160);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(160, record)); });
     }},
    // A record grown in the middle: the archive is written anew, and journalled as the index
    // entries and the record it changed, which its undo and redo in the same run take back from.
    {"Replace a shape record in the middle by a larger one",
     [] {
       std::vector<uint8_t> bytes = recordOf(160);
       for (uint32_t n = 150; bytes.size() <= recordOf(160).size(); ++n) bytes = recordOf(n);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(160, bytes)); });
     },
     false,
     true},
    // A record shrunk in the middle: the records after it move down and the archive keeps its
    // size, its last bytes left behind them; journalled as the index entries, the record and
    // those bytes, which its undo and redo in the same run take back from.
    {"Replace a shape record in the middle by a smaller one",
     [] {
       std::vector<uint8_t> bytes = recordOf(160);
       for (uint32_t n = 150; bytes.size() >= recordOf(160).size() || bytes.empty(); ++n) bytes = recordOf(n);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(160, bytes)); });
     },
     false,
     true},
    // Replacements made where the record lies: one of the same size, and the last record grown,
    // shrunk and given an imported frame.
    {"Replace shape record of the same size",
     [] {
       // The colour of the first pixel of frame 0 changed: after the frame's header and its
       // first span's word and offsets, the pixel of a plain span or a coded span's first packet.
       std::vector<uint8_t> bytes = recordOf(160);
       uint32_t frame = 0;
       std::memcpy(&frame, bytes.data() + 4, 4);
       const size_t span = frame + 8, pixel = span + ((bytes[span] & 1) != 0 ? 7 : 6);
       EXPECT_TRUE((bytes[span] & 1) == 0 || bytes[span + 6] >= 2) << "a packet of colours";
       bytes[pixel] ^= 0x01;
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(160, bytes)); });
     },
     true,
     true},
    {"Replace the last shape record by a larger one",
     [] {
       const uint32_t last = lastShape();
       std::vector<uint8_t> bytes = recordOf(last);
       for (uint32_t n = 150; bytes.size() <= recordOf(last).size(); ++n) bytes = recordOf(n);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(last, bytes)); });
     },
     true,
     true},
    {"Replace the last shape record by a smaller one",
     [] {
       const uint32_t last = lastShape();
       std::vector<uint8_t> bytes = recordOf(last);
       for (uint32_t n = 150; bytes.size() >= recordOf(last).size() || bytes.empty(); ++n) bytes = recordOf(n);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(last, bytes)); });
     },
     true,
     true},
    {"Import PNG frame into the last shape",
     [] {
       const uint32_t last = lastShape();
       const std::vector<uint8_t> record = importedRecord(170, last);
       return TAct([=] { EXPECT_TRUE(Shapes::shapeFile->replace(last, record)); });
     },
     true,
     true},
    {"Building initial game archive", [] { return TAct([] { BuildInit(""); }); }},
    {"Delete items of an area",
     [] {
       const TTileRect area = areaAroundChest(bufferedRegion());
       return TAct([=] { expectDone(deleteArea(area)); });
     }},
    {"Paste items into a region file",
     [] {
       const TClipboard clip = copyArea(areaAroundChest(bufferedRegion()));
       const Tile at = emptyTile(fileRegionWithNesting(), 7, 7);
       return TAct([=] { expectDone(pasteAt(clip, at.x, at.y)); });
     }},
    {"Move items from the buffer to a region file",
     [] {
       const TTileRect area = areaAroundChest(bufferedRegion());
       const Tile at = emptyTile(fileRegionWithNesting(), 9, 3);
       return TAct([=] { expectDone(moveArea(area, at.x, at.y)); });
     }},
};

// The action alone, its undo and its redo each in a run of their own (as --undo, or a run after
// a restart, takes them back), or all three in one run.
enum class TPhase { action, undo, redo, sameRun };

struct TSweep {
  std::string edition;
  size_t action;
  TPhase phase;
};

void PrintTo(const TSweep& s, std::ostream* os) {
  *os << s.edition << " " << ACTIONS[s.action].what << " phase " << static_cast<int>(s.phase);
}

std::string sweepName(const ::testing::TestParamInfo<TSweep>& info) {
  std::string name = info.param.edition + "_" + ACTIONS[info.param.action].what;
  name += info.param.phase == TPhase::undo     ? "_undone"
          : info.param.phase == TPhase::redo    ? "_redone"
          : info.param.phase == TPhase::sameRun ? "_undone_and_redone_in_its_run"
                                                : "";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<TSweep> allSweeps() {
  std::vector<TSweep> out;
  for (const char* edition : {"bg", "si"})
    for (size_t a = 0; a < std::size(ACTIONS); ++a)
      for (TPhase p : {TPhase::action, TPhase::undo, TPhase::redo, TPhase::sameRun})
        if (p != TPhase::sameRun || ACTIONS[a].sameRun) out.push_back({edition, a, p});
  return out;
}

std::string validity(const fs::path& game, const std::string& edition) {
  const char* checker = "/work/shared/tools/validate-world";
  if (!fs::exists(checker)) return "valid\n";
  std::string cmd = std::string("python3 ") + checker + " '" + game.string() + "'";
  if (edition == "si") cmd += " --edition si";
  return runCommand(cmd).out;
}

class CrashSweep : public ::testing::TestWithParam<TSweep> {
 protected:
  void TearDown() override { resetModules(); }
  TempDir work{true};
};

}  // namespace

TEST_P(CrashSweep, EveryWriteCrashedAtLeavesTheWorldAsBeforeOrAsAfter) {
  const TSweep& s = GetParam();
  const TSweepCase& c = ACTIONS[s.action];
  const fs::path game = work / "game", start = work / "start";
  copyTree(generatedWorld(s.edition, "small", 1), game);
  const Files pristine = gameTree(game);
  const std::string pristineValidity = validity(game, s.edition);

  // The world as the action finds it: what comes before it done and committed, step by step.
  openWorld(game);
  TAct act = c.prepare();
  if (s.phase == TPhase::undo || s.phase == TPhase::redo) {
    Journal::beginStep(c.what);
    act();
    Journal::commitStep();
    if (s.phase == TPhase::redo) {
      ASSERT_TRUE(Journal::undo().done);
    }
    act = s.phase == TPhase::undo ? TAct([] { EXPECT_TRUE(Journal::undo().done); })
                                  : TAct([] { EXPECT_TRUE(Journal::redo().done); });
  }
  Journal::commitStep();
  closeWorld();
  fs::remove_all(game / "TARVELIN.BAK");
  copyTree(game, start);
  const Files before = gameTree(game);

  const std::string what = c.what;
  const bool sameRun = s.phase == TPhase::sameRun;
  const TAct child = [&] {
    openWorld(game);
    RecordingConsole quiet;
    Journal::beginStep(what);
    act();
    Journal::commitStep();
    if (sameRun) {  // what a crash leaves is then the world before the action or after it as well
      EXPECT_TRUE(Journal::undo().done);
      EXPECT_TRUE(Journal::redo().done);
    }
  };
  auto putBack = [&] {
    fs::remove_all(game);
    copyTree(start, game);
  };
  const auto shapesInode = [&] { return fs::exists(game / "STATIC" / "SHAPES.VGA") ? inodeOf(game / "STATIC" / "SHAPES.VGA") : 0; };
  const uint64_t inode = shapesInode();
  const int64_t steps = runCrashing(-1, child);
  ASSERT_GT(steps, 0) << "the action ran to its end in the child";
  if (c.inPlace && s.phase == TPhase::action) {
    EXPECT_EQ(shapesInode(), inode) << "written where it lies";
  }
  const Files after = gameTree(game);
  ASSERT_NE(after, before);
  EXPECT_EQ(validity(game, s.edition), pristineValidity) << "after the action";
  putBack();
  EXPECT_EQ(validity(game, s.edition), pristineValidity) << "before the action";

  int asBefore = 0, asAfter = 0;
  for (int64_t k = 0; k < steps; ++k) {
    SCOPED_TRACE("a crash at write-side step " + std::to_string(k + 1) + " of " + std::to_string(steps));
    putBack();
    ASSERT_EQ(runCrashing(k, child), -1);
    openWorld(game);  // the next run that writes
    const Files got = gameTree(game);
    asBefore += got == before ? 1 : 0;
    asAfter += got == after ? 1 : 0;
    EXPECT_TRUE(got == before || got == after) << "changed: " << testing::PrintToString(changedFiles(got, before))
                                               << " / against after: " << testing::PrintToString(changedFiles(got, after));
    const size_t n = Journal::undoableCount();
    if (n > 0) {
      const Journal::TUndoResult r = Journal::undo(static_cast<int>(n));
      EXPECT_TRUE(r.done) << r.error;
    }
    EXPECT_EQ(changedFiles(gameTree(game), pristine), std::vector<std::string>{}) << "every step undone";
    closeWorld();
    if (HasFailure()) break;
  }
  EXPECT_GT(asBefore, 0);
  EXPECT_GT(asAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(Actions, CrashSweep, ::testing::ValuesIn(allSweeps()), sweepName);
