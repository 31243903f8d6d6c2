#include "batch/Extras.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/U7Files.h"
#include "graphics/HeadlessPlatform.h"
#include "graphics/Mouse.h"
#include "shell/Asserts.h"
#include "shell/Cache.h"
#include "shell/Common.h"
#include "shell/Console.h"
#include "shell/DosFiles.h"
#include "shell/U7Files.h"
#include "usecode/useFile.h"
#include "views/MZoomed.h"

namespace {

// ---- Console lines that overwrite each other

// A carriage return, then text without a line end: the next such text overwrites it.
void overwrite(const std::string& text) {
  conWrite("\r");
  conWrite(text);
}

// Blanks out the line of the last overwrite and returns to its start.
void wipe(size_t blanks) {
  overwrite(std::string(blanks, ' '));
  conWrite("\r");
}

// ---- The console pattern of the check passes

// One pass: its title, how many units, the label of each, and the blanks that wipe the last
// label at the end.
struct TCheckPass {
  std::string title;
  int units;
  std::function<std::string(int)> label;
  size_t blanks;
};

// Each label overwrites the one before on the same line; a unit whose check failed keeps its
// label on screen with the error mark and a line end.
void runPass(const TCheckPass& pass, const std::function<void(int)>& work) {
  conWriteLn(pass.title);
  for (int u = 0; u < pass.units; ++u) {
    overwrite(pass.label(u));
    work(u);
    if (Asserts::gotAssert) {
      conWriteLn(" - Error!");
      ++Extras::markedUnits;
      Asserts::gotAssert = false;
    }
  }
  wipe(pass.blanks);
}

constexpr int LABEL_BLANKS = 9, FILE_LABEL_BLANKS = 8;

// The lift byte of an item inside a container always has these bits set.
constexpr uint8_t INSIDE_LIFT_BITS = 0x06;
// How near the current position a static shape among the game items may lie, in chunks.
constexpr int16_t STATIC_ITEM_REACH = 2;
constexpr int16_t WORLD_CHUNKS = WORLD_TILES / CHUNK_TILES;

uint8_t highNibble(uint8_t b) { return static_cast<uint8_t>(b >> 4); }

// Both world chunk coordinates lie within the reach of the current position's chunk, around the
// world's edge.
bool nearPosition(int16_t c, int16_t d) {
  const int16_t pc = static_cast<int16_t>(Common::posX / CHUNK_TILES);
  const int16_t pd = static_cast<int16_t>(Common::posY / CHUNK_TILES);
  return inside(c, static_cast<int16_t>(pc - STATIC_ITEM_REACH), static_cast<int16_t>(pc + STATIC_ITEM_REACH),
                WORLD_CHUNKS) &&
         inside(d, static_cast<int16_t>(pd - STATIC_ITEM_REACH), static_cast<int16_t>(pd + STATIC_ITEM_REACH),
                WORLD_CHUNKS);
}

// The rules of one item at chunk level of region (row, column), chunk (chunkRow, chunkCol).
void checkOuterItem(const TRegItem& item, int row, int column, int chunkRow, int chunkCol) {
  if (isStaticShape(item.shapeID)) {
    // A static shape may stand among the game items only near the position.
    Assert(nearPosition(static_cast<int16_t>(column * CHUNKS_PER_ROW + chunkCol),
                        static_cast<int16_t>(row * CHUNKS_PER_ROW + chunkRow)));
  } else {
    Assert(item.len == getRegItemSize(item.shapeID));
  }
  Assert(highNibble(item.Y) == chunkRow);
  Assert(highNibble(item.X) == chunkCol);
}

void checkRegionItems(TRegionID regionID) {
  const int row = regionID / REGIONS_PER_ROW, column = regionID % REGIONS_PER_ROW;
  TIRegFile ireg;
  ireg.initReg(regionID);
  for (int chunkRow = 0; chunkRow < CHUNKS_PER_ROW; ++chunkRow)
    for (int chunkCol = 0; chunkCol < CHUNKS_PER_ROW; ++chunkCol) {
      TRegItem item;
      while (ireg.readOuter(item) != END_OF_CHUNK) {
        checkOuterItem(item, row, column, chunkRow, chunkCol);
        if (ireg.hasContent(item)) analyzeInside(ireg);
      }
    }
  ireg.done();
}

// ---- Map picture

// The bitmap's file and information headers: an 8-bit, uncompressed, bottom-up picture of the
// 3,072 x 3,072 world with a full palette.
constexpr std::array<uint8_t, BMP_HEADER_SIZE> header = {
    'B',  'M',                    // signature
    0x36, 0x04, 0x90, 0x00,       // file size 9,438,262
    0x00, 0x00, 0x00, 0x00,       // reserved
    0x36, 0x04, 0x00, 0x00,       // pixels at 1,078
    0x28, 0x00, 0x00, 0x00,       // information header of 40 bytes
    0x00, 0x0C, 0x00, 0x00,       // width 3,072
    0x00, 0x0C, 0x00, 0x00,       // height 3,072: rows from the bottom up
    0x01, 0x00,                   // planes
    0x08, 0x00,                   // bits per pixel
    0x00, 0x00, 0x00, 0x00,       // no compression
    0x00, 0x00, 0x90, 0x00,       // pixel data 9,437,184
    0x12, 0x0B, 0x00, 0x00,       // 2,834 pixels per metre across
    0x12, 0x0B, 0x00, 0x00,       // and down
    0x00, 0x01, 0x00, 0x00,       // colours used
    0x00, 0x01, 0x00, 0x00,       // important colours
};

constexpr uint8_t MAP_TEXT_COLOUR = 1;
constexpr int BAND_ROWS = CHUNK_TILES;                        // screen rows of one region band
constexpr int BAND_WIDTH = CHUNKS_PER_ROW * CHUNK_TILES;      // 256 pixels: one region across
constexpr int MAP_CHUNK_ROWS = WORLD_TILES / CHUNK_TILES;     // 192
constexpr uint8_t PALETTE_MAX = 255;
constexpr uint8_t SIX_TO_EIGHT_BITS = 4;

uint8_t bmpComponent(uint8_t v) { return static_cast<uint8_t>(std::min<int>(PALETTE_MAX, SIX_TO_EIGHT_BITS * v)); }

void writeMapPalette(DosFile& out) {
  loadPalette(0, U7Files::curPalette);
  const TPalette& pal = U7Files::curPalette;
  std::array<uint8_t, BMP_PALETTE_SIZE> entries{};
  for (size_t c = 0; c < pal.size(); ++c) {
    entries[4 * c] = bmpComponent(pal[c].blue);
    entries[4 * c + 1] = bmpComponent(pal[c].green);
    entries[4 * c + 2] = bmpComponent(pal[c].red);
  }
  out.write(entries.data(), entries.size());
}

void showProgress(int regionRow, int chunkRow) {
  const int done = (MAP_CHUNK_ROWS - CHUNKS_PER_ROW * regionRow - chunkRow) * 100 / MAP_CHUNK_ROWS;
  outXY(35, 10, std::to_string(done) + "%", MAP_TEXT_COLOUR);
}

// The file rows of one region row of the world, 16 chunk rows of 16 pixel rows each, in the
// order of the file: bottom first, each row west to east.
constexpr size_t REGION_ROW_BYTES = size_t{WORLD_TILES} * CHUNKS_PER_ROW * CHUNK_TILES;

// Chunk row r of the region row into its 16 file rows of the band.
void drawChunkRow(const TRegions& regions, int r, TTemplateColours& colours, uint8_t* band) {
  uint8_t* const rows = band + size_t{WORLD_TILES} * BAND_ROWS * (CHUNKS_PER_ROW - 1 - r);
  for (int C = 0; C < REGIONS_PER_ROW; ++C)
    for (int c = 0; c < CHUNKS_PER_ROW; ++c) {
      const TChunkPixels& pixels = colours.of(regions[C][r][c]);
      uint8_t* const at = rows + C * BAND_WIDTH + c * CHUNK_TILES;
      for (int p = 0; p < BAND_ROWS; ++p)
        std::memcpy(at + size_t{WORLD_TILES} * (BAND_ROWS - 1 - p), pixels.data() + CHUNK_TILES * p, CHUNK_TILES);
    }
}

// A machine of the job's own while it lives: the platform a map job draws on, never shown. The
// console and the platform that were installed come back at the end.
class OffscreenMachine {
 public:
  OffscreenMachine()
      : machine_({}, quiet()), savedPlatform_(hasPlatform() ? &platform() : nullptr), savedConsole_(&console()),
        savedMouse_(Mouse::mouseok) {
    installPlatform(&machine_);
    setConsole(savedConsole_);
  }
  ~OffscreenMachine() {
    installPlatform(savedPlatform_);
    setConsole(savedConsole_);
    Mouse::mouseok = savedMouse_;
  }
  OffscreenMachine(const OffscreenMachine&) = delete;
  OffscreenMachine& operator=(const OffscreenMachine&) = delete;

