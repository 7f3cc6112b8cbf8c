/*
 * Drives the options dialog through its widgets and checks what reaches the global option records,
 * the preferences, the disk and the message boxes. The fixture first gives the records known
 * values, since they are globals that outlive a test. A test then builds a dialog, shows it,
 * reaches a page with page(), edits it, and ends with accept() or reject(). Records are compared
 * after that closing call, because it decides whether edits are applied. Dialogs that follow one
 * another in a test share the records, so a later one starts from what an earlier one stored.
 */
#include "UI/CMainOptionsDlg.h"

#include "UI/CMainFrame.h"

#include "Data/SearchOptions.h"
#include "Images/ImageFileFormat.h"
#include "Options/FileOptions.h"
#include "Options/OtherOptions.h"
#include "Options/SettingsNotifier.h"
#include "Options/SlideshowOptions.h"
#include "Options/StandaloneBackupOptions.h"
#include "Options/ThumbOptions.h"
#include "Support/FakeDesktop.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/CFileAssociationsDlg.h"
#include "UI/CFileOptionsDlg.h"
#include "UI/COtherOptionsDlg.h"
#include "UI/CSlideshowOptionsDlg.h"
#include "UI/CStandaloneBackupOptionsDlg.h"
#include "UI/CThumbOptionsDlg.h"
#include "UI/ShellAssocManager.h"
#include "UI/Utils/AcceleratedSpinBox.h"
#include "Utils/Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Options::CMainOptionsDlg;

// The fallback of -1 is no page index, so a missing preference can't be mistaken for page 0.
int storedLastPage()
{
    return Preferences(L"/UI").getInt(L"Last Options Dialog Page", -1);
}

// Records with known values, as if loaded; no folder of the system is made.
class OptionsDialogTest : public testing::Test {
protected:
    // Five records are replaced whole before single fields are set, so nothing from an earlier
    // test survives in them. The values matter to the tests: the thumbnail size of 1 must differ
    // from the 2 picked later, and the restore folder is the value expected to remain after a
    // cancel or a failed OK.
    void SetUp() override
    {
        Options::theThumbOptions = {};
        Options::theThumbOptions.thumbnailSize = 1;
        Options::theFileOptions = {};
        Options::theFileOptions.defaultRestoreFolder = (dir / "Restored").wstring();
        Options::theSlideshowOptions = {};
        Options::theSlideshowOptions.fontSize = 20;
        Options::theSlideshowOptions.playDelay = 5;
        Options::theStandaloneBackupOptions = {};
        Options::theStandaloneBackupOptions.reminderThreshold = 100;
        Options::theStandaloneBackupOptions.backupDatabaseInterval = 7;
        Options::theStandaloneBackupOptions.backupDatabaseFolder = (dir / "Backup").wstring();
        Options::theOtherOptions = {};
        Options::theOtherOptions.textFontScaling = 100;
        // This record is not reset, just this field. The arrow test steps on from this 1000.
        Options::theSearchOptions.maxResults = 1000;
        // Comes last so that the notifier takes the values above as its baseline. Otherwise the
        // first OK in a test could report a change that the test didn't make.
        Options::theSettingsNotifier.notifySettingsChanged();
    }
    // The notifier remembers the values of its last notice: it is left at
    // the records' defaults for the tests that follow.
    void TearDown() override
    {
        Options::theThumbOptions.thumbnailSize = 1;
        Options::theOtherOptions.textFontScaling = 100;
        Options::theSettingsNotifier.notifySettingsChanged();
    }

    // Makes the page active before returning it, so the dialog's current page changes as a side
    // effect. The cast gives null when the index holds a page of another type; callers use the
    // result unchecked, so index and type must match.
    template <typename Page>
    Page* page(CMainOptionsDlg& dialog, int index)
    {
        dialog.setActivePage(index);
        return dynamic_cast<Page*>(dialog.getPage(index));
    }

    // Takes either a line edit or a widget that contains one, such as a spin box, whose inner edit
    // is then looked up. Selecting the old text first makes the typed keys replace it instead of
    // adding to it. Sending keys rather than setting the text lets the widget treat the input as a
    // user's.
    static void typeInto(QWidget* edit, const QString& text)
    {
        auto* line = qobject_cast<QLineEdit*>(edit);
        if (line == nullptr)
            line = edit->findChild<QLineEdit*>();
        line->selectAll();
        QTest::keyClicks(line, text);
    }

