/*
 * Checks how DOS file names and file operations work on a file system that tells case apart. The
 * fixture builds a small game tree in mixed spelling; the tests hand DOS names to dosResolve,
 * dosList, DosFile, TextFile and the replacement classes, then read the real files back to see
 * what was touched. Replacements are written apart from their target and take its place at commit,
 * so those tests also look for leftover *.$$$ names. The count of writes left and the drive
 * variables belong to the whole process, so a test that sets them puts them back before it ends.
 */
#include "shell/DosFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/Asserts.h"
#include "support/TestSupport.h"

namespace {

// A game tree as a case-preserving file system holds it after a copy from DOS media.
class DosTree : public ::testing::Test {
 protected:
  // Static gets five files, a number the listing tests rely on, and the bytes differ from file to
  // file so that the contents tell which one was opened. FlagInit and flaginit.dat differ in the
  // extension alone, for the lookup of a name with a trailing dot.
  void SetUp() override {
    fs::create_directories(dir / "Ultima7" / "Static");
    fs::create_directories(dir / "Ultima7" / "gamedat");
    writeFileBytes(dir / "Ultima7" / "Static" / "u7map", {1, 2, 3});
    writeFileBytes(dir / "Ultima7" / "Static" / "Shapes.VGA", {4});
    writeFileBytes(dir / "Ultima7" / "Static" / "faces.vga", {5});
    writeFileBytes(dir / "Ultima7" / "Static" / "SHAPES.DAT", {6});
    writeFileBytes(dir / "Ultima7" / "Static" / "INITGAME", {7});
    writeFileBytes(dir / "Ultima7" / "gamedat" / "FlagInit", {8});
    writeFileBytes(dir / "Ultima7" / "gamedat" / "flaginit.dat", {9});
  }
  // Spells the directory in capitals and with backslashes, unlike the disk, so each name built on
  // it already needs a match without regard to case. It ends in a separator, ready for the rest of
  // the name.
  std::string game() const { return dir.str() + "\\ULTIMA7\\"; }
  TempDir dir;
};

}  // namespace

