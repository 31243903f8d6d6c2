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

// The listing is put together in memory and written in one piece: it is a few kilobytes. Lines
// are appended to it in place, without texts of their own.
class Disassembler {
 public:
  explicit Disassembler(const TUseFile& u) : u_(u) {}
  std::string run() {
    // Room for the usual listing: some 20 characters per byte of code and 6 per byte of data.
    text_.reserve(256 + 20 * u_.CodeSeg.size() + 6 * u_.DataSeg.size());
    collectRefs();
    writeHead();
    writeCode();
    return std::move(text_);
  }

 private:
  enum class Mode { text, number };

  void collectRefs();
  void writeHead();
  void writeData();
  void dataget(uint8_t b);
  void closeDataLine();
  void writeCode();
  bool instructionText(const TInstruction& ins);
  void local(uint16_t x);
  void hex(uint32_t v, uint8_t digits) { appendHex(text_, v, digits); }

  void writeLine(const std::string& s) {
    text_ += s;
    text_ += CRLF;
  }
  void write(const std::string& s) { text_ += s; }

  const TUseFile& u_;
  std::string text_;
  std::vector<uint16_t> codeRefs, dataRefs;
  ShortLine line;
  std::string piece_;  // what one data byte adds to its line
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
      text_ += "dat";
      hex(o, 4);
      text_ += ':';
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
  std::string& piece = piece_;
  piece.clear();
  if (line.empty())
    piece += "  db ";
  else if (mode == Mode::text)
    piece += printable ? "" : "\", ";
  else
    piece += ", ";
  if (printable) {
    if (line.empty() || mode == Mode::number) piece += '"';
    appendAsciichar(piece, b);
  } else {
    piece += HEX_DIGITS[b >> 4];
    piece += HEX_DIGITS[b & 15];
    piece += 'h';
  }
  line += piece;
  mode = printable ? Mode::text : Mode::number;
}

void Disassembler::local(uint16_t x) {
  const uint16_t args = u_.CodeHdr.args;
  text_ += x < args ? "arg[" : "local[";
  hex(x < args ? x : static_cast<uint32_t>(x - args), 4);
  text_ += "h]";
}

// Appends the instruction's text; false when it cannot be shown (a link index beyond the table).
bool Disassembler::instructionText(const TInstruction& ins) {
  if (!ins.known) {
    text_ += "db      ";
    hex(ins.op, 2);
    text_ += 'h';
    return true;
  }
  text_ += mnemonicText(ins.op);
  const uint16_t* w = ins.w;
  switch (ins.kind) {
    case OPK_NONE: break;
    case OPK_JUMP:
      text_ += '@';
      hex(ins.target(), 4);
      break;
    case OPK_VAR: local(w[0]); break;
    case OPK_IMM16:
      hex(w[0], 4);
      text_ += "h      ; ";
      text_ += std::to_string(static_cast<int16_t>(w[0]));
      break;
    case OPK_TEXT: {
      text_ += "dat";
      hex(w[0], 4);
      text_ += "    ; ";
      // A preview of the text: its first 20 characters, "..." when there are more.
      const auto& data = u_.DataSeg;
      size_t shown = 0;
      for (uint32_t p = w[0]; p < data.size() && data[p] != 0 && shown < PREVIEW_LENGTH; ++p, ++shown)
        text_ += static_cast<char>(data[p]);
      if (shown == PREVIEW_LENGTH) text_ += "...";
      break;
    }
    case OPK_EXTERNAL:
      text_ += findexternal2(w[0]);
      text_ += ", ";
      text_ += std::to_string(ins.b);
      break;
    case OPK_LINK:
      if (w[0] >= u_.CodeLink.size()) return false;
      hex(u_.CodeLink[w[0]], 4);
      text_ += 'h';
      break;
    case OPK_FLAG:
      text_ += "flag[";
      hex(w[0], 4);
      text_ += "h]";
      break;
    case OPK_IMM8:
      hex(ins.b, 2);
      text_ += 'h';
      break;
    case OPK_LOOP:
      for (int k = 0; k < 3; ++k) {
        local(w[k]);
        text_ += ", ";
      }
      hex(w[3], 4);
      text_ += "h, @";
      hex(ins.target(), 4);
      break;
    case OPK_COUNT_JUMP:
      local(w[0]);
      text_ += ", @";
      hex(ins.target(), 4);
      break;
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
  for (uint32_t at = 0; at < code.size(); at = ins.after()) {
    if (cursor != codeRefs.end() && *cursor == at) {
      text_ += '@';
      hex(at, 4);
      text_ += ':';
      text_ += CRLF;
      ++cursor;
    }
    const size_t start = text_.size();
    text_ += "  ";
    if (!decodeInstruction(code, at, ins) || !instructionText(ins)) {
      text_.resize(start);
      Assert(false);  // operands past the end of the code, or a link index beyond the table
      return;
    }
    const size_t width = text_.size() - start - 2;
    if (width < TEXT_WIDTH) text_.append(TEXT_WIDTH - width, ' ');
    text_ += ';';
    for (uint32_t p = at; p < ins.after() && text_.size() - start < MAX_LINE; ++p) {
      const char bytes[3] = {' ', HEX_DIGITS[code[p] >> 4], HEX_DIGITS[code[p] & 15]};
      text_.append(bytes, sizeof bytes);
    }
    if (text_.size() - start > MAX_LINE) text_.resize(start + MAX_LINE);
    text_ += CRLF;
  }
}

}  // namespace

TUseText TUseFile::listing() const {
  TUseText listing;
  TKeepChecks keep(listing.checks);
  try {
    listing.text = Disassembler(*this).run();
  } catch (...) {
    listing.failure = std::current_exception();
  }
  return listing;
}
