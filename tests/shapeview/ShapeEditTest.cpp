/*
 * Drives the shape viewer and its attribute editor with scripted keys, then checks what ends up in
 * the game files and on the screen. The editing tests read a file before and after a script and
 * compare the two byte by byte or record by record, so a stray change shows as well as a missing
 * one. The PNG tests make pictures with libpng or with the viewer's own export, import them into a
 * record and compare the frames as drawn. The viewer works on shared state in Common, Shapes and
 * MShapeVw.
 */
#include <png.h>

#include <cstdio>
#include <sstream>

#include "ShapeViewWorld.h"
#include "graphics/Shots.h"

using namespace sv;

namespace {

// The animation kinds follow the 1024 three-byte attribute entries of TFA.DAT. They take four bits
// each, so the kind of shape s is in byte TFA_ANIM + s / 2, shared with a neighbouring shape.
constexpr uint32_t TFA_ANIM = 3 * 1024;

class ShapeEdit : public ShapeViewWorld {
 protected:
  void prepare(const fs::path& game) override {
    // The base call comes first, because TFA.DAT is read from the game directory right after it
    // and patched.
    ShapeViewWorld::prepare(game);
    // Known attributes of ONE_FRAME: class 3 with the glass roof bit, nothing else.
    Bytes tfa = readFileBytes(game / "STATIC" / "TFA.DAT");
    tfa[3 * ONE_FRAME] = 0;
    tfa[3 * ONE_FRAME + 1] = 0x83;
    tfa[3 * ONE_FRAME + 2] = 0;
    // Clears the half of the byte that belongs to ONE_FRAME; the upper half is another shape's
    // kind and stays.
    tfa[TFA_ANIM + ONE_FRAME / 2] &= 0xF0;
    writeFileBytes(game / "STATIC" / "TFA.DAT", tfa);
  }

  void edit(int16_t shape, const std::string& script) {
    run(script, [shape] {
      Common::shapeType = shape;
      editShape();
    });
  }

