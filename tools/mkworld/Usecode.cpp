/*
 * Makes bytecode functions from a seed, and a text that names them and the built-in calls.
 * makeUsecode() first settles every function's number, variable counts and result, because a body
 * may call a function that comes later. For each body a Gen then draws statements and expressions,
 * which recurse down to a fixed depth and append instructions to its Asm. The Asm keeps texts,
 * links and labels apart from the code until record() fills in the jump distances and joins the
 * parts. externalDat() reads the same function list, so names and numbers agree with the bytecode.
 */
#include "Usecode.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Rng.h"

namespace mkworld {

namespace {

// An instruction is one opcode byte and then operands whose length depends on the opcode: none for
// ADD, one byte for PUSH_BYTE, a word for POP, ten bytes for LOOP. Gen writes the operands itself,
// so a wrong length there shifts everything behind it.
enum Op : uint8_t {
  LOOP = 0x02, COUNTED = 0x04, JFALSE = 0x05, JMP = 0x06, CMPS = 0x07, ADD = 0x09, SUB = 0x0A, DIV = 0x0B,
  MUL = 0x0C, MOD = 0x0D, AND = 0x0E, OR = 0x0F, NOT = 0x10, POP = 0x12, PUSH_TRUE = 0x13, PUSH_FALSE = 0x14,
  TEST_GT = 0x16, TEST_LT = 0x17, TEST_GE = 0x18, TEST_LE = 0x19, TEST_NE = 0x1A, CONCAT_TEXT = 0x1C,
  PUSH_TEXT = 0x1D, ARRAY = 0x1E, PUSH_WORD = 0x1F, PUSH_VAR = 0x21, TEST_EQ = 0x22, CALL = 0x24, RET = 0x25,
  GET = 0x26, ABORT2 = 0x2C, POP_RESULT = 0x2D, SLOOP = 0x2E, CONCAT_VAR = 0x2F, TEST_IN = 0x30,
  RET_RESULT = 0x32, SAY = 0x33, CALLIS = 0x38, CALLI = 0x39, PUSH_REF = 0x3E, ABORT = 0x3F, LOOP_END = 0x40,
  PUSH_FLAG = 0x42, POP_FLAG = 0x43, PUSH_BYTE = 0x44, PUT = 0x46, CALL_DIRECT = 0x47, PUSH_EVENT = 0x48,
  ARRAYADD = 0x4A, POP_EVENT = 0x4B,
};

// Three words of two bytes; record() adds this to the size, so it must change along with the words
// written there.
constexpr size_t CODE_HEADER = 6;   // args, locals, links
// At this depth expr() writes a single leaf and statement() a simple statement, which is what ends
// the recursion.
constexpr int MAX_DEPTH = 3;

// One function's bytes while it is assembled: the data segment grows with every text used, in
// the order of use, so texts stand in data-segment order.
class Asm {
 public:
  void b(unsigned v) { code_.push_back(static_cast<uint8_t>(v)); }
  // Low byte first: 0x0190 is stored as 90 01.
  void w(unsigned v) { b(v & 0xFF), b((v >> 8) & 0xFF); }
  void op(uint8_t o) { b(o); }
  void opw(uint8_t o, unsigned v) { b(o), w(v); }
  // The operand is the offset where the text starts, so it is taken before the text is appended.
  // After a first text of three characters, which takes four bytes with its closing zero, the next
  // one gets offset 4. A text used twice is stored twice.
  void opText(uint8_t o, const std::string& s) {
    opw(o, static_cast<unsigned>(data_.size()));
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back(0);
  }
  size_t here() const { return code_.size(); }
  // A label is an index into labels_ and holds -1 until bind() gives it a code offset, so a jump
  // can be written before its target is known.
  int label() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  void bind(int l) { labels_.at(l) = static_cast<long>(code_.size()); }
  // A relative word at the current place, counted from the end of the instruction.
  void rel(int l, size_t instructionEnd) {
    // The zero word only keeps the place; record() overwrites it once the labels are bound.
    fixups_.push_back({code_.size(), instructionEnd, l});
    w(0);
  }
  void jump(uint8_t o, int l) {
    op(o);
    // The opcode is already written, so here() is the operand's place and the instruction ends two
    // bytes later.
    rel(l, here() + 2);
  }
  int link(uint16_t func) {
    // CALL takes a position in this function's own link table, not a function number. A function
    // called again reuses its entry.
    auto it = std::find(links_.begin(), links_.end(), func);
    if (it != links_.end()) return static_cast<int>(it - links_.begin());
    links_.push_back(func);
    return static_cast<int>(links_.size()) - 1;
  }
  uint8_t last() const { return code_.empty() ? 0 : code_.back(); }
  // Call it once the body is complete: it patches the jumps in code_ and then lays out number,
  // size, data size, texts, header words, links and code.
  Bytes record(uint16_t id, int args, int locals) {
    for (const Fixup& f : fixups_) {
      long target = labels_.at(f.label);
      // A label that was never bound still holds -1 and is refused. A target equal to the code
      // size passes: it is the place just behind the last instruction.
      if (target < 0 || target > static_cast<long>(code_.size())) throw std::logic_error("jump outside the code");
      // Kept to 16 bits, so a backward distance wraps: a jump that ends at 13 with its target at 0
      // gets -13, stored as 0xFFF3.
      unsigned v = static_cast<unsigned>(target - static_cast<long>(f.end)) & 0xFFFF;
      code_[f.at] = static_cast<uint8_t>(v), code_[f.at + 1] = static_cast<uint8_t>(v >> 8);
    }
    Bytes r;
    put16(r, id);
    // Counts what follows the size word itself. With 10 bytes of text, one link and 20 bytes of
    // code it is 2 + 10 + 6 + 2 + 20 = 40, and the whole record takes 44 bytes.
    size_t size = 2 + data_.size() + CODE_HEADER + 2 * links_.size() + code_.size();
    // This also covers the text offsets and link positions already cut to 16 bits, since none can
    // exceed the size of the whole.
    if (size > 0xFFFF) throw std::logic_error("usecode function too large");
    put16(r, static_cast<unsigned>(size));
    put16(r, static_cast<unsigned>(data_.size()));
    r.insert(r.end(), data_.begin(), data_.end());
    put16(r, static_cast<unsigned>(args)), put16(r, static_cast<unsigned>(locals)), put16(r, static_cast<unsigned>(links_.size()));
    for (uint16_t l : links_) put16(r, l);
    r.insert(r.end(), code_.begin(), code_.end());
    return r;
  }

