#pragma once
// A game as edit lists see it: the files of its directories as bytes, its Flex archives record
// by record, and its items, read through the item cursor chunk by chunk in list order whichever
// form a region is stored in.
//
// NPC bodies are no items of a chunk's list here: the NPC they belong to names them, wherever
// the item buffer keeps them (in a chunk's list or in none).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/U7Types.h"
#include "mods/EditList.h"

// ---- Files

struct TGameFile {
  std::string name;  // relative to the game directory, DOS style, as spelled on disk
  std::vector<uint8_t> bytes;
};

// Every file below a game directory that a list may carry, by its upper-case relative name. The
// program's own files (TARVELIN.* beside STATIC and GAMEDAT), scratch files (*.$$$) and links
// are not among them; links are named in `skipped`.
struct TGameFiles {
  std::map<std::string, TGameFile> files;
  std::vector<std::string> skipped;
  const TGameFile* find(const std::string& name) const;
};
// Reads them from the game directory gameDir (a DOS name ending in a backslash).
TGameFiles readGameFiles(const std::string& gameDir);
// The key of a relative name: upper case, backslashes.
std::string fileKey(std::string name);
// True for names that lists never carry: the program's own files and scratch files.
bool programOwnFile(const std::string& relativeName);

// ---- Flex archives held in memory

struct TFlexView {
  std::span<const uint8_t> bytes;
  uint32_t count = 0;
  // Record i, empty for an empty record; only called for a view that flexView accepted.
  std::span<const uint8_t> record(uint32_t i) const;
  std::span<const uint8_t> header() const { return bytes.first(128); }
};
// A view of bytes that are a sound Flex archive: its magic, its index inside the file and every
// record inside the file. False for anything else.
bool flexView(std::span<const uint8_t> bytes, TFlexView& view);

// ---- Fixed-size files of the world

inline constexpr uint32_t MAP_BYTES = NB_REGIONS * sizeof(TRegion);
inline constexpr uint32_t CHUNKS_BYTES = NB_CHUNK_TEMPLATES * sizeof(TChunk);
inline constexpr uint32_t WGTVOL_BYTES = 2 * NB_SHAPES;
inline constexpr uint32_t SHPDIMS_BYTES = 2 * (NB_SHAPES - FIRST_OBJECT_SHAPE);
inline constexpr uint32_t NBUF_BYTES = (MAX_NPC + 1) * sizeof(TBufNPC);
inline constexpr uint32_t FIXED_ENTRY = sizeof(TFixItem);

// The static list of every chunk of a U7IFIX archive, or nothing for a chunk whose record is no
// whole number of entries.
using TStaticLists = std::array<std::optional<std::vector<TFixItem>>, CHUNKS_PER_REGION>;
TStaticLists staticLists(const TFlexView& ifix);
// The world tile of a static entry in chunk `chunk` of region.
int32_t staticTileX(TRegionID region, uint8_t chunk, const TFixItem& e);
int32_t staticTileY(TRegionID region, uint8_t chunk, const TFixItem& e);

// The attributes of a shape from the three files' bytes (each may be missing: its fields stay 0).
TShapeAttrs shapeAttrs(TShapeType shape, std::span<const uint8_t> tfa, std::span<const uint8_t> wgtvol,
                       std::span<const uint8_t> shpdims);

// ---- Items of the game that is open now (U7Files::mainDir, IRegFile::itemNode, TFA)

// The references of the NPCs' bodies in the item buffer (an NPC whose record names no item of an
// NPC shape has none), by NPC number.
std::vector<TReferent> bodyRefsOf(std::span<const TBufNPC> records);
// The items of every chunk of a region, bodies left out.
using TRegionItems = std::array<std::vector<TItemTree>, CHUNKS_PER_REGION>;
TRegionItems readRegionItems(TRegionID region, const std::set<TReferent>& bodies);
// The items of every chunk of a region file held in memory, as the item cursor reads a sound
// one; false (out undefined) for bytes that are not a sound region file, which the cursor is to
// read instead (it reports what is wrong).
bool regionItemsOfFile(std::span<const uint8_t> bytes, TRegionItems& out);
// The items of one chunk, read from where ireg stands (the chunk's first item) to its end.
std::vector<TItemTree> readChunkItems(TIRegFile& ireg, const std::set<TReferent>& bodies);
// An NPC's body with its inventory, read through the body reference.
std::optional<TItemTree> readBody(TReferent ref);

// The world tile of an item of chunk `chunk` of region (from its X and Y).
int32_t itemTileX(TRegionID region, const TRegItem& item);
int32_t itemTileY(TRegionID region, const TRegItem& item);
// The world tile of a body: within the region its `owned` names.
int32_t bodyTileX(const TRegItem& body);
int32_t bodyTileY(const TRegItem& body);

// Contents as the entries of a U7IREG file: each entry (X, Y where they are data, else 0; a
// container that holds entries marked as the files mark it), its own contents, an end marker.
std::vector<uint8_t> contentBytes(const std::vector<TItemTree>& contents);
// The trees of such bytes (xyData says whether their X, Y are to be kept); false for bytes that
// are not whole contents ending with their marker, or nest deeper than a list can carry.
bool contentTrees(std::span<const uint8_t> bytes, bool xyData, std::vector<TItemTree>& out);

// Frames of a shape record of SHAPES.VGA from its first bytes and its size: a coded shape's
// frame table, a ground tile's size / 64.
uint32_t frameCountOf(TShapeType shape, std::span<const uint8_t> head, uint32_t size);
