#include "mods/ModJobs.h"

#include <cstdio>

#include "mods/EditList.h"
#include "mods/WorldDiff.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"

namespace {

constexpr int EXIT_DONE = 0, EXIT_NOT_DONE = 1;

void report(const std::string& line) {
  conFlush();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Writes a list to its file, or to standard output.
void writeList(const std::string& text, const std::optional<std::string>& output) {
  if (!output) {
    conFlush();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  TextFile out = TextFile::createReplacement(*output);
  out.write(text);
  out.close();
}

int diffJob(const std::string& newDir, const TModsRequest& r) {
  if (std::optional<std::string> problem = gameDirProblem(r.what)) {
    report(*problem);
    return EXIT_NOT_DONE;
  }
  std::string refusal;
  TDiffResult diff = diffGames(newDir, r.what, refusal);
  if (!refusal.empty()) {
    report("Error! " + refusal);
    return EXIT_NOT_DONE;
  }
  for (const std::string& note : diff.notes) report(note);
  writeList(writeEditList(diff.list, diff.classes), r.output);
  return EXIT_DONE;
}

}  // namespace

int modsJob(const std::string& gameDir, const TModsRequest& request) {
  switch (request.kind) {
    case TModsRequest::TKind::diff:
      return diffJob(gameDir, request);
    default:
      break;
  }
  return EXIT_NOT_DONE;
}
