#include "usecode/UseFixture.h"

namespace {
// With no arguments, variable 0 is the first local and prints as A. Give at least one local when
// the result goes to statementLines, which counts on a locals line being there.
UFunc withLocals(uint16_t locals, const Asm& code, std::vector<uint8_t> data = {}) {
  UFunc f;
  f.locals = locals;
  f.code = code.code();
  f.data = std::move(data);
  return f;
}

// The lines of the decompiled text of f between the locals line and the function's closing brace.
std::vector<std::string> statementLines(const std::string& text) {
  auto lines = linesOf(text);
  // Four lines are the least that the cut below can take: head, locals, closing brace and the
  // empty line after it, which leave an empty list. With fewer, the two iterators could cross.
  if (lines.size() < 4) return {"malformed"};
  // For a head, "  value A;", "  A = 1;", "}" and "" this gives the one line "  A = 1;". A
  // function without locals would lose its first statement here.
  return {lines.begin() + 2, lines.end() - 2};
}
}  // namespace

TEST_F(UseTest, FunctionHeadNamesParametersAndLocalsByLetters) {
  UFunc f;
  // Letters run on from the parameters into the locals: two arguments take A and B, so the two
  // locals become C and D. The 0x32 at the end makes the head say value instead of void.
  f.args = 2;
  f.locals = 2;
  f.code = {0x32};
  EXPECT_EQ(decompOf(f), crlf({"value func_0401(value A, value B) {", "  value C, D;", "  return result;", "}", ""}));

  UFunc empty;
  // 0x2E writes nothing either, and with no locals there is no locals line, so the body is empty.
  empty.code = {0x2E, 0x25};  // the final ret gives nothing
  EXPECT_EQ(decompOf(empty), crlf({"void func_0401() {", "}", ""}));

  UFunc many;
  // Two more than the alphabet has: slot 25 is Z, and slots 26 and 27 go on with AA and AB.
  many.locals = 28;
  many.code = {0x25};
  EXPECT_EQ(linesOf(decompOf(many))[1], "  value A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, AA, AB;");
}

TEST_F(UseTest, FunctionHeadTakesNamesFromExternalDat) {
  // The names go to the parameters first and then to the locals. Three names for four variables
  // leave the last one without, and it keeps the letter of its position, D.
  writeExternals({"** FUNCTIONS BG", "0401 myfunc item count total", "**"});
  UFunc f;
  f.args = 2;
  f.locals = 2;
  // argument 1 is the first parameter, argument 0 the second
  f.code = Asm().pushv(1).popv(2).pushv(0).popv(3).op(0x25).code();
  // Locals follow the arguments in the numbering, so slot 2 is total and slot 3 is D. Pushing slot
  // 1 and popping slot 2 therefore reads "total = item;".
  EXPECT_EQ(decompOf(f), crlf({"void myfunc(value item, value count) {", "  value total, D;", "  total = item;",
                               "  D = count;", "}", ""}));
}

