/*
 * Turns edit lists into text and back, and compares the item trees they carry. Writing walks the
 * model section by section, and a writer object gathers the lines in one string. Reading goes line
 * by line: a line is split into words, its verb picks a parser, and the parser appends an edit to
 * the list. A parser refuses a line by throwing, and the loop notes the problem and goes on, so
 * one pass can report many. Lines of contents and of base64 belong to an edit above them, so the
 * reader keeps pointers to that edit between lines. Items are read by the class of their shape, so
 * a list that changes classes is read a second time.
 */
#include "mods/EditList.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gamefiles/NPCs.h"
#include "gamefiles/TFA.h"
#include "mods/ListText.h"
#include "shell/Common.h"
#include "shell/DosFiles.h"
#include "shell/Journal.h"

// ==== The model

bool sameRecord(const TItemTree& a, const TItemTree& b, bool top) {
  // Equal lengths come first: the comparisons below take the length of one record and read that
  // many bytes from both.
  if (a.item.len != b.item.len) return false;
  const size_t from = top || (a.xyData && b.xyData) ? 0 : 2;  // X, Y: compared where both carry them
  // A container's content word is the link to its contents (or, in a region file, a mark that
  // it has some): layout, which the contents themselves stand for.
  if (a.item.len == ITEM12 && isContainer(a.item.shapeID) && isContainer(b.item.shapeID)) {
    // The two bytes from CONTENT up to AFTER are the content word. Comparing the stretch before it
    // and the stretch behind it leaves out just these two. When only one side is a container, the
    // word is compared like any other byte.
    constexpr size_t CONTENT = offsetof(TRegItem, info12) - 1, AFTER = CONTENT + 2;
    return std::memcmp(a.item.data + from, b.item.data + from, CONTENT - from) == 0 &&
           std::memcmp(a.item.data + AFTER, b.item.data + AFTER, a.item.len - AFTER) == 0;
  }
  return std::memcmp(a.item.data + from, b.item.data + from, a.item.len - from) == 0;
}

namespace {
// Contents are compared pairwise in their order, so the same items in another order make a
// different tree. Only the root can count as top; what lies inside it is compared as nested, where
// X and Y may be missing.
bool sameTreeAt(const TItemTree& a, const TItemTree& b, bool top) {
  if (!sameRecord(a, b, top) || a.contents.size() != b.contents.size()) return false;
  for (size_t i = 0; i < a.contents.size(); ++i)
    if (!sameTreeAt(a.contents[i], b.contents[i], false)) return false;
  return true;
}
}  // namespace

bool sameTree(const TItemTree& a, const TItemTree& b, bool top) { return sameTreeAt(a, b, top); }

// Size and CRC-32 together stand for the bytes in a list. No bytes at all give size 0 and checksum
// 0, which is how an empty record is written.
TSum sumOf(std::span<const uint8_t> bytes) {
  return {static_cast<uint32_t>(bytes.size()), Journal::crc32(bytes.data(), bytes.size())};
}

// Counts the outermost edits. A changed container counts once, however many edits lie in its inner
// list.
size_t TEditList::editCount() const {
  return files.size() + records.size() + attrs.size() + names.size() + tiles.size() + templates.size() +
         slots.size() + stampSlots.size() + statics.size() + items.size() + bodies.size() + npcs.size();
}

std::string problemText(const TListProblem& p) {
  return p.line > 0 ? "Line " + std::to_string(p.line) + ": " + p.text : p.text;
}

// Before and after start out the same: both ask the open game for a shape's class at the moment of
// the call. readEditListForGame puts its own table in place of the second when the list changes
// classes.
TListClasses gameClasses() {
  auto cls = [](TShapeType s) { return getShapeClass(s); };
  return {cls, cls};
}

// ==== Writing

namespace {

const char* const CRLF = "\r\n";

std::string editionWord(bool serpent) { return serpent ? "si" : "bg"; }

// An absent sum means that the file is not there on that side. sumWordRead turns "none" back into
// an absent sum.
std::string sumWord(const std::optional<TSum>& s) {
  return s ? std::to_string(s->size) + ":" + crcText(s->crc) : "none";
}

// A count of 1 is left out, and countWord gives 1 when it finds none, so the two agree.
std::string nWord(uint16_t n) { return n > 1 ? " n=" + std::to_string(n) : ""; }

// A negative X marks an item inside a container: it is named without tile coordinates, just as
// nameOf reads a nested name.
std::string nameWords(const TItemName& name) {
  std::string s;
  if (name.x >= 0) s = tileText(name.x) + " " + tileText(name.y) + " ";
  return s + shapeText(name.shape) + " " + std::to_string(name.lift) + nWord(name.n);
}

// Each field brings its own leading space, so no fields add nothing and the result can be joined
// straight to the words before it.
std::string fieldWords(const std::vector<TField>& fields) {
  std::string s;
  for (const TField& f : fields) s += " " + f.name + "=" + f.value;
  return s;
}

// Writes the lines of one list's edits at a depth.
class TListWriter {
 public:
  // The classes are kept by reference and must outlive the writer.
  TListWriter(const TListClasses& classes, bool full) : classes_(classes), full_(full) {}
  std::string out;

  void line(const std::string& s) {
    out += s;
    out += CRLF;
  }
  void comment(const std::string& s) { line("# " + s); }

  // An entry's fields depend on its shape's class. Removed and old items are read with the classes
  // before the list, added and new ones with those after it.
  uint8_t classOf(const TRegItem& item, bool after) const {
    return (after ? classes_.after : classes_.before)(shapeOf(item.shapeID));
  }
  // For a body, "owned" is dropped: the reader works the region out from the tile and refuses a
  // list that names it.
  std::vector<TField> fieldsOf(const TItemTree& t, bool after, bool body = false) const {
    std::vector<TField> f = itemFields(t.item, classOf(t.item, after), t.xyData);
    if (body) std::erase_if(f, [](const TField& x) { return x.name == "owned"; });
    return f;
  }

  // Writes each item and then at once its own contents, one bar deeper. A bag with a coin in it,
  // inside a removed chest, gives "|" for the bag and "||" for the coin on the next line. The
  // reader finds the parent by this order and depth alone.
  void tree(const TItemTree& t, int depth, bool after) {
    for (const TItemTree& c : t.contents) {
      line(std::string(static_cast<size_t>(depth), '|') + " " + shapeText(c.item.shapeID) + " " +
           std::to_string(getLift(c.item)) + fieldWords(fieldsOf(c, after)));
      tree(c, depth + 1, after);
    }
  }

  // The words after "->" of a change: what differs, or every key when full_.
  std::string changeWords(const TItemTree& old, const TItemTree& now, int32_t ox, int32_t oy, int32_t nx, int32_t ny,
                          bool top, bool body) const {
    // The tile is compared for outermost items only, because nested ones are not named by tile. In
    // the short form a part that did not change is left out, and the reader then keeps the old
    // value.
    std::string s;
    if (top && (full_ || nx != ox)) s += " x=" + tileText(nx);
    if (top && (full_ || ny != oy)) s += " y=" + tileText(ny);
    if (full_ || now.item.shapeID != old.item.shapeID) s += " shape=" + shapeText(now.item.shapeID);
    if (full_ || getLift(now.item) != getLift(old.item)) s += " lift=" + std::to_string(getLift(now.item));
    // The two sides may be of different classes, so they can have different sets of fields. That
    // is why fields are matched by name and not by position.
    std::vector<TField> before = fieldsOf(old, false, body), after = fieldsOf(now, true, body);
    for (const TField& f : after) {
      auto it = std::find_if(before.begin(), before.end(), [&](const TField& b) { return b.name == f.name; });
      if (full_ || it == before.end() || it->value != f.value) s += " " + f.name + "=" + f.value;
    }
    // A field left out on the new side keeps its old value: one that is 0 now must be said.
    for (const TField& b : before)
      if (std::none_of(after.begin(), after.end(), [&](const TField& f) { return f.name == b.name; }))
        s += " " + b.name + "=0";
    return s;
  }

