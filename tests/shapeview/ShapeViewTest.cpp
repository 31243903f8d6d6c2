#include <algorithm>
#include <map>

#include "ShapeViewWorld.h"

using namespace sv;

namespace {

class ShapeView : public ShapeViewWorld {
 protected:
  std::string frameField() const { return text(33, 24, 5); }
};

TEST_F(ShapeView, RecognisesEveryRecordKind) {
  struct Case {
    int16_t record;
    int16_t kind;
  } cases[] = {{kEmpty, KIND_EMPTY},     {kPalette, KIND_PALETTE}, {kText, KIND_TEXT},     {kString, KIND_STRING},
               {kSpeech, KIND_SPEECH},   {kXmidi, KIND_XMIDI},     {kMidi, KIND_MIDI},     {kLongText, KIND_UNKNOWN},
               {kBinary, KIND_UNKNOWN},  {kShape, 2},              {kBig, KIND_UNKNOWN},   {kShort, KIND_UNKNOWN}};
  Shapes::shapeFile = std::make_unique<TFlxFile>("KINDS.FLX", 'F');
  for (const auto& c : cases) {
    Common::shapeType = c.record;
    calcShapeSizes();
    EXPECT_EQ(MShapeVw::frameCount, c.kind) << "record " << c.record;
  }
  EXPECT_FALSE(Shapes::gameShapes);
  EXPECT_EQ(MShapeVw::tileShapes, 0);
  // The cell of the two-frame shape holds both frames with their reference points together.
  Common::shapeType = kShape;
  calcShapeSizes();
  EXPECT_EQ(MShapeVw::sizX, 4 + 1);
  EXPECT_EQ(MShapeVw::sizY, 2 + 1);
  EXPECT_EQ(MShapeVw::ofsX, 4);
  EXPECT_EQ(MShapeVw::ofsY, 2);

  // In an IFF file a FLIC chunk is a video whatever its bytes; other chunks are tested as ever.
  Shapes::shapeFile = std::make_unique<TFlxFile>("INTRO.DAT", 'I');
  cache_clear();
  Common::shapeType = 0;
  calcShapeSizes();
  EXPECT_EQ(MShapeVw::frameCount, KIND_VIDEO);
  Common::shapeType = 1;
  calcShapeSizes();
  EXPECT_EQ(MShapeVw::frameCount, KIND_TEXT);

  // SHAPES.VGA under any spelling has ground tiles: 192 bytes are 3 frames in 9 x 9 cells.
  Shapes::shapeFile = std::make_unique<TFlxFile>("shapes.vga", 'F');
  cache_clear();
  Common::shapeType = TILE3;
  calcShapeSizes();
  EXPECT_TRUE(Shapes::gameShapes);
  EXPECT_EQ(MShapeVw::frameCount, 3);
  EXPECT_EQ(MShapeVw::sizX, 9);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeView, DamagedShapeRecordsNeverReadOutsideThemselves) {
  using shapebytes::record;
  Bytes lyingTable = record({block(4, 3, 90)});
  put32(lyingTable, 4, 4000);  // frame 0 beyond the record: not a shape
  Bytes truncatedFrame = record({block(4, 3, 90), block(4, 3, 91)});
  truncatedFrame.resize(truncatedFrame.size() - 9);
  put32(truncatedFrame, 0, static_cast<uint32_t>(truncatedFrame.size()));
  Bytes zeroTable = Bytes(16, 0);
  put32(zeroTable, 0, 16);
  writeFileBytes(staticFile("BAD.FLX"), flexOf({lyingTable, truncatedFrame, zeroTable, Bytes(767, 1)}));
  Shapes::shapeFile = std::make_unique<TFlxFile>("BAD.FLX", 'F');
  cache_clear();
  const int16_t expected[] = {KIND_UNKNOWN, 2, KIND_UNKNOWN, KIND_UNKNOWN};
  for (int16_t r = 0; r < 4; ++r) {
    Common::shapeType = r;
    calcShapeSizes();
    EXPECT_EQ(MShapeVw::frameCount, expected[r]) << r;
  }
  viewIn("BAD.FLX", 'F', 0, "key PgDn\nkey PgDn\nkey PgDn\n");
  EXPECT_EQ(text(0, 0, 19), "Unrecognized object");

  // An IFF chunk whose length runs past the end of the file is no record to read.
  Bytes iff = iffOf();
  const size_t second = 12 + 16 + 120;  // the FLIC chunk holds 120 bytes, an even number
  ASSERT_EQ(std::string(iff.begin() + second, iff.begin() + second + 4), "TEXT");
  iff[second + 4] = 0x40;
  writeFileBytes(staticFile("OVER.DAT"), iff);
  viewIn("OVER.DAT", 'I', 1, "");
  EXPECT_EQ(Common::shapeType, 1);
  EXPECT_EQ(text(0, 0, 12), "Empty object");
}

TEST_F(ShapeView, GroundTilesShowAsAGridOfEightPerRow) {
  view(makeShapeID(TILE3, 1), "");
  // Frame 1 first, at (5, 6), then 2 and 0 in cells of 9 pixels.
  EXPECT_EQ(pixel(5, 6), 101);
  EXPECT_EQ(pixel(14, 6), 102);
  EXPECT_EQ(pixel(23 + 7, 6 + 7), 100);
  EXPECT_EQ(pixel(4, 6), 36);
  EXPECT_EQ(text(26, 20, 13), "Shape=005/3FF");
  EXPECT_EQ(frameField(), "01/02");
}

TEST_F(ShapeView, OneFrameIsCentredAndFramesThatFitShowAsACheckerboardGrid) {
  view(makeShapeID(ONE_FRAME, 0), "");
  EXPECT_EQ(pixel(0, 0), 53);
  EXPECT_EQ(pixel(100, 100), 120);  // the block's centre lies at the work area's centre
  EXPECT_EQ(pixel(94, 96), 53);

  // Five frames with frame 3 first: 3, 4, 0, 1, 2 in cells of 10 x 6 pixels.
  view(makeShapeID(FIVE_FRAMES, 3), "");
  const uint8_t order[] = {133, 134, 130, 131, 132};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel(10 * i + 5, 3), order[i]) << i;
  EXPECT_EQ(pixel(55, 3), 36) << "no cell beyond the frames";
  EXPECT_EQ(pixel(5, 9), 36);
  // The holes of a frame show its cell of the checkerboard.
  view(makeShapeID(HOLED, 0), "");
  EXPECT_EQ(pixel(2, 0), 35);
  EXPECT_EQ(pixel(8, 0), 41);
  EXPECT_EQ(pixel(0, 0), 140);
}

