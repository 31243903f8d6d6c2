/*
 * Disassembles small function records and compares the listing with the exact text expected,
 * column blanks included. A listing consists of the function head, a data part when there is data,
 * and the code, with each instruction's bytes repeated behind a semicolon. Tests pick their lines
 * by position: the last line is the last instruction, and data lines start at index 3. The closing
 * tests turn to failures, where damaged code sets the failed-check flag, a missing function gives
 * a status and an unwritable destination throws.
 */
#include "usecode/UseFixture.h"

namespace {
// Gives the operands something to refer to. With one parameter and two locals, slot 0 prints as
// arg[0000h], slot 1 as local[0000h] and slot 2 as local[0001h]. Offset 0 is the text Hello and
// link index 0 is function 0123h.
UFunc oneInstruction(const std::vector<uint8_t>& code) {
  UFunc f;
  f.args = 1;
  f.locals = 2;
  f.data = texts({"Hello"});
  f.links = {0x0123};
  f.code = code;
  return f;
}
}  // namespace

// Jump operands count from the end of the instruction and wrap at 16 bits: 05 FE FF is 3 - 2 =
// @0001, 06 00 80 gives @8003, and the eleven bytes of 02 plus 5 give @0010. The bytes start in a
// fixed column unless the operands run past it, as for 02, where the semicolon follows at once.
// Opcodes without a mnemonic are listed as a db byte.
TEST_F(UseTest, EveryOpcodeHasItsListingLine) {
  struct Case {
    std::vector<uint8_t> code;
    const char* line;
  } cases[] = {
      {{0x02, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x00}, "  loop    arg[0000h], local[0000h], local[0001h], 0004h, @0010; 02 00 00 01 00 02 00 04 00 05 00"},
      {{0x04, 0x03, 0x00}, "  jtrue   @0006                                ; 04 03 00"},
      {{0x05, 0xFE, 0xFF}, "  jfalse  @0001                                ; 05 FE FF"},
      {{0x06, 0x00, 0x80}, "  jmp     @8003                                ; 06 00 80"},
      {{0x07, 0x02, 0x00, 0x10, 0x00}, "  cmps    local[0001h], @0015                  ; 07 02 00 10 00"},
      {{0x09}, "  add                                          ; 09"},
      {{0x0A}, "  sub                                          ; 0A"},
      {{0x0B}, "  div                                          ; 0B"},
      {{0x0C}, "  mul                                          ; 0C"},
      {{0x0E}, "  and                                          ; 0E"},
      {{0x0F}, "  or                                           ; 0F"},
      {{0x10}, "  not                                          ; 10"},
      {{0x12, 0x00, 0x00}, "  pop     arg[0000h]                           ; 12 00 00"},
      {{0x13}, "  push    true                                 ; 13"},
      {{0x14}, "  push    false                                ; 14"},
      {{0x16}, "  test    >                                    ; 16"},
      {{0x17}, "  test    <                                    ; 17"},
      {{0x18}, "  test    >=                                   ; 18"},
      {{0x19}, "  test    <=                                   ; 19"},
      {{0x1A}, "  test    !=                                   ; 1A"},
      {{0x1C, 0x00, 0x00}, "  concat  dat0000    ; Hello                   ; 1C 00 00"},
      {{0x1D, 0x00, 0x00}, "  push    dat0000    ; Hello                   ; 1D 00 00"},
      {{0x1E, 0x03, 0x00}, "  array   0003h      ; 3                       ; 1E 03 00"},
      {{0x1F, 0xFF, 0xFF}, "  push    FFFFh      ; -1                      ; 1F FF FF"},
      {{0x21, 0x01, 0x00}, "  push    local[0000h]                         ; 21 01 00"},
      {{0x22}, "  test    ==                                   ; 22"},
      {{0x24, 0x00, 0x00}, "  call    0123h                                ; 24 00 00"},
      {{0x25}, "  ret                                          ; 25"},
      {{0x26, 0x02, 0x00}, "  get     local[0001h]                         ; 26 02 00"},
      {{0x2C}, "  abort2                                       ; 2C"},
      {{0x2D}, "  pop     result                               ; 2D"},
      {{0x2E}, "  sloop                                        ; 2E"},
      {{0x2F, 0x01, 0x00}, "  concat  local[0000h]                         ; 2F 01 00"},
      {{0x30}, "  test    in                                   ; 30"},
      {{0x32}, "  ret     result                               ; 32"},
      {{0x33}, "  say                                          ; 33"},
      {{0x38, 0x34, 0x12, 0x02}, "  callis  1234h, 2                             ; 38 34 12 02"},
      {{0x39, 0x34, 0x12, 0x02}, "  calli   1234h, 2                             ; 39 34 12 02"},
      {{0x3E}, "  push    ref                                  ; 3E"},
      {{0x3F}, "  abort                                        ; 3F"},
      {{0x42, 0x05, 0x00}, "  push    flag[0005h]                          ; 42 05 00"},
      {{0x43, 0x05, 0x00}, "  pop     flag[0005h]                          ; 43 05 00"},
      {{0x44, 0x7F}, "  push    7Fh                                  ; 44 7F"},
      {{0x46, 0x02, 0x00}, "  put     local[0001h]                         ; 46 02 00"},
      {{0x47, 0x01, 0x04}, "  call    0401h      ; 1025                    ; 47 01 04"},
      {{0x48}, "  push    event                                ; 48"},
      {{0x4A}, "  arrayadd                                     ; 4A"},
      {{0x4B}, "  pop     event                                ; 4B"},
      {{0x40}, "  db      40h                                  ; 40"},
      {{0x0D}, "  db      0Dh                                  ; 0D"},
      {{0x4C}, "  db      4Ch                                  ; 4C"},
      {{0xFF}, "  db      FFh                                  ; FF"},
      {{0x00}, "  db      00h                                  ; 00"},
  };
  for (const auto& c : cases) {
    auto lines = linesOf(disasmOf(oneInstruction(c.code)));
    ASSERT_FALSE(lines.empty());
    // Each case is a single instruction at address 0, so it is the last line whatever head and
    // data come before it.
    EXPECT_EQ(lines.back(), c.line);
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

// Both jumps end at 9, from 6 + 3 and 9 + 0, and share one label line. A data line ends after its
// 00h. The second has no reference to it, so blanks take the place of the label, and the
// unprintable 0Ah is written as a number outside the quotes.
TEST_F(UseTest, ListingHasHeadDataLabelsAndCode) {
  UFunc f;
  f.id = 0x0401;
  f.args = 1;
  f.locals = 1;
  f.data = {'H', 'i', 0, '\n', 'A', 0};
  f.code = Asm().op(0x1D).w(0).jfalse("end").jmp("end").label("end").op(0x32).code();
  EXPECT_EQ(disasmOf(f), crlf({
                             ".FUNC 0401h",
                             "",
                             ".DATA",
                             "dat0000:  db \"Hi\", 00h",
                             "          db 0Ah, \"A\", 00h",
                             "",
                             ".CODE 0001h, 0001h   ; 1 parameters and 1 locals",
                             "  push    dat0000    ; Hi                      ; 1D 00 00",
                             "  jfalse  @0009                                ; 05 03 00",
                             "  jmp     @0009                                ; 06 00 00",
                             "@0009:",
                             "  ret     result                               ; 32",
                         }));
}

TEST_F(UseTest, FunctionWithoutDataHasNoDataPart) {
  UFunc f;
  f.id = 0x0010;
  f.code = {0x25};
  EXPECT_EQ(disasmOf(f), crlf({".FUNC 0010h", "", ".CODE 0000h, 0000h   ; 0 parameters and 0 locals",
                               "  ret                                          ; 25"}));
}

// Labels come from the code: every 0x1D operand that falls inside the data starts a new line
// there. Offset 5 in "Hello world" therefore ends the first line without a 00h, which appears only
// behind the second half.
TEST_F(UseTest, DataLinesFollowReferencesModesAndEscapes) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<uint16_t> refs;
    std::vector<std::string> lines;
  } cases[] = {
      // a reference inside a text splits it
      {texts({"Hello world"}), {0, 5}, {"dat0000:  db \"Hello\"", "dat0005:  db \" world\", 00h"}},
      // the last byte is not 0: the line still ends, with its quote
      {{'a', 'b'}, {}, {"          db \"ab\""}},
      {{1, 2, 'x', 3}, {}, {"          db 01h, 02h, \"x\", 03h"}},
      // quotes and backslashes are escaped
      {texts({"say \"hi\\\""}), {}, {"          db \"say \\\"hi\\\\\\\"\", 00h"}},
      // a reference past the data segment labels nothing
      {texts({"ab"}), {9}, {"          db \"ab\", 00h"}},
  };
  for (const auto& c : cases) {
    UFunc f;
    f.data = c.data;
    Asm a;
    // These pushes exist only to create the references, and their own listing lines are not
    // compared.
    for (uint16_t r : c.refs) a.op(0x1D).w(r);
    f.code = a.code();
    auto lines = linesOf(disasmOf(f));
    // The .FUNC line, a blank line and .DATA come first, so data starts at index 3.
    std::vector<std::string> data(lines.begin() + 3, lines.begin() + 3 + static_cast<long>(c.lines.size()));
    EXPECT_EQ(data, c.lines);
    // The blank line before the code part must follow directly, which shows that no further data
    // line was written.
    EXPECT_EQ(lines[3 + c.lines.size()], "");
  }
}

