// The print window on the offscreen platform over a real catalogue: its
// controls follow the stored options and the window's rules, the preview
// follows every change (pages, paper, thumbnails that arrive late), Apply
// keeps the options and Cancel leaves the stored ones alone.
#include "../../Data/ImageCatalogueFixture.h"

#include "Data/FileContents.h"
#include "Data/Section.h"
#include "Print/PrintOptions.h"
#include "Print/PrinterSettings.h"
#include "Support/LocalCupsServer.h"
#include "Support/Screenshot.h"
#include "UI/Print/CPrintDlg.h"
#include "UI/Print/PrintServices.h"
#include "UI/Utils/ModalHelper.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Data::CATEG_USED;
using Data::INVALID_ID;
using Print::CPrintDlg;
using Print::PrintOptions;

template <typename T>
T* withText(QWidget& parent, const QString& text)
{
    for (T* widget : parent.findChildren<T*>())
        if (widget->text() == text)
            return widget;
    ADD_FAILURE() << "no control \"" << text.toStdString() << "\"";
    return nullptr;
}

// The field a form row names ("Photos Per Row:").
template <typename T>
T* field(QWidget& parent, const QString& label)
{
    for (QLabel* widget : parent.findChildren<QLabel*>())
        if (widget->text() == label && qobject_cast<T*>(widget->buddy()))
            return qobject_cast<T*>(widget->buddy());
    ADD_FAILURE() << "no field \"" << label.toStdString() << "\"";
    return nullptr;
}

// The visible check box of that text (each layout has its own boxes).
QCheckBox* visibleBox(QWidget& parent, const QString& text)
{
    for (QCheckBox* box : parent.findChildren<QCheckBox*>())
        if (box->text() == text && box->isVisibleTo(&parent))
            return box;
    ADD_FAILURE() << "no visible box \"" << text.toStdString() << "\"";
    return nullptr;
}

// Pixels of the page by kind: much of the gradient of a test photo (blue
// without much red), and the strong red of the marks of a photo that cannot
// be printed (found in the gradient too).
struct PixelKinds {
    int photo = 0;
    int red = 0;
};

PixelKinds countPixels(const QImage& page, const QRect& area)
{
    PixelKinds kinds;
    const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (c.blue() > 100 && c.red() < 100)
                ++kinds.photo;
            if (c.red() > 150 && c.green() < 60 && c.blue() < 60)
                ++kinds.red;
        }
    return kinds;
}

class PrintDlgTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        settings.setPdfDestination(dir / "out.pdf");
        settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    }

    Data::Image photo(const std::string& name, int width = 96, int height = 64)
    {
        return image(addImage({writePicture(disk() / "photos" / name, width, height)}));
    }
    void thumbnailArrives(int32_t imageID)
    {
        const fs::path path = image(imageID).getActiveFile().getFullPath();
        Data::FileContents contents;
        contents.ensureFileContentsValid(path);
        Data::theDataManager.updateThumbnailFromFile(imageID, path, contents);
    }
    std::unique_ptr<CPrintDlg> open(std::vector<Data::Image> images, int32_t sectionID, const PrintOptions& options)
    {
        auto dialog = std::make_unique<CPrintDlg>(std::move(images), sectionID, options, settings);
        EXPECT_FALSE(dialog->hasPreview()) << "the first page waits until the window shows";
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->hasPreview(); }, 10000));
        return dialog;
    }

    Print::PrinterSettings settings;
};

