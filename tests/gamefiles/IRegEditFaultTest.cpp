// A write that fails at any step of an edit (a full disk, a broken drive, a program stopped
// there) leaves every file readable and every item other than the one being changed in its place.
#include <gtest/gtest.h>

#include "ItemEditSupport.h"
#include "gamefiles/TFA.h"
#include "shell/Asserts.h"
#include "shell/DosFiles.h"

namespace {

// Runs each edit once with unlimited writes to count them, then again on a fresh fixture for each
// smaller count, so that every write in turn is the one that fails. stepsOn pairs an edit with the
// views that may be found after it, in the order the edit passes through them. After a failure the
// files are checked as they lie, the storage is started anew, and the views of both regions must
// together match one of those pairs. The write limit is shared state, so it is lifted again before
// anything is checked.
constexpr int64_t UNLIMITED = 1'000'000;

// What the two regions a step touches may show after an interruption.
struct Outcome {
  // The first view is of the region the edit starts from, the second of a region in the other
  // storage form, which stays empty except when chest A moves there.
  View here, there;
};

struct Step {
  std::string what;
  std::function<TEditResult()> run;
  std::vector<Outcome> outcomes;  // the first before the step, the last after it
  bool torn = false;              // the changed entry may show a mix of its old and new bytes
};

View viewWith(const std::function<void(Tree&)>& change) {
  Tree t = sampleTree();
  change(t);
  return expectedView(t);
}

// Byte 5 is cleared because a container without contents shows 0 there, so this finds the
// container only in a view where it is empty. If there is no match the result is view.size().
size_t indexOf(const View& view, const FixtureItem& container) {
  Bytes want = comparable(container.entry, true);
  want[5] = 0;
  return static_cast<size_t>(std::find(view.begin(), view.end(), want) - view.begin());
}

// Equal views pass too. One entry changed within its length counts 1 and passes; an entry of
// another length counts 2 and fails at once, since a torn write cannot alter the structure.
bool differsInOneEntry(const View& got, const View& want) {
  if (got.size() != want.size()) return false;
  int differ = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) differ += got[i].size() == want[i].size() ? 1 : 2;
  return differ <= 1;
}

// Each number in the path says how many items to pass at that level before going into the next
// one. {1, 2, 1} passes coin 1, enters chest A, passes two entries, enters chest B, passes one,
// and saves the state in front of chest C. The last item is not read, so an edit given this state
// begins on it.
uint32_t stateAt(TRegionID region, const std::vector<int>& path) {
  TIRegFile ireg(region);
  TRegItem item;
  for (size_t level = 0; level < path.size(); ++level) {
    for (int i = 0; i < path[level]; ++i) {
      // Reading a container puts the cursor into its contents, so they must be skipped before the
      // next item of the same level can be read.
      level == 0 ? ireg.readOuter(item) : ireg.readInner(item);
      if (ireg.hasContent(item)) ireg.skipContent();
    }
    if (level + 1 == path.size()) break;
    level == 0 ? ireg.readOuter(item) : ireg.readInner(item);
  }
  return ireg.saveState();
}