 private:
  static THeadlessOptions quiet() {
    THeadlessOptions o;
    o.echo = false;
    return o;
  }
  HeadlessPlatform machine_;
  Platform* savedPlatform_;
  ConsoleIO* savedConsole_;
  bool savedMouse_;
};

// ---- Game archives

constexpr uint32_t TRANSFER_MAX = 65520;
constexpr uint32_t TRANSFER_MIN = 256;
constexpr uint32_t TRANSFER_SPARE = 16;
const std::string NAME_BLANKS(MEMBER_NAME_FIELD, ' ');

// The transfer block: as much of the free memory as one block may take.
MemBlock transferBlock() {
  if (maxAvail() < TRANSFER_MIN) cache_alloc(TRANSFER_MIN);
  const uint32_t avail = maxAvail();
  const uint32_t size = avail > TRANSFER_SPARE ? std::min(avail - TRANSFER_SPARE, TRANSFER_MAX) : 0;
  return getmem(std::max(size, TRANSFER_MIN));
}

// Copies n bytes from the position of `from` to the position of `to` through the transfer block.
void copyThroughBlock(DosFile& from, DosFile& to, uint64_t n) {
  MemBlock block = transferBlock();
  copyBytes(from, to, n, {block.data(), block.size()});
}

// A name as it may be shown on the console: control characters as "?".
std::string printable(const std::string& name) {
  std::string s = name;
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return s;
}

// The records an archive's index can really hold: a count beyond the file is not walked.
uint32_t recordsInFile(TFlxFile& archive) {
  const uint64_t size = archive.F.size();
  const uint64_t fit = size > FLX_HEADER_SIZE ? (size - FLX_HEADER_SIZE) / FLX_INDEX_ENTRY : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(archive.getCount(), fit));
}