  // Every byte of the file as before except those at the offsets listed, which hold `now`.
  void expectOnly(const Bytes& before, const Bytes& after, const std::vector<std::pair<size_t, uint8_t>>& now) {
    // The sizes must agree before the loop indexes both buffers. A failed ASSERT leaves this
    // helper only, not the test that called it.
    ASSERT_EQ(before.size(), after.size());
    Bytes expected = before;
    for (const auto& [at, v] : now) expected[at] = v;
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << "byte " << i;
  }
};

// The answers to the fields of "M", in their order; the first one for "Dim. X:".
std::string modifyScript(const std::string& dimX, bool withDims = true, const std::string& kindKeys = "key Enter\n") {
  std::string s = "key M\nline " + dimX + "\n";
  for (int i = 0; i < 4; ++i) s += "key Enter\n";  // dim Y, dim Z, weight, volume: kept
  // The class field has its own parameter because a changed class asks for a confirmation, which
  // takes one key more than a field that is kept.
  s += kindKeys;
  for (int i = 0; i < 12; ++i) s += "key Enter\n";  // animated, animation, 3 flags, 7 flags
  // The last four fields come from SHPDIMS.DAT, which starts at shape 150. For a lower shape they
  // are not asked, so the script must leave them out.
  if (withDims)
    for (int i = 0; i < 4; ++i) s += "key Enter\n";
  return s;
}

TEST_F(ShapeEdit, EveryFieldIsWrittenToItsFileAndNothingElse) {
  const Bytes tfa = readFileBytes(staticFile("TFA.DAT")), wgt = readFileBytes(staticFile("WGTVOL.DAT"));
  const Bytes dims = readFileBytes(staticFile("SHPDIMS.DAT")), texts = readFileBytes(staticFile("TEXT.FLX"));
  std::string s = "key M\nline 8\nline 0\nline 5\nline 200\nline 17\n";
  s += "key +\nkey Enter\nkey y\n";                    // class 3 -> 4, confirmed
  s += "key Y\nkey Enter\n";                           // animated
  s += "key +\nkey +\nkey Enter\n";                    // animation kind 2
  s += "key Y\nkey Enter\nkey Enter\nkey Enter\n";     // transparency; light and glass kept
  for (int i = 0; i < 7; ++i) s += "key Y\nkey Enter\n";  // the seven flags
  s += "line 100\nline 3\nkey Y\nkey Enter\nkey Enter\n";
  edit(ONE_FRAME, s);
  const size_t at = 3 * ONE_FRAME;
  // First byte 0xBF: height 5 in the top three bits, the animated bit and four of the flags below.
  // Second byte 0xF4: class 4, the other three flags and the glass bit kept from 0x83. Third byte
  // 0x87: the transparency bit and 8 - 1 = 7 for the X size. In the animation byte only the lower
  // half becomes 2.
  expectOnly(tfa, readFileBytes(staticFile("TFA.DAT")),
             {{at, 0xBF}, {at + 1, 0xF4}, {at + 2, 0x87}, {TFA_ANIM + ONE_FRAME / 2, static_cast<uint8_t>((tfa[TFA_ANIM + ONE_FRAME / 2] & 0xF0) | 2)}});
  expectOnly(wgt, readFileBytes(staticFile("WGTVOL.DAT")), {{2 * ONE_FRAME, 200}, {2 * ONE_FRAME + 1, 17}});
  // Each cover byte holds the number shifted left by one, with a yes/no bit lowest: 100 with Y
  // gives 201, and 3 without it gives 6.
  expectOnly(dims, readFileBytes(staticFile("SHPDIMS.DAT")), {{2 * (ONE_FRAME - 150), 201}, {2 * (ONE_FRAME - 150) + 1, 6}});
  EXPECT_EQ(readFileBytes(staticFile("TEXT.FLX")), texts);
  // The panel drawn anew from the files.
  EXPECT_EQ(text(37, 3, 3), "  8");
  EXPECT_EQ(text(26, 9, 14), "  Game item #3");
  EXPECT_EQ(text(33, 16, 7), "YYYYYYY");
  EXPECT_EQ(text(37, 17, 3), "100");
}

TEST_F(ShapeEdit, TheFootprintTypedIsStoredAsTilesMinusOne) {
  struct Case {
    const char* typed;
    uint8_t stored;
    const char* shown;
  } cases[] = {{"8", 7, "  8"}, {"0", 0, "  1"}, {"12", 7, "  8"}, {"20", 3, "  4"}, {"x", 3, "  4"}};
  // The cases edit the same file in turn, so their order matters: "x" is no number and leaves the
  // 3 that "20" stored. The panel shows the stored value plus one, which is why a typed 0 appears
  // as 1.
  for (const auto& c : cases) {
    edit(ONE_FRAME, modifyScript(c.typed));
    EXPECT_EQ(readFileBytes(staticFile("TFA.DAT"))[3 * ONE_FRAME + 2] & 7, c.stored) << c.typed;
    EXPECT_EQ(text(37, 3, 3), c.shown) << c.typed;
  }
}

TEST_F(ShapeEdit, DecliningTheClassWarningKeepsTheWholeByte) {
  // The n answers the warning that the changed class raises. The byte must return to 0x83 whole,
  // with the glass bit as well as the class.
  edit(ONE_FRAME, modifyScript("1", true, "key +\nkey Enter\nkey n\n"));
  EXPECT_EQ(readFileBytes(staticFile("TFA.DAT"))[3 * ONE_FRAME + 1], 0x83);
  EXPECT_EQ(text(26, 9, 14), "Groupable item");
  // The same class again asks nothing: the next key is already the next field's.
  edit(ONE_FRAME, modifyScript("1", true, "key +\nkey -\nkey Enter\n"));
  EXPECT_EQ(readFileBytes(staticFile("TFA.DAT"))[3 * ONE_FRAME + 1], 0x83);
}

TEST_F(ShapeEdit, AGroundTileHasNoDimensionsToEdit) {
  const Bytes dims = readFileBytes(staticFile("SHPDIMS.DAT"));
  // A typed 2 is stored as 1 in TFA.DAT, which has an entry for tiles too; only the SHPDIMS.DAT
  // part is absent.
  edit(TILE3, modifyScript("2", false));
  EXPECT_EQ(readFileBytes(staticFile("SHPDIMS.DAT")), dims);
  EXPECT_EQ(readFileBytes(staticFile("TFA.DAT"))[3 * TILE3 + 2] & 7, 1);
  EXPECT_NE(text(26, 17, 8), "Cover X:");
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(ShapeEdit, RenamingRewritesOnlyTheShapesText) {
  const std::vector<Bytes> before = recordsOf("TEXT.FLX");
  struct Case {
    const char* script;
    Bytes record;
  } cases[] = {{"key N\nline Lantern\n", {'L', 'a', 'n', 't', 'e', 'r', 'n', 0}},
               {"key N\nkey Enter\nkey n\n", {'L', 'a', 'n', 't', 'e', 'r', 'n', 0}},
               {"key N\nkey Enter\nkey Y\n", {0}}};
  // The cases build on each other: the name is set, then kept because clearing it is declined,
  // then cleared. A cleared name leaves a record of one zero byte, so the records after it keep
  // their numbers.
  for (const auto& c : cases) {
    edit(ONE_FRAME, c.script);
    std::vector<Bytes> after = recordsOf("TEXT.FLX");
    EXPECT_EQ(after[ONE_FRAME], c.record) << c.script;
    // With the old record put back, one comparison covers all the other records and their count.
    after[ONE_FRAME] = before[ONE_FRAME];
    EXPECT_EQ(after, before) << c.script;
  }
  // The last case cleared the name, so it is set again to have an old name on the bottom row for
  // the next step.
  edit(ONE_FRAME, "key N\nline Lantern\n");
  EXPECT_EQ(text(0, 24, 7), "Lantern");
  // The new name is typed on the row blanked for it, below "Enter new name:", and does not run
  // over the old name on the bottom row.
  edit(ONE_FRAME, "key N\ntype Lamp\nshot typing\nkey Enter\n");
  std::vector<std::string> typing;
  std::istringstream shot(readFileText(shots() / "typing.txt"));
  for (std::string line; std::getline(shot, line);) typing.push_back(line);
  // Rows 22 to 24 are read below, so a shorter screen must stop the test here.
  ASSERT_GT(typing.size(), 24u);
  EXPECT_EQ(typing[22].substr(0, 15), "Enter new name:");
  EXPECT_EQ(typing[23].substr(0, 4), "Lamp");
  EXPECT_EQ(typing[24].substr(0, 8), "Lantern ");
  // The blank after the name shows that the longer "Lantern" was wiped from the row.
  EXPECT_EQ(text(0, 24, 5), "Lamp ");
}

TEST_F(ShapeEdit, LoadingAFileReplacesTheRecordAndShowsItAtOnce) {
  writeFileBytes(work_.path() / "one.shp", shapebytes::record({block(10, 6, 99)}));
  const std::vector<Bytes> before = recordsOf("SHAPES.VGA");
  // On frame 4 of five, through the editor's L: one frame is left, shown centred at once.
  view(makeShapeID(FIVE_FRAMES, 4), "key F6\nkey L\nline one.shp\n");
  std::vector<Bytes> after = recordsOf("SHAPES.VGA");
  EXPECT_EQ(after[FIVE_FRAMES], readFileBytes(work_.path() / "one.shp"));
  after[FIVE_FRAMES] = before[FIVE_FRAMES];
  EXPECT_EQ(after, before);
  // Frame 4 no longer exists in the new record, so the current frame has to go back to 0.
  EXPECT_EQ(Common::shapeFrame, 0);
  EXPECT_EQ(MShapeVw::frameCount, 1);
  EXPECT_EQ(pixel(100, 100), 99);
  EXPECT_EQ(pixel(0, 0), 53);

  // Another Flex archive: F6 loads directly; a missing file or an empty name change nothing.
  const Bytes kinds = readFileBytes(staticFile("KINDS.FLX"));
  // The first F6 names a file that is not there and the second gets an empty name; the archive
  // must survive both.
  viewIn("KINDS.FLX", 'F', kShape, "key F6\nline missing.shp\nkey F6\nkey Enter\n");
  EXPECT_EQ(readFileBytes(staticFile("KINDS.FLX")), kinds);
  viewIn("KINDS.FLX", 'F', kEmpty, "key F6\nline one.shp\n");
  EXPECT_EQ(recordOf("KINDS.FLX", kEmpty), readFileBytes(work_.path() / "one.shp"));
  // Read back through the archive's table, so this also shows that the table still leads to the
  // right bytes after a record has grown.
  EXPECT_EQ(recordOf("KINDS.FLX", kBig), kindRecords()[kBig]);
  EXPECT_EQ(pixel(100, 100), 99);
}

TEST_F(ShapeEdit, AWriteFailingDuringALoadLeavesTheArchiveAsItWas) {
  writeFileBytes(work_.path() / "one.shp", shapebytes::record({block(10, 6, 99)}));
  const Bytes kinds = readFileBytes(staticFile("KINDS.FLX"));
  // Lets k writes through before one fails, so that the load breaks off at its start as well as
  // part of the way through.
  for (int64_t k : {0, 1, 5}) {
    bool failed = false;
    run("key F6\nline one.shp\n", [&] {
      Shapes::shapeFile = std::make_unique<TFlxFile>("KINDS.FLX", 'F');
      Common::shapeID = kShape;
      Common::content = shapeView;
      // Set last before the viewer runs, so that opening the archive is not counted against the
      // limit.
      DosFiles::writesLeft = k;
      // Caught inside the callback, so that the write limit is lifted before run() goes on.
      try {
        HandleShapeView();
      } catch (const FileError&) {
        failed = true;
      }
      DosFiles::reset();
    });
    EXPECT_TRUE(failed) << k;
    EXPECT_EQ(readFileBytes(staticFile("KINDS.FLX")), kinds) << k;
  }
}

// ---- PNG pictures

// The pixels that a frame of a record on disk draws, from a buffer of colour 0 with its
// reference point at (100, 100).
Bytes drawn(const Bytes& record, int16_t frame) {
  // Cleared first, since a hole draws nothing and would otherwise show what an earlier frame left.
  // Holes read as 0 in the result, the same as pixels of colour 0.
  std::fill(Screen::videoMem, Screen::videoMem + Screen::vmemX * BUFFER_ROWS, 0);
  DrawShapeFrame(100, 100, GetShapeFrame(record, static_cast<int32_t>(record.size()), frame), 0);
  return Bytes(Screen::videoMem, Screen::videoMem + Screen::vmemX * BUFFER_ROWS);
}

// rows: the bytes of each row as the depth packs them (one index a byte at depth 8).
void writeIndexedPng(const fs::path& file, int w, int h, const Bytes& rows, const std::vector<png_color>& colours, int depth = 8) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  // Writes the header and the palette set above, so it has to follow both and precede the first
  // row.
  png_write_info(png, info);
  // Rounded up to whole bytes: 8 pixels at depth 4 take (32 + 7) / 8 = 4 bytes.
  const size_t rowBytes = (static_cast<size_t>(w) * static_cast<size_t>(depth) + 7) / 8;
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + static_cast<size_t>(y) * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST_F(ShapeEdit, AnExportedFrameImportsIntoAnotherRecordWithTheSamePixels) {
  view(makeShapeID(HOLED, 1), "key E\nline holed.png\n");
  ASSERT_TRUE(fs::exists(work_.path() / "holed.png"));
  const Bytes targetBefore = recordOf("SHAPES.VGA", TARGET);
  view(makeShapeID(TARGET, 1), "key I\nline holed.png\n");
  const Bytes target = recordOf("SHAPES.VGA", TARGET), source = recordOf("SHAPES.VGA", HOLED);
  // Compared as drawn and not as bytes, because the same pixels can be packed into a record in
  // more than one way.
  EXPECT_EQ(drawn(target, 1), drawn(source, 1)) << "the holes stay holes and the reference point stays";
  EXPECT_EQ(drawn(target, 0), drawn(targetBefore, 0));
  EXPECT_EQ(drawn(target, 2), drawn(targetBefore, 2));
  EXPECT_EQ(MShapeVw::frameCount, 3);
  EXPECT_FALSE(Asserts::gotAssert);

  // A ground tile's frame, even among the flat tiles 0 to 149, is 64 opaque pixels.
  view(makeShapeID(TILE3, 2), "key E\nline tile.png\n");
  // A tile's record has no header or frame table, so frame 0 is simply its first 64 bytes. All are
  // 102, the colour of the exported frame 2.
  view(makeShapeID(7, 0), "key I\nline tile.png\n");
  const Bytes tile = recordOf("SHAPES.VGA", 7);
  EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 64), Bytes(64, 102));
  EXPECT_EQ(pixel(5, 6), 102);
}