TEST_F(UseTest, LongDataLineIsCutAt255Characters) {
  UFunc f;
  // The opening blanks, db and the quote take 6 of the 255 characters, leaving room for 249 of the
  // 300.
  f.data = texts({std::string(300, 'x')});
  auto lines = linesOf(disasmOf(f));
  // 8 blanks for the missing label, then the line of at most 255 characters: no closing quote
  EXPECT_EQ(lines[3], "        " + ("  db \"" + std::string(249, 'x')));
  // The 51 characters beyond the cut are dropped and not continued on another line.
  EXPECT_EQ(lines[4], "");
}

TEST_F(UseTest, TextOperandShowsTwentyCharactersAtMost) {
  UFunc f;
  // The lengths sit on both sides of the limit: 20 characters already get the dots, 19 do not. The
  // second text starts at 21, or 0015h, behind the first and its ending 0. Offset 500 lies past
  // all 41 bytes and shows an empty text.
  f.data = texts({std::string(20, 'a'), std::string(19, 'b')});
  f.code = Asm().op(0x1D).w(0).op(0x1D).w(21).op(0x1D).w(500).code();
  auto lines = linesOf(disasmOf(f));
  ASSERT_GE(lines.size(), 3u);
  // Counted from the end, because data lines stand in front of the code.
  auto n = lines.size();
  EXPECT_EQ(lines[n - 3], "  push    dat0000    ; aaaaaaaaaaaaaaaaaaaa... ; 1D 00 00");
  EXPECT_EQ(lines[n - 2], "  push    dat0015    ; bbbbbbbbbbbbbbbbbbb     ; 1D 15 00");
  EXPECT_EQ(lines[n - 1], "  push    dat01F4    ;                         ; 1D F4 01");
}