  void edits(const std::vector<TItemEdit>& list, int depth) {
    // An outermost edit has its sign as a word of its own ("item - "), while a nested one has it
    // joined to the bars ("||- "). nestedLine relies on this to split depth and sign from one
    // word.
    const std::string verb = depth == 0 ? "item " : std::string(static_cast<size_t>(depth), '|');
    const bool top = depth == 0;
    for (const TItemEdit& e : list) {
      switch (e.op) {
        case TEditOp::remove:
          line(verb + "- " + nameWords(e.name) + fieldWords(fieldsOf(e.old, false)));
          // All the old contents follow, so that the list holds the whole of what is removed and
          // not just the container.
          tree(e.old, depth + 1, false);
          break;
        case TEditOp::add:
          // The name is built from the new record with a count of 1, since the reader refuses n=
          // on an added item. The place stands behind the fields, where fieldsUntil stops at it.
          line(verb + "+ " + nameWords(TItemName{e.name.x, e.name.y, e.now.item.shapeID, getLift(e.now.item), 1}) +
               fieldWords(fieldsOf(e.now, true)) + placeWords(e.place, e.after));
          tree(e.now, depth + 1, true);
          break;
        case TEditOp::change:
          line(verb + "~ " + nameWords(e.name) + fieldWords(fieldsOf(e.old, false)) + " ->" +
               changeWords(e.old, e.now, e.name.x, e.name.y, e.toX, e.toY, top, false));
          // Under a changed item come edits of its contents, not the contents themselves. Contents
          // that stay as they are get no line.
          edits(e.inner, depth + 1);
          break;
      }
    }
  }

  void body(const TBodyEdit& b) {
    // A body is named by its old tile, shape and lift, always with a count of 1, because the NPC's
    // number already tells which one it is.
    TItemName name{b.x, b.y, b.old.item.shapeID, getLift(b.old.item), 1};
    line("body ~ " + std::to_string(b.npc) + " " + nameWords(name) + fieldWords(fieldsOf(b.old, false, true)) + " ->" +
         changeWords(b.old, b.now, b.x, b.y, b.toX, b.toY, true, true));
    // The body line stands at depth 0, so the edits of what it carries begin at depth 1.
    edits(b.inner, 1);
  }

  static std::string placeWords(TPlace place, const TItemName& after) {
    switch (place) {
      case TPlace::first: return " first";
      case TPlace::last: return " last";
      case TPlace::after: break;
    }
    return " after " + nameWords(after);
  }

 private:
  const TListClasses& classes_;
  bool full_;
};

// Quotes the name if it is empty or has a blank, a control byte, a byte from 7F up, a "#" or a
// quote in it. fileNameWord undoes this with the same flag, false, which has to stay the same in
// both.
std::string quotedIfBlank(const std::string& name) {
  bool plain = !name.empty();
  for (char c : name) plain = plain && c > ' ' && c < 0x7F && c != '#' && c != '"';
  return plain ? name : quotedBytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()}, false);
}

std::string staticWords(const TStaticEntry& e) {
  return tileText(e.x) + " " + tileText(e.y) + " " + shapeText(e.shape) + " " + std::to_string(e.lift);
}

// Each line of base64 starts with "=", the mark by which the reader adds it to the record or file
// above.
void writeData(TListWriter& w, const std::vector<uint8_t>& bytes) {
  for (const std::string& l : base64Lines(bytes)) w.line("= " + l);
}

// The tile of a chunk of a region: its top-left tile in the world.
int32_t chunkTileX(uint8_t region, uint8_t chunk) {
  // Regions and chunks are numbered along rows, so the remainder is the column and, in chunkTileY,
  // the quotient is the row. Chunk CHUNKS_PER_ROW + 1 is the second of the second row and adds one
  // CHUNK_TILES to both coordinates. slotLine does the reverse.
  return (region % REGIONS_PER_ROW) * REGION_TILES + (chunk % CHUNKS_PER_ROW) * CHUNK_TILES;
}
int32_t chunkTileY(uint8_t region, uint8_t chunk) {
  return (region / REGIONS_PER_ROW) * REGION_TILES + (chunk / CHUNKS_PER_ROW) * CHUNK_TILES;
}

}  // namespace

std::string writeEditList(const TEditList& list, const TListClasses& classes, bool full) {
  TListWriter w(classes, full);
  // These four words (magic, kind, version, edition) are what header() asks for, in this order.
  w.line(std::string(LIST_MAGIC) + (list.stamp ? " stamp " : " edits ") + std::to_string(LIST_VERSION) + " " +
         editionWord(list.serpent));
  // The area has to follow the first line directly: the reader gives up on a stamp whose next line
  // is anything else.
  if (list.stamp) w.line("area " + IntToHex(list.width, 3) + " " + IntToHex(list.height, 3));
  // Titles are comment lines, and a section without edits gets none.
  auto section = [&](bool any, const char* title) {
    if (any) w.comment(title);
  };
  section(!list.files.empty(), "Files carried whole");
  for (const TFileEdit& f : list.files) {
    w.line("file " + quotedIfBlank(f.file) + " " + sumWord(f.old) + " -> " + sumWord(f.now));
    // A file that the list removes has no new sum, and no data lines may follow it. The reader
    // expects them only when there is a new sum.
    if (f.now) writeData(w, f.bytes);
  }
  section(!list.records.empty(), "Archive records");
  for (const TRecordEdit& r : list.records) {
    w.line("record " + quotedIfBlank(r.file) + " " + IntToHex(r.index, 4) + " " + sumWord(r.old) + " -> " +
           sumWord(r.now));
    writeData(w, r.bytes);
  }
  section(!list.attrs.empty() || !list.names.empty(), "Shape attributes and names");
  for (const TAttrEdit& a : list.attrs)
    w.line("shape " + IntToHex(a.shape, 3) + " " + fieldNameWord(attrFieldName(a.field)) + " " + a.old + " -> " + a.now);
  for (const TNameEdit& n : list.names)
    w.line("shape " + IntToHex(n.shape, 3) + " name " + quotedBytes(n.old, true) + " -> " + quotedBytes(n.now, true));
  section(!list.tiles.empty() || !list.templates.empty(), "Chunk templates");
  for (const TTileEdit& t : list.tiles)
    w.line("tile " + IntToHex(t.tmpl, 3) + " " + IntToHex(t.x, 1) + " " + IntToHex(t.y, 1) + " " + shapeText(t.old) +
           " -> " + shapeText(t.now));
  // All tiles of a template go on one line, row by row. templateLine reads them back in the same
  // nesting, so the two loops must keep the same order.
  for (const TTemplateEdit& t : list.templates) {
    std::string s = "template " + std::to_string(t.index);
    for (const auto& row : t.tiles)
      for (TShapeID id : row) {
        s += ' ';
        s += shapeText(id);
      }
    w.line(s);
  }
  section(!list.slots.empty() || !list.stampSlots.empty(), "Map slots");
  // The model holds region and chunk numbers, while the text names the slot by the first world
  // tile of its chunk. The template numbers are hexadecimal here.
  for (const TSlotEdit& s : list.slots)
    w.line("slot " + tileText(chunkTileX(s.region, s.chunk)) + " " + tileText(chunkTileY(s.region, s.chunk)) + " " +
           IntToHex(s.old, 3) + " -> " + IntToHex(s.now, 3));
  // A stamp's slot names a template carried in the stamp itself, by a decimal number, and has no
  // old value.
  for (const TStampSlot& s : list.stampSlots)
    w.line("slot " + tileText(s.x) + " " + tileText(s.y) + " " + std::to_string(s.tmpl));
  section(!list.statics.empty(), "Static items");
  for (const TStaticEdit& e : list.statics) {
    switch (e.op) {
      case TEditOp::remove:
        w.line("static - " + staticWords(e.old) + nWord(e.n));
        break;
      // The place is always spelled out, even "last", which the reader would take for granted for
      // a static item. Game items have the other default, first.
      case TEditOp::add: {
        std::string place = e.place == TPlace::first  ? " first"
                            : e.place == TPlace::last ? " last"
                                                      : " after " + staticWords(e.after) + nWord(e.afterN);
        w.line("static + " + staticWords(e.now) + place);
        break;
      }
      case TEditOp::change: {
        // A static entry has just a tile, a shape and a lift, so a change needs no classes here.
        // What is not named keeps its old value when read.
        std::string s = "static ~ " + staticWords(e.old) + nWord(e.n) + " ->";
        if (full || e.now.x != e.old.x) s += " x=" + tileText(e.now.x);
        if (full || e.now.y != e.old.y) s += " y=" + tileText(e.now.y);
        if (full || e.now.shape != e.old.shape) s += " shape=" + shapeText(e.now.shape);
        if (full || e.now.lift != e.old.lift) s += " lift=" + std::to_string(e.now.lift);
        w.line(s);
        break;
      }
    }
  }
  section(!list.items.empty(), "Game items");
  w.edits(list.items, 0);
  section(!list.bodies.empty() || !list.npcs.empty(), "NPCs");
  for (const TBodyEdit& b : list.bodies) w.body(b);
  for (const TNpcEdit& n : list.npcs)
    w.line("npc " + std::to_string(n.npc) + " " + fieldNameWord(npcFieldName(n.field)) + " " + n.old + " -> " + n.now);
  // The closing line lets the reader tell a whole list from one that was cut short.
  w.line("end");
  // The text is a member of a local object, so a plain return would copy it. The move hands it
  // over, and the writer is not used again.
  return std::move(w.out);
}