// A member that is not written: its name and why, kept on screen.
void skipMember(const std::string& name, const std::string& why) {
  overwrite(printable(name));
  conWriteLn(" - Error! " + why);
}

char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What stands at the place a member is written to, when that is no place for it.
std::optional<std::string> refusedPlace(const fs::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return std::nullopt;  // nothing: the member is new
  if (S_ISLNK(st.st_mode)) return "not written over a link";
  if (S_ISDIR(st.st_mode)) return "not written over a directory";
  if (!S_ISREG(st.st_mode)) return "not written over a FIFO or a device";
  return std::nullopt;
}

// One member: its name field, then its bytes into the file of that name, written under a
// scratch name and put in place when complete. `written` holds the names written so far, in
// upper case. False when the member was not written for one of the reasons that make the job's
// exit code 1.
bool extractMember(TFlxFile& archive, uint32_t i, uint32_t size, const std::string& dest,
                   std::set<std::string>& written) {
  if (size < MEMBER_NAME_FIELD) {
    Assert(false);
    skipMember(std::string("record ") + std::to_string(i), "no member name, not written");
    return true;
  }
  DosFile& in = archive.jumpTo(i);
  char field[MEMBER_NAME_FIELD];
  in.read(field, sizeof field);
  const std::string name(field, strnlen(field, sizeof field));
  overwrite(printable(name) + NAME_BLANKS);
  if (!safeMemberName(name)) {
    skipMember(name, "unsafe member name, not written");
    return true;
  }
  // The game's file system knows no case: a second name that differs only in case would write
  // over the first.
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), upperChar);
  if (written.count(key)) {
    skipMember(name, "written twice, second copy not written");
    return false;
  }
  const std::string outName = dest + "\\" + name;
  const std::optional<fs::path> target = dosCreatePath(outName);
  if (!target) fileError("create", outName, ENOENT);
  if (auto why = refusedPlace(*target)) {
    skipMember(name, *why);
    return false;
  }
  if (isProgramFile(*target)) {  // TARVELIN.JNL beside the game, say
    skipMember(name, OWN_FILE_NOT_WRITTEN);
    return false;
  }
  // A member that names the archive itself would take its place while it is read.
  std::error_code ec;
  if (fs::equivalent(*target, archive.F.path(), ec)) {
    skipMember(name, "member names the archive, not written");
    return true;
  }
  FileReplacement out(outName, FileReplacement::Links::replace);
  copyThroughBlock(in, out.file(), size - MEMBER_NAME_FIELD);
  out.commit();
  written.insert(key);
  return true;
}

