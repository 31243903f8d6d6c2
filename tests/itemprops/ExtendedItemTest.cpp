// The property screens of extended items on generated worlds of both editions: every egg kind,
// the write-back that changes exactly the edited bytes, the teleport and usecode commands, the
// spellbook, the barge, the raw fields and the Shift screen.

#include <cstring>

#include "itemprops/PropsWorld.h"

namespace {

// The tests take an item from a generated world, run its screen under a key script through show(),
// then compare the last screen with text() and cellColour() and the saved record with stored().
// Reading back from the files, not from the record in memory, is what proves an edit was written.
class Extended : public PropsWorld {
 protected:
  // Changes the stored record of f (as a test's starting point) and reads it back into f.
  void store(Found& f, const std::function<void(TRegItem&)>& change) {
    // The change starts from the record on disk, not from f.item, so earlier edits made through a
    // screen are kept.
    TRegItem item = stored(f);
    change(item);
    // A failed ASSERT in a helper returns from the helper alone: the calling test runs on, with
    // f.item still holding the old record.
    ASSERT_EQ(changeGameItem(f.region, f.state, item), editDone);
    f.item = stored(f);
  }

  // The keys that pass over the common egg fields of the modification unchanged: the kind, the
  // criterion, the distance, the probability and the four flags.
  static std::string passCommonEggFields() { return "key m\n" + repeat("key Enter\n", 8); }
  // Repeats a script line n times; n of 0 gives an empty string.
  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }
};

TEST_P(Extended, EveryEggKindShowsItsNameAndFields) {
  struct Case {
    uint8_t kind;
    const char* row14;  // the label on row 14 (or 16 when row 14 has none)
    // The row where the label is looked for: 14, 15 or 16 depending on the kind.
    int labelRow;
  } cases[] = {
      {EGG_MONSTER, "Creature:", 14}, {EGG_JUKEBOX, "Score:", 14},   {EGG_SOUNDFX, "SFX number:", 14},
      {EGG_VOICE, "Speech num:", 14}, {EGG_USECODE, "Usecode:", 16}, {EGG_MISSILE, "Missile:", 14},
      {EGG_TELEPORT, "Region: ", 15}, {EGG_WEATHER, "Weather:", 14}, {EGG_PATH, "Next qual:", 15},
      {EGG_BUTTON, "Area of fx:", 14},
  };
  // The buffer and the region files are separate places of storage, so each kind must be found and
  // shown from both.
  for (bool inBuffer : {true, false})
    for (const Case& c : cases) {
      Found egg = findEgg(inBuffer, c.kind);
      show(egg, "");
      const std::string where = std::string(eggTypes[c.kind]) + (inBuffer ? " in the buffer" : " in a file");
      EXPECT_EQ(text(26, 3, 14), eggTypes[c.kind]) << where;
      EXPECT_EQ(cellColour(26, 3), 4) << where;
      EXPECT_EQ(text(26, c.labelRow, static_cast<int>(strlen(c.row14))), c.row14) << where;
      EXPECT_EQ(cellColour(26, c.labelRow), 9) << where;
      // The criterion sits in bits 4 to 6 of eggType, above the kind: 0x35 >> 4 is 3, and & 7
      // drops anything higher.
      const std::string crit(eggCrits[(egg.item.info12.eggType >> 4) & 7]);
      // The name is right-aligned to end at column 39, so one of 9 letters starts at column 31.
      EXPECT_EQ(text(40 - static_cast<int>(crit.size()), 6, static_cast<int>(crit.size())), crit) << where;
      EXPECT_EQ(text(35, 8, 5), ItemPropDetail::numRight(egg.item.info12.proba, 5)) << where;
      EXPECT_EQ(text(26, 24, 12), "M:modify egg") << where;
    }
}

TEST_P(Extended, EditingTheLastByteOfAnEggChangesThatByteOnly) {
  for (bool inBuffer : {true, false}) {
    Found egg = findEgg(inBuffer, EGG_TELEPORT);
    const TRegItem before = egg.item;
    // The bytes are taken before the screen runs, since the edit is written to this same file.
    const std::vector<uint8_t> file = itemFile(egg);
    // Eight Enters pass the common fields and three more the teleport fields ahead of et_y, which
    // takes the typed 77 as a decimal number.
    show(egg, passCommonEggFields() + repeat("key Enter\n", 3) + "line 77\n");
    const TRegItem after = stored(egg);
    EXPECT_EQ(after.info12.et_y, 77);
    // A generated egg may already hold 77, and then no byte differs. In the other case a count of
    // 1 shows that neighbouring fields and the file's length stayed as they were.
    EXPECT_EQ(changedBytes(file, itemFile(egg)).size(), before.info12.et_y == 77 ? 0u : 1u);
    EXPECT_EQ(egg.item.info12.et_y, 77) << "the caller's record is the stored one";
    EXPECT_EQ(checkerProblems(), "");
  }
}