TEST_F(DosTree, NamesMatchWithoutRegardToCaseThroughEitherSeparator) {
  fs::path want = dir / "Ultima7" / "Static" / "u7map";
  EXPECT_EQ(dosResolve(game() + "STATIC\\U7MAP"), want);
  EXPECT_EQ(dosResolve(dir.str() + "/ultima7/static/U7Map"), want);
  EXPECT_EQ(dosResolve(dir.str() + "\\Ultima7/STATIC\\u7map"), want);
  EXPECT_FALSE(dosResolve(game() + "STATIC\\U7CHUNKS"));
  EXPECT_EQ(readWholeFile(game() + "static\\U7MAP"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(DosTree, ATrailingDotNamesTheFileWithoutExtension) {
  EXPECT_EQ(dosResolve(game() + "GAMEDAT\\FLAGINIT."), dir / "Ultima7" / "gamedat" / "FlagInit");
  EXPECT_EQ(dosResolve(game() + "GAMEDAT\\FLAGINIT.DAT"), dir / "Ultima7" / "gamedat" / "flaginit.dat");
}

TEST_F(DosTree, ADriveLetterStandsForItsDirectory) {
  ::setenv("TARVELIN_DRIVE_X", dir.str().c_str(), 1);
  ::unsetenv("TARVELIN_DRIVE_Q");
  EXPECT_EQ(dosResolve("X:\\ULTIMA7\\STATIC\\U7MAP"), dir / "Ultima7" / "Static" / "u7map");
  // The drive letter may be small, and a path without a separator after the colon also starts at
  // the mapped directory.
  EXPECT_EQ(dosResolve("x:ultima7/static/u7map"), dir / "Ultima7" / "Static" / "u7map");
  EXPECT_FALSE(dosResolve("Q:\\ULTIMA7\\STATIC\\U7MAP"));
  try {
    DosFile::open("Q:\\ULTIMA7\\STATIC\\U7MAP");
    FAIL() << "an unmapped drive names nothing";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.file(), "Q:\\ULTIMA7\\STATIC\\U7MAP");
  }
  ::unsetenv("TARVELIN_DRIVE_X");
}

TEST_F(DosTree, TheConsoleNamesAFileByThePathOfThisSystem) {
  ::setenv("TARVELIN_DRIVE_X", (dir.str() + "/").c_str(), 1);
  ::unsetenv("TARVELIN_DRIVE_Q");
  // d has no slash at its end while the drive variable was set with one, so the expected path also
  // shows that the two are joined with a single slash.
  const std::string d = dir.str();
  struct Case {
    std::string dosName, shown;
  } cases[] = {
      {game() + "STATIC\\U7MAP", d + "/Ultima7/Static/u7map"},           // spelled as on disk
      {game() + "STATIC\\NEW\\OUT.ASM", d + "/Ultima7/Static/NEW/OUT.ASM"},  // the rest as given
      {game() + "nowhere\\static", d + "/Ultima7/nowhere/static"},         // nothing below a missing part is looked for
      {game() + "GAMEDAT\\FLAGINIT.", d + "/Ultima7/gamedat/FlagInit"},
      {game(), d + "/Ultima7/"},
      {"out\\0600.ASM", "out/0600.ASM"},
      {"\\nonexist\\dir\\MAP.BMP", "/nonexist/dir/MAP.BMP"},
      {"X:\\ULTIMA7\\STATIC\\U7MAP", "X:\\ULTIMA7\\STATIC\\U7MAP = " + d + "/Ultima7/Static/u7map"},
      {"Q:\\DISASM\\C\\0001.C", "Q:\\DISASM\\C\\0001.C"},  // an unmapped drive names nothing here
  };
  // In a name without a drive letter, parts are matched from the left until one is missing; the
  // rest is copied with its separators turned. For STATIC\NEW\OUT.ASM, STATIC becomes Static and
  // NEW\OUT.ASM becomes NEW/OUT.ASM.
  for (const auto& c : cases) EXPECT_EQ(shownName(c.dosName), c.shown) << c.dosName;
  EXPECT_EQ(FileError("create", "out\\0600.ASM", ENOENT).what(),
            std::string("Runtime error 2: cannot create out/0600.ASM (No such file or directory)"));
  ::unsetenv("TARVELIN_DRIVE_X");
}

TEST_F(DosTree, ACreatedFileTakesTheSpellingOfAMatchingOne) {
  {
    // U7MAP matches u7map, so that file is emptied and rewritten instead of a second one appearing
    // beside it. The block closes f, which brings the byte to disk before it is read back.
    DosFile f = DosFile::open(game() + "STATIC\\U7MAP", DosFile::Mode::create);
    f.writeByte(42);
  }
  EXPECT_EQ(readFileBytes(dir / "Ultima7" / "Static" / "u7map"), (std::vector<uint8_t>{42}));
  {
    DosFile f = DosFile::open(game() + "GAMEDAT\\U7IREG0A", DosFile::Mode::create);
    f.writeByte(7);
  }
  EXPECT_TRUE(fs::exists(dir / "Ultima7" / "gamedat" / "U7IREG0A"));
  EXPECT_THROW(DosFile::open(game() + "NOWHERE\\U7IREG0A", DosFile::Mode::create), FileError);
}

TEST_F(DosTree, AnExactSpellingWinsThenTheFirstInSortedOrder) {
  // Now two names differ in case alone. U7Map equals neither, so the first in byte order is taken:
  // U7MAP, since capitals sort before small letters.
  writeFileBytes(dir / "Ultima7" / "Static" / "U7MAP", {10});
  EXPECT_EQ(dosResolve(game() + "STATIC\\u7map"), dir / "Ultima7" / "Static" / "u7map");
  EXPECT_EQ(dosResolve(game() + "STATIC\\U7MAP"), dir / "Ultima7" / "Static" / "U7MAP");
  EXPECT_EQ(dosResolve(game() + "STATIC\\U7Map"), dir / "Ultima7" / "Static" / "U7MAP");
}

TEST_F(DosTree, WildcardsListMatchingNamesInSortedOrder) {
  EXPECT_EQ(dosList(game() + "STATIC\\*.VGA"), (std::vector<std::string>{"Shapes.VGA", "faces.vga"}));
  EXPECT_EQ(dosList(game() + "STATIC\\SHAPES.*"), (std::vector<std::string>{"SHAPES.DAT", "Shapes.VGA"}));
  // As in DOS, .* also matches a name that has no extension.
  EXPECT_EQ(dosList(game() + "STATIC\\INITGAME.*"), (std::vector<std::string>{"INITGAME"}));
  EXPECT_EQ(dosList(game() + "STATIC\\?7MAP"), (std::vector<std::string>{"u7map"}));
  EXPECT_EQ(dosList(game() + "STATIC\\*.*").size(), 5u);
  EXPECT_TRUE(dosList(game() + "MISSING\\*.*").empty());
}

TEST_F(DosTree, FileExistsFindsFilesAndDirectories) {
  EXPECT_TRUE(FileExists(game() + "STATIC"));
  EXPECT_TRUE(FileExists(game() + "static\\faces.VGA"));
  EXPECT_FALSE(FileExists(game() + "SI.EXE"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(DosTree, AReadPastTheEndIsAFileErrorOfItsOwn) {
  DosFile f = DosFile::open(game() + "STATIC\\U7MAP", DosFile::Mode::readOnly);
  uint8_t buf[4];
  try {
    // Read wants all the bytes it was asked for, so a short file ends in an error; readSome, used
    // further down, returns a count instead.
    f.read(buf, 4);
    FAIL() << "four bytes of a three-byte file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ERR_READ_PAST_END);
    EXPECT_EQ(e.operation(), "read");
  }
}

TEST_F(DosTree, ReadWriteFilesSwitchBetweenReadingAndWriting) {
  DosFile f = DosFile::open(game() + "STATIC\\U7MAP");
  EXPECT_EQ(f.readByte(), 1);
  f.writeByte(0x77);  // replaces the second byte
  EXPECT_EQ(f.readByte(), 3);
  f.seek(0);
  // The low byte goes first: EF BE. Cutting the file at position 1 then leaves EF alone.
  f.writeU16(0xBEEF);
  f.seek(0);
  EXPECT_EQ(f.readU16(), 0xBEEF);
  f.seek(1);
  f.truncate();
  EXPECT_EQ(f.size(), 1u);
  f.close();
  EXPECT_EQ(readFileBytes(dir / "Ultima7" / "Static" / "u7map"), (std::vector<uint8_t>{0xEF}));
}

// The listing of a directory is kept between lookups: it must follow what changes beside the
// program as well as what the program itself creates, renames and removes.
TEST_F(DosTree, NamesAreFoundThroughChangesBesideTheProgram) {
  const fs::path stat = dir / "Ultima7" / "Static";
  EXPECT_FALSE(dosResolve(game() + "STATIC\\NEW.DAT"));
  writeFileBytes(stat / "new.dat", {1});
  EXPECT_EQ(dosResolve(game() + "STATIC\\NEW.DAT"), stat / "new.dat");
  fs::rename(stat / "new.dat", stat / "Newer.Dat");
  EXPECT_FALSE(dosResolve(game() + "STATIC\\NEW.DAT"));
  EXPECT_EQ(dosResolve(game() + "STATIC\\NEWER.DAT"), stat / "Newer.Dat");
  fs::remove(stat / "Newer.Dat");
  EXPECT_FALSE(FileExists(game() + "STATIC\\NEWER.DAT"));
}

TEST_F(DosTree, NamesAreFoundThroughTheProgramsOwnChanges) {
  const fs::path stat = dir / "Ultima7" / "Static";
  EXPECT_FALSE(dosResolve(game() + "STATIC\\MADE.DAT"));
  DosFile::open(game() + "STATIC\\Made.Dat", DosFile::Mode::create).writeByte(1);
  EXPECT_EQ(dosResolve(game() + "STATIC\\MADE.DAT"), stat / "Made.Dat");
  DosFile::open(game() + "static\\MADE.DAT", DosFile::Mode::create).writeByte(2);
  EXPECT_EQ(readFileBytes(stat / "Made.Dat"), (std::vector<uint8_t>{2})) << "the spelling of the file just made";

  renameFile(game() + "STATIC\\MADE.DAT", game() + "STATIC\\Moved.Dat");
  EXPECT_FALSE(FileExists(game() + "STATIC\\MADE.DAT"));
  EXPECT_EQ(dosResolve(game() + "STATIC\\MOVED.DAT"), stat / "Moved.Dat");

  replaceFile(game() + "STATIC\\Fresh.Dat", "x", 1);
  EXPECT_EQ(dosResolve(game() + "STATIC\\FRESH.DAT"), stat / "Fresh.Dat");
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty()) << "the scratch file is gone";

  deleteFile(game() + "STATIC\\MOVED.DAT");
  EXPECT_FALSE(FileExists(game() + "STATIC\\MOVED.DAT"));
  // Creating takes the spelling of a match on disk; a listing that still held the deleted
  // Moved.Dat would give the new file that old spelling.
  DosFile::open(game() + "STATIC\\MOVED.DAT", DosFile::Mode::create).close();
  EXPECT_TRUE(fs::exists(stat / "MOVED.DAT")) << "a name removed is not taken again";
  EXPECT_FALSE(fs::exists(stat / "Moved.Dat"));
}

TEST_F(DosTree, ASizeFollowsTheWritesOfEveryOpenFile) {
  DosFile writer = DosFile::open(game() + "STATIC\\U7MAP");
  DosFile reader = DosFile::open(game() + "STATIC\\U7MAP", DosFile::Mode::readOnly);
  EXPECT_EQ(reader.size(), 3u);
  writer.seek(3);
  writer.writeU16(0x0505);
  // 3 bytes plus 2 written. Once the writer has given its size the reader sees them too, while the
  // byte written after that stays unseen until close().
  EXPECT_EQ(writer.size(), 5u) << "its own write, still in the buffer";
  EXPECT_EQ(reader.size(), 5u);
  writer.writeByte(6);
  EXPECT_EQ(reader.size(), 5u) << "a byte still in the writer's buffer";
  writer.close();
  EXPECT_EQ(reader.size(), 6u) << "bytes that reached the file when it was closed";
  DosFile cutter = DosFile::open(game() + "STATIC\\U7MAP");
  cutter.seek(2);
  cutter.truncate();
  EXPECT_EQ(reader.size(), 2u);
}

TEST_F(DosTree, ASeekWhereTheFileStandsStillSwitchesAndSeesNewBytes) {
  DosFile f = DosFile::open(game() + "STATIC\\U7MAP");
  f.writeByte(0x11);
  // The position does not change, but the seek must still take effect: it ends the writing, so
  // that the next read gets the byte at 1.
  f.seek(1);  // where the write left it: from writing to reading
  EXPECT_EQ(f.readByte(), 2);
  f.seek(2);
  f.writeByte(0x33);
  EXPECT_EQ(f.pos(), 3u);
  uint8_t b;
  EXPECT_EQ(f.readSome(&b, 1), 0u) << "at the end";
  DosFile other = DosFile::open(game() + "STATIC\\U7MAP");
  other.seek(3);
  other.writeByte(0x44);
  other.close();
  // The read before met the end of the file here. Had that been remembered, the byte added by
  // other would not be found.
  f.seek(3);  // where it stands, but past the end it saw
  EXPECT_EQ(f.readByte(), 0x44);
  f.close();
  EXPECT_EQ(readFileBytes(dir / "Ultima7" / "Static" / "u7map"), (std::vector<uint8_t>{0x11, 2, 0x33, 0x44}));
}

TEST(TextFile, WritesCrLfAndReadsEveryLineEnd) {
  TempDir dir(true);
  {
    TextFile t = TextFile::create("OUT.TXT");
    t.writeLine("one");
    t.writeLine("");
    t.close();
  }
  EXPECT_EQ(readFileText(dir / "OUT.TXT"), "one\r\n\r\n");
  // CR LF, LF alone and CR alone each end one line. The byte 0x1A ends the text, so x is not read,
  // yet d before it still counts as a line.
  writeFileBytes(dir / "in.txt", {'a', '\r', '\n', 'b', '\n', 'c', '\r', 'd', 0x1A, 'x'});
  TextFile t = TextFile::openRead("IN.TXT");
  std::vector<std::string> lines;
  for (std::string l; t.readLine(l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(TextFile, AppendingCreatesAMissingFile) {
  TempDir dir(true);
  for (const char* line : {"first", "second"}) {
    TextFile t = TextFile::openAppend("LOG.TXT");
    t.writeLine(line);
    t.close();
  }
  EXPECT_EQ(readFileText(dir / "LOG.TXT"), "first\r\nsecond\r\n");
}

TEST_F(DosTree, AReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
  fs::path old = dir / "Ultima7" / "Static" / "u7map";
  {
    // What is written goes to a scratch file; leaving the block without commit() removes it, and
    // the target keeps its bytes.
    FileReplacement next(game() + "STATIC\\U7MAP");
    next.file().write("new", 3);
    EXPECT_EQ(readFileBytes(old), (std::vector<uint8_t>{1, 2, 3})) << "the old file stays until commit";
  }
  EXPECT_EQ(readFileBytes(old), (std::vector<uint8_t>{1, 2, 3})) << "dropped without commit";
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty()) << "the scratch file is removed";

  replaceFile(game() + "STATIC\\U7MAP", "abcd", 4);
  EXPECT_EQ(readFileText(old), "abcd") << "the spelling on disk is kept";
  EXPECT_FALSE(fs::exists(dir / "Ultima7" / "Static" / "U7MAP"));
  replaceFile(game() + "STATIC\\NEWFILE.DAT", "x", 1);
  EXPECT_EQ(readFileText(dir / "Ultima7" / "Static" / "NEWFILE.DAT"), "x") << "a missing file is created";
  // The five files of the fixture plus NEWFILE.DAT make 6, so neither a scratch file nor a second
  // spelling of u7map is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Ultima7" / "Static"), fs::directory_iterator()), 6);
}

TEST_F(DosTree, ReservedBlocksLeaveTheSizeToTheWrites) {
  FileReplacement next(game() + "STATIC\\U7MAP", FileReplacement::Links::follow, FileReplacement::Sync::output);
  // Reserving sets a megabyte aside without moving the end of the file: the size is 0 before the
  // write and 3 after it, whatever was reserved.
  next.file().reserve(1 << 20);
  EXPECT_EQ(next.file().size(), 0u);
  next.file().write("abc", 3);
  next.commit();
  EXPECT_EQ(readFileText(dir / "Ultima7" / "Static" / "u7map"), "abc");
  EXPECT_EQ(fs::file_size(dir / "Ultima7" / "Static" / "u7map"), 3u);
}

TEST_F(DosTree, TheWriteSeamFailsEveryWriteAfterItsCountLikeAFullDisk) {
  DosFile f = DosFile::open(game() + "STATIC\\U7MAP");
  // Two more writes succeed and every later one fails with ENOSPC, on the replacement's own file
  // too, until DosFiles::reset().
  DosFiles::writesLeft = 2;
  f.write("a", 1);
  f.write("b", 1);
  try {
    f.write("c", 1);
    FAIL() << "the third write must fail";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOSPC);
    EXPECT_EQ(e.operation(), "write");
  }
  EXPECT_THROW(replaceFile(game() + "STATIC\\U7MAP", "zz", 2), FileError);
  DosFiles::reset();
  f.close();
  EXPECT_EQ(readFileBytes(dir / "Ultima7" / "Static" / "u7map"), (std::vector<uint8_t>{'a', 'b', 3}))
      << "the failed replacement left the file as the writes before it made it";
}

TEST_F(DosTree, AReplacementKeepsPermissionsAndLinks) {
  fs::path real = dir / "Ultima7" / "Static" / "faces.vga", link = dir / "Ultima7" / "Static" / "FONTS.VGA";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);
  // The name given is the link, and by default it is followed: faces.vga gets the new bytes and
  // keeps its 0640, and FONTS.VGA goes on pointing to it.
  replaceFile(game() + "STATIC\\FONTS.VGA", "ab", 2);
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
  EXPECT_EQ(readFileText(real), "ab") << "the file it names is replaced";
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(TextFile, ALineStopsAt255CharactersAndReadingStopsAtItsBound) {
  TempDir dir(true);
  // 955 characters in one line: the first 255 are returned, the 700 after them are skipped up to
  // the line end, and the next call gives the next line.
  const std::string longLine = std::string(255, 'a') + std::string(700, 'b');
  {
    TextFile t = TextFile::create("IN.TXT");
    t.writeLine(longLine);
    t.writeLine("next");
    t.close();
  }
  std::vector<std::string> lines;
  TextFile t = TextFile::openRead("IN.TXT");
  for (std::string l; t.readLine(l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(255, 'a'), "next"})) << "the rest of the long line skipped";

  lines.clear();
  // The second argument bounds the bytes read from the file as a whole: after ten characters there
  // is no further line.
  TextFile one = TextFile::openRead("IN.TXT", 10);
  for (std::string l; one.readLine(l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(10, 'a')})) << "nothing past the first 10 bytes";
}

TEST_F(DosTree, AFifoADeviceOrADirectoryIsRefusedBeforeAnythingWaitsOnIt) {
  const fs::path fifo = dir / "Ultima7" / "Static" / "TFA.DAT";
  // An ordinary open for reading waits on a FIFO until a writer comes, so the kind of file has to
  // be known before the open can block.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "Ultima7" / "gamedat" / "IDENTITY");
  struct Case {
    std::string name;
    int code;
  };
  // IDENTITY is a link, so what it leads to is judged, here a device. A directory keeps the
  // system's own code EISDIR.
  for (const Case& c : {Case{"STATIC\\TFA.DAT", ERR_NOT_REGULAR}, Case{"GAMEDAT\\IDENTITY", ERR_NOT_REGULAR},
                        Case{"STATIC", EISDIR}}) {
    for (DosFile::Mode mode : {DosFile::Mode::readOnly, DosFile::Mode::readWrite}) {
      try {
        DosFile::open(game() + c.name, mode);
        ADD_FAILURE() << c.name << " was opened";
      } catch (const FileError& e) {
        EXPECT_EQ(e.code(), c.code) << c.name << ": " << e.what();
        if (c.code == ERR_NOT_REGULAR) {
          EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos);
        }
      }
      EXPECT_FALSE(DosFile::tryOpen(game() + c.name, mode)) << c.name;
    }
    EXPECT_FALSE(TextFile::tryOpenRead(game() + c.name)) << c.name;
  }
  EXPECT_EQ(dosList(game() + "STATIC\\*.*").size(), 5u) << "the FIFO is not listed";
  fs::create_directory(dir / "Ultima7" / "gamedat" / "SUB.VGA");
  EXPECT_TRUE(dosList(game() + "GAMEDAT\\*.VGA").empty()) << "nor a directory";
  // An output may still be written to a device that the user names.
  DosFile null = DosFile::open("/dev/null", DosFile::Mode::create);
  null.write("x", 1);
}

TEST_F(DosTree, ScratchFilesHaveNamesOfTheirOwnAndAreGoneOnEveryWayOut) {
  const fs::path stat = dir / "Ultima7" / "Static";
  {
    // Three scratch files for one target have to exist side by side, so each name carries a part
    // of its own between U7MAP- and .$$$.
    FileReplacement a(game() + "STATIC\\U7MAP"), b(game() + "STATIC\\U7MAP");
    ScratchFile c(game() + "STATIC\\U7MAP");
    const auto scratch = dosList(game() + "STATIC\\U7MAP-*.$$$");
    EXPECT_EQ(scratch.size(), 3u) << "two replacements and a scratch file of one name at once";
    a.file().write("A", 1);
    b.file().write("B", 1);
    a.commit();
    b.commit();
  }
  EXPECT_EQ(readFileText(stat / "u7map"), "B") << "the last commit stands, whole";
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty());
  {
    ScratchFile kept(game() + "STATIC\\NEW.DAT");
    DosFile::open(kept.name(), DosFile::Mode::create).write("n", 1);
    kept.moveTo(game() + "STATIC\\NEW.DAT");
  }
  EXPECT_EQ(readFileText(stat / "NEW.DAT"), "n");
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty());
}

