// The external editors as the user reaches them: the program's own
// start-up, the album page's context menu with its "External Editor"
// submenu, and F11 on a selected photo.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/CMainFrame.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A program of the user's that writes its arguments, one a line.
fs::path writeRecorder(const fs::path& path, const fs::path& record)
{
    fs::create_directories(path.parent_path());
    // The arguments go to a ".part" file that is renamed when complete. The test waits only for
    // the record to exist, so without the rename it could read a half-written one. The quotes
    // around the paths allow for spaces in them.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string()
                        << ".part\"\nmv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// Keeps every character, line breaks included. A file that cannot be opened reads as empty.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two recording scripts are registered as editors, each with its own record file, so the file that
// appears tells which editor was started. The menu part picks the one that is not the default, and
// F11 must start the default.
TEST(ExternalEditorsInTheProgram, TheContextMenuAndF11OpenThePhotoInTheUsersEditor)
{
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path home = std::getenv("HOME");
    // The spaces and quotes in the name test that the path reaches the editor as one unbroken
    // argument.
    const fs::path photo = ProgramRun::writePhoto(home / "Pictures" / "editors" / "a \"good\" photo.jpg", Qt::red);
    const fs::path menuRecord = home / "menu.txt";
    const fs::path keyRecord = home / "key.txt";
    const fs::path menuEditor = writeRecorder(home / "bin" / "Menu Editor", menuRecord);
    const fs::path keyEditor = writeRecorder(home / "bin" / "Key Editor", keyRecord);
    // The list of editors is one string with "|" between the paths.
    Preferences(L"/Choose Programs").put(L"Add", Utils::pathToText(menuEditor) + L"|" + Utils::pathToText(keyEditor));
    Preferences(L"/Choose Programs").put(L"Default", Utils::pathToText(keyEditor));

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            // However the checks end, the program ends.
            const std::shared_ptr<void> closeFrame(nullptr, [&](void*) { frame.close(); });
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            const int32_t root = Data::theDataManager.getRootSectionID();
            Data::Image image;
            Data::FileContents contents;
            Data::theDataManager.createImageFromFile(photo, image, contents);
            Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
            panel->refresh();
            ASSERT_EQ(panel->getItemCount(), 2) << "the title and the photo";
            panel->setFocus();
            // Item 0 is the title, so the photo is item 1.
            panel->setFocusedItem(1);
            panel->getItem(1)->setSelected(true);

            // The photo's menu, as the keyboard's menu key opens it.
            QPointer<QAction> chosen;
            // Becomes null by itself if the action is destroyed along with its menu, so the check
            // further down covers an entry that was not found as well as one that is gone.
            QStringList editors;
            auto* timer = new QTimer(&frame);
            timer->setInterval(10);
            // The menu is open only while sendEvent below is running, so it is read from a timer
            // started beforehand. Ticks before the menu appears do nothing, and the first that
            // finds it stops the timer.
            QObject::connect(timer, &QTimer::timeout, [&, timer] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr)
                    return;
                timer->stop();
                for (QAction* action : menu->actions()) {
                    // The submenu is recognised by its text from the string table, and entries
                    // without a submenu are passed over.
                    if (action->menu() == nullptr ||
                        action->text() != QString::fromStdWString(Utils::StringTable::load(6609)))
                        continue;
                    for (QAction* entry : action->menu()->actions()) {
                        editors << entry->text();
                        if (entry->text() == QStringLiteral("Menu Editor"))
                            chosen = entry;
                    }
                }
                // Closes the menu without choosing anything, which lets sendEvent return. The
                // entry is triggered only after that.
                menu->close();
            });
            timer->start();
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
            QApplication::sendEvent(panel->viewport(), &menuKey);
            ASSERT_FALSE(chosen.isNull()) << "no editor in the menu: " << editors.join(", ").toStdString();
            chosen->trigger();
            // The editor is a process of its own and may finish at any later time, so the test
            // waits for its record.
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return fs::exists(menuRecord); }));
            // The recorder writes one argument a line, so a single line proves a single argument.
            // Split at its spaces, the name would have given three lines.
            EXPECT_EQ(readFile(menuRecord), photo.string() + "\n");

            // F11 (the frame's shortcut; the offscreen platform delivers no
            // shortcut keys) starts the default editor.
            QAction* f11 = nullptr;
            for (QAction* action : frame.actions()) {
                if (action->shortcut() == QKeySequence(Qt::Key_F11))
                    f11 = action;
            }
            ASSERT_NE(f11, nullptr) << "F11 is no shortcut of the frame";
            // Works on the photo selected above, which must still be selected after the menu has
            // closed.
            f11->trigger();
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return fs::exists(keyRecord); }));
            EXPECT_EQ(readFile(keyRecord), photo.string() + "\n");
            checked = true;
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