TEST_F(PrintDlgTest, TheControlsFollowTheStoredOptionsAndTheWindowsRules)
{
    const std::vector<Data::Image> one = {photo("a.jpg")};
    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    stored.individualPhotos.photosSize = {8, 5};
    stored.contactSheet.footer.showPageNumbers = true;
    stored.printedAlbum.footer.showPageNumbers = false;
    stored.printedAlbum.footer.showCurrentDate = true;

    // Image mode: one photo and no album.
    auto dialog = open(one, INVALID_ID, stored);
    EXPECT_FALSE(withText<QRadioButton>(*dialog, "&Entire Album")->isEnabled());
    EXPECT_TRUE(withText<QRadioButton>(*dialog, "Selected &Photos")->isChecked());
    auto* sizes = field<QComboBox>(*dialog, "Photo Sizes:");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->currentIndex(), 3) << "no 8 x 5 row: 6 x 4";
    EXPECT_EQ(dialog->getPageLine(), QStringLiteral("Page 1 of 1"));
    Testing::saveScreenshot(*dialog);

    // The contact sheet: its page, its footer; 0 per row stores 4.
    QTest::mouseClick(withText<QRadioButton>(*dialog, "&Contact Sheet"), Qt::LeftButton);
    EXPECT_EQ(dialog->getOptions().layout, PrintOptions::LAYOUT_CONTACT_SHEET);
    EXPECT_TRUE(visibleBox(*dialog, "Page Numbers")->isChecked());
    auto* perRow = field<QSpinBox>(*dialog, "Photos Per Row:");
    ASSERT_NE(perRow, nullptr);
    perRow->setValue(7);
    EXPECT_EQ(dialog->getOptions().contactSheet.photosPerRow, 7);
    perRow->setValue(0);
    EXPECT_EQ(dialog->getOptions().contactSheet.photosPerRow, 4);

    // The printed album shows its own settings and footer.
    QTest::mouseClick(withText<QRadioButton>(*dialog, "Printed Al&bum"), Qt::LeftButton);
    auto* pages = dialog->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(qobject_cast<QGroupBox*>(pages->currentWidget())->title(), QStringLiteral("Printed Album Se&ttings"));
    EXPECT_FALSE(visibleBox(*dialog, "Page Numbers")->isChecked());
    const auto footerDate = [&] {
        QCheckBox* last = nullptr;
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text() == QLatin1String("Date") &&
                qobject_cast<QGroupBox*>(box->parentWidget())->title() == QLatin1String("&Footer"))
                last = box;
        return last;
    }();
    ASSERT_NE(footerDate, nullptr);
    EXPECT_TRUE(footerDate->isChecked());
}

TEST_F(PrintDlgTest, PagingFollowsADocumentThatShrinks)
{
    const std::vector<Data::Image> two = {photo("a.jpg"), photo("b.jpg")};
    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    stored.individualPhotos.photosSize = {6, 4};
    stored.individualPhotos.copiesPerPhoto = 3;
    auto dialog = open(two, INVALID_ID, stored);
    // Two 6 x 4 prints a Letter page: six prints, three pages.
    EXPECT_EQ(dialog->getPageCount(), 3);
    auto* previous = dialog->findChildren<QToolButton*>().value(0);
    auto* next = dialog->findChildren<QToolButton*>().value(1);
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(dialog->getPageLine(), QStringLiteral("Page 3 of 3"));
    EXPECT_FALSE(next->isEnabled());

    // Two copies each: the third page is gone, the last one shows.
    field<QSpinBox>(*dialog, "Copies Per Photo:")->setValue(2);
    EXPECT_EQ(dialog->getPageLine(), QStringLiteral("Page 2 of 2"));
    EXPECT_EQ(dialog->getCurPage(), 2);
    EXPECT_FALSE(dialog->getPageBitmap().isNull());
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
}

TEST_F(PrintDlgTest, ApplyKeepsTheOptionsAndCancelLeavesTheStoredOnes)
{
    const std::vector<Data::Image> one = {photo("a.jpg")};
    PrintOptions stored;
    stored.load();
    stored.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    stored.contactSheet.photosPerRow = 4;
    stored.save();

    auto dialog = open(one, INVALID_ID, stored);
    auto* apply = withText<QPushButton>(*dialog, "&Apply");
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled()) << "nothing changed yet";
    field<QSpinBox>(*dialog, "Photos Per Row:")->setValue(6);
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_FALSE(apply->isEnabled());
    PrintOptions read;
    read.load();
    EXPECT_EQ(read.contactSheet.photosPerRow, 6);
    EXPECT_EQ(read.layout, PrintOptions::LAYOUT_CONTACT_SHEET);

    field<QSpinBox>(*dialog, "Photos Per Row:")->setValue(8);
    QTest::mouseClick(withText<QRadioButton>(*dialog, "Printed Al&bum"), Qt::LeftButton);
    dialog->reject();
    read.load();
    EXPECT_EQ(read.contactSheet.photosPerRow, 6) << "Cancel keeps what Apply stored";
    EXPECT_EQ(read.layout, PrintOptions::LAYOUT_CONTACT_SHEET);
}

