// The generated USECODE, read instruction by instruction: well-formed records, and every
// instruction and jump pattern that the disassembler and the decompiler know.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Readers.h"

using namespace mkworldtest;

namespace {

// Operand bytes by opcode, for the instructions of the bytecode; -1: not an instruction.
int operandBytes(unsigned op) {
  // The counts leave out the opcode byte itself, so an instruction with 2 operand bytes is 3 long.
  // EveryInstructionAndEveryJumpPatternOccurs demands each opcode listed here, so an opcode added
  // to this table must also occur in the generated file.
  switch (op) {
    case 0x02: return 10;
    case 0x07: return 4;
    case 0x38: case 0x39: return 3;
    case 0x44: return 1;
    case 0x04: case 0x05: case 0x06: case 0x12: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x21: case 0x24:
    case 0x26: case 0x2F: case 0x42: case 0x43: case 0x46: case 0x47:
      return 2;
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x13: case 0x14:
    case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A: case 0x22: case 0x25: case 0x2C: case 0x2D: case 0x2E:
    case 0x30: case 0x32: case 0x33: case 0x3E: case 0x3F: case 0x40: case 0x48: case 0x4A: case 0x4B:
      return 0;
    default: return -1;
  }
}

struct Function {
  unsigned id, args, locals;
  Bytes data, code;
  // Ids of other functions; instruction 0x24 names its callee by a position in this list, whereas
  // 0x47 carries the id itself.
  std::vector<unsigned> links;
};

std::vector<Function> readUsecode(const Bytes& d) {
  std::vector<Function> out;
  size_t p = 0;
  while (p < d.size()) {
    Function f;
    f.id = u16(d, p);
    // The size counts from just after its own word, hence the p + 4 in the end below. With 10
    // bytes of data and 2 links, the three words after the data start at p + 16 and the code at p
    // + 26.
    unsigned size = u16(d, p + 2), dataSize = u16(d, p + 4);
    size_t at = p + 6 + dataSize;
    f.data.assign(d.begin() + p + 6, d.begin() + at);
    f.args = u16(d, at), f.locals = u16(d, at + 2);
    unsigned links = u16(d, at + 4);
    for (unsigned k = 0; k < links; ++k) f.links.push_back(u16(d, at + 6 + 2 * k));
    size_t code = at + 6 + 2 * links, end = p + 4 + size;
    if (code > end || end > d.size()) throw std::runtime_error("function " + std::to_string(f.id) + " sizes do not add up");
    f.code.assign(d.begin() + code, d.begin() + end);
    out.push_back(f);
    p = end;
  }
  return out;
}

// Both offsets count from the start of the function's code. end is the first byte after the
// operands, which is the point that relative jumps are measured from.
struct Instruction {
  size_t at;
  unsigned op;
  size_t end;
};

// Reads straight through without following jumps, so a single wrong operand count would shift
// every later instruction of the function. An end beyond the code is not refused here;
// FunctionsAscendAndStayWithinTheirRecords asserts that there is none.
std::vector<Instruction> decode(const Function& f) {
  std::vector<Instruction> out;
  for (size_t p = 0; p < f.code.size();) {
    int n = operandBytes(f.code[p]);
    if (n < 0) throw std::runtime_error("byte " + std::to_string(f.code[p]) + " is no instruction");
    out.push_back({p, f.code[p], p + 1 + n});
    p += 1 + n;
  }
  return out;
}

// Target of the relative word at w within an instruction that ends at end.
long target(const Function& f, size_t w, size_t end) { return static_cast<long>(end) + s16(f.code, w); }

class Usecode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fs::path dir = generatedWorld("bg", GetParam(), 1);
    funcs = readUsecode(readFileBytes(dir / "STATIC/USECODE"));
  }
  std::vector<Function> funcs;
};

