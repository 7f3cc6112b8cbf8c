#include "UI/AppStartup.h"

#include "Commands/CommandsManager.h"
#include "Data/DataManager.h"
#include "Images/ImageResources.h"
#include "Platform/Volumes/VolumeMonitor.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/CMainFrame.h"
#include "UI/CMainOptionsDlg.h"
#include "UI/CQuilloraApp.h"
#include "UI/FolderImagesPanes.h"
#include "UI/ImageModeShell.h"
#include "UI/ImportCommands.h"
#include "UI/SingleInstance.h"
#include "UI/TreePanes.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/ProgressDialogSession.h"
#include "UI/Utils/XPThemes.h"
#include "Utils/CrashHandler.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace AppStartup {

namespace {

// The tool tip and status prompt of a command: its string, "prompt\ntip".
class StringTablePrompts : public Utils::UI::CommandPromptProvider {
public:
    QString toolTip(uint32_t id) const override { return part(id, 1); }
    QString statusPrompt(uint32_t id) const override { return part(id, 0); }

private:
    static QString part(uint32_t id, int index)
    {
        if (!Utils::StringTable::contains(id))
            return {};
        return QString::fromStdWString(Utils::StringTable::load(id)).section(QLatin1Char('\n'), index, index);
    }
};

// SIGTERM, SIGINT and SIGHUP close the window as the user would: the
// handler only writes to a pipe that the event loop watches.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// Closes the window as the user would, once the modal dialogs in front of
// it (a wizard at the first start, a question) are cancelled.
void closeWhenFree(CMainFrame& frame)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        QTimer::singleShot(20, &frame, [&frame] { closeWhenFree(frame); });
        return;
    }
    frame.close();
}

std::unique_ptr<QSocketNotifier> watchTerminationSignals(CMainFrame& frame)
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &frame, [&frame] {
        char bytes[16];
        while (::read(terminationPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        closeWhenFree(frame);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return notifier;
}

void logVersion()
{
    static const auto category = Logging::getCategory("InitInstance");
    tstring version;
    try {
        version = Utils::getVersionInfoString("/proc/self/exe", L"FileVersion");
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"getFileVersion() on ourselves failed");
    }
    Logging::info(category, L"Version: %s", version);
}

// Opens the catalogue; an error the user has seen ends the run with 1.
void openCatalogue()
{
    static const auto category = Logging::getCategory("InitInstance");
    CrashHandler::setErrorContext(Utils::StringTable::get(10003));
    CrashHandler::ErrorContextScope scope;
    try {
        Data::theDataManager.init(1);
    } catch (const Utils::Exceptions::AppErrorException&) {
        throw;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"theDataManager.init() failed");
        throw;
    }
}

// The slideshow's "&Options..." opens the Options dialog on its page.
void installOptionsDialogHook(bool install)
{
    auto& hook = Slideshow::SlideshowViewer::optionsDialogHook();
    if (!install) {
        hook = nullptr;
        return;
    }
    hook = [](QWidget* parent, int page) { Options::CMainOptionsDlg::showModal(parent, page); };
}

} // namespace

int runMainProgram(int& argc, char** argv, const Hooks& hooks)
{
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Logging::setLevel(1);
    logVersion();
    std::setlocale(LC_ALL, "");

    CQuilloraApp app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("OrvanelPhotoAlbum"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/IMAGE/114.svg")));
    Utils::UI::DialogMessageBoxService::install();
    Utils::UI::ProgressDialogSession::install();
    StringTablePrompts prompts;
    Utils::UI::installCommandPromptProvider(&prompts);
    Utils::UI::initXPThemes();
    Utils::getAppDataFolder();

    const QStringList qtArguments = QCoreApplication::arguments();
    std::vector<std::string> arguments;
    for (qsizetype i = 1; i < qtArguments.size(); ++i)
        arguments.push_back(qtArguments[i].toStdString());
    std::error_code cwdError;
    const auto argumentFile = parseFileArgument(arguments, std::filesystem::current_path(cwdError));

    try {
        openCatalogue();
    } catch (const Utils::Exceptions::AppErrorException&) {
        return 1;
    }
    Commands::theCommandsManager.startObserving();
    ImportCommands::installImportServices();

    Volumes::VolumeMonitor volumes([](Volumes::VolumeMonitor::Change change, const std::string& mountPoint) {
        Utils::DeviceChangeNotifier::notifyDeviceChange(
            change == Volumes::VolumeMonitor::Change::Mounted ? Utils::DeviceEvent::VolumeArrived
                                                              : Utils::DeviceEvent::VolumeRemoved,
            mountPoint);
    });

    auto frame = std::make_unique<CMainFrame>();
    Utils::UI::MainWindow::set(frame.get());
    auto imageMode = std::make_unique<UI::ImageModeShell>(*frame);
    TreePanes::install(*frame, nullptr);
    UI::installFolderImagesPanes(*frame);
    Data::theDataManager.setThumbnailsRemainingListener(
        [window = frame.get()](int32_t remaining) { window->setThumbnailsRemaining(remaining); });
    theSingleInstance().setMainWindow(frame.get());
    app.setIdleRefresh([window = frame.get()] { window->refreshAfterActivity(); });
    Data::theDataManager.suspendBackgroundTasks(true, true);

    if (!argumentFile.empty() && !CMainFrame::isFirstTimeWizardDue())
        CMainFrame::prepareArgumentFileLayout(argumentFile);
    frame->restoreLayout(-1);
    app.startupComplete = true;
    if (!argumentFile.empty() && !CMainFrame::isFirstTimeWizardDue()) {
        QTimer::singleShot(0, frame.get(), [window = frame.get(), argumentFile] {
            window->OnOpenArgumentFile(argumentFile);
        });
    }
    installOptionsDialogHook(true);
    if (CMainFrame::isFirstTimeWizardDue()) {
        QTimer::singleShot(0, frame.get(),
                           [window = frame.get()] { window->onCommand(ImportCommands::ID_FIRST_TIME_WIZARD); });
    }
    const auto termination = watchTerminationSignals(*frame);
    if (hooks.onShown)
        hooks.onShown(*frame);
    const int exitCode = app.exec();

    // Shut-down, after the window closed (its layout is saved).
    imageMode.reset();
    theSingleInstance().stopListening();
    Commands::theCommandsManager.stopObserving();
    Data::theDataManager.setThumbnailsRemainingListener(nullptr);
    Data::theDataManager.shutdown();
    installOptionsDialogHook(false);
    app.setIdleRefresh(nullptr);
    Utils::UI::MainWindow::set(nullptr);
    frame.reset();
    Utils::UI::theIconsManager.clear();
    Utils::UI::MessageBoxService::install(nullptr);
    Utils::UI::installCommandPromptProvider(nullptr);
    return exitCode;
}

} // namespace AppStartup
