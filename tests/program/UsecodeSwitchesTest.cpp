// The console jobs USECODE, DISASM and DECOMP as the command line runs them.

#include <gtest/gtest.h>

#include "gamefiles/Texts.h"
#include "shell/Asserts.h"
#include "shell/Tarvelin.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"
#include "usecode/useFile.h"

namespace {
// One function 0x0401 that calls an external and returns.
const std::vector<uint8_t> USECODE = {0x01, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x39, 0x10, 0x00, 0x00, 0x25};

// Gives each test its own temporary game directory whose STATIC folder holds nothing but USECODE,
// and points the shell's directories at it.
class UsecodeSwitches : public ::testing::Test {
 protected:
  TempDir dir{true};
  RecordingConsole con;
  void SetUp() override {
    resetShellState();
    UseFile::reset();
    fs::create_directories(dir / "STATIC");
    writeFileBytes(dir / "STATIC" / "USECODE", USECODE);
    U7Files::staticDir = dir.str() + "/STATIC/";
    U7Files::tarvelinDir = dir.str() + "/";
  }
  void TearDown() override { resetShellState(); }
  // The exit code of the job the arguments run.
  int run(const std::vector<std::string>& args) {
    // DoParams ends a job by throwing ProgramExit, whose code becomes the result; -1 means that it
    // returned without ending the program. Other exceptions pass through, which the FileError test
    // below relies on.
    try {
      DoParams(args);
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
};
}  // namespace

TEST_F(UsecodeSwitches, DisasmAndDecompWriteTheirFiles) {
  // The blank before 401 is accepted, and the number is padded to four digits in the message and
  // in the file name.
  EXPECT_EQ(run({"-disasm", " 401", dir.str()}), 0);
  std::string asmName = dir.str() + "/0401.ASM";
  EXPECT_EQ(con.out, "** Disassembling usecode function **\nDisassembling function 0401\nFile " + asmName +
                         " written\ndone.\n");
  EXPECT_TRUE(readFileText(dir / "0401.ASM").starts_with(".FUNC 0401h\r\n"));

  // The console text accumulates, so it is emptied before each job whose output is compared whole.
  con.out.clear();
  EXPECT_EQ(run({"-DECOMP", "0401", dir.str() + "\\"}), 0);  // a final backslash is not doubled
  EXPECT_EQ(con.out, "** Decompiling usecode function **\nFile " + dir.str() + "/0401.C written\ndone.\n");
  EXPECT_EQ(readFileText(dir / "0401.C"), "void func_0401() {\r\n  _ext_0010();\r\n}\r\n\r\n");
}

TEST_F(UsecodeSwitches, NumbersThatAreNotHexadecimalMeanFunctionZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int code;  // a function that is not there fails the job
  } cases[] = {
      {{"-disasm", "4x1", dir.str()}, "** Disassembling usecode function **\nError! Invalid function number\n", 1},
      {{"-disasm"}, "** Disassembling usecode function **\nError! Invalid function number\n", 1},
      {{"-disasm", "10401", dir.str()}, "** Disassembling usecode function **\nDisassembling function 0401\nFile " +
                                            dir.str() + "/0401.ASM written\ndone.\n", 0},
      {{"-decomp", "FFFF", dir.str()}, "** Decompiling usecode function **\nError! Invalid function number\n", 1},
  };
  // "10401" has one digit too many and ends as 0401, its low 16 bits. FFFF is a proper number, but
  // USECODE holds no such function, so it fails like function zero.
  for (const auto& c : cases) {
    con.out.clear();
    EXPECT_EQ(run(c.args), c.code) << c.args[0];
    EXPECT_EQ(con.out, c.out);
  }
  // A refused number must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir / "0000.ASM"));
}

TEST_F(UsecodeSwitches, UsecodeWritesTheFunctionList) {
  writeFlexFile(dir / "STATIC" / "TEXT.FLX", {{'x', 0}});
  U7Files::flxDir = U7Files::staticDir;
  startTexts();
  // Emptied after startTexts, so that the comparison covers the text of the job alone.
  con.out.clear();
  EXPECT_EQ(run({"-usecode", dir.str()}), 0);
  doneTexts();
  EXPECT_EQ(con.out, "** Building function list **\nWriting file INDEX.LST\ndone.\n");
  EXPECT_EQ(readFileText(dir / "INDEX.LST"), "0401 \r\n");
}

TEST_F(UsecodeSwitches, OutputIntoAMissingDirectoryIsAFileError) {
  // The job does not create the directory, and run() catches ProgramExit alone, so the FileError
  // gets here.
  EXPECT_THROW(run({"-disasm", "401", dir.str() + "/NONE"}), FileError);
}
