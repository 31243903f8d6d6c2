// The disassembly listing of one usecode function: the data segment as "db" lines, then one line
// per instruction with its operands decoded and its bytes in hexadecimal, labels at every jump
// target and referenced text.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <array>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "usecode/useFile.h"

namespace {
constexpr size_t MAX_LINE = 255;         // what a listing line can hold; the rest is dropped
constexpr size_t TEXT_WIDTH = 45;        // the instruction text is padded to this width
constexpr size_t PREVIEW_LENGTH = 20;    // characters of a text shown after its label
constexpr const char* DATA_INDENT = "        ";  // stands in for a data label
constexpr uint8_t FIRST_PRINTABLE = 32;

// A text that keeps at most 255 characters: what does not fit is dropped.
class ShortLine {
 public:
  ShortLine& operator+=(const std::string& s) {
    text.append(s, 0, MAX_LINE - std::min(MAX_LINE, text.size()));
    return *this;
  }
  bool empty() const { return text.empty(); }
  size_t size() const { return text.size(); }
  void clear() { text.clear(); }
  std::string text;
};

// Inserts v into the ascending list unless it is there already.
void addRef(std::vector<uint16_t>& refs, uint16_t v) {
  auto at = std::lower_bound(refs.begin(), refs.end(), v);
  if (at == refs.end() || *at != v) refs.insert(at, v);
}

std::string hex2(uint32_t v) { return IntToHex(v, 2); }
std::string hex4(uint32_t v) { return IntToHex(v, 4); }

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The mnemonic field of each instruction, worked out once.
const std::string& mnemonicText(uint8_t op) {
  static const std::array<std::string, OPCODE_COUNT> fields = [] {
    std::array<std::string, OPCODE_COUNT> f;
    for (int op = 0; op < OPCODE_COUNT; ++op) f[op] = mnemonicField(mnemonicOf(opcodeFlags[op]));
    return f;
  }();
  return fields[op];
}
constexpr const char* CRLF = "\r\n";

// The listing is put together in memory and written in one piece: it is a few kilobytes.
class Disassembler {
 public:
  Disassembler(const TUseFile& u, TextFile& out) : u_(u), out_(out) {}
  void run() {
    collectRefs();
    writeHead();
    writeCode();
    out_.write(text_);
  }

 private:
  enum class Mode { text, number };

  void collectRefs();
  void writeHead();
  void writeData();
  void dataget(uint8_t b);
  void closeDataLine();
  void writeCode();
  bool instructionText(const TInstruction& ins, std::string& text);
  std::string local(uint16_t x) const;
  std::string textPreview(uint16_t at) const;

  void writeLine(const std::string& s) {
    text_ += s;
    text_ += CRLF;
  }
  void write(const std::string& s) { text_ += s; }

