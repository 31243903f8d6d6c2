// TEXT.FLX: the shape names, then the game's other texts, among them the work, cheat and combat
// texts at the places where each edition keeps them.

#include "Texts.h"

#include "Flex.h"

namespace mkworld {

namespace {

const char* const WORK[32] = {"Combat", "Pace east-west", "Pace north-south", "Talk", "Dance", "Eat", "Farm",
                              "Tend shop", "Mine", "Hunt", "Stand guard", "Loiter", "Wander", "Smith", "Sleep",
                              "Wait", "Sit", "Graze", "Bake", "Sew", "Hide", "Study", "Steal", "Serve", "Special",
                              "Play", "Dine at inn", "Duel", "Preach", "Patrol", "Write", "Follow"};
const char* const COMBAT[10] = {"Normal", "Berserk", "Protect", "Defend", "Flank", "Flee", "Random", "Strongest",
                                "Weakest", "Manual"};
const char* const ALIGN[4] = {"Neutral", "Good", "Evil", "Chaotic"};
constexpr int CHEAT_COMBAT = 47;  // the combat texts lie inside the cheat texts
constexpr int CHEAT_ALIGN = 58;
constexpr int CHEAT_COUNT = 64;

Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

}  // namespace

TextStarts textStarts(Edition e) {
  return e == Edition::serpentIsle ? TextStarts{1670, 2182, 2229} : TextStarts{1536, 2048, 2095};
}

Bytes textArchive(const World& w) {
  TextStarts st = textStarts(w.opt.edition);
  FlexRecords recs(static_cast<size_t>(st.cheat + CHEAT_COUNT));
  for (int n = 0; n < SHAPE_COUNT; ++n) {
    const std::string& name = w.cat.info[n].name;
    // An unnamed shape has a record of one zero byte, or none at all.
    if (!name.empty()) recs[n] = text(name);
    else if (n % 2) recs[n] = text("");
  }
  Rng r(w.opt.seed + 99);
  const char* const BOOKS[] = {"The ferry leaves at dawn.", "Beware the swamp at night.",
                               "Bread: two coins. Ale: three.", "Here rests a brave sailor.",
                               "North: the town. East: the mill."};
  for (int n = SHAPE_COUNT; n < st.work; ++n)
    if (n < SHAPE_COUNT + 64) recs[n] = text(BOOKS[(n + r.below(5)) % 5]);
  for (int k = 0; k < 32; ++k) recs[st.work + k] = text(WORK[k]);
  for (int k = 0; k < CHEAT_COUNT; ++k) recs[st.cheat + k] = text("Cheat #" + std::to_string(k));
  for (int k = 0; k < 10; ++k) recs[st.cheat + CHEAT_COMBAT + k] = text(COMBAT[k]);
  for (int k = 0; k < 4; ++k) recs[st.cheat + CHEAT_ALIGN + k] = text(ALIGN[k]);
  return makeFlex("Tarvelin demo texts", recs);
}

}  // namespace mkworld
