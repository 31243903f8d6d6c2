#pragma once
// The game's usecode: the USECODE file read one function at a time (TUseFile), the optional name
// file EXTERNAL.DAT that names externals, functions, their variables and constants, the function
// list INDEX.LST, and the two ways of showing a function: the disassembly listing (".ASM") and
// the decompiled C-like text (".C").
//
// Damaged usecode never makes a reader leave its function: a record that runs past the file, an
// operand past the end of the code, a jump outside the code, a link index beyond the table or an
// expression stack that overflows or runs dry fails an Assert, decoding ends there and what was
// decoded is written.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/Asserts.h"
#include "shell/DosFiles.h"

// ---------------------------------------------------------------------------------------------
// USECODE records

struct TFuncHeader {
  uint16_t funcID;
  uint16_t funcSize;  // bytes of the record after this head
};
struct TCodeHeader {
  uint16_t args;
  uint16_t locals;
  uint16_t links;
};
inline constexpr uint32_t FUNC_HEADER_SIZE = 4;
inline constexpr uint32_t DATA_SIZE_FIELD = 2;
inline constexpr uint32_t CODE_HEADER_SIZE = 6;

// read(USE_NEXT) loads the next record of the file, whatever its number.
inline constexpr uint16_t USE_NEXT = 0xFFFE;
// Header.funcID while no function is loaded.
inline constexpr uint16_t USE_NONE = 0xFFFF;
// Functions below this number belong to the shape of the same number.
inline constexpr uint16_t USE_SHAPE_FUNCS = 0x400;
// Opcode of ret_result: a function whose code ends with it returns a value.
inline constexpr uint8_t OP_RET_RESULT = 0x32;

// read results
inline constexpr int USE_OK = 0;
inline constexpr int USE_NOT_FOUND = 2;

// A text of the loaded function (its listing or its decompiled text), put together before its
// file is made. The checks it failed, and a failure that stopped it, are kept with it: written
// with writeTo, they come once the file is made, as when the text is written while it is made.
struct TUseText {
  std::string text;
  TCheckLog checks;
  std::exception_ptr failure;
  // Creates the file (a FileError when it cannot), logs the checks, passes the failure on or
  // writes the text.
  void writeTo(const std::string& fileName);
};

// The names EXTERNAL.DAT gives the parameters and locals of a function (loadParams), read before
// its text is decompiled; a failure to read them stops the decompiling.
struct TParamNames {
  int count = 0;
  std::vector<std::string> names;
  std::exception_ptr failure;
};

// One function of USECODE, loaded on request. The USECODE file stays open while the object lives.
class TUseFile {
 public:
  TUseFile() { init(); }
  ~TUseFile() { done(); }
  TUseFile(const TUseFile&) = delete;
  TUseFile& operator=(const TUseFile&) = delete;

  TCodeHeader CodeHdr{};          // links = the entries of CodeLink really read
  std::vector<uint16_t> CodeLink;  // the link table
  TFuncHeader Header{USE_NONE, 8};
  uint16_t DataSize = 0;  // = DataSeg.size()
  std::vector<uint8_t> DataSeg;
  std::vector<uint8_t> CodeSeg;

  // Opens staticDir + "USECODE" (a FileError when it cannot) and loads nothing.
  void init();
  // Releases the loaded function and closes the file.
  void done();

  // Loads function funcID (USE_NEXT: the next record in file order). USE_OK when loaded or
  // already current; USE_NOT_FOUND when the number is not in the file or the walk has reached the
  // end of the file, which leaves no function loaded. Every walk ends at the end of the file.
  int read(uint16_t funcID);
  // Loads the record numbered funcID, 0xFFFE included; never steps to the next record.
  int readNumber(uint16_t funcID);

  // Writes the listing of the loaded function (useDisasm.cpp).
  void disasm(const std::string& fileName) { listing().writeTo(fileName); }
  // Writes the decompiled text of the loaded function (useDecomp.cpp).
  void decomp(const std::string& fileName) { decompiled().writeTo(fileName); }
  // The same texts. Given the names of its parameters, the decompiled text reads nothing but the
  // loaded function, the other functions' heads (from the file held whole, when it is, else from
  // the file) and the name tables, as the listing does: both can be put together on another
  // thread (TDumpThread) once the tables are loaded.
  TUseText listing() const;
  TUseText decompiled() { return decompiled(paramNames()); }
  TUseText decompiled(const TParamNames& names);
  TParamNames paramNames() const;
  // The file was read whole when the functions were first walked: nothing more is read from it.
  bool heldWhole() const { return held_; }
  // Files of up to this many bytes are held whole (a test lowers it).
  static inline uint64_t wholeFileBytes = 16u << 20;