TEST_F(DosTree, AReplacementThatMustNotFollowLinksReplacesTheLinkItself) {
  TempDir outside;
  writeFileBytes(outside / "secret", {'s'});
  const fs::path link = dir / "Ultima7" / "gamedat" / "LINKED";
  fs::create_symlink(outside / "secret", link);
  // Links::replace makes the link's own name the target, in contrast to Links::follow: commit()
  // removes the link and leaves the file it pointed to as it was.
  FileReplacement next(game() + "GAMEDAT\\LINKED", FileReplacement::Links::replace);
  next.file().write("new", 3);
  next.commit();
  EXPECT_EQ(readFileText(outside / "secret"), "s") << "nothing outside is written";
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(readFileText(link), "new");

  ASSERT_EQ(::mkfifo((dir / "Ultima7" / "gamedat" / "PIPE").c_str(), 0644), 0);
  // The refusal comes from the constructor, before a byte is written or a commit tried.
  EXPECT_THROW(FileReplacement(game() + "GAMEDAT\\PIPE"), FileError) << "a FIFO is never replaced";
  EXPECT_THROW(FileReplacement(game() + "STATIC"), FileError) << "nor a directory";
  EXPECT_TRUE(fs::is_fifo(dir / "Ultima7" / "gamedat" / "PIPE"));
}

