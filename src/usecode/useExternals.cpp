// EXTERNAL.DAT: the names of externals, usecode functions with their variables, and constants.
//
// The file is split into sections, each ended by a line "**". A section header "** NAME identity"
// belongs to one game: only headers that end with a blank and this game's identity open a
// section, so a file can carry the names of both games.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "usecode/useFile.h"

namespace {
constexpr size_t MAX_LINE = 255;
constexpr const char* SECTION_END = "**";
constexpr const char* SECTION_HEAD = "** ";
constexpr const char* DEFINE = "#define ";
constexpr size_t ENTRY_MIN_LENGTH = 7;  // "NNNN " and at least two characters of name
constexpr size_t ENTRY_NUMBER_DIGITS = 4;
constexpr size_t ENTRY_NAME_AT = 5;
// Texts longer than this never stand for a number in a comparison.
constexpr size_t MAX_NUMBER_TEXT = 5;

enum class Section { none, externals, functions, constants };
enum class LineKind { ignored, header, external, function, group, define };

// Beside the program, else in the installed data directory.
std::string externalPath() {
  const std::string beside = U7Files::tarvelinDir + UseFile::EXTERNAL_FILE;
  if (U7Files::dataDir.empty() || FileExists(beside)) return beside;
  const std::string installed = U7Files::dataDir + UseFile::EXTERNAL_FILE;
  return FileExists(installed) ? installed : beside;
}

// The last search that found no EXTERNAL.DAT, with the directories that vouch for it.
struct TExternalMissing {
  std::string beside, installed;
  TMissingStamp besideMissing;
  std::optional<TMissingStamp> installedMissing;  // nothing when there is no data directory
};
std::optional<TExternalMissing> externalMissing;

// The file externalPath() names, when there is one: each place is looked at once, and not at all
// while the directories that showed it missing stay as they were.
std::optional<std::string> foundExternalPath() {
  const std::string beside = U7Files::tarvelinDir + UseFile::EXTERNAL_FILE;
  const std::string installed = U7Files::dataDir.empty() ? std::string() : U7Files::dataDir + UseFile::EXTERNAL_FILE;
  if (externalMissing && externalMissing->beside == beside && externalMissing->installed == installed &&
      stillMissing(externalMissing->besideMissing) &&
      (!externalMissing->installedMissing || stillMissing(*externalMissing->installedMissing)))
    return std::nullopt;
  externalMissing.reset();
  if (FileExists(beside)) return beside;
  if (!installed.empty() && FileExists(installed)) return installed;
  std::optional<TMissingStamp> besideMissing = missingStamp(beside);
  std::optional<TMissingStamp> installedMissing = installed.empty() ? std::nullopt : missingStamp(installed);
  if (besideMissing && (installed.empty() || installedMissing))
    externalMissing = TExternalMissing{beside, installed, *besideMissing, installedMissing};
  return std::nullopt;
}
// What is read of the file at most: a line for every number of each of the three sections.
constexpr uint64_t EXTERNAL_MAX_BYTES = 3 * 65536 * ONE_LINE_BYTES;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number in the first four columns of an entry line.
bool entryNumber(const std::string& line, int16_t& n) {
  uint16_t v = 0;
  for (size_t i = 0; i < ENTRY_NUMBER_DIGITS; ++i) {
    int d = hexDigit(line[i]);
    if (d < 0) return false;
    v = static_cast<uint16_t>(v * 16 + d);
  }
  n = static_cast<int16_t>(v);
  return true;
}

// Opens the section named by a header line of this game, or nothing.
Section headerSection(const std::string& line) {
  const std::string tail = " " + U7Files::identity;
  if (line.compare(0, 3, SECTION_HEAD) != 0 || line.size() < 3 + tail.size() || !endsWith(line, tail))
    return Section::none;
  std::string name = line.substr(3, line.size() - 3 - tail.size());
  if (name == "EXTERNALS") return Section::externals;
  if (name == "FUNCTIONS") return Section::functions;
  if (name == "CONSTANTS") return Section::constants;
  return Section::none;
}

bool isEntry(const std::string& line) {
  return line.size() >= ENTRY_MIN_LENGTH && line[0] != ';' && line[ENTRY_NAME_AT - 1] == ' ';
}

// Sorts one line of EXTERNAL.DAT and follows the sections it opens and closes.
LineKind classify(Section& section, const std::string& line) {
  if (line == SECTION_END) {
    section = Section::none;
    return LineKind::ignored;
  }
  switch (section) {
    case Section::none:
      section = headerSection(line);
      return section == Section::none ? LineKind::ignored : LineKind::header;
    case Section::externals: return isEntry(line) ? LineKind::external : LineKind::ignored;
    case Section::functions: return isEntry(line) ? LineKind::function : LineKind::ignored;
    case Section::constants:
      if (line.size() >= 2 && line.front() == '<' && line.back() == '>') return LineKind::group;
      if (line.compare(0, 8, DEFINE) == 0) return LineKind::define;
      return LineKind::ignored;
  }
  return LineKind::ignored;
}

// Reads the lines of EXTERNAL.DAT as the program sees them: cut at 255 characters, empty lines
// skipped.
bool nextLine(TextFile& f, std::string& line) {
  while (f.readLine(line)) {
    if (line.size() > MAX_LINE) line.resize(MAX_LINE);
    if (!line.empty()) return true;
  }
  return false;
}

// The first word of an entry from column 6.
std::string entryName(const std::string& line) {
  std::string s = line.substr(ENTRY_NAME_AT);
  return s.substr(0, s.find(' '));
}

// Digits of the given base with an optional sign before decimal digits; wraps to 16 bits.
bool readNumber(const std::string& s, int base, bool signAllowed, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (signAllowed && i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = hexDigit(s[i]);
    if (d < 0 || d >= base) return false;
    v = (v * base + d) & 0xFFFFFFFF;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// The value of a #define: hexadecimal after "0x", decimal otherwise; 0 when it is no number.
int16_t defineValue(const std::string& text) {
  int32_t v = 0;
  bool ok = text.compare(0, 2, "0x") == 0 ? readNumber(text.substr(2), 16, false, v) : readNumber(text, 10, true, v);
  return ok ? static_cast<int16_t>(v) : 0;
}

void parseDefine(const std::string& line, std::string& name, int16_t& value) {
  std::string rest = line.substr(std::char_traits<char>::length(DEFINE));
  size_t blank = rest.find(' ');
  name = rest.substr(0, blank);
  std::string text = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
  value = defineValue(text);
}

// A text of the expression stack that stands for a number: decimal, within 16 bits.
bool decimalValue(const std::string& s, int16_t& n) {
  int32_t v = 0;
  if (!readNumber(s, 10, true, v) || v < INT16_MIN || v > INT16_MAX) return false;
  n = static_cast<int16_t>(v);
  return true;
}

void ensureExternals() {
  if (UseFile::externalCount < 0) loadExternals();
}

struct Counts {
  int externals = 0, functions = 0, groups = 0, defines = 0;
};

Counts countEntries(TextFile& f) {
  Counts c;
  Section section = Section::none;
  std::string line;
  while (nextLine(f, line)) {
    switch (classify(section, line)) {
      case LineKind::external: ++c.externals; break;
      case LineKind::function: ++c.functions; break;
      case LineKind::group: ++c.groups; break;
      case LineKind::define: ++c.defines; break;
      default: break;
    }
  }
  return c;
}

void reserveTables(const Counts& c) {
  using namespace UseFile;
  externalIDs.reserve(c.externals);
  externalNames.reserve(c.externals);
  functionIDs.reserve(c.functions);
  functionNames.reserve(c.functions);
  constantExprs.reserve(c.groups);
  constantStart.reserve(c.groups);
  constantEnd.reserve(c.groups);
  constantValues.reserve(c.defines);
  constantNames.reserve(c.defines);
}

void fillTables(TextFile& f) {
  using namespace UseFile;
  Section section = Section::none;
  int sectionGroup = -1;  // the most recent group of the open section
  std::string line;
  while (nextLine(f, line)) {
    int16_t n = 0;
    switch (classify(section, line)) {
      case LineKind::header: sectionGroup = -1; break;
      case LineKind::external: {
        bool ok = entryNumber(line, n);
        Assert(ok);  // an external number that is not hexadecimal
        externalIDs.push_back(ok ? n : 0);
        externalNames.push_back(line.substr(ENTRY_NAME_AT));
        break;
      }
      case LineKind::function:
        if (!entryNumber(line, n)) n = 0;
        functionIDs.push_back(n);
        functionNames.push_back(entryName(line));
        break;
      case LineKind::group: {
        std::string expr = line.substr(1, line.size() - 2);
        constantExprs.push_back(expr == "*" ? std::nullopt : std::optional<std::string>(expr));
        constantStart.push_back(static_cast<int>(constantValues.size()));
        constantEnd.push_back(static_cast<int>(constantValues.size()) - 1);  // no definition yet
        sectionGroup = static_cast<int>(constantExprs.size()) - 1;
        break;
      }
      case LineKind::define: {
        std::string name;
        int16_t value = 0;
        parseDefine(line, name, value);
        constantValues.push_back(value);
        constantNames.push_back(name);
        if (sectionGroup >= 0) constantEnd[sectionGroup] = static_cast<int>(constantValues.size()) - 1;
        break;
      }
      case LineKind::ignored: break;
    }
  }
  externalCount = static_cast<int>(externalIDs.size());
  functionCount = static_cast<int>(functionIDs.size());
  constantCount = static_cast<int>(constantExprs.size());
}

// The name of the first definition of group g with value n.
const std::string* groupName(size_t g, int16_t n) {
  using namespace UseFile;
  for (int d = constantStart[g]; d <= constantEnd[g]; ++d)
    if (constantValues[d] == n) return &constantNames[d];
  return nullptr;
}

// The parameter and local names of every function entry, from EXTERNAL.DAT read once and kept
// while the file and the game's identity stay as they were: each function's first entry gives
// the names after its own name, with a blank after the last.
struct TParamLists {
  std::optional<TFileStamp> stamp;  // of the file as read; nothing until it has been
  bool settled = false;
  std::string identity;
  std::unordered_map<int16_t, std::string> names;
};
TParamLists paramLists;

const TParamLists* currentParamLists() {
  const std::optional<std::string> path = foundExternalPath();
  const std::optional<TFileStamp> stamp = path ? fileStamp(*path) : std::nullopt;
  if (!stamp) return nullptr;
  if (paramLists.stamp == stamp && paramLists.settled && paramLists.identity == U7Files::identity) return &paramLists;
  paramLists = {};
  auto f = TextFile::tryOpenRead(*path, EXTERNAL_MAX_BYTES);
  if (!f) return nullptr;
  TParamLists lists;
  Section section = Section::none;
  std::string line;
  while (nextLine(*f, line)) {
    int16_t n = 0;
    if (classify(section, line) != LineKind::function) continue;
    if (!entryNumber(line, n)) n = 0;
    const std::string s = line.substr(ENTRY_NAME_AT);
    const size_t blank = s.find(' ');
    lists.names.emplace(n, (blank == std::string::npos ? std::string() : s.substr(blank + 1)) + " ");
  }
  lists.stamp = stamp;
  lists.settled = stampSettled(*stamp);
  lists.identity = U7Files::identity;
  paramLists = std::move(lists);
  return &paramLists;
}

const std::string* lookup(const std::vector<int16_t>& ids, const std::vector<std::string>& names, int ref) {
  auto at = std::find(ids.begin(), ids.end(), static_cast<int16_t>(ref));
  return at == ids.end() ? nullptr : &names[static_cast<size_t>(at - ids.begin())];
}
}  // namespace

void UseFile::reset() {
  paramLists = {};
  externalMissing.reset();
  externalCount = -1;
  externalIDs.clear();
  externalNames.clear();
  functionCount = 0;
  functionIDs.clear();
  functionNames.clear();
  constantCount = 0;
  constantExprs.clear();
  constantStart.clear();
  constantEnd.clear();
  constantValues.clear();
  constantNames.clear();
}

void startUseFile() { UseFile::reset(); }

void loadExternals() {
  UseFile::reset();
  UseFile::externalCount = 0;  // tried once per run, found or not
  auto first = TextFile::tryOpenRead(externalPath(), EXTERNAL_MAX_BYTES);
  if (!first) return;
  Counts counts = countEntries(*first);
  first->close();
  reserveTables(counts);
  auto second = TextFile::tryOpenRead(externalPath(), EXTERNAL_MAX_BYTES);
  if (!second) return;
  fillTables(*second);
  second->close();
}

void loadParams(int ID, int& paramCount, std::vector<std::string>& paramNames) {
  paramCount = 0;
  paramNames.clear();
  const TParamLists* lists = currentParamLists();
  if (!lists) return;
  auto at = lists->names.find(static_cast<int16_t>(ID));
  if (at == lists->names.end()) return;
  const std::string& names = at->second;
  if (names == " ") return;
  // Each name ends at a blank: doubled blanks give empty names.
  size_t from = 0;
  for (size_t pos = names.find(' '); pos != std::string::npos; pos = names.find(' ', from)) {
    paramNames.push_back(names.substr(from, pos - from));
    from = pos + 1;
  }
  paramCount = static_cast<int>(paramNames.size());
}

std::string findexternal2(int ref) {
  ensureExternals();
  const std::string* name = lookup(UseFile::externalIDs, UseFile::externalNames, ref);
  return name ? *name : IntToHex(static_cast<uint32_t>(ref), 4) + "h";
}

std::string findexternal(int ref) {
  ensureExternals();
  const std::string* name = lookup(UseFile::externalIDs, UseFile::externalNames, ref);
  return name ? "_" + *name : "_ext_" + IntToHex(static_cast<uint32_t>(ref), 4);
}

std::string findfunction(int ref) {
  ensureExternals();
  const std::string* name = lookup(UseFile::functionIDs, UseFile::functionNames, ref);
  return name ? *name : "func_" + IntToHex(static_cast<uint32_t>(ref), 4);
}

void TryFindConstant(std::string& a, std::string& b) {
  if (b.size() > MAX_NUMBER_TEXT) return;
  int16_t n = 0;
  if (a.size() <= MAX_NUMBER_TEXT && decimalValue(a, n)) {
    // The number stands on the left: look it up against the expression on the right.
    if (!decimalValue(b, n)) TryFindConstant(b, a);
    return;
  }
  if (!decimalValue(b, n)) return;
  const std::string key = a.size() <= MAX_NUMBER_TEXT ? a : std::string();
  ensureExternals();
  for (size_t g = 0; g < UseFile::constantExprs.size(); ++g) {
    const auto& expr = UseFile::constantExprs[g];
    if (expr && *expr != key) continue;
    // Only the first group that applies is asked.
    if (const std::string* name = groupName(g, n)) b = *name;
    return;
  }
}

void TryFindGlobalConstant(std::string& b) {
  int16_t n = 0;
  if (b.size() > MAX_NUMBER_TEXT || !decimalValue(b, n)) return;
  ensureExternals();
  if (UseFile::constantExprs.empty() || UseFile::constantExprs.back()) return;
  if (const std::string* name = groupName(UseFile::constantExprs.size() - 1, n)) b = *name;
}
