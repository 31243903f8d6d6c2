#pragma once
// The names under which an edit list carries the fields of game items, NPC records and shape
// attributes, and the forms of their values.
//
// Items: an entry's bytes after its place and shape are named after the record fields of its
// kind (what its length and its shape's class make it): "quality" of a 6-byte item, "owned",
// "quality", "npcmorph", "resist", "flags" of a 12-byte item (and "content" where that word is
// no link, for a shape that holds nothing), the egg's "eggtype", "proba", "egg3", "egg4",
// "egg6", "egg7", the barge's "sizex", "sizey", "brgid", "brgflags", the spellbook's "circle1"
// to "circle9" and its "flags". The lift byte's high nibble is the item's lift (named with the
// item); its low nibble is "liftlow". Inside a container in a region file, "xy" holds the two
// bytes that the file keeps in the place of X and Y. An entry whose length is not the one of its
// shape's class is carried as "entry", all its bytes after the shape in hexadecimal. Single
// bytes are decimal, words hexadecimal.
//
// NPC records: the fields of the NPC screen by their labels ("Strength", "Exp.Pts", "I-Vr",
// "Want Primary", ...), the name as "name", and the bits that no label shows as "raw." and the
// record field's name ("raw.d_4", "raw.status"): the record's every byte but its reference to
// its body.
//
// Shape attributes: the labels of the shape attributes screen ("Dim. X", "Weight", "Shape
// kind", "Flags", "Cover X", ...) and the shape's name as "name".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamefiles/U7Types.h"

// ---- Items

struct TField {
  std::string name;
  std::string value;
};

// The length an entry of a shape of this class has in a list when nothing says otherwise: its
// class's length, or 6 for a shape that has no game-item entry (the files keep such items in
// 6-byte entries).
uint8_t listEntryLength(uint8_t shapeClass);

// The fields of an entry (not its place, shape or lift), in list order. Fields that are 0 and
// that most items leave at 0 ("liftlow", "xy") are left out. contained: "xy" is data.
std::vector<TField> itemFields(const TRegItem& item, uint8_t shapeClass, bool xyData);
// Sets one field of item, whose len and shape are already set. False when the kind of entry has
// no such field or the value is not one it can hold; why says which.
bool setItemField(TRegItem& item, uint8_t shapeClass, bool xyData, const TField& field, std::string& why);

// ---- NPC records

struct TNpcFieldDef;
// The fields that carry NPC npc's record, in list order.
const std::vector<const TNpcFieldDef*>& npcFieldsFor(TNpcID npc);
// The field of that name for this NPC (names match without regard to case); nullptr for none.
const TNpcFieldDef* findNpcField(TNpcID npc, const std::string& name);
const char* npcFieldName(const TNpcFieldDef* f);
// Whether the field is quoted text (the name).
bool npcFieldIsText(const TNpcFieldDef* f);
// The field's value in the record, as the list writes it.
std::string npcFieldText(const TNpcFieldDef* f, const TBufNPC& npc);
// Stores a value into the record; false when it is not one the field can hold (why says so).
bool setNpcField(const TNpcFieldDef* f, TBufNPC& npc, const std::string& value, bool quoted, std::string& why);

// ---- Shape attributes

// The attributes of one shape across TFA.DAT, WGTVOL.DAT and SHPDIMS.DAT.
struct TShapeAttrs {
  uint8_t tfa1 = 0, tfa2 = 0, tfa3 = 0, tfa4 = 0;
  uint8_t weight = 0, volume = 0;
  uint8_t dimX = 0, dimY = 0;  // shapes from 150 on
  bool operator==(const TShapeAttrs&) const = default;
};
struct TAttrFieldDef;
// The fields of the attributes of a shape (the dimensions only from shape 150 on).
const std::vector<const TAttrFieldDef*>& attrFieldsFor(TShapeType shape);
const TAttrFieldDef* findAttrField(TShapeType shape, const std::string& name);
const char* attrFieldName(const TAttrFieldDef* f);
// Whether the field lives in TFA.DAT, WGTVOL.DAT or SHPDIMS.DAT.
enum class TAttrFile : uint8_t { tfa, wgtvol, shpdims };
TAttrFile attrFieldFile(const TAttrFieldDef* f);
std::string attrFieldText(const TAttrFieldDef* f, const TShapeAttrs& a);
bool setAttrField(const TAttrFieldDef* f, TShapeAttrs& a, const std::string& value, std::string& why);
// A field name as the list writes it: quoted when it holds a blank.
std::string fieldNameWord(const std::string& name);