TEST_F(UseTest, LabelCursorStopsAtATargetInsideAnInstruction) {
  UFunc f;
  // jumps to 0x0001 (inside the first push) and to 0x0009 (the ret): the first target is never
  // met, so the label cursor stays on it and the second gets no label either
  f.code = Asm().pushi(1).op(0x06).w(0xFFFB).op(0x06).w(0).op(0x25).code();
  std::string listing = disasmOf(f);
  // Only the label lines are lost. The jumps themselves still print their targets, as the two
  // checks after these show.
  EXPECT_EQ(listing.find("@0001:"), std::string::npos);
  EXPECT_EQ(listing.find("@0009:"), std::string::npos);
  EXPECT_NE(listing.find("  jmp     @0001"), std::string::npos);
  EXPECT_NE(listing.find("  jmp     @0009"), std::string::npos);
  // without the blocking target the ret has its label
  f.code = Asm().pushi(1).op(0x06).w(0).op(0x06).w(0).op(0x25).code();
  // The first jump now ends at 6, the start of the second jump. The cursor meets that target,
  // moves on and reaches 9 in time for the ret.
  EXPECT_NE(disasmOf(f).find("\r\n@0009:\r\n  ret "), std::string::npos);
}

// The name replaces the number 0034h exactly as it stands in the file, blanks included, and the
// argument count still follows it.
TEST_F(UseTest, ExternalNamesComeFromExternalDat) {
  writeExternals({"** EXTERNALS BG", "0034 get item frame", "**"});
  UFunc f;
  f.code = {0x38, 0x34, 0x00, 0x01};
  EXPECT_EQ(linesOf(disasmOf(f)).back(), "  callis  get item frame, 1                    ; 38 34 00 01");
}

TEST_F(UseTest, DamagedCodeEndsTheListingWithAFailedCheck) {
  struct Case {
    std::vector<uint8_t> code;
    size_t codeLines;  // instruction lines written before the fault
  } cases[] = {
      {{0x25, 0x1F, 0x01}, 1},        // operand cut off by the end of the code
      {{0x25, 0x24, 0x05, 0x00}, 1},  // link index beyond the table
      {{0x02, 0x00}, 0},
  };
  // The flag is cleared for each case, so an earlier failure cannot pass for this one.
  for (const auto& c : cases) {
    Asserts::gotAssert = false;
    UFunc f;
    f.links = {0x0400};
    f.code = c.code;
    auto lines = linesOf(disasmOf(f));
    EXPECT_TRUE(Asserts::gotAssert);
    // These records have no data, so the head is three lines: .FUNC, a blank one and .CODE. The
    // instruction that fails adds no line, not even a partial one.
    EXPECT_EQ(lines.size(), 3 + c.codeLines);
  }
}

TEST_F(UseTest, MissingFunctionWritesNothing) {
  UFunc f;
  f.id = 0x0500;
  f.code = {0x25};
  writeUsecode({f});
  // The argument works both ways: it goes in as the directory and comes back as the path of the
  // file written, or empty when the function is not found. It has to be filled again before every
  // call.
  std::string dest = dir.str();
  EXPECT_EQ(disassemble(0x0501, dest), USE_NOT_FOUND);
  EXPECT_EQ(dest, "");
  // The search fails before any output file is created.
  EXPECT_FALSE(fs::exists(dir / "0501.ASM"));
  dest = dir.str();
  EXPECT_EQ(disassemble(0x0500, dest), USE_OK);
  EXPECT_EQ(dest, dir.str() + "\\0500.ASM");
}

// An output file that cannot be created is reported by an exception, not by a status like
// USE_NOT_FOUND, and this holds for both tools.
TEST_F(UseTest, OutputIntoAMissingDirectoryIsAFileError) {
  UFunc f;
  f.code = {0x25};
  writeUsecode({f});
  std::string dest = dir.str() + "/NOSUCHDIR";
  EXPECT_THROW(disassemble(f.id, dest), FileError);
  dest = dir.str() + "/NOSUCHDIR";
  EXPECT_THROW(decompile(f.id, dest), FileError);
}
