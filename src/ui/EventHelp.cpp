// The keys of every screen: the one table that the F1 overlay shows and the README lists (a test
// holds the two together). A screen is found by its mode; a screen that runs inside another
// mode names its topic in Event::helpTopic.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "graphics/Keys.h"
#include "graphics/Platform.h"
#include "shell/Common.h"
#include "ui/Event.h"
#include "ui/Tools.h"

namespace {

using K = TKeyHelpEntry;

// The first entry has to be one that worksOnEveryScreen accepts, since helpSections puts the
// common heading into the first block it collects. Today that is F1. The key texts "F1", "F12" and
// "Alt+Enter" are also compared letter for letter there, so rewording one of them here drops it
// from the screens that read their own keys.
constexpr K EVERY_SCREEN[] = {
    {"F1", "this list of keys"},
    {"P", "next palette"},
    {"Ctrl+P", "load a palette"},
    {"S", "shape viewer"},
    {"M", "entire map"},
    {"T", "go to X Y (hex)"},
    {"N", "go to an NPC"},
    {"!", "edge scroll on/off"},
    {"Ctrl+Z", "undo the last edit"},
    {"Ctrl+Y", "redo the last undo"},
    {"Esc", "end the program"},
    {"F12", "save a screenshot"},
    {"Alt+Enter", "full screen on/off"},
};

constexpr K LINE_INPUT[] = {
    {"Enter", "take the line; an empty line cancels"},
    {"Backspace", "delete the last character"},
    {"Esc", "clear the line"},
};

// "+ Right Down" is exactly 12 characters and fills the key column; a longer key name would push
// its meaning down a row in the overlay.
constexpr K FIELD_EDITOR[] = {
    {"- Left Up", "previous value"},
    {"+ Right Down", "next value"},
    {"PgUp PgDn", "16 back, forward (names)"},
    {"Home End", "64 back, forward (names)"},
    {"Y N", "yes, no (yes/no fields)"},
    {"F", "find a shape by name (shape fields)"},
    {"Enter", "keep the value"},
    {"Esc", "put the old value back"},
};

// The first column is free text for the reader, so it can name the pointer or a click as well as a
// key. No input is dispatched from these tables: changing one changes the help only.
constexpr K ENTIRE_MAP[] = {
    {"+, click", "zoomed map at the pointer"},
    {"F", "find items on the whole map"},
    {"pointer", "region, chunk and tile under it, with a close-up"},
};

constexpr K ZOOMED_MAP[] = {
    {"+, click", "game view at the tile"},
    {"-, right", "back to the entire map"},
    {"arrows", "scroll one chunk"},
    {"Home End", "scroll 8 chunks left, right"},
    {"PgUp PgDn", "scroll 8 chunks up, down"},
    {"screen edge", "scroll 4 chunks (! on/off)"},
    {"F3", "full screen on or off"},
    {"F6", "region editor"},
    {"F", "find items"},
};

constexpr K REGION_EDITOR[] = {
    {"Ctrl+right", "paint the selected template (drag)"},
    {"left click", "chunk editor: the slot or palette entry"},
    {"right click", "palette: select; map: zoomed map"},
    {"+", "chunk editor: slot or selection"},
    {"-, F6", "back to the zoomed map"},
    {"arrows", "move the selection"},
    {"PgUp PgDn", "palette 35 templates back, forward"},
    {"Home End", "first, last palette page"},
    {"screen edge", "scroll the map 4 chunks"},
    {"F", "find items"},
};

constexpr K GAME_VIEW[] = {
    {"left click", "edit view (floor only: its shape)"},
    {"Shift+left", "edit view at the item drawn there"},
    {"-, right", "back to the zoomed map"},
    {"arrows", "move one tile"},
    {"Home End", "8 tiles left, right"},
    {"PgUp PgDn", "8 tiles up, down"},
    {"screen edge", "move 4 tiles (! on/off)"},
    {"F2", "clipping on or off"},
    {"F3", "full screen on or off"},
    {"F5", "edit view"},
    {"F6", "chunk editor"},
    {"F7 F8 F9", "fixed items, moveable items, NPCs on or off"},
    {"K L", "lift limit down, up"},
    {"F", "find items"},
};

// These 25 entries take at least 25 rows, more than the 21 that a page holds on a screen of 25
// text rows, so F1 has to turn the page here. S has its own meaning in this view and is listed
// again under the common heading, because helpSections does not compare the two lists.
constexpr K EDIT_VIEW[] = {
    {"pointer", "lists the items of the tile"},
    {"left click", "map: to the list; entry: its properties"},
    {"Shift+left", "map: list the item drawn there"},
    {"Ctrl+left", "on an entry: move it"},
    {"+ -", "next, previous entry"},
    {"right click", "panel: back to the tile; map: game view"},
    {"F10", "add an item"},
    {"Del", "delete the entry (Y confirms)"},
    {"F5", "game view"},
    {"F6", "chunk editor"},
    {"arrows etc.", "move as in the game view"},
    {"F2 F7-F9 K L", "as in the game view"},
    {"S", "shape viewer of the entry's shape"},
    {", .", "frame of the entry back, forward"},
    {"A", "mark a corner of an area (twice)"},
    {"U", "unmark the area"},
    {"D", "delete the area's items (Y confirms)"},
    {"Ctrl+C", "copy the area's items"},
    {"Ctrl+X", "cut the area's items"},
    {"Ctrl+V", "paste the copied items"},
    {"G", "move the area's items"},
    {"Ctrl+F10", "paint with items"},
    {"W", "save the copied items as a stamp file"},
    {"R", "load a stamp file and place it"},
    {"F", "find items"},
};

constexpr K CHUNK_EDITOR[] = {
    {"left click", "shape viewer of the tile's shape"},
    {"Ctrl+left", "shape viewer of the selected shape"},
    {"Ctrl+right", "paint the selected shape"},
    {"right, -", "back to the region editor"},
    {"Up Down", "shape list: one back, forward"},
    {"PgUp PgDn", "shape list: 6 back, forward"},
    {"Home End", "shape list: 30 back, forward"},
    {"Left Right", "frame back, forward"},
    {"F10", "rotated on or off"},
    {"F", "find a shape by name"},
    {"B", "shape into or out of the favourites"},
    {"O", "another favourites group (by name)"},
    {"G", "list: all shapes or the group's"},
    {"F6", "back to the game or edit view"},
    {"F7", "next map slot with this template"},
};

// This screen is not in the list of takesEveryScreenKey, so the common keys that it does accept
// (!, T, N, S) have to be listed here.
constexpr K ITEM_PICKER[] = {
    {"Up Down", "one shape back, forward"},
    {"PgUp PgDn", "6 shapes back, forward"},
    {"Home End", "30 shapes back, forward"},
    {"Left Right", "frame back, forward"},
    {"F10", "rotated on or off"},
    {"+ -", "lift up, down"},
    {"Ctrl+click", "place on the tile (moving: a click)"},
    {"Enter", "accept (choosing for a container)"},
    {"Esc, right", "cancel"},
    {"F", "find a shape by name"},
    {"Q", "quality (6-byte items)"},
    {"B", "shape into or out of the favourites"},
    {"O", "another favourites group (by name)"},
    {"G", "list: all shapes or the group's"},
    {"screen edge", "scroll 4 tiles (! on/off)"},
    {"!", "edge scroll on/off"},
    {"T N", "teleport"},
    {"S", "shape viewer"},
};

constexpr K PAINTING_ITEMS[] = {
    {"Ctrl+left", "held: an item on each tile passed"},
    {"R", "a random frame for each on or off"},
    {"Up Down", "one shape back, forward"},
    {"PgUp PgDn", "6 shapes back, forward"},
    {"Home End", "30 shapes back, forward"},
    {"Left Right", "frame back, forward"},
    {"F10", "rotated on or off"},
    {"+ -", "lift up, down"},
    {"Esc, right", "end"},
    {"F", "find a shape by name"},
    {"Q", "quality (6-byte items)"},
    {"B", "shape into or out of the favourites"},
    {"O", "another favourites group (by name)"},
    {"G", "list: all shapes or the group's"},
    {"screen edge", "scroll 4 tiles (! on/off)"},
    {"!", "edge scroll on/off"},
    {"T N", "teleport"},
    {"S", "shape viewer"},
};

// As for the item picker, the common keys that work here are written out, because the common
// section adds only F1, F12 and Alt+Enter.
constexpr K PLACING_ITEMS[] = {
    {"Ctrl+click", "put the items down there (paste: again)"},
    {"+ -", "all of them a lift up, down"},
    {"Esc, right", "end"},
    {"screen edge", "scroll 4 tiles (! on/off)"},
    {"!", "edge scroll on/off"},
    {"T N", "teleport"},
};

constexpr K SHAPE_VIEWER[] = {
    {"PgUp PgDn", "record back, forward"},
    {"Home End", "16 records back, forward"},
    {"- +", "frame back, forward"},
    {"arrows", "change the gap of the grid"},
    {"F3", "full screen on or off"},
    {"F4", "choose an archive of STATIC"},
    {"F5", "save the record to a file (a bare name: in the working directory)"},
    {"E", "save the frame as a PNG (a bare name: in the working directory)"},
    {"I", "load the frame from a PNG"},
    {"F6", "edit shape (or load shape)"},
    {"F", "find a shape by name"},
    {"right click", "back to the previous screen"},
};

// Reached from the shape viewer's mode when the wait is waitClickKey; see modeTopic.
constexpr K SHAPE_ATTRIBUTES[] = {
    {"M", "modify the fields in turn"},
    {"L", "load the shape from a file"},
    {"N", "change the name"},
    {"right, Esc", "back to the shape viewer"},
};

// modeTopic does not give this topic: a screen gets it by naming "container" in Event::helpTopic.
constexpr K CONTAINER[] = {
    {"left click", "open the contained item"},
    {"P", "properties of the container"},
    {"F10", "add an item"},
    {"Del", "delete the item (Y confirms)"},
    {"right, Esc", "leave"},
};

constexpr K CONTAINER_PROPERTIES[] = {
    {"M", "modify the type, quality and flags"},
    {"right, Esc", "leave"},
};

constexpr K ITEM_PROPERTIES[] = {
    {"M", "modify the fields in turn"},
    {"A C", "usecode egg: disassemble, decompile"},
    {"T", "teleport egg: go to its target"},
    {"other key", "leave"},
};

constexpr K NPC_PROPERTIES[] = {
    {"M O P", "modify the first, second, third block"},
    {"N", "change the name"},
    {"F", "find an NPC by name"},
    {"PgUp PgDn", "previous, next NPC"},
    {"Home End", "16 NPCs back, forward"},
    {"right, Esc", "leave"},
};

// "every" must stay first: helpSections takes TOPICS[0] for the common keys and keyHelpTopic falls
// back to it. The names are matched as text by modeTopic, takesEveryScreenKey and the screens that
// set Event::helpTopic, so a name changed in one place only shows the common list instead, without
// an error.
constexpr TKeyHelpTopic TOPICS[] = {
    {"every", "Every screen", EVERY_SCREEN},
    {"entireMap", "Entire map", ENTIRE_MAP},
    {"zoomedMap", "Zoomed map", ZOOMED_MAP},
    {"editMap", "Region editor", REGION_EDITOR},
    {"gameView", "Game view", GAME_VIEW},
    {"editView", "Edit view", EDIT_VIEW},
    {"editChunk", "Chunk editor", CHUNK_EDITOR},
    {"placeItem", "Item picker", ITEM_PICKER},
    {"placeItems", "Placing items", PLACING_ITEMS},
    {"paintItems", "Painting with items", PAINTING_ITEMS},
    {"container", "Container", CONTAINER},
    {"containerProperties", "Container details", CONTAINER_PROPERTIES},
    {"npcProperties", "NPC properties", NPC_PROPERTIES},
    {"itemProperties", "Item properties", ITEM_PROPERTIES},
    {"shapeView", "Shape viewer", SHAPE_VIEWER},
    {"shapeAttributes", "Shape attributes", SHAPE_ATTRIBUTES},
    {"fieldEditor", "Editing a field", FIELD_EDITOR},
    {"lineInput", "Typing a line", LINE_INPUT},
};

// Maps a mode to a name in TOPICS. clickKeyWait tells which of the two waits asked: waitEvent
// passes false, waitClickKey true.
std::string_view modeTopic(TContent mode, bool clickKeyWait) {
  switch (mode) {
    case entireMap: return "entireMap";
    case zoomedMap: return "zoomedMap";
    case editMap: return "editMap";
    case gameView: return "gameView";
    // Both waits occur under this mode: the view itself uses waitEvent, while its property screens
    // use waitClickKey and leave the mode unchanged. The kind of wait is what tells them apart.
    case editView: return clickKeyWait ? "itemProperties" : "editView";
    case editChunk: return "editChunk";
    case placeItem: return "placeItem";
    case shapeView: return clickKeyWait ? "shapeAttributes" : "shapeView";
    default: return "every";
  }
}


// The overlay's geometry: the whole screen, one entry a row (a long meaning goes on below its
// key), pages of the rows from HELP_FIRST_ROW to HELP_LAST_ROW.
constexpr int HELP_TITLE_ROW = 0, HELP_FIRST_ROW = 2, HELP_LAST_ROW = TEXT_ROWS - 3;
constexpr int HELP_FOOTER_ROW = TEXT_ROWS - 1;
// Both end rows count, hence the + 1: with 25 text rows the entries use rows 2 to 22, which is 21
// rows.
constexpr size_t HELP_ROWS = HELP_LAST_ROW - HELP_FIRST_ROW + 1;
// One blank column separates key and meaning: 12 + 1 puts the meanings at column 13.
constexpr size_t HELP_MEANING_COL = KEY_HELP_KEY_WIDTH + 1;
constexpr size_t HELP_MEANING_WIDTH = TEXT_COLS - HELP_MEANING_COL;
constexpr uint8_t HELP_TITLE_COLOUR = 15;
constexpr std::string_view HELP_MORE = "F1: more - any other key or click closes";
constexpr std::string_view HELP_CLOSES = "Any key or click closes.";
constexpr std::string_view HELP_EVERY_SCREEN = "On every screen:";

// One row of the overlay: text at a column in a colour, and a second text at another.
struct THelpRow {
  std::string key, text;
  // The default suits an entry; the heading row sets 0 so that it begins at the left edge.
  size_t textCol = HELP_MEANING_COL;
  uint8_t textColour = MEANING_COLOUR;
};
using THelpBlock = std::vector<THelpRow>;  // the rows of one entry, which stand on one page
// The screen's own keys, or those of every screen under their heading.
struct THelpSection {
  std::vector<THelpBlock> blocks;
  // Counts text rows, not entries, and leaves out the blank row between sections, which helpPages
  // adds itself.
  size_t rows() const {
    size_t n = 0;
    for (const auto& b : blocks) n += b.size();
    return n;
  }
};

// Turns an entry into the rows it needs, with the key on the first only. On a screen of 40 columns
// the meaning has 27, so the 36 characters of "take the line; an empty line cancels" need more
// than one row, and the rows after the first have an empty key.
THelpBlock entryBlock(const TKeyHelpEntry& k) {
  THelpBlock b;
  // A key name longer than its column (which the tests forbid) stands on a row of its own.
  if (k.key.size() > KEY_HELP_KEY_WIDTH) b.push_back({std::string(k.key.substr(0, TEXT_COLS)), ""});
  for (auto& line : wrapText(k.meaning, HELP_MEANING_WIDTH)) {
    // False from the start when an overlong key already took a row, so the key is not written
    // twice.
    const bool first = b.empty();
    b.push_back({first ? std::string(k.key) : std::string(), std::move(line)});
  }
  return b;
}

// The screens whose input goes through standardEvent take the keys of every screen; the others
// (the item picker, the property and attribute screens, the field editor, line input) read their
// keys themselves, and of the common ones only F1 and the window's own keys work there.
bool takesEveryScreenKey(const TKeyHelpTopic& topic) {
  // These are topic names, not modes. A new screen that goes through standardEvent needs its name
  // here, or its overlay leaves out P, S, M and the other common keys.
  for (std::string_view t : {"entireMap", "zoomedMap", "editMap", "gameView", "editView", "editChunk", "shapeView"})
    if (topic.topic == t) return true;
  return false;
}

bool worksOnEveryScreen(const TKeyHelpEntry& k) { return k.key == "F1" || k.key == "F12" || k.key == "Alt+Enter"; }

// The topic's entries, then those of every screen that work there.
std::vector<THelpSection> helpSections(const TKeyHelpTopic& topic) {
  std::vector<THelpSection> sections(1);
  for (const auto& k : topic.keys) sections[0].blocks.push_back(entryBlock(k));
  const TKeyHelpTopic& every = TOPICS[0];
  // The comparison is by address, which works because keyHelpTopic hands out references into
  // TOPICS. A copy of the first topic would get the common list twice.
  if (&topic == &every) return sections;
  // The reference stays valid because the vector does not grow again before it is returned.
  THelpSection& common = sections.emplace_back();
  for (const auto& k : every.keys)
    if (takesEveryScreenKey(topic) || worksOnEveryScreen(k)) common.blocks.push_back(entryBlock(k));
  // The heading stands on the page of the first entry.
  common.blocks[0].insert(common.blocks[0].begin(), THelpRow{"", std::string(HELP_EVERY_SCREEN), 0, LABEL_COLOUR});
  return sections;
}

// The rows of each page: entries whole, as many as fit; a section that does not fit the rest of a
// page but fits a page of its own begins a new one, and after another section a blank row.
std::vector<std::vector<THelpRow>> helpPages(const TKeyHelpTopic& topic) {
  // One page exists from the start, so pages.back() is valid for the first section.
  std::vector<std::vector<THelpRow>> pages(1);
  for (auto& section : helpSections(topic)) {
    // A pointer rather than a reference, because emplace_back can move the pages: it is set anew
    // whenever a page is added.
    auto* page = &pages.back();
    const size_t gap = page->empty() ? 0 : 1;
    // With 21 rows to a page, 15 used and a section of 10, 15 + 1 + 10 = 26 does not fit, so the
    // section starts a new page. A section of 30 rows fits no page anyway; it starts here after a
    // blank row and is split between entries.
    if (gap && page->size() + gap + section.rows() > HELP_ROWS && section.rows() <= HELP_ROWS)
      page = &pages.emplace_back();
    else if (gap)
      page->push_back({});
    for (auto& b : section.blocks) {
      // With 20 rows used, an entry of 2 rows goes to the next page. An empty page takes its entry
      // whatever the size, so no blank page is left behind.
      if (!page->empty() && page->size() + b.size() > HELP_ROWS) page = &pages.emplace_back();
      for (auto& r : b) page->push_back(std::move(r));
    }
  }
  return pages;
}

// page counts from 0 and is shown from 1.
void drawHelpPage(const TKeyHelpTopic& topic, const std::vector<THelpRow>& rows, size_t page, size_t pages) {
  Platform& p = platform();
  const std::string blank(TEXT_COLS, ' ');
  // Spaces are written over every text row first, because the rows below set only the cells that
  // they use.
  for (int row = 0; row < TEXT_ROWS; ++row) p.outXY(0, row, blank, 0);
  p.outXY(0, HELP_TITLE_ROW, std::string(topic.title) + " - keys", HELP_TITLE_COLOUR);
  if (pages > 1) {
    const std::string count = std::to_string(page + 1) + "/" + std::to_string(pages);
    // Right-aligned: "2/3" starts three cells before the right edge.
    p.outXY(TEXT_COLS - static_cast<int>(count.size()), HELP_TITLE_ROW, count, LABEL_COLOUR);
  }
  int row = HELP_FIRST_ROW;
  for (const auto& r : rows) {
    p.outXY(0, row, r.key, KEY_COLOUR);
    p.outXY(static_cast<int>(r.textCol), row, r.text, r.textColour);
    ++row;
  }
  p.outXY(0, HELP_FOOTER_ROW, std::string(page + 1 < pages ? HELP_MORE : HELP_CLOSES), LABEL_COLOUR);
}

// Waits for a key or a click and takes it; gives whether it was F1.
bool nextPageAsked() {
  Platform& p = platform();
  // The overlay holds everything still, the view's animation included, until a key or click.
  p.mouseShow();
  uint8_t buttons = 0;
  while (!p.KeyPressed()) {
    p.waitingForInput();
    buttons = p.mouseBtn();
    // Any button ends the wait, both at once included, unlike the waits of Event.cpp, which ignore
    // that.
    if (buttons != 0) break;
  }
  p.mouseHide();
  if (buttons != 0) {
    // The button must be up before the interrupted wait resumes, or that wait would take the same
    // press as a click of its own.
    waitMouseUp();
    return false;
  }
  // The second read happens only after an EXTENDED first character. An ordinary key is thus taken
  // with one read, and any other extended key is taken whole, leaving no scan code behind for the
  // screen.
  return p.ReadKey() == EXTENDED && p.ReadKey() == Scan::f1;
}

// F1 in line input shows the keys of typing a line.
void showLineInputHelp() { showKeyHelp(keyHelpTopic("lineInput")); }
// The variable exists for its initialiser, which registers the handler at static initialisation;
// the comma expression only supplies a value to store.
[[maybe_unused]] const bool lineInputHelpSet = (setLineInputHelp(showLineInputHelp), true);

}  // namespace

