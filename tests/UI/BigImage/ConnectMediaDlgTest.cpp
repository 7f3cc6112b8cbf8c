// The connect-medium and change-drive dialogs over a real catalogue and a
// fake volume table.
#include "../../Data/ImageCatalogueFixture.h"
#include "Support/Screenshot.h"

#include "Data/Drive.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/SimulatedDrive.h"
#include "Utils/Buffer.h"
#include "UI/BigImage/CChangeDriveDlg.h"
#include "UI/BigImage/CConnectMediaDlg.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <fstream>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

namespace fs = std::filesystem;
using Data::Drive;
using Data::theMediasManager;
using UI::CChangeDriveDlg;
using UI::CConnectMediaDlg;

// Drives the two dialogs that ask for a missing medium and for its new root, and checks both what
// they show and what they store in the catalogue. A test registers a medium, makes it unreachable,
// then builds a dialog from the medium's id, so the catalogue must hold its final state before the
// dialog is constructed. Instead of running modally, most tests call accept() or reject() directly
// and read result(). Message boxes are collected in the fixture's boxes.dialogs, which is cleared
// before each step whose messages are counted.
class ConnectMediaTest : public Testing::ImageCatalogueTest {
protected:
    // The stick, known to the catalogue and then pulled out.
    int32_t unpluggedStick()
    {
        const int32_t id = plugStick();
        unplugStick();
        return id;
    }
    // Reads the record afresh on each call, so an assertion made after a dialog has run sees what
    // the dialog stored and not an earlier copy.
    Data::Media media(int32_t id)
    {
        Data::Media record;
        theMediasManager.getMedia(id, record);
        return record;
    }
    static tstring text(uint32_t id) { return Utils::StringTable::get(id); }
};

TEST_F(ConnectMediaTest, ThePromptNamesTheKindOfMedium)
{
    const int32_t id = unpluggedStick();
    // The drive type alone does not settle the prompt: DRIVE_REMOVABLE appears twice, and the
    // shell type name moves the floppy from 2630 to 2632. A stick shares prompt 2630 with a fixed
    // disk.
    const struct {
        uint32_t driveType;
        const wchar_t* typeName;
        uint32_t prompt;
    } cases[] = {
        {Drive::DRIVE_FIXED, L"", 2630},
        {Drive::DRIVE_REMOVABLE, L"USB stick", 2630},
        {Drive::DRIVE_CDROM, L"", 2631},
        {Drive::DRIVE_REMOVABLE, L"3.5\" Floppy", 2632},
        {Drive::DRIVE_REMOTE, L"", 2633},
    };
    for (const auto& c : cases) {
        Data::Media record = media(id);
        record.driveType = c.driveType;
        record.shellTypeName = c.typeName;
        // The dialog is given only the id, so the changed record has to be written back before the
        // dialog is built.
        theMediasManager.updateMedia(record, false);
        CConnectMediaDlg dialog(id, true);
        EXPECT_EQ(dialog.promptText()->text().toStdWString(), text(c.prompt)) << c.driveType;
        // The root path was not among the changed fields, so every case still shows the stick's
        // path.
        EXPECT_EQ(dialog.driveText()->text().toStdString(), stick().string());
    }
    CConnectMediaDlg dialog(id, true);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
}

