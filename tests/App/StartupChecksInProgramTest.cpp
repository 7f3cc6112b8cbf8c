// The checks of the program's own start-up as the user meets them: a later
// start brings, in turn, the update notice, the automatic database backup,
// the backup reminder and the tip of the day; the first start brings the
// first-time wizard and then the tip, and checks nothing else.
#include "ProgramRun.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Support/LocalHttpServer.h"
#include "UI/AppStartup.h"
#include "UI/BackupReminder.h"
#include "UI/CMainFrame.h"
#include "UI/CUpdateAppDlg.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/CXHTMLTipOfTheDayDlg.h"
#include "HLFeatures/Backup/BackupOptions.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/VersionInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

// The update check compares the offered version with this one.
ORVANEL_VERSION_INFO("FileVersion=1.04.1023\0FileDescription=Orvanel Photo Album\0");

namespace {

namespace fs = std::filesystem;

// Names each dialog that comes up in front of the window and answers it as
// the user would; the tip of the day, which comes last, ends the run.
class DialogWatch {
public:
    explicit DialogWatch(CMainFrame& frame) : _frame(&frame)
    {
        _timer.setInterval(20);
        QObject::connect(&_timer, &QTimer::timeout, [this] { look(); });
        _timer.start();
    }
    std::vector<std::string> seen;
    // The reminder is answered with "Backup &Now" (else "&Later").
    bool backupNow = false;
    // The album choice the backup wizard came with.
    int wizardAlbumsCategory = -1;

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == _last)
            return;
        _last = modal;
        if (auto* notice = qobject_cast<UI::CUpdateAppDlg*>(modal)) {
            seen.push_back("update notice");
            notice->reject();
        } else if (auto* question = qobject_cast<Utils::UI::CErrorDialog*>(modal)) {
            const QString text = question->messageLabel()->text();
            const bool reminder = text.contains(QStringLiteral("backed up"));
            seen.push_back(text.contains(QStringLiteral("backup the database")) ? "backup failed"
                           : reminder                                          ? "backup reminder"
                                                                               : text.toStdString());
            if (reminder && backupNow)
                question->button(0)->click(); // "Backup &Now"
            else
                question->button(question->buttonCount() - 1)->click(); // "&Cancel", "&Later"
        } else if (auto* backup = qobject_cast<CBackupWizard*>(modal)) {
            seen.push_back("backup wizard");
            wizardAlbumsCategory = backup->getOptions().albums.albumsCategory;
            backup->reject();
        } else if (auto* wizard = qobject_cast<CFirstTimeWizard*>(modal)) {
            seen.push_back("first-time wizard");
            wizard->reject();
        } else if (auto* tip = qobject_cast<UI::Utils::CXHTMLTipOfTheDayDlg*>(modal)) {
            seen.push_back("tip of the day");
            tip->accept();
            QTimer::singleShot(0, _frame, [frame = _frame] {
                if (frame)
                    frame->close();
            });
        } else if (QString::fromLatin1(modal->metaObject()->className()).contains(QStringLiteral("Progress"))) {
            // The backup's progress window: it goes when the backup ends.
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen.push_back(modal->metaObject()->className());
            dialog->reject();
        }
    }

    QPointer<CMainFrame> _frame;
    QPointer<QWidget> _last;
    QTimer _timer;
};

// The update service offers a newer version.
class UpdateService {
public:
    UpdateService()
        : server([](const Testing::HttpRequestSeen&) {
              return Testing::HttpAnswer {200, "text/xml", {},
                                          "<version>99.99.9999</version><name>Orvanel 99</name>"
                                          "<url>https://orvanel.example/get</url><description>New</description>"};
          })
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::Update, Utils::fromUtf8(server.url("")));
        Preferences::root().node(L"Other Options").putBoolean(L"Check For Updates", true);
        Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", true);
    }
    Testing::LocalHttpServer server;
};

// The catalogue of an earlier start: one photo on the root section's page,
// backed up nowhere.
void catalogueOnePhotoNotBackedUp()
{
    const fs::path photo =
        ProgramRun::writePhoto(fs::path(std::getenv("HOME")) / "Pictures" / "earlier.jpg", Qt::red);
    Data::theDataManager.init(1);
    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.createImageFromFile(photo, image, contents);
    Data::theDataManager.addImageToSection(Data::theDataManager.getRootSectionID(), Data::CATEG_USED, image,
                                           Data::INVALID_ID);
    Data::theDataManager.shutdown();
}

TEST(StartupChecksInTheProgram, ALaterStartBringsTheNoticeTheBackupTheReminderAndTheTipInTurn)
{
    ProgramRun::prepareLaterStart();
    UpdateService service;
    // The automatic backup is due and fails: its folder would lie under a
    // file.
    const fs::path blocker = fs::path(std::getenv("HOME")) / "not-a-folder";
    std::ofstream(blocker) << "x";
    Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.put(L"Backup Database Folder", Utils::pathToText(blocker / "Backups"));
    backup.putBoolean(L"Auto Backup Database", true);
    backup.putBoolean(L"Show Backup Reminder", true);
    // The reminder counts the catalogue's images that are not backed up.
    backup.putInt(L"Reminder Threshold", 1);
    catalogueOnePhotoNotBackedUp();

    std::unique_ptr<DialogWatch> watch;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        // The catalogue made at this start set its backup time to now; as
        // if it were an old one, the backup is due.
        backup.putInt64(L"Last Database Backup Time", 0);
        watch = std::make_unique<DialogWatch>(frame);
    };
    ProgramRun::run(hooks);

    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->seen, (std::vector<std::string> {"update notice", "backup failed", "backup reminder",
                                                      "tip of the day"}));
    EXPECT_EQ(service.server.requests().size(), 1u);
    EXPECT_EQ(Preferences::root().node(L"Other Options").getInt(L"Next Startup Tip", 0), 2)
        << "the next start shows the tip after the one seen";
}