TEST_F(DosTree, AMissingNameIsVouchedForByTheDirectoryWhereItsLookUpEnds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the tree's changes settle
  EXPECT_FALSE(missingStamp(game() + "STATIC\\U7MAP")) << "a name that names a file";
  // A path with .. gets no stamp, although NEW.DAT does not exist.
  EXPECT_FALSE(missingStamp(game() + "STATIC\\..\\NEW.DAT"));
  struct Case {
    std::string name;
    fs::path made;  // what appears beside the program
    bool directory;
  };
  const fs::path u7 = dir / "Ultima7";
  // Spelled as on disk down to Ultima7, because a look-up through another spelling gets no stamp,
  // as the last check shows.
  const std::string exact = dir.str() + "/Ultima7/";
  for (const Case& c : {Case{"Static\\NEW.DAT", u7 / "Static" / "new.Dat", false},
                        Case{"DATA\\SUB\\NEW.DAT", u7 / "data", true},
                        Case{"Static\\SUB\\NEW.DAT", u7 / "Static" / "Sub", true}}) {
    SCOPED_TRACE(c.name);
    // The stamp belongs to the directory where the look-up stopped. For DATA\SUB\NEW.DAT that is
    // Ultima7, as DATA is missing, so the appearance of data there is enough to end it even though
    // SUB and NEW.DAT still do not exist.
    const std::optional<TMissingStamp> missing = missingStamp(exact + c.name);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(stillMissing(*missing));
    if (c.directory) {
      fs::create_directories(c.made);
    } else {
      writeFileBytes(c.made, {1});
    }
    EXPECT_FALSE(stillMissing(*missing));
    fs::remove(c.made);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_FALSE(missingStamp(game() + "STATIC\\NEW.DAT"))
      << "the look-up passes a directory of another spelling, beside which one of this spelling may appear";
}

TEST_F(DosTree, ANewOutputHasNoNameUntilItIsCompleteAndThenReplacesWhatTookItsName) {
  const fs::path stat = dir / "Ultima7" / "Static";
  // Counts the raw directory entries instead of using dosList, so that a leftover under any name
  // is noticed.
  auto entries = [&] { return std::distance(fs::directory_iterator(stat), fs::directory_iterator()); };
  const auto before = entries();
  {
    FileReplacement dropped(game() + "STATIC\\NEW.TXT", FileReplacement::Links::follow,
                            FileReplacement::Sync::output);
    dropped.file().write("half", 4);
    // A file system without unnamed files holds it under a scratch name meanwhile.
    const int probe = ::open(stat.c_str(), O_TMPFILE | O_RDWR, 0600);
    // A failed probe is taken to mean that the file system has no unnamed files; a scratch name is
    // then allowed, and the count is not checked until the block has ended.
    if (probe >= 0) {
      ::close(probe);
      EXPECT_EQ(entries(), before) << "nothing of an unfinished output is in the directory";
    }
  }
  EXPECT_EQ(entries(), before) << "a stopped output leaves no file";

  FileReplacement raced(game() + "STATIC\\NEW.TXT", FileReplacement::Links::follow, FileReplacement::Sync::output);
  raced.file().write("whole", 5);
  // The name was free when raced was made, so commit() meets a file it did not know of and has to
  // replace it.
  writeFileBytes(stat / "NEW.TXT", {'o'});  // another program takes the name meanwhile
  raced.commit();
  EXPECT_EQ(readFileText(stat / "NEW.TXT"), "whole");
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the output has to end up as 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(stat / "NEW.TXT").permissions() & fs::perms::all), 0666 & ~mask)
      << "a new output gets the permissions the mask gives a new file";
  EXPECT_EQ(entries(), before + 1);
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty());
}