TEST_F(PrintDlgTest, ThePreviewFollowsThePaperAndThumbnailsThatArriveLate)
{
    const Data::Image picture = photo("late.jpg", 160, 120);
    const int32_t album = Data::theDataManager.createSection(L"Late", Data::theDataManager.getRootSectionID(),
                                                             INVALID_ID)
                              ->getID();
    Data::theDataManager.addImageToSection(album, CATEG_USED, picture, INVALID_ID);
    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    stored.individualPhotos.photosSize = PrintOptions::FULL_PAGE;
    auto dialog = open({}, album, stored);
    EXPECT_TRUE(withText<QRadioButton>(*dialog, "&Entire Album")->isChecked());
    EXPECT_FALSE(withText<QRadioButton>(*dialog, "Selected &Photos")->isEnabled());

    // No thumbnail yet: the page is drawn with its cell empty, and asked for.
    const QImage before = dialog->getPageBitmap();
    ASSERT_FALSE(before.isNull());
    EXPECT_FALSE(dialog->getDocument().getPendingThumbnails().empty());
    EXPECT_TRUE(Testing::isBlank(before)) << "an empty page: the cell waits for its thumbnail";

    // It arrives: the window looks again by itself and fills the page.
    thumbnailArrives(picture.imageID);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->getDocument().getPendingThumbnails().empty(); }, 10000));
    const QImage after = dialog->getPageBitmap();
    EXPECT_FALSE(Testing::isBlank(after)) << "the photo fills the page";
    Testing::saveScreenshot(*dialog, QStringLiteral("CPrintDlg-FullPage"));

    // Landscape paper: the page turns wider than high, in the same area.
    const double portrait = double(after.width()) / after.height();
    EXPECT_LT(portrait, 1.0);
    settings.setPageSetup(QPageSize(QPageSize::Letter), true, false, QMargins(500, 500, 500, 500));
    dialog->refreshPreview();
    const QImage turned = dialog->getPageBitmap();
    ASSERT_FALSE(turned.isNull());
    EXPECT_NEAR(double(turned.width()) / turned.height(), 1.0 / portrait, 0.02);
}

TEST_F(PrintDlgTest, APageTooSmallForAPrintedAlbumSaysSoAndCannotBePrinted)
{
    const std::vector<Data::Image> one = {photo("a.jpg")};
    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_PRINTED_ALBUM;
    auto dialog = open(one, INVALID_ID, stored);
    auto* print = withText<QPushButton>(*dialog, "Print...");
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isEnabled());
    // Half an inch of width left between the margins.
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(4000, 500, 4000, 500));
    dialog->refreshPreview();
    EXPECT_EQ(dialog->getPageLine(), QString::fromStdWString(Utils::StringTable::load(11250)));
    EXPECT_FALSE(print->isEnabled());
    EXPECT_EQ(dialog->getPageCount(), 0);
    // Back to sane margins: the page and Print return.
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    dialog->refreshPreview();
    EXPECT_EQ(dialog->getPageLine(), QStringLiteral("Page 1 of 1"));
    EXPECT_TRUE(print->isEnabled());
}