TEST_F(ShapeEdit, ARefusedImportChangesNothing) {
  view(makeShapeID(HOLED, 0), "key E\nline holed.png\n");
  // 8 x 8 is the size of a ground tile, so the colour type alone is what rules this picture out.
  std::vector<uint32_t> rgb(8 * 8, 0x102030);
  writePng(work_.path() / "rgb.png", rgb.data(), 8, 8);
  // 0x89 is the first byte of the PNG signature, but the seven after it do not match.
  writeFileBytes(work_.path() / "junk.png", Bytes(100, 0x89));
  // Colours that the palette does not hold: refused unless the user agrees.
  writeIndexedPng(work_.path() / "odd.png", 2, 2, {0, 1, 1, 0}, {{1, 2, 3}, {250, 3, 7}});
  // Again the size of a tile, with a palette, so that only the depth of 4 is wrong. Eight rows of
  // 4 bytes make the 32.
  writeIndexedPng(work_.path() / "deep4.png", 8, 8, Bytes(32, 0x10), {{0, 0, 0}, {252, 252, 252}}, 4);
  const Bytes shapes = readFileBytes(staticFile("SHAPES.VGA"));
  struct Case {
    int16_t shape;
    const char* script;
  } cases[] = {{TILE3, "key I\nline holed.png\n"},  // 6 x 4 is no ground tile
               {TILE3, "key I\nline rgb.png\n"},    {TARGET, "key I\nline rgb.png\n"},
               {TARGET, "key I\nline junk.png\n"},    {TILE3, "key I\nline deep4.png\n"},  {TARGET, "key I\nline nothere.png\n"},
               {TARGET, "key I\nline odd.png\nkey n\n"}, {kEmpty, "key I\nline holed.png\n"}};
  // The whole archive is compared after each script, so one refused import that wrote something
  // cannot hide behind the next.
  for (const auto& c : cases) {
    view(makeShapeID(static_cast<TShapeType>(c.shape), 0), c.script);
    EXPECT_EQ(readFileBytes(staticFile("SHAPES.VGA")), shapes) << c.shape << " " << c.script;
  }
  // Each refusal says why.
  const std::pair<const char*, const char*> said[] = {{"junk.png", "not a PNG file"},
                                                      {"rgb.png", "not an 8-bit palette PNG"},
                                                      {"nothere.png", "file not found"}};
  for (const auto& [file, message] : said) {
    runWatched("key I\nline " + std::string(file) + "\n", [] {
      Common::shapeID = makeShapeID(TARGET, 0);
      Common::lastContent = entireMap;
      Common::content = shapeView;
      HandleShapeView();
    });
    EXPECT_EQ(messages.size(), 1u) << file;
    EXPECT_TRUE(shown(message)) << file << ": " << ::testing::PrintToString(messages);
  }
  const Bytes before = recordOf("SHAPES.VGA", TARGET);
  // The same picture that was refused with n is now accepted: its colours are fitted to the
  // palette, frame 0 changes and frame 1 does not.
  view(makeShapeID(TARGET, 0), "key I\nline odd.png\nkey y\n");
  const Bytes mapped = recordOf("SHAPES.VGA", TARGET);
  EXPECT_NE(mapped, before);
  EXPECT_NE(drawn(mapped, 0), drawn(before, 0));
  EXPECT_EQ(drawn(mapped, 1), drawn(before, 1));
}

