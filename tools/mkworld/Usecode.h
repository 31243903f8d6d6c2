#pragma once
// USECODE, the game's script functions, and EXTERNAL.DAT, the names that make them readable.
//
// The functions are generated from statement patterns that use every instruction and every jump
// pattern that a decompiler of this bytecode recognises: if, else chains, while, do-while, the
// array loop, the counted loop closed by a 0x40 byte, and the text test.

#include <string>
#include <vector>

#include "Bytes.h"

namespace mkworld {

struct UsecodeFunction {
  uint16_t id;
  int args, locals;
  bool result;
  std::string name;                 // name given in EXTERNAL.DAT, empty for none
  std::vector<std::string> params;  // parameter then local names given there
};

struct Usecode {
  std::vector<UsecodeFunction> functions;  // ascending numbers
  Bytes file;
};

// shapeFunctions: shape numbers below 0x400 that have a function; npcFunctions: NPC numbers that
// have one (function 0x400 + n). count: how many functions in all, at least the shape and NPC ones.
Usecode makeUsecode(const std::vector<int>& shapeFunctions, const std::vector<int>& npcFunctions, int count,
                    uint64_t seed);

// The name file: sections for identity and one for otherIdentity that a reader must ignore.
std::string externalDat(const Usecode& u, const std::string& identity, const std::string& otherIdentity);

// Functions that the generated world refers to (usecode eggs).
constexpr uint16_t FUNC_TOWN_EGG = 0x0600, FUNC_CAMP_EGG = 0x0601;

}  // namespace mkworld
