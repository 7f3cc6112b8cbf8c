// The Help button of the image-command dialogs.
//
// Each dialog has a help context: the framework's number for a dialog, its
// resource id plus HELP_CONTEXT_BASE. The application's help call opens the
// help on a context; the shell installs it at start-up (setHelpCaller).
// Until one is installed the dialogs' Help buttons are disabled, so no
// button pretends to open help that is not there. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace DialogHelp {

constexpr uint32_t HELP_CONTEXT_BASE = 0x20000;

using HelpCaller = std::function<void(uint32_t contextId)>;

// Installs (or, with an empty function, removes) the application's help call.
void setHelpCaller(HelpCaller caller);

// The help context of the dialog with that resource id.
constexpr uint32_t contextOfDialog(uint32_t resourceId)
{
    return HELP_CONTEXT_BASE + resourceId;
}

// Opens help on the context; false when no help call is installed.
bool showHelp(uint32_t contextId);

// Adds OK (the default button), "&Cancel" and "Help" to the dialog's layout,
// right-aligned in that order; OK accepts, Cancel rejects and Help opens
// help on the context. Returns the OK button.
QPushButton* addOkCancelHelp(QDialog& dialog, QBoxLayout& layout, uint32_t helpContext);

} // namespace DialogHelp