    // Constructed before SetUp() runs, which builds the folder paths from it.
    Testing::TempDir dir;
    // Belongs to one test's fixture object, so the counts checked in dialogs cover that test
    // alone.
    Testing::FakeMessageBoxes messages;
};

// There are seven pages, numbered from 0. A stored 4 opens the backup page, while a stored 9 lies
// past the end and falls back to page 0. A page requested before show() wins over the stored one.
TEST_F(OptionsDialogTest, OpensOnThePageShownLast)
{
    struct Case {
        int stored;
        // A value of -1 means that no page is requested and the stored one decides.
        int requested;
        int opened;
        int storedAfter;
    };
    const Case cases[] = {
        {4, -1, CMainOptionsDlg::BACKUP, 4},
        {9, -1, CMainOptionsDlg::THUMBNAILS, 0},
        {4, CMainOptionsDlg::SLIDESHOW, CMainOptionsDlg::SLIDESHOW, 4},
    };
    for (const auto& c : cases) {
        Preferences(L"/UI").putInt(L"Last Options Dialog Page", c.stored);
        CMainOptionsDlg dialog;
        if (c.requested >= 0)
            dialog.setActivePage(c.requested);
        dialog.show();
        EXPECT_EQ(dialog.getActiveIndex(), c.opened) << c.stored;
        // Read while the dialog is still open. The invalid 9 has already been replaced by 0, but
        // in the third row the stored 4 stays although the slideshow page is showing; closing the
        // dialog is what stores that page.
        EXPECT_EQ(storedLastPage(), c.storedAfter) << c.stored;
        dialog.reject();
        EXPECT_EQ(storedLastPage(), c.opened) << "Cancel stores the page shown";
    }
}

// Numbers outside the range end at its nearest limit: 200 becomes 140, a delay of 0 becomes 1 and
// 3601 becomes 3600. Text without a number gives 14 and 1. The records are not reset between rows,
// so the 14 shows that "abc" doesn't keep the 140 stored by the row before.
TEST_F(OptionsDialogTest, NumbersAreClampedToTheirRanges)
{
    struct Case {
        const char* fontSize;
        const char* delay;
        int storedFontSize;
        int storedDelay;
    };
    const Case cases[] = {{"200", "0", 140, 1}, {"abc", "xyz", 14, 1}, {"30", "3601", 30, 3600}};
    for (const auto& c : cases) {
        CMainOptionsDlg dialog;
        dialog.show();
        auto* slideshow = page<Options::CSlideshowOptionsDlg>(dialog, CMainOptionsDlg::SLIDESHOW);
        typeInto(slideshow->fontSizeBox(), c.fontSize);
        typeInto(slideshow->delayBox(), c.delay);
        dialog.accept();
        EXPECT_EQ(Options::theSlideshowOptions.fontSize, c.storedFontSize) << c.fontSize;
        EXPECT_EQ(Options::theSlideshowOptions.playDelay, c.storedDelay) << c.delay;
    }
}

// The held time is passed in as an argument, so no real waiting is needed. The pair 1999 ms and
// 2000 ms pins the first change of step exactly: the step goes from 1 to 10 at two full seconds,
// not before.
TEST_F(OptionsDialogTest, AHeldArrowStepsFasterAndFaster)
{
    using namespace std::chrono_literals;
    CMainOptionsDlg dialog;
    dialog.show();
    auto* backup = page<Options::CStandaloneBackupOptionsDlg>(dialog, CMainOptionsDlg::BACKUP);
    const std::pair<std::chrono::milliseconds, int> threshold[] = {{0ms, 1}, {1999ms, 1}, {2000ms, 10}, {5000ms, 100}};
    for (const auto& [held, step] : threshold)
        EXPECT_EQ(backup->thresholdBox()->stepAfter(held), step) << held.count();
    auto* other = page<Options::COtherOptionsDlg>(dialog, CMainOptionsDlg::OTHER);
    // This box has a coarser base step than the threshold box, and it also grows tenfold at two
    // seconds.
    EXPECT_EQ(other->maxResultsBox()->stepAfter(0ms), 100);
    EXPECT_EQ(other->maxResultsBox()->stepAfter(2000ms), 1000);
    // A single step without a held arrow uses the base step: 1000 + 100 = 1100.
    other->maxResultsBox()->stepBy(1);
    EXPECT_EQ(other->maxResultsBox()->value(), 1100);
}

