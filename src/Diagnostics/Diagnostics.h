// Diagnostic mode: the program writes DEBUG lines to its log, marks the
// main window's title, shows the "&Diagnostics..." command, and the user can
// send the log and report files with Trouvant.
//
// The mode is "Diagnostic Mode State" of theOtherOptions: 0 on for this run
// only, 1 on permanently, 2 off. A run with 0 turns it off at the next
// start. Holding Ctrl while the program starts turns it on for that run,
// and the user is asked after start-up whether to keep it; where the
// keyboard cannot be read before a window has the focus (Wayland), the
// environment variable ORVANEL_DIAGNOSTIC_MODE=1 does the same without the
// question, since the user asked for it by name.
//
// One object, made on first use (which loads theOtherOptions and applies
// the start-up rules) and deleted by the application object at exit.
// Observers are told after every setDiagnosticMode, even one that changed
// nothing. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class Diagnostics {
public:
    class DiagnosticsObserver {
    public:
        virtual ~DiagnosticsObserver() = default;
        virtual void diagnosticModeChanged() = 0;
    };

    static constexpr const char* ENVIRONMENT_VARIABLE = "ORVANEL_DIAGNOSTIC_MODE";
    static constexpr uint32_t STR_CTRL_QUESTION = 8503;

    // Made on first use, after the application object exists.
    static Diagnostics& getInstance();
    // The object when it exists, else null (nothing is made).
    static Diagnostics* findInstance();
    static void releaseInstance();

    bool isDiagnosticMode() const;
    // Stores mode 0..2 and tells every observer.
    void setDiagnosticMode(int32_t mode);
    // After start-up: when Ctrl turned the mode on, asks whether to keep it;
    // any answer but "&Yes" turns it off.
    void confirmCtrlActivation();
    bool isActivatedByCtrl() const { return activatedByCtrl; }

    // Adding an observer twice, or removing one that is not there, fails
    // the assertion check.
    void addObserver(DiagnosticsObserver* observer);
    void removeObserver(DiagnosticsObserver* observer);

    // How the start reads the Ctrl key; by default the keyboard state that
    // the window system reports. Tests hold the key with a function of
    // their own; an empty one restores the default.
    static void setCtrlKeyProbe(std::function<bool()> probe);

    // The logger's level for the mode: 0 (DEBUG and above) while it is on,
    // 1 (INFO and above) while it is off.
    static void applyLogLevel();

private:
    Diagnostics();
    void onProgramStart();

    std::vector<DiagnosticsObserver*> observers;
    bool activatedByCtrl = false;
};
