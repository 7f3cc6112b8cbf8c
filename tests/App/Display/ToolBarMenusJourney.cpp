// The drop-down buttons of a pane's toolbar with the real pointer: the menu
// held the pointer while it was open, and once a choice closed it the
// button is drawn up again, not pressed or lit from before the choice.
#include "JourneySupport.h"

#include "Data/DataManager.h"
#include "UI/MainController.h"

#include <QMenu>
#include <QToolButton>

#include <chrono>

using namespace Testing;
using namespace std::chrono_literals;

namespace {

QToolButton* dropDownButton(CMainFrame& frame, const QString& text)
{
    for (QToolButton* button : frame.findChildren<QToolButton*>()) {
        if (button->menu() != nullptr && button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

TEST_F(OnTheDisplay, ADropDownButtonIsDrawnUpAgainAfterAChoiceFromItsMenu)
{
    const auto photos = writePhotos(home() / "Pictures" / "menus", "photo", 3);
    runJourney("DropDownButtons", [&](CMainFrame& frame, Journey& journey) {
        const int32_t album = makeAlbum(L"Menus", Data::theDataManager.getRootSectionID());
        catalogue(photos, album);
        frame.mainController()->showSection(album, Data::CATEG_USED);
        for (const char* name : {"Size", "Sort"}) {
            const QString text = QString::fromLatin1(name);
            QToolButton* button = dropDownButton(frame, text);
            ASSERT_NE(button, nullptr) << name;
            QMenu* menu = button->menu();
            const std::string what = name;
            // One run of xdotool: the menu's own loop holds the program
            // while it is open. It opens under the button.
            journey
                .user("choose the last item of " + what,
                      [=, &frame] {
                          QAction* last = menu->actions().constLast();
                          const QPoint item =
                              button->mapToGlobal(button->rect().bottomLeft()) + menu->actionGeometry(last).center();
                          const QPoint away = Pointer::at(frame, QPoint(frame.width() / 2, frame.height() / 2));
                          return Pointer::click(Pointer::at(*button, button->rect().center()))
                                 + QStringList{QStringLiteral("sleep"), QStringLiteral("1")} + Pointer::click(item)
                                 + QStringList{QStringLiteral("sleep"), QStringLiteral("0.5"),
                                               QStringLiteral("mousemove"), QString::number(away.x()),
                                               QString::number(away.y())};
                      })
                .waitUntil("the menu is gone", [=] { return !menu->isVisible(); })
                .idle(300ms)
                .step(what + " is drawn up",
                      [=] {
                          EXPECT_FALSE(button->underMouse()) << what << " is still lit";
                          EXPECT_FALSE(button->isDown()) << what << " is still pressed";
                      })
                .screenshot("after-" + what);
        }
    });
}

} // namespace