TEST_P(Usecode, FunctionsAscendAndStayWithinTheirRecords) {
  ASSERT_GE(funcs.size(), std::string(GetParam()) == "full" ? 200u : 40u);
  std::map<unsigned, const Function*> byId;
  for (size_t k = 0; k < funcs.size(); ++k) {
    // Strictly ascending ids also rule out duplicates, so byId below loses no function. Its
    // pointers stay valid because funcs does not change during the test.
    if (k) { EXPECT_LT(funcs[k - 1].id, funcs[k].id); }
    byId[funcs[k].id] = &funcs[k];
  }
  EXPECT_LT(funcs.front().id, 0x400u) << "shape functions";
  EXPECT_GT(funcs.back().id, 0x400u) << "and others";
  for (const Function& f : funcs) {
    std::vector<Instruction> code = decode(f);
    ASSERT_FALSE(code.empty());
    // Neither of the two closing opcodes has operands, so the last byte of the code can be the
    // opcode itself.
    unsigned last = f.code.back();
    EXPECT_TRUE(last == 0x25 || last == 0x32) << std::hex << f.id;
    size_t dataofs = 0;
    for (const Instruction& in : code) {
      ASSERT_LE(in.end, f.code.size()) << std::hex << f.id;
      size_t w = in.at + 1;
      if (in.op == 0x04 || in.op == 0x05 || in.op == 0x06 || in.op == 0x02 || in.op == 0x07) {
        // The jump distance is the last operand word. For 0x02, with 10 operand bytes, it starts 9
        // bytes after the instruction's start; for 0x07, with 4, it starts 3 bytes after; for the
        // rest it follows the opcode directly.
        size_t word = in.op == 0x02 ? in.at + 9 : in.op == 0x07 ? in.at + 3 : w;
        long t = target(f, word, in.end);
        // A target equal to the code size is allowed: it is the point just after the last
        // instruction.
        EXPECT_TRUE(t >= 0 && t <= static_cast<long>(f.code.size())) << std::hex << f.id << " at " << in.at;
      }
      if (in.op == 0x24) {
        // An assertion rather than an expectation, because the next line uses the number as an
        // index into links.
        ASSERT_LT(u16(f.code, w), f.links.size()) << std::hex << f.id;
        EXPECT_TRUE(byId.count(f.links[u16(f.code, w)])) << "a link to a function of the file";
      }
      if (in.op == 0x47) { EXPECT_TRUE(byId.count(u16(f.code, w))); }
      if (in.op == 0x1C || in.op == 0x1D) {
        // texts are used in data-segment order, each once
        ASSERT_EQ(u16(f.code, w), dataofs) << std::hex << f.id << " at " << in.at;
        while (dataofs < f.data.size() && f.data[dataofs]) ++dataofs;
        // The scan must have stopped at a zero byte and not at the end of the data. Stepping over
        // it gives the offset expected of the next text: in a segment with "ab" and "c", the
        // offsets are 0 and 3, and the end is 5.
        ASSERT_LT(dataofs, f.data.size());
        ++dataofs;
      }
      if (in.op == 0x12 || in.op == 0x21 || in.op == 0x26 || in.op == 0x2F || in.op == 0x46) {
        EXPECT_LT(u16(f.code, w), f.args + f.locals) << std::hex << f.id << " at " << in.at;
      }
    }
    EXPECT_EQ(dataofs, f.data.size()) << "every text is used";
  }
}

TEST_P(Usecode, EveryInstructionAndEveryJumpPatternOccurs) {
  std::set<unsigned> ops;
  bool doWhile = false, counted = false, arrayLoop = false, textTest = false, elseJump = false;
  std::set<std::pair<unsigned, bool>> calls;  // opcode, whether the callee gives a result
  bool quote = false, backslash = false, control = false;
  std::map<unsigned, bool> returns;
  // Filled in a pass of its own, because a call may refer to a function that comes later in the
  // file. Ending in 0x32 counts as giving a result, ending in 0x25 as giving none.
  for (const Function& f : funcs) returns[f.id] = f.code.back() == 0x32;
  for (const Function& f : funcs) {
    std::vector<Instruction> code = decode(f);
    for (size_t k = 0; k < code.size(); ++k) {
      const Instruction& in = code[k];
      ops.insert(in.op);
      const Instruction* next = k + 1 < code.size() ? &code[k + 1] : nullptr;
      // do-while: jfalse over the jump back
      if (in.op == 0x05 && u16(f.code, in.at + 1) == 3 && next && next->op == 0x06 && s16(f.code, next->at + 1) < 0) doWhile = true;
      // the 0x04 loop: its target is a 0x40 right after a jump back to the 0x04
      if (in.op == 0x04) {
        long end = target(f, in.at + 1, in.end);
        // The jump back takes the 3 bytes before the target, so its opcode is at end - 3, its
        // distance at end - 2, and that distance is measured from end itself.
        counted = counted || (f.code.at(end) == 0x40 && f.code.at(end - 3) == 0x06 && target(f, end - 2, end) == static_cast<long>(in.at));
      }
      // the array loop: 0x2E, 0x02, and the body's last jump back to the 0x02
      if (in.op == 0x2E && next && next->op == 0x02) {
        long exit = target(f, next->at + 9, next->end);
        arrayLoop = arrayLoop || (f.code.at(exit - 3) == 0x06 && target(f, exit - 2, exit) == static_cast<long>(next->at));
      }
      if (in.op == 0x07) textTest = true;
      // Backward 0x06 jumps belong to loops, so only a forward one counts as the jump over an else
      // part.
      if (in.op == 0x06 && s16(f.code, in.at + 1) > 0) elseJump = true;
      if (in.op == 0x24 || in.op == 0x47) {
        unsigned callee = in.op == 0x24 ? f.links[u16(f.code, in.at + 1)] : u16(f.code, in.at + 1);
        calls.insert({in.op, returns[callee]});
      }
    }
    for (uint8_t c : f.data) {
      quote = quote || c == '"';
      backslash = backslash || c == '\\';
      // Zero is left out because it ends each text and would make the check pass for any data.
      control = control || (c > 0 && c < 32);
    }
  }
  // 0x4B is the highest opcode that operandBytes knows; the gaps below it return -1 and are passed
  // over.
  for (unsigned op = 0; op < 0x4C; ++op)
    if (operandBytes(op) >= 0) { EXPECT_TRUE(ops.count(op)) << "opcode 0x" << std::hex << op; }
  EXPECT_TRUE(doWhile && counted && arrayLoop && textTest && elseJump);
  EXPECT_EQ(calls.size(), 4u) << "0x24 and 0x47, each to functions with and without a result";
  EXPECT_TRUE(quote && backslash && control);
}

// The small world has to contain every opcode and pattern too, so shrinking it must not drop any
// of them.
INSTANTIATE_TEST_SUITE_P(Sizes, Usecode, ::testing::Values("small", "full"));

}  // namespace
