// The error dialogs of long activities (import, export, backup, burning, web
// albums, FTP upload, e-mail, batch edits, refreshing files).
//
// The protocol of a batch activity: call resetIgnoreAll when it starts; on a
// failure of one item call an ignorable report and, when it returns, skip the
// item; a thrown ActivityException unwinds the activity to its top level,
// which catches it. A failure the activity cannot survive uses a report that
// cannot be ignored: its only answer ends the activity.
//
// An ignorable dialog offers "&Abort", "&Ignore" (the default) and
// "Ignore A&ll"; the last silences every later ignorable report until the
// next resetIgnoreAll. Abort, or closing the dialog, throws ActivityException.
// The dialogs go through the installed Utils::UI::MessageBoxService and run
// on the user-interface thread. Texts are formatted into 1000 characters
// (a longer one is cut to 999). A string id that is not in the string table
// fails the assertion check "ok".
#pragma once

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Utils::UI {
class ProgressThread;
}

namespace ErrorHandler {

using Utils::Exceptions::SLException;

// Clears the ignore-all choice; every batch activity calls it when it starts.
void resetIgnoreAll();
bool isIgnoreAllSet();

// The dialog for a text already formatted (cut to 999 characters here).
void reportErrorText(bool isSystemError, uint32_t errorCode, const SLException* inner,
                     bool notIgnorable, const tstring& text);
// The dialog of askAbortIgnore for a formatted text.
void askAbortIgnoreText(bool allowAbort, bool allowIgnore, const tstring& text);
// The format of a string id; a missing string fails the check "ok".
const wchar_t* loadFormat(uint32_t stringId);

// The core dialog.
template <typename... Args>
void reportError(bool isSystemError, uint32_t errorCode, const SLException* inner,
                 bool notIgnorable, const wchar_t* format, const Args&... args)
{
    if (!notIgnorable && isIgnoreAllSet())
        return;
    reportErrorText(isSystemError, errorCode, inner, notIgnorable, Utils::formatted(format, args...));
}

// Nothing when the condition is false; otherwise the calling thread's errno
// and a dialog that cannot be ignored.
template <typename... Args>
void reportSystemError(bool condition, bool isSystemError, uint32_t stringId, const Args&... args)
{
    if (!condition)
        return;
    const int code = errno;
    reportError(isSystemError, uint32_t(code), nullptr, true, loadFormat(stringId), args...);
}

// The same, ignorable.
template <typename... Args>
void reportIgnorableSystemError(bool condition, bool isSystemError, uint32_t stringId,
                                const Args&... args)
{
    if (!condition)
        return;
    const int code = errno;
    reportError(isSystemError, uint32_t(code), nullptr, false, loadFormat(stringId), args...);
}

// A dialog that cannot be ignored, carrying the exception as the inner one.
template <typename... Args>
void reportException(const SLException& inner, uint32_t stringId, const Args&... args)
{
    reportError(false, 0, &inner, true, loadFormat(stringId), args...);
}

template <typename... Args>
void reportIgnorableException(const SLException& inner, uint32_t stringId, const Args&... args)
{
    reportError(false, 0, &inner, false, loadFormat(stringId), args...);
}

// A string-table message with a free choice of buttons: "&Abort" when
// allowAbort; "&Ignore" and "Ignore A&ll" when allowIgnore; "&OK" alone when
// neither. With allowIgnore false the ignore-all choice is not consulted.
template <typename... Args>
void askAbortIgnore(bool allowAbort, bool allowIgnore, uint32_t stringId, const Args&... args)
{
    if (allowIgnore && isIgnoreAllSet())
        return;
    askAbortIgnoreText(allowAbort, allowIgnore, Utils::formatted(loadFormat(stringId), args...));
}

// Whether the system's error number says that the disk is full (ENOSPC;
// EDQUOT: the user's share of it is).
bool isDiskFull(int errorCode);
// What to tell the user when a file could not be written into the folder
// `destination` for the system's reason `errorCode` (an errno value): on a
// full disk "The disk holding '%s' is full." naming the folder, for any
// other reason the string `stringId` with `argument`.
tstring writeFailureText(int errorCode, const std::filesystem::path& destination, uint32_t stringId,
                         const tstring& argument);
// The same text, asked as Abort or Ignore (as askAbortIgnore).
void askAbortIgnoreWriteFailure(int errorCode, const std::filesystem::path& destination, uint32_t stringId,
                                const tstring& argument);

// Throws ActivityException (REASON_USER_CANCELLED, no message) when the
// user cancelled the progress session.
void throwIfCancelled(Utils::UI::ProgressThread* progress);

// The end of a run that wrote files into `folders`: their file systems
// write what they hold to their disks (Utils::syncFileSystems, the session
// answered meanwhile). A disk that could not store it is reported in a
// dialog that cannot be ignored, naming the folder, which ends the run as a
// failed write does; what was written stays where it is.
void syncWrittenFiles(const std::vector<std::filesystem::path>& folders, Utils::UI::ProgressThread* progress);

} // namespace ErrorHandler