 private:
  struct Fixup {
    size_t at, end;
    int label;
  };
  Bytes code_, data_;
  std::vector<uint16_t> links_;
  std::vector<long> labels_;
  std::vector<Fixup> fixups_;
};

// argc is both the number of values Gen pushes and the count byte in the instruction. result
// chooses CALLIS or CALLI, and so whether the call may stand inside an expression.
struct External {
  uint16_t id;
  int argc;
  bool result;
  const char* name;  // nullptr: not named in EXTERNAL.DAT
};
// everyInstruction() takes entries 0, 1 and 15 by position, as a call with a result, one without
// and one that has no name. New entries therefore belong at the end.
const External EXTERNALS[] = {
    {0x00, 1, true, "random_below"},   {0x01, 1, false, "run_script"},     {0x03, 1, false, "show text box"},
    {0x08, 1, true, "npc_object"},     {0x0E, 2, true, "nearby_items"},    {0x10, 1, true, "shape_of"},
    {0x11, 1, true, "frame_of"},       {0x12, 2, false, "set_frame"},      {0x14, 1, true, "quality_of"},
    {0x16, 1, true, "quantity_of"},    {0x18, 1, true, "position_of"},     {0x1A, 0, true, "party_members"},
    {0x20, 1, true, "name_of"},        {0x23, 2, false, "set_item_bit"},   {0x25, 1, false, "start_music"},
    {0x2A, 3, true, nullptr},          {0x2C, 1, true, "is_being"},        {0x32, 0, true, "hour_of_day"},
    {0x40, 2, false, nullptr},         {0x44, 1, false, "close_windows"},  {0x4F, 0, true, "avatar"},
    {0x55, 2, false, "sound_effect"},  {0x58, 1, true, "alignment_of"},    {0x60, 3, false, "give_party"},
    {0x65, 2, true, "take_from_party"}, {0x70, 1, false, "shake_ground"},  {0x79, 0, false, nullptr},
    {0x7C, 2, true, "move to place"},
};
constexpr int EXTERNAL_COUNT = sizeof(EXTERNALS) / sizeof(EXTERNALS[0]);

// phrase() draws with the fixed counts 27 for this table and 7 for SPECIAL_TEXTS, so those numbers
// must follow any change here.
const char* const WORDS[] = {"Welcome", "traveller", "the", "old", "mill", "is", "closed", "today", "bread",
                             "costs", "two", "coins", "beware", "of", "wolves", "north", "gate", "open",
                             "sleep", "well", "friend", "candle", "light", "ferry", "leaves", "at", "dawn"};

// Texts with the characters a listing must escape: quotes, backslashes and control bytes.
const char* const SPECIAL_TEXTS[] = {
    "He said \"stay\" and left.", "C:\\GAMES\\SAVE", "Name:\tvalue", "line one\r\nline two", "bell\001chime",
    "caf\x82 au lait, s\x81\xE1", "exactly twenty chars",
};

class Gen {
 public:
  // Holds references to the random source, the function list and one of its elements, so the list
  // must not be resized while a Gen is in use.
  Gen(Rng& r, const std::vector<UsecodeFunction>& all, size_t self, bool texts)
      : rng_(r), all_(all), f_(all[self]), texts_(texts) {}