  // Arguments of any function of the file, and in hasRes whether it returns a value; leaves the
  // current function and the walk where they are. 0 and hasRes 0 for a number not in the file.
  uint16_t getNbArg(uint16_t funcID, int& hasRes);
  uint16_t GetCurID() const { return Header.funcID; }
  bool isLoaded() const { return loaded_; }

 private:
  // Where each record of the file lies; built by one walk over the heads at the first need.
  struct Record {
    uint16_t funcID;
    uint16_t funcSize;
    uint32_t start;    // file offset of the head
    uint32_t present;  // bytes of the record after the head that lie inside the file
    int32_t args = -1;  // getNbArg's answer, once known
    int hasRes = 0;
  };
  void buildIndex();
  // Reads n bytes at pos: from the file held whole, when it is, else from the file.
  void readAt(uint64_t pos, uint8_t* to, size_t n);
  int load(size_t at);
  int notFound(size_t resumeAt);
  void clearFunction();
  void answerArgs(Record& r);
  std::vector<uint8_t> recordBytes(const Record& r, uint32_t count);

  DosFile F;
  std::vector<uint8_t> whole_;  // the file's bytes as buildIndex read them, when it is that small
  bool held_ = false;           // whole_ holds them
  std::vector<Record> index_;
  bool indexed_ = false;
  bool ascending_ = false;  // every record's number is greater than the one before
  bool loaded_ = false;
  size_t next_ = 0;  // index entry of the record after the current one
};

