// The File, EXIF and All Files tabs of image mode's details pane over a real
// catalogue, real JPEG files and a fake volume table.
#include "../../Data/ImageCatalogueFixture.h"
#include "Support/Screenshot.h"

#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "UI/BigImage/ImageAllFilesPanel.h"
#include "UI/BigImage/ImageExifPanel.h"
#include "UI/BigImage/ImageFilePanel.h"
#include "UI/Utils/CDlgSimpleEditCtl.h"
#include "Utils/DateTime.h"
#include "Utils/StringTable.h"
#include "Support/FakeMessageBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {

namespace fs = std::filesystem;
using Data::theMediasManager;

using namespace Testing::Answers;
// The EXIF test copies its photos from here to the test's disk before cataloguing them, so the
// catalogue records the copies. The path is absolute, and a missing folder makes fs::copy_file
// throw, which fails that test.
const fs::path PHOTOS = "/work/shared/testdata/photos";

// The tests drive the panels directly through onCurImageChanged(previous, current), with no
// controller between; a default Data::Image stands for no previous image. What happens afterwards,
// such as a medium being connected or a file being removed, has to reach a living panel without
// another such call.
class DetailsTabsTest : public Testing::ImageCatalogueTest {
protected:
    // Expected wording is looked up by id, so the checks compare with the program's own string
    // table and not with a second copy of the text.
    static tstring text(uint32_t id) { return Utils::StringTable::get(id); }
    static tstring folderOf(ImageFilePanel& panel) { return panel.box(ImageFilePanel::FOLDER)->getText(); }
    static QString cell(ImageAllFilesPanel& panel, int row, int column)
    {
        return panel.fileList()->rowItem(row)->text(column);
    }
    // A stick with a label, holding one photo, pulled out.
    int32_t photoOnUnpluggedStick()
    {
        // The steps depend on their order: the stick must be plugged in to be written to, and it
        // is pulled out last, so the image and file records stay in the catalogue while the medium
        // is away.
        const int32_t stickMedia = plugStick();
        Data::Media media;
        // The whole record is read first, because updateMedia takes a whole record: only the label
        // differs in what goes back.
        theMediasManager.getMedia(stickMedia, media);
        media.volumeLabel = L"HOLIDAYS";
        theMediasManager.updateMedia(media, false);
        const int32_t id = addImage({writePicture(stick() / "beach.jpg", 64, 48)});
        unplugStick();
        return id;
    }
};

TEST_F(DetailsTabsTest, OfflineFilesShowTheirMediumAndFollowItsConnection)
{
    const int32_t id = photoOnUnpluggedStick();
    ImageFilePanel file;
    ImageAllFilesPanel all;
    // Both panels get the same image, whose file record exists but whose medium is away; the list
    // still has its one row, named by the medium's label.
    file.onCurImageChanged(Data::Image(), image(id));
    all.onCurImageChanged(Data::Image(), image(id));
    EXPECT_EQ(folderOf(file), text(429)) << "(Offline)";
    ASSERT_EQ(all.fileList()->topLevelItemCount(), 1);
    EXPECT_EQ(cell(all, 0, ImageAllFilesPanel::COLUMN_MEDIA), QStringLiteral("HOLIDAYS"));

    plugStick();
    // No second onCurImageChanged follows: the change of the connection alone must replace the
    // offline text by the real folder.
    theMediasManager.setConnected(stickID, true);
    tstring folder = Utils::pathToText(stick());
    // The folder box shows its path with a closing slash, so the expected text needs one too.
    Utils::ensureTrailingSlash(folder);
    EXPECT_EQ(folderOf(file), folder);
    EXPECT_EQ(file.box(ImageFilePanel::FILE_NAME)->getText(), L"beach.jpg");
    EXPECT_EQ(file.box(ImageFilePanel::DIMENSIONS)->getText(), Utils::formatImageDimensions(64, 48));
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(file, QStringLiteral("ImageFilePanel"))));

    // No file left at all.
    const int32_t none = addImage({}, -1);
    // This image has no file record at all, unlike the offline one, whose file merely cannot be
    // reached; the two cases have different texts, 429 and 430.
    file.onCurImageChanged(image(id), image(none));
    EXPECT_EQ(folderOf(file), text(430)) << "(Missing)";
}

TEST_F(DetailsTabsTest, AFileNameWithALineBreakIsShownOnOneLine)
{
    // A line break is legal in a Linux file name. Here both the folder and the file have one: in
    // the name it must become a space, while for the folder only its absence is checked.
    const int32_t id = addImage({writePicture(disk() / "two\nlines" / "a\nb.jpg", 64, 48)});
    ImageFilePanel file;
    file.onCurImageChanged(Data::Image(), image(id));
    EXPECT_EQ(file.box(ImageFilePanel::FILE_NAME)->getText(), L"a b.jpg");
    EXPECT_EQ(folderOf(file).find(L'\n'), tstring::npos);
}

