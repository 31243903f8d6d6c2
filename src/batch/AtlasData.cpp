// The atlas's data script: what the page shows beside the pictures, read from the game's files
// the way the game view and the edit view read them. Every name goes into the page as a JSON
// string; the page sets it as text, never as HTML.

// GCC 12 warns wrongly about "text" + std::string temporaries (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <map>
#include <vector>

#include "batch/Atlas.h"
#include "gamefiles/ChnkFile.h"
#include "gamefiles/IFixFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "graphics/Font8x8.h"
#include "itemprops/ItemProp.h"
#include "shell/Common.h"
#include "shell/U7Files.h"

namespace {

// Contents deeper than this are listed at this depth: the page's data stays a shallow literal
// whatever a damaged file nests.
constexpr int MAX_NESTING = 32;
// The places of one shape that the page lists; the count of all of them goes along.
constexpr size_t PLACES_KEPT = 500;
constexpr uint32_t MASK_SHAPE = 0x3FF;
constexpr uint8_t ALIGNMENT_TEXTS = 58;  // cheatText_start + 58: the alignments

void appendCodePoint(std::string& out, char32_t u) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
  out += buf;
}

// Escapes one code point of the text as the page needs it.
void appendEscaped(std::string& out, char32_t u, std::string_view utf8) {
  switch (u) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '<':
    case '>':
    case '&':
    case 0x2028:
    case 0x2029: appendCodePoint(out, u); return;
    default:
      if (u < 0x20 || u == 0x7F)
        appendCodePoint(out, u);
      else
        out += utf8;
  }
}

