// What the user meets in the running program: F1 opens the help page of
// what has the keyboard (a pane, the slideshow), Help > Help Topics the
// contents; a folder named on the command line opens in the Files pane, and
// the next plain start shows the panes as they were.
#include "ProgramRun.h"
#include "Slideshow/SlideshowContentWnd.h"
#include "Support/FakeMessageBoxes.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/AppStartup.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FoldersView.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> texts(const std::vector<QUrl>& pages)
{
    std::vector<std::string> out;
    for (const QUrl& page : pages)
        out.push_back(page.toString().toStdString());
    return out;
}

QAction* frameShortcut(CMainFrame& frame, const QKeySequence& keys)
{
    for (QAction* action : frame.actions())
        if (action->shortcut() == keys)
            return action;
    return nullptr;
}

TEST(HelpInTheProgram, F1OpensThePageOfWhatHasTheKeyboard)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures" / "help";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::green);
    std::vector<QUrl> opened;
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            HelpManager::getInstance().setUrlOpener([&](const QUrl& page) {
                opened.push_back(page);
                return true;
            });
            ProgramRun::putOnRootPage(frame, {first, second});
            frame.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
            QAction* f1 = frameShortcut(frame, QKeySequence(Qt::Key_F1));
            ASSERT_NE(f1, nullptr);
            auto* page = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(page, nullptr);
            frame.OnTogglePane(CMainFrame::ID_VIEW_FILES);
            auto* files = dynamic_cast<FilesView*>(frame.pane(CMainFrame::FILES));
            ASSERT_NE(files, nullptr);
            const struct {
                QWidget* keyboard;
                const char* page;
            } cases[] = {
                {page->getPanel(), "qrc:/help/90.html"},                          // the album page
                {frame.pane(CMainFrame::ALBUMS_TREE), "qrc:/help/230.html"},       // the albums
                {frame.pane(CMainFrame::FOLDERS), "qrc:/help/250.html"},           // the folders
                {files, "qrc:/help/100.html"},                                      // the files
            };
            for (const auto& c : cases) {
                c.keyboard->setFocus();
                ASSERT_TRUE(ProgramRun::waitUntil([&] { return c.keyboard->isAncestorOf(QApplication::focusWidget()) ||
                                                              QApplication::focusWidget() == c.keyboard; }));
                opened.clear();
                f1->trigger();
                EXPECT_EQ(texts(opened), std::vector<std::string> {c.page});
            }

            // Help > Help Topics: the contents, wherever the keyboard is.
            Utils::UI::CommandAction* topics = nullptr;
            for (auto* action : frame.menuBar()->findChildren<Utils::UI::CommandAction*>())
                if (action->text() == QStringLiteral("&Help Topics"))
                    topics = action;
            ASSERT_NE(topics, nullptr);
            opened.clear();
            topics->trigger();
            EXPECT_EQ(texts(opened), std::vector<std::string> {"qrc:/help/index.html"});

            // F1 in the slideshow: its page; the slideshow stays, paused.
            AlbumContentsPanel* panel = page->getPanel();
            panel->selectDrawers({panel->getItem(1)});
            panel->setFocusedItem(1);
            ASSERT_TRUE(Utils::UI::routeCommand(664, panel));
            Slideshow::SlideshowViewer* viewer = Slideshow::theSlideshowViewer;
            ASSERT_TRUE(viewer && viewer->isVisible());
            // The slideshow has the keyboard, as it takes it when it shows.
            viewer->activateWindow();
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return QApplication::activeWindow() == viewer; }));
            opened.clear();
            QTest::keyClick(viewer->getContentWnd(), Qt::Key_F1);
            EXPECT_EQ(texts(opened), std::vector<std::string> {"qrc:/help/290.html"});
            EXPECT_TRUE(viewer->isVisible());
            EXPECT_FALSE(viewer->isPlaying());
            viewer->closeSlideshow();
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

// A start on a folder shows the Files pane alone, on that folder, and no
// slideshow; the next plain start shows the Albums again.
TEST(CommandLineInTheProgram, AFolderOpensInTheFilesPaneForThatRunOnly)
{
    ProgramRun::prepareLaterStart();
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "Holidays 2024";
    ProgramRun::writePhoto(folder / "beach.jpg", Qt::blue);
    ProgramRun::writePhoto(folder / "hills.jpg", Qt::darkGreen);
    const struct {
        std::vector<std::string> arguments;
        bool albums, files;
        bool onFolder; // the Files pane shows the folder
    } runs[] = {
        {{folder.string()}, false, true, true},
        {{}, true, false, false},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.arguments.empty() ? "a plain start" : r.arguments.front());
        bool checked = false;
        AppStartup::Hooks hooks;
        hooks.onShown = [&](CMainFrame& frame) {
            QTimer::singleShot(0, &frame, [&] {
                Testing::FakeMessageBoxes boxes;
                auto* folders = dynamic_cast<FoldersView*>(frame.pane(CMainFrame::FOLDERS));
                ASSERT_NE(folders, nullptr);
                // The folder comes with the start's first command.
                if (r.onFolder) {
                    EXPECT_TRUE(ProgramRun::waitUntil([&] { return folders->getCurrentFolder() == folder; }))
                        << folders->getCurrentFolder();
                }
                EXPECT_EQ(frame.isPaneVisible(CMainFrame::ID_VIEW_ALBUMS), r.albums);
                EXPECT_EQ(frame.isPaneVisible(CMainFrame::ID_VIEW_FILES), r.files);
                if (Slideshow::theSlideshowViewer->isVisible()) {
                    ADD_FAILURE() << "a slideshow shows";
                    Slideshow::theSlideshowViewer->closeSlideshow();
                }
                EXPECT_TRUE(boxes.dialogs.empty()) << "a message for a folder";
                checked = true;
                frame.close();
            });
        };
        ProgramRun::run(hooks, r.arguments);
        EXPECT_TRUE(checked);
    }
}

} // namespace