// ==== Reading

namespace {

constexpr int MAX_NPC_NUMBER = MAX_NPC;
constexpr size_t MAX_NAME_BYTES = 65533;  // a name record, its zero byte included, below 65,535 bytes

// What is wrong with the line being read.
struct TBadLine {
  std::string why;
};
// Leaves the line from any depth of parsing; read() catches it and goes on to the next line. As it
// does not return, parsers such as tileWord can end with it and need no value for the failing
// case.
[[noreturn]] void bad(const std::string& why) { throw TBadLine{why}; }

// Walks the words of one line. It refers to the caller's words and does not own them, so they must
// outlive it and every word taken from it.
struct TCursor {
  const std::vector<TWord>& w;
  size_t i = 0;
  bool more() const { return i < w.size(); }
  // A quoted word never matches, so a quoted "->" or "first" is taken as data and not as part of
  // the line's form.
  bool at(const char* text) const { return more() && !w[i].quoted && w[i].text == text; }
  // Steps past the word. At the end of the line it refuses the line, so a caller can use the
  // result without a check.
  const TWord& next(const char* what) {
    if (!more()) bad(std::string("the line ends where ") + what + " should follow");
    return w[i++];
  }
  void expect(const char* text) {
    if (!at(text)) bad(std::string("\"") + text + "\" should follow " + (i > 0 ? "\"" + w[i - 1].text + "\"" : "here"));
    ++i;
  }
  // Called when a line has all it needs. Without it, extra words would be ignored in silence.
  void done() {
    if (more()) bad("\"" + w[i].text + "\" is more than the line can hold");
  }
};

// Tells a number that is too large from a word that is no number: C00 is hexadecimal but one past
// BFF and is called beyond the world, while "xyz" gets the message about the form.
int32_t tileWord(TCursor& c, const char* what) {
  const TWord& w = c.next(what);
  if (std::optional<int32_t> v = parseTile(w.text)) return *v;
  if (parseHexWord(w.text, 8, UINT32_MAX)) bad("tile coordinate " + w.text + " is beyond the world (0 to BFF)");
  bad(std::string(what) + " should be a tile coordinate in hexadecimal (0 to BFF), not \"" + w.text + "\"");
}

TShapeID shapeWord(TCursor& c) {
  std::string why;
  if (std::optional<TShapeID> s = parseShape(c.next("a shape").text, why)) return *s;
  bad(why);
}

// The limit is 15 for game items and 255 for static entries. It must not pass 255, since the
// result is cut to one byte.
uint8_t liftWord(TCursor& c, int max) {
  const TWord& w = c.next("a lift");
  if (std::optional<int64_t> v = parseDecWord(w.text, 0, max)) return static_cast<uint8_t>(*v);
  bad("lift " + w.text + " is not a number from 0 to " + std::to_string(max));
}

// The digits serve twice: as the longest word accepted and as the width of the limit in the
// message.
uint32_t hexWord(TCursor& c, const char* what, size_t digits, uint32_t max) {
  const TWord& w = c.next(what);
  if (std::optional<uint32_t> v = parseHexWord(w.text, digits, max)) return *v;
  bad(std::string(what) + " " + w.text + " is not hexadecimal from 0 to " + IntToHex(max, static_cast<uint8_t>(digits)));
}

// "n=K" when it stands next.
uint16_t countWord(TCursor& c) {
  // Anything else that comes next is left for the caller and means a count of 1. A word that does
  // start with "n=" must be right: n=0 is refused, not taken as missing.
  if (!c.more() || c.w[c.i].quoted || c.w[c.i].text.rfind("n=", 0) != 0) return 1;
  const std::string& t = c.next("n=").text;
  std::optional<int64_t> v = parseDecWord(std::string_view(t).substr(2), 1, UINT16_MAX);
  if (!v) bad(t + ": n counts equal items from 1");
  return static_cast<uint16_t>(*v);
}

// Splits at the first "=", so the value may hold more of them: "a=b=c" is field a with the value
// "b=c". The value may be empty, the name may not.
TField fieldWord(const TWord& w) {
  size_t eq = w.text.find('=');
  if (w.quoted || eq == std::string::npos || eq == 0) bad("\"" + w.text + "\" is no field (name=value)");
  return {w.text.substr(0, eq), w.text.substr(eq + 1)};
}

bool isPlaceWord(const TCursor& c) { return c.at("first") || c.at("last") || c.at("after"); }

// An absent result means the word "none", not a failure; a word that cannot be read throws.
// Without a colon both halves stay absent and lead to the same message.
std::optional<TSum> sumWordRead(TCursor& c, const char* what) {
  const TWord& w = c.next(what);
  if (!w.quoted && w.text == "none") return std::nullopt;
  size_t colon = w.text.find(':');
  std::optional<int64_t> size =
      colon == std::string::npos ? std::nullopt : parseDecWord(std::string_view(w.text).substr(0, colon), 0, UINT32_MAX);
  std::optional<uint32_t> crc =
      colon == std::string::npos ? std::nullopt : parseHexWord(std::string_view(w.text).substr(colon + 1), 8, UINT32_MAX);
  if (!size || !crc) bad(std::string(what) + " should be SIZE:CRC (the CRC-32 in hexadecimal) or none, not \"" + w.text + "\"");
  return TSum{static_cast<uint32_t>(*size), *crc};
}

// A file name of a list: relative to the game directory, never leaving it.
std::string fileNameWord(TCursor& c) {
  const TWord& w = c.next("a file name");
  // A plain word is used as it stands. A quoted one is decoded from its raw form, so its escapes
  // become bytes before the checks below see the name.
  std::string name = w.text;
  if (w.quoted) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!textBytes(w.raw, false, bytes, why)) bad(why);
    name.assign(bytes.begin(), bytes.end());
  }
  // Both slashes become one kind before any check, so the tests for a leading separator and for
  // ".." need to look for only one.
  std::replace(name.begin(), name.end(), '/', '\\');
  // A leading backslash would start at the root and a colon could name a drive. Either would
  // ignore the game directory.
  if (name.empty() || name[0] == '\\' || name.find(':') != std::string::npos)
    bad("file " + name + " is not a name relative to the game directory");
  size_t start = 0;
  // The loop runs while start is at most the length, so that a trailing backslash shows. In "a\"
  // the second round starts at 2, the length, finds an empty part and refuses the name. A doubled
  // backslash is caught in the same way.
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      bad("file " + name + " names a place outside the game's directories");
    for (char ch : part)
      if (static_cast<unsigned char>(ch) < 0x20) bad("file " + name + " holds a control character");
    start = end + 1;
  }
  return name;
}

