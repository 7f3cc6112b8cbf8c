// "Web Album Options" on the offscreen platform: the three pages, the
// numbers held to their ranges, the controls that follow their check boxes,
// the nearest image size, the folder check, Apply and Cancel, and the FTP
// settings opened from the sheet.
#include "Support/FakeMessageBoxes.h"
#include "Support/KeyringSession.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Publishing/CFTPSettingsDlg.h"
#include "UI/Publishing/CWebAlbumDlg.h"
#include "UI/Utils/AcceleratedSpinBox.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPPasswords.h"
#include "WebAlbums/FTPSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using WebAlbums::CWebAlbumDlg;
using WebAlbums::WebAlbumOptions;

// Drives the web album sheet through its widgets and checks its pages, its messages and what it
// saves. run() loads the stored options and calls the static editInDialog(), which makes the sheet
// itself, so a queued callback picks it up as the active modal widget. SetUp() saves an existing
// temporary folder as the base directory, so OK has a usable folder unless a test types another.
// Afterwards stored() gives what was saved and `edited` what the caller got back. The last test
// also goes through the FTP settings dialog that the sheet opens.
template <typename T>
T* albumChild(QWidget& sheet, const char* name)
{
    T* widget = sheet.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class WebAlbumDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", Testing::KeyringSession::missingBusAddress().c_str(), 1);
        FTP::FTPPasswords::forgetHeld();
        WebAlbumOptions stored;
        // Loading before saving means that only the base directory is replaced; the other options
        // keep the values the tests expect, such as 30 thumbnails per page.
        stored.load();
        stored.baseDirectory = dir.path() / "Web Albums";
        fs::create_directories(stored.baseDirectory);
        stored.save();
    }

    static WebAlbumOptions stored()
    {
        // The options are loaded anew at each call, so a test can ask what is saved while the
        // sheet is still open.
        WebAlbumOptions options;
        options.load();
        return options;
    }

    // Shows the sheet on the stored options; `drive` gets it once shown.
    bool run(const std::function<void(CWebAlbumDlg&)>& drive)
    {
        WebAlbumOptions options = stored();
        // Set on the copy handed to the sheet and not saved by SetUp(). The sheet shows it as the
        // subfolder, and the disc test makes a link of the same name.
        options.albumFolderName = "Summer 2024";
        bool result = false;
        // The sheet does not exist yet, so the timer has no context object; it fires in the event
        // loop that editInDialog() starts below.
        QTimer::singleShot(0, [&] {
            auto* sheet = dynamic_cast<CWebAlbumDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            // The pages are laid out once the sheet has shown.
            QApplication::processEvents();
            sheet->adjustSize();
            drive(*sheet);
            // Without this, a callback that leaves the sheet open would keep editInDialog() from
            // returning. That happens when OK is refused, and also when an ASSERT inside `drive`
            // fails, since it only leaves the callback.
            if (sheet->isVisible())
                sheet->reject();
        });
        result = CWebAlbumDlg::editInDialog(options, nullptr);
        // Copied whatever the result was, so after a Cancel it holds the options as editInDialog()
        // left them.
        edited = options;
        return result;
    }

    static void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void type(QAbstractSpinBox* field, const QString& text)
    {
        // For a spin box selectAll() takes in the value but not a prefix or suffix, so typing
        // replaces just the number.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    static QPushButton* button(CWebAlbumDlg& sheet, QDialogButtonBox::StandardButton which)
    {
        return sheet.buttonBox()->button(which);
    }

    // Holds the base directory that SetUp() saves, and the files, links and discs that tests build
    // beside it.
    Testing::TempDir dir;
    // Collects the messages the sheet raises, in order, so tests can check their text and icon
    // after the sheet has closed.
    Testing::FakeMessageBoxes boxes;
    WebAlbumOptions edited;
};

