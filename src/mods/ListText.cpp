/*
 * Turns the words of an edit list line into values and writes values back in the same forms. A
 * line goes through splitWords first; the parse functions then take one word each and return
 * nothing, or false, for text they refuse. A quoted word comes out twice, as text with its escapes
 * resolved and as raw, and textBytes works on raw so that it can tell a UTF-8 letter from a byte
 * given as an escape. No state is kept between calls, but splitWords and textBytes must go on
 * accepting the same escapes.
 */
#include "mods/ListText.h"

#include <array>

#include "gamefiles/Texts.h"
#include "shell/Common.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Both cases are taken, so 0c0 and 0C0 read alike. The -1 has to be tested before digits are
// combined, or it would be reckoned in as a value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code page 437 letters that the codes of TEXT.FLX stand for, as Unicode code points.
struct TLetter {
  uint8_t cp437;
  char32_t unicode;
};
// Not sorted (0xE1 stands before 0xA1), so it has to be searched from end to end. Every code point
// lies between 0xC4 and 0xFC and so takes two bytes in UTF-8, which textBytes counts on when it
// steps past a letter.
constexpr std::array<TLetter, 26> LETTERS = {{{0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4},
                                             {0x85, 0xE0}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8},
                                             {0x8B, 0xEF}, {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x90, 0xC9},
                                             {0x93, 0xF4}, {0x94, 0xF6}, {0x96, 0xFB}, {0x97, 0xF9}, {0x99, 0xD6},
                                             {0x9A, 0xDC}, {0xA0, 0xE1}, {0xE1, 0xDF}, {0xA1, 0xED}, {0xA2, 0xF3},
                                             {0xA3, 0xFA}}};

// The letter that a code of 1..31 stands for, 0 when it stands for a blank.
char32_t letterOfCode(uint8_t code) {
  // The size test guards the index, since quotedBytes passes bytes up to 0xFF. A character that
  // LETTERS lacks also ends in 0, and quotedBytes then writes the byte as an escape.
  if (code == 0 || code >= xlat.size() || xlat[code] == 0x20) return 0;
  for (const TLetter& l : LETTERS)
    if (l.cp437 == xlat[code]) return l.unicode;
  return 0;
}

// The code (1..31) of a letter, 0 for none.
uint8_t codeOfLetter(char32_t c) {
  // Searches through letterOfCode, so both directions share one table; if two codes had the same
  // letter, the lower would win. c must not be 0, because letterOfCode gives 0 for a blank and
  // that would match.
  for (uint8_t code = 1; code < xlat.size(); ++code)
    if (letterOfCode(code) == c) return code;
  return 0;
}

// Covers code points below 0x10000 in one to three bytes. Example: 0xE9 gives 0xC0 | 3 = C3, then
// 0x80 | 0x29 = A9.
void appendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The padding sign = gives -1 like any foreign character, so base64Append has to deal with it
// before it calls here.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// On failure words keeps what was read before the bad word, so a caller must go by the result and
// not by the list.
bool splitWords(std::string_view line, std::vector<TWord>& words, std::string& why) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    TWord w;
    // A quote ends an unquoted word without a blank between them: a="b c" gives two words, a= and
    // the quoted b c.
    if (line[i] != '"') {
      size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '"' && line[i] != '#') ++i;
      w.text = std::string(line.substr(start, i - start));
      words.push_back(std::move(w));
      continue;
    }
    w.quoted = true;
    ++i;
    bool closed = false;
    size_t start = i;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        // i already stands past the closing quote, hence the - 1. For "ab" at the start of a line,
        // start is 1 and i is 4, so the length is 4 - 1 - 1 = 2.
        w.raw = std::string(line.substr(start, i - 1 - start));
        break;
      }
      if (c != '\\') {
        w.text += c;
        continue;
      }
      // A backslash at the very end of the line leaves closed false, so it is reported as a quote
      // that is not closed.
      if (i >= line.size()) break;
      char e = line[i++];
      if (e == '"' || e == '\\') {
        w.text += e;
      } else if (e == 'x' && i + 2 <= line.size() && hexDigit(line[i]) >= 0 && hexDigit(line[i + 1]) >= 0) {
        w.text += static_cast<char>(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
        i += 2;
      } else {
        why = "an escape in a quoted text that is not \\\", \\\\ or \\xNN";
        return false;
      }
    }
    if (!closed) {
      why = "a quoted text that is not closed";
      return false;
    }
    words.push_back(std::move(w));
  }
  return true;
}