TEST_F(ConnectMediaTest, EscapeSkipsWhenTheRequestCannotBeCancelled)
{
    const int32_t id = unpluggedStick();
    {
        // Without the right to cancel, Escape must still close the dialog, and the caller receives
        // a skip in place of a rejection.
        CConnectMediaDlg dialog(id, false);
        EXPECT_TRUE(dialog.cancelButton()->isHidden());
        dialog.reject();
        EXPECT_EQ(dialog.result(), CConnectMediaDlg::ID_SKIP);
    }
    CConnectMediaDlg dialog(id, true);
    EXPECT_FALSE(dialog.cancelButton()->isHidden());
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ConnectMediaTest, OkWaitsForTheRequestedMedium)
{
    const int32_t id = unpluggedStick();
    CConnectMediaDlg dialog(id, true);
    // -1 is neither Rejected (0) nor Accepted (1). If it is still there after accept(), the dialog
    // has stayed open.
    dialog.setResult(-1);

    // Nothing mounted at the root.
    boxes.dialogs.clear();
    dialog.accept();
    EXPECT_EQ(dialog.result(), -1) << "closed without the medium";
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, text(2634));

    // Another volume mounted there (its own files in place of the stick's).
    const fs::path umi = stick() / "Orvanel Media Information.txt";
    ASSERT_TRUE(fs::exists(umi));
    // The information file is kept in memory because the same folder plays a foreign volume next
    // and the stick again later.
    const std::string stickFile = Testing::readWholeFile(umi);
    fs::remove(umi);
    volumes.mount(stick().string(), "vfat", "/dev/sdc1", "8:33");
    // A different device and UUID, with no information file, leave nothing at this root that
    // matches the requested medium. The message is then 2636, not the 2634 given for an empty
    // root.
    volumes.uuid("7777-8888", "sdc1");
    boxes.dialogs.clear();
    dialog.accept();
    EXPECT_EQ(dialog.result(), -1);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, text(2636));
    volumes.unmount(stick().string());
    // The file must be back before the stick is plugged in again, so that the folder once more
    // holds what the stick held when it was registered.
    std::ofstream(umi, std::ios::binary) << stickFile;

    // The stick itself.
    plugStick();
    boxes.dialogs.clear();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(ConnectMediaTest, ChangeDriveRewritesTheRoot)
{
    const int32_t id = unpluggedStick();
    const fs::path elsewhere = dir / "media" / "STICK1";
    fs::create_directories(elsewhere);
    // The same volume, so the same files.
    fs::copy_file(stick() / "Orvanel Media Information.txt", elsewhere / "Orvanel Media Information.txt");
    volumes.mount(elsewhere.string(), "vfat", "/dev/sdb1", "8:17");
    const tstring newRoot = Testing::rootText(elsewhere);

    CConnectMediaDlg dialog(id, true);
    // This hook stands in for running the change-drive dialog modally. It is called inside
    // onChangeDrive() and returns the chosen root, or an empty string when nothing was chosen.
    dialog.runChangeDrive = [&](bool network, const tstring& root) {
        EXPECT_FALSE(network);
        EXPECT_EQ(root, Testing::rootText(stick()));
        CChangeDriveDlg change;
        change.setRootPath(network, root);
        EXPECT_FALSE(change.folderRadio()->isEnabled()) << "a network folder for a stick";
        // Matching on the start of the row lets the list show more text after the path.
        const QList<QListWidgetItem*> rows = change.volumeList()->findItems(
            QString::fromStdString(elsewhere.string()), Qt::MatchStartsWith);
        EXPECT_EQ(rows.size(), 1);
        // EXPECT_EQ does not stop the lambda, and ASSERT_EQ cannot be used where a value is
        // returned, so front() needs this guard against an empty list.
        if (rows.isEmpty())
            return tstring();
        change.volumeList()->setCurrentItem(rows.front());
        change.accept();
        EXPECT_EQ(change.result(), QDialog::Accepted);
        return change.getRootPath();
    };
    dialog.onChangeDrive();
    // The new root is already in the catalogue here, before the dialog is accepted.
    EXPECT_EQ(media(id).rootPath, newRoot);
    EXPECT_EQ(dialog.driveText()->text().toStdString(), elsewhere.string());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the stick is found at its new root";
}

TEST_F(ConnectMediaTest, ATypedFolderMustBeAMountPoint)
{
    const fs::path share = dir / "mnt" / "share";
    fs::create_directories(share / "photos");
    volumes.mount(share.string(), "cifs", "//server/share", "0:55");
    // Only the mount point itself is taken. A folder inside the share and the parent above it both
    // exist, yet they are refused.
    const struct {
        fs::path typed;
        bool taken;
    } cases[] = {{share, true}, {share / "photos", false}, {dir / "mnt", false}};
    for (const auto& c : cases) {
        CChangeDriveDlg dialog;
        dialog.setRootPath(true, L"/srv/old/");
        EXPECT_TRUE(dialog.folderRadio()->isChecked());
        dialog.setResult(-1);
        dialog.folderBox()->setText(QString::fromStdString(c.typed.string()));
        boxes.dialogs.clear();
        dialog.accept();
        // A refused folder leaves the -1 set above, so comparing with Accepted gives false for it.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.taken) << c.typed;
        if (c.taken) {
            EXPECT_EQ(dialog.getRootPath(), Testing::rootText(c.typed));
        } else {
            ASSERT_EQ(boxes.dialogs.size(), 1u) << c.typed;
            EXPECT_EQ(boxes.dialogs[0].text, text(CChangeDriveDlg::IDS_INVALID_FOLDER));
        }
    }
    CChangeDriveDlg dialog;
    dialog.setRootPath(true, L"/srv/old/");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog)));
}

