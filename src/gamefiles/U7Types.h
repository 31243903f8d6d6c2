#pragma once
// The records of the world, byte for byte as the game stores them.
//
// Every record is built from bytes and from the little-endian number types below, all of
// alignment 1: a record has no padding, its size and field offsets are those of the files, and a
// record can be read from or written to a file as its bytes on any machine. Alternative views of
// the same bytes (the arms of the game's variant records) are members of anonymous unions; the
// anonymous structs inside them are a GNU extension that GCC and Clang both accept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A number stored little-endian in sizeof(T) bytes. Reads and assignments convert; the type stays
// trivial, so records built from it can be copied as bytes.
template <typename T>
struct LittleEndian {
  using U = std::make_unsigned_t<T>;
  uint8_t b[sizeof(T)];

  constexpr operator T() const {
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | b[i]);
    return static_cast<T>(v);
  }
  constexpr LittleEndian& operator=(T value) {
    U v = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i, v = static_cast<U>(v >> 8)) b[i] = static_cast<uint8_t>(v);
    return *this;
  }
  constexpr LittleEndian& operator|=(T v) { return *this = static_cast<T>(T(*this) | v); }
  constexpr LittleEndian& operator&=(T v) { return *this = static_cast<T>(T(*this) & v); }
  constexpr LittleEndian& operator+=(T v) { return *this = static_cast<T>(T(*this) + v); }
  constexpr LittleEndian& operator-=(T v) { return *this = static_cast<T>(T(*this) - v); }
};
using u16le = LittleEndian<uint16_t>;
using s16le = LittleEndian<int16_t>;
using u32le = LittleEndian<uint32_t>;
using s32le = LittleEndian<int32_t>;
static_assert(sizeof(u16le) == 2 && alignof(u16le) == 1 && std::is_trivial_v<u16le>);
static_assert(sizeof(u32le) == 4 && alignof(u32le) == 1);

// ---- Scalar types

using TRegionID = uint8_t;   // 0..143; NO_REGION: none, or the whole item buffer for TIRegFile
using TChunkID = uint16_t;   // chunk template of U7CHUNKS, 0..3071
using TShapeType = uint16_t; // shape number 0..1023
using TShapeFrame = uint8_t;
using TShapeID = uint16_t;   // bits 0-9 shape, 10-14 frame, 15 rotated
using TReferent = uint16_t;  // byte offset of a block of U7IBUF.DAT, 0 = none
using TNpcID = int16_t;
using TFuncID = uint16_t;
using TShapeClassFunc = bool (*)(TShapeID shapeID);

// ---- World geometry

inline constexpr int32_t WORLD_TILES = 3072;   // the world is this many tiles square and wraps
inline constexpr int32_t REGION_TILES = 256;
inline constexpr int32_t CHUNK_TILES = 16;
inline constexpr int REGIONS_PER_ROW = 12;
inline constexpr int NB_REGIONS = 144;
inline constexpr int CHUNKS_PER_ROW = 16;     // chunks across a region
inline constexpr int CHUNKS_PER_REGION = 256;
inline constexpr int NB_CHUNK_TEMPLATES = 3072;
inline constexpr int NB_SHAPES = 1024;
inline constexpr TShapeType FIRST_OBJECT_SHAPE = 150;  // below: 8 x 8 ground tiles
inline constexpr TRegionID NO_REGION = 255;

// Region number of a world tile (x, y in 0..3071): row * 12 + column.
constexpr uint16_t regionOfTile(int32_t x, int32_t y) {
  return static_cast<uint16_t>((y / REGION_TILES) * REGIONS_PER_ROW + x / REGION_TILES);
}
// Chunk column or row of a world coordinate within its region, 0..15.
constexpr uint8_t chunkInRegion(int32_t v) { return static_cast<uint8_t>((v / CHUNK_TILES) % CHUNKS_PER_ROW); }
// Tile column or row of a world coordinate within its chunk, 0..15.
constexpr uint8_t tileInChunk(int32_t v) { return static_cast<uint8_t>(v % CHUNK_TILES); }

