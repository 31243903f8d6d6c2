// The decompiler: runs the bytecode of one function on a stack of expression texts and turns its
// jump patterns into nested blocks of C-like text.
//
// All blocks of a function share the decoding position and the expression stack, so an entry
// pushed in one block can be written out by a nested block, and a nested block leaves the
// position where it stopped. Blocks nest by recursion; the depth, the number of decoding steps
// and the text produced are bounded, so that hostile code ends decoding with a failed check
// instead of exhausting the stack, the time or the memory.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <array>
#include <string_view>

#include "shell/Asserts.h"
#include "usecode/useFile.h"

namespace {
constexpr int STACK_SIZE = 64;
constexpr size_t MAX_INDENT = 30;
constexpr size_t MAX_HEAD = 255;  // a statement head is a short text
constexpr int MAX_DEPTH = 256;
constexpr uint64_t MAX_STEPS = 1u << 20;  // instructions decoded, rewinds included
constexpr uint64_t MAX_TEXT = 128u << 20;
constexpr char BRACE_MARK = '{';
constexpr const char* CRLF = "\r\n";
constexpr const char* UNMATCHED_JUMP = "@@@JMP@@@";

// Binding levels of the expression stack, tightest first.
enum : int16_t { LVL_ATOM = 0, LVL_NEGATION = 1, LVL_PRODUCT = 2, LVL_SUM = 3, LVL_COMPARISON = 4 };

enum : uint8_t {
  OP_LOOP = 0x02,
  OP_LOOP04 = 0x04,
  OP_JFALSE = 0x05,
  OP_JMP = 0x06,
  OP_CMPS = 0x07,
  OP_ADD = 0x09,
  OP_SUB = 0x0A,
  OP_DIV = 0x0B,
  OP_MUL = 0x0C,
  OP_MOD = 0x0D,
  OP_AND = 0x0E,
  OP_OR = 0x0F,
  OP_NOT = 0x10,
  OP_POP = 0x12,
  OP_PUSH_TRUE = 0x13,
  OP_PUSH_FALSE = 0x14,
  OP_GT = 0x16,
  OP_LT = 0x17,
  OP_GE = 0x18,
  OP_LE = 0x19,
  OP_NE = 0x1A,
  OP_CONCAT_TEXT = 0x1C,
  OP_PUSH_TEXT = 0x1D,
  OP_ARRAY = 0x1E,
  OP_PUSH_IMM = 0x1F,
  OP_PUSH_VAR = 0x21,
  OP_EQ = 0x22,
  OP_CALL_LINK = 0x24,
  OP_RET = 0x25,
  OP_GET = 0x26,
  OP_ABORT2 = 0x2C,
  OP_POP_RESULT = 0x2D,
  OP_SLOOP = 0x2E,
  OP_CONCAT_VAR = 0x2F,
  OP_IN = 0x30,
  OP_SAY = 0x33,
  OP_CALLIS = 0x38,
  OP_CALLI = 0x39,
  OP_PUSH_REF = 0x3E,
  OP_ABORT = 0x3F,
  OP_LOOP04_END = 0x40,
  OP_PUSH_FLAG = 0x42,
  OP_POP_FLAG = 0x43,
  OP_PUSH_BYTE = 0x44,
  OP_PUT = 0x46,
  OP_CALL = 0x47,
  OP_PUSH_EVENT = 0x48,
  OP_ARRAYADD = 0x4A,
  OP_POP_EVENT = 0x4B,
};
constexpr uint32_t JUMP_LENGTH = 3;   // a 0x05 or 0x06 with its word

const char* operatorText(uint8_t op) {
  switch (op) {
    case OP_ADD: return " + ";
    case OP_SUB: return " - ";
    case OP_OR: return " || ";
    case OP_DIV: return " / ";
    case OP_MUL: return " * ";
    case OP_MOD: return " % ";
    case OP_AND: return " && ";
    case OP_GT: return " > ";
    case OP_LT: return " < ";
    case OP_GE: return " >= ";
    case OP_LE: return " <= ";
    case OP_NE: return " != ";
    case OP_EQ: return " == ";
    case OP_IN: return " in ";
    case OP_ARRAYADD: return " << ";
    default: return "";
  }
}

std::string paren(const std::string& s) { return "(" + s + ")"; }

// One block of the text: a then-part, a loop body, the function's body.
struct Block {
  uint32_t size = 0;      // the offset where the block ends; the else rule moves it
  uint32_t startofs = 0;  // where the block began
  int decal = 0;          // nesting level
  std::string line;       // CR LF and the block's indentation
  std::string result;     // the statements; starts with the brace mark when there are several
  std::string ifelse;     // the then-part and its else keyword, once the else part has begun
  uint32_t elseStart = 0;  // where the else part begins, once it has
};

class Decompiler {
 public:
  Decompiler(TUseFile& u, const TParamNames& names)
      : u_(u), code_(u.CodeSeg), data_(u.DataSeg), paramNames(names.names), paramCount(names.count) {}
  std::string text();