TEST_P(Extended, LeavingOrARefusedValueChangesNothing) {
  Found egg = findEgg(false, EGG_MISSILE);
  const std::vector<uint8_t> file = itemFile(egg);
  show(egg, "key Esc\n");
  // Mixes Escape with texts that are not numbers, 9x and a lone minus. Both runs are compared with
  // the one snapshot above, so a stray write by either is caught.
  show(egg, "key m\nkey Esc\nkey Esc\nline 9x\nkey Enter\nkey Esc\nkey Esc\nkey Esc\nkey Esc\nkey Esc\nkey Esc\nline -\n");
  EXPECT_TRUE(changedBytes(file, itemFile(egg)).empty());
}

TEST_P(Extended, ChangingTheKindClearsTheKindsBytesAndKeepsTheRest) {
  Found egg = findEgg(true, EGG_MONSTER);
  const TRegItem before = egg.item;
  // Monster (1) to usecode (5); the usecode fields then stay as they are.
  show(egg, "key m\nkey Right\nkey Right\nkey Right\nkey Right\nkey Enter\n" + repeat("key Enter\n", 7) +
                repeat("key Enter\n", 3));
  const TRegItem after = stored(egg);
  // Only the kind bits may change; the criterion and flags share eggType and must survive.
  EXPECT_EQ(after.info12.eggType, (before.info12.eggType & ~MASK_EGGTYPE) | EGG_USECODE);
  EXPECT_EQ(after.info12.proba, before.info12.proba);
  // Bytes 7, 8, 10 and 11 belong to the kind and mean something else under another one, so they
  // are cleared. Byte 9 between them is the lift, so clearing 7 to 11 as one block would lose the
  // egg's height.
  EXPECT_EQ(after.data[7], 0);
  EXPECT_EQ(after.data[8], 0);
  EXPECT_EQ(after.data[10], 0);
  EXPECT_EQ(after.data[11], 0);
  EXPECT_EQ(after.data[9], before.data[9]) << "the lift byte";
}

TEST_P(Extended, TeleportEggsShowTheirDestinationAndTakeTheViewThere) {
  Found egg = findEgg(true, EGG_TELEPORT);
  // With quality 255 the egg's own region and tile are the destination. Region 13 is column 1, row
  // 1 on a map 12 regions wide, so tile (20,40) hex becomes (0x100 + 0x20, 0x100 + 0x40), shown as
  // (120,140).
  store(egg, [](TRegItem& e) {
    e.info12.et_qual = 255;
    e.info12.et_regID = 13;
    e.info12.et_x = 0x20;
    e.info12.et_y = 0x40;
  });
  // A known position away from the destination makes both a move and the absence of one visible.
  setPos(5, 5);
  show(egg, "shot teleport\nkey t\n");
  EXPECT_EQ(text(28, 18, 9), "(120,140)");
  EXPECT_EQ(text(26, 23, 10), "T:teleport");
  // The view starts 13 tiles before the destination on each axis, here at 288 - 13 = 275, which
  // puts the destination inside the view and not at its corner.
  EXPECT_EQ(Common::posX, 0x120 - 13);
  EXPECT_EQ(Common::posY, 0x140 - 13);

  // With any quality but 255, such as 254 here, the command is not offered, and pressing its key
  // must leave the view where it was.
  store(egg, [](TRegItem& e) { e.info12.et_qual = 254; });
  setPos(5, 5);
  show(egg, "key t\n");
  EXPECT_EQ(text(26, 23, 10), "          ");
  EXPECT_EQ(Common::posX, 5);
}