std::vector<Step> stepsOn(TRegionID region) {
  bool file = region == FILE_REGION;
  TRegionID cross = file ? BUF_OTHER : FILE_OTHER;
  View empty = expectedView({});
  View before = expectedView(sampleTree());
  FixtureItem a = sampleTree()[0][1];
  auto withoutA = [](Tree& t) { t[0].erase(t[0].begin() + 1); };
  auto movedA = [a](uint8_t x, uint8_t y) {
    FixtureItem m = a;
    m.entry[1] = x, m.entry[2] = y;
    return m;
  };
  std::vector<Step> steps;

  Bytes spells = entry18(0x5A, 0x3B, SH_BOOK, 0x21);
  steps.push_back({"add a spellbook",
                   [=] {
                     TRegItem item = itemOf(spells);
                     return addGameItem(region, item);
                   },
                   {{before, empty},
                    {viewWith([&](Tree& t) {
                       // X 0x5A and Y 0x3B give chunk 0x35: the high digit of Y is the row, that
                       // of X the column. New items go to the front of the chunk's list.
                       t[0x35].insert(t[0x35].begin(), {spells, {}});
                     }),
                     empty}}});

  // Contents go before their container, so the one state allowed between is chest A still in place
  // and empty.
  steps.push_back(
      {"delete chest A with its contents",
       [=] {
         TRegItem item;
         TItemContent none;
         return deleteGameItem(region, 0x03, 0x04, 1, false, item, none);
       },
       {{before, empty}, {viewWith([](Tree& t) { t[0][1].contents.clear(); }), empty}, {viewWith(withoutA), empty}}});

  FixtureItem near = movedA(0x2A, 0x2B);
  steps.push_back({"move chest A to another chunk",
                   [=] { return moveGameItem(region, 0x03, 0x04, 1, region, itemOf(near.entry)); },
                   {{before, empty},
                    {viewWith([&](Tree& t) { t[0x22] = {near}; }), empty},  // both places, never none
                    {viewWith([&](Tree& t) { withoutA(t), t[0x22] = {near}; }), empty}}});

  View there = expectedView({{0x22, {near}}});
  // The copy is complete in the other region before the original goes. A missing on both sides
  // matches none of the pairs, and neither does a partly copied A.
  steps.push_back({"move chest A into the other form",
                   [=] { return moveGameItem(region, 0x03, 0x04, 1, cross, itemOf(near.entry)); },
                   {{before, empty}, {before, there}, {viewWith(withoutA), there}}});

  steps.push_back({"change coin 1",
                   [=] {
                     TRegItem coin1 = itemOf(sampleTree()[0][0].entry);
                     coin1.info6.quality = 0x77;
                     // stateAt is called when the step runs, not when the list is built, so the
                     // state comes from the fixture that is then installed.
                     return changeGameItem(region, stateAt(region, {0}), coin1);
                   },
                   {{before, empty}, {viewWith([](Tree& t) { t[0][0].entry[6] = 0x77; }), empty}}});

  steps.push_back({"turn the empty chest D into an egg",
                   [=] {
                     TRegItem d = itemOf(sampleTree()[0][1].contents[3].entry);
                     d.shapeID = SH_EGG;
                     // The info bytes start at entry byte 5, so raw[7] is byte 12. With the shape
                     // in bytes 3 and 4, the change touches both ends of the entry, and a failure
                     // between them may leave only one end new.
                     d.info12.raw[7] = 0x42;
                     return changeGameItem(region, stateAt(region, {1, 3}), d);
                   },
                   {{before, empty},
                    {viewWith([](Tree& t) {
                       Bytes& e = t[0][1].contents[3].entry;
                       putU16(e, 3, SH_EGG);
                       e[12] = 0x42;
                     }),
                     empty}},
                   true});

  Bytes inside = entry6(0, 0, SH_COIN, 0x06, 21);
  // Chest D is empty in the view before the step, which is what indexOf needs to find it.
  size_t d = indexOf(before, a.contents[3]);
  // The container is marked before its entry arrives, so in between chest D may read as holding
  // contents with nothing in them.
  steps.push_back({"put a first entry into chest D",
                   [=] {
                     TRegItem item = itemOf(inside);
                     return addContainedItem(region, stateAt(region, {1, 3}), 0, item);
                   },
                   {{before, empty},
                    {markedEmpty(before, d), empty},
                    {viewWith([&](Tree& t) {
                       t[0][1].contents[3].contents = {{inside, {}}};
                     }),
                     empty}}});

  steps.push_back({"put a spellbook before the third entry of A",
                   [=] {
                     TRegItem item = itemOf(entry18(0, 0, SH_BOOK, 0x50));
                     return addContainedItem(region, stateAt(region, {1}), 2, item);
                   },
                   {{before, empty},
                    {viewWith([&](Tree& t) {
                       auto& c = t[0][1].contents;
                       c.insert(c.begin() + 2, {entry18(0, 0, SH_BOOK, 0x50), {}});
                     }),
                     empty}}});

  // The index of chest C is looked up in this view and not in the one before the step, because
  // there C still holds its coin and indexOf would not match it.
  View noCoin9 = viewWith([](Tree& t) { t[0][1].contents[2].contents[1].contents.clear(); });
  steps.push_back({"delete the only entry of chest C",
                   [=] {
                     return deleteContainedItem(region, stateAt(region, {1, 2, 1}), 0);
                   },
                   {{before, empty},
                    {markedEmpty(noCoin9, indexOf(noCoin9, a.contents[2].contents[1])), empty},
                    {noCoin9, empty}}});
  return steps;
}

int writesOf(const std::function<TEditResult()>& run) {
  DosFiles::writesLeft = UNLIMITED;
  EXPECT_EQ(run(), editDone);
  // The count has to be taken before the reset, which gives the limit its normal value back.
  int writes = static_cast<int>(UNLIMITED - DosFiles::writesLeft);
  DosFiles::reset();
  return writes;
}

TEST(ItemEditingFaults, AWriteFailingAtAnyStepLeavesEveryOtherItemInPlace) {
  for (TRegionID region : {FILE_REGION, BUF_REGION}) {
    TRegionID cross = region == FILE_REGION ? BUF_OTHER : FILE_OTHER;
    size_t count = 0;
    {
      Installed w;
      count = stepsOn(region).size();
    }
    for (size_t s = 0; s < count; ++s) {
      int writes = 0;
      std::string what;
      {
        // Every run gets its own fixture, since the edit before it has changed the files.
        Installed w;
        Step step = stepsOn(region)[s];
        what = step.what;
        writes = writesOf(step.run);
        Outcome done{viewOf(region), viewOf(cross)};
        EXPECT_TRUE(done.here == step.outcomes.back().here || step.torn) << what << ": the step itself";
      }
      EXPECT_GT(writes, 0) << what;
      for (int k = 0; k < writes; ++k) {
        SCOPED_TRACE(what + (region == FILE_REGION ? " in file form" : " in buffer form") + ", write " +
                     std::to_string(k + 1) + " of " + std::to_string(writes) + " fails");
        Installed w;
        Step step = stepsOn(region)[s];
        // With k writes left, the first k succeed and the next one throws. k stays below the
        // counted number, so the edit can never finish here.
        DosFiles::writesLeft = k;
        EXPECT_THROW(step.run(), FileError);
        DosFiles::reset();
        // Soundness is checked before the restart, on the files exactly as the failed edit left
        // them.
        w.expectSound();
        startIRegFile();  // what a new start of the program finds
        Outcome got{viewOf(region), viewOf(cross)};
        EXPECT_FALSE(Asserts::gotAssert) << "every walk ends without a failed check";
        bool known = false;
        // Both regions must fit the same pair; a source from one stage and a target from another
        // is a failure. Only a torn step may differ, and only by one entry in the source region.
        for (const auto& o : step.outcomes)
          known = known || (o.here == got.here && o.there == got.there) ||
                  (step.torn && o.there == got.there && differsInOneEntry(got.here, o.here));
        EXPECT_TRUE(known) << firstDifference(got.here, step.outcomes.front().here)
                           << " / after: " << firstDifference(got.here, step.outcomes.back().here);
      }
    }
  }
}

}  // namespace