 private:
  std::string sub_disasm(int decal, uint32_t size);
  bool step(Block& b);
  void finishBlock(Block& b);
  std::string local(uint32_t ref) const;

  // The expression stack
  bool need(int n);
  bool push(std::string s, int16_t level);
  std::string pop();
  bool stack_cat(int ref, const char* sep, std::string& joined);
  void binary(uint8_t op, int16_t level);
  void compare(uint8_t op);
  void negate();
  void call(Block& b, uint16_t callee);
  std::string quotedText(uint16_t at);

  // Statements
  void putMark(Block& b);
  // Appends the parts as one piece of text: all of it or, past the bound on the text, none.
  template <class... Parts>
  void append(Block& b, const Parts&... parts) {
    if (charge((std::string_view(parts).size() + ...))) (b.result.append(std::string_view(parts)), ...);
  }
  void statement(Block& b, const std::string& s);
  void flushStack(Block& b);

  // Control flow
  void arrayLoop(Block& b, const TInstruction& ins);
  void loop04(Block& b, const TInstruction& ins);
  void textTest(Block& b, const TInstruction& ins);
  bool conditional(Block& b, const TInstruction& ins);
  void doWhile(Block& b, uint32_t jumpAt);
  void jump(Block& b, const TInstruction& ins);

  int byteAt(uint32_t at) const { return at < code_.size() ? code_[at] : -1; }
  bool wordAt(uint32_t at, uint16_t& w) const {
    if (at + 2 > code_.size()) return false;
    w = static_cast<uint16_t>(code_[at] | code_[at + 1] << 8);
    return true;
  }
  bool charge(size_t n);
  void fault(TCheckSite where = TCheckSite::current());

  TUseFile& u_;
  const std::vector<uint8_t>& code_;
  const std::vector<uint8_t>& data_;
  std::array<std::string, STACK_SIZE> stack;
  std::array<int16_t, STACK_SIZE> stackp{};
  int stknb = 0;
  uint32_t offset = 0;
  uint16_t dataofs = 0;
  std::vector<std::string> paramNames;
  int paramCount = 0;