TEST_F(ShapeView, TheKeysMoveThroughRecordsAndFrames) {
  struct Case {
    uint16_t start;
    const char* keys;
    int16_t shape, frame;
  } cases[] = {
      {makeShapeID(FIVE_FRAMES, 4), "key +\n", FIVE_FRAMES, 0},
      {makeShapeID(FIVE_FRAMES, 0), "key -\n", FIVE_FRAMES, 4},
      {makeShapeID(0, 3), "key PgUp\n", 0, 3},  // no record before 0: the frame stays
      {makeShapeID(0x3F5, 0), "key End\n", 0x3FF, 0},
      {makeShapeID(FIVE_FRAMES, 2), "key Home\n", FIVE_FRAMES - 16, 0},
      {makeShapeID(FIVE_FRAMES, 2), "key PgDn\nkey PgUp\n", FIVE_FRAMES, 0},
      {makeShapeID(ONE_FRAME, 0), "key F\nline wal\n", 0x0A0, 0},  // the next shape named "wal..."
  };
  for (const auto& c : cases) {
    view(c.start, c.keys);
    EXPECT_EQ(Common::shapeType, c.shape) << c.keys;
    EXPECT_EQ(Common::shapeFrame, c.frame) << c.keys;
    EXPECT_EQ(Common::shapeID, makeShapeID(static_cast<TShapeType>(c.shape), static_cast<TShapeFrame>(c.frame))) << c.keys;
  }
}