TEST_F(WebAlbumDlgTest, ThePagesShowTheOptions)
{
    run([this](CWebAlbumDlg& sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Web Album Options");
        EXPECT_FALSE(sheet.isTreeViewMode());
        EXPECT_EQ(sheet.getPageCount(), 3);
        EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "nothing changed yet";
        EXPECT_EQ(albumChild<QLineEdit>(sheet, "folder")->text().toStdString(), (dir.path() / "Web Albums").string());
        EXPECT_EQ(albumChild<QLabel>(sheet, "subfolder")->text(), "Summer 2024");
        EXPECT_TRUE(albumChild<QCheckBox>(sheet, "openInBrowser")->isChecked());
        EXPECT_FALSE(albumChild<QCheckBox>(sheet, "uploadToFTP")->isChecked());
        Testing::saveScreenshot(sheet, QStringLiteral("CWebAlbumDlg-General"));
        // A failed ASSERT ends only this callback; run() then rejects the sheet and the test goes
        // on after it.
        ASSERT_TRUE(sheet.setActivePage(1));
        EXPECT_TRUE(albumChild<QCheckBox>(sheet, "splitIntoPages")->isChecked());
        EXPECT_EQ(albumChild<QSpinBox>(sheet, "thumbnailsPerPage")->value(), 30);
        auto* scheme = albumChild<QComboBox>(sheet, "colorScheme");
        // With the count settled first, index 3 below is known to be the last entry.
        ASSERT_EQ(scheme->count(), 4);
        EXPECT_EQ(scheme->itemText(0), "Gray");
        EXPECT_EQ(scheme->itemText(3), "Orange");
        Testing::saveScreenshot(sheet, QStringLiteral("CWebAlbumDlg-Appearance"));
        ASSERT_TRUE(sheet.setActivePage(2));
        EXPECT_EQ(albumChild<QSpinBox>(sheet, "thumbnailsPerRow")->value(), 3);
        EXPECT_EQ(albumChild<QComboBox>(sheet, "thumbnailSize")->currentText(), "240 x 240");
        EXPECT_EQ(albumChild<QComboBox>(sheet, "largeSize")->currentText(), "800 x 600");
        EXPECT_EQ(albumChild<QComboBox>(sheet, "largeSize")->count(), 4);
        Testing::saveScreenshot(sheet, QStringLiteral("CWebAlbumDlg-Images"));
        EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "showing a page changes nothing";
    });
}

TEST_F(WebAlbumDlgTest, NumbersAreHeldToTheirRangesAsTheyAreTyped)
{
    EXPECT_TRUE(run([](CWebAlbumDlg& sheet) {
        ASSERT_TRUE(sheet.setActivePage(1));
        auto* perPage = albumChild<QSpinBox>(sheet, "thumbnailsPerPage");
        type(perPage, "0");
        EXPECT_EQ(perPage->text(), "1");
        // The digits arrive one by one: 5, 50 and 500 are in range, and the last 0 makes 5000,
        // which is cut to 1000. The text is read while the field is still being edited, so the
        // limit cannot wait for OK.
        type(perPage, "5000");
        EXPECT_EQ(perPage->text(), "1000");
        EXPECT_TRUE(sheet.applyButton()->isEnabled());
        ASSERT_TRUE(sheet.setActivePage(2));
        auto* perRow = albumChild<QSpinBox>(sheet, "thumbnailsPerRow");
        // The 2 stands by itself, then 25 passes the limit and becomes 20.
        type(perRow, "25");
        EXPECT_EQ(perRow->text(), "20");
        button(sheet, QDialogButtonBox::Ok)->click();
    }));
    EXPECT_EQ(stored().layout.thumbnailsPerPage, 1000);
    EXPECT_EQ(stored().layout.thumbnailsPerRow, 20);
    // The same number has to reach the caller's options as well as the stored ones.
    EXPECT_EQ(edited.layout.thumbnailsPerRow, 20);
}

TEST_F(WebAlbumDlgTest, CheckBoxesEnableTheControlsTheyGovern)
{
    run([](CWebAlbumDlg& sheet) {
        ASSERT_TRUE(sheet.setActivePage(1));
        auto* split = albumChild<QCheckBox>(sheet, "splitIntoPages");
        // The box starts checked, so the first click turns splitting off and the second one turns
        // it back on.
        split->click();
        EXPECT_FALSE(albumChild<QLabel>(sheet, "perPageLabel")->isEnabled());
        EXPECT_FALSE(albumChild<QSpinBox>(sheet, "thumbnailsPerPage")->isEnabled());
        EXPECT_FALSE(albumChild<QCheckBox>(sheet, "placeSubalbumsFirst")->isEnabled());
        split->click();
        EXPECT_TRUE(albumChild<QCheckBox>(sheet, "placeSubalbumsFirst")->isEnabled());
        ASSERT_TRUE(sheet.setActivePage(2));
        albumChild<QCheckBox>(sheet, "includeLargeImages")->click();
        EXPECT_FALSE(albumChild<QComboBox>(sheet, "largeSize")->isEnabled());
        EXPECT_FALSE(albumChild<QComboBox>(sheet, "largeQuality")->isEnabled());
        // The thumbnail size does not hang on the large images and has to stay enabled.
        EXPECT_TRUE(albumChild<QComboBox>(sheet, "thumbnailSize")->isEnabled());
    });
}