TEST_F(UseTest, ExpressionsFollowBindingLevels) {
  struct Case {
    // Leaves one value on the stack, which the loop below stores in A. In the first case 0x0A
    // turns 5 and 3 into 5 - 3, and 0x0C multiplies 2 by that; the difference binds more weakly,
    // so it gets parentheses. Arrays and call arguments list the value pushed last first: 1, 2, 3
    // become {3,2,1}. A word prints signed, 0xFFFF as -1, while the byte operand of 0x44 prints
    // unsigned, as 200.
    Asm code;
    const char* statement;
  } cases[] = {
      {Asm().pushi(2).pushi(5).pushi(3).op(0x0A).op(0x0C), "A = 2 * (5 - 3);"},
      // The right operand of -, *, / and % keeps its parentheses at the operator's own level too:
      // the text computes what the code does.
      {Asm().pushi(5).pushi(2).pushi(3).op(0x09).op(0x0A), "A = 5 - (2 + 3);"},
      {Asm().pushi(5).pushi(2).pushi(3).op(0x0A).op(0x0A), "A = 5 - (2 - 3);"},
      {Asm().pushi(8).pushi(2).pushi(3).op(0x0C).op(0x0B), "A = 8 / (2 * 3);"},
      {Asm().pushi(8).pushi(6).pushi(3).op(0x0B).op(0x0C), "A = 8 * (6 / 3);"},
      {Asm().pushi(8).pushi(6).pushi(4).op(0x0D).op(0x0D), "A = 8 % (6 % 4);"},
      {Asm().pushi(5).pushi(2).pushi(3).op(0x0E).op(0x0C), "A = 5 * (2 && 3);"},
      {Asm().pushi(5).pushi(2).pushi(3).op(0x0F).op(0x0A), "A = 5 - (2 || 3);"},
      // Elsewhere equal levels stay as they were: a left operand, and the right one of +, ||, &&.
      {Asm().pushi(5).pushi(2).op(0x0A).pushi(3).op(0x0A), "A = 5 - 2 - 3;"},
      {Asm().pushi(8).pushi(2).op(0x0B).pushi(3).op(0x0C), "A = 8 / 2 * 3;"},
      {Asm().pushi(5).pushi(2).pushi(3).op(0x0A).op(0x09), "A = 5 + 2 - 3;"},
      {Asm().pushi(5).pushi(2).op(0x09).pushi(3).op(0x0A), "A = 5 + 2 - 3;"},
      {Asm().pushi(1).pushi(2).pushi(3).op(0x0E).op(0x0E), "A = 1 && 2 && 3;"},
      {Asm().pushi(1).pushi(2).pushi(3).op(0x0F).op(0x0F), "A = 1 || 2 || 3;"},
      {Asm().pushi(5).pushi(2).op(0x10).op(0x0A), "A = 5 - !2;"},
      {Asm().pushi(1).pushi(2).pushi(3).op(0x22).op(0x22), "A = 1 == 2 == 3;"},
      {Asm().pushi(1).pushi(2).op(0x09).op(0x10), "A = !(1 + 2);"},
      {Asm().pushi(1).op(0x10).op(0x10), "A = !!1;"},
      {Asm().pushi(1).pushi(2).op(0x16).pushi(3).op(0x0E), "A = (1 > 2) && 3;"},
      {Asm().pushi(7).pushi(3).op(0x0D), "A = 7 % 3;"},
      {Asm().pushi(7).pushi(3).op(0x0B).pushi(1).op(0x0F), "A = 7 / 3 || 1;"},
      {Asm().pushi(1).pushi(2).op(0x09).pushi(3).op(0x17).pushi(4).op(0x18), "A = 1 + 2 < 3 >= 4;"},
      {Asm().pushi(1).pushi(2).op(0x19).pushi(3).op(0x1A).pushv(0).op(0x30).pushi(4).op(0x4A), "A = 1 <= 2 != 3 in A << 4;"},
      {Asm().pushi(1).op(0x26).w(0), "A = A[1];"},
      {Asm().pushi(1).pushi(2).pushi(3).op(0x1E).w(3), "A = {3,2,1};"},
      {Asm().op(0x1E).w(0), "A = {};"},
      {Asm().op(0x44).b(200), "A = 200;"},
      {Asm().pushi(0xFFFF), "A = -1;"},
      {Asm().op(0x42).w(0x8000), "A = flag[-32768];"},
      {Asm().op(0x13).op(0x14).op(0x09).op(0x3E).op(0x0C).op(0x48).op(0x0A), "A = (TRUE + FALSE) * ref - event;"},
      {Asm().pushi(1).pushi(2).op(0x38).w(0x34).b(2), "A = _ext_0034(2, 1);"},
      {Asm().op(0x1D).w(0), "A = \"q\\\"\\\\\\t\\r\\n\";"},
  };
  for (auto& c : cases) {
    // popv changes the case's own Asm, which is why the loop variable is not const. The single
    // text, at offset 0, holds the characters that must be escaped and serves the case with 0x1D.
    UFunc f = withLocals(1, c.code.popv(0).op(0x25), texts({"q\"\\\t\r\n"}));
    EXPECT_EQ(statementLines(decompOf(f)), std::vector<std::string>{std::string("  ") + c.statement});
  }
  // The loop does not clear the flag, so this one look after it stands for the whole table,
  // without telling which case failed.
  EXPECT_FALSE(Asserts::gotAssert);
}