// What the next deeper line may add to: contents under a removed or added item, edits under a
// changed one. Just one of the two pointers is set. They point into vectors that can grow, so an
// entry must be dropped before its own vector gets another element.
struct TOpen {
  TItemTree* tree = nullptr;                // contents lines add to it
  std::vector<TItemEdit>* inner = nullptr;  // edit lines add to it
  bool after = false;                       // the contents are read with the classes after the list
};

// Reads one text. Its flags and open items are carried from line to line and never reset, so each
// text needs a new reader.
class TListReader {
 public:
  TListReader(const TListClasses& classes, TEditList& out, std::vector<TListProblem>& problems)
      : classes_(classes), out_(out), problems_(problems) {}

  void read(std::string_view text);

 private:
  // Only the first MAX_PROBLEMS are stored, which bounds the report for a text that is wrong on
  // every line.
  void problem(int line, const std::string& why) {
    if (problems_.size() < MAX_PROBLEMS) problems_.push_back({line, why});
    else ++unlisted_;
  }
  void header(const std::vector<TWord>& w);
  void editLine(const std::vector<TWord>& w);
  void dataLine(const std::vector<TWord>& w);
  // The bytes of the record or file above are whole: a problem of its line when they are not.
  void finishData();
  // The bytes must be those of the edit already stored in the list, not of a local copy, because
  // "=" lines fill them later. The line is kept so that a wrong checksum is reported at the record
  // or file and not at its data.
  void expectData(std::vector<uint8_t>& bytes, const TSum& sum) {
    data_ = &bytes;
    dataSum_ = sum;
    dataLine_ = line_;
  }
  void nestedLine(const std::vector<TWord>& w, size_t depth, const std::string& op);

  uint8_t classOf(TShapeID shape, bool after) const {
    return (after ? classes_.after : classes_.before)(shapeOf(shape));
  }
  TItemTree makeTree(const TItemName& name, const std::vector<TField>& fields, bool after, bool top, bool body);
  void applyNew(TItemTree& t, const std::vector<TField>& keys, bool top, bool body, int32_t& x, int32_t& y);
  TItemName nameOf(TCursor& c, bool top);
  std::vector<TField> fieldsUntil(TCursor& c, bool stopAtPlace);
  TPlace placeOf(TCursor& c, bool top, TItemName& after);

  void itemLine(TCursor& c, bool top, const std::string& op, std::vector<TItemEdit>& into);
  void staticLine(TCursor& c);
  void bodyLine(TCursor& c);
  void npcLine(TCursor& c);
  void shapeLine(TCursor& c);
  void tileLine(TCursor& c);
  void slotLine(TCursor& c);
  void templateLine(TCursor& c);
  void recordLine(TCursor& c);
  void fileLine(TCursor& c);
  void areaLine(TCursor& c);
  void onlyInLists(const char* verb) const {
    if (out_.stamp) bad(std::string("a stamp only adds: \"") + verb + "\" belongs in an ordinary list");
  }
  void onlyInStamps(const char* what) const {
    if (!out_.stamp) bad(std::string(what) + " belong only in a stamp");
  }
  // Applies to stamps only, whose tiles count from 0. With a width of 20 hexadecimal, X may be 1F
  // but not 20.
  void insideArea(int32_t x, int32_t y) const {
    if (out_.stamp && (x >= out_.width || y >= out_.height))
      bad("tile " + tileText(x) + " " + tileText(y) + " lies outside the stamp's area");
  }

  static constexpr size_t MAX_PROBLEMS = 1000;
  const TListClasses& classes_;
  TEditList& out_;
  std::vector<TListProblem>& problems_;
  size_t unlisted_ = 0;
  int line_ = 0;
  // stop_ is set with a problem that makes the rest unreadable, such as another format version.
  // read() then returns after noting it.
  bool haveHeader_ = false, ended_ = false, haveArea_ = false, stop_ = false;
  std::vector<TOpen> open_;   // open_[d]: what a line of depth d + 1 belongs to
  bool brokenItem_ = false;   // the item line above was refused: its nested lines are passed over
  // Null when no data is expected. finishData clears it before another record or file can be
  // added, so it does not outlive a growth of the vector it points into.
  std::vector<uint8_t>* data_ = nullptr;  // the bytes that "=" lines add to
  bool dataBroken_ = false;               // a line of them was refused
  TSum dataSum_;
  int dataLine_ = 0;
};

void TListReader::read(std::string_view text) {
  std::vector<TWord> words;
  size_t at = 0;
  bool gotEndOfText = false;
  while (!gotEndOfText) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      nl = text.size();
      gotEndOfText = true;
      // A text that ends in a line break has no further line, so none is counted. "a\nb" and
      // "a\nb\n" both have two lines.
      if (at >= text.size()) break;
    }
    std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    ++line_;
    std::string why;
    try {
      if (!splitWords(line, words, why)) bad(why);
      // Lines without words are passed over before the data is closed, so they may stand between
      // two lines of base64.
      if (words.empty()) continue;
      // Any other kind of line ends the data above it. This comes before the line is parsed,
      // because parsing may add to the vector that holds the bytes.
      if (words[0].text != "=" || words[0].quoted) finishData();
      if (ended_) bad("a line after the list's end");
      if (!haveHeader_) {
        header(words);
        continue;
      }
      if (out_.stamp && !haveArea_ && (words[0].text != "area" || words[0].quoted)) {
        // The area is needed to check every tile of the stamp, so reading on without it would only
        // give problems that follow from this one.
        stop_ = true;
        bad("a stamp's area (area W H) comes right after its first line");
      }
      if (!words[0].quoted && words[0].text == "=") {
        dataLine(words);
      } else if (!words[0].quoted && words[0].text == "end" && words.size() == 1) {
        // Only "end" alone on its line closes the list. With more words it goes to editLine, which
        // knows no such verb.
        ended_ = true;
      } else {
        editLine(words);
      }
    } catch (const TBadLine& e) {
      problem(line_, e.why);
      if (!haveHeader_ || stop_) return;  // not a list this program can read: nothing more to say
    }
  }
  // Needed when the text breaks off within the data: no later line has checked the bytes.
  finishData();
  if (!haveHeader_) {
    // Reached only when the text has no words at all, since a wrong first line has already
    // returned above.
    problem(0, "This is no edit list: it has no header line (" + std::string(LIST_MAGIC) + " edits " +
                   std::to_string(LIST_VERSION) + " bg)");
  } else if (!ended_ && !stop_) {
    problem(line_, "The list is not complete: its last line is not \"end\" (was it cut short?)");
  }
  if (haveHeader_ && out_.stamp && !haveArea_ && problems_.empty()) problem(0, "The stamp has no \"area W H\" line");
  if (unlisted_ > 0) problem(0, std::to_string(unlisted_) + " more lines with problems are not listed");
}

