#include "MkWorld.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Flex.h"
#include "Npcs.h"
#include "Palette.h"
#include "Regions.h"
#include "Texts.h"
#include "Usecode.h"

namespace mkworld {

namespace fs = std::filesystem;

namespace {

constexpr int FLAG_COUNT = 1024;
constexpr int PORTRAITS_FULL = 64, PORTRAITS_SMALL = 16;
constexpr int FUNCTIONS_FULL = 240, FUNCTIONS_SMALL = 60;

std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

Bytes regionMap(const World& w) {
  Bytes out;
  for (int r = 0; r < REGION_COUNT; ++r)
    for (int cy = 0; cy < REGION_CHUNKS; ++cy)
      for (int cx = 0; cx < REGION_CHUNKS; ++cx) {
        int wcx = (r % REGIONS_ACROSS) * REGION_CHUNKS + cx, wcy = (r / REGIONS_ACROSS) * REGION_CHUNKS + cy;
        put16(out, w.chunkTemplate[wcy * WORLD_CHUNKS + wcx]);
      }
  return out;
}

Bytes chunkFile(const World& w) {
  Bytes out;
  for (const Template& t : w.templates)
    for (uint16_t id : t) put16(out, id);
  return out;
}

Bytes fixedArchive(const World& w, int region) {
  FlexRecords recs(CHUNKS_PER_REGION);
  for (int c = 0; c < CHUNKS_PER_REGION; ++c) {
    const auto& list = w.fixed[region][c];
    if (list.empty()) continue;
    Bytes rec;
    for (const FixItem& f : list) put8(rec, f.xy), put8(rec, f.lift), put16(rec, f.shapeId);
    recs[c] = rec;
  }
  return makeFlex("Tarvelin demo fixed items", recs);
}

Bytes paletteArchive() {
  FlexRecords recs;
  for (int p = 0; p < PALETTE_COUNT; ++p) recs.push_back(paletteRecord(p));
  return makeFlex("Tarvelin demo palettes", recs);
}

Bytes xformArchive() {
  FlexRecords recs;
  for (int t = 0; t < XFORM_COUNT; ++t) recs.push_back(xformRecord(t));
  return makeFlex("Tarvelin demo blending tables", recs);
}

std::vector<int> shapeFunctions(const Catalogue& cat, bool full) {
  std::vector<int> out;
  for (int n = FIRST_OBJECT; n < SHAPE_COUNT; ++n) {
    const ShapeInfo& s = cat.info[n];
    if (!s.present || s.cls == CLS_CHUNK || s.cls == CLS_UNUSED) continue;
    if (n >= shape::FIRST_FILLER && n % 5 != 0) continue;
    if (!full && n % 2) continue;
    out.push_back(n);
  }
  return out;
}

std::vector<int> npcFunctions(const World& w) {
  std::vector<int> out;
  for (int n = 1; n < 256; ++n)
    if (w.npcs[n].shape >= 0) out.push_back(n);
  return out;
}

Bytes mapCoords(const World& w) {
  Bytes b;
  put16(b, static_cast<unsigned>(w.avatarX)), put16(b, static_cast<unsigned>(w.avatarY));
  return b;
}

Bytes flagInit(const World& w) {
  Rng r(w.opt.seed + 5);
  Bytes b(FLAG_COUNT, 0);
  for (int k = 0; k < FLAG_COUNT; ++k) b[k] = r.chance(10) ? 1 : 0;
  return b;
}

Bytes framesFlg(const Catalogue& cat) {
  Bytes b;
  for (int n = 0; n < SHAPE_COUNT; ++n) put8(b, static_cast<unsigned>(std::min(cat.info[n].frames, 255)));
  return b;
}

// Each NPC's day: a few entries of period, activity and place.
Bytes scheduleDat(const World& w) {
  Rng r(w.opt.seed + 6);
  Bytes head, entries;
  put32(head, NPC_COUNT);
  unsigned count = 0;
  for (int n = 0; n < NPC_COUNT; ++n) {
    put16(head, count);
    const NpcPlan& p = w.npcs[n];
    if (p.shape < 0) continue;
    int k = r.range(1, 3);
    for (int e = 0; e < k; ++e, ++count) {
      put8(entries, static_cast<unsigned>((p.activity & 31) << 3 | (e * 3 % 8)));
      put8(entries, static_cast<unsigned>(p.x % REGION_TILES));
      put8(entries, static_cast<unsigned>(p.y % REGION_TILES));
      put8(entries, static_cast<unsigned>(regionOf(p.x, p.y)));
    }
  }
  put16(head, count);
  head.insert(head.end(), entries.begin(), entries.end());
  return head;
}

// A member of a game archive: its file name in a zero-padded field of 13 bytes, then the file.
constexpr size_t MEMBER_NAME_FIELD = 13;
Bytes member(const std::string& name, const Bytes& file) {
  Bytes m;
  m.reserve(MEMBER_NAME_FIELD + file.size());
  for (size_t k = 0; k < MEMBER_NAME_FIELD; ++k) m.push_back(k < name.size() ? static_cast<uint8_t>(name[k]) : 0);
  for (uint8_t b : file) m.push_back(b);
  return m;
}

// STATIC\INITGAME.DAT, from which the game starts a new game: the state of GAMEDAT as the world
// begins, laid out as the editor's BUILDINIT packs it (300 records: NPC.DAT, the 144 region item
// files, then FLAGINIT, FRAMES.FLG, IDENTITY and SCHEDULE.DAT at 257 to 260; the names in lower
// case but for the region numbers' hexadecimal digits).
constexpr int INIT_RECORDS = 300, INIT_FIRST_REGION = 1, INIT_FLAGINIT = 257;
struct InitFiles {
  Bytes npcDat;
  std::vector<Bytes> regions;
  Bytes flagInit, framesFlg, identity, schedule;
};
Bytes initGameArchive(const InitFiles& f) {
  FlexRecords recs(INIT_RECORDS);
  recs[0] = member("npc.dat", f.npcDat);
  for (int r = 0; r < REGION_COUNT; ++r) {
    recs[INIT_FIRST_REGION + r] = member("u7ireg" + hex2(r), f.regions[r]);
  }
  recs[INIT_FLAGINIT] = member("flaginit.", f.flagInit);
  recs[INIT_FLAGINIT + 1] = member("frames.flg", f.framesFlg);
  recs[INIT_FLAGINIT + 2] = member("identity", f.identity);
  recs[INIT_FLAGINIT + 3] = member("schedule.dat", f.schedule);
  return makeFlex("Tarvelin v1.9c initial game", recs);
}

// A DOS program that says what it is and ends, so that the edition's marker file is harmless.
Bytes serpentExe() {
  const char msg[] = "Tarvelin demo world: this is not the game.\r\n$";
  const uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  Bytes b;
  b.reserve(128);
  b.resize(32, 0);
  for (uint8_t c : code) put8(b, c);
  putText(b, msg);
  size_t size = b.size();
  b[0] = 'M', b[1] = 'Z';
  set16(b, 2, size % 512);
  set16(b, 4, static_cast<unsigned>((size + 511) / 512));
  set16(b, 8, 2);        // header paragraphs
  set16(b, 10, 0x20);    // room for the stack
  set16(b, 12, 0xFFFF);
  set16(b, 16, 0x0200);  // SP
  set16(b, 24, 0x1C);
  return b;
}

}  // namespace

void generateWorld(const fs::path& dir, const WorldOptions& opt) {
  bool full = opt.size == WorldSize::full;
  Catalogue cat = buildCatalogue(full);
  World w(opt, cat);
  buildTerrain(w);
  buildTown(w);
  buildCountryside(w);
  buildNpcs(w);
  finishTemplates(w);
  std::vector<int> shapesWithCode = shapeFunctions(cat, full), npcsWithCode = npcFunctions(w);
  int count = std::max<int>(full ? FUNCTIONS_FULL : FUNCTIONS_SMALL, static_cast<int>(shapesWithCode.size() + npcsWithCode.size()) + 12);
  Usecode use = makeUsecode(shapesWithCode, npcsWithCode, count, opt.seed);

  fs::path st = dir / "STATIC", gd = dir / "GAMEDAT";
  fs::create_directories(st);
  fs::create_directories(gd);
  writeFile(st / "U7MAP", regionMap(w));
  writeFile(st / "U7CHUNKS", chunkFile(w));
  for (int r = 0; r < REGION_COUNT; ++r) writeFile(st / ("U7IFIX" + hex2(r)), fixedArchive(w, r));
  writeFile(st / "SHAPES.VGA", shapesArchive(cat));
  writeFile(st / "TFA.DAT", tfaFile(cat));
  writeFile(st / "WGTVOL.DAT", wgtvolFile(cat));
  writeFile(st / "SHPDIMS.DAT", shpdimsFile(cat));
  writeFile(st / "TEXT.FLX", textArchive(w));
  writeFile(st / "PALETTES.FLX", paletteArchive());
  writeFile(st / "XFORM.TBL", xformArchive());
  writeFile(st / "FONTS.VGA", fontsArchive());
  writeFile(st / "FACES.VGA", facesArchive(full ? PORTRAITS_FULL : PORTRAITS_SMALL));
  writeFile(st / "USECODE", use.file);

  InitFiles init;
  for (int r = 0; r < REGION_COUNT; ++r) {
    init.regions.push_back(iregFile(w, r));
    writeFile(gd / ("U7IREG" + hex2(r)), init.regions.back());
  }
  ItemBuffer buf = itemBuffer(w);
  const Bytes nbuf = nbufFile(w, buf);
  writeFile(gd / "U7IBUF.DAT", buf.ibuf);
  writeFile(gd / "ITEMNODE.DAT", buf.itemnode);
  writeFile(gd / "U7NBUF.DAT", nbuf);
  writeFile(gd / "MAPCOORDS.DAT", mapCoords(w));
  const std::string identity = w.identity + "\r\n";
  init.identity.assign(identity.begin(), identity.end());
  init.flagInit = flagInit(w);
  init.framesFlg = framesFlg(cat);
  init.schedule = scheduleDat(w);
  writeFile(gd / "IDENTITY", init.identity);
  writeFile(gd / "FLAGINIT", init.flagInit);
  writeFile(gd / "FRAMES.FLG", init.framesFlg);
  writeFile(gd / "SCHEDULE.DAT", init.schedule);
  init.npcDat = npcDat(w, buf, nbuf);
  writeFile(st / "INITGAME.DAT", initGameArchive(init));

  std::string other = identityOf(opt.edition == Edition::serpentIsle ? Edition::blackGate : Edition::serpentIsle);
  writeFile(dir / "EXTERNAL.DAT", externalDat(use, w.identity, other));
  fs::path exe = dir / "SI.EXE";
  if (opt.edition == Edition::serpentIsle) writeFile(exe, serpentExe());
  else fs::remove(exe);
}

bool isGeneratedWorld(const fs::path& dir) {
  std::ifstream in(dir / "GAMEDAT" / "IDENTITY");
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line == identityOf(Edition::blackGate) || line == identityOf(Edition::serpentIsle);
}

std::string parseArguments(int argc, const char* const* argv, fs::path& dir, WorldOptions& opt) {
  bool haveDir = false;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    auto value = [&](const char* what) -> std::string {
      if (k + 1 >= argc) throw std::invalid_argument(std::string(what) + " needs a value");
      return argv[++k];
    };
    try {
      if (a == "--edition") {
        std::string v = value("--edition");
        if (v == "bg") opt.edition = Edition::blackGate;
        else if (v == "si") opt.edition = Edition::serpentIsle;
        else return "unknown edition '" + v + "' (bg or si)";
      } else if (a == "--size") {
        std::string v = value("--size");
        if (v == "small") opt.size = WorldSize::small;
        else if (v == "full") opt.size = WorldSize::full;
        else return "unknown size '" + v + "' (small or full)";
      } else if (a == "--seed") {
        std::string v = value("--seed");
        size_t used = 0;
        unsigned long long s = std::stoull(v, &used);
        if (used != v.size()) return "the seed must be a number: '" + v + "'";
        opt.seed = s;
      } else if (!a.empty() && a[0] == '-') {
        return "unknown option '" + a + "'";
      } else if (haveDir) {
        return "only one output directory may be given";
      } else {
        dir = a, haveDir = true;
      }
    } catch (const std::invalid_argument& e) {
      return std::string(e.what()) == "stoull" ? "the seed must be a number" : e.what();
    } catch (const std::out_of_range&) {
      return "the seed is too large";
    }
  }
  return haveDir ? "" : "no output directory given";
}

}  // namespace mkworld
