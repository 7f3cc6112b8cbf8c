/*
 * Drives the burn wizard page, the dialog shown after a burn and the staging disk dialog as a user
 * would, with discs, mounts and message boxes simulated. The fixture keeps a folder that plays the
 * burner's drive; the text file in it describes the inserted disc, so rewriting it swaps the disc.
 * Tests hand the page a burner list, wait until it is idle, then act on its controls and compare
 * texts, enabled states and recorded messages. The wait has to follow each step that makes the
 * page look at a disc again, or the checks could read the previous result.
 */
#include "BurnCD/BurnOptions.h"
#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/DataManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/SimulatedDrive.h"
#include "DataTestSupport.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "UI/BurnCD/CChooseStagingDriveDlg.h"
#include "UI/Utils/CLinkButton.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWizard>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using BurnCD::CBurnCDWizardPage;
using Data::SimulatedDrive;

// Offers a label and description on the first call only. Later calls return false and leave both
// strings as they were, so a repeated question can't overwrite what a test has typed.
class Proposals : public CBurnCDWizardPage::CBurnCDWizardPageOwner {
public:
    bool proposeLabelAndDescription(tstring& label, tstring& description) override
    {
        ++asked;
        if (asked > 1)
            return false;
        label = L"Photos 5_1_2007";
        description = L"Exported all the albums";
        return true;
    }
    int asked = 0;
};

class BurnWindowsTest : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        volumes.mount(dir.path().string(), "ext4", "/dev/sda2", "8:2");
        Data::theDataManager.init(1);
        drive = dir / "drive";
        fs::create_directories(drive);
        // Starts each test with a blank 2 MB disc in the drive, small enough for estimates to be
        // worked out by hand.
        writeInfo(L"(none)", 0, 2);
    }

    // Puts another disc in the drive by replacing its description; trunc drops the old text
    // completely. A label of (none) with serial 0 stands for a blank disc, while a real label and
    // serial make a used one. A page that is already open also has to be told through
    // onDeviceChange.
    void writeInfo(const tstring& label, uint32_t serial, int capacityMB)
    {
        std::ofstream(drive / SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
            << Utils::toUtf8(SimulatedDrive::formatInfo(SimulatedDrive::TYPE_CD_R,
                                                        uint64_t(capacityMB) * SimulatedDrive::MEBIBYTE, 2400, label,
                                                        serial));
    }

    // A page in a wizard, shown, with the simulated drive as its only burner
    // (or none).
    std::unique_ptr<QWizard> makeWizard(CBurnCDWizardPage*& page, bool withBurner)
    {
        auto wizard = std::make_unique<QWizard>();
        page = new CBurnCDWizardPage(&proposals);
        const tstring folder = Utils::pathToText(drive);
        // Set before the page is added and shown, so that its first listing already comes from
        // here. The lambda keeps copies of the flag and the folder, because the page calls it
        // after this function's arguments are gone.
        page->setBurnerSource([withBurner, folder] {
            std::vector<std::shared_ptr<BurnCD::CDBurnerInfo>> burners;
            if (withBurner)
                burners.push_back(std::make_shared<BurnCD::SimulatedBurnerInfo>(folder));
            return burners;
        });
        // The wizard takes ownership of the page, so the pointer handed back is valid only while
        // the returned wizard lives.
        wizard->addPage(page);
        wizard->show();
        waitUntilIdle(*page);
        return wizard;
    }
    // Runs the event loop until the page reports idle, for at most ten seconds. On a timeout the
    // macro returns from this helper only, and the calling test goes on to its own checks.
    static void waitUntilIdle(CBurnCDWizardPage& page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(page.isIdle(), 10000);
    }

    fs::path drive;
    Proposals proposals;
    // Stands in for real message boxes: what was shown is read from dialogs, and replies are
    // queued in answers beforehand.
    Testing::FakeMessageBoxes boxes;
};