  bool stopped_ = false;
  int depth_ = 0;
  uint64_t steps_ = 0;
  uint64_t produced_ = 0;
};

void Decompiler::fault(TCheckSite where) {
  if (!stopped_) Assert(false, where);
  stopped_ = true;
}

bool Decompiler::charge(size_t n) {
  produced_ += n;
  if (produced_ <= MAX_TEXT) return true;
  fault();
  return false;
}

std::string Decompiler::local(uint32_t ref) const {
  const uint32_t a = u_.CodeHdr.args;
  const bool isArg = ref < a;
  const uint32_t k = isArg ? a - 1 - ref : ref;
  if (k < static_cast<uint32_t>(paramCount)) return paramNames[k];
  constexpr uint32_t LETTERS = 26;
  if (isArg || k < LETTERS) return std::string(1, static_cast<char>('A' + k));
  return {static_cast<char>('A' - 1 + k / LETTERS), static_cast<char>('A' + k % LETTERS)};
}

// ---------------------------------------------------------------------------------------------
// The expression stack

bool Decompiler::need(int n) {
  if (stknb >= n) return true;
  fault();  // a pop from an empty stack
  return false;
}

bool Decompiler::push(std::string s, int16_t level) {
  if (stknb >= STACK_SIZE) {
    fault();  // more entries than the stack holds
    return false;
  }
  if (!charge(s.size())) return false;
  stack[stknb] = std::move(s);
  stackp[stknb] = level;
  ++stknb;
  return true;
}

std::string Decompiler::pop() {
  --stknb;
  return std::move(stack[stknb]);
}

// Joins the top ref entries, the top one first.
bool Decompiler::stack_cat(int ref, const char* sep, std::string& joined) {
  joined.clear();
  if (ref == 0) return true;
  if (!need(ref)) return false;
  joined = pop();
  TryFindGlobalConstant(joined);
  for (int k = 1; k < ref; ++k) {
    std::string e = pop();
    TryFindGlobalConstant(e);
    joined += sep + e;
  }
  return charge(joined.size());
}

// The operators whose right operand changes the result when regrouped: a - (b + c) is not
// a - b + c, nor a / (b * c) a / b * c.
bool rightGroupingCounts(uint8_t op) { return op == OP_SUB || op == OP_DIV || op == OP_MUL || op == OP_MOD; }

void Decompiler::binary(uint8_t op, int16_t level) {
  if (!need(2)) return;
  const int16_t rightLevel = stackp[stknb - 1];
  std::string right = pop();
  std::string& left = stack[stknb - 1];
  if (stackp[stknb - 1] > level) left = paren(left);
  if (rightLevel > level || (rightLevel == level && rightGroupingCounts(op))) right = paren(right);
  left += operatorText(op) + right;
  stackp[stknb - 1] = level;
  charge(left.size());
}

void Decompiler::compare(uint8_t op) {
  if (!need(2)) return;
  std::string right = pop();
  std::string& left = stack[stknb - 1];
  TryFindConstant(left, right);
  left += operatorText(op) + right;
  stackp[stknb - 1] = LVL_COMPARISON;
  charge(left.size());
}

void Decompiler::negate() {
  if (!need(1)) return;
  std::string& top = stack[stknb - 1];
  if (stackp[stknb - 1] > LVL_NEGATION) top = paren(top);
  top.insert(0, 1, '!');
  stackp[stknb - 1] = LVL_NEGATION;
  charge(top.size());
}

void Decompiler::call(Block& b, uint16_t callee) {
  int hasRes = 0;
  const uint16_t n = u_.getNbArg(callee, hasRes);
  std::string list;
  if (!stack_cat(n, ", ", list)) return;
  std::string text = findfunction(callee) + "(" + list + ")";
  if (hasRes == 1)
    push(std::move(text), LVL_ATOM);
  else
    statement(b, text + ";");
}

// The text at data offset `at`, quoted. Texts are expected in data-segment order, each used once.
std::string Decompiler::quotedText(uint16_t at) {
  Assert(at == dataofs);
  std::string s = "\"";
  uint32_t p = at;
  for (; p < data_.size() && data_[p] != 0; ++p) appendAsciichar(s, data_[p]);
  dataofs = static_cast<uint16_t>(p + 1);
  s += '"';
  return s;
}

// ---------------------------------------------------------------------------------------------
// Statements

void Decompiler::putMark(Block& b) {
  if (!b.result.empty() && b.result.front() != BRACE_MARK) b.result.insert(0, 1, BRACE_MARK);
}

void Decompiler::statement(Block& b, const std::string& s) {
  putMark(b);
  append(b, b.line, s);
}

void Decompiler::flushStack(Block& b) {
  for (int i = 0; i < stknb; ++i) {
    statement(b, stack[i] + ";");
    stack[i].clear();
  }
  stknb = 0;
}

// ---------------------------------------------------------------------------------------------
// Blocks

std::string Decompiler::sub_disasm(int decal, uint32_t size) {
  if (depth_ >= MAX_DEPTH) {
    fault();  // nesting deeper than any real function
    return {};
  }
  ++depth_;
  Block b;
  b.startofs = offset;
  b.decal = decal + 1;
  b.size = size;
  b.line = CRLF + std::string(std::min<size_t>(2 * static_cast<size_t>(b.decal), MAX_INDENT), ' ');
  while (!stopped_ && offset < b.size && step(b)) {
  }
  finishBlock(b);
  --depth_;
  return std::move(b.result);
}

void Decompiler::finishBlock(Block& b) {
  flushStack(b);
  // The enclosing block's indentation: the line without its last two blanks.
  if (!b.result.empty() && b.result.front() == BRACE_MARK)
    append(b, std::string_view(b.line).substr(0, b.line.size() - 2), "}");
  if (!b.ifelse.empty()) {
    b.ifelse += b.result;
    b.result = std::move(b.ifelse);
  }
}

// Handles the instruction at the decoding position. False when the block ends at once.
bool Decompiler::step(Block& b) {
  if (offset >= code_.size()) {
    fault();  // the block runs past the end of the code: a jump outside it
    return false;
  }
  if (++steps_ > MAX_STEPS) {
    fault();
    return false;
  }
  TInstruction ins;
  if (!decodeInstruction(code_, offset, ins)) {
    fault();  // operands past the end of the code
    return false;
  }
  offset = ins.after();
  const uint16_t* w = ins.w;
  switch (ins.op) {
    case OP_LOOP: arrayLoop(b, ins); break;
    case OP_LOOP04: loop04(b, ins); break;
    case OP_JFALSE: return conditional(b, ins);
    case OP_JMP: jump(b, ins); break;
    case OP_CMPS: textTest(b, ins); break;
    case OP_SLOOP: break;  // stands before a 0x02, which does the work
    case OP_ADD:
    case OP_SUB:
    case OP_OR: binary(ins.op, LVL_SUM); break;
    case OP_DIV:
    case OP_MUL:
    case OP_MOD:
    case OP_AND: binary(ins.op, LVL_PRODUCT); break;
    case OP_NOT: negate(); break;
    case OP_GT:
    case OP_LT:
    case OP_GE:
    case OP_LE:
    case OP_NE:
    case OP_EQ:
    case OP_IN:
    case OP_ARRAYADD: compare(ins.op); break;
    case OP_GET:
      if (need(1)) {
        std::string& top = stack[stknb - 1];
        top = local(w[0]) + "[" + top + "]";
        stackp[stknb - 1] = LVL_ATOM;
      }
      break;
    case OP_PUSH_TEXT: push(quotedText(w[0]), LVL_ATOM); break;
    case OP_PUSH_IMM: push(std::to_string(static_cast<int16_t>(w[0])), LVL_ATOM); break;
    case OP_PUSH_BYTE: push(std::to_string(ins.b), LVL_ATOM); break;
    case OP_PUSH_VAR: push(local(w[0]), LVL_ATOM); break;
    case OP_PUSH_FLAG: push("flag[" + std::to_string(static_cast<int16_t>(w[0])) + "]", LVL_ATOM); break;
    case OP_PUSH_TRUE: push("TRUE", LVL_ATOM); break;
    case OP_PUSH_FALSE: push("FALSE", LVL_ATOM); break;
    case OP_PUSH_REF: push("ref", LVL_ATOM); break;
    case OP_PUSH_EVENT: push("event", LVL_ATOM); break;
    case OP_ARRAY: {
      std::string list;
      if (stack_cat(w[0], ",", list)) push("{" + list + "}", LVL_ATOM);
      break;
    }
    case OP_CALL_LINK:
      if (w[0] >= u_.CodeLink.size()) {
        fault();  // a link index beyond the table
        return false;
      }
      call(b, u_.CodeLink[w[0]]);
      break;
    case OP_CALL: call(b, w[0]); break;
    case OP_CALLIS:
    case OP_CALLI: {
      std::string list;
      if (!stack_cat(ins.b, ", ", list)) break;
      std::string text = findexternal(w[0]) + "(" + list + ")";
      if (ins.op == OP_CALLIS)
        push(std::move(text), LVL_ATOM);
      else
        statement(b, text + ";");
      break;
    }
    case OP_POP:
      if (need(1)) {
        std::string value = pop();
        TryFindGlobalConstant(value);
        statement(b, local(w[0]) + " = " + value + ";");
      }
      break;
    case OP_POP_FLAG:
      if (need(1)) statement(b, "flag[" + std::to_string(static_cast<int16_t>(w[0])) + "] = " + pop() + ";");
      break;
    case OP_PUT:
      if (need(2)) {
        std::string index = pop();
        std::string value = pop();
        statement(b, local(w[0]) + "[" + index + "] = " + value + ";");
      }
      break;
    case OP_POP_RESULT:
      if (need(1)) statement(b, "result = " + pop() + ";");
      break;
    case OP_POP_EVENT:
      if (need(1)) statement(b, "event = " + pop() + ";");
      break;
    case OP_RET:
      if (ins.after() != code_.size()) statement(b, "return;");
      break;
    case OP_RET_RESULT: statement(b, "return result;"); break;
    case OP_SAY: statement(b, "cout::say();"); break;
    case OP_ABORT2: statement(b, "halt(0);"); break;
    case OP_ABORT: statement(b, "halt(1);"); break;
    // Output to the conversation continues the statement before it: no brace mark.
    case OP_CONCAT_TEXT: append(b, b.line, "cout << ", quotedText(w[0]), ";"); break;
    case OP_CONCAT_VAR: append(b, b.line, "cout << ", local(w[0]), ";"); break;
    default: break;  // not an instruction of the decompiler: skipped
  }
  return !stopped_;
}

// ---------------------------------------------------------------------------------------------
// Control flow

void Decompiler::arrayLoop(Block& b, const TInstruction& ins) {
  const uint16_t* w = ins.w;
  std::string head = "for (" + local(w[2]) + " in " + local(w[3]) + " index " + local(w[0]) + " max " + local(w[1]) + ") ";
  if (head.size() > MAX_HEAD) head.resize(MAX_HEAD);
  statement(b, head);
  append(b, sub_disasm(b.decal, ins.target()));
}

// The loop written "loop ": its body ends with a jump back to the 0x04 and a 0x40 byte.
void Decompiler::loop04(Block& b, const TInstruction& ins) {
  putMark(b);
  const uint16_t end = ins.target();
  const uint16_t jumpBack = static_cast<uint16_t>(end - JUMP_LENGTH);
  // One check for the whole frame of the loop: a loop that misses several parts of it is still
  // one fault.
  uint16_t back = 0;
  const bool jumpsBack = end >= JUMP_LENGTH && byteAt(jumpBack) == OP_JMP && wordAt(jumpBack + 1, back) &&
                         static_cast<uint16_t>(end + back) == ins.at;
  Assert(byteAt(end) == OP_LOOP04_END && jumpsBack);
  append(b, b.line, "loop ");
  append(b, sub_disasm(b.decal, jumpBack));
  offset += JUMP_LENGTH + 1;
}

void Decompiler::textTest(Block& b, const TInstruction& ins) {
  putMark(b);
  const uint16_t end = ins.target();
  // Only one entry is tested, whatever the count says.
  if (!need(1)) return;
  append(b, b.line, "if (cout == ", pop());
  append(b, ") ", sub_disasm(b.decal, end));
}

bool Decompiler::conditional(Block& b, const TInstruction& ins) {
  const uint32_t after = ins.after();
  uint16_t back = 0;
  const bool doWhileEnd = ins.w[0] == JUMP_LENGTH && byteAt(after) == OP_JMP && wordAt(after + 1, back) &&
                          static_cast<int16_t>(back) < 0;
  if (doWhileEnd && after == b.size) {
    // The end of a do-while body: its condition was taken when the loop was found.
    if (need(1)) pop();
    return false;
  }
  if (doWhileEnd) {
    doWhile(b, after);
    return !stopped_;
  }
  putMark(b);
  const uint16_t target = ins.target();
  if (!need(1)) return false;
  const std::string cond = pop();
  // A while: the guarded code ends with a jump back to where the condition began in this block.
  bool isWhile = false;
  uint16_t w = 0;
  if (target >= JUMP_LENGTH && byteAt(target - JUMP_LENGTH) == OP_JMP && wordAt(target - JUMP_LENGTH + 1, w)) {
    const uint16_t to = static_cast<uint16_t>(target + w);
    isWhile = to < ins.at && to >= b.startofs;
  }
  append(b, b.line, isWhile ? "while (" : "if (", cond);
  append(b, ") ", sub_disasm(b.decal, target));
  return true;
}

// A do-while whose condition has just been computed: the code before the loop is decoded again
// on its own, then the body from the loop start to the jump back.
void Decompiler::doWhile(Block& b, uint32_t jumpAt) {
  if (!need(1)) return;
  const std::string cond = pop();
  b.result.clear();
  uint16_t back = 0;
  wordAt(jumpAt + 1, back);
  const uint16_t loopStart = static_cast<uint16_t>(jumpAt + JUMP_LENGTH + back);

  // A loop in an open else part is decoded again from the else part's first statement; from the
  // block's start the rewind would meet the else jump again and open the else part once more.
  const bool inElse = !b.ifelse.empty() && loopStart >= b.elseStart;
  offset = inElse ? b.elseStart : b.startofs;
  std::string before = sub_disasm(b.decal - 1, loopStart);
  if (!before.empty()) {
    if (before.front() != BRACE_MARK)
      before.insert(0, 1, BRACE_MARK);
    else  // drop its closing brace so that the loop can follow
      before.resize(before.size() - std::min(before.size(), b.line.size() - 1));
  }
  b.result = std::move(before);
  if (stopped_) return;
  statement(b, "do ");

  offset = loopStart;
  const std::string body = sub_disasm(b.decal, jumpAt);
  append(b, body);
  if (stopped_) return;
  const bool braced = !body.empty() && body.front() == BRACE_MARK;
  if (braced)
    append(b, " while (", cond, ");");
  else
    append(b, b.line, "while (", cond, ");");
  offset = jumpAt + JUMP_LENGTH;
}

void Decompiler::jump(Block& b, const TInstruction& ins) {
  const uint16_t target = ins.target();
  if (ins.after() != b.size || b.decal <= 1 || !b.ifelse.empty()) {
    append(b, UNMATCHED_JUMP);
    return;
  }
  // A jump back (the end of a while or array loop body) needs no text; a jump forward past the
  // block's end skips an else part, which this block goes on to decode.
  if (static_cast<int16_t>(target) <= static_cast<int32_t>(b.size)) return;
  b.elseStart = b.size;
  b.size = target;
  flushStack(b);
  const bool braced = !b.result.empty() && b.result.front() == BRACE_MARK;
  append(b, std::string_view(b.line).substr(0, b.line.size() - 2), braced ? "} else " : "else ");
  b.ifelse = std::move(b.result);
  b.result.clear();
}

// ---------------------------------------------------------------------------------------------

std::string Decompiler::text() {
  const TCodeHeader& h = u_.CodeHdr;

  std::string params;
  for (uint32_t k = h.args; k >= 1; --k) params += ", value " + local(k - 1);
  if (!params.empty()) params.erase(0, 2);
  const bool returnsValue = !code_.empty() && code_.back() == OP_RET_RESULT;
  std::string out = std::string(returnsValue ? "value " : "void ") + findfunction(u_.Header.funcID) + "(" + params + ") {";

  if (h.locals > 0) {
    std::string names;
    for (uint32_t i = 0; i < h.locals; ++i) names += (i ? ", " : "") + local(h.args + i);
    out += CRLF;
    out += "  value " + names + ";";
  }

  offset = 0;
  const std::string body = sub_disasm(0, static_cast<uint32_t>(code_.size()));
  if (!body.empty() && body.front() == BRACE_MARK) {
    out.append(body, 1);
  } else {
    out += body;
    out += CRLF;
    out += "}";
  }
  out += CRLF;
  out += CRLF;
  return out;
}
}  // namespace

TParamNames TUseFile::paramNames() const {
  TParamNames names;
  try {
    loadParams(Header.funcID, names.count, names.names);
  } catch (...) {
    names.failure = std::current_exception();
  }
  return names;
}

TUseText TUseFile::decompiled(const TParamNames& names) {
  TUseText decompiled;
  if (names.failure) {
    decompiled.failure = names.failure;
    return decompiled;
  }
  TKeepChecks keep(decompiled.checks);
  try {
    decompiled.text = Decompiler(*this, names).text();
  } catch (...) {
    decompiled.failure = std::current_exception();
  }
  return decompiled;
}