// A photo whose file is gone is said before the job: under the preview by
// name, on the previewed page by its place drawn empty and crossed out, and
// in a question after the print dialog; printing the others then leaves it
// out without asking again.
TEST_F(PrintDlgTest, APhotoThatCannotBePrintedIsSaidBeforeTheJob)
{
    const std::vector<Data::Image> two = {photo("kept.jpg", 160, 120), photo("gone.jpg", 160, 120)};
    for (const Data::Image& picture : two)
        thumbnailArrives(picture.imageID);
    fs::remove(disk() / "photos" / "gone.jpg");
    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    stored.contactSheet.photosPerRow = 2;
    stored.contactSheet.showFilename = false;
    stored.contactSheet.showDate = false;
    stored.contactSheet.showDescription = false;
    auto dialog = open(two, INVALID_ID, stored);

    EXPECT_EQ(dialog->getUnprintableLine(),
              QStringLiteral("1 photo(s) cannot be printed, their files are missing or unreadable: gone.jpg"));
    // Two to a row: the kept photo on the left, the gone one's place on the right.
    const QImage page = dialog->getPageBitmap();
    ASSERT_FALSE(page.isNull());
    Testing::saveScreenshot(*dialog, QStringLiteral("CPrintDlg-MissingPhoto"));
    const QRect left(0, 0, page.width() / 2, page.height() / 2);
    const QRect right(page.width() / 2, 0, page.width() - page.width() / 2, page.height() / 2);
    const PixelKinds kept = countPixels(page, left);
    const PixelKinds gone = countPixels(page, right);
    EXPECT_GT(kept.photo, 100) << "the kept photo is drawn";
    EXPECT_EQ(gone.photo, 0) << "the gone photo's thumbnail is drawn as if it would print";
    EXPECT_GT(gone.red, 50) << "its place is not marked";

    // Print: after the print dialog, the question names it; Cancel stays.
    const auto acceptPrintDialog = [] {
        Testing::answerModal<QPrintDialog>([](QPrintDialog* print) { print->accept(); }, 20000);
    };
    auto* print = withText<QPushButton>(*dialog, "Print...");
    ASSERT_NE(print, nullptr);
    boxes.answers = {Testing::Answers::CANCEL};
    acceptPrintDialog();
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs.front().text.find(L"These photos cannot be printed"), tstring::npos);
    EXPECT_NE(boxes.dialogs.front().text.find(L"\ngone.jpg\n"), tstring::npos);
    EXPECT_EQ(boxes.dialogs.front().buttons, (std::vector<uint32_t>{13588, Testing::Answers::CANCEL}));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // Print the others: the window ends, and the run asks nothing more; its
    // end counts the photo left out.
    boxes.dialogs.clear();
    boxes.answers = {13588, Testing::Answers::OK};
    acceptPrintDialog();
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    settings.setPdfDestination(dir / "printed.pdf");
    Print::printDocument(dialog->getDocument(), settings, nullptr);
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_NE(boxes.dialogs.back().text.find(L"1 photo(s) could not be read and were left out"), tstring::npos)
        << Utils::toUtf8(boxes.dialogs.back().text);
    EXPECT_TRUE(fs::exists(dir / "printed.pdf"));
}

