// Favourite shapes: the groups of TARVELIN.FAV, the shape lists' filter and their keys.

#include "views/Favourites.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "ui/Tools.h"
#include "views/ShapeLst.h"

namespace {

constexpr size_t MAX_FILE_BYTES = 256 * 1024;
constexpr int FAVOURITES_ROW = 16;
constexpr size_t PANEL_CHARS = 14, NAME_CHARS = 9;
constexpr const char* FIRST_GROUP = "Favourites";
constexpr const char* PROMPT = "Group name: ";

std::string fileName() { return U7Files::mainDir + FAVOURITES_NAME; }

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// One line of the file as a group; false for a line that is none.
bool parseGroup(const std::string& line, Favourites::TGroup& g) {
  const size_t eq = line.find('=');
  if (line.empty() || line[0] == ';' || eq == std::string::npos) return false;
  g.name = trimmed(line.substr(0, eq));
  if (g.name.empty()) return false;
  g.shapes.clear();
  const std::string list = line.substr(eq + 1);
  for (size_t at = 0; at < list.size();) {
    const size_t from = list.find_first_not_of(" \t", at);
    if (from == std::string::npos) break;
    const size_t to = std::min(list.find_first_of(" \t", from), list.size());
    const std::string word = list.substr(from, to - from);
    at = to;
    char* end = nullptr;
    const unsigned long n = std::strtoul(word.c_str(), &end, 16);
    if (*end != '\0' || n >= NB_SHAPES) continue;  // no shape: passed over
    if (std::find(g.shapes.begin(), g.shapes.end(), n) == g.shapes.end()) g.shapes.push_back(static_cast<TShapeType>(n));
  }
  return true;
}

// The text of the file's bytes, read without following a link (a link or anything but a regular
// file in its place is refused by the file layer); nothing when there is no file.
std::string fileText() {
  const auto path = dosResolve(fileName());
  if (!path) return {};
  int fd = -1;
  try {
    fd = openOwnFile(*path, fileName(), O_RDONLY);
  } catch (const FileError&) {
    return {};  // a link or no regular file stands there: no groups, and the next save replaces it
  }
  if (fd < 0) return {};
  std::string text(MAX_FILE_BYTES, '\0');
  size_t got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
    if (got == text.size()) break;
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// The membership of the current group, for the filter.
std::bitset<NB_SHAPES> inCurrent;
TShapeClassFunc filtered = nullptr;
bool inGroup(TShapeID shapeID) { return filtered && filtered(shapeID) && inCurrent.test(shapeOf(shapeID)); }

void noteCurrent() {
  inCurrent.reset();
  if (const Favourites::TGroup* g = Favourites::current())
    for (TShapeType s : g->shapes) inCurrent.set(s);
}

void saveOrSay() {
  std::string why;
  if (!Favourites::save(why)) errorMsg(why);
}

}  // namespace

void Favourites::reset() {
  groups.clear();
  groupOnly = false;
  loadedFor.clear();
  inCurrent.reset();
  filtered = nullptr;
}

void Favourites::load() {
  if (!loadedFor.empty() && loadedFor == U7Files::mainDir) return;
  loadedFor = U7Files::mainDir;
  groups.clear();
  const std::string text = fileText();
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    TGroup g;
    if (parseGroup(text.substr(from, end - from), g) &&
        std::none_of(groups.begin(), groups.end(), [&](const TGroup& o) { return o.name == g.name; }))
      groups.push_back(std::move(g));
    from = end + 1;
  }
  noteCurrent();
}

bool Favourites::save(std::string& why) {
  std::string text = "; Tarvelin's favourite shapes: a group a line, its name = its shapes (hexadecimal), the current first\r\n";
  for (const TGroup& g : groups) {
    text += g.name + "=";
    for (size_t i = 0; i < g.shapes.size(); ++i) {
      if (i > 0) text += ' ';
      text += IntToHex(g.shapes[i], 3);
    }
    text += "\r\n";
  }
  try {
    FileReplacement next(fileName(), FileReplacement::Links::replace);
    next.file().write(text.data(), text.size());
    next.commit();
  } catch (const FileError& e) {
    why = std::string(FAVOURITES_NAME) + " cannot be written";
    return false;
  }
  return true;
}

const Favourites::TGroup* Favourites::current() {
  load();
  return groups.empty() ? nullptr : &groups.front();
}

bool Favourites::toggle(TShapeType shape) {
  load();
  if (groups.empty()) groups.push_back({FIRST_GROUP, {}});
  std::vector<TShapeType>& shapes = groups.front().shapes;
  const auto at = std::find(shapes.begin(), shapes.end(), shape);
  const bool in = at == shapes.end();
  if (in)
    shapes.push_back(shape);
  else
    shapes.erase(at);
  noteCurrent();
  return in;
}

void Favourites::select(const std::string& name) {
  load();
  auto at = std::find_if(groups.begin(), groups.end(), [&](const TGroup& g) { return g.name == name; });
  TGroup g = at == groups.end() ? TGroup{name, {}} : *at;
  if (at != groups.end()) groups.erase(at);
  groups.insert(groups.begin(), std::move(g));
  noteCurrent();
}

TShapeClassFunc Favourites::filter(TShapeClassFunc inClass) {
  if (!groupOnly || !current()) return inClass;
  filtered = inClass;
  return inGroup;
}

bool favouriteKey(char ch, uint16_t& current, TShapeType min, TShapeClassFunc inClass) {
  using namespace Favourites;
  switch (ch) {
    case 'B':
    case 'b':
      if (shapeOf(current) < min || !inClass(shapeOf(current))) return true;
      toggle(shapeOf(current));
      saveOrSay();
      break;
    case 'O':
    case 'o': {
      const std::string name = promptLine(PROMPT);
      if (name.empty() || name.find('=') != std::string::npos) return true;
      select(name);
      saveOrSay();
      break;
    }
    case 'G':
    case 'g': groupOnly = !groupOnly; break;
    default: return false;
  }
  // The value becomes a member of the list, which may have changed under it, unless the list
  // is empty (a group without a shape of this kind): then it stays as it was.
  const TShapeClassFunc shown = filter(inClass);
  if (!shown(shapeOf(current)) && shapeListHasMember(min, shown)) shapeListInit(current, min, shown);
  return true;
}

void drawFavouritesLine() {
  const Favourites::TGroup* g = Favourites::current();
  outXY(SIDE_KEY_COL, FAVOURITES_ROW, std::string(PANEL_CHARS, ' '), VALUE_COLOUR);
  if (!g) {
    sideKey(FAVOURITES_ROW, "B:", "favourite");
    return;
  }
  outXY(SIDE_KEY_COL, FAVOURITES_ROW, "Fav:", LABEL_COLOUR);
  outXY(SIDE_KEY_COL + 4, FAVOURITES_ROW, g->name.substr(0, NAME_CHARS),
        Favourites::groupOnly ? VALUE_COLOUR : MEANING_COLOUR);
}