std::optional<uint32_t> parseHexWord(std::string_view text, size_t digits, uint32_t max) {
  // Leading zeros count as digits, so 0096 is refused where three are allowed. The limit also
  // keeps v from wrapping before it is compared with max, as long as digits is at most 16.
  if (text.empty() || text.size() > digits) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  if (v > max) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::optional<int64_t> parseDecWord(std::string_view text, int64_t min, int64_t max) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  // A sign alone leaves no digits and is refused. Twelve digits at most keep v below 10^12, so the
  // sum cannot overflow before the range test.
  if (i >= text.size() || text.size() - i > 12) return std::nullopt;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::string shapeText(TShapeID id) {
  return IntToHex(shapeOf(id), 3) + "-" + IntToHex(frameOf(id), 2) + "-" + (isRotated(id) ? "1" : "0");
}

std::optional<TShapeID> parseShape(std::string_view text, std::string& why) {
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    why = "a shape is written shape-frame-bit in hexadecimal, as 096-03-0";
    return std::nullopt;
  }
  std::string_view rest = text.substr(dash + 1);
  size_t dash2 = rest.find('-');
  // Without a second dash, dash2 is npos and substr takes all of rest, while the bit falls back to
  // 0: 096-03 reads as 096-03-0. A third dash lands in bit and is refused.
  std::string_view frame = rest.substr(0, dash2);
  std::string_view bit = dash2 == std::string_view::npos ? std::string_view("0") : rest.substr(dash2 + 1);
  std::optional<uint32_t> shape = parseHexWord(text.substr(0, dash), 3, 0xFFF);
  std::optional<uint32_t> f = parseHexWord(frame, 2, 0xFF);
  if (!shape || !f || (bit != "0" && bit != "1")) {
    why = "a shape is written shape-frame-bit in hexadecimal, as 096-03-0";
    return std::nullopt;
  }
  if (*shape >= NB_SHAPES) {
    why = "shape " + std::string(text.substr(0, dash)) + " is beyond the last shape (3FF)";
    return std::nullopt;
  }
  // The digits are parsed with wider limits than a shape allows so that the message can name the
  // part at fault: 096-20-0 gets past parseHexWord and is refused here for its frame.
  if (*f > 0x1F) {
    why = "frame " + std::string(frame) + " is beyond the last frame a shape number can hold (1F)";
    return std::nullopt;
  }
  return makeShapeID(static_cast<TShapeType>(*shape), static_cast<TShapeFrame>(*f), bit == "1");
}

std::string tileText(int32_t v) { return IntToHex(static_cast<uint32_t>(v), 3); }

std::optional<int32_t> parseTile(std::string_view text) {
  std::optional<uint32_t> v = parseHexWord(text, 3, WORLD_TILES - 1);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::vector<std::string> base64Lines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make a 24-bit number that is cut into four 6-bit indices; missing bytes count as
    // 0. The single byte 0x41 gives n = 0x410000, indices 16 and 16, and so QQ==.
    uint32_t n = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) n |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    line += BASE64[(n >> 18) & 63];
    line += BASE64[(n >> 12) & 63];
    line += i + 1 < bytes.size() ? BASE64[(n >> 6) & 63] : '=';
    line += i + 2 < bytes.size() ? BASE64[n & 63] : '=';
    // BASE64_LINE is a multiple of 4, so a line ends between groups (after 57 bytes) and
    // base64Append can decode it alone.
    if (line.size() >= BASE64_LINE) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Bytes of earlier groups stay in out when a later group fails, so the caller must drop out on
// false.
bool base64Append(std::string_view line, std::vector<uint8_t>& out) {
  if (line.empty() || line.size() % 4 != 0) return false;
  for (size_t i = 0; i < line.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = line[i + k];
      // Padding counts only in the last two places of the last group; anywhere else = goes to
      // base64Value and is refused.
      if (c == '=' && k >= 2 && i + 4 == line.size()) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // a character after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return false;
    }
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out.push_back(static_cast<uint8_t>(n >> 16));
    // Each padding sign takes one byte off the group: QQ== has pad 2 and yields only 0x41.
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return true;
}

std::string quotedBytes(std::span<const uint8_t> bytes, bool letters) {
  std::string s = "\"";
  for (uint8_t b : bytes) {
    // Quote and backslash must be tested before the printable range, which includes them;
    // unescaped, they would end or garble the quoted word.
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else if (char32_t c = letters ? letterOfCode(b) : 0; c != 0) {
      appendUtf8(s, c);
    } else {
      s += "\\x" + IntToHex(b, 2);
    }
  }
  return s + "\"";
}

bool textBytes(std::string_view raw, bool letters, std::vector<uint8_t>& out, std::string& why) {
  out.clear();
  // The loop has no step of its own because a byte is written in one, two or four characters. On
  // failure out holds the bytes read so far.
  for (size_t i = 0; i < raw.size();) {
    uint8_t b = static_cast<uint8_t>(raw[i]);
    if (b == '\\') {
      if (i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
        out.push_back(static_cast<uint8_t>(raw[i + 1]));
        i += 2;
      } else if (i + 3 < raw.size() && raw[i + 1] == 'x' && hexDigit(raw[i + 2]) >= 0 && hexDigit(raw[i + 3]) >= 0) {
        out.push_back(static_cast<uint8_t>(hexDigit(raw[i + 2]) * 16 + hexDigit(raw[i + 3])));
        i += 4;
      } else {
        why = "an escape in a quoted text that is not \\\", \\\\ or \\xNN";
        return false;
      }
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(b);
      ++i;
      continue;
    }
    uint8_t code = 0;
    // C2..DF lead a two-byte UTF-8 character. C3 A9 gives 3 << 6 | 0x29 = 0xE9, which codeOfLetter
    // looks up; code stays 0 for longer characters and for unknown letters.
    if (letters && b >= 0xC2 && b <= 0xDF && i + 1 < raw.size() && (static_cast<uint8_t>(raw[i + 1]) & 0xC0) == 0x80)
      code = codeOfLetter(char32_t(b & 0x1F) << 6 | (static_cast<uint8_t>(raw[i + 1]) & 0x3F));
    if (code == 0) {
      why = letters ? "a character that the game's texts cannot hold (write its byte as \\xNN)"
                    : "a character outside printable ASCII (write its byte as \\xNN)";
      return false;
    }
    out.push_back(code);
    i += 2;
  }
  return true;
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) appendHex(s, b, 2);
  return s;
}

std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text) {
  // Empty text gives an empty list, not nothing, so callers that need a certain length check it
  // themselves.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string crcText(uint32_t crc) { return IntToHex(crc, 8); }