TEST_F(UseTest, EveryStatementOpcodeWritesItsStatement) {
  // Two functions to be called. The caller's text depends on their records: the argument count
  // says how many values a call takes from the stack, and ending in 0x25 or 0x32 decides whether
  // the call is a statement or a value that can be assigned.
  UFunc noResult;
  noResult.id = 0x0100;
  noResult.args = 2;
  noResult.code = {0x25};
  UFunc result;
  result.id = 0x0200;
  result.args = 1;
  result.code = {0x32};
  struct Case {
    Asm code;
    std::vector<std::string> lines;
  } cases[] = {
      {Asm().pushi(1).op(0x43).w(0xFFFF), {"  flag[-1] = 1;"}},
      {Asm().pushi(7).pushi(2).op(0x46).w(0), {"  A[2] = 7;"}},
      {Asm().pushi(1).op(0x2D), {"  result = 1;"}},
      {Asm().pushi(1).op(0x4B), {"  event = 1;"}},
      {Asm().op(0x25), {"  return;"}},
      {Asm().op(0x32), {"  return result;"}},
      {Asm().op(0x33).op(0x2C).op(0x3F), {"  cout::say();", "  halt(0);", "  halt(1);"}},
      {Asm().pushi(1).op(0x39).w(0x10).b(1), {"  _ext_0010(1);"}},
      {Asm().op(0x1C).w(0).op(0x2F).w(0), {"  cout << \"Hi\";", "  cout << A;"}},
      {Asm().pushi(1).pushi(2).op(0x47).w(0x0100), {"  func_0100(2, 1);"}},
      {Asm().pushi(1).op(0x24).w(1).popv(0), {"  A = func_0200(1);"}},
      {Asm().op(0x47).w(0x0999), {"  func_0999();"}},  // not in the file: no arguments, no result
      {Asm().pushi(1).pushi(2), {"  1;", "  2;"}},     // left on the stack at the block's end
      {Asm().op(0x2E).op(0x40).op(0x4C).op(0xFF), {}},  // not decompiled: skipped
  };
  for (auto& c : cases) {
    // The 0x25 added here ends the function and writes nothing. The case that holds a 0x25 of its
    // own thus has two in a row and shows one "return;", for the first.
    UFunc f = withLocals(1, c.code.op(0x25), texts({"Hi"}));
    // 0x24 names its function by index into this table, so its operand 1 means 0x0200. 0x47
    // carries the function number itself and needs no entry.
    f.links = {0x0100, 0x0200};
    EXPECT_EQ(statementLines(decompOf(f, {noResult, result})), c.lines);
  }
}

TEST_F(UseTest, ConstantNamesReplaceNumbers) {
  // Numbers compared with event, on either side, take names from the first <event> group: 1 is
  // DOUBLECLICK, but 3 stays a number although the second group has LATER. The <*> group serves
  // the other places, where 1 is ONE and 9 is NINE. Two plain numbers compared with each other
  // keep their digits.
  writeExternals({"** CONSTANTS BG", "<event>", "#define DOUBLECLICK 1", "#define ALT 2", "<event>",
                  "#define LATER 3", "<*>", "#define ONE 1", "#define NINE 9", "**"});
  struct Case {
    Asm code;
    const char* statement;
  } cases[] = {
      {Asm().op(0x48).pushi(1).op(0x22), "A = event == DOUBLECLICK;"},
      {Asm().pushi(1).op(0x48).op(0x22), "A = DOUBLECLICK == event;"},
      {Asm().op(0x48).pushi(3).op(0x22), "A = event == 3;"},  // only the first matching group counts
      {Asm().pushi(1), "A = ONE;"},
      {Asm().pushi(9).pushi(1).op(0x1E).w(2), "A = {ONE,NINE};"},
      {Asm().pushv(0).pushi(9).op(0x1A), "A = A != NINE;"},
      {Asm().op(0x42).w(5).pushi(9).op(0x22), "A = flag[5] == NINE;"},
      {Asm().pushi(1).pushi(2).op(0x22), "A = 1 == 2;"},
      {Asm().pushi(5), "A = 5;"},
  };
  for (auto& c : cases) {
    UFunc f = withLocals(1, c.code.popv(0).op(0x25));
    EXPECT_EQ(statementLines(decompOf(f)), std::vector<std::string>{std::string("  ") + c.statement});
  }
}