// The next code point of UTF-8 text at i (advanced past it); U+FFFD for a byte that starts no
// valid sequence.
char32_t nextUtf8(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t u = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    u = u << 6 | (b(i + k) & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < least[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return u;
}

std::string utf8Of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (u >> 18));
    s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// The text of a shape as the egg screen shows it, and its name as the shape lists show it.
std::string shapeText(uint32_t shape) { return getText(static_cast<uint16_t>(shape & MASK_SHAPE)); }
std::string listedName(uint32_t shape) { return shapeName(static_cast<uint16_t>(shape & MASK_SHAPE)); }

std::string yesNo(bool b) { return b ? "Y" : "N"; }

// An entry of a table, or "Invalid!" beyond it (as the egg screen shows it).
std::string tableEntry(std::span<const std::string_view> tab, uint32_t v) {
  if (v >= tab.size()) return "Invalid!";
  std::string s(tab[v]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using TFields = std::vector<std::pair<std::string, std::string>>;

// The fields of an egg as its property screen shows them.
TFields eggFields(const TRegItem& egg) {
  const TInfo12& e = egg.info12;
  const uint16_t type = e.eggType;
  const uint8_t kind = type & MASK_EGGTYPE;
  const auto byte = [&](int n) { return static_cast<uint32_t>(egg.data[n - 1]); };  // byte n of the record
  const auto bytes1112 = [&] { return byte(11) | byte(12) << 8; };
  TFields f = {{"Criteria", tableEntry(eggCrits, (type >> 4) & 7)},
               {"Distance", std::to_string((type >> 10) & 31)},
               {"Proba.", std::to_string(e.proba)},
               {"Nocturnal", yesNo(type & 0x80)},
               {"Once ever", yesNo(type & 0x100)},
               {"Hatched", yesNo(type & 0x200)},
               {"Auto reset", yesNo(type & 0x8000)}};
  const auto add = [&](const char* label, std::string value) { f.emplace_back(label, std::move(value)); };
  switch (kind) {
    case EGG_MONSTER:
      add("Creature", shapeText(e.em_ID));
      add("Number", std::to_string(e.em_mode >> 2));
      add("Align.", getText(static_cast<uint16_t>(U7Files::cheatText_start + ALIGNMENT_TEXTS + (e.em_mode & 3))));
      add("WorkType", getText(static_cast<uint16_t>(U7Files::workText_start + e.em_acty)));
      break;
    case EGG_JUKEBOX:
      add("Score", std::to_string(e.ej_score));
      add("Continuous", yesNo(e.ej_flags & 1));
      break;
    case EGG_SOUNDFX:
      add("SFX number", std::to_string(e.es_sound));
      add("Continuous", yesNo(e.es_flags & 1));
      break;
    case EGG_VOICE: add("Speech num", std::to_string(e.ev_speech)); break;
    case EGG_USECODE:
      add("Quality", std::to_string(e.eu_qual));
      add("Quantity", std::to_string(e.eu_quant));
      add("Usecode", std::to_string(uint16_t{e.eu_func}) + " (" + IntToHex(e.eu_func, 4) + ")");
      break;
    case EGG_MISSILE: {
      const std::string name = shapeText(e.em_miss);
      add("Missile", name.empty() ? "<unnamed #" + IntToHex(e.em_miss & MASK_SHAPE, 3) + ">" : name);
      add("Direction", tableEntry(eggDirs, e.em_dir));
      add("Frequency", std::to_string(e.em_freq));
      break;
    }
    case EGG_TELEPORT:
      add("Quality", std::to_string(e.et_qual));
      add("Region", std::to_string(e.et_regID));
      add("X coord", std::to_string(e.et_x));
      add("Y coord", std::to_string(e.et_y));
      add("Destination", IntToHex(e.et_regID % REGIONS_PER_ROW * REGION_TILES + e.et_x, 3) + " " +
                             IntToHex(e.et_regID / REGIONS_PER_ROW * REGION_TILES + e.et_y, 3));
      break;
    case EGG_WEATHER:
      add("Weather", tableEntry(eggWthrs, std::min<uint32_t>(e.ew_type, 7)));
      add("Duration", e.ew_mins == 0 ? "continuous" : std::to_string(e.ew_mins) + " min");
      break;
    case EGG_PATH:
      add("Quality", std::to_string(e.ep_qual));
      add("Next qual", std::to_string(e.ep_nqual));
      break;
    case EGG_BUTTON: add("Area of fx", std::to_string(e.eb_area)); break;
    default:
      add("Quality", std::to_string(byte(8)));
      add("Quantity", std::to_string(byte(9)));
      add("Data", std::to_string(bytes1112()));
  }
  return f;
}

// One contained item and what it holds.
struct TContent {
  uint16_t shape = 0;
  std::vector<TContent> inside;
};

struct TWorldData {
  std::map<uint16_t, std::vector<uint32_t>> places;  // shape -> tiles (y * 3072 + x), the first ones
  std::map<uint16_t, uint32_t> counts;               // shape -> all its places
  std::string npcs, eggs, containers;                // JSON array elements, comma-separated

  void place(uint16_t shape, int32_t x, int32_t y) {
    shape &= MASK_SHAPE;
    auto& list = places[shape];
    if (list.size() < PLACES_KEPT) list.push_back(static_cast<uint32_t>(y * WORLD_TILES + x));
    ++counts[shape];
  }
};

void appendSeparated(std::string& list, const std::string& element) {
  if (!list.empty()) list += ",\n";
  list += element;
}

// The contents at the cursor up to their end marker, with what they hold; every item is also a
// place of its shape, at the tile of the outermost container. Nesting is counted, not recursed.
std::vector<TContent> readContents(TIRegFile& ireg, TWorldData& data, int32_t x, int32_t y) {
  std::vector<TContent> top;
  std::vector<std::vector<TContent>*> open = {&top};
  size_t deeper = 0;  // levels opened below MAX_NESTING, listed at that depth
  TRegItem item;
  for (;;) {
    if (ireg.readInner(item) == END_OF_CONTENT) {
      if (deeper > 0) {
        --deeper;
        continue;
      }
      if (open.size() == 1) return top;
      open.pop_back();
      continue;
    }
    data.place(item.shapeID, x, y);
    std::vector<TContent>& level = *open.back();
    level.push_back({static_cast<uint16_t>(item.shapeID & MASK_SHAPE), {}});
    if (!ireg.hasContent(item)) continue;
    if (open.size() < MAX_NESTING)
      open.push_back(&level.back().inside);
    else
      ++deeper;
  }
}

std::string contentsJson(const std::vector<TContent>& list) {
  std::string s = "[";
  for (const TContent& c : list) {
    if (s.size() > 1) s += ",";
    s += "[" + std::to_string(c.shape);
    if (!c.inside.empty()) s += "," + contentsJson(c.inside);
    s += "]";
  }
  return s + "]";
}

std::string placeJson(int32_t x, int32_t y, int lift) {
  return "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"z\":" + std::to_string(lift);
}

int32_t regionLeft(TRegionID r) { return r % REGIONS_PER_ROW * REGION_TILES; }
int32_t regionTop(TRegionID r) { return r / REGIONS_PER_ROW * REGION_TILES; }

void readNPCs(TWorldData& data) {
  TIRegFile buffer;
  buffer.initIBuf();
  for (TNpcID n = 0; n <= MAX_NPC; ++n) {
    const TRegionID r = NPCs::NPCRegion[static_cast<size_t>(n)];
    TRegItem body;
    if (r >= NB_REGIONS || !getNPCitem(n, buffer, body)) continue;
    const int32_t x = regionLeft(r) + body.X, y = regionTop(r) + body.Y;
    std::vector<TContent> inventory;
    if (buffer.hasContent(body)) inventory = readContents(buffer, data, x, y);
    data.place(body.shapeID, x, y);
    appendSeparated(data.npcs, "{\"n\":" + std::to_string(n) + ",\"name\":" + jsonString(getNPCname(n), true) + "," +
                                   placeJson(x, y, getLift(body)) + ",\"shape\":" +
                                   std::to_string(body.shapeID & MASK_SHAPE) + ",\"inv\":" + contentsJson(inventory) + "}");
  }
  buffer.done();
}

void readEgg(TWorldData& data, const TRegItem& item, int32_t x, int32_t y) {
  const uint8_t kind = item.info12.eggType & MASK_EGGTYPE;
  std::string fields;
  for (const auto& [label, value] : eggFields(item)) {
    if (!fields.empty()) fields += ",";
    fields += "[" + jsonString(label, true) + "," + jsonString(value, true) + "]";
  }
  appendSeparated(data.eggs, "{" + placeJson(x, y, getLift(item)) + ",\"shape\":" +
                                 std::to_string(item.shapeID & MASK_SHAPE) + ",\"kind\":" +
                                 jsonString(tableEntry(eggTypes, kind), true) + ",\"fields\":[" + fields + "]}");
}

// The game items of a region: eggs and containers as markers, every item a place of its shape.
// NPC bodies are the NPC table's.
void readRegionItems(TWorldData& data, TRegionID r) {
  TIRegFile ireg;
  ireg.init(r);
  for (uint8_t cy = 0; cy < CHUNKS_PER_ROW; ++cy)
    for (uint8_t cx = 0; cx < CHUNKS_PER_ROW; ++cx) {
      ireg.jumpToChunk(cx, cy);
      TRegItem item;
      while (ireg.readOuter(item) != END_OF_CHUNK) {
        const int32_t x = regionLeft(r) + item.X, y = regionTop(r) + item.Y;
        const bool npc = isNPC(item.shapeID);
        if (!npc) data.place(item.shapeID, x, y);
        if (isEgg(item.shapeID) && item.len == ITEM12) readEgg(data, item, x, y);
        if (!ireg.hasContent(item)) continue;
        if (npc) {
          ireg.skipContent();
          continue;
        }
        const std::vector<TContent> inside = readContents(ireg, data, x, y);
        appendSeparated(data.containers, "{" + placeJson(x, y, getLift(item)) + ",\"shape\":" +
                                             std::to_string(item.shapeID & MASK_SHAPE) +
                                             ",\"inside\":" + contentsJson(inside) + "}");
      }
    }
  ireg.done();
}

void readStaticItems(TWorldData& data, TRegionID r) {
  TIFixFile fix(r);
  for (uint8_t cy = 0; cy < CHUNKS_PER_ROW; ++cy)
    for (uint8_t cx = 0; cx < CHUNKS_PER_ROW; ++cx) {
      MemBlock list;
      uint16_t len = 0;
      fix.getItems(cx, cy, list, len);
      for (uint16_t i = 0; i < len / sizeof(TFixItem); ++i) {
        const TFixItem f = fixItemAt(list, i);
        data.place(f.shapeID, regionLeft(r) + cx * CHUNK_TILES + (f.XY >> 4), regionTop(r) + cy * CHUNK_TILES + (f.XY & 0x0F));
      }
    }
  fix.done();
}

// The region map as the page's hover needs it, and the objects of the templates as places.
std::string readTemplates(TWorldData& data) {
  std::map<TChunkID, std::vector<std::pair<uint8_t, uint16_t>>> objects;  // template -> (tile, shape)
  std::string s;
  for (int r = 0; r < NB_REGIONS; ++r) {
    const TRegion region = *RegsFile::regionsFile->get(static_cast<TRegionID>(r));
    for (int cy = 0; cy < CHUNKS_PER_ROW; ++cy)
      for (int cx = 0; cx < CHUNKS_PER_ROW; ++cx) {
        const TChunkID t = region[cy][cx];
        if (!s.empty()) s += ",";
        s += std::to_string(t);
        if (t >= NB_CHUNK_TEMPLATES) continue;
        auto [at, isNew] = objects.try_emplace(t);
        if (isNew) {
          const TChunk& tiles = *ChnkFile::chunksFile->get(t);
          for (int ty = 0; ty < CHUNK_TILES; ++ty)
            for (int tx = 0; tx < CHUNK_TILES; ++tx)
              if (shapeOf(tiles[ty][tx]) >= FIRST_OBJECT_SHAPE)
                at->second.emplace_back(static_cast<uint8_t>(ty * CHUNK_TILES + tx), shapeOf(tiles[ty][tx]));
        }
        for (const auto& [tile, shape] : at->second)
          data.place(shape, regionLeft(static_cast<TRegionID>(r)) + cx * CHUNK_TILES + tile % CHUNK_TILES,
                     regionTop(static_cast<TRegionID>(r)) + cy * CHUNK_TILES + tile / CHUNK_TILES);
      }
  }
  return "[" + s + "]";
}

std::string shapesJson(const TWorldData& data) {
  std::string s;
  for (const auto& [shape, list] : data.places) {
    std::string tiles;
    for (uint32_t t : list) tiles += (tiles.empty() ? "" : ",") + std::to_string(t);
    appendSeparated(s, "\"" + std::to_string(shape) + "\":[" + jsonString(listedName(shape), true) + "," +
                           std::to_string(data.counts.at(shape)) + ",[" + tiles + "]]");
  }
  return s;
}

}  // namespace

std::string jsonString(std::string_view text, bool cp437) {
  std::string out = "\"";
  if (cp437) {
    for (char c : text) {
      const uint8_t b = static_cast<uint8_t>(c);
      const std::string u = cp437ToUtf8(b);
      size_t i = 0;
      appendEscaped(out, nextUtf8(u, i), u);
    }
  } else {
    for (size_t i = 0; i < text.size();) {
      const size_t from = i;
      const char32_t u = nextUtf8(text, i);
      appendEscaped(out, u, u == 0xFFFD ? utf8Of(u) : text.substr(from, i - from));
    }
  }
  return out + "\"";
}

std::string atlasDataScript(uint8_t liftLimit, const TAtlasReach& reach) {
  TWorldData data;
  const std::string templates = readTemplates(data);
  for (int r = 0; r < NB_REGIONS; ++r) {
    readStaticItems(data, static_cast<TRegionID>(r));
    readRegionItems(data, static_cast<TRegionID>(r));
  }
  readNPCs(data);
  std::string s = "// The world's data for the atlas page, written by Tarvelin.\nwindow.TARVELIN_ATLAS = {\n";
  s += "\"edition\":" + jsonString(U7Files::isSerpent ? "Serpent Isle" : "The Black Gate", false) + ",\n";
  s += "\"lift\":" + std::to_string(liftLimit) + ",\n";
  s += "\"reach\":{\"margin\":" + std::to_string(reach.margin) + ",\"right\":" + std::to_string(reach.right) +
       ",\"down\":" + std::to_string(reach.down) + "},\n";
  s += "\"templates\":" + templates + ",\n";
  s += "\"npcs\":[\n" + data.npcs + "],\n";
  s += "\"eggs\":[\n" + data.eggs + "],\n";
  s += "\"containers\":[\n" + data.containers + "],\n";
  s += "\"shapes\":{\n" + shapesJson(data) + "}\n};\n";
  return s;
}
