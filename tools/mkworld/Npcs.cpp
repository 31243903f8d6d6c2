// Who lives in the world: the avatar and the townsfolk in the buffered regions, a hermit and beasts
// elsewhere, and the records of U7NBUF.DAT.

#include <cmath>
#include <string>

#include "Npcs.h"

namespace mkworld {

namespace {

constexpr int HEADINGS = 4;

// The draw in personName is bounded by 24, the number of entries here, so the two must change
// together.
const char* const SYLLABLES[] = {"al", "bar", "cor", "da", "el", "fen", "gar", "hol", "is", "jor", "ka", "lin",
                                 "mor", "na", "or", "pel", "quin", "ros", "sel", "tor", "ul", "vin", "wy", "zan"};

// Two or three syllables of at most four letters make at most 12 letters, so a drawn name fits the
// 16 bytes of the record's name field.
std::string personName(Rng& r) {
  std::string n;
  int parts = r.range(2, 3);
  for (int k = 0; k < parts; ++k) n += SYLLABLES[r.below(24)];
  n[0] = static_cast<char>(n[0] - 'a' + 'A');
  return n;
}

// A free land tile near (x, y) where a being of this shape and frame covers no container.
bool freeSpot(const World& w, int& x, int& y, int shape, int frame) {
  for (int rad = 0; rad < 30; ++rad)
    for (int dy = -rad; dy <= rad; ++dy)
      for (int dx = -rad; dx <= rad; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != rad) continue;
        if (w.isLand(x + dx, y + dy) && w.isFree(x + dx, y + dy) && !hidesContainer(w, {shape, frame, x + dx, y + dy, 0, Layer::npc})) {
          x += dx, y += dy;
          return true;
        }
      }
  return false;
}

void settle(World& w, int n, const std::string& name, int shape, int x, int y, int activity) {
  NpcPlan& p = w.npcs[n];
  p.name = name, p.shape = shape, p.activity = activity;
  // A being's frames hold a group of poses for each of the four headings; most stand still.
  int poses = std::max(1, w.cat[shape].frames / HEADINGS);
  p.heading = w.rng.below(HEADINGS);
  p.face = p.heading * poses + (w.rng.chance(70) ? 0 : w.rng.below(poses));
  if (!freeSpot(w, x, y, shape, p.face)) {
    p.shape = -1;
    return;
  }
  p.x = x, p.y = y;
  w.occupy(x, y, 1, 1);
}

Item purse(const World& w, Rng& r) {
  Item bag = makeItem(w.cat, shape::BAG, 0, 5, 5, 0, 0);
  bag.contents.push_back(makeItem(w.cat, shape::COINS, 1, 2, 2, 0, r.range(1, 60)));
  if (r.chance(50)) bag.contents.push_back(makeItem(w.cat, shape::GEM, r.below(5), 6, 3, 0, 1));
  return bag;
}

}  // namespace

// Slot numbers carry meaning: 0 is the avatar, 1 to 3 the companions, then come townsfolk, the
// hermit and bare names up to 255, with beasts from 256. npcRecord relies on this for the party
// and follow bits.
void buildNpcs(World& w) {
  Rng r = w.rng.fork(4);
  int c = WORLD_TILES / 2, half = w.full() ? 30 : 14;
  // The avatar, with a backpack holding a purse.
  settle(w, 0, "Wanderer", shape::MAN, w.avatarX, w.avatarY, 31);
  Item pack = makeItem(w.cat, shape::BACKPACK, 0, 8, 8, 0, 0);
  pack.contents.push_back(purse(w, r));
  pack.contents.push_back(makeItem(w.cat, shape::BREAD, 0, 20, 4, 0, 3));
  w.npcs[0].inventory.push_back(pack);
  w.npcs[0].inventory.push_back(makeItem(w.cat, shape::SWORD, 0, 30, 10, 0, 0));
  // Three companions and the townsfolk.
  const int people[] = {shape::MAN, shape::WOMAN, shape::CHILD, shape::GUARD, shape::MAGE, shape::WOMAN, shape::MAN};
  int townsfolk = w.full() ? 60 : 14;
  for (int n = 1; n <= townsfolk; ++n) {
    // Slots 1, 2 and 3 get MAN, MAN + 1 and MAN. Later slots draw from seven entries in which MAN
    // and WOMAN stand twice, so each of these has two chances in seven.
    int s = n <= 3 ? shape::MAN + (n - 1) % 2 : people[r.below(7)];
    settle(w, n, personName(r), s, c + r.range(-half, half), c + r.range(-half, half), r.below(32));
    if (r.chance(40)) w.npcs[n].inventory.push_back(purse(w, r));
    if (s == shape::GUARD) w.npcs[n].inventory.push_back(makeItem(w.cat, shape::SWORD, 0, 4, 4, 0, 0));
  }
  w.npcs[5].name = "Hildegard Moorwe";  // sixteen characters: no zero byte follows
  // A hermit at the camp: a body outside the buffered regions.
  settle(w, townsfolk + 1, "Hermit", shape::MAGE, w.campX + 3, w.campY - 2, 11);
  w.npcs[townsfolk + 1].inventory.push_back(purse(w, r));
  // Named people who are not in the world now, and empty records.
  for (int n = townsfolk + 2; n < 256; ++n)
    if (r.chance(w.full() ? 50 : 20)) w.npcs[n].name = personName(r);
  // Beasts: the animals of the paddock and the town, and a dragon on a distant island.
  int beast = 256;
  int beasts = w.full() ? 12 : 4;
  for (int k = 0; k < beasts; ++k) {
    // Cow, sheep and rat take turns: 12 beasts give four of each, 4 beasts give a second cow. Rats
    // spread over the town square, the others over a patch of 7 by 7 tiles beyond its edge.
    int s = k % 3 == 0 ? shape::COW : k % 3 == 1 ? shape::SHEEP : shape::RAT;
    int px = s == shape::RAT ? c + r.range(-half, half) : c + half + 8 + r.range(0, 6);
    int py = s == shape::RAT ? c + r.range(-half, half) : c + 10 + r.range(0, 6);
    settle(w, beast++, s == shape::COW ? "cow" : s == shape::SHEEP ? "sheep" : "rat", s, px, py, 17);
  }
  settle(w, beast++, "dog", shape::DOG, c + 3, c + 6, 12);
  if (w.islandCentres.size() > 2) {
    auto [dx, dy] = w.islandCentres.back();
    settle(w, beast++, "dragon", shape::DRAGON, dx, dy, 0);
  }
}