TEST_F(ShapeView, RecordNumbersStayWithinTheArchiveAndTheCache) {
  // 3,100 records, more than the cache has slots: the last one shown is 3,071.
  std::vector<Bytes> many(3100);
  many[3071] = shapebytes::record({block(4, 4, 66)});
  many[3099] = shapebytes::record({block(4, 4, 67)});
  writeFileBytes(staticFile("MANY.FLX"), flexOf(many));
  viewIn("MANY.FLX", 'F', 0, "");  // the entry number has 10 bits; End walks on from there
  std::string keys;
  for (int i = 0; i < 200; ++i) keys += "key End\n";
  run(keys, [] {
    Common::content = shapeView;
    HandleShapeView();
  });
  EXPECT_EQ(Common::shapeType, 3071);
  EXPECT_EQ(text(26, 20, 13), "Shape=BFF/BFF");
  EXPECT_EQ(pixel(100, 100), 66);
  // A name found in TEXT.FLX beyond a small archive's records: its last record.
  viewIn("KINDS.FLX", 'F', 0, "key F\nline wal\n");
  EXPECT_EQ(Common::shapeType, NB_KINDS - 1);
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeView, TheCellNeverShrinksBelowOnePixel) {
  std::string keys;
  for (int i = 0; i < 40; ++i) keys += "key Left\nkey Up\n";
  view(makeShapeID(FIVE_FRAMES, 0), keys);
  EXPECT_EQ(MShapeVw::sizX, 1);
  EXPECT_EQ(MShapeVw::sizY, 1);
  EXPECT_FALSE(MShapeVw::oneOnly);
  EXPECT_EQ(pixel(MShapeVw::ofsX, MShapeVw::ofsY), 134) << "the cells overlap: the last frame lies on top";
}

TEST_F(ShapeView, TheFrameUnderThePointerIsShown) {
  view(makeShapeID(FIVE_FRAMES, 1), "move 25 3\n");
  EXPECT_EQ(frameField(), "03/04");
  view(makeShapeID(TILE3, 0), "move 15 8\n");  // the second tile cell, the grid starting at 5
  EXPECT_EQ(frameField(), "01/02");
  view(makeShapeID(FIVE_FRAMES, 1), "move 190 190\n");  // beyond the frames: the current one
  EXPECT_EQ(frameField(), "01/04");
}

