/*
 * Turns the records of TEXT.FLX into displayable strings and back. Readers fetch the raw
 * characters through recordText, cut them to length, pick the singular where the name is a
 * shape's, and translate the codes last. setText runs the other way, from accented letters to
 * codes plus a closing zero byte. All of them share Texts::textFile, so startTexts must run first
 * and doneTexts last.
 */
#include "gamefiles/Texts.h"

#include <algorithm>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"

namespace {
constexpr uint8_t FIRST_PLAIN = 32;
constexpr char SLASH = '/';

// The reverse of xlat: the blank codes store nothing, so a blank stays a blank.
uint8_t codeOf(uint8_t c) {
  // The lowest matching code wins: 0x80 is stored as 1. A character without a code is stored
  // unchanged.
  for (uint8_t code = 0; code < xlat.size(); ++code)
    if (xlat[code] != ' ' && xlat[code] == c) return code;
  return c;
}

void translate(std::string& text) {
  for (char& c : text)
    if (static_cast<uint8_t>(c) < FIRST_PLAIN) c = static_cast<char>(xlat[static_cast<uint8_t>(c)]);
}

// The record's characters without its zero byte, or nothing for an empty record.
std::string recordText(uint16_t txtID) {
  MemBlock rec;
  uint16_t size = 0;
  Texts::textFile.get(txtID, rec, size);
  if (size == 0) return {};
  // The last byte is dropped without being looked at; the test for size 0 keeps size - 1 from
  // wrapping around.
  return std::string(reinterpret_cast<const char*>(rec.data()), size - 1u);
}

// "/cand/le/les/" names a shape "candle" (its singular): the first part, joined to the second.
void singularName(std::string& title) {
  // "/cand/le/les/" becomes "cand/le/les/", then "candle/les/", then "candle". With no second
  // slash, only the leading one goes.
  title.erase(0, 1);
  size_t at = title.find(SLASH);
  if (at == std::string::npos) return;
  title.erase(at, 1);
  size_t plural = title.find(SLASH, at);
  if (plural != std::string::npos) title.resize(plural);
}
}  // namespace

void Texts::reset() { textFile = TFlxFile(); }

void getText(std::string& text, uint16_t txtID) {
  text = recordText(txtID);
  if (text.size() > MAX_TEXT) text.resize(MAX_TEXT);
  translate(text);
}

std::string getText(uint16_t txtID) {
  std::string text;
  getText(text, txtID);
  return text;
}

void setText(const std::string& text, uint16_t txtID) {
  std::string rec = text.substr(0, MAX_TEXT);
  for (char& c : rec) c = static_cast<char>(codeOf(static_cast<uint8_t>(c)));
  // Added after the cut, so a full text makes a record of 256 bytes.
  rec.push_back('\0');
  Texts::textFile.replace(txtID, {reinterpret_cast<const uint8_t*>(rec.data()), rec.size()});
}

void getShapeTitle14(std::string& title) {
  uint16_t shape = static_cast<uint16_t>(Common::shapeType);
  std::string name = recordText(shape);
  if (name.empty()) {
    // 10 characters, 3 hex digits and ">" make exactly 14.
    title = "<unnamed #" + IntToHex(shape, 3) + ">";
  } else {
    title = name.substr(0, SHAPE_TITLE);
    title.resize(SHAPE_TITLE, ' ');
    if (title[0] == SLASH) singularName(title);
    // Pads again, because singularName shortens the title.
    title.resize(SHAPE_TITLE, ' ');
  }
  translate(title);
}

std::string shapeName(uint16_t shape) {
  std::string name = recordText(shape);
  if (name.size() > MAX_TEXT) name.resize(MAX_TEXT);
  if (!name.empty() && name[0] == SLASH) singularName(name);
  translate(name);
  return name;
}

std::string getShapeTitle14() {
  std::string title;
  getShapeTitle14(title);
  return title;
}

void startTexts() {
  conWriteLn("Loading TEXT.FLX");
  Texts::textFile.init("TEXT.FLX", 'F');
}

void doneTexts() { Texts::textFile.done(); }