// An empty burner list must leave the page readable but unusable: both lists are disabled, no
// estimate is given and Finish is off. The label proposal doesn't depend on a burner and is still
// filled in.
TEST_F(BurnWindowsTest, PageWithoutBurners)
{
    CBurnCDWizardPage* page = nullptr;
    auto wizard = makeWizard(page, false);
    page->setRequiredBytes(5000000);

    EXPECT_FALSE(page->burnersCombo()->isEnabled());
    EXPECT_FALSE(page->speedsCombo()->isEnabled());
    EXPECT_EQ(page->burnersCombo()->currentText(), "No CD or DVD burner was found");
    EXPECT_EQ(page->estimateText()->text(), "Unknown");
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    EXPECT_EQ(page->labelEdit()->text(), "Photos 5_1_2007");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*page, "CBurnCDWizardPage-none")));
}

TEST_F(BurnWindowsTest, PageFollowsTheDiscInTheDrive)
{
    // A used disc, so the page finds a burner but nothing it can write to.
    writeInfo(L"OLD", 0x10001, 2);
    CBurnCDWizardPage* page = nullptr;
    auto wizard = makeWizard(page, true);
    page->setRequiredBytes(3 * SimulatedDrive::MEBIBYTE);
    waitUntilIdle(*page);

    const QString driveText = QString::fromStdWString(Utils::pathToText(drive)) + "/   Simulated Burner";
    EXPECT_EQ(page->burnersCombo()->currentText(), driveText);
    // A burner is enough for Finish even with no blank disc in it; the link and the unknown
    // estimate tell the user about the disc.
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(page->noDiscLink()->isVisible());
    EXPECT_EQ(page->estimateText()->text(), "Unknown");
    EXPECT_TRUE(page->speedsCombo()->isVisible());
    EXPECT_EQ(page->speedsCombo()->count(), 4); // 16x, 12x, 8x, 4x
    EXPECT_EQ(page->speedsCombo()->itemText(0), "16x");
    QTest::mouseClick(page->noDiscLink(), Qt::LeftButton);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // rfind with position 0 matches only at the very start, so this checks how the message begins
    // and leaves the rest free.
    EXPECT_EQ(boxes.dialogs[0].text.rfind(L"This drive doesn't contain a blank writeable disc", 0), 0u);

    // A blank disc goes in: the page hears of it and looks again.
    writeInfo(L"(none)", 0, 2);
    page->onDeviceChange(Utils::DeviceEvent::MediaChanged, drive);
    waitUntilIdle(*page);
    EXPECT_FALSE(page->noDiscLink()->isVisible());
    // 3 MB on discs of 2 MB is one and a half discs, rounded up to 2.
    EXPECT_EQ(page->estimateText()->text(), "2");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*page, "CBurnCDWizardPage")));

    struct Case {
        uint64_t bytes;
        QString expected;
    };
    // The edge of the rounding: 4 MB fills two 2 MB discs exactly, and a single byte more needs a
    // third.
    for (const Case& c : {Case{4 * SimulatedDrive::MEBIBYTE, "2"}, Case{4 * SimulatedDrive::MEBIBYTE + 1, "3"}}) {
        page->setRequiredBytes(c.bytes);
        waitUntilIdle(*page);
        EXPECT_EQ(page->estimateText()->text(), c.expected) << c.bytes;
    }
}

