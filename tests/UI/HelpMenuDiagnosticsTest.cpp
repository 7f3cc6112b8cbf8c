/*
 * Runs a freshly built Help menu through prepareHelpMenu under three diagnostic modes and compares
 * the entries that remain with an expected list. The mode is kept in the Diagnostics singleton, so
 * it is set before each menu is prepared and the singleton is released at the end.
 */
#include "UI/HelpMenuDiagnostics.h"

#include "Diagnostics/Diagnostics.h"
#include "UI/Utils/CommandAction.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {

// The Help menu as the main window builds it.
void fillHelpMenu(QMenu& menu)
{
    menu.addAction(new Utils::UI::CommandAction(57667, "&Help Topics", &menu));
    menu.addAction(new Utils::UI::CommandAction(40, "&Support", &menu));
    menu.addSeparator();
    menu.addAction(new Utils::UI::CommandAction(8500, "&Diagnostics...", &menu));
    menu.addSeparator();
    menu.addAction(new Utils::UI::CommandAction(57664, "&About Orvanel Photo Album...", &menu));
}

QStringList itemsOf(const QMenu& menu)
{
    QStringList items;
    // A separator becomes "-", so two in a row would show up as a mismatch in the list.
    for (const QAction* action : menu.actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
}

TEST(HelpMenuDiagnostics, TheItemIsThereOnlyInDiagnosticModeWithoutADoubledSeparator)
{
    struct Case {
        int mode;
        QStringList items;
    } cases[] = {
        {2, {"&Help Topics", "&Support", "-", "&About Orvanel Photo Album..."}},
        {0, {"&Help Topics", "&Support", "-", "&Diagnostics...", "-", "&About Orvanel Photo Album..."}},
        {1, {"&Help Topics", "&Support", "-", "&Diagnostics...", "-", "&About Orvanel Photo Album..."}},
    };
    Diagnostics::setCtrlKeyProbe([] { return false; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Diagnostics::getInstance().setDiagnosticMode(c.mode);
        // A new menu for each case: mode 2 leaves four of the six entries, too few for mode 0 to
        // start from.
        QMenu menu;
        fillHelpMenu(menu);
        UI::HelpMenuDiagnostics::prepareHelpMenu(menu);
        EXPECT_EQ(itemsOf(menu), c.items);
    }
    Diagnostics::releaseInstance();
    Diagnostics::setCtrlKeyProbe({});
}

} // namespace