TEST_F(UseTest, BlockStructuresBecomeStatements) {
  struct Case {
    const char* name;
    // Jumps count from the end of their own word. The w(3) after 0x05 in the do-while cases skips
    // just the three bytes of the jump back, so a false condition leaves the loop and a true one
    // reaches that jump. A jump that belongs to no if or loop appears as @@@JMP@@@ behind the
    // statement before it.
    Asm code;
    // Braces appear once a block holds more than one statement, but two cout lines in a row do
    // without. In the text test, the 5 pushed last is compared and "a" stays on the stack until
    // the block ends, where it becomes a second statement and brings the braces.
    std::vector<std::string> lines;
  } cases[] = {
      {"if, one statement", Asm().pushv(0).jfalse("end").pushi(1).popv(0).label("end").op(0x25),
       {"  if (A) ", "    A = 1;"}},
      {"if, several statements",
       Asm().pushv(0).jfalse("end").pushi(1).popv(0).pushi(2).popv(0).pushi(3).popv(1).label("end").op(0x25),
       {"  if (A) {", "    A = 1;", "    A = 2;", "    B = 3;", "  }"}},
      {"if with else", Asm().pushv(0).jfalse("else").pushi(1).popv(0).jmp("end").label("else").pushi(2).popv(0).label("end").op(0x25),
       {"  if (A) ", "    A = 1;", "  else ", "    A = 2;"}},
      {"if with braced else",
       Asm().pushv(0).jfalse("else").pushi(1).popv(0).pushi(2).popv(0).jmp("end").label("else").pushi(3).popv(0).pushi(4).popv(0).label("end").op(0x25),
       {"  if (A) {", "    A = 1;", "    A = 2;", "  } else {", "    A = 3;", "    A = 4;", "  }"}},
      {"else chain",
       Asm().pushv(0).jfalse("e1").pushi(1).popv(0).jmp("end").label("e1").pushv(1).jfalse("e2").pushi(1).popv(1).jmp("end")
           .label("e2").pushi(2).popv(1).label("end").op(0x25),
       {"  if (A) ", "    A = 1;", "  else ", "    if (B) ", "      B = 1;", "    else ", "      B = 2;"}},
      {"while", Asm().label("top").pushv(0).jfalse("end").pushi(1).popv(0).jmp("top").label("end").op(0x25),
       {"  while (A) ", "    A = 1;"}},
      {"do-while at the start", Asm().label("top").pushi(1).popv(0).pushv(0).op(0x05).w(3).jmp("top").op(0x25),
       {"  do ", "    A = 1;", "  while (A);"}},
      {"do-while after statements",
       Asm().pushi(9).popv(1).label("top").pushi(1).popv(0).pushi(2).popv(0).pushv(0).op(0x05).w(3).jmp("top").op(0x25),
       {"  B = 9;", "  do {", "    A = 1;", "    A = 2;", "  } while (A);"}},
      {"do-while after a braced block",
       Asm().pushi(9).popv(1).pushi(8).popv(1).label("top").pushi(1).popv(0).pushv(0).op(0x05).w(3).jmp("top").pushi(7).popv(1).op(0x25),
       {"  B = 9;", "  B = 8;", "  do ", "    A = 1;", "  while (A);", "  B = 7;"}},
      {"array loop",
       Asm().op(0x2E).label("loop").op(0x02).w(0).w(1).w(2).w(3).rel("end").pushv(2).popv(4).jmp("loop").label("end").op(0x25),
       {"  for (C in D index A max B) ", "    E = C;"}},
      {"0x04 loop", Asm().label("loop").op(0x04).rel("end").pushi(1).popv(0).jmp("loop").label("end").op(0x40).op(0x25),
       {"  loop ", "    A = 1;"}},
      {"text test with a count of 2",
       Asm().op(0x1D).w(0).pushi(5).op(0x07).w(2).rel("end").pushi(1).popv(0).label("end").op(0x25),
       {"  if (cout == 5) {", "    A = 1;", "    \"a\";", "  }"}},
      {"jump in the middle", Asm().pushi(1).popv(0).jmp("x").pushi(2).popv(0).label("x").op(0x25),
       {"  A = 1;@@@JMP@@@", "  A = 2;"}},
      {"jump at the end of the function", Asm().pushi(1).popv(0).jmp("x").label("x"), {"  A = 1;@@@JMP@@@"}},
      {"output lines without braces",
       Asm().pushv(0).jfalse("end").op(0x1C).w(0).op(0x1C).w(2).label("end").op(0x25),
       {"  if (A) ", "    cout << \"a\";", "    cout << \"b\";"}},
  };
  for (auto& c : cases) {
    // Cleared for each case so that a failed check is reported under the name of the case that
    // caused it.
    Asserts::gotAssert = false;
    // Five locals give the letters A to E. The texts lie at offsets 0 and 2, since "a" takes two
    // bytes with its zero. The cases bring their own ending, because their labels have to stand
    // before it.
    UFunc f = withLocals(5, c.code, texts({"a", "b"}));
    auto lines = linesOf(decompOf(f));
    // Guards the iterator arithmetic below, which would leave the vector on a shorter text.
    ASSERT_GE(lines.size(), 4u) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 2), c.lines) << c.name;
    EXPECT_EQ(lines.end()[-2], "}") << c.name;
    EXPECT_FALSE(Asserts::gotAssert) << c.name;
  }
}

