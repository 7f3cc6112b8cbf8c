// The application's start-up and shut-down steps that belong to the option
// records, diagnostic mode, the splash screen and the main controller, as
// the application object and the main frame call them.
//
//   application start-up
//     startDiagnosticMode          after the registry key is set
//     showSplashScreen             before the database opens
//     askDiagnosticQuestion        once the main window is shown
//     closeSplashScreen            last; runs the first command afterwards
//   main frame
//     creation of the panes        Options::OptionRecords::loadAll first,
//                                  then a MainController once the views exist
//     close                        Options::OptionRecords::saveAll
//     destruction                  the MainController before image mode's
//                                  controller and the views
//   application object at exit     Diagnostics::releaseInstance
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace Utils::UI {
class CSplashScreenController;
}

namespace UI::StartupSteps {

// What a start does once its window is made: the layout for a named file,
// the backup count and the update download taken while the splash screen
// shows, and the one command posted after it. The first start runs the
// first-time wizard and nothing else (a named file is then ignored).
struct FirstCommandPlan {
    enum Command { FIRST_TIME_WIZARD, STARTUP_CHECKS, OPEN_ARGUMENT_FILE };
    Command command;
    bool fileLayout;
    bool snapshotAndDownload;
};
FirstCommandPlan planFirstCommand(bool firstTimeWizardDue, bool fileNamed);

// The logger at INFO, diagnostic mode read (with the Ctrl key) and, when it
// is on, the logger at DEBUG.
void startDiagnosticMode();

// The splash screen, shown and painted, for at least a second.
std::unique_ptr<::Utils::UI::CSplashScreenController> showSplashScreen();

// When Ctrl turned diagnostic mode on at this start: whether to keep it.
void askDiagnosticQuestion();

// Closes the splash once its minimum time is over, brings the main window
// to the front, then runs `firstCommand` and lets the controller go.
void closeSplashScreen(std::unique_ptr<::Utils::UI::CSplashScreenController> splash, QWidget* mainWindow,
                       std::function<void()> firstCommand);

} // namespace UI::StartupSteps
