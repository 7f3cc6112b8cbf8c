// Ids of the texts (Utils::StringTable) that several of the catalogue's
// files put into their messages and questions.
#pragma once

#include <cstdint>

namespace Data {

constexpr uint32_t STR_ERROR = 189;
constexpr uint32_t STR_WARNING = 190;
constexpr uint32_t STR_CANCEL = 192;
constexpr uint32_t STR_ABORT = 193;
constexpr uint32_t STR_IGNORE = 194;
constexpr uint32_t STR_SKIP = 200;
constexpr uint32_t STR_REMOVABLE_DRIVE = 6440;
constexpr uint32_t STR_WRITING_FILE = 10210;
constexpr uint32_t STR_CANT_WRITE_INTO_FOLDER = 10220;
constexpr uint32_t STR_CANT_WRITE_FILE = 10222;
constexpr uint32_t STR_INVALID_OR_MISSING_FILE = 10224;

} // namespace Data