// A do-while in an else part is decoded again from the else part's first statement: the then-part
// and its else keyword are written once, and the loop closes the else part.
TEST_F(UseTest, ADoWhileInAnElsePartStaysInTheElsePart) {
  struct Case {
    const char* name;
    UFunc f;
    std::vector<std::string> text;
  } cases[] = {
      {"the loop opens the else part",
       withLocals(4, Asm()),
       {"void func_0401() {", "  value A, B, C, D;", "  if (A) ", "    B = 1;", "  else ", "    do ", "      C = 2;",
        "    while (D);", "}", ""}},
      {"statements before the loop",
       withLocals(5, Asm().pushv(0).jfalse("else").pushi(1).popv(1).jmp("end").label("else").pushi(3).popv(4)
                         .label("top").pushi(2).popv(2).pushv(3).op(0x05).w(3).jmp("top").label("end").op(0x25)),
       {"void func_0401() {", "  value A, B, C, D, E;", "  if (A) ", "    B = 1;", "  else {", "    E = 3;", "    do ",
        "      C = 2;", "    while (D);", "  }", "}", ""}},
      {"inside a nested if, the loop first",
       withLocals(5, Asm().pushv(4).jfalse("end").pushv(0).jfalse("else").pushi(1).popv(1).jmp("end").label("else")
                         .label("top").pushi(2).popv(2).pushi(5).popv(2).pushv(3).op(0x05).w(3).jmp("top").label("end").op(0x25)),
       {"void func_0401() {", "  value A, B, C, D, E;", "  if (E) ", "    if (A) ", "      B = 1;", "    else ",
        "      do {", "        C = 2;", "        C = 5;", "      } while (D);", "}", ""}},
      {"inside a nested if, statements before the loop",
       withLocals(5, Asm().pushv(4).jfalse("end").pushv(0).jfalse("else").pushi(1).popv(1).pushi(6).popv(1).jmp("end")
                         .label("else").pushi(3).popv(4).label("top").pushi(2).popv(2).pushv(3).op(0x05).w(3).jmp("top")
                         .label("end").pushi(7).popv(0).op(0x25)),
       {"void func_0401() {", "  value A, B, C, D, E;", "  if (E) ", "    if (A) {", "      B = 1;", "      B = 6;",
        "    } else {", "      E = 3;", "      do ", "        C = 2;", "      while (D);", "    }", "  A = 7;", "}", ""}},
  };
  // The first case is the bytecode as a compiler writes it: if (A) B = 1; else do C = 2; while (D);
  cases[0].f.code = {0x21, 0x00, 0x00, 0x05, 0x09, 0x00, 0x1F, 0x01, 0x00, 0x12, 0x01, 0x00, 0x06, 0x0F, 0x00, 0x1F,
                     0x02, 0x00, 0x12, 0x02, 0x00, 0x21, 0x03, 0x00, 0x05, 0x03, 0x00, 0x06, 0xF1, 0xFF, 0x25};
  // In the first case the false jump ends at offset 6 and goes 9 on to 15; the jump back ends at
  // 30 and 0xFFF1, which is -15, leads to 15 as well. The else part and the loop thus begin at the
  // same byte. The jump that ends the then-part goes from 15 to 30, behind the loop.
  for (auto& c : cases) {
    fs::remove(dir / "TARVELIN.LOG");
    // Compares the whole text, so a then-part or an else written a second time by the repeated
    // decoding would show.
    EXPECT_EQ(linesOf(decompOf(c.f)), c.text) << c.name;
    EXPECT_EQ(logLines(), 0) << c.name;
  }
}

