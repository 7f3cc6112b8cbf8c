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

// The logger at INFO, diagnostic mode read (with the Ctrl key) and, when it
// is on, the logger at DEBUG.
void startDiagnosticMode();

// The splash screen, shown and painted, for at least a second.
std::unique_ptr<Utils::UI::CSplashScreenController> showSplashScreen();

// When Ctrl turned diagnostic mode on at this start: whether to keep it.
void askDiagnosticQuestion();

// Closes the splash once its minimum time is over, brings the main window
// to the front, then runs `firstCommand` and lets the controller go.
void closeSplashScreen(std::unique_ptr<Utils::UI::CSplashScreenController> splash, QWidget* mainWindow,
                       std::function<void()> firstCommand);

} // namespace UI::StartupSteps
