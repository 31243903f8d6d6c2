/*
 * Asks the user for file names and yes/no answers, and saves or loads the files so named. A save
 * passes through refusal of program files, confirmation for game files, a replacement that is
 * committed last, and a refresh of open archives. Failures end in a message on the screen and a
 * false or empty result, so callers need only stop.
 */
#include <algorithm>
#include <cctype>

#include "gamefiles/flxFiles.h"
#include "graphics/Mouse.h"
#include "shapeview/MShapeVw.h"
#include "shapeview/MShapeVwShared.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Console.h"
#include "shell/U7Files.h"
#include "ui/Event.h"

namespace {
constexpr uint8_t PROMPT_COLOUR = 255;

// The entry this name resolves to lies in the game's STATIC or GAMEDAT directory.
bool inGameDirectory(const fs::path& file) {
  std::error_code ec;
  for (const std::string& dir : {U7Files::staticDir, U7Files::gamedatDir}) {
    const std::optional<fs::path> d = dosResolve(dir);
    // A bare file name has an empty parent path, which stands for the working directory.
    if (d && fs::equivalent(file.parent_path().empty() ? fs::path(".") : file.parent_path(), *d, ec)) return true;
  }
  return false;
}

// A new file in a game directory needs no confirmation, but an open archive counts wherever it
// lies.
bool isGameFile(const std::string& name, const std::optional<fs::path>& target) {
  std::error_code ec;
  return (target && fs::exists(*target, ec) && inGameDirectory(*target)) || flxFileIsOpen(name);
}

// "NAME written", keeping the end of a name too long for the row.
std::string writtenNotice(const std::string& name) {
  const std::string notice = name + " written";
  return notice.size() > TEXT_COLS ? notice.substr(notice.size() - TEXT_COLS) : notice;
}
}  // namespace

std::string upperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> askFileName(int col, int row) {
  outXY(0, row, "Filename:", PROMPT_COLOUR);
  // GotoXY counts from 1 and outXY from 0: column 9, row 23 becomes GotoXY(10, 24), just behind
  // the nine characters of the prompt.
  GotoXY(col + 1, row + 1);
  std::string name = conReadLine();
  if (name.empty()) {
    errorMsg("cancelled");
    return std::nullopt;
  }
  return name;
}

bool askYes(const std::string& question, int row) {
  outXY(0, row, question, PROMPT_COLOUR);
  const char c = ReadKey();
  outXY(0, row, std::string(question.size(), ' '), PROMPT_COLOUR);
  return c == 'Y' || c == 'y';
}

bool writeUserFile(const std::string& name, const std::function<void(DosFile&)>& write) {
  const std::optional<fs::path> target = outputTarget(name);  // the file that the save replaces
  if (target && isProgramFile(*target)) {
    errorMsg(OWN_FILE_NOT_WRITTEN);
    return false;
  }
  // Determined before the save, because afterwards a newly created file would exist too.
  const bool gameFile = isGameFile(name, target);
  if (gameFile && !askYes("Overwrite a game file? [Y/N]", ERROR_ROW)) {
    errorMsg("cancelled");
    return false;
  }
  beginAction("Save " + name);
  try {
    FileReplacement next(name);
    write(next.file());
    // Reached only if write returned normally; an exception skips the commit.
    next.commit();
  } catch (const FileError&) {
    errorMsg("cannot write " + name);
    return false;
  } catch (const ShapeViewRefusal& r) {
    errorMsg(r.message);
    return false;
  }
  if (gameFile && flxFileIsOpen(name)) {
    reopenFlxFiles(name);
    // Records cached from the old archive must go before the sizes are calculated again.
    cache_clear();  // the shape archive may be among them
    calcShapeSizes();
  }
  notice(writtenNotice(name));  // shown once the screen has drawn itself again
  return true;
}

std::optional<std::vector<uint8_t>> readUserFile(const std::string& name) {
  const std::optional<fs::path> path = dosResolve(name);
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec)) {
    try {
      return readWholeFile(name);
    } catch (const FileError&) {
    }
  }
  errorMsg("file not found");
  return std::nullopt;
}