// A job killed while it writes an output over an old one (a listing of -TEST, MAP.BMP) leaves the
// old file whole and nothing beside it, wherever the kill falls: no scratch file outside the game,
// where no later run would find it.
TEST_F(DosTree, AnOutputKilledWhileItReplacesAnOldOneLeavesTheOldOneAndNoScratchFile) {
  const fs::path stat = dir / "Ultima7" / "Static";
  writeFileBytes(stat / "OUT.TXT", {'o', 'l', 'd'});
  const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(stat / "OUT.TXT", perms);
  // Repeats the replacement with the kill one step later each time. A negative result means that
  // the run was killed, and a result of 0 or more that it reached its end, which closes the loop;
  // the bound of 100 keeps it from running forever.
  for (int64_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_LT(k, 100) << "the replacement never ran to its end";
    const int64_t steps = runCrashing(k, [&] {
      FileReplacement next(game() + "STATIC\\OUT.TXT", FileReplacement::Links::follow, FileReplacement::Sync::output);
      next.file().write("new ", 4);
      next.file().write("text", 4);
      next.commit();
    });
    EXPECT_EQ(dosList(game() + "STATIC\\*.$$$"), std::vector<std::string>{});
    if (steps >= 0) {
      EXPECT_EQ(readFileText(stat / "OUT.TXT"), "new text");
      EXPECT_EQ(fs::status(stat / "OUT.TXT").permissions() & fs::perms::all, perms)
          << "the new file keeps the old one's permissions";
      break;
    }
    EXPECT_EQ(readFileText(stat / "OUT.TXT"), "old");
  }
}

