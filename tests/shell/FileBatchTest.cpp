// Changes gathered in memory and written together: what a batch serves while it is open, what it
// writes when it commits (each changed file once, through the journal) and what it leaves when it
// is dropped.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"
#include "support/TestSupport.h"

namespace {

// Runs the batch against a small game directory of real files, built anew for each test. Changes
// go through DOS-style names, the route a batch can intercept, while checks of the disk read the
// host paths directly, so the two views can be compared at any moment. The shell's state is shared
// by the whole process, so it is reset before and after each test. A batch must be constructed
// before the writes it is to gather, and a journal step begun before its commit.
class FileBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    resetShellState();
    fs::create_directories(dir / "game" / "GAMEDAT");
    writeFileBytes(file("U7IBUF.DAT"), {1, 2, 3, 4});
    writeFileBytes(file("ITEMNODE.DAT"), {5, 6});
    writeFileBytes(file("U7IREG00"), {7});
    writeFileBytes(dir / "game" / "TARVELIN.INI", {'a'});
    writeFileBytes(dir / "outside", {9});
  }
  void TearDown() override { resetShellState(); }
  fs::path file(const std::string& name) const { return dir / "game" / "GAMEDAT" / name; }
  std::string dos(const std::string& name) const { return root() + "GAMEDAT\\" + name; }
  std::string root() const { return dir.str() + "\\game\\"; }
  // Gives 0 when the file cannot be read by stat. A file replaced by a newly created one gets
  // another number even if its bytes are equal, which comparing contents would miss.
  static ino_t inode(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The handle closes when it goes out of scope, so the write is complete when this returns.
  static void writeAt(const std::string& name, uint64_t at, std::vector<uint8_t> bytes) {
    DosFile f = DosFile::open(name);
    f.seek(at);
    f.write(bytes.data(), bytes.size());
  }
  TempDir dir;
};

}  // namespace

TEST_F(FileBatch, ChangesAreSeenInsideTheBatchAndReachTheDiskOnlyAtCommit) {
  const ino_t untouched = inode(file("U7IREG00"));
  TFileBatch batch(root());
  writeAt(dos("U7IBUF.DAT"), 1, {20, 30});
  replaceFile(dos("ITEMNODE.DAT"), "\x07\x07\x07", 3);
  { DosFile opened = DosFile::open(dos("U7IREG00")); }  // opened for writing, never written
  EXPECT_EQ(readWholeFile(dos("U7IBUF.DAT")), (std::vector<uint8_t>{1, 20, 30, 4})) << "a later read sees the write";
  EXPECT_EQ(readWholeFile(dos("ITEMNODE.DAT")), (std::vector<uint8_t>{7, 7, 7})) << "and the replacement";
  EXPECT_EQ(readFileBytes(file("U7IBUF.DAT")), (std::vector<uint8_t>{1, 2, 3, 4})) << "the disk is as it was";
  EXPECT_EQ(readFileBytes(file("ITEMNODE.DAT")), (std::vector<uint8_t>{5, 6}));
  // The file that was merely opened counts here as well, though the commit below journals two
  // files.
  EXPECT_EQ(batch.gathered().size(), 3u);

  // The step is begun before the commit so that both files land in it and a single undo restores
  // them.
  Journal::open(root());
  Journal::beginStep("Many items");
  batch.commit();
  Journal::commitStep();
  EXPECT_FALSE(TFileBatch::isOpen());
  EXPECT_EQ(readFileBytes(file("U7IBUF.DAT")), (std::vector<uint8_t>{1, 20, 30, 4}));
  EXPECT_EQ(readFileBytes(file("ITEMNODE.DAT")), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(inode(file("U7IREG00")), untouched) << "a file whose bytes did not change is not written";
  const auto steps = Journal::steps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].files, (std::vector<std::string>{"GAMEDAT\\U7IBUF.DAT", "GAMEDAT\\ITEMNODE.DAT"}));
  ASSERT_TRUE(Journal::undo().done);
  EXPECT_EQ(readFileBytes(file("U7IBUF.DAT")), (std::vector<uint8_t>{1, 2, 3, 4})) << "one undo takes the batch back";
  EXPECT_EQ(readFileBytes(file("ITEMNODE.DAT")), (std::vector<uint8_t>{5, 6}));
}

TEST_F(FileBatch, ADroppedBatchOrOneThatFailsLeavesEveryFileAsItWas) {
  {
    TFileBatch batch(root());
    // Five bytes over a file of four, so growth has to be dropped as well as changed bytes.
    writeAt(dos("U7IBUF.DAT"), 0, {9, 9, 9, 9, 9});
    replaceFile(dos("ITEMNODE.DAT"), "\x01", 1);
  }
  EXPECT_EQ(readFileBytes(file("U7IBUF.DAT")), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(readFileBytes(file("ITEMNODE.DAT")), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(readWholeFile(dos("U7IBUF.DAT")), (std::vector<uint8_t>{1, 2, 3, 4})) << "the copies are gone with it";

  try {
    // Declared inside the try block, so the exception destroys the batch, uncommitted, before the
    // checks that follow.
    TFileBatch batch(root());
    writeAt(dos("U7IBUF.DAT"), 0, {8});
    DosFiles::writesLeft = 0;  // the next write fails as on a full disk
    writeAt(dos("ITEMNODE.DAT"), 0, {8});
    FAIL() << "the write did not fail";
  } catch (const FileError&) {
  }
  DosFiles::writesLeft = -1;
  EXPECT_EQ(readFileBytes(file("U7IBUF.DAT")), (std::vector<uint8_t>{1, 2, 3, 4}));
  // An extension is compared with itself and passes, except .$$$, which is compared with .none and
  // fails.
  for (const auto& e : fs::directory_iterator(dir / "game" / "GAMEDAT"))
    EXPECT_EQ(e.path().extension(), e.path().extension() == ".$$$" ? ".none" : e.path().extension()) << "no scratch file";
}

TEST_F(FileBatch, TwoFilesOfOneCopyKeepPositionsOfTheirOwn) {
  TFileBatch batch(root());
  DosFile a = DosFile::open(dos("U7IBUF.DAT"));
  DosFile b = DosFile::open(dos("U7IBUF.DAT"));
  a.seek(3);
  // Still the first byte: a's seek to 3 did not move b. The read leaves b at 1, where it then
  // writes 40.
  EXPECT_EQ(b.readByte(), 1);
  b.writeByte(40);
  b.flush();
  // Read at 3, where a's own seek left it, whatever b did in between.
  EXPECT_EQ(a.readByte(), 4);
  a.seek(1);
  EXPECT_EQ(a.readByte(), 40) << "a sees b's write";
}

TEST_F(FileBatch, OnlyFilesBelowTheRootButNotTheProgramsOwnAreGathered) {
  TFileBatch batch(root());
  writeAt(dir.str() + "/outside", 0, {10});
  writeAt(root() + "TARVELIN.INI", 0, {'b'});
  EXPECT_EQ(readFileBytes(dir / "outside"), std::vector<uint8_t>{10}) << "outside the root: written at once";
  EXPECT_EQ(readFileBytes(dir / "game" / "TARVELIN.INI"), std::vector<uint8_t>{'b'});
  EXPECT_TRUE(batch.gathered().empty());
  // The first batch is still in scope and open, so constructing another throws.
  EXPECT_THROW(TFileBatch second(root()), std::logic_error) << "one batch at a time";
}