TEST_F(WebAlbumDlgTest, AStoredSizeSelectsTheNearestEntryAndOkStoresIt)
{
    WebAlbumOptions options = stored();
    // 230 is not an entry of the list, and 240 is the nearest one. OK then stores the entry shown,
    // so 230 becomes 240 although nothing was chosen.
    options.layout.thumbnailOptions.maxSize = 230;
    options.save();
    EXPECT_TRUE(run([](CWebAlbumDlg& sheet) {
        ASSERT_TRUE(sheet.setActivePage(2));
        EXPECT_EQ(albumChild<QComboBox>(sheet, "thumbnailSize")->currentText(), "240 x 240");
        button(sheet, QDialogButtonBox::Ok)->click();
    }));
    EXPECT_EQ(stored().layout.thumbnailOptions.maxSize, 240);
}

TEST_F(WebAlbumDlgTest, AFolderThatCannotBeMadeKeepsThePage)
{
    // A plain file in the middle of the path: no folder can be made below it, so the second case
    // fails on the file system itself.
    dir.writeFile("a file", "x");
    for (const std::string& typed : {std::string("relative/albums"), (dir.path() / "a file" / "albums").string()}) {
        SCOPED_TRACE(typed);
        // Emptied for each path, because the count of two below belongs to one run: one message
        // for the refused page change and one for the refused OK.
        boxes.dialogs.clear();
        EXPECT_FALSE(run([&](CWebAlbumDlg& sheet) {
            type(albumChild<QLineEdit>(sheet, "folder"), QString::fromStdString(typed));
            // Leaving the page already runs the folder check, so the sheet must stay on page 0.
            EXPECT_FALSE(sheet.setActivePage(1));
            EXPECT_EQ(sheet.getActiveIndex(), 0);
            button(sheet, QDialogButtonBox::Ok)->click();
            EXPECT_TRUE(sheet.isVisible()) << "OK keeps the sheet open";
        }));
        ASSERT_EQ(boxes.dialogs.size(), 2u);
        // The message has to name the folder just as it was typed, also when it is relative.
        EXPECT_EQ(boxes.dialogs[0].text, Utils::formatted(Utils::StringTable::get(10036), Utils::fromUtf8(typed)));
        EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    }
    // Had the relative path been accepted, its folders would have appeared under the current
    // directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
    // A folder that does not exist yet is made.
    const fs::path fresh = dir.path() / "new" / "albums";
    // Both "new" and "albums" are missing at this point, so OK has to make more than one level.
    EXPECT_TRUE(run([&](CWebAlbumDlg& sheet) {
        type(albumChild<QLineEdit>(sheet, "folder"), QString::fromStdString(fresh.string()));
        button(sheet, QDialogButtonBox::Ok)->click();
    }));
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(stored().baseDirectory, fresh);
}

