/*
 * Drives the about box, the diagnostics dialog and the thumbnail size commands through their
 * controls or handlers and checks what comes out. Message boxes, opened links, help pages and the
 * reporter program are caught by recorders that the tests read afterwards. The URL handlers, the
 * key probe and the reporter program are set for the whole process, so the test or the fixture's
 * TearDown resets them. Stored settings are written or read back through Preferences.
 */
#include "UI/CAboutDlg.h"
#include "UI/CDiagnosticsDlg.h"
#include "UI/ThumbnailSizeCommands.h"

#include "Diagnostics/Diagnostics.h"
#include "Options/OtherOptions.h"
#include "Options/SettingsNotifier.h"
#include "Options/ThumbOptions.h"
#include "Support/Screenshot.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/StaticImageCtl.h"
#include "Utils/CrashHandler.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/VersionInfo.h"

#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>

// The about box has to show the number in this string: FileVersion=2.00.0417 is expected as
// "Version 2.00.0417" in its label.
ORVANEL_VERSION_INFO("FileVersion=2.00.0417\0");

// Receives the links that the desktop would open.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, through Qt's
    // meta-object system. It must stay a slot taking one QUrl, and a new name has to go into those
    // calls as well.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

using Utils::ServiceAddresses::Service;

TEST(CAboutDlg, ShowsTheProgramsVersionAndItsPicture)
{
    Utils::ServiceAddresses::set(Service::WebSite, L"https://www.orvanel.example/");
    UI::CAboutDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "About Orvanel Photo Album");
    EXPECT_EQ(dlg.versionLabel()->text(), "Orvanel Photo Album Version 2.00.0417");
    EXPECT_TRUE(dlg.versionLabel()->font().bold());
    EXPECT_EQ(dlg.linkButton()->text(), "https://www.orvanel.example/");
    EXPECT_EQ(dlg.linkButton()->toolTip(), "Go To The Orvanel Photo Album Website");
    EXPECT_FALSE(dlg.picture()->image().isNull());
    // Qt gives focus only within an active window. Where the platform activates none,
    // focusWidget() is null and the check lets that pass.
    EXPECT_TRUE(dlg.okButton()->hasFocus() || QApplication::focusWidget() == nullptr);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dlg)));
}

TEST(CAboutDlg, TheLinkOpensWebAddressesOnlyAndSaysWhenItCannot)
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // With a handler for ftp too, a link that the dialog wrongly let through would land in the
    // catcher instead of starting a program.
    QDesktopServices::setUrlHandler("ftp", &catcher, "open");
    // The rows are a web address, another scheme, a web scheme without a host, and no address.
    // Only the last has its own message, since there is nothing to try.
    struct Case {
        tstring address;
        bool opened;
        tstring message;
    } cases[] = {
        {L"https://www.orvanel.example/", true, L""},
        {L"ftp://files.orvanel.example/", false, L"Failed to display website."},
        {L"https://", false, L"Failed to display website."},
        {L"", false, L"The address of the Orvanel Photo Album website is not set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.address));
        // Made anew for each row, so that the count of dialogs, 0 or 1, belongs to this row alone.
        Testing::FakeMessageBoxes boxes;
        catcher.opened.clear();
        Utils::ServiceAddresses::set(Service::WebSite, c.address);
        UI::CAboutDlg dlg;
        dlg.OnHomepageClicked();
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(catcher.opened[0], QUrl(QString::fromStdWString(c.address)));
        }
        ASSERT_EQ(boxes.dialogs.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(boxes.dialogs[0].text, c.message);
            EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
        }
    }
    // Handlers stay registered per scheme for the whole process, so without this the links of
    // later tests would not go their normal way.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("ftp");
}

class CDiagnosticsDlgTest : public testing::Test {
protected:
    // A fixed answer keeps the mode independent of a Ctrl key that happens to be held down while
    // the tests run.
    void SetUp() override { Diagnostics::setCtrlKeyProbe([] { return false; }); }
    // TearDown also runs when an ASSERT has left the test body early, so none of these settings
    // reaches the next test.
    void TearDown() override
    {
        Diagnostics::releaseInstance();
        Diagnostics::setCtrlKeyProbe({});
        CrashHandler::setReporterProgram({});
    }
};

class ModeObserver : public Diagnostics::DiagnosticsObserver {
public:
    void diagnosticModeChanged() override { ++told; }
    int told = 0;
};