TEST_F(BurnWindowsTest, WithoutABurnerTheDiscsGoToAFolderTheUserPicks)
{
    // The folder is kept outside the page, so it is cleared for the page to start with none
    // chosen.
    BurnCD::SimulatedBurnerProvider::setDiscFolder(L"");
    auto wizard = std::make_unique<QWizard>();
    auto* page = new CBurnCDWizardPage(&proposals);
    // What a machine without a disc writer lists.
    page->setBurnerSource([] {
        return std::vector<std::shared_ptr<BurnCD::CDBurnerInfo>>{
            BurnCD::SimulatedBurnerProvider::makeDiscFoldersInfo()};
    });
    const fs::path backups = dir / "Backups";
    fs::create_directories(backups);
    int asked = 0;
    // Takes the place of the folder picker: it answers with the backups folder and counts how
    // often it was asked.
    page->setFolderChooser([&](QString& folder) {
        ++asked;
        folder = QString::fromStdString(backups.string());
        return true;
    });
    wizard->addPage(page);
    wizard->show();
    waitUntilIdle(*page);
    // The folder's rows show as soon as the list is there.
    EXPECT_TRUE(page->discFolderEdit()->isVisible());
    // More than one CD of 700 MB can hold, so the estimate further down has to count several
    // discs.
    page->setRequiredBytes(1000 * SimulatedDrive::MEBIBYTE);
    waitUntilIdle(*page);

    // No folder yet: the page asks for one before Finish.
    EXPECT_TRUE(page->burnersCombo()->isEnabled());
    EXPECT_EQ(page->burnersCombo()->currentText(), "Discs saved as folders");
    // Remembered to show that picking a folder changes the existing entry and doesn't add another.
    const int listed = page->burnersCombo()->count();
    EXPECT_TRUE(page->discFolderEdit()->isVisible());
    EXPECT_TRUE(page->discSizeCombo()->isVisible());
    EXPECT_TRUE(page->discFolderEdit()->text().isEmpty());
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    EXPECT_FALSE(page->noDiscLink()->isVisible());

    QTest::mouseClick(page->browseButton(), Qt::LeftButton);
    waitUntilIdle(*page);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscFolder(), Utils::pathToText(backups));
    EXPECT_EQ(page->discFolderEdit()->text(), QString::fromStdString(backups.string()));
    EXPECT_EQ(page->burnersCombo()->count(), listed);
    EXPECT_EQ(page->burnersCombo()->currentText(), "Discs saved as folders");
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isEnabled());
    EXPECT_FALSE(page->noDiscLink()->isVisible()) << "nothing to insert";
    // A folder is written as fast as its disk goes: no speed to choose.
    EXPECT_FALSE(page->speedsCombo()->isVisible());

    // A CD a disc: the estimate follows the size (or the disk's free space,
    // when that is less).
    page->discSizeCombo()->setCurrentIndex(0);
    // Setting the index from code doesn't emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it.
    emit page->discSizeCombo()->activated(0);
    waitUntilIdle(*page);
    EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscSizeIndex(), 0u);
    const BurnCD::BurnOptions& options = page->getOptions();
    ASSERT_TRUE(options.burnerInfo);
    EXPECT_TRUE(options.burnerInfo->isDiscFolders());
    EXPECT_EQ(options.burnerDriveLetter, Utils::pathToText(backups) + L"/");
    const uint64_t capacity = options.burnerInfo->capacity;
    ASSERT_GT(capacity, 0u);
    EXPECT_LE(capacity, 700 * SimulatedDrive::MEBIBYTE);
    // Division rounded up. With the full 700 MB a disc, 1000 MB needs 2 discs; with only 300 MB
    // free on the disk it would need 4. Using the capacity the page found keeps the check
    // independent of the machine.
    EXPECT_EQ(page->estimateText()->text(),
              QString::number((1000 * SimulatedDrive::MEBIBYTE + capacity - 1) / capacity));
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*page, "CBurnCDWizardPage-folders")));

    // The folder is gone (an external disk unplugged): no Finish.
    fs::remove_all(backups);
    // Choosing the same size again makes the page examine the folder anew, and this time it is
    // missing.
    emit page->discSizeCombo()->activated(0);
    waitUntilIdle(*page);
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
}

