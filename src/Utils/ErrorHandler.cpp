/*
 * Turns failures of long activities into dialogs, and the user's answer into control flow: a
 * normal return means go on, a thrown ActivityException means stop. Reports and questions build a
 * dialog and hand it to one routine that maps the pressed button to one of these outcomes. They
 * share a process-wide ignore-all flag, tested before an ignorable dialog is built and set by
 * Ignore All. It stays set until resetIgnoreAll, so a batch that skips that call inherits the
 * earlier choice.
 */
#include "Utils/ErrorHandler.h"

#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"

#include <atomic>

namespace ErrorHandler {

namespace {

using Utils::Exceptions::ActivityException;
using Utils::UI::ErrorDialogRequest;
using Utils::UI::MessageIcon;

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_ABORT = 193;
constexpr uint32_t IDS_IGNORE = 194;
constexpr uint32_t IDS_IGNORE_ALL = 195;
constexpr uint32_t IDS_FILES_NOT_STORED = 10225;
constexpr uint32_t IDS_DISK_FULL = 13140;
constexpr size_t MAX_TEXT = 999;

std::atomic<bool> ignoreAll{false};

tstring cut(const tstring& text)
{
    return text.size() > MAX_TEXT ? text.substr(0, MAX_TEXT) : text;
}

// Shows the dialog. OK, Abort and closing it end the activity; Ignore All
// silences later ignorable reports; Ignore lets the caller go on.
void runDialog(ErrorDialogRequest& dialog, const SLException* inner,
               Utils::Exceptions::ActivityReason reason, uint32_t errorCode)
{
    // 0 is the answer of a dialog closed without a button and counts as Abort. The exception
    // clones inner, so the caller's object need only live until the throw. An answer outside this
    // list fails the assertion instead of passing for Ignore.
    switch (Utils::UI::MessageBoxService::run(dialog)) {
    case 0:
    case IDS_OK:
    case IDS_ABORT:
        throw ActivityException(dialog.message(), inner, reason, errorCode);
    case IDS_IGNORE_ALL:
        ignoreAll.store(true);
        return;
    case IDS_IGNORE:
        return;
    default:
        SL_ASSERT(false);
    }
}

} // namespace

const wchar_t* loadFormat(uint32_t stringId)
{
    // SL_ASSERT puts its condition into the exception text as written, so the name of this
    // variable is what the description shows.
    const bool ok = Utils::StringTable::contains(stringId);
    SL_ASSERT(ok);
    return Utils::StringTable::get(stringId);
}

void reportErrorText(bool isSystemError, uint32_t errorCode, const SLException* inner,
                     bool notIgnorable, const tstring& formattedText)
{
    // reportError makes the same test before formatting; it is repeated for callers that bring a
    // finished text.
    if (!notIgnorable && ignoreAll.load())
        return;
    const tstring text = cut(formattedText);
    ErrorDialogRequest dialog(text, IDS_ERROR,
                              notIgnorable ? MessageIcon::Stop : MessageIcon::Exclamation);
    if (notIgnorable) {
        dialog.addButton(IDS_OK);
    } else {
        dialog.addButton(IDS_ABORT);
        dialog.addButton(IDS_IGNORE);
        dialog.addButton(IDS_IGNORE_ALL);
        dialog.setDefaultButton(IDS_IGNORE);
    }
    runDialog(dialog, inner,
              isSystemError ? Utils::Exceptions::REASON_SYSTEM_ERROR
                            : Utils::Exceptions::REASON_OTHER_ERROR,
              errorCode);
}

void askAbortIgnoreText(bool allowAbort, bool allowIgnore, const tstring& formattedText)
{
    if (allowIgnore && ignoreAll.load())
        return;
    const tstring text = cut(formattedText);
    ErrorDialogRequest dialog(text, IDS_ERROR, MessageIcon::Exclamation);
    if (allowAbort)
        dialog.addButton(IDS_ABORT);
    if (allowIgnore) {
        dialog.addButton(IDS_IGNORE);
        dialog.addButton(IDS_IGNORE_ALL);
        dialog.setDefaultButton(IDS_IGNORE);
    }
    // Without this the dialog would get no button here. OK throws just as Abort does, so
    // acknowledging the message still ends the activity.
    if (!allowAbort && !allowIgnore)
        dialog.addButton(IDS_OK);
    runDialog(dialog, nullptr, Utils::Exceptions::REASON_OTHER_ERROR, 0);
}

void resetIgnoreAll()
{
    ignoreAll.store(false);
}

bool isIgnoreAllSet()
{
    return ignoreAll.load();
}

void throwIfCancelled(Utils::UI::ProgressThread* progress)
{
    if (progress && progress->isCancelled())
        throw ActivityException(tstring(), Utils::Exceptions::REASON_USER_CANCELLED, 0);
}

bool isDiskFull(int errorCode)
{
    return errorCode == ENOSPC || errorCode == EDQUOT;
}

tstring writeFailureText(int errorCode, const std::filesystem::path& destination, uint32_t stringId,
                         const tstring& argument)
{
    if (isDiskFull(errorCode))
        return Utils::formatted(loadFormat(IDS_DISK_FULL), Utils::pathToText(destination));
    return Utils::formatted(loadFormat(stringId), argument);
}

void askAbortIgnoreWriteFailure(int errorCode, const std::filesystem::path& destination, uint32_t stringId,
                                const tstring& argument)
{
    // Tested before the text is built, which saves the string lookup and the formatting for a
    // dialog that would not be shown.
    if (isIgnoreAllSet())
        return;
    askAbortIgnoreText(true, true, writeFailureText(errorCode, destination, stringId, argument));
}

void syncWrittenFiles(const std::vector<std::filesystem::path>& folders, Utils::UI::ProgressThread* progress)
{
    std::filesystem::path failed;
    if (Utils::syncFileSystems(folders, progress, &failed))
        return;
    // reportSystemError takes its code from errno, and converting the path may overwrite that, so
    // the value is saved first and put back right before the report.
    const int error = errno;
    const tstring folder = Utils::pathToText(failed);
    errno = error;
    reportSystemError(true, true, IDS_FILES_NOT_STORED, folder);
}

} // namespace ErrorHandler