TEST_F(ShapeView, RecordsOfOtherKindsAreNamedAndPreviewed) {
  viewIn("KINDS.FLX", 'F', kEmpty, "");
  EXPECT_EQ(text(0, 0, 12), "Empty object");
  EXPECT_NE(text(0, 1, 5), "Press");
  EXPECT_EQ(frameField(), "  /  ");
  viewIn("KINDS.FLX", 'F', kString, "");
  EXPECT_EQ(text(0, 0, 18), "Object is a string");
  EXPECT_EQ(text(0, 1, 24), "Press F5 to save in file");
  EXPECT_EQ(text(0, 4, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(text(0, 14, 5), "QRSTU") << "the first 255 bytes, 25 a row";
  viewIn("KINDS.FLX", 'F', kPalette, "");
  EXPECT_EQ(text(0, 0, 19), "Object is a palette");
  EXPECT_EQ(pixel(14 + 11 * 3, 20 + 11 * 2), 35);
  viewIn("INTRO.DAT", 'I', 0, "");
  EXPECT_EQ(text(0, 0, 24), "Object is a video (.FLI)");
  EXPECT_EQ(text(0, 24, 5), "name:");
  EXPECT_EQ(text(6, 24, 12), "OPENING.FLIC");
  EXPECT_EQ(text(26, 15, 3), "   ") << "no F6 for an IFF file";
}

TEST_F(ShapeView, TheChooserListsOnlyPlainArchivesOfStatic) {
  const fs::path st = game() / "STATIC";
  Bytes badForm = iffOf();
  std::memcpy(badForm.data() + 8, "XXXX", 4);
  writeFileBytes(st / "BADFORM.DAT", badForm);
  Bytes tiny = flexOf({});
  tiny.resize(136, 0);
  writeFileBytes(st / "TINY.FLX", tiny);
  writeFileBytes(st / "u7ifix9a", readFileBytes(st / "U7IFIX00"));
  writeFileBytes(work_.path() / "OUTSIDE.FLX", readFileBytes(st / "KINDS.FLX"));
  fs::create_symlink(work_.path() / "OUTSIDE.FLX", st / "LINKOUT.FLX");
  fs::create_symlink(st / "KINDS.FLX", st / "LINKIN.FLX");
  fs::create_directory(st / "SUB.FLX");
  Bytes lyingShape = readFileBytes(st / "ONE.SHP");
  put32(lyingShape, 8, 5);  // frame 1 before frame 0
  writeFileBytes(st / "BAD.SHP", lyingShape);

  bool chosen = true;
  run("key Esc\n", [&] { chosen = chooseShapeFile(); });
  EXPECT_FALSE(chosen);
  // The rows as listed: each name with its label, in sorted order.
  EXPECT_EQ(text(0, 0, 14), "Choose a file:");
  std::map<std::string, std::string> listed;
  std::vector<std::string> order;
  for (int row = 1; row <= 24; ++row) {
    std::string name = text(3, row, 13);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) break;
    std::string label = text(16, row, 7);
    label.erase(label.find(')') + 1);
    listed[name] = label;
    order.push_back(name);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  const std::map<std::string, std::string> planted = {
      {"INTRO.DAT", "(IFF)"}, {"KINDS.FLX", "(Flex)"}, {"LINKIN.FLX", "(Flex)"}, {"ONE.SHP", "(Shape)"}, {"SHAPES.VGA", "(Flex)"}};
  for (const auto& [name, label] : planted) EXPECT_EQ(listed[name], label) << name;
  for (const char* refused : {"BADFORM.DAT", "TINY.FLX", "u7ifix9a", "U7IFIX00", "LINKOUT.FLX", "SUB.FLX", "BAD.SHP", "TFA.DAT"})
    EXPECT_EQ(listed.count(refused), 0u) << refused;

  const auto at = std::find(order.begin(), order.end(), "ONE.SHP") - order.begin();
  std::string keys = "key PgDn\nkey PgUp\n";
  for (long i = 0; i < at; ++i) keys += "key Down\n";
  run(keys + "key Enter\n", [&] { chosen = chooseShapeFile(); });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(Shapes::shapeFile->name, "ONE.SHP");
  EXPECT_EQ(Shapes::shapeFile->fType, 'S');
  EXPECT_EQ(Common::shapeType, 0);
}

TEST_F(ShapeView, LeavingTheScreenBringsShapesBack) {
  // F4 opens FONTS.VGA; a right click goes back where the viewer was entered from.
  view(makeShapeID(FIVE_FRAMES, 2), "key F4\nkey Down\nkey Enter\nkey PgDn\nclick right 100 100\n");
  EXPECT_EQ(Common::content, entireMap);
  EXPECT_EQ(Shapes::shapeFile->name, "SHAPES.VGA");
  EXPECT_TRUE(Shapes::gameShapes);
  EXPECT_EQ(Common::shapeID, 0);
  // SHAPES.VGA chosen in the chooser stays open at the shape last shown.
  view(makeShapeID(FIVE_FRAMES, 2), "key F4\nkey PgDn\nkey Up\nkey Up\nkey Enter\nkey PgDn\nkey M\n");
  EXPECT_EQ(Common::content, entireMap);
  EXPECT_EQ(Shapes::shapeFile->name, "SHAPES.VGA");
  EXPECT_EQ(Common::shapeType, 1);
}

TEST_F(ShapeView, SavesAnyRecordAsItIsStored) {
  viewIn("KINDS.FLX", 'F', kString, "key F5\nline string.bin\n");
  EXPECT_EQ(readFileBytes(work_.path() / "string.bin"), kindRecords()[kString]);
  // A record of 64 KB or more is copied through one buffer.
  viewIn("KINDS.FLX", 'F', kBig, "key F5\nline big.bin\n");
  EXPECT_EQ(readFileBytes(work_.path() / "big.bin"), kindRecords()[kBig]);
  view(makeShapeID(FIVE_FRAMES, 0), "key F5\nline five.shp\n");
  EXPECT_EQ(readFileBytes(work_.path() / "five.shp"), recordOf("SHAPES.VGA", FIVE_FRAMES));
  // Nothing for an empty record, and an empty name is cancelled.
  viewIn("KINDS.FLX", 'F', kEmpty, "key F5\nline empty.bin\n");
  EXPECT_FALSE(fs::exists(work_.path() / "empty.bin"));
}

TEST_F(ShapeView, ALongFileNameAndItsMessageLeaveTheSidePanelWhole) {
  const std::string longName = (work_.path() / "no such directory" / "five.shp").string();
  for (const std::string keys : {"key F5\n", "key E\n"}) {
    view(makeShapeID(FIVE_FRAMES, 0), keys + "line " + longName + "\nwait 80\n");
    EXPECT_EQ(text(26, 22, 5), "dimX=") << keys;
    EXPECT_EQ(text(26, 23, 4), "wgt=") << keys;
    EXPECT_EQ(text(26, 24, 14), " frame 00/04  ") << keys;
    EXPECT_GE(pixel(203, 23 * 8 + 3), 232) << keys << "the flame strip";
  }
}

TEST_F(ShapeView, AGameFileIsOverwrittenOnlyWhenTheUserSaysSo) {
  const Bytes tfa = readFileBytes(staticFile("TFA.DAT"));
  const std::string target = (game() / "STATIC" / "tfa.dat").string();
  view(makeShapeID(FIVE_FRAMES, 0), "key F5\nline " + target + "\nkey n\n");
  EXPECT_EQ(readFileBytes(staticFile("TFA.DAT")), tfa);
  // The open text archive: replaced, and read afresh by the program.
  view(makeShapeID(ONE_FRAME, 0), "key F5\nline " + (game() / "STATIC" / "TEXT.FLX").string() + "\nkey Y\n");
  EXPECT_EQ(readFileBytes(staticFile("TEXT.FLX")), recordOf("SHAPES.VGA", ONE_FRAME));
  // A new file in STATIC asks nothing.
  view(makeShapeID(ONE_FRAME, 0), "key F5\nline " + (game() / "STATIC" / "NEW.SHP").string() + "\n");
  EXPECT_EQ(readFileBytes(staticFile("NEW.SHP")), recordOf("SHAPES.VGA", ONE_FRAME));
}

TEST_F(ShapeView, ASaveAndAnExportSayWhereTheyWrote) {
  const auto viewWatched = [&](uint16_t id, const std::string& script) {
    runWatched(script, [id] {
      Common::shapeID = id;
      Common::lastContent = entireMap;
      Common::content = shapeView;
      HandleShapeView();
    });
  };
  viewWatched(makeShapeID(FIVE_FRAMES, 0), "key F5\nline five.shp\nkey E\nline five.png\n");
  EXPECT_TRUE(shown("five.shp written")) << ::testing::PrintToString(messages);
  EXPECT_TRUE(shown("five.png written")) << ::testing::PrintToString(messages);
  EXPECT_TRUE(fs::exists(work_.path() / "five.shp") && fs::exists(work_.path() / "five.png"))
      << "a bare name goes into the working directory";
  // A name too long for the row keeps its end.
  fs::create_directories(work_.path() / "a rather long directory name");
  viewWatched(makeShapeID(FIVE_FRAMES, 0), "key E\nline a rather long directory name/five.png\n");
  EXPECT_TRUE(shown("her long directory name/five.png written")) << ::testing::PrintToString(messages);
}

// The journal, its scratch files, the backups, the settings, the lock and the log are the
// program's own: no save or export replaces one, under any spelling or through a link.
TEST_F(ShapeView, TheProgramsOwnFilesAreNeverSavedOver) {
  const fs::path g = game();
  fs::create_directories(g / "TARVELIN.BAK" / "2030-01-01_000000" / "STATIC");
  const Bytes own = {'o', 'w', 'n'};
  const std::vector<fs::path> present = {g / "TARVELIN.JNL", g / "TARVELIN.INI", g / "TARVELIN.LCK",
                                         g / "TARVELIN.BAK" / "2030-01-01_000000" / "STATIC" / "U7MAP",
                                         work_.path() / "TARVELIN.CFG", work_.path() / "TARVELIN.LOG"};
  for (const fs::path& f : present) writeFileBytes(f, own);
  fs::create_symlink(g / "TARVELIN.JNL", work_.path() / "journal.lnk");
  const std::string names[] = {"game/TARVELIN.JNL", "game/tarvelin.jnl", "game/TARVELIN.JN$",
                               "game/TARVELIN-Ab12Cd.$$$", "game/TARVELIN.NEW", "game/STATIC/../TARVELIN.INI",
                               "game/TARVELIN.LCK", "game/TARVELIN.BAK/2030-01-01_000000/STATIC/U7MAP",
                               "game/Tarvelin.bak/NEW", "TARVELIN.CFG", "tarvelin.log", "journal.lnk"};
  for (const std::string& name : names) {
    for (const char* key : {"key F5\n", "key E\n"}) {
      runWatched(std::string(key) + "line " + name + "\n", [] {
        Common::shapeID = makeShapeID(FIVE_FRAMES, 0);
        Common::lastContent = entireMap;
        Common::content = shapeView;
        HandleShapeView();
      });
      EXPECT_TRUE(shown("Tarvelin's own file, not written")) << name << " " << key << ::testing::PrintToString(messages);
    }
  }
  for (const fs::path& f : present) EXPECT_EQ(readFileBytes(f), own) << f;
  for (const char* missing : {"TARVELIN.JN$", "TARVELIN-Ab12Cd.$$$", "TARVELIN.NEW"})
    EXPECT_FALSE(fs::exists(g / missing)) << missing;
  EXPECT_FALSE(fs::exists(g / "TARVELIN.BAK" / "NEW"));
  EXPECT_TRUE(fs::is_symlink(work_.path() / "journal.lnk"));
  // Beside them, other names are saved as ever.
  view(makeShapeID(FIVE_FRAMES, 0), "key F5\nline game/TARVELIN\n");
  EXPECT_EQ(readFileBytes(g / "TARVELIN"), recordOf("SHAPES.VGA", FIVE_FRAMES));
}

TEST_F(ShapeView, ALinkToAGameFileAsksBeforeTheGameFileIsReplaced) {
  const Bytes tfa = readFileBytes(staticFile("TFA.DAT"));
  fs::create_symlink(staticFile("TFA.DAT"), work_.path() / "tfa.lnk");
  view(makeShapeID(FIVE_FRAMES, 0), "key F5\nline tfa.lnk\nkey n\n");
  EXPECT_EQ(readFileBytes(staticFile("TFA.DAT")), tfa) << "no is no";
  view(makeShapeID(FIVE_FRAMES, 0), "key E\nline tfa.lnk\nkey y\n");
  EXPECT_NE(readFileBytes(staticFile("TFA.DAT")), tfa) << "yes replaces the file the link names";
  EXPECT_TRUE(fs::is_symlink(work_.path() / "tfa.lnk")) << "and the link stays";
  // A link to an archive the program holds open: asked, replaced, and read afresh.
  fs::create_symlink(staticFile("TEXT.FLX"), work_.path() / "text.lnk");
  view(makeShapeID(ONE_FRAME, 0), "key F5\nline text.lnk\nkey Y\n");
  EXPECT_EQ(readFileBytes(staticFile("TEXT.FLX")), recordOf("SHAPES.VGA", ONE_FRAME));
}

}  // namespace

namespace {

class GameArchives : public ShapeViewWorld {};

// The other archives of the game, each shown as its records are.
TEST_F(GameArchives, EachArchiveOfTheGameShowsItsFirstRecord) {
  struct Case {
    const char* archive;
    char kind;
    bool shape;
    const char* message;
  } cases[] = {{"FACES.VGA", 'F', true, ""},          {"FONTS.VGA", 'F', true, ""},
               {"PALETTES.FLX", 'F', false, "Object is a palette"}, {"TEXT.FLX", 'F', false, "Object is a string"},
               {"ONE.SHP", 'S', true, ""}};
  for (const auto& c : cases) {
    viewIn(c.archive, c.kind, 0, "key PgUp\n");
    EXPECT_EQ(MShapeVw::frameCount > 0, c.shape) << c.archive;
    EXPECT_EQ(text(0, 0, static_cast<int>(std::string(c.message).size())), c.message) << c.archive;
    EXPECT_EQ(text(26, 22, 5), "     ") << "no dimensions outside SHAPES.VGA: " << c.archive;
  }
  // The single shape file's two frames of 12 x 12, side by side.
  EXPECT_EQ(pixel(6, 6), 77);
  EXPECT_EQ(pixel(18, 6), 78);
  EXPECT_EQ(text(26, 20, 13), "Shape=000/000");
}

}  // namespace
