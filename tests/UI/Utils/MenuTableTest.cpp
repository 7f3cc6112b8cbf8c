/*
 * Checks the menu and toolbar tables, partly through the menus built from them and partly by
 * walking their raw rows. Asking for a drop effect blocks until its menu closes, so the test
 * queues its action first and lets it run while the menu is open. The other tests build a popup
 * and a menu bar by menu number, then check the rows for grouping, depth and capital letters.
 */
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/DropEffectMenu.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/ToolBarTable.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <set>

using namespace Utils::UI;

namespace {

// Runs `act` on the popup menu once it is open.
void whenMenuOpens(std::function<void(QMenu&)> act)
{
    // The timer fires once an event loop runs, which is the open menu's own, so this has to be
    // called before the blocking call. `act` is copied into the lambda because the parameter is
    // gone by then. Without an open popup the assertion leaves only the lambda, and `act` does not
    // run.
    QTimer::singleShot(0, [act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        act(*menu);
    });
}

// Finds the entry by the number in its data and gives null if there is none. An action without
// data counts as 0.
QAction* actionOf(QMenu& menu, uint32_t id)
{
    for (QAction* action : menu.actions())
        if (action->data().toUInt() == id)
            return action;
    return nullptr;
}

void choose(QMenu& menu, uint32_t id)
{
    menu.setActiveAction(actionOf(menu, id));
    QTest::keyClick(&menu, Qt::Key_Return);
}

} // namespace

