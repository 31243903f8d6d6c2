#pragma once
// The words of an edit list line and the forms its values take.
//
// A line is split into words at blanks. A word in double quotes may hold blanks; inside it \"
// stands for a quote, \\ for a backslash and \xNN for the byte NN. A # outside quotes starts a
// comment that runs to the end of the line. Every reading here is bounded by the text it is
// given: a word never reaches past its line, a value past its word.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/U7Types.h"

struct TWord {
  std::string text;     // the word, quotes taken off and escapes resolved when quoted
  std::string raw;      // a quoted word as written between its quotes
  bool quoted = false;
};

// The words of one line; false when a quote is not closed or an escape is not whole (why says
// which).
bool splitWords(std::string_view line, std::vector<TWord>& words, std::string& why);

// Upper-case hexadecimal of 1..digits digits (no prefix); nothing for any other text or a value
// above max.
std::optional<uint32_t> parseHexWord(std::string_view text, size_t digits, uint32_t max);
// Decimal, optionally signed; nothing outside [min, max].
std::optional<int64_t> parseDecWord(std::string_view text, int64_t min, int64_t max);

// A shape as the screens show it: shape number (three hexadecimal digits), frame (two) and the
// rotated bit (one), "096-03-0"; the bit may be left out ("096-03").
std::string shapeText(TShapeID id);
// Nothing when the text is no such shape; why says what is wrong.
std::optional<TShapeID> parseShape(std::string_view text, std::string& why);

// A world tile coordinate as T takes it: three hexadecimal digits, 0..BFF.
std::string tileText(int32_t v);
std::optional<int32_t> parseTile(std::string_view text);

// Base64 (RFC 4648, with padding) in lines of at most BASE64_LINE characters.
inline constexpr size_t BASE64_LINE = 76;
std::vector<std::string> base64Lines(std::span<const uint8_t> bytes);
// Appends the bytes of one line of base64 to out; false when it does not decode.
bool base64Append(std::string_view line, std::vector<uint8_t>& out);

// Bytes as a quoted text: printable ASCII as it is, " and \ escaped, every other byte as \xNN;
// letters: the table of characters that codes 1..31 stand for (TEXT.FLX), written as those
// letters in UTF-8.
std::string quotedBytes(std::span<const uint8_t> bytes, bool letters);
// The bytes of a quoted word as written (TWord::raw): escapes give their bytes; with letters,
// a letter of the table written in UTF-8 gives its code. Any other character outside printable
// ASCII is refused (why says so).
bool textBytes(std::string_view raw, bool letters, std::vector<uint8_t>& out, std::string& why);

// Bytes as pairs of hexadecimal digits, and back (nothing for an odd count or another
// character).
std::string hexBytes(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text);

// CRC-32 of the bytes as eight hexadecimal digits.
std::string crcText(uint32_t crc);
