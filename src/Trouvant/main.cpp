// Trouvant, the crash-report program: started by the main program's crash
// handler, or by its diagnostics dialog, with the path of a hand-over file.
#include "Trouvant/Trouvant.h"
#include "Trouvant/TrouvantImages.h"
#include "Trouvant/TrouvantStrings.h"
#include "UI/Utils/DisplayOpenGuard.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <exception>
#include <memory>

ORVANEL_VERSION_INFO("FileVersion=" ORVANEL_FILE_VERSION "\0FileDescription=Trouvant\0");

namespace {

// Lives until the process ends, so that what the run made is deleted even
// when the toolkit ends the process with exit() (a display that went away).
Trouvant theApp;

void showFailure(const tstring& description)
{
    QMessageBox box(QMessageBox::Critical,
                    QString::fromStdWString(Utils::StringTable::get(TrouvantStrings::IDS_APP_NAME)),
                    QString::fromStdWString(description), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The program that started us may be gone with the reading end of our
    // standard error: a warning written there must not end the report.
    std::signal(SIGPIPE, SIG_IGN);
    // Without a display: said on the terminal, exit code 1, no abort. The
    // guard's text comes from the main table, before ours replaces it.
    auto displayGuard = std::make_unique<Utils::UI::DisplayOpenGuard>("Trouvant");
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setQuitOnLastWindowClosed(false);
    TrouvantStrings::install();
    QApplication::setWindowIcon(TrouvantImages::appIcon());

    const tstring path = argc > 1 ? Utils::fromUtf8(argv[1]) : tstring();
    try {
        theApp.run(path);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("Trouvant::run"), e, L"The report could not be completed");
        showFailure(e.getFullDescription());
    } catch (const std::exception& e) {
        showFailure(Utils::fromUtf8(e.what()));
    }
    Logging::Logger::destroyInstance();
    return 0;
}