TEST_F(OptionsDialogTest, ARestoreFolderThatCannotBeMadeKeepsTheDialogOpenOnItsPage)
{
    // A plain file stands where the typed path needs a directory, so creating the folder fails
    // whatever rights the user running the test has.
    dir.writeFile("a file", "x");
    CMainOptionsDlg dialog;
    dialog.show();
    auto* files = page<Options::CFileOptionsDlg>(dialog, CMainOptionsDlg::FILES);
    const QString folder = QString::fromStdString((dir / "a file" / "Restored").string());
    typeInto(files->restoreFolderEdit(), folder);
    // Leaves the files page before OK. Without this, finding that page active afterwards wouldn't
    // show that the dialog went back to it.
    dialog.setActivePage(CMainOptionsDlg::OTHER);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.getActiveIndex(), CMainOptionsDlg::FILES);
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(messages.dialogs.size(), 1u);
    EXPECT_EQ(messages.dialogs[0].text, L"Can't create folder \"" + folder.toStdWString() + L"\".");
    // The failed OK must leave the old folder in the record, not the one typed.
    EXPECT_EQ(Options::theFileOptions.defaultRestoreFolder, (dir / "Restored").wstring());
}

// Three dialogs run in turn: one cancelled with both folders typed, one accepted with automatic
// backup off, and one accepted with a new restore folder. The first two must create nothing, so
// the last starts with no "typed" directory.
TEST_F(OptionsDialogTest, FoldersAreMadeOnlyWhenOkAppliesTheirPage)
{
    // Both folders share the parent "typed", so one check for that parent covers them both.
    const auto typedRestore = dir / "typed" / "Restored";
    const auto typedBackup = dir / "typed" / "Backup";
    {
        CMainOptionsDlg dialog;
        dialog.show();
        typeInto(page<Options::CFileOptionsDlg>(dialog, CMainOptionsDlg::FILES)->restoreFolderEdit(),
                 QString::fromStdString(typedRestore.string()));
        auto* backup = page<Options::CStandaloneBackupOptionsDlg>(dialog, CMainOptionsDlg::BACKUP);
        backup->autoBackupBox()->setChecked(true);
        typeInto(backup->folderEdit(), QString::fromStdString(typedBackup.string()));
        // Moving on to a third page also shows that merely leaving an edited page creates no
        // folder.
        dialog.setActivePage(CMainOptionsDlg::THUMBNAILS);
        dialog.reject();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "typed"));
    EXPECT_EQ(Options::theFileOptions.defaultRestoreFolder, (dir / "Restored").wstring());

    // Automatic backup off: the text is stored as typed, nothing is made.
    {
        CMainOptionsDlg dialog;
        dialog.show();
        auto* backup = page<Options::CStandaloneBackupOptionsDlg>(dialog, CMainOptionsDlg::BACKUP);
        backup->autoBackupBox()->setChecked(false);
        EXPECT_FALSE(backup->folderEdit()->isEnabled());
        // The folder edit is disabled while the box is unchecked and would take no keys. The box
        // is therefore checked for the typing and unchecked again before OK.
        backup->autoBackupBox()->setChecked(true);
        typeInto(backup->folderEdit(), QString::fromStdString(typedBackup.string()));
        backup->autoBackupBox()->setChecked(false);
        dialog.accept();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "typed"));
    EXPECT_EQ(Options::theStandaloneBackupOptions.backupDatabaseFolder, typedBackup.wstring());
    EXPECT_FALSE(Options::theStandaloneBackupOptions.autoBackupDatabase);

    {
        CMainOptionsDlg dialog;
        dialog.show();
        typeInto(page<Options::CFileOptionsDlg>(dialog, CMainOptionsDlg::FILES)->restoreFolderEdit(),
                 QString::fromStdString(typedRestore.string()));
        dialog.accept();
    }
    // Neither "typed" nor "Restored" existed before this OK, so both levels had to be created.
    EXPECT_TRUE(std::filesystem::is_directory(typedRestore));
    EXPECT_EQ(Options::theFileOptions.defaultRestoreFolder, typedRestore.wstring());
}

