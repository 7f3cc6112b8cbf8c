/*
 * Holds the single steps of a start, from choosing the first command to closing the splash screen,
 * for the application object to call in order.
 */
#include "UI/StartupSteps.h"

#include "Diagnostics/Diagnostics.h"
#include "UI/CSplashScreenController.h"
#include "UI/ShellImages.h"
#include "Utils/Logging.h"

namespace UI::StartupSteps {

FirstCommandPlan planFirstCommand(bool firstTimeWizardDue, bool fileNamed)
{
    if (firstTimeWizardDue)
        return {FirstCommandPlan::FIRST_TIME_WIZARD, false, false};
    if (fileNamed)
        return {FirstCommandPlan::OPEN_ARGUMENT_FILE, true, false};
    return {FirstCommandPlan::STARTUP_CHECKS, false, true};
}

namespace {

constexpr int SPLASH_BORDER_WIDTH = 0;
constexpr int SPLASH_MIN_DISPLAY_TIME = 1000;

} // namespace

void startDiagnosticMode()
{
    // Comes before applyLogLevel, which may change the level; the other way round, this line would
    // undo that.
    Logging::setLevel(1);
    Diagnostics::getInstance();
    Diagnostics::applyLogLevel();
}

std::unique_ptr<Utils::UI::CSplashScreenController> showSplashScreen()
{
    return std::make_unique<Utils::UI::CSplashScreenController>(nullptr, ShellImages::SPLASH_PICTURE,
                                                               SPLASH_BORDER_WIDTH, SPLASH_MIN_DISPLAY_TIME);
}

void askDiagnosticQuestion()
{
    Diagnostics::getInstance().confirmCtrlActivation();
}

void closeSplashScreen(std::unique_ptr<Utils::UI::CSplashScreenController> splash, QWidget* mainWindow,
                       std::function<void()> firstCommand)
{
    // Closing finishes later than this function, so the controller must outlive the unique_ptr.
    // From here the callback owns it and deletes it as its last act, after the first command, if
    // there is one, has run.
    Utils::UI::CSplashScreenController* controller = splash.release();
    controller->closeSplash(false, mainWindow, [controller, firstCommand] {
        if (firstCommand)
            firstCommand();
        delete controller;
    });
}

} // namespace UI::StartupSteps