  Asm a;

  int vars() const { return f_.args + f_.locals; }
  // Arguments and locals share one numbering from 0. The max() only keeps the draw valid for a
  // function without variables; callers check hasVars() before they use the number.
  int var() { return rng_.below(std::max(1, vars())); }
  bool hasVars() const { return vars() > 0; }

  std::string phrase() {
    if (rng_.chance(15)) return SPECIAL_TEXTS[rng_.below(7)];
    std::string s;
    int n = rng_.range(1, 6);
    for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::string(WORDS[rng_.below(27)]);
    return s;
  }

  void leaf() {
    // The ninth case, a variable push, can be drawn only if there are variables. Without texts,
    // case 5 becomes another byte push.
    switch (rng_.below(hasVars() ? 9 : 8)) {
      // The mask turns a negative number into its 16-bit form: -3 is written as 0xFFFD.
      case 0: a.opw(PUSH_WORD, static_cast<unsigned>(rng_.range(-3, 400)) & 0xFFFF); break;
      case 1: a.opw(PUSH_FLAG, static_cast<unsigned>(rng_.below(1024))); break;
      case 2: a.op(rng_.chance(50) ? PUSH_TRUE : PUSH_FALSE); break;
      case 3: a.op(PUSH_REF); break;
      case 4: a.op(PUSH_EVENT); break;
      case 5:
        if (texts_) {
          a.opText(PUSH_TEXT, phrase());
          break;
        }
        [[fallthrough]];
      case 6:
      case 7: a.b(PUSH_BYTE), a.b(static_cast<unsigned>(rng_.below(12))); break;
      default: a.opw(PUSH_VAR, static_cast<unsigned>(var())); break;
    }
  }

  // After fifty draws without a match the first function of the wanted kind is taken. If the list
  // has none, the caller gets the first function of all, whatever its kind.
  const UsecodeFunction& callee(bool wantResult) {
    for (int tries = 0; tries < 50; ++tries) {
      const UsecodeFunction& g = all_[static_cast<size_t>(rng_.below(static_cast<int>(all_.size())))];
      if (g.result == wantResult) return g;
    }
    for (const UsecodeFunction& g : all_)
      if (g.result == wantResult) return g;
    return all_.front();
  }

  // Arguments are pushed last first, so that they read in order.
  void args(int n, int depth) {
    for (int k = 0; k < n; ++k) expr(depth + 1);
  }

  // Both forms reach the same function: CALL through the link table, CALL_DIRECT by number without
  // a link. Only the planned number and argument count are read, so the callee's body need not
  // exist yet.
  void call(const UsecodeFunction& g, int depth) {
    args(g.args, depth);
    if (rng_.chance(50)) a.opw(CALL, static_cast<unsigned>(a.link(g.id)));
    else a.opw(CALL_DIRECT, g.id);
  }