TEST_F(OptionsDialogTest, ATextSizeNoItemHoldsIsKeptUntilTheUserPicksOne)
{
    // No item of the combo box stands for 150. The page still has to show some item, here "Large",
    // without letting OK write that item's value over the 150.
    Options::theOtherOptions.textFontScaling = 150;
    {
        CMainOptionsDlg dialog;
        dialog.show();
        auto* other = page<Options::COtherOptionsDlg>(dialog, CMainOptionsDlg::OTHER);
        EXPECT_EQ(other->textSizeCombo()->currentText(), "Large");
        dialog.accept();
    }
    EXPECT_EQ(Options::theOtherOptions.textFontScaling, 150);
    {
        CMainOptionsDlg dialog;
        dialog.show();
        auto* combo = page<Options::COtherOptionsDlg>(dialog, CMainOptionsDlg::OTHER)->textSizeCombo();
        combo->setFocus();
        // One key press moves to the item after the one shown. The result of 175 is that next
        // item's value, which proves that a real choice does replace the odd 150. This dialog
        // starts from 150 again because the first OK kept it.
        QTest::keyClick(combo, Qt::Key_Down);
        dialog.accept();
    }
    EXPECT_EQ(Options::theOtherOptions.textFontScaling, 175);
}

// Keeps the two flags of each notice in order of arrival, so a test can check both how many
// notices came and what they said.
class SizeObserver : public Options::SettingsNotifier::Observer {
public:
    void onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged) override
    {
        notices.emplace_back(thumbnailSizeChanged, textFontScalingChanged);
    }
    std::vector<std::pair<bool, bool>> notices;
};

TEST_F(OptionsDialogTest, ANewThumbnailSizeTellsTheNotifier)
{
    SizeObserver observer;
    // Registered after SetUp() has sent its own notice, so that one isn't counted.
    Options::theSettingsNotifier.addObserver(&observer);
    {
        CMainOptionsDlg dialog;
        dialog.show();
        page<Options::CThumbOptionsDlg>(dialog, CMainOptionsDlg::THUMBNAILS)->sizeCombo()->setCurrentIndex(2);
        dialog.accept();
    }
    // Done before the assertions: a failing ASSERT returns from the test at once, which would
    // leave the notifier with a pointer to a destroyed local object.
    Options::theSettingsNotifier.removeObserver(&observer);
    EXPECT_EQ(Options::theThumbOptions.thumbnailSize, 2);
    ASSERT_EQ(observer.notices.size(), 1u);
    // The size went from 1 to 2 while the text scaling stayed at 100, hence true and false.
    EXPECT_EQ(observer.notices[0], std::make_pair(true, false));
}

// The first dialog is accepted untouched and must leave the association file empty, although
// another viewer already claims JPEG and PNG. The second selects everything before OK. The outcome
// is then asked of a new ShellAssocManager instead of the page's own list, for the formats from
// FMT_JPEG up to the last.
TEST_F(OptionsDialogTest, SelectAllTakesOverEveryFormatAndOkWithoutChangesWritesNothing)
{
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        Testing::FakeDesktop::addOurEntry();
        Testing::FakeDesktop::addEntry("other-viewer.desktop", "Other", "true %f", "image/jpeg;image/png;");
        {
            CMainOptionsDlg dialog;
            dialog.show();
            auto* associations = page<Options::CFileAssociationsDlg>(dialog, CMainOptionsDlg::FILE_ASSOCIATIONS);
            EXPECT_EQ(associations->list()->topLevelItemCount(), 22);
            dialog.accept();
        }
        EXPECT_EQ(Testing::FakeDesktop::readMimeapps(), "");
        {
            CMainOptionsDlg dialog;
            dialog.show();
            auto* associations = page<Options::CFileAssociationsDlg>(dialog, CMainOptionsDlg::FILE_ASSOCIATIONS);
            associations->selectAllButton()->click();
            dialog.accept();
        }
        ShellAssocManager manager;
        for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format)
            EXPECT_TRUE(manager.isAssociated(format)) << format;
        EXPECT_TRUE(messages.dialogs.empty());
    });
}

