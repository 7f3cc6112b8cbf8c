#include "UI/AppStartup.h"

#include "BurnCD/BurnDialogs.h"
#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "HLFeatures/Import/UnfinishedCopies.h"
#include "Images/BitmapsReader.h"
#include "Images/ImageResources.h"
#include "Platform/Volumes/VolumeMonitor.h"
#include "Slideshow/SlideshowViewer.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "UI/BigImage/CConnectMediaDlg.h"
#include "UI/CMainFrame.h"
#include "UI/CMainOptionsDlg.h"
#include "UI/CommandLine.h"
#include "UI/CQuilloraApp.h"
#include "UI/AlbumPanes.h"
#include "UI/FolderImagesPanes.h"
#include "UI/CSplashScreenController.h"
#include "UI/ImageModeShell.h"
#include "UI/ImportCommands.h"
#include "UI/Publishing/PublishingServicesInstall.h"
#include "UI/Print/PrintServices.h"
#include "UI/SingleInstance.h"
#include "UI/StartupSteps.h"
#include "UI/SearchResultsPane.h"
#include "UI/ToolCommands.h"
#include "UI/TreePanes.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/DisplayOpenGuard.h"
#include "UI/Utils/HelpKey.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/ProgressDialogSession.h"
#include "UI/Utils/TerminationWatch.h"
#include "UI/Utils/XPThemes.h"
#include "Utils/CrashHandler.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

namespace AppStartup {

namespace {

// The tool tip and status prompt of a command: its string, "prompt\ntip".
class StringTablePrompts : public Utils::UI::CommandPromptProvider {
public:
    static constexpr uint32_t ID_MOVE_TO_SHOEBOX = 658;

    QString toolTip(uint32_t id) const override
    {
        // Its picture says which way the button moves the image.
        if (id == ID_MOVE_TO_SHOEBOX)
            return CMainFrame::moveToShoeboxToolTipText();
        return part(id, 1);
    }
    QString statusPrompt(uint32_t id) const override { return part(id, 0); }

private:
    static QString part(uint32_t id, int index)
    {
        if (!Utils::StringTable::contains(id))
            return {};
        return QString::fromStdWString(Utils::StringTable::load(id)).section(QLatin1Char('\n'), index, index);
    }
};

// Tests of the whole program set ORVANEL_MESSAGE_BOXES_ON_STDERR=1: each
// message box is written to standard error as "[caption] text" and answered
// with its default button, so a run ends without anyone at the screen.
class StandardErrorMessageBoxes : public Utils::UI::MessageBoxService {
public:
    static constexpr const char* ENVIRONMENT_VARIABLE = "ORVANEL_MESSAGE_BOXES_ON_STDERR";

    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        write(request.caption(), request.message());
        if (request.defaultButton() != 0)
            return request.defaultButton();
        return request.buttons().empty() ? 0 : request.buttons().front().id;
    }
    void showMessageBox(const tstring& caption, const tstring& text, Utils::UI::MessageIcon) override
    {
        write(caption, text);
    }

private:
    static void write(const tstring& caption, const tstring& text)
    {
        std::cerr << "[" << Utils::toUtf8(caption) << "] " << Utils::toUtf8(text) << std::endl;
    }
};


// Tests of the crash report set ORVANEL_TEST_FAULT: "null-write" makes the
// program write through a null pointer once the window is shown, a real
// segmentation fault on the user-interface thread; "tell-shown" makes it
// say "window shown" on standard error then, so that a signal sent after it
// finds the start-up done.
int* volatile faultTarget = nullptr;

void installTestFault(CMainFrame& frame)
{
    const char* value = std::getenv("ORVANEL_TEST_FAULT");
    if (value && std::string_view(value) == "null-write")
        QTimer::singleShot(0, &frame, [] { *faultTarget = 1; });
    if (value && std::string_view(value) == "tell-shown")
        QTimer::singleShot(0, &frame, [] { std::cerr << "window shown" << std::endl; });
}

// Closes the window as the user would, once the modal dialogs in front of
// it (a wizard at the first start, a question) are cancelled and a long
// operation in progress was cancelled with its progress window's Cancel
// (or Close, once it is done) and has ended.
void closeWhenFree(CMainFrame& frame)
{
    QWidget* modal = QApplication::activeModalWidget();
    const bool operationRunning = Utils::UI::ProgressThread::getInstance() != nullptr;
    if (modal || operationRunning) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        if (!modal) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<Utils::UI::CProgressDlg*>(window);
                if (progress && !progress->isCancelled())
                    progress->close(); // the close box: Cancel, or Close once done
            }
        }
        QTimer::singleShot(20, &frame, [&frame] { closeWhenFree(frame); });
        return;
    }
    // A question that comes up while the window closes (an error of the
    // last save) is answered as cancelled: nobody is there to answer it.
    auto* sweeper = new QTimer(&frame);
    sweeper->setInterval(20);
    QObject::connect(sweeper, &QTimer::timeout, sweeper, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    sweeper->start();
    frame.close();
}