std::span<const TKeyHelpTopic> keyHelpTopics() { return TOPICS; }

const TKeyHelpTopic& keyHelpTopic(std::string_view name) {
  for (const auto& t : TOPICS)
    if (t.topic == name) return t;
  return TOPICS[0];
}


const TKeyHelpTopic& currentKeyHelp(bool clickKeyWait) {
  // A named topic wins over the mode, and clickKeyWait then plays no part.
  if (!Event::helpTopic.empty()) return keyHelpTopic(Event::helpTopic);
  return keyHelpTopic(modeTopic(Common::content, clickKeyWait));
}

void showKeyHelp(const TKeyHelpTopic& topic) {
  Platform& p = platform();
  std::array<uint8_t, SCREEN_BYTES> saved;
  // Both waits hide the pointer before they call this, so it is not saved into the copy. A notice
  // of waitClickKey is still on the screen at this point; it is saved and restored with the rest,
  // and the wait takes it off afterwards.
  std::copy_n(p.screen(), SCREEN_BYTES, saved.begin());
  const auto pages = helpPages(topic);
  for (size_t page = 0; page < pages.size(); ++page) {
    drawHelpPage(topic, pages[page], page, pages.size());
    // F1 on the last page gives true, but the loop then runs out of pages, so the overlay closes
    // just as for any other key.
    if (!nextPageAsked()) break;
  }
  std::copy(saved.begin(), saved.end(), p.screen());
}