constexpr TShapeType shapeOf(TShapeID id) { return static_cast<TShapeType>(id & 0x3FF); }
constexpr TShapeFrame frameOf(TShapeID id) { return static_cast<TShapeFrame>((id >> 10) & 0x1F); }
constexpr bool isRotated(TShapeID id) { return (id & 0x8000) != 0; }
constexpr TShapeID makeShapeID(TShapeType shape, TShapeFrame frame, bool rotated = false) {
  return static_cast<TShapeID>((shape & 0x3FF) | (frame & 0x1F) << 10 | (rotated ? 0x8000 : 0));
}

#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wnested-anon-types"
#endif

// ---- Grids (row by row, row 0 first)

using TChunk = std::array<std::array<u16le, 16>, 16>;         // [tile row][tile column] of TShapeID
using TRegion = std::array<std::array<u16le, 16>, 16>;        // [chunk row][chunk column] of TChunkID
using TRegions = std::array<TRegion, REGIONS_PER_ROW>;         // one row of regions
using TRegionNodes = std::array<std::array<u16le, 16>, 16>;   // [chunk row][chunk column] first item
static_assert(sizeof(TChunk) == 512 && sizeof(TRegion) == 512);
static_assert(sizeof(TRegions) == 6144 && sizeof(TRegionNodes) == 512);

// ITEMNODE.DAT: the directory of the item buffer.
struct TItemNodes {
  u16le firstFree;               // first free block of U7IBUF.DAT
  u16le countFree;               // number of free blocks
  u16le dummy;                   // written back as read
  TRegionNodes regions[4];       // per buffered region: first item of each chunk
  TRegionID regionIDs[4];        // the region held in each slot
  TRegionID curRegion;           // written back as read
};
static_assert(sizeof(TItemNodes) == 2059);
static_assert(offsetof(TItemNodes, regions) == 6 && offsetof(TItemNodes, regionIDs) == 2054);

// ---- Game items

// Position and shape of a game item. X, Y: chunk column/row in the high nibble, tile column/row in
// the low one. For an item inside a container in the item buffer, X and Y together are `parent`.
struct TItemShape {
  uint8_t X, Y;
  u16le shapeID;

  constexpr TReferent parent() const { return static_cast<TReferent>(X | Y << 8); }
  constexpr void setParent(TReferent ref) {
    X = static_cast<uint8_t>(ref);
    Y = static_cast<uint8_t>(ref >> 8);
  }
};
static_assert(sizeof(TItemShape) == 4);

struct TInfo6 {
  TItemShape shape;
  uint8_t lift;  // lift in the high nibble
  uint8_t quality;
};
static_assert(sizeof(TInfo6) == 6);

// The second half of a 12-byte entry: a general item, an egg (class 7) or a barge (class 9).
struct TInfo12 {
  union {
    uint8_t raw[8];
    __extension__ struct {
      u16le content;      // U7IREG: nonzero when there are contents; buffer: first contained item
      TRegionID owned;    // NPC bodies in the buffer: the NPC's region
      uint8_t quality;
      uint8_t npcMorph;
      uint8_t lift;       // lift in the high nibble (also the egg's lift)
      uint8_t resist;
      uint8_t flags;
    };
    __extension__ struct {
      u16le eggType;      // bits 0-3 kind, 4-6 criterion, 7 nocturnal, 8 once, 9 hatched,
                          // 10-14 distance, 15 auto reset
      uint8_t proba;
      union {
        __extension__ struct { uint8_t em_mode, em_acty, em_lift; u16le em_ID; };  // monster
        __extension__ struct { uint8_t ej_score, ej_flags; };                       // jukebox
        __extension__ struct { uint8_t es_sound, es_flags; };                       // sound effect
        __extension__ struct { uint8_t ev_speech; };                                // voice
        __extension__ struct { uint8_t eu_qual, eu_quant, eu_lift; u16le eu_func; };  // usecode
        __extension__ struct { u16le em_miss; uint8_t em_lift2, em_dir, em_freq; };  // missile
        __extension__ struct { uint8_t et_qual, et_regID, et_lift, et_x, et_y; };    // teleport
        __extension__ struct { uint8_t ew_type, ew_mins; };                         // weather
        __extension__ struct { uint8_t ep_qual, ep_nqual; };                        // path
        __extension__ struct { uint8_t eb_area; };                                  // button
      };
    };
    __extension__ struct { uint8_t sizeX, sizeY, brgID, brgFlags; };  // barge
  };
};
static_assert(sizeof(TInfo12) == 8);
static_assert(offsetof(TInfo12, lift) == 5 && offsetof(TInfo12, em_ID) == 6 && offsetof(TInfo12, eu_func) == 6);
static_assert(offsetof(TInfo12, em_miss) == 3 && offsetof(TInfo12, et_y) == 7 && offsetof(TInfo12, brgFlags) == 3);

