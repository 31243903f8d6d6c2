#pragma once
// The world atlas: a static site that shows the whole world in a web browser, as the game view
// draws it, from one pixel per chunk up to the game's own eight pixels per tile, with markers for
// the NPCs, eggs and containers and a search over NPC and shape names. It needs no server and no
// network: everything the page loads is a file beside it, read through <script> and <img>.
//
// The site (written into a scratch directory beside DIR and renamed into place whole):
//   index.html, atlas.js       the page and its script (data/atlas/ of the sources)
//   atlas-data.js              the world's data for the page: region map, NPCs, eggs, containers,
//                              shape names and places; names are JSON strings, never HTML
//   leaflet/                   the map library, copied from the system's Leaflet
//   tiles/{z}/{x}/{y}.png      the pictures: 256 x 256, 8-bit palette PNGs in palette 0. Level
//                              ATLAS_TOP_LEVEL (7) is the game's scale, picture (x, y) covering
//                              the tiles 32x..32x + 31, 32y..32y + 31; each level below halves the
//                              one above, each pixel the most common colour of its four. Pictures
//                              that are equal are one file with several names (hard links).
//   tarvelin-atlas.txt         says what made the site; a DIR that holds it and nothing the atlas
//                              does not write is an earlier atlas, which a new one replaces.
//
// The pictures are drawn by worker processes, one per processor, each forked from this one after
// the world is loaded and each with its own open files and drawing state (the off-screen buffer,
// the shape cache, the one-record caches), so that nothing of the drawing is shared between two
// workers. A worker takes a region at a time (8 x 8 pictures of the top level and the four
// levels down to one pixel per tile); this process then makes the levels below from the
// regions' pictures of one pixel per tile, which the workers leave in shared memory. The
// workers' failed checks come back here and are logged as one process would log them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int ATLAS_PICTURE = 256;                  // pixels across a picture
inline constexpr int ATLAS_TOP_LEVEL = 7;                  // eight pixels per tile
inline constexpr int ATLAS_TOP_TILES = 32;                 // tiles across a top-level picture
inline constexpr int ATLAS_REGION_LEVELS = 4;              // levels drawn with a region: 7 to 4
inline constexpr uint8_t ATLAS_DEFAULT_LIFT = 5;           // the game view's lift limit at start
inline constexpr const char* ATLAS_MARKER = "tarvelin-atlas.txt";
inline constexpr const char* ATLAS_TITLE = "Writing the world atlas";

struct TAtlasOptions {
  std::filesystem::path dir;             // DIR, a path of this system
  uint8_t liftLimit = ATLAS_DEFAULT_LIFT;  // 1..16
  int workers = 0;                       // 0: one per processor
  // Run first in every worker: the game files that the modules keep open are opened again, so
  // that no two processes move one file position.
  std::function<void()> reopenFiles;
};

enum class TAtlasEnd {
  written,      // DIR holds the new atlas
  refused,      // nothing written: the reason is on the console
  interrupted,  // Ctrl+C (or SIGTERM, SIGHUP): nothing written, DIR as it was
};

// The job: writes the atlas of the game that the modules have loaded into options.dir. Its
// lines go to the console: what it writes, the progress line, the pictures and the site's size.
TAtlasEnd writeAtlas(const TAtlasOptions& options);

// ---- Pieces of the job (for the tests)

// What DIR is to the atlas.
enum class TAtlasDir { missing, empty, earlierAtlas, notADirectory, link, foreign };
TAtlasDir atlasDirKind(const std::filesystem::path& dir);

// The most common of four palette colours; between colours as common, the first in the order
// given (top-left, top-right, bottom-left, bottom-right).
uint8_t modeOfFour(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// Halves a w x h picture (w and h even) into a (w / 2) x (h / 2) one, by modeOfFour.
void halvePicture(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride);

// How far the things drawn reach beyond their own tile, in tiles: an item whose foot lies up to
// `margin` tiles left of or above a picture, or up to `right` tiles right of it or `down` tiles
// below, can be seen in it. Taken from the frames of SHAPES.VGA and the lift limit.
struct TAtlasReach {
  int margin = 0, right = 0, down = 0;
};
TAtlasReach atlasReach(uint8_t liftLimit);

// Draws the top-level picture whose top-left tile is (tileX, tileY) into out (256 x 256 palette
// indices, row by row) with the game view's composition and drawing, at the current lift limit
// and display flags; what reaches into it from the pictures around is drawn too.
void drawAtlasPicture(int32_t tileX, int32_t tileY, const TAtlasReach& reach, std::span<uint8_t> out);

// A string as a JSON string literal that is also safe inside an HTML <script> element and a
// JavaScript source: quotes, backslashes, control characters, "<", ">", "&" and the line
// separators U+2028, U+2029 escaped. The text is taken as code page 437 when cp437 is set, else
// as UTF-8 (invalid bytes become U+FFFD).
std::string jsonString(std::string_view text, bool cp437);

// The data script of the page (atlas-data.js): the lift limit and reach the pictures were drawn
// with, the world's region map, NPCs, eggs, containers, shape names and the places of each shape.
std::string atlasDataScript(uint8_t liftLimit, const TAtlasReach& reach);
