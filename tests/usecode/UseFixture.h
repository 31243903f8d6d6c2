#pragma once
// A scratch game with a USECODE file and an EXTERNAL.DAT written by the test.

#include <gtest/gtest.h>

#include <sstream>

#include "shell/Asserts.h"
#include "shell/U7Files.h"
#include "support/TestSupport.h"
#include "usecode/UsecodeBuilder.h"
#include "usecode/useFile.h"

// Texts of a data segment, each ended by a zero byte.
inline std::vector<uint8_t> texts(const std::vector<std::string>& list) {
  std::vector<uint8_t> d;
  for (const auto& s : list) {
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  }
  return d;
}

// Lines joined with CR LF, each ended by it.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class UseTest : public ::testing::Test {
 protected:
  TempDir dir{true};

  void SetUp() override {
    resetShellState();
    UseFile::reset();
    fs::create_directories(dir / "STATIC");
    U7Files::staticDir = dir.str() + "/STATIC/";
    U7Files::tarvelinDir = dir.str() + "/";
    U7Files::identity = "BG";
  }
  void TearDown() override { UseFile::reset(); }

  void writeUsecode(const std::vector<UFunc>& funcs) { writeUsecodeBytes(usecodeFile(funcs)); }
  void writeUsecodeBytes(const std::vector<uint8_t>& bytes) { writeFileBytes(dir / "STATIC" / "USECODE", bytes); }
  void writeExternals(const std::vector<std::string>& lines) {
    std::string s = crlf(lines);
    writeFileBytes(dir / "EXTERNAL.DAT", {s.begin(), s.end()});
    UseFile::reset();
  }

  // The listing of f, alone in USECODE.
  std::string disasmOf(const UFunc& f) {
    writeUsecode({f});
    std::string dest = dir.str();
    EXPECT_EQ(disassemble(f.id, dest), USE_OK);
    auto path = dosResolve(dest);
    return path ? readFileText(*path) : "no file " + dest;
  }
  // The decompiled text of f, alone in USECODE (or with the others given).
  std::string decompOf(const UFunc& f, std::vector<UFunc> others = {}) {
    others.push_back(f);
    std::sort(others.begin(), others.end(), [](const UFunc& a, const UFunc& b) { return a.id < b.id; });
    writeUsecode(others);
    std::string dest = dir.str();
    EXPECT_EQ(decompile(f.id, dest), USE_OK);
    auto path = dosResolve(dest);
    return path ? readFileText(*path) : "no file " + dest;
  }
  // The body of a decompiled function between its head line and its closing brace.
  std::string bodyOf(const UFunc& f, std::vector<UFunc> others = {}) {
    std::string text = decompOf(f, std::move(others));
    size_t start = text.find("\r\n");
    size_t end = text.rfind("\r\n}\r\n\r\n");
    if (start == std::string::npos || end == std::string::npos || end < start) return "malformed: " + text;
    return text.substr(start, end - start);
  }

  int logLines() const {
    if (!fs::exists(dir / "TARVELIN.LOG")) return 0;
    std::string log = readFileText(dir / "TARVELIN.LOG");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
};

// The lines of a text with CR LF line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}
