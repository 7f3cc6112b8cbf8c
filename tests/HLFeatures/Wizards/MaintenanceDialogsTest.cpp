// The media library, the media description, the database summary and the
// two find wizards over a real catalogue with real picture files and media
// of every kind: what they show, how the list sorts, and what each button
// changes (and, after No, does not).
#include "ImageCatalogueFixture.h"

#include "Data/Drive.h"
#include "Data/Section.h"
#include "HLFeatures/FindFilesOptions.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"
#include "HLFeatures/Wizards/CFindFilesWizard.h"
#include "HLFeatures/Wizards/CMediaDescriptionDlg.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "Support/Screenshot.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Data::theMediasManager;
using Testing::ImageCatalogueTest;

// Button ids as the message boxes report them. The delete test queues them as answers and also
// compares them with the buttons that were offered.
constexpr uint32_t YES = 210, NO = 211;

// Reduces a comparison result to -1, 0 or 1, so that a test can check its direction whatever its
// size: 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Four media with different traits: the disk holds two files, the stick one, and the share and the
// disc none. The expected orders and counts below rest on exactly this set, so a change here moves
// them.
class MediaLibraryTest : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the folders and the catalogue helpers used
        // below belong to it.
        ImageCatalogueTest::SetUp();
        // Two photos on the fixed disk, one on the stick.
        addImage({writePicture(disk() / "a.jpg")});
        addImage({writePicture(disk() / "b.jpg")});
        plugStick();
        // The stick is marked as connected by hand. The share and the disc get no such call, so
        // they sort behind it in the status column.
        theMediasManager.setConnected(stickID, true);
        stickImage = addImage({writePicture(stick() / "s.jpg")});
        // Serial number 0 and the earlier date give the share a known place against the disc: 0 is
        // below 0x1234ABCD, and 1000 is below 2000.
        share = addMedia(Data::Drive::DRIVE_REMOTE, L"/aaa/share/", L"", 0, 1000);
        disc = addMedia(Data::Drive::DRIVE_CDROM, L"/dev/sr0", L"HOLIDAY_2024", 0x1234ABCDu, 2000);
        // What the library shows stays as set up here.
        theMediasManager.suppressRefreshing(true);
    }
    void TearDown() override
    {
        // The manager is not a member of this fixture, so a suppression left on could reach into
        // the next test.
        theMediasManager.suppressRefreshing(false);
        ImageCatalogueTest::TearDown();
    }
    // Adds a medium in two steps and returns its id. The second step puts a fixed date on the
    // record, so sorting by date does not depend on when the test runs.
    int32_t addMedia(uint32_t driveType, const tstring& root, const tstring& label, uint32_t serial,
                     int64_t dateAdded)
    {
        Data::Media media;
        media.driveType = driveType;
        media.rootPath = root;
        media.volumeLabel = label;
        media.serialNumber = serial;
        const int32_t id = theMediasManager.addMedia(media);
        // Reading the record back first means that the update writes what the manager has stored,
        // id included, with nothing but the date changed.
        theMediasManager.getMedia(id, media);
        media.dateAdded = dateAdded;
        theMediasManager.updateMedia(media, false);
        return id;
    }
    // Shows the dialog and lets pending events run before a test reads its list. The ASSERT leaves
    // this helper alone, so after a failure the calling test still goes on.
    void open(CMediaLibraryDlg& dialog)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
    }
    // Reads the media ids from the rows, top to bottom, as they stand after sorting. This lets a
    // test compare the whole order in one step.
    static std::vector<int32_t> rowOrder(CMediaLibraryDlg& dialog)
    {
        std::vector<int32_t> ids;
        for (int row = 0; row < dialog.list()->topLevelItemCount(); ++row)
            ids.push_back(int32_t(dialog.list()->rowItem(row)->itemData()));
        return ids;
    }
    // The medium must have a row: the result of findItem() is used unchecked, and it is null for a
    // medium that has been deleted from the list.
    static QString cell(CMediaLibraryDlg& dialog, int32_t mediaID, int column)
    {
        return dialog.list()->findItem(uint32_t(mediaID))->text(column);
    }

    // Ids filled by SetUp(). The first two are media, whereas stickImage is an image id and must
    // not be passed where a medium is wanted.
    int32_t share = Data::INVALID_ID;
    int32_t disc = Data::INVALID_ID;
    int32_t stickImage = Data::INVALID_ID;
};