TEST_P(Extended, UsecodeEggsWriteTheListingAndTextOfTheirFunction) {
  Found egg = findEgg(true, EGG_USECODE);
  const uint16_t func = egg.item.info12.eu_func;
  fs::create_directories("OUT");
  fs::create_directories("REF");
  // The shot is taken between the two commands because the second message replaces the first on
  // row 23.
  show(egg, "key a\nline OUT\nshot listed\nkey c\nline OUT\n");
  const std::string written = "OUT\\" + IntToHex(func, 4) + ".C written";
  EXPECT_EQ(text(0, 23, static_cast<int>(written.size())), written);
  EXPECT_EQ(cellColour(0, 23), 4);
  // The reference files come from calling the two functions directly, so no expected listing has
  // to be kept here. ref is set again before the second call, whatever the first leaves in the
  // string.
  std::string ref = "REF";
  ASSERT_EQ(disassemble(func, ref), USE_OK);
  ref = "REF";
  ASSERT_EQ(decompile(func, ref), USE_OK);
  for (const char* ext : {".ASM", ".C"}) {
    const std::string name = IntToHex(func, 4) + ext;
    ASSERT_TRUE(fs::exists("OUT/" + name)) << name;
    EXPECT_EQ(readFileBytes("OUT/" + name), readFileBytes("REF/" + name)) << name;
  }
  EXPECT_EQ(readFileText(shots() / "listed.txt").find("OUT\\" + IntToHex(func, 4) + ".ASM written") != std::string::npos, true);
  // A name too long for the work area keeps its end and leaves the side panel alone.
  fs::create_directories("A_RATHER_LONG_DIRECTORY_NAME");
  show(egg, "key a\nline A_RATHER_LONG_DIRECTORY_NAME\n");
  // The work area is columns 0 to 24. The whole message has 45 characters; its last 16, the file
  // name and "written", must end at column 24 and so start at column 9.
  const std::string tail = IntToHex(func, 4) + ".ASM written";
  EXPECT_EQ(text(25 - static_cast<int>(tail.size()), 23, static_cast<int>(tail.size())), tail);
  EXPECT_EQ(text(26, 23, 11), "C:decompile");
}

TEST_P(Extended, UsecodeCommandsSayWhatWentWrong) {
  Found egg = findEgg(true, EGG_USECODE);
  const std::vector<uint8_t> file = itemFile(egg);
  // Makes the same call as show(), in a form runWatched can take. The region must be set first, as
  // the call itself passes just the record and its state.
  auto open = [&] {
    Common::regionID = egg.region;
    ShowExtendedItem(egg.item, static_cast<int32_t>(egg.state), -1);
  };
  // Enter on its own gives an empty directory name, which cancels the command.
  runWatched("key a\nkey Enter\n", open);
  EXPECT_TRUE(shown("Cancelled"));
  EXPECT_EQ(itemFile(egg), file);
  runWatched("key c\nline NOWHERE\n", open);
  EXPECT_TRUE(shown("Cannot write into NOWHERE"));
  // The backups beside the game are the program's own, under any spelling.
  fs::create_directories(game() / "TARVELIN.BAK" / "2030-01-01_000000");
  // One path names the backup directory itself, the other a folder below it in lower case, so the
  // refusal is tried on case and depth as well as with both commands.
  for (const std::string& keys : {"key a\nline " + (game() / "TARVELIN.BAK").string() + "\n",
                                 "key c\nline " + (game() / "tarvelin.bak" / "2030-01-01_000000").string() + "\n"}) {
    runWatched(keys, open);
    EXPECT_TRUE(shown("Tarvelin's own file, not written")) << keys;
  }
  for (const auto& e : fs::recursive_directory_iterator(game() / "TARVELIN.BAK"))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
  store(egg, [](TRegItem& e) { e.info12.eu_func = 0x7FFF; });
  // This snapshot has to follow store(), which itself changes the file.
  const std::vector<uint8_t> unknown = itemFile(egg);
  fs::create_directories("OUT");
  runWatched("key a\nline OUT\n", open);
  EXPECT_TRUE(shown("function not found !"));
  // The directory is valid here, so an empty one shows that a failed lookup leaves no partial file
  // behind.
  EXPECT_TRUE(fs::is_empty("OUT"));
  EXPECT_EQ(itemFile(egg), unknown);
}

