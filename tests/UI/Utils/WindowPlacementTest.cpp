/*
 * Checks how a window's position and state are turned into text, read back and fitted to the
 * connected screens. A table feeds stored text, the requested show command and the screens into
 * the choice; the second test goes the full way round, first in memory and then through the
 * preferences with a real window.
 */
#include "UI/Utils/WindowPlacement.h"

#include "Utils/Preferences.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

const std::vector<QRect> ONE_SCREEN = {QRect(0, 0, 1920, 1050)};

TEST(WindowPlacement, TheChoiceFollowsTheStoredValueAndTheRequest)
{
    // In the stored text the second number is the show state and the last four are left, top,
    // right and bottom. So 100,100,900,700 gives a rectangle 800 wide and 600 high. Text with one
    // number too few counts as nothing stored.
    const struct {
        const wchar_t* stored;
        int requested;
        std::vector<QRect> screens;
        QRect normal;
        int show;
    } cases[] = {
        // Nothing stored: maximized, normal rectangle the work area less 50.
        {L"", 1, ONE_SCREEN, QRect(50, 50, 1820, 950), 3},
        {L"garbage", -1, ONE_SCREEN, QRect(50, 50, 1820, 950), 3},
        {L"0,1,-1,-1,-1,-1,10,20,30", 1, ONE_SCREEN, QRect(50, 50, 1820, 950), 3},
        // Stored normal window.
        {L"0,1,-1,-1,-1,-1,100,100,900,700", 1, ONE_SCREEN, QRect(100, 100, 800, 600), 1},
        // A minimized window that was maximized comes back maximized.
        {L"0,3,-1,-1,-1,-1,100,100,900,700", 5, ONE_SCREEN, QRect(100, 100, 800, 600), 3},
        // Stored "shown" becomes normal; a requested minimize comes back normal.
        {L"0,5,-1,-1,-1,-1,100,100,900,700", 1, ONE_SCREEN, QRect(100, 100, 800, 600), 1},
        {L"0,1,-1,-1,-1,-1,100,100,900,700", 7, ONE_SCREEN, QRect(100, 100, 800, 600), 1},
        // A rectangle on a screen that has gone lands on the connected one.
        {L"0,1,-1,-1,-1,-1,3000,100,3800,700", 1, ONE_SCREEN, QRect(0, 0, 800, 600), 1},
        {L"0,1,-1,-1,-1,-1,3000,100,3800,700", 1,
         {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1920, 1050)}, QRect(3000, 100, 800, 600), 1},
    };
    for (const auto& c : cases) {
        const auto choice = chooseWindowPlacement(c.stored, c.requested, c.screens);
        EXPECT_EQ(choice.normal, c.normal) << Utils::toUtf8(c.stored);
        EXPECT_EQ(choice.showCommand, c.show) << Utils::toUtf8(c.stored);
    }
}

TEST(WindowPlacement, SavingThenRestoringGivesTheSameRectangleAndState)
{
    const QRect normal(120, 80, 640, 480);
    // Both states must keep the same normal rectangle, so a maximized window can later return to
    // it.
    for (bool maximized : {false, true}) {
        const auto text = formatWindowPlacement(placementOfWindow(normal, maximized, false));
        const auto back = chooseWindowPlacement(text, 1, ONE_SCREEN);
        EXPECT_EQ(back.normal, normal);
        EXPECT_EQ(back.showCommand, maximized ? 3 : 1);
    }
    QWidget window;
    window.setGeometry(normal);
    window.show();
    saveWindowPlacement(&window);
    const auto stored = parseWindowPlacement(Preferences(L"/UI").get(L"WindowPos", L""));
    ASSERT_TRUE(stored.has_value());
    // Just the size is compared, since the window system may place the window elsewhere.
    EXPECT_EQ(stored->normal.size(), normal.size());
}

} // namespace