TEST_F(MediaLibraryTest, TheListSortsByStatusThenDriveTypeAndComparesEachColumn)
{
    CMediaLibraryDlg dialog;
    open(dialog);
    // Status decides first, which puts the disk and the stick on top. Drive type then orders each
    // pair: fixed before removable, and network before CD.
    EXPECT_EQ(rowOrder(dialog), (std::vector<int32_t>{diskID, stickID, share, disc}));
    EXPECT_EQ(cell(dialog, diskID, CMediaLibraryDlg::COL_STATUS), QStringLiteral("Connected"));
    EXPECT_EQ(cell(dialog, share, CMediaLibraryDlg::COL_STATUS), QString());
    EXPECT_EQ(cell(dialog, disc, CMediaLibraryDlg::COL_DRIVE), QStringLiteral("/dev/sr0"))
        << "a disc known by its drive's device";
    EXPECT_EQ(cell(dialog, disc, CMediaLibraryDlg::COL_DRIVE_TYPE), QStringLiteral("CD Drive"));
    EXPECT_EQ(cell(dialog, share, CMediaLibraryDlg::COL_DRIVE_TYPE), QStringLiteral("Network Drive"));
    // The serial number appears as two groups of four hex digits, so 0x1234ABCD reads 1234-ABCD.
    // Zero counts as no serial number and leaves the cell empty.
    EXPECT_EQ(cell(dialog, disc, CMediaLibraryDlg::COL_SERIAL_NUMBER), QStringLiteral("1234-ABCD"));
    EXPECT_EQ(cell(dialog, share, CMediaLibraryDlg::COL_SERIAL_NUMBER), QString()) << "serial number 0";
    EXPECT_EQ(cell(dialog, diskID, CMediaLibraryDlg::COL_NUM_FILES), QStringLiteral("2"));
    EXPECT_EQ(cell(dialog, stickID, CMediaLibraryDlg::COL_NUM_FILES), QStringLiteral("1"));
    EXPECT_EQ(cell(dialog, disc, CMediaLibraryDlg::COL_NUM_FILES), QStringLiteral("0"));

    // Each case asks how a compares with b in one column. An expected -1 puts a first, 1 puts b
    // first, and 0 means equal, as when the disc is compared with itself.
    const struct {
        int32_t a, b;
        int column;
        int expected;
    } cases[] = {
        {diskID, share, CMediaLibraryDlg::COL_STATUS, -1},          // connected first
        {share, stickID, CMediaLibraryDlg::COL_DRIVE, 1},           // a network share after a local root
        {disc, stickID, CMediaLibraryDlg::COL_DRIVE, -1},           // then by root
        {diskID, stickID, CMediaLibraryDlg::COL_DRIVE_TYPE, -1},    // fixed before removable
        {stickID, share, CMediaLibraryDlg::COL_DRIVE_TYPE, -1},     // removable before network
        {share, disc, CMediaLibraryDlg::COL_DRIVE_TYPE, -1},        // network before CD
        {disc, share, CMediaLibraryDlg::COL_VOLUME_LABEL, 1},
        {share, disc, CMediaLibraryDlg::COL_SERIAL_NUMBER, -1},     // 0 lowest
        {diskID, stickID, CMediaLibraryDlg::COL_NUM_FILES, 1},
        {stickID, disc, CMediaLibraryDlg::COL_USED_SPACE, 1},
        {share, disc, CMediaLibraryDlg::COL_DATE_ADDED, -1},
        {disc, disc, CMediaLibraryDlg::COL_DRIVE, 0},
    };
    for (const auto& c : cases) {
        // Just the direction is compared, so the dialog may return any positive or negative
        // number.
        EXPECT_EQ(sign(dialog.compareItems(uint32_t(c.a), uint32_t(c.b), c.column)), c.expected)
            << c.a << " " << c.b << " column " << c.column;
    }
    // A column number outside the known ones has to raise an assertion, not pass as some order.
    EXPECT_THROW(dialog.compareItems(uint32_t(share), uint32_t(disc), 9), Utils::Exceptions::AssertException);
    // File count and used space start with the largest value on top. The other sort keys start
    // ascending.
    for (const auto& key : dialog.list()->getSortOrder()) {
        const bool descending = key.column == CMediaLibraryDlg::COL_NUM_FILES
                             || key.column == CMediaLibraryDlg::COL_USED_SPACE;
        EXPECT_EQ(key.defaultAscending, !descending) << key.column;
    }
    // This dialog was opened without a medium to select, so Delete has nothing to act on.
    EXPECT_FALSE(dialog.deleteButton()->isEnabled()) << "nothing selected";
    Testing::saveScreenshot(dialog, QStringLiteral("CMediaLibraryDlg"));
}