// Second part of an 18-byte entry (spellbook): one byte per circle of spells.
struct TInfo18 {
  uint8_t circ1[5];  // circles 1..5
  uint8_t lift;      // lift in the high nibble
};
struct TMore18 {
  uint8_t circ2[4];  // circles 6..9
  u32le flags;
};
static_assert(sizeof(TInfo18) == 6 && sizeof(TMore18) == 8);

inline constexpr uint8_t ITEM6 = 6, ITEM12 = 12, ITEM18 = 18;
inline constexpr uint8_t END_OF_CHUNK = 0, END_OF_CONTENT = 1;  // the markers of the entry stream
inline constexpr uint8_t MAX_ENTRY_LEN = 18;

// One game item entry, length byte first. Entry bytes past `len` are not part of the entry.
struct TRegItem {
  uint8_t len;  // 6, 12 or 18; 0 end of chunk, 1 end of contents
  union {
    uint8_t data[MAX_ENTRY_LEN];  // entry bytes 1..18
    uint8_t start;
    u16le parent;
    __extension__ struct { uint8_t X, Y; u16le shapeID; };
    TInfo6 info6;
    __extension__ struct {
      TItemShape shape12;
      union {
        TInfo12 info12;
        __extension__ struct { TInfo18 info18; TMore18 more18; };
      };
    };
  };
};
static_assert(sizeof(TRegItem) == 19);
static_assert(offsetof(TRegItem, info12) == 5 && offsetof(TRegItem, more18) == 11);

// Entry byte that holds the lift (high nibble): byte 5 of a 6-byte entry, byte 10 otherwise.
constexpr uint8_t liftByteIndex(const TRegItem& item) { return item.len == ITEM6 ? 5 : 10; }
constexpr uint8_t getLift(const TRegItem& item) { return static_cast<uint8_t>(item.data[liftByteIndex(item) - 1] >> 4); }
// lift must be 0..15; the low nibble of the byte is kept.
constexpr void setLift(TRegItem& item, uint8_t lift) {
  uint8_t& b = item.data[liftByteIndex(item) - 1];
  b = static_cast<uint8_t>((b & 0x0F) | (lift & 0x0F) << 4);
}

// One 8-byte block of the item buffer U7IBUF.DAT.
struct TBufBlock {
  union {
    uint8_t raw[8];
    __extension__ struct { u16le next; TItemShape shape; };                   // any first block
    __extension__ struct { u16le next6; TInfo6 info6; };                      // 6-byte item
    __extension__ struct { u16le next12; TItemShape shape12; u16le extra12; };  // 12/18: first
    TInfo12 info12;                                                           // 12: second
    __extension__ struct { TInfo18 info18; u16le extra18; };                  // 18: second
    TMore18 more18;                                                           // 18: third
  };
};
static_assert(sizeof(TBufBlock) == 8);
static_assert(offsetof(TBufBlock, extra12) == 6 && offsetof(TBufBlock, extra18) == 6);
inline constexpr uint16_t BUF_BLOCK = sizeof(TBufBlock);