// True when record i starts with a name field that can be a member's: printable characters
// without a path separator, ended by a zero and padded with zeros to the field's end. Pixels and
// texts pass looser tests: the ground tiles of SHAPES.VGA often start with 13 printable bytes, or
// a few and a zero followed by more pixels. A field of 13 characters and no zero (which a member
// may have, and is then unpacked under) holds no DOS file name, whose longest is 12 ("8.3").
bool plausibleMemberName(TFlxFile& archive, uint32_t i) {
  if (archive.getSize(i) < MEMBER_NAME_FIELD) return false;
  char field[MEMBER_NAME_FIELD];
  archive.jumpTo(i).read(field, sizeof field);
  const char* const begin = field;
  const char* const end = field + sizeof field;
  const char* const zero = std::find(begin, end, '\0');
  return zero != begin && zero != end && std::all_of(zero, end, [](char ch) { return ch == '\0'; }) &&
         std::all_of(begin, zero, [](char ch) { return ch >= ' ' && ch <= '~' && ch != '/' && ch != '\\'; });
}

// An archive of another kind (SHAPES.VGA, say) would be unpacked into files named by its bytes.
bool holdsMemberNames(TFlxFile& archive, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (plausibleMemberName(archive, i)) return true;
  return false;
}

// ---- Initial game archive

constexpr uint32_t INITGAME_RECORDS = 300;
const char* const INITGAME_TITLE = "Tarvelin v1.9c initial game";
const char* const NPC_MEMBER = "npc.dat";
constexpr uint16_t NPC_RECORD_NUM = 0, FIRST_REGION_RECORD = 1;
constexpr struct {
  uint16_t num;
  const char* name;
} GAME_FILE_MEMBERS[] = {{257, "flaginit."}, {258, "frames.flg"}, {259, "identity"}, {260, "schedule.dat"}};

constexpr uint32_t NPC_BODY_BYTES = 12;  // entry bytes 1..12 of a body: X, Y, shapeID, TInfo12
static_assert(sizeof(TItemShape) + sizeof(TInfo12) == NPC_BODY_BYTES);

constexpr uint8_t INVENTORY_END = 0;

void writeEntry(DosFile& out, const TRegItem& item) {
  out.writeByte(item.len);
  out.write(item.data, item.len);
}

// The body's contents: its entries, each entry with contents followed by them, and a byte 0.
void writeInventory(TIRegFile& ireg, DosFile& out) {
  TRegItem item;
  while (ireg.readInner(item) != END_OF_CONTENT) {
    writeEntry(out, item);
    if (ireg.hasContent(item)) BuildInside(ireg, out);
  }
  out.writeByte(INVENTORY_END);
}

}  // namespace