// Puts the listing and the decompiled text of the loaded function together on a thread of its own
// while the caller goes on: start() begins, finish() waits for them and hands them over. In
// between the caller leaves the TUseFile alone (the thread may read the file through it); the
// name tables of EXTERNAL.DAT are loaded before the first start() (useFile.cpp).
class TDumpThread {
 public:
  explicit TDumpThread(TUseFile& use);
  ~TDumpThread();
  TDumpThread(const TDumpThread&) = delete;
  TDumpThread& operator=(const TDumpThread&) = delete;
  struct Texts {
    TUseText listing, decompiled;
  };
  void start(TParamNames names);
  Texts finish();
  // Whether the process may run on two processors at least, by its affinity and by its cgroup's
  // processor quota: on one, the waits of the two threads would only take turns with the work.
  static bool worthwhile();
  // The processors that the quotas of the cgroup named in procSelfCgroup (the text of
  // /proc/self/cgroup) and of the cgroups above it allow, read below sysFsCgroup (/sys/fs/cgroup):
  // cpu.max of version 2, cpu.cfs_quota_us over cpu.cfs_period_us of version 1. Infinity without
  // a quota.
  static double quotaProcessors(const std::string& procSelfCgroup, const fs::path& sysFsCgroup);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// ---------------------------------------------------------------------------------------------
// The instruction set, shared by the disassembler and the decompiler.

// Per opcode 0x00..0x4B: mnemonic offset in `opcodes` (bits 8-15), its length (bits 4-7) and the
// operand kind (bits 0-3); 0 = not an instruction.
inline constexpr int OPCODE_COUNT = 0x4C;
extern const uint16_t opcodeFlags[OPCODE_COUNT];
extern const char opcodes[];

// Operand kinds
enum : uint8_t {
  OPK_NONE = 0,
  OPK_JUMP = 1,
  OPK_VAR = 2,
  OPK_IMM16 = 3,
  OPK_TEXT = 4,
  OPK_EXTERNAL = 5,
  OPK_LINK = 6,
  OPK_FLAG = 7,
  OPK_IMM8 = 8,
  OPK_LOOP = 9,
  OPK_COUNT_JUMP = 10,
};

// One decoded instruction: the opcode at `at`, its operand words w (in order) and byte b.
struct TInstruction {
  uint32_t at = 0;
  uint8_t op = 0;
  bool known = false;  // has a table entry
  uint8_t kind = OPK_NONE;
  uint32_t length = 1;  // opcode and operands
  uint16_t w[5] = {};
  uint8_t b = 0;
  uint32_t after() const { return at + length; }
  // after + the last operand word, modulo 65,536
  uint16_t target() const;
};
inline uint32_t operandBytes(uint8_t kind) {
  static constexpr uint8_t bytes[] = {0, 2, 2, 2, 2, 3, 2, 2, 1, 10, 4};
  return kind < sizeof bytes ? bytes[kind] : 0;
}
inline uint16_t TInstruction::target() const {
  uint32_t words = operandBytes(kind) / 2;
  return static_cast<uint16_t>(after() + (words ? w[words - 1] : 0));
}
// Decodes the instruction at `at`. False when its operands run past the end of the code.
// (Inline: both the listing and the decompiler decode every instruction, some more than once.)
inline bool decodeInstruction(const std::vector<uint8_t>& code, uint32_t at, TInstruction& ins) {
  ins = {};
  ins.at = at;
  ins.op = code[at];
  uint16_t flags = ins.op < OPCODE_COUNT ? opcodeFlags[ins.op] : 0;
  ins.known = flags != 0;
  ins.kind = static_cast<uint8_t>(flags & 0x0F);
  ins.length = 1 + operandBytes(ins.kind);
  if (ins.after() > code.size()) return false;
  uint32_t p = at + 1;
  uint32_t nWords = ins.kind == OPK_IMM8 ? 0 : (ins.kind == OPK_EXTERNAL ? 1 : operandBytes(ins.kind) / 2);
  for (uint32_t k = 0; k < nWords; ++k, p += 2) ins.w[k] = static_cast<uint16_t>(code[p] | code[p + 1] << 8);
  if (ins.kind == OPK_IMM8 || ins.kind == OPK_EXTERNAL) ins.b = code[p];
  return true;
}
// The mnemonic of a table entry.
std::string mnemonicOf(uint16_t flags);
// The mnemonic field of a listing line: blanks up to 8 characters, or around the "_".
std::string mnemonicField(const std::string& mnemonic);
// A byte as it stands in a quoted text: \t \r \n \" \\ escaped.
std::string asciichar(uint8_t c);
// The same appended to s.
inline void appendAsciichar(std::string& s, uint8_t c) {
  switch (c) {
    case '\t': s += "\\t"; break;
    case '\r': s += "\\r"; break;
    case '\n': s += "\\n"; break;
    case '"': s += "\\\""; break;
    case '\\': s += "\\\\"; break;
    default: s += static_cast<char>(c); break;
  }
}

// ---------------------------------------------------------------------------------------------
// Jobs

// Writes the listing of function index into directory dest (FileError when it cannot be
// written); dest becomes the file's full name, or empty when there is no such function. The
// result is USE_OK or USE_NOT_FOUND.
int disassemble(int index, std::string& dest);
// The same with the decompiled text, ".C".
int decompile(int index, std::string& dest);
// Writes INDEX.LST, one line per function record, into directory dest (useList.cpp).
void usecode_list(std::string dest);

// ---------------------------------------------------------------------------------------------
// EXTERNAL.DAT name tables, read once per run at the first lookup (useExternals.cpp).

namespace UseFile {
inline constexpr const char* EXTERNAL_FILE = "EXTERNAL.DAT";
inline int externalCount = -1;  // -1 until EXTERNAL.DAT has been read
inline std::vector<int16_t> externalIDs;
inline std::vector<std::string> externalNames;
inline int functionCount = 0;
inline std::vector<int16_t> functionIDs;
inline std::vector<std::string> functionNames;
inline int constantCount = 0;                           // groups
inline std::vector<std::optional<std::string>> constantExprs;  // nullopt: the wildcard group "*"
inline std::vector<int> constantStart, constantEnd;     // definitions start..end of each group
inline std::vector<int16_t> constantValues;
inline std::vector<std::string> constantNames;

// Forgets the tables: the next lookup reads EXTERNAL.DAT again.
void reset();
}  // namespace UseFile

// The start step of the module: the externals are not loaded yet.
void startUseFile();

void loadExternals();
// The parameter and local names that EXTERNAL.DAT lists for function ID, from the file as it
// stands (read again only once it has changed).
void loadParams(int ID, int& paramCount, std::vector<std::string>& paramNames);
// Name of external ref, else its number as four hex digits + "h" (the listing's form).
std::string findexternal2(int ref);
// "_" + name of external ref, else "_ext_" + four hex digits (the decompiler's form).
std::string findexternal(int ref);
// Name of usecode function ref, else "func_" + four hex digits.
std::string findfunction(int ref);
// In a comparison a OP b, replaces the number on either side by a constant name of the group
// that applies to the other side.
void TryFindConstant(std::string& a, std::string& b);
// Replaces a number by its name in the wildcard group, when that group is the last one.
void TryFindGlobalConstant(std::string& b);