TEST(DropEffectMenu, ChoiceSetsTheEffectAndTheDefaultFollowsIt)
{
    struct Case {
        uint32_t effectBefore;
        uint32_t expectedDefault;
        uint32_t chosen; // 0: Escape
        bool result;
        uint32_t effectAfter;
    } cases[] = {
        {DROP_EFFECT_MOVE, 178, 177, true, DROP_EFFECT_COPY},
        {DROP_EFFECT_COPY, 177, 178, true, DROP_EFFECT_MOVE},
        {0, 177, 179, false, 0},
        {DROP_EFFECT_MOVE, 178, 0, false, DROP_EFFECT_MOVE},
    };
    // The default follows the effect passed in: move gives 178, copy or 0 gives 177. Choosing 177
    // or 178 stores copy or move and returns true; 179 and Escape return false and leave the
    // effect as it was.
    for (const Case& c : cases) {
        uint32_t defaultSeen = 0;
        QStringList texts;
        whenMenuOpens([&](QMenu& menu) {
            defaultSeen = menu.defaultAction() ? menu.defaultAction()->data().toUInt() : 0;
            for (QAction* action : menu.actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (c.chosen)
                choose(menu, c.chosen);
            else
                QTest::keyClick(&menu, Qt::Key_Escape);
        });
        uint32_t effect = c.effectBefore;
        EXPECT_EQ(askDropEffect(effect, 100, 100), c.result);
        EXPECT_EQ(effect, c.effectAfter);
        EXPECT_EQ(defaultSeen, c.expectedDefault);
        EXPECT_EQ(texts, (QStringList{QStringLiteral("&Copy Here"), QStringLiteral("&Move Here"), QStringLiteral("-"),
                                      QStringLiteral("Cancel")}));
    }
}

TEST(MenuTable, PopupsHoldCommandActionsOfTheTable)
{
    EXPECT_TRUE(MenuTable::contains(174));
    EXPECT_FALSE(MenuTable::contains(175));
    QWidget owner;
    std::unique_ptr<QMenu> menu(MenuTable::createPopupMenu(174, 0, nullptr, &owner));
    ASSERT_TRUE(menu);
    std::vector<uint32_t> ids;
    for (QAction* action : menu->actions()) {
        // The separator has no command and yields 0, which is the third number expected below.
        ids.push_back(commandIdOf(action));
        if (auto* command = qobject_cast<CommandAction*>(action)) {
            EXPECT_EQ(command->owner(), &owner);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{177, 178, 0, 179}));
    // Menu 174 holds a single popup, so index 1 finds nothing, just as the unknown menu 175 does.
    EXPECT_EQ(MenuTable::createPopupMenu(174, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(MenuTable::createPopupMenu(175, 0, nullptr, nullptr), nullptr);

    QMenuBar bar;
    EXPECT_TRUE(MenuTable::fillMenuBar(bar, 174, nullptr));
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.actions().at(0)->menu()->actions().size(), 4);
    EXPECT_FALSE(MenuTable::fillMenuBar(bar, 175, nullptr));
}

// The tables are read by number: each menu's rows stay together (so one
// lookup finds all of them), a menu starts at depth 0 and goes down one
// level at a time.
TEST(MenuTable, RowsOfTheTablesAreWellFormed)
{
    size_t count = 0;
    const MenuTable::Row* rows = MenuTable::rows(count);
    std::set<uint32_t> finished;
    for (size_t i = 0; i < count; ++i) {
        const bool startsMenu = i == 0 || rows[i - 1].menuId != rows[i].menuId;
        if (startsMenu) {
            // The set holds each menu number from its first row on, so a number that comes back
            // later fails to insert: with 5, 5, 7, 5 the last row is reported.
            EXPECT_TRUE(finished.insert(rows[i].menuId).second) << "menu " << rows[i].menuId << " split";
            EXPECT_EQ(rows[i].depth, 0) << "menu " << rows[i].menuId;
            continue;
        }
        // Depth may fall by any amount but rise only by one: after a row at 1, a 2 is fine and a 3
        // is not.
        EXPECT_LE(rows[i].depth, rows[i - 1].depth + 1) << "menu " << rows[i].menuId << " row " << i;
    }
    const ToolBarTable::Row* bars = ToolBarTable::rows(count);
    for (size_t i = 1; i < count; ++i) {
        if (bars[i].toolBarId == bars[i - 1].toolBarId)
            continue;
        // Row i - 1 is already known to differ, so only the rows before it are searched for an
        // earlier block of this toolbar.
        for (size_t j = 0; j + 1 < i; ++j) {
            EXPECT_NE(bars[j].toolBarId, bars[i].toolBarId) << "toolbar " << bars[i].toolBarId << " split";
        }
    }
    std::vector<uint32_t> none;
    EXPECT_FALSE(ToolBarTable::buttons(0, none));
}

// Every menu item is written in title case: each word begins with a capital
// but the short joining words ("and", "to", "of" ...) inside a text; what
// stands in brackets is filled in when the menu opens.
TEST(MenuTable, EveryItemIsInTitleCase)
{
    static const std::set<std::wstring> joining = {L"a",  L"an", L"and", L"as", L"at",   L"by",   L"for", L"from",
                                                   L"in", L"of", L"on",  L"or", L"the", L"to", L"with", L"into"};
    size_t count = 0;
    const MenuTable::Row* rows = MenuTable::rows(count);
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].text == nullptr)
            continue;
        std::wstring text = rows[i].text;
        // Leaves only the words to check: "&Copy Here\tCtrl+C" becomes "Copy Here". If the tab or
        // bracket is absent, find() gives npos and the text stays whole.
        text = text.substr(0, text.find(L'\t'));
        text = text.substr(0, text.find(L'('));
        std::erase(text, L'&');
        bool first = true;
        size_t at = 0;
        while (at < text.size()) {
            if (!std::iswalpha(text[at])) {
                ++at;
                continue;
            }
            size_t end = at;
            // An apostrophe belongs to the word; otherwise "Don't" would leave a lone "t" that
            // fails the check.
            while (end < text.size() && (std::iswalpha(text[end]) || text[end] == L'\''))
                ++end;
            const std::wstring word = text.substr(at, end - at);
            // A joining word passes only after the first word: "Copy to Folder" is fine, "to
            // Folder" is not.
            EXPECT_TRUE(std::iswupper(word[0]) || (!first && joining.contains(word)))
                << "menu " << rows[i].menuId << ": \"" << QString::fromWCharArray(rows[i].text).toStdString() << "\"";
            first = false;
            at = end;
        }
    }
}
