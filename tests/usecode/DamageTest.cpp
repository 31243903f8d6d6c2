// Damaged usecode: decoding ends with a failed check and what was decoded is written.

#include <random>

#include "usecode/UseFixture.h"

namespace {
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
}  // namespace

TEST_F(UseTest, DamagedCodeEndsDecompilingWithAFailedCheck) {
  Asm overflow;
  for (int i = 0; i < 65; ++i) overflow.pushi(1);
  Asm deep;
  for (int i = 0; i < 2000; ++i) deep.pushv(0).jfalse("end");
  deep.label("end").op(0x25);
  // do-while loops inside each other's bodies, all starting at 0: every rewind decodes the
  // loops inside again, which doubles the work with each loop
  Asm doWhiles = Asm().label("top").pushi(1).popv(0);
  for (int i = 0; i < 40; ++i) doWhiles.pushv(0).op(0x05).w(3).jmp("top");
  doWhiles.op(0x25);
  Asm deepLoops;
  for (int i = 0; i < 2000; ++i) deepLoops.op(0x02).w(0).w(0).w(0).w(0).w(0x7000);
  struct Case {
    const char* name;
    Asm code;
    std::string bodyStart;  // what was decoded before the fault
  } cases[] = {
      {"stack overflow", overflow, repeat("\r\n  1;", 64)},
      {"pop from an empty stack", Asm().pushi(1).popv(0).popv(0).pushi(2), "\r\n  A = 1;"},
      {"empty stack for a condition", Asm().jfalse("x").label("x"), ""},
      {"too few call arguments", Asm().pushi(1).op(0x39).w(1).b(3), ""},
      {"operand past the end", Asm().pushi(1).popv(0).op(0x1F).b(1), "\r\n  A = 1;"},
      {"link index beyond the table", Asm().pushi(1).popv(0).op(0x24).w(5).pushi(1).popv(0), "\r\n  A = 1;"},
      {"jump outside the code", Asm().pushv(0).op(0x05).w(0x7000).pushi(1).popv(0), "\r\n  if (A) \r\n    A = 1;"},
      {"else past the code", Asm().pushv(0).jfalse("e").pushi(1).popv(0).op(0x06).w(0x6000).label("e").pushi(2).popv(0),
       "\r\n  if (A) "},
      {"nesting deeper than the stack allows", deep, repeat("\r\n  if (A) ", 1)},
      {"array loops nested too deep", deepLoops, "\r\n  for (A in A index A max A) "},
      // the loop start lies inside the jump back: every rewind finds the same loop again
      {"do-while loops doubling the work", doWhiles, ""},
      {"do-while that rewinds for ever", Asm().pushv(0).op(0x05).w(3).op(0x06).w(0xFFFF).op(0x25), ""},
  };
  for (auto& c : cases) {
    Asserts::gotAssert = false;
    UFunc f;
    f.locals = 1;
    f.code = c.code.code();
    std::string text = decompOf(f);
    EXPECT_TRUE(Asserts::gotAssert) << c.name;
    const std::string head = "void func_0401() {\r\n  value A;";
    EXPECT_EQ(text.substr(0, head.size() + c.bodyStart.size()), head + c.bodyStart) << c.name;
    EXPECT_TRUE(text.ends_with("}\r\n\r\n")) << c.name;
  }
}

TEST_F(UseTest, RandomDamagedRecordsNeverCrashEitherTool) {
  std::mt19937 rng(20240611);
  auto byte = [&rng](int lo, int hi) { return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (int round = 0; round < 60; ++round) {
    std::vector<UFunc> funcs;
    for (uint16_t id = 0; id < 8; ++id) {
      UFunc f;
      f.id = static_cast<uint16_t>(id * 3);
      f.args = byte(0, 3);
      f.locals = byte(0, 4);
      f.links = {byte(0, 30), 0x1234};
      int dataLen = byte(0, 40);
      for (int i = 0; i < dataLen; ++i) f.data.push_back(byte(0, 5) == 0 ? 0 : byte(32, 126));
      int codeLen = byte(0, 120);
      // mostly instructions, with operands that point anywhere near
      for (int i = 0; i < codeLen; ++i) f.code.push_back(byte(0, 9) == 0 ? byte(0, 255) : byte(0, 0x4C));
      funcs.push_back(f);
    }
    auto bytes = usecodeFile(funcs);
    // damage the file: flip bytes, sometimes in the record heads, and cut it short
    for (int i = 0; i < 6; ++i) bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)] ^= byte(1, 255);
    if (round % 3 == 0) bytes.resize(bytes.size() - byte(1, 20));
    writeUsecodeBytes(bytes);

    TUseFile u;
    int walked = 0;
    while (u.read(USE_NEXT) == USE_OK && walked < 1000) {
      ++walked;
      // numbers may be out of order now: list the record the walk stands on
      u.disasm(dir.str() + "/OUT.ASM");
      u.decomp(dir.str() + "/OUT.C");
      ASSERT_TRUE(readFileText(dir / "OUT.ASM").starts_with(".FUNC ")) << round;
      ASSERT_TRUE(readFileText(dir / "OUT.C").ends_with("}\r\n\r\n")) << round;
    }
    EXPECT_LT(walked, 1000);
  }
}