  const External& external(bool wantResult) {
    // Ends because EXTERNALS holds entries with and without a result; it must keep at least one of
    // each.
    for (;;) {
      const External& e = EXTERNALS[rng_.below(EXTERNAL_COUNT)];
      if (e.result == wantResult) return e;
    }
  }

  void callExternal(const External& e, int depth) {
    args(e.argc, depth);
    // Four bytes: the opcode, the number as a word and the argument count as one byte.
    a.op(e.result ? CALLIS : CALLI), a.w(e.id), a.b(static_cast<unsigned>(e.argc));
  }

  // Writes code that leaves one value for the instruction after it, operands before their
  // operator. Each nested expression gets a greater depth, also through call() and callExternal(),
  // so the nesting is bounded.
  void expr(int depth) {
    if (depth >= MAX_DEPTH || rng_.chance(40)) return leaf();
    static const uint8_t arith[] = {ADD, SUB, DIV, MUL, MOD, AND, OR};
    static const uint8_t tests[] = {TEST_GT, TEST_LT, TEST_GE, TEST_LE, TEST_NE, TEST_EQ, TEST_IN, ARRAYADD};
    switch (rng_.below(7)) {
      case 0: expr(depth + 1), expr(depth + 1), a.op(arith[rng_.below(7)]); break;
      case 1: expr(depth + 1), a.op(NOT); break;
      case 2:
        if (hasVars()) {
          expr(depth + 1), a.opw(GET, static_cast<unsigned>(var()));
          break;
        }
        [[fallthrough]];
      case 3: {
        // n can be 0, which gives an empty array; the operand says how many of the values just
        // pushed belong to it.
        int n = rng_.below(4);
        for (int k = 0; k < n; ++k) expr(depth + 1);
        a.opw(ARRAY, static_cast<unsigned>(n));
        break;
      }
      case 4: call(callee(true), depth); break;
      case 5: callExternal(external(true), depth); break;
      default: expr(depth + 1), expr(depth + 1), a.op(tests[rng_.below(8)]); break;
    }
  }

  // Writes the value that the caller's JFALSE tests. Without variables, the comparison in case 2
  // turns into a flag test.
  void condition(int depth) {
    switch (rng_.below(5)) {
      case 0: a.op(PUSH_EVENT), a.b(PUSH_BYTE), a.b(static_cast<unsigned>(rng_.range(0, 3))), a.op(TEST_EQ); break;
      case 1: expr(depth + 1), a.op(NOT); break;
      case 2:
        if (hasVars()) {
          a.opw(PUSH_VAR, static_cast<unsigned>(var())), a.opw(PUSH_WORD, static_cast<unsigned>(rng_.range(0, 12))),
              a.op(rng_.chance(50) ? TEST_GT : TEST_EQ);
          break;
        }
        [[fallthrough]];
      case 3: a.opw(PUSH_FLAG, static_cast<unsigned>(rng_.below(1024))); break;
      default: expr(depth + 1), expr(depth + 1), a.op(rng_.chance(50) ? TEST_LE : TEST_NE); break;
    }
  }

  // One statement without jumps. Cases that need a variable fall through when the function has
  // none: an assignment becomes a flag store, and an element store becomes a call.
  void simple(int depth) {
    switch (rng_.below(texts_ ? 11 : 9)) {
      case 0:
      case 1:
        if (hasVars()) {
          expr(depth), a.opw(POP, static_cast<unsigned>(var()));
          break;
        }
        [[fallthrough]];
      case 2: expr(depth), a.opw(POP_FLAG, static_cast<unsigned>(rng_.below(1024))); break;
      case 3:
        if (hasVars()) {
          expr(depth), expr(depth), a.opw(PUT, static_cast<unsigned>(var()));
          break;
        }
        [[fallthrough]];
      case 4: call(callee(false), depth); break;
      case 5: callExternal(external(false), depth); break;
      case 6: a.op(SAY); break;
      case 7: expr(depth), a.op(rng_.chance(70) ? POP_RESULT : POP_EVENT); break;
      case 8:
        if (hasVars()) {
          a.opw(CONCAT_VAR, static_cast<unsigned>(var()));
          break;
        }
        [[fallthrough]];
      default: a.opText(CONCAT_TEXT, phrase()); break;
    }
  }