void TListReader::header(const std::vector<TWord>& w) {
  if (w.size() != 4 || w[0].text != LIST_MAGIC || (w[1].text != "edits" && w[1].text != "stamp")) {
    bad("This is no edit list: its first line should be \"" + std::string(LIST_MAGIC) + " edits " +
        std::to_string(LIST_VERSION) + " bg\" (or si, or \"stamp\" for a stamp)");
  }
  // Set as soon as the line is known to be a list's first line. What is wrong after that is told
  // as a fault of the version or edition, not as "no edit list".
  haveHeader_ = true;
  out_.stamp = w[1].text == "stamp";
  if (w[2].text != std::to_string(LIST_VERSION)) {
    // Another version may have other rules for every line, so no further line is read.
    stop_ = true;
    bad("The list is of format version " + w[2].text + "; this program reads version " + std::to_string(LIST_VERSION));
  }
  if (w[3].text != "bg" && w[3].text != "si") {
    stop_ = true;
    bad("The list names the edition \"" + w[3].text + "\"; it must be bg (The Black Gate) or si (Serpent Isle)");
  }
  out_.serpent = w[3].text == "si";
}

void TListReader::dataLine(const std::vector<TWord>& w) {
  if (dataBroken_) return;  // named once already
  if (!data_) bad("a line of data (=) that follows no record or file");
  // Set before the checks and cleared only when all have passed. A refusal in between leaves it
  // set, so the rest of this data is skipped and finishData does not add a checksum problem to the
  // one already given.
  dataBroken_ = true;
  if (w.size() != 2 || w[1].quoted) bad("a line of data is \"= \" and one word of base64");
  if (!base64Append(w[1].text, *data_)) bad("this base64 does not decode");
  // Checked after each line, so data that is too long is refused at once and does not pile up to
  // the end.
  if (data_->size() > dataSum_.size) bad("more bytes than the record or file above says it has");
  dataBroken_ = false;
}

// May be called when no data is open, and then does nothing. The pointer is cleared before the
// sums are compared, so the same bytes are not judged twice.
void TListReader::finishData() {
  const bool broken = dataBroken_;
  dataBroken_ = false;
  if (!data_) return;
  std::vector<uint8_t>* bytes = data_;
  data_ = nullptr;
  if (broken) return;
  // This also catches data that is too short: dataLine can refuse only what is too long.
  if (sumOf(*bytes) != dataSum_)
    problem(dataLine_, "its bytes (" + std::to_string(bytes->size()) + ":" + crcText(sumOf(*bytes).crc) +
                           ") do not match the size and checksum it names");
}

void TListReader::editLine(const std::vector<TWord>& w) {
  const std::string& verb = w[0].text;
  if (!w[0].quoted && !verb.empty() && verb[0] == '|') {
    size_t depth = verb.find_first_not_of('|');
    // The number of bars is the depth and the rest is the sign. "||~" gives depth 2 and "~"; "||"
    // alone gives depth 2 and no sign, which is a line of contents.
    nestedLine(w, depth == std::string::npos ? verb.size() : depth, depth == std::string::npos ? "" : verb.substr(depth));
    return;
  }
  // A line without bars closes all open items. It has to happen before the line is parsed, because
  // adding to the list can move the edits that the open entries point to.
  open_.clear();
  brokenItem_ = false;
  TCursor c{w, 1};
  if (w[0].quoted) bad("\"" + verb + "\" is no verb of an edit list");
  try {
    if (verb == "item") itemLine(c, true, c.next("-, + or ~").text, out_.items);
    else if (verb == "static") staticLine(c);
    else if (verb == "body") bodyLine(c);
    else if (verb == "npc") npcLine(c);
    else if (verb == "shape") shapeLine(c);
    else if (verb == "tile") tileLine(c);
    else if (verb == "slot") slotLine(c);
    else if (verb == "template") templateLine(c);
    else if (verb == "record") recordLine(c);
    else if (verb == "file") fileLine(c);
    else if (verb == "area") areaLine(c);
    else bad("\"" + verb + "\" is no verb of an edit list");
  } catch (const TBadLine&) {
    // Only these two verbs have nested lines. Marking them lets the lines below a refused item
    // pass without a problem for each; the next line without bars clears the mark.
    if (verb == "item" || verb == "body") brokenItem_ = true;
    throw;
  }
}

void TListReader::nestedLine(const std::vector<TWord>& w, size_t depth, const std::string& op) {
  if (brokenItem_) return;  // the item above was refused already
  if (open_.empty()) bad("a line of contents (|) that follows no item");
  // A line may go just one level below the last one. Right after an item line one entry is open,
  // so "|" fits and "||" does not until a "|" line has come.
  if (depth > open_.size()) bad("a line nested deeper than the item above it");
  if (depth > static_cast<size_t>(MAX_LIST_DEPTH)) bad("containers nested deeper than " + std::to_string(MAX_LIST_DEPTH));
  // Drops the item before this one on the same level and all below it. The line is about to be
  // added beside that item, which can move it in memory and leave a kept pointer dangling.
  open_.resize(depth);
  TOpen parent = open_[depth - 1];
  TCursor c{w, 1};
  if (op.empty()) {
    // A changed item takes only signed lines. Plain contents would not say whether they are to be
    // added, removed or are just there.
    if (!parent.tree) bad("contents (|) under an item that is neither removed nor added");
    TItemName name = nameOf(c, false);
    std::vector<TField> fields = fieldsUntil(c, false);
    c.done();
    parent.tree->contents.push_back(makeTree(name, fields, parent.after, false, false));
    // Opened only after the line was accepted and stored, so deeper lines add to the stored item.
    // It passes on which classes the contents are read with.
    open_.push_back({&parent.tree->contents.back(), nullptr, parent.after});
    return;
  }
  if (!parent.inner) bad("an edit of contents (|" + op + ") under an item that is not changed (~)");
  itemLine(c, false, op, *parent.inner);
}

TItemName TListReader::nameOf(TCursor& c, bool top) {
  TItemName n;
  // A nested item has no tile in its name: X and Y keep their defaults, by which nameWords leaves
  // them out again.
  if (top) {
    n.x = tileWord(c, "X");
    n.y = tileWord(c, "Y");
  }
  n.shape = shapeWord(c);
  n.lift = liftWord(c, 15);
  n.n = countWord(c);
  return n;
}

