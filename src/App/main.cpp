// Orvanel Photo Album: the program. Everything it does lives in the
// libraries; main only orders the first steps.
#include "UI/AppStartup.h"
#include "UI/CommandLine.h"
#include "UI/CommandLineSwitches.h"
#include "UI/SingleInstance.h"
#include "UI/Utils/DisplayOpenGuard.h"
#include "Utils/CrashHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/RemovalsAside.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <iostream>
#include <memory>

ORVANEL_VERSION_INFO("FileVersion=" ORVANEL_FILE_VERSION "\0FileDescription=Orvanel Photo Album\0");

int main(int argc, char** argv)
{
    // Built first and gone last: every crash of the run is reported.
    CrashHandler crashHandler;
    // However the run ends, the log is closed last, with the counts of its
    // repeated entries told.
    struct LogCloser {
        ~LogCloser() { Logging::Logger::destroyInstance(); }
    } logCloser;
    // The installer's switches are never handed to a running instance.
    if (const auto exitCode = AppStartup::handleCommandLineSwitches(argc, argv))
        return *exitCode;
    try {
        // A later start hands its arguments to the running instance and
        // ends here, without a display.
        if (!theSingleInstance().ensureFirstInstance(std::vector<std::string>(argv + 1, argv + argc))) {
            // The running instance is busy and takes the request later.
            const tstring notice = SingleInstance::busyNotice();
            std::cerr << Utils::toUtf8(notice) << std::endl;
            auto displayGuard = std::make_unique<Utils::UI::DisplayOpenGuard>(AppStartup::PROGRAM_NAME);
            QApplication app(argc, argv);
            displayGuard.reset();
            AppStartup::installMessageBoxService();
            Utils::UI::MessageBoxService::show(Utils::StringTable::load(128), notice,
                                               Utils::UI::MessageIcon::Information);
            return 0;
        }
    } catch (const Utils::Exceptions::SLException& e) {
        std::cerr << Utils::toUtf8(e.getMessage()) << std::endl;
        auto displayGuard = std::make_unique<Utils::UI::DisplayOpenGuard>(AppStartup::PROGRAM_NAME);
        QApplication app(argc, argv);
        displayGuard.reset();
        AppStartup::installMessageBoxService();
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(128), e.getMessage(),
                                           Utils::UI::MessageIcon::Stop);
        return 1;
    }
    const int exitCode = AppStartup::runMainProgram(argc, argv);
    // The catalogue is closed: a start waiting for the lock may begin.
    theSingleInstance().release();
    // A removal begun aside (a cancelled copy, a burn's staging folder) ends
    // before the program does, never half done.
    Utils::waitForRemovalsAside();
    return exitCode;
}
