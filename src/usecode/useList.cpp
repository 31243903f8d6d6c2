// INDEX.LST: every function record of USECODE in file order, with the name of its shape when the
// function belongs to one. A directory of the program's own is refused before it is written, and
// one inside the game is written under the game's lock.

#include "gamefiles/Texts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "usecode/useFile.h"

void usecode_list(std::string dest) {
  slashedRep(dest);
  dest += "INDEX.LST";
  claimOutput(dest);
  TUseFile u;
  TextFile out = TextFile::createReplacement(dest);
  while (u.read(USE_NEXT) != USE_NOT_FOUND) {
    const uint16_t id = u.GetCurID();
    out.writeLine(IntToHex(id, 4) + " " + (id < USE_SHAPE_FUNCS ? getText(id) : std::string()));
  }
  out.close();
}