void logVersion()
{
    static const auto category = Logging::getCategory("InitInstance");
    tstring version;
    try {
        version = Utils::getVersionInfoString(Utils::getProgramFilePath(), L"FileVersion");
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
        Data::theDataManager.init(Thumbnails::ThumbnailsReader::poolSize());
    } catch (const Utils::Exceptions::AppErrorException&) {
        throw;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"theDataManager.init() failed");
        throw;
    }
}

// What the catalogue's start-up noted for the user (the old catalogue
// missing, and where it went; a log set aside), or what its shut-down said
// (its file left its place while open: where it is now, or the copy that
// holds it), as a warning; nothing when empty.
void showWarning(const tstring& notice)
{
    if (notice.empty())
        return;
    constexpr uint32_t IDS_WARNING = 190;
    constexpr uint32_t IDS_OK = 191;
    Utils::UI::ErrorDialogRequest request(notice, IDS_WARNING, Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

void showCatalogueNotice() { showWarning(Data::theDataManager.takeStartupNotice()); }

// Told once, in the window: later starts cannot reach this run.
void showChannelNotice() { showWarning(theSingleInstance().takeListenProblem()); }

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

void installMessageBoxService()
{
    static StandardErrorMessageBoxes onStandardError;
    const char* value = std::getenv(StandardErrorMessageBoxes::ENVIRONMENT_VARIABLE);
    if (value && std::string_view(value) == "1")
        Utils::UI::MessageBoxService::install(&onStandardError);
    else
        Utils::UI::DialogMessageBoxService::install();
}

int runMainProgram(int& argc, char** argv, const Hooks& hooks)
{
    // The arguments as given: the toolkit takes its own options out of argv.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Logging::setLevel(1);
    logVersion();
    std::setlocale(LC_ALL, "");

    auto displayGuard = std::make_unique<Utils::UI::DisplayOpenGuard>(PROGRAM_NAME);
    CQuilloraApp app(argc, argv);
    displayGuard.reset();
    // SIGTERM, SIGINT and SIGHUP close the window as the user would; one
    // that comes during the start-up closes it as soon as it is shown.
    std::unique_ptr<CMainFrame> frame;
    Utils::UI::TerminationWatch termination([&frame] {
        if (frame)
            closeWhenFree(*frame);
    });
    QGuiApplication::setDesktopFileName(QStringLiteral("OrvanelPhotoAlbum"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/IMAGE/114.svg")));
    installMessageBoxService();
    Utils::UI::HelpKey helpKey;
    Utils::UI::ProgressDialogSession::install();
    StringTablePrompts prompts;
    Utils::UI::installCommandPromptProvider(&prompts);
    Utils::UI::initXPThemes();
    // However the run ends: a later run of this process binds anew.
    struct ThemesBinding {
        ~ThemesBinding() { Utils::UI::releaseXPThemes(); }
    } themesBinding;
    UI::StartupSteps::startDiagnosticMode();
    Utils::getAppDataFolder();

    std::error_code cwdError;
    const auto argumentFile = parseFileArgument(arguments, std::filesystem::current_path(cwdError));

    auto splash = UI::StartupSteps::showSplashScreen();
    try {
        openCatalogue();
    } catch (const Utils::Exceptions::AppErrorException&) {
        return 1;
    }
    if (hooks.onCatalogueOpened)
        hooks.onCatalogueOpened();
    Commands::theCommandsManager.startObserving();
    ImportCommands::installImportServices();
    // The partial copies of an import that was killed, unless an import
    // removed them already.
    Import::UnfinishedCopies::removeLeftovers();
    installPublishingServices(true);
    Print::installPrintServices(true);
    BurnCD::installBurnDialogs(true);
    UI::CConnectMediaDlg::install(true);

    Volumes::VolumeMonitor volumes([](Volumes::VolumeMonitor::Change change, const std::string& path) {
        using Change = Volumes::VolumeMonitor::Change;
        const Utils::DeviceEvent event = change == Change::Mounted     ? Utils::DeviceEvent::VolumeArrived
                                         : change == Change::Unmounted ? Utils::DeviceEvent::VolumeRemoved
                                                                       : Utils::DeviceEvent::MediaChanged;
        Utils::DeviceChangeNotifier::notifyDeviceChange(event, path);
    });

    frame = std::make_unique<CMainFrame>();
    Utils::UI::MainWindow::set(frame.get());
    auto imageMode = std::make_unique<UI::ImageModeShell>(*frame);
    AlbumPanes::install(*frame, *imageMode);
    TreePanes::install(*frame, frame->mainController());
    SearchResultsPane::install(*frame, frame->mainController());
    UI::installFolderImagesPanes(*frame);
    ToolCommands::install(frame.get());
    Data::theDataManager.setThumbnailsRemainingListener(
        [window = frame.get()](int32_t remaining) { window->setThumbnailsRemaining(remaining); });
    theSingleInstance().setMainWindow(frame.get());
    app.setIdleRefresh([window = frame.get()] { window->refreshAfterActivity(); });
    Data::theDataManager.suspendBackgroundTasks(true, true);

    const auto plan = UI::StartupSteps::planFirstCommand(CMainFrame::isFirstTimeWizardDue(), !argumentFile.empty());
    if (plan.fileLayout)
        frame->prepareArgumentFileLayout();
    // The count of images not backed up is taken when the start-up checks
    // begin, before they may back up: counting walks every image, and the
    // window is shown first.
    if (plan.snapshotAndDownload)
        frame->startUpdateDownload();
    frame->restoreLayout(-1);
    app.startupComplete = true;
    // The first command, posted so that the window is painted before it.
    std::function<void()> firstCommand;
    switch (plan.command) {
    case UI::StartupSteps::FirstCommandPlan::STARTUP_CHECKS:
        firstCommand = [window = frame.get(), snapshot = plan.snapshotAndDownload] {
            QTimer::singleShot(0, window, [window, snapshot] {
                if (snapshot)
                    window->snapshotNotBackedUpCount();
                Utils::UI::routeCommand(CMainFrame::ID_STARTUP_CHECKS, window);
            });
        };
        break;
    case UI::StartupSteps::FirstCommandPlan::OPEN_ARGUMENT_FILE:
        firstCommand = [window = frame.get(), argumentFile] { window->postOpenArgumentFile(argumentFile); };
        break;
    case UI::StartupSteps::FirstCommandPlan::FIRST_TIME_WIZARD:
        firstCommand = [window = frame.get()] {
            QTimer::singleShot(0, window, [window] { window->onCommand(ImportCommands::ID_FIRST_TIME_WIZARD); });
        };
        break;
    }
    // The diagnostic-mode question, and what the catalogue's start-up has
    // to tell (its file missing, and where it went), come once the splash
    // screen (always on top) has gone, before the first command.
    firstCommand = [first = std::move(firstCommand)] {
        showCatalogueNotice();
        showChannelNotice();
        UI::StartupSteps::askDiagnosticQuestion();
        if (first)
            first();
    };
    UI::StartupSteps::closeSplashScreen(std::move(splash), frame.get(), std::move(firstCommand));
    installOptionsDialogHook(true);
    // The run ends when the window closes, even while another window of
    // ours shows (the splash screen during start-up, the hidden slideshow),
    // whose own close would refuse an application-wide quit.
    frame->setOnClosed([] { QCoreApplication::exit(0); });
    if (Utils::UI::TerminationWatch::requested())
        QTimer::singleShot(0, frame.get(), [window = frame.get()] { closeWhenFree(*window); });
    installTestFault(*frame);
    if (hooks.onShown)
        hooks.onShown(*frame);
    const int exitCode = app.exec();

    // Shut-down, after the window closed (its layout is saved).
    imageMode.reset();
    theSingleInstance().stopListening();
    // The slideshow's reader reads the catalogue: it ends before the
    // catalogue closes.
    Data::theBitmapsReader().stop();
    Commands::theCommandsManager.stopObserving();
    // The thumbnail reader's last results hold their job queue: they are
    // delivered while it exists, with the reader paused and idle.
    Data::theDataManager.suspendBackgroundTasks(false, true);
    app.getAsyncCalls().deliverPending();
    Data::theDataManager.setThumbnailsRemainingListener(nullptr);
    if (hooks.beforeCatalogueCloses)
        hooks.beforeCatalogueCloses();
    Data::theDataManager.shutdown();
    showWarning(Data::theDataManager.takeShutdownNotice());
    ToolCommands::install(nullptr);
    BurnCD::installBurnDialogs(false);
    Print::installPrintServices(false);
    UI::CConnectMediaDlg::install(false);
    installPublishingServices(false);
    installOptionsDialogHook(false);
    app.setIdleRefresh(nullptr);
    Utils::UI::MainWindow::set(nullptr);
    frame.reset();
    // Once no window holds the reader: a later run of this process builds
    // the reader and the watchers anew.
    Data::endProgramReaders();
    Utils::UI::theIconsManager.clear();
    Utils::UI::MessageBoxService::install(nullptr);
    Utils::UI::installCommandPromptProvider(nullptr);
    return exitCode;
}

} // namespace AppStartup
