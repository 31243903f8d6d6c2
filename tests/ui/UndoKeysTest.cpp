// Where waitEvent takes Ctrl+Z and Ctrl+Y for the edit journal: in the screens of the mode loop
// only, never inside a screen that holds a record (a property screen) or in the item picker.

#include <gtest/gtest.h>

#include "graphics/HeadlessPlatform.h"
#include "graphics/Keys.h"
#include "graphics/Screen.h"
#include "shell/Common.h"
#include "shell/Journal.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"
#include "ui/Event.h"
#include "ui/Tools.h"

TEST(UndoKeys, AreTakenInTheMainScreensOnlyAndSayWhatHappened) {
  struct Case {
    TContent mode;
    bool nested;
    const char* key;
    char given;
    const char* note;
  } cases[] = {
      {entireMap, false, "Ctrl+Z", EV_REDRAW, "Nothing to undo"},
      {editMap, false, "Ctrl+Y", EV_REDRAW, "Nothing to redo"},
      {editView, false, "Ctrl+Z", EV_REDRAW, "Nothing to undo"},
      {shapeView, false, "Ctrl+Z", EV_REDRAW, "Nothing to undo"},
      {editView, true, "Ctrl+Z", KEY_CTRL_Z, ""},  // a property screen of the edit view
      {placeItem, false, "Ctrl+Y", KEY_CTRL_Y, ""},
  };
  TempDir game;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in mode " + std::to_string(static_cast<int>(c.mode)) + (c.nested ? " nested" : ""));
    resetShellState();
    Screen::reset();
    Event::reset();
    Journal::open(game.str() + "\\");
    ScopedHeadless h(std::string("key ") + c.key + "\n");
    Common::content = c.mode;
    std::optional<TNestedScreenScope> nested;
    if (c.nested) nested.emplace();
    EXPECT_EQ(waitEvent(0, {}), c.given);
    EXPECT_EQ(Event::note, c.note);
  }
  // The note is shown by the next wait, once the screen has drawn itself again.
  ScopedHeadless h("key a\n");
  Event::note = "Undone: Paint template";
  EXPECT_EQ(waitEvent(0, {}), 'a');
  EXPECT_TRUE(Event::note.empty());
  resetShellState();
  Event::reset();
}
