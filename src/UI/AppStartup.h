// The program's start-up, run and shut-down, as main runs them; tests run
// the very same steps in process.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CMainFrame;

namespace AppStartup {

// What a run may be told from outside (tests; the program passes none).
struct Hooks {
    // Called with the shown main window before the event loop runs; the
    // run's exit code is what the loop returns.
    std::function<void(CMainFrame&)> onShown;
    // Called once the catalogue is open and loaded, before the main window
    // is made.
    std::function<void()> onCatalogueOpened;
    // Called during the shut-down just before the catalogue closes: the
    // window has gone, and what reads the catalogue has stopped.
    std::function<void()> beforeCatalogueCloses;
};

// The whole run after the single-instance check: makes the application
// object, opens the catalogue, shows the main window, runs the event loop
// and shuts everything down. Returns the exit code.
int runMainProgram(int& argc, char** argv, const Hooks& hooks = {});

// Installs the message boxes of the program's windows: dialogs, or the
// lines on standard error that the tests of the whole program read
// (ORVANEL_MESSAGE_BOXES_ON_STDERR=1). Needs the application object.
void installMessageBoxService();

} // namespace AppStartup
