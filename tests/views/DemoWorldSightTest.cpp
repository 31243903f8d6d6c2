// The generated worlds as the game view shows them: every container standing in the world is
// seen at its place, nine tenths of its picture at least (the edge of a wall that the view's
// depth order puts after it may overdraw a corner), in both storage forms of its region.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamefiles/IRegFile.h"
#include "gamefiles/TFA.h"
#include "graphics/Screen.h"
#include "graphics/Shapes.h"
#include "graphics/ViewArea.h"
#include "views/GameViewWorld.h"
#include "views/MGameVw.h"

namespace {

struct World {
  const char* edition;
  const char* size;
};

class DemoWorldSight : public GameViewWorld, public ::testing::WithParamInterface<World> {
 protected:
  std::string edition() const override { return GetParam().edition; }
  std::string worldSize() const override { return GetParam().size; }

  struct Container {
    int x, y, lift;
    TShapeID shape;
  };
  // The outer containers of every region, where the view finds them.
  static std::vector<Container> containers() {
    std::vector<Container> out;
    for (int r = 0; r < NB_REGIONS; ++r) {
      TIRegFile ireg(static_cast<TRegionID>(r));
      TRegItem item{};
      for (int chunks = 0; chunks < 256;) {
        if (ireg.readOuter(item) == END_OF_CHUNK) {
          ++chunks;
          continue;
        }
        if (getShapeClass(item.shapeID) == TFA_CONTAINER)
          out.push_back({REGION_TILES * (r % 12) + item.X, REGION_TILES * (r / 12) + item.Y, getLift(item), item.shapeID});
        if (ireg.hasContent(item)) ireg.skipContent();
      }
      ireg.done();
    }
    return out;
  }
};

TEST_P(DemoWorldSight, EveryContainerIsSeenAtItsPlace) {
  const std::vector<Container> all = containers();
  ASSERT_GE(all.size(), 10u);
  for (const Container& c : all) {
    // The view with the container at tile (12, 12) of the work area, as the game view draws it.
    const int x0 = c.x - 12, y0 = c.y - 12;
    TViewArea area(4, 3);
    area.setWidthHeight(25, 25);
    DrawView(static_cast<int16_t>(x0), static_cast<int16_t>(y0), 32, 32, area);
    area.draw(0);
    const std::vector<uint8_t> view(Screen::videoMem, Screen::videoMem + VMEM_PANEL * 200);
    // The container alone, on a background of a colour that no shape uses, at the same place.
    std::memset(Screen::videoMem, 0, VMEM_PANEL * 200);
    const int16_t at = static_cast<int16_t>(8 * 12 + 7 - 4 * c.lift);
    DrawCachedShape(at, at, static_cast<int16_t>(shapeOf(c.shape)), static_cast<int16_t>(frameOf(c.shape)), 0, 0);
    int own = 0, seen = 0;
    for (int i = 0; i < VMEM_PANEL * 200; ++i) {
      if (Screen::videoMem[i] == 0) continue;
      ++own;
      seen += view[i] == Screen::videoMem[i];
    }
    ASSERT_GT(own, 0) << "the container at " << c.x << ", " << c.y << " has a picture";
    EXPECT_GE(10 * seen, 9 * own) << "shape " << shapeOf(c.shape) << " at " << c.x << ", " << c.y << ": " << own - seen << " of its "
                         << own << " pixels are covered";
  }
  EXPECT_FALSE(Asserts::gotAssert);
}

INSTANTIATE_TEST_SUITE_P(EditionsAndSizes, DemoWorldSight,
                         ::testing::Values(World{"bg", "small"}, World{"si", "small"}, World{"bg", "full"}, World{"si", "full"}),
                         [](const auto& info) { return std::string(info.param.edition) + "_" + info.param.size; });

}  // namespace
