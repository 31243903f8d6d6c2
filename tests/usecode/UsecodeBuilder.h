#pragma once
// Builds usecode functions and USECODE files byte by byte for the tests and the benchmark.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Bytecode with labels: rel(label) emits the word of a relative jump, counted from the end of
// that word (the jump word is always the last operand of its instruction).
class Asm {
 public:
  Asm& op(uint8_t o) {
    code_.push_back(o);
    return *this;
  }
  Asm& b(uint8_t v) { return op(v); }
  Asm& w(uint16_t v) {
    code_.push_back(static_cast<uint8_t>(v));
    code_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Asm& rel(const std::string& label) {
    fixups_.push_back({code_.size(), label});
    return w(0);
  }
  Asm& label(const std::string& name) {
    labels_[name] = code_.size();
    return *this;
  }
  // Common instructions
  Asm& pushi(uint16_t v) { return op(0x1F).w(v); }
  Asm& pushv(uint16_t var) { return op(0x21).w(var); }
  Asm& popv(uint16_t var) { return op(0x12).w(var); }
  Asm& jfalse(const std::string& l) { return op(0x05).rel(l); }
  Asm& jmp(const std::string& l) { return op(0x06).rel(l); }
  size_t size() const { return code_.size(); }

  std::vector<uint8_t> code() const {
    std::vector<uint8_t> c = code_;
    for (const auto& f : fixups_) {
      auto at = labels_.find(f.label);
      if (at == labels_.end()) throw std::logic_error("no label " + f.label);
      uint16_t v = static_cast<uint16_t>(at->second - (f.at + 2));
      c[f.at] = static_cast<uint8_t>(v);
      c[f.at + 1] = static_cast<uint8_t>(v >> 8);
    }
    return c;
  }

 private:
  struct Fixup {
    size_t at;
    std::string label;
  };
  std::vector<uint8_t> code_;
  std::vector<Fixup> fixups_;
  std::map<std::string, size_t> labels_;
};

struct UFunc {
  uint16_t id = 0x0401;
  std::vector<uint8_t> data;
  uint16_t args = 0, locals = 0;
  std::vector<uint16_t> links;
  std::vector<uint8_t> code;

  // The record as it stands in USECODE.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> r;
    auto w = [&r](uint32_t v) {
      r.push_back(static_cast<uint8_t>(v));
      r.push_back(static_cast<uint8_t>(v >> 8));
    };
    w(id);
    w(static_cast<uint32_t>(2 + data.size() + 6 + 2 * links.size() + code.size()));
    w(static_cast<uint32_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    w(args);
    w(locals);
    w(static_cast<uint32_t>(links.size()));
    for (uint16_t l : links) w(l);
    r.insert(r.end(), code.begin(), code.end());
    return r;
  }
};

inline std::vector<uint8_t> usecodeFile(const std::vector<UFunc>& funcs) {
  std::vector<uint8_t> f;
  for (const auto& fn : funcs) {
    auto r = fn.bytes();
    f.insert(f.end(), r.begin(), r.end());
  }
  return f;
}

inline std::vector<uint8_t> textBytes(const std::string& s) { return {s.begin(), s.end()}; }