Bytes npcRecord(const World& w, int n, unsigned bodyRef, Rng& r) {
  const NpcPlan& p = w.npcs[n];
  Bytes rec(NPC_RECORD_SIZE, 0);
  bool exists = !p.name.empty() || p.shape >= 0;
  set16(rec, NPC_INDEX, static_cast<unsigned>(n));
  set16(rec, NPC_REF, bodyRef);
  if (!exists) return rec;
  bool male = p.shape != shape::WOMAN ? r.chance(80) : false;
  int heading = p.heading, follow = n < 256 ? (r.chance(80) ? 1 : 0) : 0;
  unsigned status = static_cast<unsigned>((heading << 1) | (follow << 3));
  if (n >= 1 && n <= 3) status |= 1u << 11;  // in the party
  if (p.activity == 14) status |= 1u << 7;   // asleep
  set16(rec, NPC_STATUS, status);
  int strength = r.range(8, 30);
  if (n == 0) strength |= 1 << 5;  // the avatar's skin: brown
  if (n == 9) strength |= 3 << 5;  // skin 3: shown without a portrait
  rec[NPC_STRENGTH] = static_cast<uint8_t>(strength);
  rec[NPC_STRENGTH + 1] = static_cast<uint8_t>(r.range(8, 30));  // dexterity
  rec[NPC_STRENGTH + 2] = static_cast<uint8_t>(r.range(6, 30));  // intelligence
  rec[NPC_STRENGTH + 3] = static_cast<uint8_t>(r.range(4, 30));  // combat
  rec[NPC_STRENGTH + 4] = static_cast<uint8_t>(p.activity & 31);
  rec[NPC_STRENGTH + 5] = static_cast<uint8_t>(r.below(10));     // attack style
  unsigned temper = static_cast<unsigned>(r.below(64));
  unsigned status2 = ((temper & 7) << 13) | ((temper & 0x38) << 2);
  status2 |= n == 0 ? (static_cast<unsigned>(r.below(32)) | (static_cast<unsigned>(r.below(32)) << 8)) : (static_cast<unsigned>(n % 32) | (r.chance(50) ? 0x100u : 0));
  set16(rec, NPC_STATUS2, status2);
  rec[NPC_INDEX2] = static_cast<uint8_t>(n);
  set32(rec, NPC_EXPER, static_cast<uint32_t>(n == 0 ? 1200 : r.below(800)));
  rec[NPC_TRAINING] = static_cast<uint8_t>(r.below(12));
  set16(rec, NPC_PRIMARY, 0xFFFF);
  set16(rec, NPC_PRIMARY + 2, n == 0 ? 1u : 0xFFFFu);
  set16(rec, NPC_PRIMARY + 4, 0xFFFF);
  int x = p.shape >= 0 ? p.x : WORLD_TILES / 2, y = p.shape >= 0 ? p.y : WORLD_TILES / 2;
  set16(rec, NPC_IVR, static_cast<unsigned>(x)), set16(rec, NPC_IVR + 2, static_cast<unsigned>(y));
  set16(rec, NPC_IVR + 4, static_cast<unsigned>(x)), set16(rec, NPC_IVR + 6, static_cast<unsigned>(y));
  unsigned status3 = (male ? 1u << 9 : 0) | (p.shape == shape::DRAGON ? 1u << 4 : 1u << 5) | static_cast<unsigned>(r.below(3));
  set16(rec, NPC_STATUS3, status3);
  rec[NPC_ACTY2] = static_cast<uint8_t>(p.activity & 31);
  rec[NPC_ACTY2 + 1] = static_cast<uint8_t>(r.below(8));
  set16(rec, NPC_V1, static_cast<unsigned>(r.below(8))), set16(rec, NPC_V1 + 2, static_cast<unsigned>(r.below(8)));
  rec[NPC_FOOD] = static_cast<uint8_t>(r.range(4, 24));
  for (size_t k = 0; k < p.name.size() && k < NPC_NAME_SIZE; ++k) rec[NPC_NAME + k] = static_cast<uint8_t>(p.name[k]);
  return rec;
}

}  // namespace mkworld