  void block(int n, int depth) {
    for (int k = 0; k < n; ++k) statement(depth);
  }

  // Nested statements come from block() at depth + 1. doWhile() and breakOut() are not drawn here:
  // makeUsecode() and showcaseBody() place them directly.
  void statement(int depth) {
    if (depth >= MAX_DEPTH || rng_.chance(60)) return simple(depth);
    switch (rng_.below(7)) {
      case 0: return ifThen(depth);
      case 1: return ifElse(depth);
      case 2: return whileLoop(depth);
      case 3: return forIn(depth);
      case 4: return counted(depth);
      case 5:
        if (texts_) return textTest(depth, 1);
        [[fallthrough]];
      default: return ifReturn(depth);
    }
  }

  void ifThen(int depth) {
    int end = a.label();
    condition(depth);
    a.jump(JFALSE, end);
    block(rng_.range(1, 3), depth + 1);
    a.bind(end);
  }

  // else part: a block, or (an else chain) another if.
  void ifElse(int depth, bool chain = false) {
    int elsePart = a.label(), end = a.label();
    condition(depth);
    a.jump(JFALSE, elsePart);
    block(rng_.range(1, 3), depth + 1);
    // Must be written before elsePart is bound; otherwise a false condition would land on this
    // jump and skip the else part too.
    a.jump(JMP, end);
    a.bind(elsePart);
    // With chain set the else part is sure to be an if. Its end label and this one then share an
    // offset, since nothing is written between the two bind() calls.
    if (chain || rng_.chance(30)) {
      if (depth + 1 < MAX_DEPTH && rng_.chance(60)) ifElse(depth + 1, false);
      else ifThen(depth + 1);
    } else {
      block(rng_.range(1, 3), depth + 1);
    }
    a.bind(end);
  }

  void ifReturn(int depth) {
    int end = a.label();
    condition(depth);
    a.jump(JFALSE, end);
    // A function with a result has to store it before it returns, in the same order as in
    // finish().
    if (rng_.chance(20)) a.op(rng_.chance(50) ? ABORT : ABORT2);
    else if (f_.result) expr(depth + 1), a.op(POP_RESULT), a.op(RET_RESULT);
    else a.op(RET);
    a.bind(end);
  }

  void whileLoop(int depth) {
    int top = a.label(), end = a.label();
    // Bound ahead of the condition, so that the jump back tests it again on each round.
    a.bind(top);
    condition(depth);
    a.jump(JFALSE, end);
    block(rng_.range(1, 3), depth + 1);
    a.jump(JMP, top);
    a.bind(end);
  }

  // Only in functions without texts: the decompiler reads the code before the loop twice.
  void doWhile(int depth) {
    int top = a.label(), out = a.label();
    a.bind(top);
    // The block stands before the condition, so it runs at least once.
    block(rng_.range(1, 3), depth + 1);
    condition(depth);
    a.jump(JFALSE, out);  // jumps over the jump back: an operand of 3
    a.jump(JMP, top);
    a.bind(out);
  }

  // for (element in array index counter max limit): needs four variables of its own.
  void forIn(int depth) {
    // The fixed scripts have at least four variables, so only the random ones can take this way
    // out.
    if (vars() < 4) return simple(depth);
    // The last four variables serve the loop: with six in all, counter is 2, limit 3, element 4
    // and array 5.
    int counter = vars() - 4, limit = vars() - 3, element = vars() - 2, array = vars() - 1;
    int n = rng_.range(1, 4);
    for (int k = 0; k < n; ++k) expr(depth + 1);
    a.opw(ARRAY, static_cast<unsigned>(n));
    a.opw(POP, static_cast<unsigned>(array));
    int exit = a.label(), head = a.label();
    a.op(SLOOP);
    // Bound after SLOOP, so that the jump back repeats LOOP but not the start of the loop.
    a.bind(head);
    size_t at = a.here();
    a.op(LOOP), a.w(static_cast<unsigned>(counter)), a.w(static_cast<unsigned>(limit)), a.w(static_cast<unsigned>(element)),
        a.w(static_cast<unsigned>(array));
    // The instruction is 11 bytes long: the opcode, four variable words and this distance word.
    a.rel(exit, at + 11);
    a.opw(CONCAT_VAR, static_cast<unsigned>(element));
    block(rng_.range(0, 2), depth + 1);
    a.jump(JMP, head);
    a.bind(exit);
  }

