// The buttons of the image-command dialogs and the help context of each.
//
// A dialog's help context is the framework's number for a dialog: its
// resource id plus HELP_CONTEXT_BASE. Help opens it through HelpManager.
#pragma once

#include <cstdint>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace DialogHelp {

constexpr uint32_t HELP_CONTEXT_BASE = 0x20000;

// The help context of the dialog with that resource id.
constexpr uint32_t contextOfDialog(uint32_t resourceId)
{
    return HELP_CONTEXT_BASE + resourceId;
}

// Adds OK (the default button), "&Cancel" and "Help" to the dialog's layout,
// right-aligned in that order; OK accepts, Cancel rejects and Help opens
// help on the context. Returns the OK button.
QPushButton* addOkCancelHelp(QDialog& dialog, QBoxLayout& layout, uint32_t helpContext);

} // namespace DialogHelp
