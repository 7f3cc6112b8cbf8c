/*
 * Takes the diagnostics item out of the Help menu unless diagnostic mode is on.
 */
#include "UI/HelpMenuDiagnostics.h"

#include "Diagnostics/Diagnostics.h"
#include "UI/Utils/CommandAction.h"

#include <QMenu>

namespace UI::HelpMenuDiagnostics {

void prepareHelpMenu(QMenu& helpMenu)
{
    if (Diagnostics::getInstance().isDiagnosticMode())
        return;
    // The list is a copy, so i + 1 still finds the following action after the item is removed.
    // removeAction does not delete, hence the separate delete.
    const QList<QAction*> actions = helpMenu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (Utils::UI::commandIdOf(actions[i]) != ID_DIAGNOSTICS)
            continue;
        helpMenu.removeAction(actions[i]);
        delete actions[i];
        if (i + 1 < actions.size() && actions[i + 1]->isSeparator()) {
            helpMenu.removeAction(actions[i + 1]);
            delete actions[i + 1];
        }
        return;
    }
}

} // namespace UI::HelpMenuDiagnostics
