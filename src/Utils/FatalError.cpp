/*
 * Passes the message to three receivers in turn, the critical-error observers, stderr and the
 * message box, and then ends the process. An exception from the observers or the box is swallowed,
 * so neither can prevent the later steps.
 */
#include "Utils/FatalError.h"

#include "Utils/CriticalErrorNotifier.h"
#include "Utils/MessageBoxService.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Utils {

namespace {

constexpr size_t MAX_MESSAGE = 9999;

tstring programFileName()
{
    const auto exe = Utils::getProgramFilePath();
    if (exe.empty())
        return L"OrvanelPhotoAlbum";
    return Utils::pathToText(exe.filename());
}

} // namespace

void fatalErrorText(const tstring& message)
{
    try {
        CriticalErrorNotifier::notifyCriticalError();
    } catch (...) {
        // Nothing may keep the message from the user now.
    }
    tstring text = message.substr(0, MAX_MESSAGE);
    const tstring caption = programFileName();
    std::fprintf(stderr, "%s: %s\n", toUtf8(caption).c_str(), toUtf8(text).c_str());
    std::fflush(stderr);
    if (auto* service = UI::MessageBoxService::instance()) {
        try {
            service->showMessageBox(caption, text, UI::MessageIcon::Stop);
        } catch (...) {
        }
    }
    // _Exit runs no static destructors and no atexit handlers, so no other code of the broken
    // program gets to act on its way out.
    std::_Exit(1);
}

} // namespace Utils