// Stops without taking the "->" or the place word, which the caller reads next. A word that does
// not belong is refused here as no field or later by done().
std::vector<TField> TListReader::fieldsUntil(TCursor& c, bool stopAtPlace) {
  std::vector<TField> fields;
  while (c.more() && !c.at("->") && !(stopAtPlace && isPlaceWord(c))) {
    TField f = fieldWord(c.next("a field"));
    for (const TField& g : fields)
      if (g.name == f.name) bad("field " + f.name + " given twice");
    fields.push_back(std::move(f));
  }
  return fields;
}

// With no place given, a game item goes first. For static items staticLine takes last instead. In
// a nested line the item after "after" is named without a tile.
TPlace TListReader::placeOf(TCursor& c, bool top, TItemName& after) {
  if (!c.more()) return TPlace::first;
  if (c.at("first")) {
    c.next("first");
    return TPlace::first;
  }
  if (c.at("last")) {
    c.next("last");
    return TPlace::last;
  }
  c.expect("after");
  after = nameOf(c, top);
  return TPlace::after;
}

// Builds the record that a line describes. The class of the shape sets the entry's length and
// which fields it may have, so the caller has to say whether the classes before or after the list
// hold.
TItemTree TListReader::makeTree(const TItemName& name, const std::vector<TField>& fields, bool after, bool top,
                                bool body) {
  const uint8_t cls = classOf(name.shape, after);
  TItemTree t;
  t.item.len = listEntryLength(cls);
  t.item.shapeID = name.shape;
  std::string why;
  bool raw = false;
  // The whole entry is set in a round of its own, ahead of all other fields. They are laid over it
  // wherever they stand in the line, and it cannot wipe out what they set.
  for (const TField& f : fields)
    if (f.name == "entry") {
      if (!setItemField(t.item, cls, !top, f, why)) bad(why);
      raw = true;
    }
  // An entry brings its own lift, so the lift in the name must agree with it. Without an entry the
  // name's lift is the one that is set.
  if (raw && getLift(t.item) != name.lift)
    bad("the item's lift " + std::to_string(name.lift) + " is not the one its entry holds (" +
        std::to_string(getLift(t.item)) + ")");
  if (!raw) setLift(t.item, name.lift);
  for (const TField& f : fields) {
    if (f.name == "entry") continue;
    if (body && f.name == "owned") bad("a body's region (owned) is the one its tile lies in");
    // Marks that a nested item states its X and Y, so that sameRecord can compare them; without
    // the mark they are passed over.
    if (!top && f.name == "xy") t.xyData = true;
    if (!setItemField(t.item, cls, !top, f, why)) bad(why);
  }
  // The record holds the tile within its region, so the world tile is reduced by REGION_TILES.
  // Done after the fields, so the tile in the name wins over the bytes of an entry.
  if (top) {
    t.item.X = static_cast<uint8_t>(name.x % REGION_TILES);
    t.item.Y = static_cast<uint8_t>(name.y % REGION_TILES);
  }
  // A body's record also holds its region, which is worked out here from the tile; a list that
  // names it was refused above.
  if (body) t.item.info12.owned = static_cast<TRegionID>(regionOfTile(name.x, name.y));
  return t;
}

// Lays the new values over a record that starts as a copy of the old one, so whatever is not named
// stays. x and y come in as the old tile and go out as the new one.
void TListReader::applyNew(TItemTree& t, const std::vector<TField>& keys, bool top, bool body, int32_t& x,
                           int32_t& y) {
  std::vector<TField> fields;
  for (const TField& k : keys) {
    // The value is wrapped as a line of one word, so that the same parsers, limits and messages
    // serve here as for the rest of a line.
    std::vector<TWord> one{{k.value, "", false}};
    TCursor c{one, 0};
    if (top && k.name == "x") {
      x = tileWord(c, "x");
    } else if (top && k.name == "y") {
      y = tileWord(c, "y");
    } else if (k.name == "shape") {
      TShapeID shape = shapeWord(c);
      // The new shape's class is taken after the list. Its entry must be as long as the old one,
      // because the other bytes are kept where they are.
      const uint8_t len = listEntryLength(classOf(shape, true));
      if (len != t.item.len)
        bad("a change keeps the length of the entry (" + std::to_string(t.item.len) + " bytes; shape " +
            IntToHex(shapeOf(shape), 3) + " has " + std::to_string(len) + "): remove the item and add another");
      t.item.shapeID = shape;
    } else if (k.name == "lift") {
      setLift(t.item, liftWord(c, 15));
    } else if (k.name == "entry") {
      bad("a change names fields, not the whole entry");
    } else {
      // Other fields wait until the whole line is seen: which of them exist depends on the new
      // shape. A field written before "shape=" is thus read just like one written behind it.
      fields.push_back(k);
    }
  }
  std::string why;
  const uint8_t cls = classOf(t.item.shapeID, true);
  for (const TField& f : fields) {
    if (body && f.name == "owned") bad("a body's region (owned) is the one its tile lies in");
    if (!top && f.name == "xy") t.xyData = true;
    if (!setItemField(t.item, cls, !top, f, why)) bad(why);
  }
  // Done even when neither x nor y was named; the old tile then gives the same bytes again.
  if (top) {
    t.item.X = static_cast<uint8_t>(x % REGION_TILES);
    t.item.Y = static_cast<uint8_t>(y % REGION_TILES);
  }
  // A move into another region changes the region in the record along with the tile.
  if (body) t.item.info12.owned = static_cast<TRegionID>(regionOfTile(x, y));
}

void TListReader::itemLine(TCursor& c, bool top, const std::string& op, std::vector<TItemEdit>& into) {
  TItemEdit e;
  e.line = line_;
  if (out_.stamp && op != "+") bad("a stamp only adds items (+)");
  if (op == "-") {
    e.op = TEditOp::remove;
    e.name = nameOf(c, top);
    std::vector<TField> fields = fieldsUntil(c, false);
    c.done();
    e.old = makeTree(e.name, fields, false, top, false);
    into.push_back(std::move(e));
    // The pointer is taken from the stored edit after the push. One to the local edit would be
    // dead when the next line is read.
    open_.push_back({&into.back().old, nullptr, false});
  } else if (op == "+") {
    e.op = TEditOp::add;
    e.name = nameOf(c, top);
    // A count picks one of several equal items that are there already, which makes no sense for an
    // item still to be made.
    if (e.name.n != 1) bad("an added item is not named by n");
    std::vector<TField> fields = fieldsUntil(c, true);
    e.place = placeOf(c, top, e.after);
    c.done();
    // Only outermost items are tested, since nested ones have no tile of their own.
    if (top) insideArea(e.name.x, e.name.y);
    e.now = makeTree(e.name, fields, true, top, false);
    into.push_back(std::move(e));
    open_.push_back({&into.back().now, nullptr, true});
  } else if (op == "~") {
    e.op = TEditOp::change;
    e.name = nameOf(c, top);
    std::vector<TField> fields = fieldsUntil(c, false);
    c.expect("->");
    std::vector<TField> keys = fieldsUntil(c, false);
    c.done();
    e.old = makeTree(e.name, fields, false, top, false);
    // Starting from the old record keeps every value that the line does not name, and the target
    // tile starts as the present one for the same reason.
    e.now = e.old;
    e.toX = e.name.x;
    e.toY = e.name.y;
    applyNew(e.now, keys, top, false, e.toX, e.toY);
    into.push_back(std::move(e));
    // No tree is given, so plain contents lines under a change are refused and only edits are
    // taken.
    open_.push_back({nullptr, &into.back().inner, false});
  } else {
    bad("\"" + op + "\" is no edit of an item (-, + or ~)");
  }
}

