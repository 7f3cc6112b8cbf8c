// What the connect-medium and change-drive dialogs share: their texts, the
// warning box, a medium's root as shown, and the Help button.
#pragma once

#include "Utils/Utils.h"

#include <QString>

#include <cstdint>

class QPushButton;
class QWidget;

namespace UI::MediaDialogs {

QString text(uint32_t id);
// The string as an exclamation box titled "Warning".
void warn(uint32_t id);
void warn(const tstring& message);
// The root as shown: without its trailing "/" (but "/" itself).
tstring withoutTrailingSlash(tstring root);
QPushButton* helpButton(QWidget* parent, uint32_t context);

} // namespace UI::MediaDialogs