// An album of four: a photo that prints, one whose file was cut within its
// header, one whose file is now a text file, and one whose file is gone.
// Each picture is tried once by the thumbnail workers while the window is
// open: the three that cannot print are marked on the page and named under
// it and in the question before the job; nothing is asked of the workers
// again while the window waits, and the run leaves them out without asking.
TEST_F(PrintDlgTest, APhotoWhosePictureFailsIsSaidBeforeTheJobAndTriedOnce)
{
    Utils::AsyncCallReceiver receiver;
    const int32_t album = Data::theDataManager
                              .createSection(L"Trip", Data::theDataManager.getRootSectionID(), INVALID_ID)
                              ->getID();
    std::map<std::string, int32_t> ids;
    for (const char* name : {"kept.jpg", "cut.jpg", "notes.jpg", "gone.jpg"}) {
        const Data::Image picture = photo(name, 160, 120);
        thumbnailArrives(picture.imageID);
        Data::theDataManager.addImageToSection(album, CATEG_USED, picture, INVALID_ID);
        ids[name] = picture.imageID;
    }
    fs::resize_file(disk() / "photos" / "cut.jpg", 300);
    std::ofstream(disk() / "photos" / "notes.jpg", std::ios::trunc) << "Shopping: bread, milk.\n";
    fs::remove(disk() / "photos" / "gone.jpg");
    // The thumbnail workers run, as in the program.
    Data::theDataManager.suspendBackgroundTasks(true, false);

    PrintOptions stored;
    stored.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    stored.contactSheet.photosPerRow = 2;
    stored.contactSheet.showAlbumTitles = false;
    stored.contactSheet.showFilename = false;
    stored.contactSheet.showDate = false;
    stored.contactSheet.showDescription = false;
    auto dialog = open({}, album, stored);
    const QString said =
        QStringLiteral("3 photo(s) cannot be printed, their files are missing or unreadable: cut.jpg, notes.jpg, gone.jpg");
    const auto pump = [&](int ms) {
        QTest::qWait(ms);
        receiver.deliverPending();
    };
    for (int turn = 0; turn < 400 && dialog->getUnprintableLine() != said; ++turn)
        pump(25);
    EXPECT_EQ(dialog->getUnprintableLine(), said);

    // The window waits: no thumbnail asked for, over several of its looks.
    for (int turn = 0; turn < 12; ++turn)
        pump(100);
    EXPECT_TRUE(dialog->getDocument().getPendingThumbnails().empty()) << "the preview asks again and again";
    for (const char* name : {"cut.jpg", "notes.jpg"}) {
        ThumbnailState state = NO_THUMBNAIL_HERE;
        ThumbnailHolder thumbnail;
        int32_t requestID = INVALID_ID;
        Data::theDataManager.getThumbnail(ids[name], state, thumbnail, requestID, false);
        EXPECT_EQ(state, THUMBNAIL_FAILED_INVALID_FILE) << name;
        EXPECT_EQ(requestID, INVALID_ID) << name << " is asked of the workers again";
    }

    // Two to a row: the kept photo beside the cut one's marked place, the
    // two others' places marked below.
    const QImage page = dialog->getPageBitmap();
    ASSERT_FALSE(page.isNull());
    Testing::saveScreenshot(*dialog, QStringLiteral("CPrintDlg-DamagedPhotos"));
    const QRect left(0, 0, page.width() / 2, page.height() / 4);
    const QRect right(page.width() / 2, 0, page.width() - page.width() / 2, page.height() / 4);
    EXPECT_GT(countPixels(page, left).photo, 100) << "the kept photo is drawn";
    EXPECT_GT(countPixels(page, right).red, 50) << "the cut photo's place is not marked";
    EXPECT_GT(countPixels(page, page.rect()).red, 150) << "not every place is marked";

    // Print: the question names all three; printing the others asks
    // nothing more, and the end counts them.
    auto* print = withText<QPushButton>(*dialog, "Print...");
    ASSERT_NE(print, nullptr);
    boxes.dialogs.clear();
    boxes.answers = {13588, Testing::Answers::OK};
    Testing::answerModal<QPrintDialog>([](QPrintDialog* printDialog) { printDialog->accept(); }, 20000);
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs.front().text.find(L"\ncut.jpg\nnotes.jpg\ngone.jpg"), tstring::npos)
        << Utils::toUtf8(boxes.dialogs.front().text);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    settings.setPdfDestination(dir / "printed.pdf");
    Print::printDocument(dialog->getDocument(), settings, nullptr);
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_NE(boxes.dialogs.back().text.find(L"3 photo(s) could not be read and were left out"), tstring::npos)
        << Utils::toUtf8(boxes.dialogs.back().text);
    EXPECT_TRUE(fs::exists(dir / "printed.pdf"));
    Data::theDataManager.suspendBackgroundTasks(false, true);
}

// The window says under the printer whether its queue takes jobs, in the
// print server's words, as it opens.
TEST_F(PrintDlgTest, TheQueuesStateIsSaidWithTheServersReason)
{
    Testing::LocalCupsServer* cups = Testing::LocalCupsServer::instance();
    if (!cups)
        GTEST_SKIP() << Testing::LocalCupsServer::skipReason();
    struct Case {
        const char* name;
        std::string setUp; // "reject", "disable" or ""
        std::string reason;
        QString said;
    };
    const Case cases[] = {
        {"ready", "", "", QString()},
        {"refusing", "reject", "Paper tray removed",
         QStringLiteral("The printer \"Queue\" is not accepting jobs: Paper tray removed")},
        {"stopped", "disable", "Paper jam",
         QStringLiteral("The printer \"Queue\" is stopped (Paper jam): jobs sent to it wait until it is started "
                        "again.")},
    };
    const std::vector<Data::Image> one = {photo("a.jpg")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cups->reset();
        cups->addQueue("Queue");
        if (c.setUp == "reject")
            cups->reject("Queue", c.reason);
        if (c.setUp == "disable")
            cups->disable("Queue", c.reason);
        settings.setPrinter(L"Queue");
        auto dialog = open(one, INVALID_ID, PrintOptions());
        EXPECT_EQ(dialog->getPrinterStatusLine(), c.said);
        if (c.setUp == "reject")
            Testing::saveScreenshot(*dialog, QStringLiteral("CPrintDlg-RefusingPrinter"));
    }
    cups->reset();
}

} // namespace