// A palette picture has at most 256 entries. When the frame uses every colour, no entry is left to
// stand for a hole, so no file is written.
TEST_F(ShapeEdit, AFrameOfAll256ColoursWithHolesIsNotExported) {
  shapebytes::Frame f(255, 0, 1, 0);
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = static_cast<uint8_t>(i);
  f.plain(0, 0, all);  // the row above stays uncovered
  writeFileBytes(staticFile("ALL.FLX"), flexOf({shapebytes::record({f.bytes()})}));
  viewIn("ALL.FLX", 'F', 0, "key E\nline all.png\n");
  EXPECT_FALSE(fs::exists(work_.path() / "all.png"));
}

}  // namespace

namespace {

class PngFrames : public ShapeViewWorld {};

// Every frame of every coded shape of the generated world, exported and imported into its own
// record, is exported again as the same picture; the other frames keep their bytes.
TEST_F(PngFrames, EveryFrameOfTheWorldComesBackAsTheSamePicture) {
  TPalette palette{};
  loadPalette(0, palette);
  int checked = 0;
  // Ground tiles below this number are left out, as their raw pixels have no frame table to read.
  for (uint32_t shape = FIRST_OBJECT_SHAPE; shape < 1024; ++shape) {
    const Bytes rec = recordOf("SHAPES.VGA", shape);
    // Too short to hold the record's length and one frame offset of 4 bytes each.
    if (rec.size() < 8) continue;
    // The first offset points just past the table, at 4 + 4 * frames, so 12 means 12 / 4 - 1 = 2
    // frames.
    const uint32_t frames = (rec[4] | rec[5] << 8) / 4 - 1;
    for (uint32_t f = 0; f < frames; ++f) {
      const auto frame = GetShapeFrame(rec, static_cast<int32_t>(rec.size()), static_cast<int16_t>(f));
      Bytes png, png2, out;
      // framePng returns null when it succeeds and a message otherwise.
      if (framePng(frame, false, palette, png) != nullptr) continue;  // all 256 colours used
      const char* refused = recordWithPngFrame(png, rec, false, f, palette, false, out);
      ASSERT_EQ(refused, nullptr) << refused << " " << shape << " " << f;
      const auto again = GetShapeFrame(out, static_cast<int32_t>(out.size()), static_cast<int16_t>(f));
      ASSERT_EQ(framePng(again, false, palette, png2), nullptr);
      // The pictures are compared, since the record may code the same pixels differently after the
      // import.
      EXPECT_EQ(png2, png) << shape << " " << f;
      // The frame after the replaced one is moved when the size changes, so its offset and bytes
      // are checked; the last frame has none after it.
      if (f + 1 < frames) {
        const auto next = GetShapeFrame(out, static_cast<int32_t>(out.size()), static_cast<int16_t>(f + 1));
        const auto nextBefore = GetShapeFrame(rec, static_cast<int32_t>(rec.size()), static_cast<int16_t>(f + 1));
        EXPECT_TRUE(std::equal(next.begin(), next.end(), nextBefore.begin(), nextBefore.end())) << shape << " " << f;
      }
      ++checked;
    }
  }
  // Keeps the test from passing when nearly all frames were skipped above.
  EXPECT_GT(checked, 300);
  EXPECT_FALSE(Asserts::gotAssert);
}

}  // namespace