// ---- Integrity check

void checkAll() {
  Extras::markedUnits = 0;
  if (Asserts::gotAssert) conWriteLn("Warning: Error encountered during Tarvelin initialization!");
  CheckMAP();
  CheckCHUNKS();
  CheckIFIX();
  CheckIREG();
}

void CheckMAP() {
  runPass({"Checking U7MAP", NB_REGIONS, [](int r) { return "Region " + IntToHex(r, 2); }, LABEL_BLANKS}, [](int r) {
    const TRegion& region = *RegsFile::regionsFile->get(static_cast<TRegionID>(r));
    for (const auto& row : region)
      for (TChunkID id : row) Assert(id < NB_CHUNK_TEMPLATES);
  });
}

void CheckCHUNKS() {
  runPass({"Checking U7CHUNKS", NB_CHUNK_TEMPLATES, [](int c) { return "Chunk " + IntToHex(c, 3); }, LABEL_BLANKS},
          [](int c) {
            const TChunk& chunk = *ChnkFile::chunksFile->get(static_cast<TChunkID>(c));
            for (const auto& row : chunk)
              for (TShapeID id : row) Assert(isChunkShape(id));
          });
}

void CheckIFIX() {
  runPass({"Checking U7IFIX files", NB_REGIONS, [](int r) { return "U7IFIX" + IntToHex(r, 2); }, FILE_LABEL_BLANKS},
          [](int r) {
            TIFixFile fix(static_cast<TRegionID>(r));
            for (uint8_t chkY = 0; chkY < CHUNKS_PER_ROW; ++chkY)
              for (uint8_t chkX = 0; chkX < CHUNKS_PER_ROW; ++chkX) {
                MemBlock items;
                uint16_t bytes = 0;
                fix.getItems(chkX, chkY, items, bytes);
                for (uint16_t i = 0; i < bytes / sizeof(TFixItem); ++i)
                  Assert(isStaticShape(fixItemAt(items, i).shapeID));
              }
            fix.done();
          });
}

void CheckIREG() {
  runPass({"Checking U7IREG files", NB_REGIONS, [](int r) { return "U7IREG" + IntToHex(r, 2); }, FILE_LABEL_BLANKS},
          [](int r) { checkRegionItems(static_cast<TRegionID>(r)); });
}

// Nesting is counted rather than recursed into, so that no file can exhaust the stack.
void analyzeInside(TIRegFile& ireg) {
  TRegItem item;
  for (uint32_t depth = 0;;) {
    if (ireg.readInner(item) == END_OF_CONTENT) {
      if (depth == 0) return;
      --depth;
      continue;
    }
    Assert((item.data[liftByteIndex(item) - 1] & INSIDE_LIFT_BITS) == INSIDE_LIFT_BITS);
    if (ireg.hasContent(item)) ++depth;
  }
}

// ---- Map picture

void CreateMap(std::string dest) {
  slashedRep(dest);
  claimOutput(dest + "MAP.BMP");
  // A job that stops leaves the old picture or none.
  FileReplacement picture(dest + "MAP.BMP", FileReplacement::Links::follow, FileReplacement::Sync::output);
  DosFile& out = picture.file();
  // Its blocks taken beforehand, the picture is written faster, and put in place of an old one
  // without the file system first allocating them all (as it does for a file renamed over another).
  out.reserve(BMP_FILE_SIZE);
  out.write(header.data(), header.size());
  writeMapPalette(out);
  InitGraphic();
  outXY(33, 4, "Please", MAP_TEXT_COLOUR);
  outXY(34, 6, "wait", MAP_TEXT_COLOUR);
  MemBlock rowMemory = getmem(sizeof(TRegions));
  auto* regions = reinterpret_cast<TRegions*>(rowMemory.data());
  TTemplateColours colours;
  const std::unique_ptr<uint8_t[]> band(new uint8_t[REGION_ROW_BYTES]);  // each byte drawn before it is written
  for (int R = REGIONS_PER_ROW - 1; R >= 0; --R) {
    for (int C = 0; C < REGIONS_PER_ROW; ++C)
      (*regions)[C] = *RegsFile::regionsFile->get(static_cast<TRegionID>(R * REGIONS_PER_ROW + C));
    for (int r = CHUNKS_PER_ROW - 1; r >= 0; --r) {
      showProgress(R, r);
      drawChunkRow(*regions, r, colours, band.get());
    }
    out.write(band.get(), REGION_ROW_BYTES);
  }
  setCurrentShape(colours.lastDrawn());
  rowMemory.release();
  picture.commit();
  TextMode(3);
}