TEST_F(DetailsTabsTest, ADetailsEditLeavesTheFileBoxesButRewritesTheDimensions)
{
    const int32_t id = addImage({writePicture(disk() / "a.jpg", 64, 48)});
    ImageFilePanel file;
    const Data::Image before = image(id);
    file.onCurImageChanged(Data::Image(), before);
    // Neither text could come from the file, so they reveal which boxes the next call writes: the
    // folder must keep its text, since the file is the same, and the dimensions must go back to 64
    // x 48.
    file.box(ImageFilePanel::FOLDER)->setText(L"untouched");
    file.box(ImageFilePanel::DIMENSIONS)->setText(L"stale");
    Data::Image edited = before;
    // Only the description differs between the two records passed on, so the panel sees the same
    // image with the same active file.
    edited.description = L"typed";
    file.onCurImageChanged(before, edited);
    EXPECT_EQ(folderOf(file), L"untouched");
    EXPECT_EQ(file.box(ImageFilePanel::DIMENSIONS)->getText(), Utils::formatImageDimensions(64, 48));
}

TEST_F(DetailsTabsTest, ExifTabShowsTheCameraDataOrTheMessage)
{
    const int32_t plain = addImage({writePicture(disk() / "plain.jpg", 64, 48)});
    fs::copy_file(PHOTOS / "Canon_40D.jpg", disk() / "canon.jpg");
    // Catalogued as an import does, with its metadata.
    Data::Image imported;
    Data::FileContents contents;
    // The call fills in the record, including the new imageID by which the image is fetched again
    // below.
    Data::theDataManager.createImageFromFile(disk() / "canon.jpg", imported, contents);
    const int32_t canon = imported.imageID;
    ImageExifPanel exif;
    // The picture without camera data comes first, so the panel is seen changing from the message
    // to the list and not just starting with one of them.
    exif.onCurImageChanged(Data::Image(), image(plain));
    EXPECT_FALSE(exif.isExifShown());
    EXPECT_FALSE(exif.messageText()->isHidden());
    EXPECT_TRUE(exif.tagList()->isHidden());

    exif.onCurImageChanged(image(plain), image(canon));
    ASSERT_TRUE(exif.isExifShown());
    EXPECT_TRUE(exif.messageText()->isHidden());
    // The list has a fixed number of rows, whatever the photo contains. It is asserted because the
    // checks below read rows by index.
    ASSERT_EQ(exif.tagList()->topLevelItemCount(), int(ImageExifPanel::ROW_COUNT));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(exif.valueText(i)->text().isEmpty()) << i;
    // Make, and a tag the photo lacks, still listed.
    EXPECT_TRUE(exif.tagList()->topLevelItem(3)->text(1).contains(QStringLiteral("Canon")));
    // The value column may be empty for a tag the photo lacks, but the name column may not.
    for (int i = 0; i < exif.tagList()->topLevelItemCount(); ++i)
        EXPECT_FALSE(exif.tagList()->topLevelItem(i)->text(0).isEmpty()) << i;
    // Dates read as the program's other dates (identify gives the raw ones).
    const struct {
        const char* name;
        // The day is the fourth field and the third is left at 0: {2008, 7, 0, 31, 10, 38, 11, 0}
        // is 31 July 2008, 10:38:11.
        Utils::SystemTime recorded;
    } dates[] = {
        {"Time Created", {2008, 7, 0, 31, 10, 38, 11, 0}},
        {"Time Original", {2008, 5, 0, 30, 15, 56, 1, 0}},
        {"Time Digitized", {2008, 5, 0, 30, 15, 56, 1, 0}},
    };
    for (const auto& date : dates) {
        int64_t time = 0;
        // The expected text takes the same way as the program's dates, from calendar fields to a
        // time value to formatDateTime, so the check does not fix one particular date format.
        ASSERT_TRUE(Utils::timeFromSystemTime(date.recorded, time));
        const QList<QTreeWidgetItem*> rows = exif.tagList()->findItems(QString::fromLatin1(date.name), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << date.name;
        EXPECT_EQ(rows[0]->text(1).toStdWString(), Utils::formatDateTime(time, true, false, true)) << date.name;
        // A raw EXIF date has colons between its parts, as in 2008:07:31, so "2008:" in the cell
        // would mean that the recorded text was passed on unformatted.
        EXPECT_FALSE(rows[0]->text(1).contains(QStringLiteral("2008:"))) << date.name;
    }
    // A camera's date without its terminator (Kodak_CX7530 writes its
    // original and digitized dates in 19 bytes) reads as any other.
    fs::copy_file(PHOTOS / "Kodak_CX7530.jpg", disk() / "kodak.jpg");
    Data::Image kodak;
    Data::FileContents kodakContents;
    Data::theDataManager.createImageFromFile(disk() / "kodak.jpg", kodak, kodakContents);
    exif.onCurImageChanged(image(canon), image(kodak.imageID));
    int64_t taken = 0;
    // Both Kodak dates are the same moment, 13 August 2005, 09:47:23, so one expected value serves
    // the two rows.
    ASSERT_TRUE(Utils::timeFromSystemTime({2005, 8, 0, 13, 9, 47, 23, 0}, taken));
    for (const char* name : {"Time Original", "Time Digitized"}) {
        const QList<QTreeWidgetItem*> rows = exif.tagList()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name;
        EXPECT_EQ(rows[0]->text(1).toStdWString(), Utils::formatDateTime(taken, true, false, true)) << name;
    }
    exif.resize(300, 700);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(exif, QStringLiteral("ImageExifPanel"))));
}