TEST_F(MediaLibraryTest, AGivenMediumIsSelectedInBoldAndItsDescriptionChanges)
{
    CMediaLibraryDlg dialog;
    // The medium is named before the dialog is shown, and the selection is checked once it is
    // open.
    dialog.setMediaToSelect(stickID);
    open(dialog);
    EXPECT_EQ(dialog.selectedMedia(), stickID);
    EXPECT_TRUE(dialog.list()->isItemBold(uint32_t(stickID)));
    EXPECT_FALSE(dialog.list()->isItemBold(uint32_t(diskID)));
    EXPECT_TRUE(dialog.changeDescriptionButton()->isEnabled());

    // The second, empty text checks that a description can be removed again, not just replaced.
    for (const tstring& text : {tstring(L"Holiday stick"), tstring()}) {
        // Stands in for the modal description dialog. It changes the text through the reference,
        // and returning true counts as OK.
        dialog.editDescription = [&](tstring& description) {
            description = text;
            return true;
        };
        dialog.changeDescriptionButton()->click();
        Data::Media stored;
        theMediasManager.getMedia(stickID, stored);
        EXPECT_EQ(stored.description, text);
        EXPECT_EQ(cell(dialog, stickID, CMediaLibraryDlg::COL_DESCRIPTION), QString::fromStdWString(text));
        // The text has to reach the database as well as the manager and the list. COALESCE lets
        // the empty description match whether it is stored as NULL or as an empty string.
        EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Medias WHERE media_id=%d AND "
                                            L"COALESCE(description, '')='%s'",
                                            stickID, text)),
                  1);
    }
    // Cancelled: nothing changes.
    dialog.editDescription = [](tstring& description) {
        // The hook changes the text before it reports Cancel, so this also proves that the dialog
        // drops the edited text. The cell must stay empty, as the second pass of the loop left it.
        description = L"never";
        return false;
    };
    dialog.changeDescriptionButton()->click();
    EXPECT_EQ(cell(dialog, stickID, CMediaLibraryDlg::COL_DESCRIPTION), QString());
}

TEST_F(MediaLibraryTest, DeleteForgetsTheMediumAndItsFilesOnlyAfterYes)
{
    CMediaLibraryDlg dialog;
    dialog.setMediaToSelect(stickID);
    open(dialog);
    // The answer is queued before the click, because the question is asked and answered while the
    // click is being handled.
    boxes.answers = {NO};
    dialog.deleteButton()->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, Utils::StringTable::load(6414));
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{YES, NO}));
    EXPECT_TRUE(theMediasManager.mediaExists(stickID));
    // After No, the image on the stick still has its single file.
    EXPECT_EQ(filesOf(stickImage).begin()->second.size(), 1u);

    boxes.answers = {YES};
    // The same button is used again, which also shows that No left the stick selected and Delete
    // enabled.
    dialog.deleteButton()->click();
    EXPECT_FALSE(theMediasManager.mediaExists(stickID));
    EXPECT_EQ(dialog.list()->findItem(uint32_t(stickID)), nullptr);
    EXPECT_TRUE(filesOf(stickImage).begin()->second.empty()) << "the catalogue forgot its files";
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Files WHERE media_id=%d", stickID)), 0);
    // The image itself outlives its file. It stays in the catalogue but has no active file any
    // more.
    EXPECT_EQ(image(stickImage).activeFileID, Data::INVALID_ID);
    // The remaining rows keep their order: share and disc move up by one.
    EXPECT_EQ(rowOrder(dialog), (std::vector<int32_t>{diskID, share, disc}));
    // Pending events run first, so that a selection made late by the list would be seen by the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.selectedMedia(), Data::INVALID_ID) << "no other medium is chosen for the next Delete";
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
}