  const TUseFile& u_;
  TextFile& out_;
  std::string text_;
  std::vector<uint16_t> codeRefs, dataRefs;
  ShortLine line;
  Mode mode = Mode::number;
};

void Disassembler::collectRefs() {
  const auto& code = u_.CodeSeg;
  TInstruction ins;
  for (uint32_t at = 0; at < code.size(); at = ins.after()) {
    // The listing pass reports operands cut off by the end of the code.
    if (!decodeInstruction(code, at, ins)) break;
    if (!ins.known) continue;
    switch (ins.kind) {
      case OPK_JUMP:
      case OPK_LOOP:
      case OPK_COUNT_JUMP: addRef(codeRefs, ins.target()); break;
      case OPK_TEXT: addRef(dataRefs, ins.w[0]); break;
      default: break;
    }
  }
}

void Disassembler::writeHead() {
  writeLine(".FUNC " + hex4(u_.Header.funcID) + "h");
  if (u_.DataSize > 0) {
    writeLine("");
    writeLine(".DATA");
    writeData();
  }
  writeLine("");
  const auto& h = u_.CodeHdr;
  writeLine(".CODE " + hex4(h.args) + "h, " + hex4(h.locals) + "h" + "   ; " + std::to_string(h.args) +
                 " parameters and " + std::to_string(h.locals) + " locals");
}

void Disassembler::closeDataLine() {
  if (mode == Mode::text) line += "\"";
  writeLine(line.text);
  line.clear();
}

void Disassembler::writeData() {
  auto cursor = dataRefs.begin();
  const auto& data = u_.DataSeg;
  for (uint32_t o = 0; o < data.size(); ++o) {
    if (cursor != dataRefs.end() && *cursor == o) {
      if (!line.empty()) closeDataLine();
      write("dat" + hex4(o) + ":");
      ++cursor;
    } else if (line.empty()) {
      write(DATA_INDENT);
    }
    dataget(data[o]);
    if (o + 1 == data.size() || data[o] == 0) closeDataLine();
  }
}

void Disassembler::dataget(uint8_t b) {
  const bool printable = b >= FIRST_PRINTABLE;
  std::string piece;
  if (line.empty())
    piece = "  db ";
  else if (mode == Mode::text)
    piece = printable ? "" : "\", ";
  else
    piece = ", ";
  if (printable) {
    if (line.empty() || mode == Mode::number) piece += '"';
    piece += asciichar(b);
  } else {
    piece += hex2(b);
    piece += 'h';
  }
  line += piece;
  mode = printable ? Mode::text : Mode::number;
}

std::string Disassembler::local(uint16_t x) const {
  const uint16_t args = u_.CodeHdr.args;
  return x < args ? "arg[" + hex4(x) + "h]" : "local[" + hex4(static_cast<uint32_t>(x - args)) + "h]";
}

std::string Disassembler::textPreview(uint16_t at) const {
  const auto& data = u_.DataSeg;
  std::string preview;
  for (uint32_t p = at; p < data.size() && data[p] != 0 && preview.size() < PREVIEW_LENGTH; ++p)
    preview += static_cast<char>(data[p]);
  if (preview.size() == PREVIEW_LENGTH) preview += "...";
  return preview;
}

// False when the instruction cannot be shown (a link index beyond the table).
bool Disassembler::instructionText(const TInstruction& ins, std::string& text) {
  if (!ins.known) {
    text = "db      " + hex2(ins.op) + "h";
    return true;
  }
  text = mnemonicText(ins.op);
  const uint16_t* w = ins.w;
  switch (ins.kind) {
    case OPK_NONE: break;
    case OPK_JUMP: text += "@" + hex4(ins.target()); break;
    case OPK_VAR: text += local(w[0]); break;
    case OPK_IMM16: text += hex4(w[0]) + "h      ; " + std::to_string(static_cast<int16_t>(w[0])); break;
    case OPK_TEXT: text += "dat" + hex4(w[0]) + "    ; " + textPreview(w[0]); break;
    case OPK_EXTERNAL: text += findexternal2(w[0]) + ", " + std::to_string(ins.b); break;
    case OPK_LINK:
      if (w[0] >= u_.CodeLink.size()) return false;
      text += hex4(u_.CodeLink[w[0]]) + "h";
      break;
    case OPK_FLAG: text += "flag[" + hex4(w[0]) + "h]"; break;
    case OPK_IMM8: text += hex2(ins.b) + "h"; break;
    case OPK_LOOP:
      text += local(w[0]) + ", " + local(w[1]) + ", " + local(w[2]) + ", " + hex4(w[3]) + "h" + ", @" +
              hex4(ins.target());
      break;
    case OPK_COUNT_JUMP: text += local(w[0]) + ", @" + hex4(ins.target()); break;
    default: break;
  }
  return true;
}

// One line per instruction: two blanks, its text padded to 45 columns, ";" and its bytes, the
// whole cut at 255 characters.
void Disassembler::writeCode() {
  const auto& code = u_.CodeSeg;
  auto cursor = codeRefs.begin();
  TInstruction ins;
  std::string text, row;
  for (uint32_t at = 0; at < code.size(); at = ins.after()) {
    if (cursor != codeRefs.end() && *cursor == at) {
      writeLine("@" + hex4(at) + ":");
      ++cursor;
    }
    if (!decodeInstruction(code, at, ins) || !instructionText(ins, text)) {
      Assert(false);  // operands past the end of the code, or a link index beyond the table
      return;
    }
    row.assign("  ");
    row += text;
    if (text.size() < TEXT_WIDTH) row.append(TEXT_WIDTH - text.size(), ' ');
    row += ';';
    for (uint32_t p = at; p < ins.after() && row.size() < MAX_LINE; ++p) {
      const char bytes[3] = {' ', HEX_DIGITS[code[p] >> 4], HEX_DIGITS[code[p] & 15]};
      row.append(bytes, sizeof bytes);
    }
    if (row.size() > MAX_LINE) row.resize(MAX_LINE);
    text_ += row;
    text_ += CRLF;
  }
}

}  // namespace

void TUseFile::disasm(const std::string& fileName) {
  TextFile out = TextFile::createReplacement(fileName);
  Disassembler(*this, out).run();
  out.close();
}
