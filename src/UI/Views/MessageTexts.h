// Ids of the texts (Utils::StringTable) that several of the views' files put
// into their messages and questions: the caption and the buttons.
#pragma once

#include <cstdint>

namespace UI::Views {

constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CANCEL = 192;
constexpr uint32_t IDS_YES = 210;
constexpr uint32_t IDS_NO = 211;

} // namespace UI::Views