void mapJob(const std::string& dest) {
  OffscreenMachine offscreen;
  CreateMap(dest);
}

// ---- Game archives

bool safeMemberName(const std::string& name) {
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) return false;
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; });
}

TExtractEnd extractGame(const std::string& fname, const std::string& dest) {
  // Without a destination the members go into the working directory, not to the root that
  // "\" + name would name.
  const std::string into = dest.empty() ? "." : dest;
  TFlxFile archive(fname, 'F');
  const uint32_t count = recordsInFile(archive);
  if (!holdsMemberNames(archive, count)) {
    conWriteLn(shownName(archive.F.name()) + " is not a game archive: its records have no file names");
    return TExtractEnd::notGameArchive;
  }
  claimOutput(into, OwnFileRefusal::Kind::directory);
  dosMakeDirectory(into);
  std::set<std::string> written;
  bool whole = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = archive.getSize(i);
    if (size != 0 && !extractMember(archive, i, size, into, written)) whole = false;
  }
  archive.done();
  wipe(MEMBER_NAME_FIELD);
  return whole ? TExtractEnd::whole : TExtractEnd::incomplete;
}

// ---- Initial game archive

// INITGAME.DAT is built under a scratch name of its own and takes its place only when complete,
// so a failed build leaves the previous archive as it was; NPC.DAT exists only under a scratch
// name until it is packed, so a failed build leaves none behind, not even a half-written one.
void BuildInit(const std::string&) {
  lockGame();
  conWriteLn("Building NPC initial file");
  ScratchFile npcDat(U7Files::gamedatDir + "NPC.DAT");
  BuildNpcDat(npcDat.name());
  ScratchFile scratch(U7Files::mainDir + "INITGAME.DAT");
  TFlxFile archive;
  archive.createFlex(scratch.name(), INITGAME_TITLE, INITGAME_RECORDS);
  conWriteLn("Building archive");
  BuildAdd(archive, NPC_RECORD_NUM, NPC_MEMBER, npcDat.name());
  deleteFile(npcDat.name());
  for (int r = 0; r < NB_REGIONS; ++r)
    BuildAdd(archive, static_cast<uint16_t>(FIRST_REGION_RECORD + r), "u7ireg" + IntToHex(r, 2));
  for (const auto& m : GAME_FILE_MEMBERS) BuildAdd(archive, m.num, m.name);
  archive.F.sync();
  archive.done();
  scratch.moveTo(U7Files::mainDir + "INITGAME.DAT");
  wipe(MEMBER_NAME_FIELD);
}

void BuildNpcDat(const std::string& dest) {
  DosFile out = DosFile::open(dest, DosFile::Mode::create);
  out.writeU16(NB_NPC1);
  out.writeU16(NB_NPC2);
  TIRegFile ireg;
  ireg.initIBuf();
  // An NPC without a body repeats the body read last.
  TRegItem body{};
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    const TBufNPC npc = *getNPC(n);
    TRegItem read;
    const bool hasBody = getNPCitem(n, ireg, read);
    if (hasBody) body = read;
    out.write(body.data, NPC_BODY_BYTES);
    out.write(&npc, sizeof npc);
    if (hasBody && npc.ref != 0 && body.info12.content != 0) writeInventory(ireg, out);
  }
  ireg.done();
  out.close();
}