namespace {
TStaticEntry staticEntry(TCursor& c) {
  TStaticEntry e;
  e.x = tileWord(c, "X");
  e.y = tileWord(c, "Y");
  e.shape = shapeWord(c);
  // A static entry's lift may be up to 255, not 15 as for a game item.
  e.lift = liftWord(c, UINT8_MAX);
  return e;
}
}  // namespace

void TListReader::staticLine(TCursor& c) {
  const std::string op = c.next("-, + or ~").text;
  TStaticEdit e;
  e.line = line_;
  if (out_.stamp && op != "+") bad("a stamp only adds static items (+)");
  if (op == "-") {
    e.op = TEditOp::remove;
    e.old = staticEntry(c);
    e.n = countWord(c);
  } else if (op == "+") {
    e.op = TEditOp::add;
    e.now = staticEntry(c);
    insideArea(e.now.x, e.now.y);
    if (c.at("first")) {
      c.next("first");
      e.place = TPlace::first;
    } else if (c.at("after")) {
      c.next("after");
      e.place = TPlace::after;
      e.after = staticEntry(c);
      e.afterN = countWord(c);
    } else {
      // "last" may be written or left out. Any other word stays unread and is refused by done()
      // below.
      if (c.at("last")) c.next("last");
      e.place = TPlace::last;
    }
  } else if (op == "~") {
    e.op = TEditOp::change;
    e.old = staticEntry(c);
    e.n = countWord(c);
    c.expect("->");
    e.now = e.old;
    // This stops at a second "->" too, which done() then refuses as more than the line can hold.
    for (const TField& k : fieldsUntil(c, false)) {
      std::vector<TWord> one{{k.value, "", false}};
      TCursor v{one, 0};
      if (k.name == "x") e.now.x = tileWord(v, "x");
      else if (k.name == "y") e.now.y = tileWord(v, "y");
      else if (k.name == "shape") e.now.shape = shapeWord(v);
      else if (k.name == "lift") e.now.lift = liftWord(v, UINT8_MAX);
      else bad("a static item has only x, y, shape and lift, no " + k.name);
    }
  } else {
    bad("\"" + op + "\" is no edit of a static item (-, + or ~)");
  }
  c.done();
  out_.statics.push_back(e);
}

void TListReader::bodyLine(TCursor& c) {
  onlyInLists("body");
  c.expect("~");
  TBodyEdit b;
  b.line = line_;
  const TWord& n = c.next("the NPC's number");
  std::optional<int64_t> npc = parseDecWord(n.text, 0, MAX_NPC_NUMBER);
  if (!npc) bad("NPC " + n.text + " is not a number from 0 to " + std::to_string(MAX_NPC_NUMBER));
  b.npc = static_cast<TNpcID>(*npc);
  TItemName name = nameOf(c, true);
  if (name.n != 1) bad("a body is named by its NPC, not by n");
  std::vector<TField> fields = fieldsUntil(c, false);
  c.expect("->");
  std::vector<TField> keys = fieldsUntil(c, false);
  c.done();
  // The target is the present tile until x= or y= changes it.
  b.x = b.toX = name.x;
  b.y = b.toY = name.y;
  // The last two flags mark an outermost record and a body, so its tile and its region are both
  // set from the name.
  b.old = makeTree(name, fields, false, true, true);
  b.now = b.old;
  applyNew(b.now, keys, true, true, b.toX, b.toY);
  out_.bodies.push_back(std::move(b));
  // What the NPC carries can be edited by nested lines, as with a changed item.
  open_.push_back({nullptr, &out_.bodies.back().inner, false});
}

void TListReader::npcLine(TCursor& c) {
  onlyInLists("npc");
  TNpcEdit e;
  e.line = line_;
  const TWord& n = c.next("the NPC's number");
  std::optional<int64_t> npc = parseDecWord(n.text, 0, MAX_NPC_NUMBER);
  if (!npc) bad("NPC " + n.text + " is not a number from 0 to " + std::to_string(MAX_NPC_NUMBER));
  e.npc = static_cast<TNpcID>(*npc);
  const TWord& name = c.next("a field");
  e.field = findNpcField(e.npc, name.text);
  if (!e.field)
    bad("\"" + name.text + "\" is no field of NPC " + n.text + " (the labels of the NPC screen, name, raw.FIELD)");
  // Writes the value into an empty record and reads its text back. A value that does not fit is
  // refused here, and one that can be spelled in several ways ends up in a single form.
  auto value = [&](const TWord& w) {
    TBufNPC scratch{};
    std::string why;
    if (!setNpcField(e.field, scratch, w.quoted ? w.raw : w.text, w.quoted, why)) bad(why);
    return npcFieldText(e.field, scratch);
  };
  e.old = value(c.next("the old value"));
  c.expect("->");
  e.now = value(c.next("the new value"));
  c.done();
  out_.npcs.push_back(std::move(e));
}

void TListReader::shapeLine(TCursor& c) {
  onlyInLists("shape");
  const TShapeType shape = static_cast<TShapeType>(hexWord(c, "shape", 3, NB_SHAPES - 1));
  const TWord& name = c.next("a field");
  // Only the unquoted word means the shape's name. Quoted, it is looked up among the attributes.
  if (!name.quoted && name.text == "name") {
    TNameEdit e;
    e.line = line_;
    e.shape = shape;
    auto text = [&](std::vector<uint8_t>& out) {
      const TWord& w = c.next("a name");
      std::string why;
      if (!w.quoted) bad("a name is written in quotes");
      if (!textBytes(w.raw, true, out, why)) bad(why);
      if (out.size() > MAX_NAME_BYTES) bad("a name of more than " + std::to_string(MAX_NAME_BYTES) + " bytes");
    };
    text(e.old);
    c.expect("->");
    text(e.now);
    c.done();
    out_.names.push_back(std::move(e));
    return;
  }
  TAttrEdit e;
  e.line = line_;
  e.shape = shape;
  // The lookup is given the shape as well as the label, so a label is judged for this shape.
  e.field = findAttrField(shape, name.text);
  if (!e.field) bad("\"" + name.text + "\" is no attribute of shape " + IntToHex(shape, 3));
  // As with NPC fields, the value goes through an empty set of attributes, which both checks it
  // and gives it one form of text.
  auto value = [&](const TWord& w) {
    TShapeAttrs scratch;
    std::string why;
    if (!setAttrField(e.field, scratch, w.text, why)) bad(why);
    return attrFieldText(e.field, scratch);
  };
  e.old = value(c.next("the old value"));
  c.expect("->");
  e.now = value(c.next("the new value"));
  c.done();
  out_.attrs.push_back(std::move(e));
}

void TListReader::tileLine(TCursor& c) {
  onlyInLists("tile");
  TTileEdit e;
  e.line = line_;
  e.tmpl = static_cast<TChunkID>(hexWord(c, "template", 3, NB_CHUNK_TEMPLATES - 1));
  // A tile within a template is named by one hexadecimal digit each way, 0 to F.
  e.x = static_cast<uint8_t>(hexWord(c, "X", 1, 15));
  e.y = static_cast<uint8_t>(hexWord(c, "Y", 1, 15));
  e.old = shapeWord(c);
  c.expect("->");
  e.now = shapeWord(c);
  c.done();
  out_.tiles.push_back(e);
}