  // The counted loop: 0x04 jumps to a 0x40 byte that follows the jump back to the 0x04.
  void counted(int depth) {
    int head = a.label(), end = a.label();
    a.bind(head);
    a.jump(COUNTED, end);
    block(rng_.range(1, 2), depth + 1);
    a.jump(JMP, head);
    a.bind(end);
    a.op(LOOP_END);
  }

  // if (cout == text): the 0x07 test pops one entry whatever its count says.
  void textTest(int depth, int count) {
    int end = a.label();
    if (count == 2) expr(depth + 1);
    a.opText(PUSH_TEXT, phrase());
    size_t at = a.here();
    a.op(CMPS), a.w(static_cast<unsigned>(count));
    // The test carries its own jump distance, so no JFALSE follows it. Its five bytes are the
    // opcode, the count and the distance.
    a.rel(end, at + 5);
    block(rng_.range(1, 2), depth + 1);
    a.bind(end);
  }

  // Has to come last in a body. It also gives labels bound at the end of the last statement an
  // instruction to land on.
  void finish() {
    if (f_.result) {
      expr(1);
      a.op(POP_RESULT);
      a.op(RET_RESULT);
    } else {
      a.op(RET);
    }
  }

  // A break out of a loop: a jump in the middle of a block, which no pattern explains.
  void breakOut() {
    int top = a.label(), end = a.label();
    a.bind(top);
    // The condition is constant, so the loop is left by the jump in its middle. The second
    // simple() and the jump back are never reached when the code runs.
    a.op(PUSH_TRUE);
    a.jump(JFALSE, end);
    simple(2);
    a.jump(JMP, end);
    simple(2);
    a.jump(JMP, top);
    a.bind(end);
  }

  // Every instruction once, straight through.
  void everyInstruction() {
    // Stores to a variable all go to the last one, so there must be at least one; makeUsecode()
    // raises the locals of the fixed scripts to four.
    const int v = vars() - 1;
    // This line computes 2 * (5 - 3) = 4 and the next one 5 - (2 + 3) = 0. A listing that lost the
    // brackets would read as 7 and 6.
    a.b(PUSH_BYTE), a.b(2), a.opw(PUSH_WORD, 5), a.opw(PUSH_WORD, 3), a.op(SUB), a.op(MUL), a.opw(POP, v);
    a.b(PUSH_BYTE), a.b(5), a.b(PUSH_BYTE), a.b(2), a.b(PUSH_BYTE), a.b(3), a.op(ADD), a.op(SUB), a.opw(POP, v);
    a.opw(PUSH_VAR, v), a.b(PUSH_BYTE), a.b(4), a.op(DIV), a.b(PUSH_BYTE), a.b(3), a.op(MOD), a.opw(POP_FLAG, 12);
    a.op(PUSH_TRUE), a.op(PUSH_FALSE), a.op(AND), a.op(PUSH_REF), a.op(OR), a.op(NOT), a.op(POP_EVENT);
    a.op(PUSH_EVENT), a.b(PUSH_BYTE), a.b(1), a.op(TEST_EQ), a.op(POP_RESULT);
    // TEST_EQ is left out because the event test above already uses it.
    const uint8_t tests[] = {TEST_GT, TEST_LT, TEST_GE, TEST_LE, TEST_NE, TEST_IN, ARRAYADD};
    for (uint8_t t : tests) a.opw(PUSH_VAR, v), a.opw(PUSH_FLAG, 7), a.op(t), a.opw(POP, v);
    a.b(PUSH_BYTE), a.b(3), a.b(PUSH_BYTE), a.b(2), a.b(PUSH_BYTE), a.b(1), a.opw(ARRAY, 3), a.opw(POP, v);
    a.opw(ARRAY, 0), a.opw(POP, v);
    a.b(PUSH_BYTE), a.b(9), a.b(PUSH_BYTE), a.b(0), a.opw(PUT, v);
    a.b(PUSH_BYTE), a.b(0), a.opw(GET, v), a.opw(POP, v);
    a.opText(PUSH_TEXT, SPECIAL_TEXTS[0]), a.opw(POP, v);
    a.opText(CONCAT_TEXT, SPECIAL_TEXTS[1]);
    a.opText(CONCAT_TEXT, SPECIAL_TEXTS[3]);
    a.opw(CONCAT_VAR, v), a.op(SAY);
    a.opw(PUSH_WORD, 0xFFFF), a.opw(POP, v);
    // Depth 2 puts the arguments at the depth limit, so each is a single push. The POP takes the
    // result off the stack; the call without a result has none.
    callExternal(EXTERNALS[0], 2), a.opw(POP, v);  // callis
    callExternal(EXTERNALS[1], 2);                 // calli
    callExternal(EXTERNALS[15], 2), a.opw(POP, v); // an external without a name
  }

