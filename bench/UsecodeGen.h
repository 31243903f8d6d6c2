#pragma once
// Large USECODE files for the benchmarks, generated the way the game's compiler emits code:
// functions of mixed statements, conditions, loops, calls and texts in which every value pushed is
// taken again, every call passes the callee's own number of arguments and takes a result only
// from a function that returns one, and a function that returns a result sets it first.
//
// A damaged variant keeps the faults of hand-patched code apart: its calls push one argument
// whatever the callee takes and always take a result, so the decompiler meets pops from an empty
// stack and ends those functions early with a failed check.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "usecode/UsecodeBuilder.h"

namespace UsecodeGen {

inline constexpr uint16_t FIRST_ID = 0x0100;
inline constexpr size_t CODE_TARGET = 1000;  // bytes of code per function, roughly

enum : uint8_t {
  OP_ADD = 0x09, OP_SUB = 0x0A, OP_MUL = 0x0C, OP_GT = 0x16, OP_NE = 0x1A, OP_EQ = 0x22,
  OP_CONCAT_TEXT = 0x1C, OP_PUSH_TEXT = 0x1D, OP_CALL_LINK = 0x24, OP_RET = 0x25,
  OP_POP_RESULT = 0x2D, OP_SLOOP = 0x2E, OP_LOOP = 0x02, OP_RET_RESULT = 0x32, OP_SAY = 0x33,
  OP_CALLIS = 0x38, OP_PUSH_FLAG = 0x42, OP_POP_FLAG = 0x43,
};

// What a caller must know of a function: its arguments and whether it returns a result.
struct Signature {
  uint16_t args = 0;
  bool result = false;
};

class FunctionMaker {
 public:
  FunctionMaker(std::mt19937& rng, uint16_t id, const std::vector<Signature>& all, bool damaged)
      : rng_(rng), all_(all), damaged_(damaged) {
    const Signature& own = all_[id - FIRST_ID];
    f_.id = id;
    f_.args = own.args;
    f_.locals = static_cast<uint16_t>(pick(2, 8));
    const int n = static_cast<int>(all_.size());
    f_.links = {static_cast<uint16_t>(FIRST_ID + pick(0, n - 1)), static_cast<uint16_t>(FIRST_ID + pick(0, n - 1))};
  }

  UFunc make() {
    while (a_.size() < CODE_TARGET) block(0);
    if (all_[f_.id - FIRST_ID].result) {
      expression();
      a_.op(OP_POP_RESULT).op(OP_RET_RESULT);
    } else {
      a_.op(OP_RET);
    }
    f_.code = a_.code();
    return f_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint16_t var() { return static_cast<uint16_t>(pick(0, f_.args + f_.locals - 1)); }
  std::string label() { return std::to_string(labels_++); }

  void text() {
    std::string s = "Thou art number ";
    s += std::to_string(pick(0, 99999));
    s += ", friend.";
    const auto at = static_cast<uint16_t>(f_.data.size());
    f_.data.insert(f_.data.end(), s.begin(), s.end());
    f_.data.push_back(0);
    if (pick(0, 1))
      a_.op(OP_CONCAT_TEXT).w(at).op(OP_SAY);
    else
      a_.op(OP_PUSH_TEXT).w(at).popv(var());
  }

  void value() {
    if (pick(0, 1))
      a_.pushv(var());
    else
      a_.pushi(static_cast<uint16_t>(pick(0, 300)));
  }

  void expression() {
    a_.pushv(var()).pushi(static_cast<uint16_t>(pick(0, 300)));
    static constexpr uint8_t ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_GT, OP_EQ, OP_NE};
    a_.op(ops[pick(0, 5)]);
  }

  // A call of one of the two linked functions with its own arguments; its result, if any, goes
  // into a variable or the function's result.
  void call() {
    const auto link = static_cast<uint16_t>(pick(0, 1));
    const Signature& callee = all_[f_.links[link] - FIRST_ID];
    const int args = damaged_ ? 1 : callee.args;
    for (int k = 0; k < args; ++k) value();
    a_.op(OP_CALL_LINK).w(link);
    if (damaged_) {
      a_.op(OP_POP_RESULT);
    } else if (callee.result) {
      if (pick(0, 1))
        a_.popv(var());
      else
        a_.op(OP_POP_RESULT);
    }
  }

  void statement() {
    switch (pick(0, 4)) {
      case 0: expression(); a_.popv(var()); break;
      case 1:
        a_.pushi(1).pushv(var()).op(OP_CALLIS).w(static_cast<uint16_t>(pick(0, 0x90))).b(2).popv(var());
        break;
      case 2: call(); break;
      case 3: text(); break;
      default:
        a_.op(OP_PUSH_FLAG).w(static_cast<uint16_t>(pick(0, 500))).op(OP_POP_FLAG).w(static_cast<uint16_t>(pick(0, 500)));
        break;
    }
  }

  void block(int depth) {
    const int kind = depth > 3 ? 0 : pick(0, 6);
    const std::string a = label(), b = label();
    switch (kind) {
      case 1:  // if
        expression();
        a_.jfalse(a);
        body(depth);
        a_.label(a);
        break;
      case 2:  // if with else
        expression();
        a_.jfalse(a);
        body(depth);
        a_.jmp(b).label(a);
        body(depth);
        a_.label(b);
        break;
      case 3:  // while
        a_.label(a);
        expression();
        a_.jfalse(b);
        body(depth);
        a_.jmp(a).label(b);
        break;
      case 4:  // array loop
        a_.op(OP_SLOOP).label(a).op(OP_LOOP).w(var()).w(var()).w(var()).w(var()).rel(b);
        body(depth);
        a_.jmp(a).label(b);
        break;
      default: statement(); break;
    }
  }

  void body(int depth) {
    for (int n = pick(1, 3); n > 0; --n) block(depth + 1);
  }

  std::mt19937& rng_;
  const std::vector<Signature>& all_;
  bool damaged_;
  UFunc f_;
  Asm a_;
  int labels_ = 0;
};

// `functions` functions numbered from FIRST_ID, the same for the same seed.
inline std::vector<UFunc> makeFunctions(int functions, bool damaged = false, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::vector<Signature> all(static_cast<size_t>(functions));
  for (Signature& s : all) {
    s.args = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 3)(rng));
    s.result = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
  }
  std::vector<UFunc> funcs;
  for (int i = 0; i < functions; ++i)
    funcs.push_back(FunctionMaker(rng, static_cast<uint16_t>(FIRST_ID + i), all, damaged).make());
  return funcs;
}

inline std::vector<uint8_t> makeUsecode(int functions, bool damaged = false) {
  return usecodeFile(makeFunctions(functions, damaged));
}

}  // namespace UsecodeGen