void TListReader::slotLine(TCursor& c) {
  const int32_t x = tileWord(c, "X"), y = tileWord(c, "Y");
  if (out_.stamp) {
    TStampSlot s;
    s.line = line_;
    s.x = x;
    s.y = y;
    // A stamp's slot stands for a whole chunk, so a tile in the middle of one is refused and not
    // rounded down.
    if (x % CHUNK_TILES != 0 || y % CHUNK_TILES != 0) bad("a stamp's slot is named by the first tile of its chunk");
    insideArea(x, y);
    const TWord& k = c.next("the carried template");
    std::optional<int64_t> v = parseDecWord(k.text, 0, NB_CHUNK_TEMPLATES - 1);
    if (!v) bad("\"" + k.text + "\" is not the number of a carried template");
    s.tmpl = static_cast<uint16_t>(*v);
    c.done();
    out_.stampSlots.push_back(s);
    return;
  }
  TSlotEdit e;
  e.line = line_;
  // In an ordinary list any tile of the chunk names the slot; the writer uses the first.
  e.region = static_cast<uint8_t>(regionOfTile(x, y));
  // Rows count down and columns across: row 2, column 3 is chunk 2 * CHUNKS_PER_ROW + 3. This is
  // the reverse of chunkTileX and chunkTileY.
  e.chunk = static_cast<uint8_t>(chunkInRegion(y) * CHUNKS_PER_ROW + chunkInRegion(x));
  e.old = static_cast<TChunkID>(hexWord(c, "template", 3, NB_CHUNK_TEMPLATES - 1));
  c.expect("->");
  e.now = static_cast<TChunkID>(hexWord(c, "template", 3, NB_CHUNK_TEMPLATES - 1));
  c.done();
  out_.slots.push_back(e);
}

void TListReader::templateLine(TCursor& c) {
  onlyInStamps("carried templates");
  TTemplateEdit t;
  t.line = line_;
  const TWord& k = c.next("the template's number");
  std::optional<int64_t> v = parseDecWord(k.text, 0, NB_CHUNK_TEMPLATES - 1);
  if (!v) bad("\"" + k.text + "\" is not a number for a carried template");
  t.index = static_cast<uint16_t>(*v);
  // Slots refer to a carried template by its number, so the same number twice would leave open
  // which is meant.
  for (const TTemplateEdit& other : out_.templates)
    if (other.index == t.index) bad("template " + k.text + " is carried twice");
  // Every tile must be there: a line that is too short is refused when a shape is missing, one
  // that is too long by done().
  for (auto& row : t.tiles)
    for (auto& tile : row) tile = shapeWord(c);
  c.done();
  out_.templates.push_back(t);
}

void TListReader::recordLine(TCursor& c) {
  onlyInLists("record");
  TRecordEdit r;
  r.line = line_;
  r.file = fileNameWord(c);
  r.index = hexWord(c, "record", 8, UINT32_MAX);
  std::optional<TSum> old = sumWordRead(c, "the old record");
  c.expect("->");
  std::optional<TSum> now = sumWordRead(c, "the new record");
  c.done();
  // The reader accepts "none" in both places, but a record has no absent state; it can only be
  // empty.
  if (!old || !now) bad("a record is never none: an empty record is 0:00000000");
  r.old = *old;
  r.now = *now;
  out_.records.push_back(std::move(r));
  // Taken from the stored record after the push, so that the data lines fill the list's own bytes.
  expectData(out_.records.back().bytes, out_.records.back().now);
}

void TListReader::fileLine(TCursor& c) {
  onlyInLists("file");
  TFileEdit f;
  f.line = line_;
  f.file = fileNameWord(c);
  f.old = sumWordRead(c, "the old file");
  c.expect("->");
  f.now = sumWordRead(c, "the new file");
  c.done();
  // An absent old sum means the file is created, an absent new one that it is removed. Both absent
  // would be no edit.
  if (!f.old && !f.now) bad("a file that is on neither side");
  out_.files.push_back(std::move(f));
  if (out_.files.back().now) expectData(out_.files.back().bytes, *out_.files.back().now);
}

void TListReader::areaLine(TCursor& c) {
  onlyInStamps("an area");
  if (haveArea_) bad("a second area");
  // The width is a count and not a coordinate, so WORLD_TILES itself is allowed.
  out_.width = static_cast<uint16_t>(hexWord(c, "the width", 3, WORLD_TILES));
  out_.height = static_cast<uint16_t>(hexWord(c, "the height", 3, WORLD_TILES));
  c.done();
  if (out_.width == 0 || out_.height == 0) bad("an area of no tiles");
  if (!out_.statics.empty() || !out_.items.empty() || !out_.stampSlots.empty())
    bad("the area comes before the stamp's items");
  haveArea_ = true;
}

}  // namespace

bool readEditList(std::string_view text, const TListClasses& classes, TEditList& out,
                  std::vector<TListProblem>& problems) {
  // Both results are cleared first, so a second read into the same objects starts afresh. When
  // this returns false, the list may hold the edits of the lines that were accepted and should not
  // be used.
  out = TEditList{};
  problems.clear();
  TListReader reader(classes, out, problems);
  reader.read(text);
  return problems.empty();
}

bool readEditListForGame(std::string_view text, TEditList& out, std::vector<TListProblem>& problems) {
  TListClasses classes = gameClasses();
  if (!readEditList(text, classes, out, problems)) return false;
  // A list may change the class of a shape and also add items of it, and those have the entry of
  // the new class. The first read finds the class changes, and the table collects what each class
  // will be.
  std::array<uint8_t, NB_SHAPES> after{};
  bool changed = false;
  for (TShapeType s = 0; s < NB_SHAPES; ++s) after[s] = getShapeClass(s);
  for (const TAttrEdit& a : out.attrs) {
    if (std::string(attrFieldName(a.field)) != "Shape kind") continue;
    TShapeAttrs scratch;
    // Starts from the class reached so far, so several edits of the same shape build on each other
    // in the order of the list.
    scratch.tfa2 = after[a.shape];
    std::string why;
    // The stored text may be in quotes, which are taken off before the value is set. The length
    // test keeps a lone quote mark from counting as a pair.
    setAttrField(a.field, scratch, a.now.size() >= 2 && a.now.front() == '"' ? a.now.substr(1, a.now.size() - 2) : a.now, why);
    // The class is in the low four bits: 25 hexadecimal gives class 5. The other bits do not count
    // as a change.
    changed = changed || (scratch.tfa2 & 0x0F) != after[a.shape];
    after[a.shape] = scratch.tfa2 & 0x0F;
  }
  // With no class changed, a second read would give the same result, so the first one stands.
  if (!changed) return true;
  // The table is copied into the function, which therefore does not depend on the local array. The
  // mask keeps the index from 0 to 3FF.
  classes.after = [after](TShapeType s) { return after[s & 0x3FF]; };
  return readEditList(text, classes, out, problems);
}

bool readEditListFile(const std::string& dosName, TEditList& out, std::vector<TListProblem>& problems) {
  // Cleared here as well, because the returns below come before readEditList would do it.
  problems.clear();
  std::optional<DosFile> f = DosFile::tryOpen(dosName, DosFile::Mode::readOnly);
  if (!f) {
    problems.push_back({0, "The list " + dosName + " cannot be read"});
    return false;
  }
  const uint64_t size = f->size();
  // Tested before the text is allocated, so an oversized file costs no memory.
  if (size > MAX_LIST_BYTES) {
    problems.push_back({0, "The list " + dosName + " is larger than an edit list can be (1 GB)"});
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  // An empty file is not read at all. Its empty text then gives the problem of a missing first
  // line.
  if (size > 0) f->read(text.data(), text.size());
  return readEditListForGame(text, out, problems);
}