 private:
  Rng& rng_;
  const std::vector<UsecodeFunction>& all_;
  const UsecodeFunction& f_;
  bool texts_;
};

const char* const PARAM_NAMES[] = {"item", "who", "qty", "idx", "answer", "count", "msg", "list", "elem", "total",
                                   "spot", "mood"};

// Settles all signatures before any body is written. Shape functions take one argument and NPC
// functions none, and neither kind has a result, so functions with a result are found only among
// the scripts.
std::vector<UsecodeFunction> plan(const std::vector<int>& shapes, const std::vector<int>& npcs, int count, Rng& r) {
  std::vector<UsecodeFunction> fs;
  for (int s : shapes) fs.push_back({static_cast<uint16_t>(s), 1, r.range(0, 3), false, "", {}});
  for (int n : npcs) fs.push_back({static_cast<uint16_t>(0x400 + n), 0, r.range(1, 5), false, "", {}});
  // The script functions: the showcase ones first, then general ones.
  uint16_t id = FUNC_TOWN_EGG;
  // Adds nothing if the shape and NPC functions already reach count. The random steps leave gaps
  // in the script numbers.
  while (static_cast<int>(fs.size()) < count) {
    bool result = r.chance(35);
    fs.push_back({id, r.range(0, 3), r.range(0, 6), result, "", {}});
    id = static_cast<uint16_t>(id + r.range(1, 3));
  }
  // Has to precede the naming, which goes by position, and makeUsecode(), which finds the fixed
  // scripts by their place in ascending order.
  std::sort(fs.begin(), fs.end(), [](const UsecodeFunction& a, const UsecodeFunction& b) { return a.id < b.id; });
  // Names for some of them, with parameter and local names (sometimes fewer than there are).
  for (size_t k = 0; k < fs.size(); ++k) {
    UsecodeFunction& f = fs[k];
    if (k % 3 == 2) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, f.id < 0x400 ? "shape_%03X" : f.id < 0x600 ? "npc_%03X" : "script_%04X", f.id);
    f.name = buf;
    // One name short where k % 4 is 1. Without variables that makes -1, and the loop below adds
    // nothing.
    int named = f.args + f.locals - (k % 4 == 1 ? 1 : 0);
    // Starting at k gives neighbours different names: function 4 with three variables gets answer,
    // count and msg.
    for (int v = 0; v < named; ++v) f.params.push_back(PARAM_NAMES[(k + static_cast<size_t>(v)) % 12]);
  }
  return fs;
}

// The fixed scripts: each shows one pattern on its own, so that a listing of it is easy to read.
void showcaseBody(Gen& g, int which) {
  switch (which) {
    case 0: g.everyInstruction(); break;
    case 1: g.ifThen(0), g.ifElse(0), g.ifElse(0, true); break;
    case 2: g.whileLoop(0), g.forIn(0); break;
    case 3: g.counted(0), g.textTest(0, 1), g.textTest(0, 2); break;
    case 4: g.breakOut(); break;
    default: break;
  }
}

}  // namespace

