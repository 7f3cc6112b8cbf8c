// Opens a web or mail address with the desktop's handler for it. Only
// http, https and mailto addresses are opened; anything else (a file, a
// program, an unknown scheme) is refused, whoever supplied it.
#pragma once

#include <QString>

namespace Utils::UI {

// False when the address is refused or the desktop could not open it.
bool openURL(const QString& address);

// Whether openURL would hand the address to the desktop.
bool isOpenableURL(const QString& address);

} // namespace Utils::UI