TEST_F(UseTest, LoopWithoutItsFrameStillDecompilesAndLogsOnce) {
  struct Case {
    const char* name;
    // Here 0x41 stands where the loop closes, in place of the 0x40 that follows the 0x04 loop in
    // the block structure test. In the second case the body also ends with a jump forward instead
    // of one back to the loop.
    Asm code;
  } cases[] = {
      {"no end byte", Asm().label("loop").op(0x04).rel("end").pushi(1).popv(0).jmp("loop").label("end").op(0x41).op(0x25)},
      {"no end byte, a jump elsewhere",
       Asm().pushi(2).popv(0).label("loop").op(0x04).rel("end").pushi(1).popv(0).jmp("other").label("end").op(0x41).label("other").op(0x25)},
  };
  for (auto& c : cases) {
    // logLines counts the lines of the whole file, so the line logged by the case before must go
    // first.
    fs::remove(dir / "TARVELIN.LOG");
    auto lines = statementLines(decompOf(withLocals(1, c.code)));
    ASSERT_GE(lines.size(), 2u) << c.name;
    // Looks at the last two lines, because the second case has "A = 2;" before its loop and the
    // first has nothing there.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"  loop ", "    A = 1;"}))
        << c.name;
    EXPECT_EQ(logLines(), 1) << c.name;
  }
}

TEST_F(UseTest, TextsOutOfOrderLogAFailedCheck) {
  // "ab" takes three bytes with its zero, so "cd" starts at offset 3. The code uses 3 first and
  // then 0; both texts are still written correctly, and two lines are logged.
  UFunc f = withLocals(1, Asm().op(0x1C).w(3).op(0x1C).w(0).op(0x25), texts({"ab", "cd"}));
  EXPECT_EQ(statementLines(decompOf(f)), (std::vector<std::string>{"  cout << \"cd\";", "  cout << \"ab\";"}));
  EXPECT_EQ(logLines(), 2);
}

TEST_F(UseTest, IndentationStopsAtThirtyBlanks) {
  Asm a;
  // The condition at index i is indented by 2 * (i + 1) blanks, so index 14 reaches 30 exactly.
  // Indexes 15 and 16 would need 32 and 34, and the innermost statement 36; these must stay at 30.
  const int depth = 17;
  // The conditions share one end label, so each block holds a single statement, the next if, and
  // no braces or closing lines come between.
  for (int i = 0; i < depth; ++i) a.pushv(0).jfalse("end");
  a.pushi(1).popv(0).label("end").op(0x25);
  auto lines = statementLines(decompOf(withLocals(1, a)));
  // One line for each condition and one for the assignment. It must hold before the indexing
  // below.
  ASSERT_EQ(lines.size(), depth + 1u);
  for (int i = 0; i < depth; ++i) EXPECT_EQ(lines[i], std::string(std::min(2 * (i + 1), 30), ' ') + "if (A) ");
  EXPECT_EQ(lines[depth], std::string(30, ' ') + "A = 1;");
}