// The result depends on the order of the random draws as well as on the seed: one draw added or
// moved changes what is generated after it.
Usecode makeUsecode(const std::vector<int>& shapeFunctions, const std::vector<int>& npcFunctions, int count, uint64_t seed) {
  Rng r(seed * 101 + 5);
  Usecode u;
  u.functions = plan(shapeFunctions, npcFunctions, count, r);
  int showcase = 0;
  for (size_t k = 0; k < u.functions.size(); ++k) {
    UsecodeFunction& f = u.functions[k];
    // As the numbers ascend, these are the first five functions from FUNC_TOWN_EGG up. With fewer
    // script functions, the later patterns are missing.
    bool fixed = f.id >= FUNC_TOWN_EGG && showcase < 5;
    // Has to happen before the Gen and record() read the count. Names were handed out in plan(),
    // so variables added here have none.
    if (fixed) f.locals = std::max(f.locals, 4);  // the showcase needs variables of its own
    bool withDoWhile = !fixed && k % 5 == 3;
    // Gen keeps a reference to fr, so the draws made here and those inside the body come from one
    // sequence.
    Rng fr = r.fork(f.id);
    Gen g(fr, u.functions, k, !withDoWhile);
    if (fixed) {
      showcaseBody(g, showcase++);
    } else if (withDoWhile) {
      // Stands first in the body, so that no code comes before the loop.
      g.doWhile(0);
      g.block(fr.range(0, 3), 0);
    } else {
      if (f.id < 0x400 && fr.chance(70)) g.ifThen(0);  // shape functions answer a click
      g.block(fr.range(1, 5), 0);
    }
    g.finish();
    Bytes rec = g.a.record(f.id, f.args, f.locals);
    // Records follow each other without an index; the size word in each leads to the next.
    u.file.insert(u.file.end(), rec.begin(), rec.end());
  }
  return u;
}

// Needs at least one function, because the last FUNCTIONS section borrows the number of the first.
std::string externalDat(const Usecode& u, const std::string& identity, const std::string& otherIdentity) {
  std::string s;
  auto line = [&](const std::string& l) { s += l + "\r\n"; };
  char buf[64];
  line("; Names for the usecode of the Tarvelin demo world.");
  line("; Sections belong to one game: their header ends with the game's identity.");
  line("");
  line("** EXTERNALS " + identity);
  line("; number and name of each built-in function");
  for (const External& e : EXTERNALS) {
    if (!e.name) continue;
    // Odd numbers get lower case digits and even ones upper case, so a reader must take both: 0x4F
    // becomes 004f and 0x2C becomes 002C.
    std::snprintf(buf, sizeof buf, (e.id % 2) ? "%04x " : "%04X ", e.id);
    line(buf + std::string(e.name));
  }
  line("**");
  line("");
  line("** NOTES " + identity);
  line("a section of another kind opens nothing");
  line("**");
  line("");
  line("** FUNCTIONS " + identity);
  for (const UsecodeFunction& f : u.functions) {
    if (f.name.empty()) continue;
    std::snprintf(buf, sizeof buf, "%04X ", f.id);
    std::string l = buf + f.name;
    for (const std::string& p : f.params) l += " " + p;
    line(l);
  }
  line("**");
  line("");
  line("** CONSTANTS " + identity);
  // Stands before the first line in angle brackets, so it belongs to no group.
  line("#define STRAY_VALUE 99");
  line("<event>");
  line("#define EV_SCRIPT 0");
  line("#define EV_CLICK 1");
  line("#define EV_NEAR 0x02");
  line("#define EV_HATCH 3");
  line("<item>");
  line("#define DOOR_SHAPE 180");
  line("#define CHEST_SHAPE 0xB5");
  line("<qty>");
  line("#define NONE_LEFT 0");
  line("#define A_DOZEN 12");
  // A group without entries: the next group starts at once.
  line("<spare>");
  line("<*>");
  line("#define NOBODY -1");
  line("#define TEN 10");
  line("#define FULL_MASK 0x1F");
  line("**");
  line("");
  // The numbers here and in the FUNCTIONS section below are also used by the sections for
  // identity, so a reader that ignores the header ends up with the wrong names.
  line("** EXTERNALS " + otherIdentity);
  line("0000 wrong_game_random");
  line("0001 wrong_game_script");
  line("**");
  line("** FUNCTIONS " + otherIdentity);
  std::snprintf(buf, sizeof buf, "%04X wrong_game_function a b c", u.functions.front().id);
  line(buf);
  line("**");
  line("** CONSTANTS " + otherIdentity);
  line("<*>");
  line("#define WRONG_GAME 1");
  line("**");
  return s;
}

}  // namespace mkworld
