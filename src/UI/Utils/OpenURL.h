// Opening web and mail addresses and local pages in the desktop's programs.
//
// Only web ("http", "https") and mail ("mailto") addresses, and for openURL
// also the absolute path of an existing local file (a web album's start
// page), are handed to the desktop (QDesktopServices). Anything else (a
// relative path, a program with arguments, another scheme such as "file:" or
// "javascript:") is refused and logged; nothing is ever run through a
// command line. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QString>

class QUrl;

namespace Utils::UI {

// The address as a web or mail URL; an invalid URL when it is none.
QUrl webOrMailUrl(const QString& address);

// Hands a web or mail address to the desktop; true when the desktop took it.
// Anything else is refused (false) and logged.
bool openWebOrMailAddress(const QString& address);

// Opens a web or mail address, or the absolute path of an existing local
// file; true when the desktop took it, false when refused or failed.
bool openURL(const tstring& url);

} // namespace Utils::UI