TEST_F(CDiagnosticsDlgTest, UpdateStoresTheChosenModeAndTellsTheObservers)
{
    // Written before this test first asks for the Diagnostics instance, so that the instance
    // starts with mode 1. The checked button below confirms it.
    Preferences(L"/Other Options").putInt(L"Diagnostic Mode State", 1);
    ModeObserver observer;
    Diagnostics::getInstance().addObserver(&observer);
    UI::CDiagnosticsDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.modeButton(1)->isChecked());
    EXPECT_TRUE(dlg.closeButton()->hasFocus() || QApplication::focusWidget() == nullptr);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dlg)));

    QTest::mouseClick(dlg.updateButton(), Qt::LeftButton); // unchanged, still told
    EXPECT_EQ(observer.told, 1);
    // Choosing a mode must not notify by itself: if this line and the click below both did, told
    // would be 3 and not 2.
    dlg.modeButton(2)->setChecked(true);
    QTest::mouseClick(dlg.updateButton(), Qt::LeftButton);
    EXPECT_EQ(observer.told, 2);
    EXPECT_EQ(Preferences(L"/Other Options").getInt(L"Diagnostic Mode State", -1), 2);
    EXPECT_TRUE(dlg.isVisible());
    // The observer is a local, while the Diagnostics instance lives on until TearDown, so it has
    // to be taken out before the test returns.
    Diagnostics::getInstance().removeObserver(&observer);
}

TEST_F(CDiagnosticsDlgTest, RunTrouvantHandsOverTheReportInDiagnosticMode)
{
    Testing::TempDir dir;
    const auto argsFile = dir / "args.txt";
    const auto reporter = dir / "reporter.sh";
    {
        std::ofstream script(reporter);
        // The script writes its arguments to args.txt, one per line, then appends the content of
        // each argument that names a file. The report's text is thus found whether it was passed
        // directly or as a path.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << argsFile.string() << "'\n"
               << "for a in \"$@\"; do [ -f \"$a\" ] && cat \"$a\" >> '" << argsFile.string() << "'; done\n";
    }
    // A new file has no execute permission. The block above closed it first, because Linux refuses
    // to run a file that is still open for writing.
    std::filesystem::permissions(reporter, std::filesystem::perms::owner_all);
    CrashHandler::setReporterProgram(reporter);
    Testing::FakeMessageBoxes boxes;
    UI::CDiagnosticsDlg dlg;
    dlg.OnRunTrouvant();
    EXPECT_TRUE(boxes.dialogs.empty());
    // The reporter runs on its own after the handler returns. The size is checked as well, since
    // the shell creates the file before echo writes into it.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(argsFile) && std::filesystem::file_size(argsFile) > 0, 5000);
    QTest::qWait(100); // the script's second line
    EXPECT_NE(Testing::readWholeFile(argsFile).find("Diagnostic"), std::string::npos)
        << Testing::readWholeFile(argsFile);

    // Nothing exists at this path, so the start must fail. No box was shown before, so the single
    // one expected below comes from this call.
    CrashHandler::setReporterProgram(dir / "no such program");
    dlg.OnRunTrouvant();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"We failed to run Trouvant.\nReinstall the application and try again.");
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
}

TEST_F(CDiagnosticsDlgTest, HelpOpensTheDialogsPage)
{
    Testing::TempDir help;
    std::ofstream(help / "8501.html") << "<html></html>";
    std::vector<QUrl> opened;
    HelpManager::getInstance().setHelpFolder(help.path());
    HelpManager::getInstance().setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    UI::CDiagnosticsDlg dlg;
    QTest::mouseClick(dlg.helpButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("8501.html"));
    // The opener refers to the local vector and the help folder is a temporary one, so the
    // instance must not outlive this test.
    HelpManager::releaseInstance();
}

class SizeObserver : public Options::SettingsNotifier::Observer {
public:
    void onSettingsChanged(bool sizeChanged, bool fontChanged) override
    {
        notices.push_back({sizeChanged, fontChanged});
        // Read while the notice is being delivered, because the wait cursor is expected only
        // during the change. The test checks afterwards that it is gone.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
    }
    std::vector<std::pair<bool, bool>> notices;
    bool waitCursor = false;
};

TEST(ThumbnailSizeCommands, LargeSetsTheSizeMovesTheMarkAndTellsThePanesOnce)
{
    Options::theThumbOptions.load();
    Options::theOtherOptions.load();
    SizeObserver observer;
    Options::theSettingsNotifier.addObserver(&observer);
    EXPECT_TRUE(UI::ThumbnailSizeCommands::isChecked(673));

    // Command 674 is stored as size 2. The one notice must say that the size changed and the font
    // did not.
    UI::ThumbnailSizeCommands::OnThumbnailSize(674);
    EXPECT_EQ(Preferences(L"/Thumbnails").getInt(L"Size", -1), 2);
    EXPECT_EQ(observer.notices, (std::vector<std::pair<bool, bool>> {{true, false}}));
    EXPECT_TRUE(observer.waitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    for (uint32_t id : {672u, 673u, 674u})
        EXPECT_EQ(UI::ThumbnailSizeCommands::isChecked(id), id == 674) << id;

    Options::theSettingsNotifier.removeObserver(&observer);
}

} // namespace

#include "ShellDialogsTest.moc"
