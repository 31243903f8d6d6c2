// The demo world's USECODE, as the world generator writes it, goes through every tool whole.

#include "gamefiles/Texts.h"
#include "usecode/UseFixture.h"

// The walk with USE_NEXT visits each function of both editions, overwriting the same two output
// files.
TEST_F(UseTest, DemoWorldUsecodeDisassemblesAndDecompilesCompletely) {
  if (!fs::exists(fs::path(TARVELIN_BUILD_DIR) / "tarvelin-mkworld")) GTEST_SKIP() << "the world generator is not built";
  for (const char* edition : {"bg", "si"}) {
    const fs::path world = generatedWorld(edition);
    U7Files::staticDir = world.string() + "/STATIC/";
    U7Files::flxDir = U7Files::staticDir;
    // Cleared once per edition, so the check after the walk covers all its functions.
    Asserts::gotAssert = false;
    TUseFile u;
    int functions = 0;
    while (u.read(USE_NEXT) == USE_OK) {
      ++functions;
      u.disasm(dir.str() + "/OUT.ASM");
      u.decomp(dir.str() + "/OUT.C");
      EXPECT_TRUE(readFileText(dir / "OUT.C").ends_with("}\r\n\r\n")) << edition << " " << u.GetCurID();
    }
    // Without this, a file that yields no function would pass unnoticed.
    EXPECT_GT(functions, 0) << edition;
    EXPECT_FALSE(Asserts::gotAssert) << edition;

    startTexts();
    usecode_list(dir.str());
    doneTexts();
    // The index must have one line per function the walk found.
    EXPECT_EQ(linesOf(readFileText(dir / "INDEX.LST")).size(), static_cast<size_t>(functions)) << edition;
  }
}