// The lock does not grey out the button: a click on a disabled button would do nothing, but here
// it brings up a message. No answer is queued, since the box tells and does not ask.
TEST_F(MediaLibraryTest, WhileImageModeHoldsAnImageNothingIsDeleted)
{
    CMediaLibraryDlg dialog;
    dialog.setMediaToSelect(diskID);
    dialog.setDeletionLocked(true);
    open(dialog);
    dialog.deleteButton()->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, Utils::StringTable::load(6415));
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_TRUE(theMediasManager.mediaExists(diskID));
}

TEST_F(MediaLibraryTest, TheDescriptionDialogKeepsAtMost255Characters)
{
    CMediaDescriptionDlg dialog;
    // The limit holds for text set by the program: 300 characters are cut to 255.
    dialog.setDescription(tstring(300, L'x'));
    EXPECT_EQ(dialog.getDescription().size(), 255u);
    // The field is full at this point and would take no further keys, so it is emptied first. Of
    // the 260 typed characters the last five are then refused.
    dialog.descriptionEdit()->clear();
    QTest::keyClicks(dialog.descriptionEdit(), QString(260, QLatin1Char('y')));
    EXPECT_EQ(dialog.getDescription(), tstring(255, L'y'));
    dialog.setDescription(L"Family photos");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Testing::saveScreenshot(dialog, QStringLiteral("CMediaDescriptionDlg"));
}

class DatabaseSummaryDlgTest : public ImageCatalogueTest {};

// One picture is placed in an album and two are left loose. Cleaning must take the two loose ones
// from the catalogue and keep the placed one, without touching files on the disk.
TEST_F(DatabaseSummaryDlgTest, ShowsTheCountsAndCleansOnlyAfterYes)
{
    const int32_t albumID =
        Data::theDataManager.createSection(L"Album", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    const int32_t placed = addImage({writePicture(disk() / "placed.jpg")});
    // Being in this section is what saves the picture from the cleaning below.
    Data::theDataManager.addImageToSection(albumID, Data::CATEG_USED, image(placed), Data::INVALID_ID);
    addImage({writePicture(disk() / "loose1.jpg")});
    addImage({writePicture(disk() / "loose2.jpg")});

    CDatabaseSummaryDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.valueText(7602), QStringLiteral("2"));
    EXPECT_EQ(dialog.valueText(7603), QStringLiteral("1"));
    EXPECT_EQ(dialog.valueText(7604), QStringLiteral("1"));
    EXPECT_EQ(dialog.valueText(7605), QStringLiteral("1"));
    EXPECT_EQ(dialog.valueText(7606), QStringLiteral("0"));
    EXPECT_EQ(dialog.valueText(7608), QStringLiteral("1"));
    EXPECT_EQ(dialog.valueText(7609), QStringLiteral("1"));
    // This value matches the two loose pictures. It is read again after the cleaning, where it has
    // to be 0.
    EXPECT_EQ(dialog.valueText(7610), QStringLiteral("2"));
    EXPECT_FALSE(dialog.valueText(7612).isEmpty());
    Testing::saveScreenshot(dialog, QStringLiteral("CDatabaseSummaryDlg"));

    boxes.answers = {NO};
    dialog.cleanButton()->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // Just the part with the number is searched for, so the rest of the question may be reworded.
    // The 2 stands for loose1 and loose2.
    EXPECT_NE(boxes.dialogs[0].text.find(L"about 2 images that are in no album"), tstring::npos)
        << Utils::toUtf8(boxes.dialogs[0].text);
    // With No as the default, pressing Enter without reading does not clean the catalogue.
    EXPECT_EQ(boxes.dialogs[0].defaultButton, NO);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Images"), 3) << "No keeps every row";
    // Each of the three pictures brought one revision and one file, so all three tables hold three
    // rows.
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Revisions"), 3);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 3);

    boxes.answers = {YES};
    dialog.cleanButton()->click();
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Images"), 1);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 1);
    // The open dialog shows the new numbers at once, without being closed and opened again.
    EXPECT_EQ(dialog.valueText(7610), QStringLiteral("0"));
    EXPECT_EQ(dialog.valueText(7603), QStringLiteral("1"));
    EXPECT_TRUE(fs::exists(disk() / "loose1.jpg")) << "the files stay";
}

