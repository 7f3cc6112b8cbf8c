// Share > Create Web Album as the user reaches it in the program: an album
// with a sub-album shown on the album page, the command sent through the
// routing, OK pressed in "Web Album Options", the progress window waited
// for in its finished state and closed; the album folder holds the pages,
// the style sheet, the sub-album and the photos, and with the upload ticked
// the local FTP server's album folder equals it.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Section.h"
#include "ProgramRun.h"
#include "Support/KeyringSession.h"
#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"
#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/CTreePropSheet.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "Utils/Preferences.h"
#include "WebAlbums/FTPPasswords.h"
#include "WebAlbums/FTPSettings.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;

// False both when the query fails and when the state it fills in is disabled; the && keeps the
// state from being read after a failed query.
bool webAlbumCommandEnabled(uint32_t id, QWidget* from)
{
    Utils::UI::CommandState state;
    return Utils::UI::queryCommandState(id, state, from) && state.enabled;
}

std::map<std::string, std::string> published(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "fileslist.dat" && name != "ftp_files.dat")
            files[fs::relative(entry.path(), folder).string()] = Testing::readWholeFile(entry.path());
    }
    return files;
}

TEST(WebAlbumInTheProgram, TheAlbumBecomesAWebAlbumAndIsUploaded)
{
    // The skip comes before the environment and the preferences are touched, so a machine without
    // the server leaves them as they were.
    Testing::LocalFtpServer& server = Testing::LocalFtpServer::shared(Testing::LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    setenv("DBUS_SESSION_BUS_ADDRESS", Testing::KeyringSession::missingBusAddress().c_str(), 1);
    ProgramRun::prepareLaterStart();
    Preferences(L"/UI").putInt(L"Last Section", 0);
    const fs::path home = std::getenv("HOME");
    const fs::path photos = home / "Pictures" / "web-album";
    // The order matters: the loop below puts index 2, the blue photo, into the sub-album and the
    // other two into the album itself.
    const std::vector<fs::path> files = {ProgramRun::writePhoto(photos / "red.jpg", Qt::red),
                                         ProgramRun::writePhoto(photos / "green.jpg", Qt::green),
                                         ProgramRun::writePhoto(photos / "blue.jpg", Qt::blue)};
    const fs::path albums = home / "Web Albums";
    {
        // Loading first keeps the other options at their stored values; only the three set here
        // are changed before saving. They are saved before the program runs, since the test never
        // sets them in the sheet but only presses OK.
        WebAlbums::WebAlbumOptions options;
        options.load();
        options.baseDirectory = albums;
        options.openInBrowser = false;
        options.uploadToFTP = true;
        fs::create_directories(albums);
        options.save();
        const Preferences ftp(L"/FTP");
        ftp.put(L"Server", L"127.0.0.1");
        ftp.putInt(L"Port", server.port());
        ftp.put(L"Username", Utils::fromUtf8(Testing::LocalFtpServer::USER));
        ftp.put(L"Base Directory", L"/in-program");
        ftp.putBoolean(L"Use TLS", false);
    }
    // The FTP base directory "/in-program" seen from the local disk, so the uploaded files can be
    // read without an FTP client.
    const fs::path remoteBase = server.root() / "in-program";

    // Set as the last step of the timer's function. An ASSERT in there returns from that function
    // alone, so the check after the run is what notices steps that were not reached.
    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            // The password of this run, as FTP Settings would hold it.
            FTP::FTPSettings settings;
            // Loading brings in the server, port and user name saved above, so the password is
            // held together with the settings it belongs to.
            settings.load();
            settings.password = Utils::fromUtf8(Testing::LocalFtpServer::PASSWORD);
            FTP::FTPPasswords::holdForThisRun(settings);

            const int32_t root = Data::theDataManager.getRootSectionID();
            // The parent is created first because the sub-album needs its ID. Both names carry
            // characters with a meaning in web pages: & has to be escaped in HTML and # starts a
            // fragment in a URL, while the folders checked below keep them unchanged.
            const int32_t album = Data::theDataManager.createSection(L"Trip & Co", root, Data::INVALID_ID)->getID();
            const int32_t day = Data::theDataManager.createSection(L"Day #2", album, Data::INVALID_ID)->getID();
            for (size_t i = 0; i < files.size(); ++i) {
                Data::Image image;
                Data::FileContents contents;
                Data::theDataManager.createImageFromFile(files[i], image, contents);
                Data::theDataManager.addImageToSection(i == 2 ? day : album, Data::CATEG_USED, image,
                                                       Data::INVALID_ID);
            }
            frame.mainController()->showSection(album, Data::CATEG_USED);
            auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS));
            ASSERT_NE(view, nullptr);
            AlbumContentsPanel* panel = view->getPanel();
            panel->refresh();
            panel->setFocus();
            // Asked from the same widget the command is later sent from, so a disabled command
            // fails here and not as a sheet that never appears.
            ASSERT_TRUE(webAlbumCommandEnabled(603, panel));

            // OK in the options sheet; Close in the finished window.
            int sheets = 0;
            bool finishedSeen = false;
            QTimer watch;
            // The windows run while routeCommand below has not yet returned, so they can only be
            // answered from a timer started beforehand. A tick with no modal window is harmless,
            // as the cast of a null pointer gives null.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* sheet = dynamic_cast<Utils::UI::TreePropSheet::CTreePropSheet*>(modal)) {
                    EXPECT_EQ(sheet->windowTitle(), "Web Album Options");
                    ++sheets;
                    QTest::mouseClick(sheet->buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
                    return;
                }
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    auto* progress = dynamic_cast<Utils::UI::CProgressDlg*>(window);
                    // The button is clicked only in the finished state; the same button cancels
                    // while the work is still going on. The text is read before the click, and a
                    // run that ended with another message is closed too, which lets routeCommand
                    // return and the expectation fail.
                    if (progress && progress->isVisible() && progress->isFinished()) {
                        finishedSeen = progress->lineText(0) == "Web Album created successfully.";
                        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
                    }
                }
            });
            watch.start(20);
            ASSERT_TRUE(Utils::UI::routeCommand(603, panel));
            watch.stop();
            EXPECT_EQ(sheets, 1);
            EXPECT_TRUE(finishedSeen);

            const fs::path folder = albums / "Trip & Co";
            for (const char* file : {"index.html", "common/style.css", "Day #2/index.html"})
                EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
            int images = 0;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                images += entry.path().extension() == ".jpg";
            // Three photos times two files each make 6; the walk is recursive, so the sub-album's
            // pair is counted as well.
            EXPECT_EQ(images, 6) << "a thumbnail and a large image of each photo";
            // Equal maps mean that no file is missing, additional or different on either side,
            // apart from the two skipped names.
            EXPECT_EQ(published(remoteBase / "Trip & Co"), published(folder));
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}

} // namespace