TEST_F(DetailsTabsTest, AllFilesListsEveryFileNewestAndActiveFirst)
{
    const Images::CmdRotate rotate;
    const int32_t id = addImage({writePicture(disk() / "v1.jpg", 64, 48)});
    addRevision(id, nullptr, {writePicture(disk() / "v2.jpg", 64, 48)});
    // The last revision is recorded with a turn, so its two files are 48 x 64 where the earlier
    // ones are 64 x 48.
    const int32_t newest = addRevision(id, &rotate, {writePicture(disk() / "v3a.jpg", 48, 64),
                                                     writePicture(disk() / "v3b.jpg", 48, 64)});
    // The second file of the newest revision is made active, so the order cannot come from the
    // order of adding: v3b must stand before v3a, and v1, the oldest, last.
    setActiveFile(id, fileAt(newest, 1));
    ImageAllFilesPanel all;
    EXPECT_FALSE(all.showButton()->isEnabled());
    all.onCurImageChanged(Data::Image(), image(id));
    ASSERT_EQ(all.fileList()->topLevelItemCount(), 4);
    const auto path = [&](int row) { return cell(all, row, ImageAllFilesPanel::COLUMN_PATH).toStdString(); };
    EXPECT_EQ(path(0), (disk() / "v3b.jpg").string());
    EXPECT_EQ(path(1), (disk() / "v3a.jpg").string());
    EXPECT_EQ(path(3), (disk() / "v1.jpg").string());
    // Rows are found by file id, not by position; the active file's row is bold and its sibling's
    // is not.
    EXPECT_TRUE(all.fileList()->isItemBold(uint32_t(fileAt(newest, 1))));
    EXPECT_FALSE(all.fileList()->isItemBold(uint32_t(fileAt(newest, 0))));
    // Filling the list selects nothing, so the buttons that need a row stay off even though there
    // are four rows.
    EXPECT_FALSE(all.showButton()->isEnabled()) << "no row selected";
    EXPECT_FALSE(all.mediaInfoButton()->isHidden());
    EXPECT_FALSE(all.mediaInfoButton()->isEnabled()) << "no row selected";
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(all, QStringLiteral("ImageAllFilesPanel"))));

    // The catalogue forgets a file: its row goes.
    Data::RevisionFile forgotten;
    Data::theFilesManager.getFile(fileAt(newest, 0), forgotten);
    // The record is deleted first and the manager told afterwards. The open panel must then drop
    // that row by itself, leaving 3 of 4.
    forgotten.deleteRow();
    Data::theFilesManager.removeFile(forgotten);
    EXPECT_EQ(all.fileList()->topLevelItemCount(), 3);
    EXPECT_EQ(all.fileList()->findItem(uint32_t(forgotten.fileID)), nullptr);
}

TEST_F(DetailsTabsTest, ShowInFileManagerSendsThatExactFile)
{
    // The quotes and spaces must arrive unchanged; a path pasted into a quoted command line would
    // be cut at them.
    const fs::path odd = writePicture(disk() / "my \"best\" photo.jpg", 64, 48);
    const int32_t id = addImage({odd});
    ImageAllFilesPanel all;
    std::vector<fs::path> shown;
    // The hook takes the place of the file manager, so nothing is launched and the exact path can
    // be compared; true reports success.
    all.revealFile = [&](const fs::path& file, std::string&) {
        shown.push_back(file);
        return true;
    };
    all.onCurImageChanged(Data::Image(), image(id));
    // Both buttons depend on a selected row, and the panel selects none itself.
    all.fileList()->rowItem(0)->setSelected(true);
    EXPECT_TRUE(all.showButton()->isEnabled());
    all.onShowInFileManager();
    EXPECT_EQ(shown, std::vector<fs::path>{odd});
    // Media Info opens the media library on the file's medium.
    std::vector<int32_t> libraryShownFor;
    all.showMediaLibrary = [&](int32_t mediaID) { libraryShownFor.push_back(mediaID); };
    EXPECT_TRUE(all.mediaInfoButton()->isEnabled());
    all.mediaInfoButton()->click();
    EXPECT_EQ(libraryShownFor, std::vector<int32_t>{diskID});

    // Its medium missing, and the user declines to connect it.
    const int32_t offline = photoOnUnpluggedStick();
    all.onCurImageChanged(image(id), image(offline));
    all.fileList()->rowItem(0)->setSelected(true);
    // The earlier path is removed, so an empty list afterwards proves that declining the medium
    // stops before revealFile is called.
    shown.clear();
    boxes.answers = {SKIP};
    boxes.dialogs.clear();
    all.onShowInFileManager();
    EXPECT_EQ(boxes.dialogs.size(), 1u) << "the medium was asked for";
    EXPECT_TRUE(shown.empty());
}

} // namespace
