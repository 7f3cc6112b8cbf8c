/*
 * Decides at start-up whether diagnostic mode is on, and later stores and announces its changes.
 * Creating the single object loads theOtherOptions and applies the start-up rules: a mode left
 * over from the previous run is turned off first, then Ctrl or the environment variable may turn
 * it on for this run. The mode itself lives in theOtherOptions, not in the object, which adds the
 * observers and the note that Ctrl was held. confirmCtrlActivation depends on that note.
 */
#include "Diagnostics/Diagnostics.h"

#include "Options/OtherOptions.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using Options::OtherOptions;
using Options::theOtherOptions;

namespace {

constexpr uint32_t STR_WARNING = 190;
constexpr uint32_t STR_YES = 210;
constexpr uint32_t STR_NO = 211;

std::unique_ptr<Diagnostics> theInstance;
std::function<bool()> ctrlKeyProbe;

bool isCtrlKeyDown()
{
    if (ctrlKeyProbe)
        return ctrlKeyProbe();
    // The cast gives null both without an application object and under a plain QCoreApplication;
    // neither has a keyboard to query.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool isRequestedByEnvironment()
{
    const char* value = std::getenv(Diagnostics::ENVIRONMENT_VARIABLE);
    // Only the exact text "1" counts; "true" or "01" leaves the mode alone.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

Diagnostics& Diagnostics::getInstance()
{
    // The constructor is private, which puts it out of reach of std::make_unique.
    if (!theInstance)
        theInstance.reset(new Diagnostics());
    return *theInstance;
}

Diagnostics* Diagnostics::findInstance()
{
    return theInstance.get();
}

void Diagnostics::releaseInstance()
{
    theInstance.reset();
}

void Diagnostics::setCtrlKeyProbe(std::function<bool()> probe)
{
    ctrlKeyProbe = std::move(probe);
}

void Diagnostics::applyLogLevel()
{
    // getInstance makes the object when needed, so the options are loaded before the level is
    // derived from them.
    Logging::setLevel(getInstance().isDiagnosticMode() ? 0 : 1);
}

Diagnostics::Diagnostics()
{
    theOtherOptions.load();
    onProgramStart();
}

bool Diagnostics::isDiagnosticMode() const
{
    return theOtherOptions.diagnosticModeState != OtherOptions::DIAGNOSTIC_MODE_DISABLED;
}

void Diagnostics::onProgramStart()
{
    SL_ASSERT(observers.empty());
    // A stored 0 becomes 2 here, and the next block then sees 2 and may set 0 again when Ctrl is
    // held. A stored 1 passes both blocks unchanged.
    if (theOtherOptions.diagnosticModeState == OtherOptions::DIAGNOSTIC_MODE_THIS_RUN) {
        theOtherOptions.diagnosticModeState = OtherOptions::DIAGNOSTIC_MODE_DISABLED;
        theOtherOptions.save();
    }
    if (theOtherOptions.diagnosticModeState == OtherOptions::DIAGNOSTIC_MODE_DISABLED) {
        const bool byCtrl = isCtrlKeyDown();
        if (byCtrl || isRequestedByEnvironment()) {
            theOtherOptions.diagnosticModeState = OtherOptions::DIAGNOSTIC_MODE_THIS_RUN;
            theOtherOptions.save();
            // With both Ctrl and the variable present, Ctrl counts and the question is asked
            // later.
            activatedByCtrl = byCtrl;
        }
    }
    if (isDiagnosticMode())
        Logging::info(Logging::getCategory("Diagnostics::onProgramStart"), L"Diagnostic Mode enabled");
}

void Diagnostics::setDiagnosticMode(int32_t mode)
{
    SL_ASSERT(mode >= OtherOptions::DIAGNOSTIC_MODE_THIS_RUN && mode <= OtherOptions::DIAGNOSTIC_MODE_DISABLED);
    theOtherOptions.diagnosticModeState = mode;
    theOtherOptions.save();
    Logging::info(Logging::getCategory("Diagnostics::setDiagnosticMode"),
                  isDiagnosticMode() ? L"Diagnostic Mode enabled" : L"Diagnostic Mode disabled");
    // A copy, so that an observer may leave while it is told.
    const std::vector<DiagnosticsObserver*> toTell = observers;
    // An observer added during this round is first told at the next change.
    for (DiagnosticsObserver* observer : toTell)
        observer->diagnosticModeChanged();
}

void Diagnostics::confirmCtrlActivation()
{
    if (!activatedByCtrl)
        return;
    // Cleared before the dialog opens, so a second call doesn't ask again.
    activatedByCtrl = false;
    Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(STR_CTRL_QUESTION), STR_WARNING,
                                          Utils::UI::MessageIcon::Exclamation);
    request.addButton(STR_YES);
    request.addButton(STR_NO);
    // "&Yes" changes nothing in the options: the mode stays at this run only, and the next start
    // turns it off.
    if (Utils::UI::MessageBoxService::run(request) != STR_YES)
        setDiagnosticMode(OtherOptions::DIAGNOSTIC_MODE_DISABLED);
}

void Diagnostics::addObserver(DiagnosticsObserver* observer)
{
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void Diagnostics::removeObserver(DiagnosticsObserver* observer)
{
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}