class FindWizardsTest : public ImageCatalogueTest {};

// Runs both wizards through the same steps: untick the welcome page for next time, be refused
// without a folder, choose one, finish, save, and start again from the saved options.
TEST_F(FindWizardsTest, TheWelcomePageChoiceAndTheFoldersComeBack)
{
    const struct {
        const char* name;
        // A factory rather than an object, because each case needs two wizards of its kind: one to
        // walk through and one to start from the saved options.
        std::function<std::unique_ptr<CFindFilesWizard>()> make;
        const wchar_t* section;
        QString title;
    } cases[] = {
        {"missing", [] { return std::make_unique<CFindMissingFilesWizard>(); }, FindFilesOptions::FIND_MISSING_FILES,
         QStringLiteral("Find Missing Files Wizard")},
        {"unused", [] { return std::make_unique<CFindUnusedFilesWizard>(); }, FindFilesOptions::FIND_UNUSED_FILES,
         QStringLiteral("Find Unused Files Wizard")},
    };
    // The folder has to exist before the wizards open, as it is ticked in their folder tree.
    fs::create_directories(disk() / "photos");
    for (const auto& c : cases) {
        // Each wizard has its own section of stored options. The second case can therefore still
        // start on the welcome page after the first one has switched its own off.
        FindFilesOptions options(c.section);
        options.load();
        auto wizard = c.make();
        wizard->setOptions(options);
        wizard->resize(640, 480);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        EXPECT_EQ(wizard->windowTitle(), c.title) << c.name;
        EXPECT_EQ(wizard->currentId(), CFindFilesWizard::WELCOME_PAGE) << c.name;
        Testing::saveScreenshot(*wizard, QString::fromLatin1(c.name) + QStringLiteral("-welcome"));
        wizard->welcomePage()->hideCheckBox()->setChecked(true);
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CFindFilesWizard::FOLDERS_PAGE) << c.name;
        // Nothing ticked: the page says so and stays.
        boxes.dialogs.clear();
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(boxes.dialogs.size(), 1u) << c.name;
        EXPECT_TRUE(wizard->isVisible()) << c.name;
        // One tick is enough for the same Finish button to be accepted next time.
        wizard->foldersPage()->folderTree()->toggleFolder(disk() / "photos");
        Testing::saveScreenshot(*wizard, QString::fromLatin1(c.name) + QStringLiteral("-folders"));
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard->result(), QDialog::Accepted) << c.name;
        FindFilesOptions chosen = wizard->getOptions();
        EXPECT_FALSE(chosen.showWelcomePage) << c.name;
        // Exactly the one ticked folder comes back.
        EXPECT_EQ(chosen.importOptions.chooseFolders.folders.getEntries().size(), 1u) << c.name;
        chosen.save();

        // A fresh object is loaded, so the values checked below come from storage and not from the
        // wizard's own copy.
        FindFilesOptions next(c.section);
        next.load();
        EXPECT_FALSE(next.showWelcomePage) << c.name;
        auto again = c.make();
        again->setOptions(next);
        // This wizard is never shown. Its start page is already settled once the options are set.
        EXPECT_EQ(again->startId(), CFindFilesWizard::FOLDERS_PAGE) << c.name;
    }
}

} // namespace
