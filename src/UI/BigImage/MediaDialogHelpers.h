// What the connect-medium and change-drive dialogs share: their texts, the
// warning box and a medium's root as shown.
#pragma once

#include "Utils/Utils.h"

#include <QString>

#include <cstdint>

namespace UI::MediaDialogs {

QString text(uint32_t id);
// The string as an exclamation box titled "Warning".
void warn(uint32_t id);
void warn(const tstring& message);
// The root as shown: without its trailing "/" (but "/" itself).
tstring withoutTrailingSlash(tstring root);

} // namespace UI::MediaDialogs
