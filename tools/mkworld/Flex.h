#pragma once
// Flex archives: a 128-byte header, an index of (offset, size) pairs, then the records in order.

#include <optional>
#include <string_view>
#include <vector>

#include "Bytes.h"

namespace mkworld {

constexpr size_t FLEX_HEADER_SIZE = 128;
constexpr size_t FLEX_TITLE_SIZE = 80;
constexpr size_t FLEX_INDEX_ENTRY = 8;
constexpr uint32_t FLEX_MAGIC = 0xFFFF1A00;
constexpr uint32_t FLEX_D1 = 204;

// An empty optional (or an empty vector) is an empty record: offset and size 0.
using FlexRecords = std::vector<std::optional<Bytes>>;

Bytes makeFlex(std::string_view title, const FlexRecords& records);

}  // namespace mkworld
