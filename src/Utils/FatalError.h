// The last resort of code that cannot go on (no log file, no folder for the
// program's data, a broken database file): the critical-error observers are
// told, the message is shown in a message box with the stop icon, captioned
// with the program's file name, and the process ends with exit code 1.
#pragma once

#include "Utils/Utils.h"

namespace Utils {

// The message as it stands, cut after 9999 characters.
[[noreturn]] void fatalErrorText(const tstring& message);

// Formats the message with the program's printf codes; never returns.
template <typename... Args>
[[noreturn]] void fatalError(const wchar_t* format, const Args&... args)
{
    fatalErrorText(formatted(format, args...));
}

} // namespace Utils
