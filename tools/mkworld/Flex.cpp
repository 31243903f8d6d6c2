#include "Flex.h"

#include <fstream>
#include <stdexcept>

namespace mkworld {

namespace {
constexpr size_t FLEX_MAGIC_AT = 80;
constexpr size_t FLEX_COUNT_AT = 84;
constexpr size_t FLEX_D1_AT = 88;
constexpr size_t FLEX_D5_AT = 104;
}  // namespace

Bytes makeFlex(std::string_view title, const FlexRecords& records) {
  Bytes out(FLEX_HEADER_SIZE, 0);
  for (size_t i = 0; i < title.size() && i < FLEX_TITLE_SIZE; ++i) out[i] = static_cast<uint8_t>(title[i]);
  set32(out, FLEX_MAGIC_AT, FLEX_MAGIC);
  set32(out, FLEX_COUNT_AT, static_cast<uint32_t>(records.size()));
  set32(out, FLEX_D1_AT, FLEX_D1);
  set32(out, FLEX_D5_AT, 0xFFFFFFFF);
  size_t indexAt = out.size();
  out.resize(out.size() + FLEX_INDEX_ENTRY * records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i] || records[i]->empty()) continue;
    set32(out, indexAt + FLEX_INDEX_ENTRY * i, static_cast<uint32_t>(out.size()));
    set32(out, indexAt + FLEX_INDEX_ENTRY * i + 4, static_cast<uint32_t>(records[i]->size()));
    out.insert(out.end(), records[i]->begin(), records[i]->end());
  }
  return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, std::string_view text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

}  // namespace mkworld