// A fixed item of U7IFIXnn.
struct TFixItem {
  uint8_t XY;  // tile column in the high nibble, tile row in the low one
  uint8_t lift;
  u16le shapeID;
};
static_assert(sizeof(TFixItem) == 4);

// ---- NPCs

struct TVector {
  s16le X, Y;
};

// One record of U7NBUF.DAT.
struct TBufNPC {
  s16le index;
  u16le ref;  // the NPC's item in the item buffer, 0 = none
  u16le status;
  uint8_t strength, dexter, intell, combat, acty, DAM;
  uint8_t d_1[3];
  u16le status2;
  uint8_t index2;
  uint8_t d_2[2];
  s32le exper;
  uint8_t training;
  s16le primary, second, oppressr;
  TVector IVr, SVr;
  u16le status3;
  uint8_t d_3[5];
  uint8_t acty2, SN;
  u16le V1, V2;
  uint8_t d_4[29];
  uint8_t food;
  uint8_t d_5[7];
  char name[16];  // ended by the first zero byte when shorter
};
static_assert(sizeof(TBufNPC) == 105);
static_assert(offsetof(TBufNPC, exper) == 20 && offsetof(TBufNPC, IVr) == 31 && offsetof(TBufNPC, V1) == 48);
static_assert(offsetof(TBufNPC, food) == 81 && offsetof(TBufNPC, name) == 89);

#ifdef __clang__
#pragma clang diagnostic pop
#endif

// ---- Colours

struct TRGB {
  uint8_t red, green, blue;  // 0..63 each
  friend constexpr bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

using TPalette = std::array<TRGB, 256>;
static_assert(sizeof(TPalette) == 768);

// ---- Shape classes (field of TFA.DAT) and egg kinds

inline constexpr uint8_t TFA_CHUNK = 0;
inline constexpr uint8_t TFA_GAMEITEM1 = 1;
inline constexpr uint8_t TFA_GAMEITEM2 = 2;
inline constexpr uint8_t TFA_GAMEITEM3 = 3;
inline constexpr uint8_t TFA_GAMEITEM4 = 4;
inline constexpr uint8_t TFA_GAMEITEM5 = 5;
inline constexpr uint8_t TFA_CONTAINER = 6;
inline constexpr uint8_t TFA_EGG = 7;
inline constexpr uint8_t TFA_SPELLBOOK = 8;
inline constexpr uint8_t TFA_BARGE = 9;
inline constexpr uint8_t TFA_SPECIAL1 = 10;
inline constexpr uint8_t TFA_SPECIAL2 = 11;
inline constexpr uint8_t TFA_NPC1 = 12;
inline constexpr uint8_t TFA_NPC2 = 13;
inline constexpr uint8_t TFA_STATIC = 14;
inline constexpr uint8_t TFA_UNUSED = 15;

// The names of the shape classes shown to the user.
inline constexpr std::array<const char*, 16> sType = {
    "Chunk item",   "Game item #1", "Game item #2", "Groupable item", "Game item #3",   "Game item #4",
    "Container",    "Egg",          "Spellbook",    "Barge",          "Game item #5",   "Special item",
    "Living being", "Speaking being", "Static item", "Static item #2"};

inline constexpr uint8_t EGG_MONSTER = 1;
inline constexpr uint8_t EGG_JUKEBOX = 2;
inline constexpr uint8_t EGG_SOUNDFX = 3;
inline constexpr uint8_t EGG_VOICE = 4;
inline constexpr uint8_t EGG_USECODE = 5;
inline constexpr uint8_t EGG_MISSILE = 6;
inline constexpr uint8_t EGG_TELEPORT = 7;
inline constexpr uint8_t EGG_WEATHER = 8;
inline constexpr uint8_t EGG_PATH = 9;
inline constexpr uint8_t EGG_BUTTON = 10;
inline constexpr uint16_t MASK_EGGTYPE = 15;