TEST_P(Extended, SpellbookBitsChangeTheirByteAndNeverTheLiftByte) {
  for (bool inBuffer : {true, false}) {
    Found book = findClass(inBuffer, TFA_SPELLBOOK);
    ASSERT_EQ(book.item.len, ITEM18);
    // Spell 0 of circle 1 set, spell 7 of circle 6 cleared, every other bit kept.
    const std::string keys = "key m\nkey y\nkey Enter\n" + repeat("key Enter\n", 7 + 4 * 8 + 7) +
                             "key n\nkey Enter\n" + repeat("key Enter\n", 3 * 8) + "key Enter\n";
    const TRegItem before = book.item;
    show(book, keys);
    const TRegItem after = stored(book);
    EXPECT_EQ(after.info18.circ1[0], before.info18.circ1[0] | 1);
    // Spell n is bit n of its circle's byte, so clearing spell 7 is & 0x7F; circle 6 is the first
    // byte of circ2, past the lift.
    EXPECT_EQ(after.more18.circ2[0], before.more18.circ2[0] & 0x7F);
    EXPECT_EQ(after.info18.lift, before.info18.lift);
    // Compares the bytes from data[5] to data[17] with the old record carrying just the two edits,
    // so a change to any other of them fails.
    EXPECT_EQ(std::vector<uint8_t>(after.data + 5, after.data + 18),
              [&] {
                TRegItem want = before;
                want.info18.circ1[0] |= 1;
                want.more18.circ2[0] &= 0x7F;
                return std::vector<uint8_t>(want.data + 5, want.data + 18);
              }());
    show(book, "");
    EXPECT_EQ(text(26, 4, 9), "Spellbook");
    EXPECT_EQ(text(26, 7, 2), "1:");
    EXPECT_EQ(text(29, 7, 1), "Y");
    // Circles run down from row 7 and spells across from column 29, which puts circle 6, spell 7
    // at row 7 + 5, column 29 + 7.
    EXPECT_EQ(text(36, 12, 1), "N") << "circle 6, spell 7";
    EXPECT_EQ(text(38, 17, 2), IntToHex(after.more18.flags >> 24, 2));
  }
}

TEST_P(Extended, BargesShowAndEditTheirSizeAndFlags) {
  Found barge = findClass(true, TFA_BARGE);
  const TRegItem before = barge.item;
  show(barge, "");
  EXPECT_EQ(text(26, 4, 5), "Barge");
  EXPECT_EQ(text(37, 6, 3), ItemPropDetail::numRight(before.info12.sizeX, 3));
  EXPECT_EQ(text(39, 9, 1), (before.info12.brgFlags & 2) ? "Y" : "N");
  EXPECT_EQ(text(39, 10, 1), (before.info12.brgFlags & 4) ? "Y" : "N");
  // The y sets flag 2 and the n clears flag 4, so both directions are tried; the Enters between
  // keep the fields they pass.
  show(barge, "key m\nline 300\nkey Enter\nkey Enter\nkey y\nkey Enter\nkey n\nkey Enter\n");
  const TRegItem after = stored(barge);
  // A size is one byte: 300 & 0xFF is 44.
  EXPECT_EQ(after.info12.sizeX, 44) << "300 through the byte's mask";
  EXPECT_EQ(after.info12.sizeY, before.info12.sizeY);
  EXPECT_EQ(after.info12.brgFlags, (before.info12.brgFlags | 2) & ~4);
}

TEST_P(Extended, OtherItemsAndShiftShowTheRawFields) {
  Found special = find(false, [](const TRegItem& it) {
    const uint8_t c = getShapeClass(it.shapeID);
    return it.len == ITEM12 && (c == TFA_SPECIAL1 || c == TFA_SPECIAL2);
  });
  const TRegItem before = special.item;
  show(special, "");
  EXPECT_EQ(text(26, 4, 13), "Extended item");
  // The two bytes are shown as one number, low byte first: 34 and 12 appear as 1234.
  EXPECT_EQ(text(36, 7, 4), IntToHex(before.data[4] | before.data[5] << 8, 4));
  EXPECT_EQ(text(38, 11, 2), IntToHex(before.data[6], 2));
  const std::vector<uint8_t> file = itemFile(special);
  // Two Enters pass the 16-bit field and data[6]; the raw value is typed in hex, so 5A is stored
  // as 0x5A.
  show(special, "key m\nkey Enter\nkey Enter\nline 5A\nkey Enter\nkey Enter\n");
  EXPECT_EQ(stored(special).data[7], 0x5A);
  EXPECT_EQ(changedBytes(file, itemFile(special)).size(), before.data[7] == 0x5A ? 0u : 1u);

  // These classes have screens of their own, which Shift must override.
  for (uint8_t cls : {TFA_CONTAINER, TFA_EGG, TFA_SPELLBOOK, TFA_BARGE}) {
    Found f = findClass(true, cls);
    // Shift is held down before the screen opens, as when the edit view is clicked with it.
    Common::regionID = f.region;
    // KeyPressed() runs first so that the scripted hold is taken in before the screen looks for
    // Shift; show() would open the screen at once.
    run("hold shift\n", [&] {
      KeyPressed();
      ShowExtendedItem(f.item, static_cast<int32_t>(f.state), -1);
    });
    EXPECT_EQ(text(26, 4, 13), "Extended item") << sType[cls];
  }
}

