#pragma once
// The console jobs that check, picture, unpack and pack the game's data:
//  - CHECK: every rule the editor relies on, region by region and template by template, each
//    failed rule logged by Assert and the unit marked " - Error!" on the console;
//  - MAP: MAP.BMP, the whole world at one pixel per tile in the zoomed map's colours;
//  - EXTRACT: the member files of a game archive written into a directory;
//  - BUILDINIT: INITGAME.DAT packed from the current state of GAMEDAT;
//  - TEST: every usecode function disassembled and decompiled into D:\DISASM\.

#include <cstdint>
#include <string>

#include "gamefiles/U7Types.h"

class DosFile;
class TFlxFile;
class TIRegFile;

// ---- Integrity check

namespace Extras {
// The units that the last checkAll marked " - Error!".
inline int markedUnits = 0;
}  // namespace Extras

// The four passes in order, after a warning when a check already failed during start-up.
void checkAll();
void CheckMAP();
void CheckCHUNKS();
void CheckIFIX();
void CheckIREG();
// Checks the contents list at the cursor and the lists inside it, up to and with its end marker:
// every item inside a container has bits 1 and 2 set in its lift byte.
void analyzeInside(TIRegFile& ireg);

// ---- Map picture

inline constexpr uint32_t BMP_HEADER_SIZE = 54;
inline constexpr uint32_t BMP_PALETTE_SIZE = 256 * 4;
inline constexpr uint32_t BMP_PIXELS_AT = BMP_HEADER_SIZE + BMP_PALETTE_SIZE;
inline constexpr uint32_t BMP_FILE_SIZE = BMP_PIXELS_AT + uint32_t(WORLD_TILES) * WORLD_TILES;
static_assert(BMP_FILE_SIZE == 9438262);

// Writes dest + "MAP.BMP" (dest first made to end in a backslash), drawing one chunk row at a
// time on the screen of the platform installed.
void CreateMap(std::string dest);
// The MAP job: CreateMap on a screen of its own that is never shown, so that no window opens;
// the console stays where it was.
void mapJob(const std::string& dest);

// ---- Game archives

inline constexpr uint32_t MEMBER_NAME_FIELD = 13;  // the file name that leads a member, zero-padded

// True when a member name names a file inside the directory it is unpacked into: no path
// separator, no drive, no "..", no name of dots alone, no control character.
bool safeMemberName(const std::string& name);

// Unpacks every non-empty record of archive fname into dest + "\" + its member name (an empty
// dest is the working directory, a missing one is made). Each member is written under a scratch
// name and put in place when complete; no link is followed. Members whose name is not safe, and
// records too short to hold a name, are reported and skipped. A member whose name differs from
// one already written only in case, and one whose place holds a link, a directory or another
// file that is no regular file, are reported and not written: `incomplete` then. A destination inside
// the game directory is written under the game's lock (lockGame). An archive none of whose
// records starts with a name field that can be a member's is no game archive: it is refused on
// the console and nothing is written.
enum class TExtractEnd { whole, incomplete, notGameArchive };
TExtractEnd extractGame(const std::string& fname, const std::string& dest);

// Builds GAMEDAT\NPC.DAT, then mainDir + "INITGAME.DAT" from it and the region item files;
// NPC.DAT is deleted again. org is not used. Takes the game's lock first (lockGame).
void BuildInit(const std::string& org);
// Writes the NPC file dest from the NPC table and the bodies in the item buffer.
void BuildNpcDat(const std::string& dest);
// Packs gamedatDir + fileName (or the file source, when given), led by the name fileName, into
// record num of archive.
void BuildAdd(TFlxFile& archive, uint16_t num, const std::string& fileName, const std::string& source = "");
// Writes the contents list at the cursor and the lists inside it to out, each entry as its
// length byte and data, each list ended by a byte 1.
void BuildInside(TIRegFile& ireg, DosFile& out);

// ---- Usecode dump

inline constexpr uint16_t TEST_SKIPPED_FUNCTION = 0x00E4;
inline constexpr const char* TEST_LISTING_DIR = "D:\\DISASM\\TXT\\";
inline constexpr const char* TEST_TEXT_DIR = "D:\\DISASM\\C\\";

// Disassembles and decompiles every function of USECODE (but one) into D:\DISASM\TXT\ and
// D:\DISASM\C\.
void test();
