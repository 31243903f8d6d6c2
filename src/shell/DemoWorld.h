#pragma once
// The demo world of --demo: a game installation made by the world generator, for a first look at
// the editor before it is pointed at a real game.

#include <string>

// Where the demo world lives when --demo names no directory: $XDG_DATA_HOME/tarvelin/demo, else
// ~/.local/share/tarvelin/demo. Throws RunError when neither variable gives a place.
std::string defaultDemoDir();

// Gives the directory of a demo world at dir (the default place when dir is empty), generating it
// first when none is there. A directory that holds anything but a demo world is never written to:
// that is a RunError (exit code 1). The world is generated beside dir and moved into place only
// when complete, so an interrupted run leaves no half world behind.
std::string prepareDemoWorld(const std::string& dir);