TEST_P(Extended, ValuesOutsideTheirFieldsAreLoggedAndShown) {
  struct Case {
    uint8_t cls, kind;  // kind: the egg kind to find (eggs only)
    // Puts the bad value into a healthy item. Some bad values still show as normal: brgFlags 0x83
    // contains flag 2, so row 9 reads Y and only the log tells of the rest.
    std::function<void(TRegItem&)> damage;
    int row, col;
    const char* shows;
  } cases[] = {
      {TFA_EGG, EGG_PATH, [](TRegItem& e) { e.info12.eggType = (e.info12.eggType & ~MASK_EGGTYPE) | 12; }, 3, 26,
       "INVALID EGG"},
      {TFA_EGG, EGG_WEATHER, [](TRegItem& e) { e.info12.ew_type = 9; }, 15, 33, "INVALID"},
      {TFA_EGG, EGG_MISSILE, [](TRegItem& e) { e.info12.em_dir = 200; }, 17, 32, "Invalid!"},
      {TFA_EGG, EGG_JUKEBOX, [](TRegItem& e) { e.info12.ej_flags = 3; }, 15, 39, "Y"},
      {TFA_SPELLBOOK, 0, [](TRegItem& b) { b.more18.flags = 0x41000001; }, 17, 38, "41"},
      {TFA_BARGE, 0, [](TRegItem& b) { b.info12.brgFlags = 0x83; }, 9, 39, "Y"},
  };
  for (const Case& c : cases) {
    Found f = c.cls == TFA_EGG ? findEgg(true, c.kind) : findClass(true, c.cls);
    store(f, c.damage);
    // The flag stays set once raised, so it is cleared after store() and just before the screen,
    // leaving the screen as the one thing that can set it.
    Asserts::gotAssert = false;
    show(f, "");
    EXPECT_TRUE(Asserts::gotAssert) << c.shows;
    EXPECT_EQ(text(c.col, c.row, static_cast<int>(strlen(c.shows))), c.shows);
  }
  Asserts::gotAssert = false;
  uint32_t state = 0;
  TRegItem none{};
  // MAX_NPC is the last valid number, so this is the first one past the table; the empty record
  // serves merely to make the call.
  run("", [&] { ShowNPCProperties(none, state, MAX_NPC + 1); });
  EXPECT_TRUE(Asserts::gotAssert) << "an NPC beyond the table";
}

TEST_P(Extended, TheDebugDisplayShowsTheRawFieldsOfAContainer) {
  Found box = findClass(true, TFA_CONTAINER);
  // The raw display needs debug mode as well as Ctrl, and both are in place before the screen
  // opens.
  Common::debug = true;
  Common::regionID = box.region;
  run("hold ctrl\n", [&] {
    KeyPressed();
    ShowExtendedItem(box.item, static_cast<int32_t>(box.state), -1);
  });
  const TRegItem& b = box.item;
  EXPECT_EQ(text(26, 6, 5), "Type:");
  EXPECT_EQ(cellColour(26, 6), 7);
  EXPECT_EQ(text(28, 7, 4), IntToHex(b.data[4] | b.data[5] << 8, 4));
  EXPECT_EQ(cellColour(28, 7), 1);
  EXPECT_EQ(text(28, 11, 2), IntToHex(b.data[6], 2));
  // Quality is shown in decimal without padding, unlike the hex fields around it, so the width
  // compared follows its digits.
  const std::string quality = std::to_string(b.data[7]);
  EXPECT_EQ(text(34, 13, static_cast<int>(quality.size())), quality);
  EXPECT_EQ(text(28, 17, 4), IntToHex(b.data[10] | b.data[11] << 8, 4));
  EXPECT_EQ(text(26, 23, 14), "press any key.");
}

// Runs each test once per edition; the string reaches the world through edition() and also ends
// the test's name.
INSTANTIATE_TEST_SUITE_P(Editions, Extended, ::testing::Values("bg", "si"), editionName);

}  // namespace