// A disc saved as a folder, or a folder inside one, chosen for the discs
// (the user picks the last backup's disc instead of the folder beside it),
// also through a link (named with where it leads): refused with why, the folder chosen before stays, and nothing is written
// into the disc. A folder of discs stored before such folders were refused
// reads as none chosen.
TEST_F(BurnWindowsTest, ADiscSavedAsAFolderIsNeverTheFolderForTheDiscs)
{
    const fs::path backups = dir / "Backups";
    const fs::path disc = backups / "Photos";
    fs::create_directories(disc / "Trip");
    // This description file is what marks an ordinary folder as a saved disc; Trip below it has
    // none and must be recognised by its parent.
    std::ofstream(disc / SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(SimulatedDrive::formatInfo(SimulatedDrive::TYPE_CD_R, 700 * SimulatedDrive::MEBIBYTE, 0,
                                                    L"Photos", 1234));
    fs::create_symlink(disc, dir / "LinkToTheDisc");
    fs::create_symlink(disc / "Trip", dir / "LinkIntoTheDisc");
    // A valid choice made earlier, which every refusal below has to leave in place.
    BurnCD::SimulatedBurnerProvider::setDiscFolder(Utils::pathToText(backups));
    auto wizard = std::make_unique<QWizard>();
    auto* page = new CBurnCDWizardPage(&proposals);
    page->setBurnerSource([] {
        return std::vector<std::shared_ptr<BurnCD::CDBurnerInfo>>{
            BurnCD::SimulatedBurnerProvider::makeDiscFoldersInfo()};
    });
    // Captured by reference, so each case changes the chooser's next answer by assigning to it.
    fs::path picked;
    page->setFolderChooser([&](QString& folder) {
        folder = QString::fromStdString(picked.string());
        return true;
    });
    wizard->addPage(page);
    wizard->show();
    waitUntilIdle(*page);
    ASSERT_TRUE(page->isComplete());
    // Names everything below the disc, relative to it. Sorted because directory iteration has no
    // fixed order, and two listings are compared.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(disc))
            names.push_back(fs::relative(entry.path(), disc).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();

    // Each expected text is the start of the message, and it names every step from the pick to the
    // disc. For the link into the disc that means the link itself, then Trip where it leads, then
    // Photos which contains Trip.
    const struct Case {
        const char* what;
        fs::path folder;
        tstring said;
    } cases[] = {
        {"the disc itself", disc,
         L"The folder \"" + Utils::pathToText(disc) + L"\" is a disc saved as a folder by Orvanel Photo Album"},
        {"a folder inside it", disc / "Trip",
         L"The folder \"" + Utils::pathToText(disc / "Trip") + L"\" lies inside \"" + Utils::pathToText(disc) +
             L"\", a disc saved as a folder by Orvanel Photo Album"},
        {"a link to it", dir / "LinkToTheDisc",
         L"The folder \"" + Utils::pathToText(dir / "LinkToTheDisc") + L"\" leads through a link to \"" +
             Utils::pathToText(disc) + L"\", a disc saved as a folder"},
        {"a link to a folder inside it", dir / "LinkIntoTheDisc",
         L"The folder \"" + Utils::pathToText(dir / "LinkIntoTheDisc") + L"\" leads through a link to \"" +
             Utils::pathToText(disc / "Trip") + L"\", which lies inside \"" + Utils::pathToText(disc) +
             L"\", a disc saved as a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that a count of one means this click gave exactly one message.
        boxes.dialogs.clear();
        picked = c.folder;
        QTest::mouseClick(page->browseButton(), Qt::LeftButton);
        waitUntilIdle(*page);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text.rfind(c.said, 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
        EXPECT_NE(boxes.dialogs[0].text.find(L"Choose another folder for the discs."), tstring::npos);
        EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
        EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscFolder(), Utils::pathToText(backups));
        EXPECT_EQ(page->discFolderEdit()->text(), QString::fromStdString(backups.string()));
        EXPECT_TRUE(page->isComplete());
    }

    // Stored by an earlier version: no folder, no Finish, and the disc
    // examined as the folder of discs holds no room.
    BurnCD::SimulatedBurnerProvider::setDiscFolder(L"");
    // Written straight into the preferences, past the chooser and its refusal. The value is there,
    // yet getDiscFolder has to read it as empty.
    BurnCD::BurnOptions::preferences().put(L"Disc Folder", Utils::pathToText(disc));
    EXPECT_EQ(BurnCD::SimulatedBurnerProvider::getDiscFolder(), L"");
    page->discSizeCombo()->setCurrentIndex(0);
    emit page->discSizeCombo()->activated(0);
    waitUntilIdle(*page);
    EXPECT_TRUE(page->discFolderEdit()->text().isEmpty());
    EXPECT_FALSE(page->isComplete());
    // Builds the burner directly on the disc, without the provider's check, to show that examining
    // it finds no usable disc either.
    const auto inside = BurnCD::SimulatedBurnerInfo::discFolders(Utils::pathToText(disc) + L"/", 700 * SimulatedDrive::MEBIBYTE);
    inside->examineDisc();
    EXPECT_EQ(inside->discStatus, BurnCD::CDBurnerInfo::DISC_NONE);
    EXPECT_EQ(listing(), before) << "nothing written into the disc";
}

TEST_F(BurnWindowsTest, LabelChecksOnFinish)
{
    Data::Media known;
    // Makes Trip a label already in use before the page exists; the cases below rely on it.
    known.volumeLabel = L"Trip";
    known.driveType = 5;
    known.rootPath = L"/media/disc/";
    Data::theMediasManager.addMedia(known);
    CBurnCDWizardPage* page = nullptr;
    auto wizard = makeWizard(page, true);

    // One press of Finish: the texts typed, the replies queued for message boxes, whether the page
    // lets go, and the label left in the edit. A null message means the text shown isn't compared.
    struct Case {
        const char* name;
        QString label;
        QString description;
        std::deque<uint32_t> answers;
        bool accepted;
        QString labelAfter;
        const wchar_t* message;
    };
    // A corrected label isn't accepted at once: Trip? becomes Trip and the page stays, so the user
    // sees the change first. For a label in use, reply 7311 burns with it as it is, while 7310
    // changes it to Trip #2 and stays on the page.
    const Case cases[] = {
        {"empty label", "", "Photos", {}, false, "", L"You must enter a Volume Label and Description."},
        {"empty description", "Holiday", "", {}, false, "Holiday", L"You must enter a Volume Label and Description."},
        {"invalid characters", "Trip?", "Photos", {}, false, "Trip",
         L"The volume label contains invalid characters. It will be fixed automatically.\n\nFrom:\tTrip?\nTo:\tTrip"},
        {"in use, burn anyway", "Trip", "Photos", {7311}, true, "Trip",
         L"The volume label \"Trip\" is already in use in a different disc.\nDo you want to change the label "
         L"(recommended), or burn the disc using this label anyway?"},
        {"in use, change it", "Trip", "Photos", {7310}, false, "Trip #2", nullptr},
        {"a new label", "Holiday", "Photos", {}, true, "Holiday", nullptr},
    };
    // All cases share one page, so both edits are set each time. The last one is accepted with
    // Holiday, which is the label the options hold afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.dialogs.clear();
        boxes.answers = c.answers;
        page->labelEdit()->setText(c.label);
        page->descriptionEdit()->setText(c.description);
        EXPECT_EQ(page->validatePage(), c.accepted);
        EXPECT_EQ(page->labelEdit()->text(), c.labelAfter);
        if (c.message != nullptr) {
            ASSERT_FALSE(boxes.dialogs.empty());
            EXPECT_EQ(boxes.dialogs[0].text, c.message);
        }
    }
    EXPECT_EQ(page->getOptions().mediaLabel, L"Holiday");
    EXPECT_EQ(page->getOptions().burnerDriveLetter, Utils::pathToText(drive) + L"/");
}

TEST_F(BurnWindowsTest, BackWithAnEmptyLabelSaysNothing)
{
    QWizard wizard;
    // A plain page in front, so there is somewhere to go back to.
    auto* first = new QWizardPage;
    wizard.addPage(first);
    auto* page = new CBurnCDWizardPage(&proposals);
    page->setBurnerSource([] { return std::vector<std::shared_ptr<BurnCD::CDBurnerInfo>>(); });
    wizard.addPage(page);
    wizard.show();
    wizard.next();
    waitUntilIdle(*page);
    page->labelEdit()->clear();
    // Going back must not run the label check that Finish runs; otherwise the empty label would
    // bring up a message.
    wizard.back();
    EXPECT_EQ(wizard.currentPage(), first);
    EXPECT_TRUE(boxes.dialogs.empty());
}

// The quotes and the number sign must come through unchanged.
TEST_F(BurnWindowsTest, SucceededDialogShowsLabelAndDescription)
{
    BurnCD::CBurnCDSucceededDlg dialog(L"Trip #2", L"Full Backup of \"Alps\"");
    dialog.show();
    EXPECT_EQ(dialog.labelText()->text(), "Trip #2");
    EXPECT_EQ(dialog.descriptionText()->text(), "Full Backup of \"Alps\"");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
}

TEST_F(BurnWindowsTest, StagingDialogListsWriteableDisks)
{
    // XDG_CACHE_HOME has to be set by the test environment, since a path can't be built from a
    // null pointer. Its parent is mounted next as a disk of its own.
    const fs::path cache(std::getenv("XDG_CACHE_HOME"));
    volumes.mount(cache.parent_path().string(), "ext4", "/dev/sdd1", "8:49");
    volumes.blockDevice("sdb", "sdb1", true, true);
    fs::create_directories(dir / "stick");
    volumes.mount((dir / "stick").string(), "vfat", "/dev/sdb1", "8:17");
    // The doubled backslash keeps \x20 as four characters, the way udev writes a space in a label.
    volumes.label("MY\\x20STICK", "sdb1");
    fs::create_directories(dir / "cdrom");
    // The optical disc here and the network share after it are mounted only to be left out of the
    // list.
    volumes.blockDevice("sr0", "", true, false);
    volumes.mount((dir / "cdrom").string(), "iso9660", "/dev/sr0", "11:0");
    fs::create_directories(dir / "share");
    volumes.mount((dir / "share").string(), "nfs4", "server:/photos", "0:60");

    BurnCD::CChooseStagingDriveDlg dialog(150 * 1048576);
    dialog.show();
    std::vector<QString> tips;
    // The tooltip of a row holds its mount folder, which identifies the disk whatever its visible
    // text says.
    for (int i = 0; i < dialog.driveList()->topLevelItemCount(); ++i)
        tips.push_back(dialog.driveList()->topLevelItem(i)->toolTip(0));
    // The disk mounted in SetUp comes first, then the cache disk and the stick. The order matters,
    // as the rows are picked by index below.
    const std::vector<QString> expected = {QString::fromStdString(dir.path().string()),
                                           QString::fromStdString(cache.parent_path().string()),
                                           QString::fromStdString((dir / "stick").string())};
    EXPECT_EQ(tips, expected);
    // No row is selected at first, so there is nothing to confirm and no folder to return.
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.getChosenFolder().empty());

    dialog.driveList()->setCurrentItem(dialog.driveList()->topLevelItem(1));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    // On the disk that holds the user's cache, the staging folder is a subfolder of the cache and
    // not the root of the disk. The stick has no such place, so its root is used.
    EXPECT_EQ(dialog.getChosenFolder(), cache / "Orvanel");
    dialog.driveList()->setCurrentItem(dialog.driveList()->topLevelItem(2));
    EXPECT_EQ(dialog.getChosenFolder(), dir / "stick");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
}

} // namespace