// Unlike the test before, no entry of our own is added to the fake desktop. Checking one row and
// pressing OK must then give exactly one message that names the desktop file, and must write no
// association.
TEST_F(OptionsDialogTest, ATakeOverWithoutOurDesktopEntrySaysSo)
{
    IN_FRESH_PROCESS({
        Testing::FakeDesktop desktop;
        CMainOptionsDlg dialog;
        dialog.show();
        auto* associations = page<Options::CFileAssociationsDlg>(dialog, CMainOptionsDlg::FILE_ASSOCIATIONS);
        associations->list()->rowItem(0)->setCheckState(0, Qt::Checked);
        dialog.accept();
        ASSERT_EQ(messages.dialogs.size(), 1u);
        EXPECT_NE(messages.dialogs[0].text.find(L"OrvanelPhotoAlbum.desktop"), std::wstring::npos);
        EXPECT_EQ(Testing::FakeDesktop::readMimeapps(), "");
    });
}

TEST_F(OptionsDialogTest, TheMenusOptionsCommandOpensTheDialog)
{
    // Set before the frame is built, so that a backup folder read from the preferences lies in the
    // temporary directory.
    Preferences(L"/Backup (Other)").put(L"Backup Database Folder", (dir / "Backup").wstring());
    CMainFrame frame;
    Utils::UI::CommandState state;
    ASSERT_TRUE(frame.onUpdateCommand(251, state));
    EXPECT_TRUE(state.enabled);
    QString shown;
    // Has to be queued before the command runs, because a modal dialog holds up onCommand() until
    // it is closed. The timer fires inside the dialog's own event loop, notes the title and
    // rejects it, which lets the call return. If no dialog is active by then, the title stays
    // empty and the last check fails.
    QTimer::singleShot(0, &frame, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = dialog->windowTitle();
            dialog->reject();
        }
    });
    EXPECT_TRUE(frame.onCommand(251));
    EXPECT_EQ(shown, "Options");
}

TEST_F(OptionsDialogTest, EveryPageShows)
{
    // Used for the screenshot names and indexed by page number, so the order must follow the page
    // indexes. A new page needs a name here too, or the loop reads past the end of the array.
    const char* names[] = {"Thumbnails", "Files", "Slideshow", "Deleting", "Backup", "FileAssociations", "Other"};
    CMainOptionsDlg dialog;
    dialog.show();
    for (int index = 0; index < CMainOptionsDlg::PAGE_COUNT; ++index) {
        dialog.setActivePage(index);
        // Lets pending layout and paint events run, so the picture shows the page just selected.
        QApplication::processEvents();
        EXPECT_FALSE(Testing::isBlank(
            Testing::saveScreenshot(dialog, QStringLiteral("CMainOptionsDlg-%1").arg(QLatin1String(names[index])))));
    }
}

} // namespace

namespace {

// Every page speaks of this system's places: the trash, never another
// system's bin.
TEST_F(OptionsDialogTest, EveryPageSpeaksOfTheTrash)
{
    CMainOptionsDlg dialog;
    dialog.show();
    // Guards the check against passing for nothing: at least one button must carry the trash
    // wording exactly, including its mnemonic mark.
    bool trashNamed = false;
    for (int index = 0; index < CMainOptionsDlg::PAGE_COUNT; ++index) {
        dialog.setActivePage(index);
        // The base class covers push buttons, check boxes and radio buttons alike; the text of
        // plain labels is not looked at.
        for (const QAbstractButton* button : dialog.getPage(index)->findChildren<QAbstractButton*>()) {
            EXPECT_FALSE(button->text().contains(QStringLiteral("Recycle"))) << button->text().toStdString();
            trashNamed = trashNamed || button->text() == QStringLiteral("Move to &Trash");
        }
    }
    EXPECT_TRUE(trashNamed);
    dialog.reject();
}

} // namespace
