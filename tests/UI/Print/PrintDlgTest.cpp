// The print window on the offscreen platform over a real catalogue: its
// controls follow the stored options and the window's rules, the preview
// follows every change (pages, paper, thumbnails that arrive late), Apply
// keeps the options and Cancel leaves the stored ones alone.
#include "../../Data/ImageCatalogueFixture.h"

#include "Data/FileContents.h"
#include "Data/Section.h"
#include "Print/PrintOptions.h"
#include "Print/PrinterSettings.h"
#include "Support/Screenshot.h"
#include "UI/Print/CPrintDlg.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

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

} // namespace
