#pragma once
// What the source files of the shape viewer share: the prompts for a file name, the writing of
// a file that the user names, and the recognition steps that the editor and the picture import
// call after they changed a record.

#include <functional>
#include <optional>
#include <string>

#include "shell/DosFiles.h"

// Thrown while a user file is written to give it up with a message; the file stays as it was.
struct ShapeViewRefusal {
  std::string message;
};

std::string upperCase(std::string s);
// gameShapes and tileShapes from the name of the open archive.
void gameShapesFromName();
// "Filename:" at (0, row) in colour 255 and a line read just behind it (col); an empty line is
// "cancelled" and gives nothing.
std::optional<std::string> askFileName(int col, int row);
// One key answers a question written at (0, row) in colour 255: "Y" or "y" means yes.
bool askYes(const std::string& question, int row);
// Writes the file name (relative to the working directory) through a replacement beside it. A
// name that resolves to a file of STATIC or GAMEDAT, or to an archive the program holds open,
// is first confirmed ("Overwrite a game file? [Y/N]"). A file that cannot be written, or a
// refusal of write, is reported on row 23 and leaves the file as it was; false then. An open
// archive that was overwritten is opened again by all who hold it.
bool writeUserFile(const std::string& name, const std::function<void(DosFile&)>& write);
// Reads a file that the user named; nothing (and "file not found") when it cannot be read.
std::optional<std::vector<uint8_t>> readUserFile(const std::string& name);