// A web album is never written into a disc saved as a folder: the disc, a
// folder inside it, a link into it, or a folder whose album folder is such a
// link are refused with why, the page kept and nothing made in the disc.
TEST_F(WebAlbumDlgTest, ADiscSavedAsAFolderIsNeverTheFolder)
{
    // The expected messages quote full paths, including the target of a link. Resolving the
    // temporary folder first keeps a link in its own path from making those texts differ.
    const fs::path top = fs::canonical(dir.path());
    const fs::path disc = top / "Backups" / "BK2";
    fs::create_directories(disc / "Albums");
    // BK2 holds just this file and the empty Albums folder, and the sheet is expected to take it
    // for a disc.
    dir.writeFile("Backups/BK2/Simulated Drive Info.txt", "a disc");
    fs::create_directory_symlink(disc / "Albums", top / "linkInBK2");
    fs::create_directories(top / "Sites");
    // The link bears the album folder name that run() sets. Sites itself lies outside the disc,
    // but an album written to its "Summer 2024" would land in Albums.
    fs::create_directory_symlink(disc / "Albums", top / "Sites" / "Summer 2024");
    // `said` is the beginning of the expected message and not all of it; the last row stops before
    // the target of the link.
    const struct {
        const char* what;
        fs::path folder;
        tstring said;
    } cases[] = {
        {"the disc", disc, L"The folder \"" + Utils::pathToText(disc) + L"\" is a disc saved as a folder"},
        {"a new folder inside it", disc / "Web",
         L"The folder \"" + Utils::pathToText(disc / "Web") + L"\" lies inside \"" + Utils::pathToText(disc) + L"\""},
        {"a link into it", top / "linkInBK2",
         L"The folder \"" + Utils::pathToText(top / "linkInBK2") + L"\" leads through a link to \"" +
             Utils::pathToText(disc / "Albums") + L"\", which lies inside \"" + Utils::pathToText(disc) + L"\""},
        {"an album folder that is a link into it", top / "Sites",
         L"The folder \"" + Utils::pathToText(top / "Sites" / "Summer 2024") + L"\" leads through a link to \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.dialogs.clear();
        EXPECT_FALSE(run([&](CWebAlbumDlg& sheet) {
            type(albumChild<QLineEdit>(sheet, "folder"), QString::fromStdString(c.folder.string()));
            button(sheet, QDialogButtonBox::Ok)->click();
            EXPECT_TRUE(sheet.isVisible()) << "OK keeps the sheet open";
        }));
        ASSERT_FALSE(boxes.dialogs.empty());
        // rfind() with position 0 can match only at the start, so a result of 0 means that the
        // message begins with the expected text.
        EXPECT_EQ(boxes.dialogs[0].text.rfind(c.said, 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
        // Checked after each case: Web would come from the second one, and an entry in Albums from
        // either link.
        EXPECT_FALSE(fs::exists(disc / "Web"));
        EXPECT_TRUE(fs::is_empty(disc / "Albums"));
    }
}

TEST_F(WebAlbumDlgTest, ApplySavesWithoutClosingAndCancelSavesNothingAfter)
{
    // The result is false although Apply saved, because the sheet was closed with Cancel.
    EXPECT_FALSE(run([](CWebAlbumDlg& sheet) {
        type(albumChild<QLineEdit>(sheet, "homeURL"), "http://example.org/");
        ASSERT_TRUE(sheet.applyButton()->isEnabled());
        sheet.applyButton()->click();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "nothing left to apply";
        EXPECT_EQ(stored().layout.homeURL, L"http://example.org/");
        // A text and a check box are both changed after Apply, so Cancel has two unsaved changes
        // to drop; the address applied before has to remain.
        type(albumChild<QLineEdit>(sheet, "homeURL"), "http://changed.example.org/");
        albumChild<QCheckBox>(sheet, "uploadToFTP")->click();
        button(sheet, QDialogButtonBox::Cancel)->click();
    }));
    EXPECT_EQ(stored().layout.homeURL, L"http://example.org/");
    EXPECT_FALSE(stored().uploadToFTP);
}

TEST_F(WebAlbumDlgTest, FtpSettingsSavedFromTheSheetSurviveItsCancel)
{
    EXPECT_FALSE(run([](CWebAlbumDlg& sheet) {
        // Queued before the click that opens the FTP dialog, since that click returns only when
        // the dialog has closed. By the time this runs, the FTP dialog has replaced the sheet as
        // the active modal widget.
        QTimer::singleShot(0, [] {
            auto* ftp = dynamic_cast<FTP::CFTPSettingsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(ftp, nullptr);
            // The folder name comes from the options the sheet was opened with, which shows that
            // the sheet passes it on.
            EXPECT_EQ(albumChild<QLabel>(*ftp, "subdirectory")->text(), "Summer 2024");
            type(albumChild<QLineEdit>(*ftp, "server"), "ftp.example.net");
            albumChild<QPushButton>(*ftp, "okButton")->click();
        });
        albumChild<QPushButton>(sheet, "ftpSettings")->click();
        button(sheet, QDialogButtonBox::Cancel)->click();
    }));
    // The FTP dialog's own OK has already saved the server, so the Cancel of the sheet around it
    // must not undo that.
    FTP::FTPSettings settings;
    settings.load();
    EXPECT_EQ(settings.server, L"ftp.example.net");
}

} // namespace