TEST(StartupChecksInTheProgram, BackupNowThenCancelKeepsTheStoredAlbumChoice)
{
    ProgramRun::prepareLaterStart();
    Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", true);
    Preferences(L"/Backup").putInt(L"Albums Category", ChooseAlbumsOptions::SELECTED_ALBUMS);
    Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.putBoolean(L"Show Backup Reminder", true);
    backup.putInt(L"Reminder Threshold", 1);
    catalogueOnePhotoNotBackedUp();

    std::unique_ptr<DialogWatch> watch;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        watch = std::make_unique<DialogWatch>(frame);
        watch->backupNow = true;
    };
    ProgramRun::run(hooks);

    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->seen, (std::vector<std::string> {"backup reminder", "backup wizard", "tip of the day"}));
    EXPECT_EQ(watch->wizardAlbumsCategory, ChooseAlbumsOptions::ALL_ALBUMS) << "Backup Now backs up every album";
    BackupOptions stored;
    stored.load();
    EXPECT_EQ(stored.albums.albumsCategory, ChooseAlbumsOptions::SELECTED_ALBUMS) << "Cancel stored the choice";
}

TEST(StartupChecksInTheProgram, AStartWithoutTheCatalogueSaysSoOnceTheWindowIsThere)
{
    ProgramRun::prepareLaterStart();
    Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", true);
    catalogueOnePhotoNotBackedUp();
    // Gone between two runs; its thumbnails stay in its folder.
    const fs::path catalogue = Data::theDataManager.getDatabasePath();
    ASSERT_TRUE(fs::exists(Data::theDataManager.getThumbnailsCachePath()));
    fs::remove(catalogue);

    std::unique_ptr<DialogWatch> watch;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) { watch = std::make_unique<DialogWatch>(frame); };
    ProgramRun::run(hooks);

    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(watch->seen.size(), 2u);
    EXPECT_EQ(watch->seen[0].rfind("The catalogue \"" + catalogue.string() + "\" is missing, although its folder", 0),
              0u)
        << watch->seen[0];
    EXPECT_EQ(watch->seen[1], "tip of the day");
    EXPECT_TRUE(fs::exists(catalogue));
}

TEST(StartupChecksInTheProgram, TheFirstStartBringsTheWizardThenTheTipAndChecksNothingElse)
{
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Preferences::root().node(L"Backup (Other)")
        .put(L"Backup Database Folder", Utils::pathToText(fs::path(std::getenv("HOME")) / "Backups"));
    UpdateService service;
    // Enough to remind on a later start.
    Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.putBoolean(L"Show Backup Reminder", true);
    backup.putInt(L"Reminder Threshold", 1);
    catalogueOnePhotoNotBackedUp();

    std::unique_ptr<DialogWatch> watch;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) { watch = std::make_unique<DialogWatch>(frame); };
    ProgramRun::run(hooks);

    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->seen, (std::vector<std::string> {"first-time wizard", "tip of the day"}));
    EXPECT_TRUE(service.server.requests().empty()) << "the first start looked for updates";
    EXPECT_FALSE(Preferences(L"/UI").getBoolean(L"Show First-Time Wizard", true));
}

// What a later start shows with one image not backed up and the reminder
// at the threshold.
std::vector<std::string> laterStartWithOneImageNotBackedUp(int threshold)
{
    ProgramRun::prepareLaterStart();
    Preferences::root().node(L"Other Options").putBoolean(L"Check For Updates", false);
    Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", true);
    Preferences backup = Preferences::root().node(L"Backup (Other)");
    backup.putBoolean(L"Auto Backup Database", false);
    backup.putBoolean(L"Show Backup Reminder", true);
    backup.putInt(L"Reminder Threshold", threshold);
    catalogueOnePhotoNotBackedUp();

    std::unique_ptr<DialogWatch> watch;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) { watch = std::make_unique<DialogWatch>(frame); };
    ProgramRun::run(hooks);
    return watch ? watch->seen : std::vector<std::string> {"no window"};
}

TEST(StartupChecksInTheProgram, TheReminderAsksWhenTheCatalogueReachesTheThreshold)
{
    EXPECT_EQ(laterStartWithOneImageNotBackedUp(1), (std::vector<std::string> {"backup reminder", "tip of the day"}));
}

TEST(StartupChecksInTheProgram, TheReminderStaysQuietOneBelowTheThreshold)
{
    EXPECT_EQ(laterStartWithOneImageNotBackedUp(2), std::vector<std::string> {"tip of the day"});
}

} // namespace