void BuildAdd(TFlxFile& archive, uint16_t num, const std::string& fileName, const std::string& source) {
  overwrite(fileName + NAME_BLANKS);
  uint8_t field[MEMBER_NAME_FIELD] = {};
  std::memcpy(field, fileName.data(), std::min<size_t>(fileName.size(), sizeof field));
  DosFile in = DosFile::open(source.empty() ? U7Files::gamedatDir + fileName : source, DosFile::Mode::readOnly);
  const uint64_t size = in.size();
  Assert(size <= UINT32_MAX - sizeof field);
  if (size > UINT32_MAX - sizeof field) return;
  DosFile* out = archive.replaceJump(num, static_cast<uint32_t>(sizeof field + size));
  if (!out) return;
  out->write(field, sizeof field);
  copyThroughBlock(in, *out, size);
  out->flush();
  in.close();
}

// Nesting is counted rather than recursed into, so that no file can exhaust the stack.
void BuildInside(TIRegFile& ireg, DosFile& out) {
  TRegItem item;
  for (uint32_t depth = 1; depth > 0;) {
    if (ireg.readInner(item) == END_OF_CONTENT) {
      out.writeByte(END_OF_CONTENT);
      --depth;
      continue;
    }
    writeEntry(out, item);
    if (ireg.hasContent(item)) ++depth;
  }
}

// ---- Usecode dump

// Each function's listing and decompiled text are put together on a second thread while this one
// writes the texts of the function before; the files, the log and the failures come in the order
// that one function after the other gives (the checks made ahead of their turn are kept until
// then). The first function is done here alone: it loads the name tables that the texts read.
// A process that may use one processor only is dumped here alone. A file too large to be held
// whole is read record by record on both threads: the second one reads the heads of the
// functions a text calls while this one writes files, and never while it loads the next.
void test() {
  TUseFile use;
  std::optional<TDumpThread> dumper;  // after `use`: it stops before `use` goes
  auto next = [&] {  // loads the next function to dump; false at the end of the file
    while (use.read(USE_NEXT) == USE_OK)
      if (use.GetCurID() != TEST_SKIPPED_FUNCTION) return true;
    return false;
  };
  auto listingName = [](uint16_t id) { return std::string(TEST_LISTING_DIR) + IntToHex(id, 4) + ".TXT"; };
  auto textName = [](uint16_t id) { return std::string(TEST_TEXT_DIR) + IntToHex(id, 4) + ".C"; };
  // Their names are never the program's own: the directories are looked at once (and taken under
  // the game's lock when they lie in it), and a link to one of its files is refused by the file
  // layer as each file is written.
  claimOutput(TEST_LISTING_DIR, OwnFileRefusal::Kind::directory);
  claimOutput(TEST_TEXT_DIR, OwnFileRefusal::Kind::directory);

  auto alone = [&] {  // dumps the loaded function on this thread
    use.disasm(listingName(use.GetCurID()));
    use.decomp(textName(use.GetCurID()));
    return next();
  };

  bool more = next();
  const bool twoProcessors = TDumpThread::worthwhile();
  while (more && (UseFile::externalCount < 0 || !twoProcessors)) more = alone();
  if (more) {
    try {
      dumper.emplace(use);
    } catch (const std::system_error&) {
      // No thread to be had: this one does it all.
    }
  }
  while (more && !dumper) more = alone();
  if (more) dumper->start(use.paramNames());
  while (more) {
    const uint16_t id = use.GetCurID();
    TDumpThread::Texts texts = dumper->finish();
    TCheckLog loading;
    std::exception_ptr failed;
    {
      TKeepChecks keep(loading);
      try {
        more = next();
      } catch (...) {
        failed = std::current_exception();
        more = false;
      }
    }
    if (more) dumper->start(use.paramNames());
    texts.listing.writeTo(listingName(id));
    texts.decompiled.writeTo(textName(id));
    loading.replay();
    if (failed) std::rethrow_exception(failed);
  }
  use.done();
}