TEST_F(DosTree, AnOutputTakesTheSpellingOnDiskOrItsOwnWhenNew) {
  const fs::path stat = dir / "Ultima7" / "Static";
  const std::string exact = dir.str() + "/Ultima7/Static/";
  struct Case {
    std::string name;
    fs::path written;
  };
  // SHAPES.vga has to find Shapes.VGA and pass over SHAPES.DAT; the two names without a match keep
  // their own mixed spelling.
  for (const Case& c : {Case{game() + "STATIC\\FACES.VGA", stat / "faces.vga"},
                        Case{exact + "SHAPES.vga", stat / "Shapes.VGA"},
                        Case{exact + "Out.Txt", stat / "Out.Txt"},
                        Case{game() + "STATIC\\Other.Txt", stat / "Other.Txt"}}) {
    SCOPED_TRACE(c.name);
    TextFile out = TextFile::createReplacement(c.name);
    out.write("new");
    // No commit() is called: closing the text file is what puts it in place, so it must come
    // before the contents are read.
    out.close();
    EXPECT_EQ(readFileBytes(c.written), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(dosResolve(c.name), c.written);
  }
  EXPECT_TRUE(dosList(game() + "STATIC\\*.$$$").empty());
  EXPECT_EQ(dosList(game() + "STATIC\\*.*").size(), 7u) << "two new files beside the five";
}