TEST_F(ConnectMediaTest, ADiscSavedAsAFolderIsFoundWhereverTheUserMovedIt)
{
    // A disc saved as a folder, known to the catalogue, then moved.
    const fs::path saved = disk() / "Backups" / "Trip";
    fs::create_directories(saved);
    // 4700ull << 20 is 4,928,307,200, more than 32 bits can hold, hence the unsigned long long
    // literal.
    std::ofstream(saved / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, 4700ull << 20, 1350,
                                                          L"Trip", 0x12345678));
    tstring umi;
    Utils::Buffer contents;
    Data::MediasManager::makeUMIFile(umi, contents);
    std::ofstream(saved / Data::MediasManager::UMI_FILE_NAME, std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.length()));
    // Registers the folder as a medium of its own, which needs both files written above to be in
    // place.
    const int32_t id = theMediasManager.detectMedia(Testing::rootText(saved));
    ASSERT_NE(id, Data::INVALID_ID);
    EXPECT_TRUE(Data::MediasManager::isDiscInFolder(media(id)));
    const fs::path moved = stick() / "Trip";
    // The stick is mounted before the folder moves onto it, and the refresh comes last, so that
    // the refresh sees the final state of both places.
    plugStick();
    fs::rename(saved, moved);
    theMediasManager.refreshMedias();
    ASSERT_FALSE(media(id).isConnected) << "a folder moved away is no longer connected";
    fs::create_directories(disk() / "plain");

    CConnectMediaDlg dialog(id, true);
    dialog.runChangeDrive = [&](bool network, const tstring& root) {
        CChangeDriveDlg change;
        // The third argument opens the folder choice to a disc saved as a folder and gives it its
        // own label. Without it, the choice is disabled for a stick.
        change.setRootPath(network, root, true);
        EXPECT_TRUE(change.folderRadio()->isEnabled());
        EXPECT_TRUE(change.folderRadio()->isChecked());
        EXPECT_EQ(change.folderRadio()->text(), QString::fromStdWString(text(13181)));
        // A folder that holds no disc is refused, and says why.
        change.folderBox()->setText(QString::fromStdString((disk() / "plain").string()));
        boxes.dialogs.clear();
        // The refused attempt leaves the dialog usable: the same object is given the right folder
        // below and accepted.
        change.setResult(-1);
        change.accept();
        EXPECT_NE(change.result(), QDialog::Accepted);
        EXPECT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(change, "CChangeDriveDlg-disc")));
        change.folderBox()->setText(QString::fromStdString(moved.string()));
        change.accept();
        EXPECT_EQ(change.result(), QDialog::Accepted);
        return change.getRootPath();
    };
    dialog.onChangeDrive();
    EXPECT_EQ(media(id).rootPath, Testing::rootText(moved));
    boxes.dialogs.clear();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the disc is found in its new folder";
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_TRUE(media(id).isConnected);
}

TEST_F(ConnectMediaTest, TheInstalledPromptAnswersTheMediaManager)
{
    const int32_t id = unpluggedStick();
    // The media manager is shared, so the prompt installed here is removed again at the end of the
    // test.
    CConnectMediaDlg::install(true);
    // The last row shows Escape reaching the manager as a skip when cancelling is not allowed.
    const struct {
        bool canCancel;
        int button; // 0 skip, 1 escape
        Data::MediasManager::ConnectMediaResult result;
    } cases[] = {
        {true, 0, Data::MediasManager::CONNECT_MEDIA_SKIPPED},
        {true, 1, Data::MediasManager::CONNECT_MEDIA_CANCELLED},
        {false, 1, Data::MediasManager::CONNECT_MEDIA_SKIPPED},
    };
    for (const auto& c : cases) {
        // askToConnectMedia() blocks in the dialog's own event loop, so the answer is queued first
        // and runs once that loop is turning. Capturing c by reference is sound because the call
        // returns within the same iteration.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CConnectMediaDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (c.button == 0)
                dialog->done(CConnectMediaDlg::ID_SKIP);
            else
                dialog->reject();
        });
        EXPECT_EQ(theMediasManager.askToConnectMedia(id, c.canCancel), c.result);
    }
    CConnectMediaDlg::install(false);
}

} // namespace
