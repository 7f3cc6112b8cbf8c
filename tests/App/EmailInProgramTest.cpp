// Share > Email... as the user reaches it in the program: two photos of the
// album page selected, the command sent through the routing, OK pressed in
// "Email Options", and the real xdg-email handing a mailto address to the
// mail program (MAILER, a script that records it).
#include "ProgramRun.h"
#include "Support/RecordingMailer.h"
#include "Support/TempDir.h"
#include "UI/CMainFrame.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A command that nothing answers for counts as disabled: the query returning false ends the
// expression before the state is read.
bool enabled(uint32_t id, QWidget* from)
{
    Utils::UI::CommandState state;
    return Utils::UI::queryCommandState(id, state, from) && state.enabled;
}

// The photos, the recording script and MAILER are set up before the program starts. The rest runs
// inside the program's event loop, and the file the script writes shows what the mail program was
// given.
TEST(EmailInTheProgram, TheSelectedPhotosReachTheMailProgramAttached)
{
    if (::access("/usr/bin/xdg-email", X_OK) != 0)
        GTEST_SKIP() << "xdg-email (xdg-utils) is not installed";
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path home = std::getenv("HOME");
    const fs::path photos = home / "Pictures" / "email";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);
    const fs::path mailto = home / "mailto.txt";
    const fs::path mailer = home / "mailer.sh";
    // The unnamed stream closes at the end of this statement, so the script is complete before it
    // is made executable and run. It records its first argument with no line break added, which
    // lets the address be parsed exactly as it was passed.
    std::ofstream(mailer) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << mailto.string() << "'\n";
    ::chmod(mailer.c_str(), 0755);
    ::setenv("MAILER", mailer.c_str(), 1);

    // Set only after the last check. A failed ASSERT merely leaves the lambda, so the EXPECT_TRUE
    // after the run also catches a lambda that stopped early or never ran.
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            ProgramRun::putOnRootPage(frame, {first, second});
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            // The title is item 0 and the photos are items 1 and 2, the indexes selected below.
            ASSERT_EQ(panel->getItemCount(), 3);
            panel->setFocus();
            panel->selectDrawers({panel->getItem(1), panel->getItem(2)});
            ASSERT_TRUE(enabled(657, panel));

            // OK in "Email Options" as soon as it shows.
            int okPressed = 0;
            // The command does not return while its dialog is open, so OK has to be pressed from a
            // timer that fires inside the dialog's own event loop. The timer must therefore be
            // running before the command is sent.
            QTimer dialogWatch;
            QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog->windowTitle() != QStringLiteral("Email Options"))
                    return;
                if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"))) {
                    ++okPressed;
                    QTest::mouseClick(ok, Qt::LeftButton);
                }
            });
            dialogWatch.start(20);
            ASSERT_TRUE(Utils::UI::routeCommand(657, panel));
            dialogWatch.stop();
            // 0 would mean that the dialog never came up, 2 that it came twice or stayed open
            // after a press.
            EXPECT_EQ(okPressed, 1);

            // There is no waiting here: the mail program must have written its file by the time
            // the command returns.
            ASSERT_TRUE(fs::exists(mailto)) << "the mail program was not started";
            const std::string address = Testing::readWholeFile(mailto);
            const auto fields = Testing::MailtoFields::parse(address);
            ASSERT_TRUE(fields) << address;
            EXPECT_EQ(fields->recipients, "");
            EXPECT_EQ(fields->field("subject"), "Photos from Orvanel Photo Album");
            // Exactly as written, its last line break too.
            EXPECT_EQ(fields->field("body"), "You have been sent 2 photos:\r\n1. first.jpg\r\n2. second.jpg\r\n\r\n"
                                             "Sent using Orvanel Photo Album.\r\n");
            const std::vector<std::string> attachments = fields->all("attach");
            ASSERT_EQ(attachments.size(), 2u);
            // A mail program may read the attachments long after it was started, so the files have
            // to outlive the command.
            for (const std::string& path : attachments)
                EXPECT_TRUE(fs::exists(path)) << path << " is gone after the command returned";
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    ::unsetenv("MAILER");
    EXPECT_TRUE(checked);
}

} // namespace
