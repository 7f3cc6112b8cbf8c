// The photos print document over a real catalogue: the items an album
// gives (headings, photos and notes in album order, subsections after),
// the job's name, items that stay whole while the catalogue changes
// between two runs of the window's preview and a print, and photos read
// ahead on workers that still print in page order, copies and page ranges
// included, with an unreadable one reported in its place, and the photos
// known beforehand to have no file left.
#include "../Data/ImageCatalogueFixture.h"
#include "Helpers/PdfTools.h"

#include "Data/CopyReadBack.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Print/PhotosPrintDocument.h"
#include "Print/PreviewPrintController.h"
#include "../HLFeatures/DamagedCopy.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Data::CATEG_USED;
using Data::INVALID_ID;
using Print::DocumentItem;
using Print::PrintOptions;

class PhotosDocumentTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        settings.setPdfDestination(dir / "out.pdf");
        settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    }

    static int32_t newSection(const tstring& name, int32_t parent = 0)
    {
        if (parent == 0)
            parent = Data::theDataManager.getRootSectionID();
        return Data::theDataManager.createSection(name, parent, INVALID_ID)->getID();
    }
    // A catalogued JPEG of its own (a gradient of the size given).
    int32_t photo(const std::string& name, int width = 64, int height = 48)
    {
        return addImage({writePicture(disk() / "photos" / name, width, height)});
    }
    static void place(int32_t section, int32_t imageID)
    {
        Data::theDataManager.addImageToSection(section, CATEG_USED, image(imageID), INVALID_ID);
    }
    static void note(int32_t section, const tstring& text)
    {
        Data::InlineNote inlineNote(INVALID_ID, text);
        Data::theDataManager.addInlineNote(inlineNote, section, CATEG_USED, INVALID_ID);
    }
    static void describe(int32_t imageID, const tstring& description)
    {
        Data::Image record = image(imageID);
        record.description = description;
        Data::theDataManager.updateImage(record);
    }
    // A JPEG of one colour, 300 x 200.
    static fs::path colourPhoto(const fs::path& path, const QColor& colour)
    {
        std::unique_ptr<CNBitmap> bitmap(Testing::makeBitmap(300, 200, [colour](int, int) {
            return Testing::Bgra{uint8_t(colour.blue()), uint8_t(colour.green()), uint8_t(colour.red()), 255};
        }));
        Utils::Buffer bytes;
        bitmap->encode(FileFormatSpec(FMT_JPEG, 95), bytes, nullptr);
        fs::create_directories(path.parent_path());
        Utils::writeFile(path, bytes);
        return path;
    }
    // Its thumbnail is made from its file as it is now, as the thumbnail
    // workers would; a file that gives no picture is known from then on.
    static void tryPicture(int32_t imageID, const fs::path& path)
    {
        Data::FileContents contents;
        contents.ensureFileContentsValid(path);
        Data::theDataManager.updateThumbnailFromFile(imageID, path, contents);
    }
    // Its thumbnail is made and cached, as the thumbnail workers would.
    void thumbnailArrives(int32_t imageID)
    {
        const fs::path path = image(imageID).getActiveFile().getFullPath();
        Data::FileContents contents;
        contents.ensureFileContentsValid(path);
        Data::theDataManager.updateThumbnailFromFile(imageID, path, contents);
    }

    // One item as "H:<name>/<depth>", "I:<image id>" or "N:<text>".
    static std::vector<std::string> describeItems(const Print::PhotosPrintDocument& document)
    {
        std::vector<std::string> out;
        for (const DocumentItem& item : document.getItems()) {
            switch (item.kind) {
            case DocumentItem::HEADING:
                out.push_back("H:" + Utils::toUtf8(item.sectionName) + "/" + std::to_string(item.depth));
                break;
            case DocumentItem::IMAGE:
                out.push_back("I:" + std::to_string(item.image.imageID));
                break;
            case DocumentItem::NOTE:
                out.push_back("N:" + Utils::toUtf8(item.noteText));
                break;
            }
        }
        return out;
    }

    // The window's preview of page 1.
    QImage preview(Print::PhotosPrintDocument& document)
    {
        previewController.setRequest(1, 400, 520);
        document.setPrintController(&previewController);
        document.setPrinterSettings(&settings);
        document.print();
        int page = 1;
        return previewController.takeBitmap(page);
    }

    // The document prints the photos each on a page of its own, filling
    // it, into the PDF file.
    void onePhotoAPageToPdf(Print::PhotosPrintDocument& document, const std::vector<Data::Image>& chosen)
    {
        PrintOptions options;
        options.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
        options.individualPhotos.photosSize = PrintOptions::FULL_PAGE;
        document.setOptions(options);
        document.setItems(chosen, INVALID_ID);
        document.setPrintController(&pdfPrinter);
        document.setPrinterSettings(&settings);
    }

    Print::PrinterSettings settings;
    Print::PreviewPrintController previewController;
    Print::StandardPrintController pdfPrinter;
};

TEST_F(PhotosDocumentTest, AnAlbumGivesItsItemsInAlbumOrderThenEachSubsection)
{
    const int32_t trip = newSection(L"Trip");
    const int32_t a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg"), d = photo("d.jpg"),
                  e = photo("e.jpg");
    place(trip, a);
    note(trip, L"Arrived late");
    place(trip, b);
    const int32_t day1 = newSection(L"Day 1", trip);
    const int32_t day2 = newSection(L"Day 2", trip);
    place(day1, c);
    const int32_t morning = newSection(L"Morning", day1);
    place(morning, d);
    note(day2, L"Rain all day");
    place(day2, e);

    Print::PhotosPrintDocument document;
    PrintOptions options;
    options.printWhat = PrintOptions::PRINT_ENTIRE_ALBUM;
    options.layout = PrintOptions::LAYOUT_PRINTED_ALBUM;
    document.setOptions(options);
    document.setItems({image(a)}, trip);
    const auto id = [](int32_t n) { return "I:" + std::to_string(n); };
    EXPECT_EQ(describeItems(document),
              (std::vector<std::string>{"H:Trip/0", id(a), "N:Arrived late", id(b), "H:Day 1/1", id(c),
                                        "H:Morning/2", id(d), "H:Day 2/1", "N:Rain all day", id(e)}));
    // Each item knows the section it comes from.
    for (const DocumentItem& item : document.getItems()) {
        if (item.kind == DocumentItem::IMAGE && item.image.imageID == d) {
            EXPECT_EQ(item.sectionID, morning);
        }
    }

    // The chosen photos instead: those alone, in the order given.
    options.printWhat = PrintOptions::PRINT_SELECTED_PHOTOS;
    Print::PhotosPrintDocument chosen;
    chosen.setOptions(options);
    chosen.setItems({image(e), image(a)}, trip);
    EXPECT_EQ(describeItems(chosen), (std::vector<std::string>{id(e), id(a)}));
}

TEST_F(PhotosDocumentTest, TheJobIsNamedAfterTheAlbumOrTheNumberOfPhotos)
{
    const int32_t album = newSection(L"Lake & Hills");
    std::vector<Data::Image> photos;
    for (int i = 0; i < 3; ++i) {
        photos.push_back(image(photo("p" + std::to_string(i) + ".jpg")));
        place(album, photos.back().imageID);
    }
    struct Case {
        int printWhat;
        size_t chosen;
        tstring name;
    };
    for (const Case& c : {Case{PrintOptions::PRINT_ENTIRE_ALBUM, 1, L"Album: Lake & Hills"},
                          Case{PrintOptions::PRINT_SELECTED_PHOTOS, 1, L"1 image"},
                          Case{PrintOptions::PRINT_SELECTED_PHOTOS, 3, L"3 images"}}) {
        SCOPED_TRACE(Utils::toUtf8(c.name));
        Print::PhotosPrintDocument document;
        PrintOptions options;
        options.printWhat = c.printWhat;
        document.setOptions(options);
        document.setItems(std::vector<Data::Image>(photos.begin(), photos.begin() + long(c.chosen)), album);
        EXPECT_EQ(document.getDocumentName(), c.name);
    }
    // The window switches between the two with the same document.
    Print::PhotosPrintDocument document;
    PrintOptions options;
    document.setOptions(options);
    document.setItems(photos, album);
    EXPECT_EQ(document.getDocumentName(), L"3 images");
    options.printWhat = PrintOptions::PRINT_ENTIRE_ALBUM;
    document.setOptions(options);
    EXPECT_EQ(document.getDocumentName(), L"Album: Lake & Hills");
    EXPECT_EQ(document.getItems().size(), 4u) << "the heading and the three photos";
}

TEST_F(PhotosDocumentTest, ItemsSurviveACatalogueChangeBetweenTwoRuns)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    const int32_t album = newSection(L"Harbour");
    const int32_t first = photo("first.jpg", 120, 80);
    const int32_t second = photo("second.jpg", 80, 120);
    place(album, first);
    place(album, second);
    describe(second, L"Boats");

    Print::PhotosPrintDocument document;
    PrintOptions options;
    options.printWhat = PrintOptions::PRINT_ENTIRE_ALBUM;
    options.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    options.contactSheet.showDescription = true;
    options.contactSheet.showFilename = false;
    document.setOptions(options);
    document.setItems({}, album);
    const std::vector<std::string> items = describeItems(document);

    // No thumbnail yet: the preview asks for both and draws the page.
    EXPECT_FALSE(preview(document).isNull());
    EXPECT_EQ(document.getPendingThumbnails().size(), 2u);

    // Between two runs: one thumbnail arrives, the other photo gets a new
    // description, and a photo joins the album.
    thumbnailArrives(first);
    describe(second, L"Fishing boats at dawn");
    place(album, photo("third.jpg"));

    EXPECT_FALSE(preview(document).isNull());
    EXPECT_EQ(document.getPendingThumbnails().size(), 1u) << "only the second photo's thumbnail is awaited";
    EXPECT_EQ(describeItems(document), items) << "the items are the document's own copies";

    // The window hands the changed record over; a print then shows it.
    document.refreshImage(image(second));
    EXPECT_EQ(describeItems(document), items);
    Print::StandardPrintController printer;
    document.setPrintController(&printer);
    document.setPrinterSettings(&settings);
    document.print();
    EXPECT_EQ(document.getPageCount(), 1);
    QString text;
    for (const QString& word : Testing::Pdf::wordTexts(dir / "out.pdf"))
        text += word + ' ';
    EXPECT_TRUE(text.contains(QLatin1String("Fishing boats at dawn"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Boats "))) << text.toStdString();
}

TEST_F(PhotosDocumentTest, PhotosReadAheadPrintInPageOrderWithAnUnreadableOneReportedInItsPlace)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    // Six photos of one colour each, a page each. After they were
    // catalogued the third file is damaged in place (same size and time:
    // the catalogue takes it as unchanged, its decoding fails) and the
    // fourth replaced by bytes that are no picture (the catalogue drops it
    // when it is fetched).
    const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 40, 220),
                              QColor(230, 220, 40), QColor(40, 210, 220), QColor(210, 40, 200)};
    std::vector<Data::Image> chosen;
    for (int i = 0; i < 6; ++i) {
        const fs::path path = colourPhoto(disk() / "photos" / ("colour" + std::to_string(i) + ".jpg"), colours[i]);
        chosen.push_back(image(addImage({path})));
    }
    {
        const fs::path inPlace = disk() / "photos" / "colour2.jpg";
        const auto time = fs::last_write_time(inPlace);
        {
            std::fstream damage(inPlace, std::ios::binary | std::ios::in | std::ios::out);
            damage.write("\0\0\0\0", 4);
        }
        fs::last_write_time(inPlace, time);
        std::ofstream replaced(disk() / "photos" / "colour3.jpg", std::ios::binary | std::ios::trunc);
        replaced << "no longer a picture";
    }
    PrintOptions options;
    options.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    options.individualPhotos.photosSize = PrintOptions::FULL_PAGE;
    const QColor white(Qt::white);
    const QColor pages1to4[] = {colours[1], white, white, colours[4]};

    for (const bool collate : {true, false}) {
        SCOPED_TRACE(collate ? "collated" : "not collated");
        Testing::FakeMessageBoxes boxes;
        constexpr uint32_t IGNORE = 194;
        boxes.answers = {IGNORE, IGNORE, IGNORE, IGNORE, IGNORE, IGNORE};
        Print::PhotosPrintDocument document;
        document.setOptions(options);
        document.setItems(chosen, INVALID_ID);
        // Two copies of pages 2 to 5.
        settings.setPrintChoices(2, collate, Print::PrinterSettings::PAGE_NUMBERS, 2, 5);
        Print::StandardPrintController printer;
        document.setPrintController(&printer);
        document.setPrinterSettings(&settings);
        try {
            document.print();
        } catch (const Utils::Exceptions::SLException& e) {
            FAIL() << Utils::toUtf8(e.getFullDescription());
        }

        std::vector<QColor> expected;
        for (int copy = 0; copy < 2; ++copy)
            for (int page = 0; page < 4; ++page)
                expected.push_back(pages1to4[collate ? page : (copy * 4 + page) / 2]);
        const fs::path pdf = dir / "out.pdf";
        ASSERT_EQ(Testing::Pdf::info(pdf).pages, int(expected.size()));
        for (size_t page = 0; page < expected.size(); ++page) {
            const QImage rendered = Testing::Pdf::render(pdf, int(page) + 1, 20);
            const QColor centre = rendered.pixelColor(rendered.width() / 2, rendered.height() / 2);
            EXPECT_LT(std::abs(centre.red() - expected[page].red()) + std::abs(centre.green() - expected[page].green()) +
                          std::abs(centre.blue() - expected[page].blue()),
                      60)
                << "page " << page + 1 << ": " << centre.name().toStdString() << " for "
                << expected[page].name().toStdString();
        }
        // Each reported by its name when its page is drawn, in page order.
        const std::vector<std::wstring> reported = collate ? std::vector<std::wstring>{L"colour2", L"colour3", L"colour2", L"colour3"}
                                                           : std::vector<std::wstring>{L"colour2", L"colour2", L"colour3", L"colour3"};
        ASSERT_EQ(boxes.dialogs.size(), reported.size());
        for (size_t i = 0; i < reported.size(); ++i)
            EXPECT_NE(boxes.dialogs[i].text.find(reported[i] + L".jpg"), tstring::npos)
                << i << ": " << Utils::toUtf8(boxes.dialogs[i].text);
    }
}

// A photo whose file gave no picture in one run is not read and decoded
// again by the next while the file stays as it is (it is reported as
// before); once the file changes it is read again, and prints.
TEST_F(PhotosDocumentTest, AFileThatGaveNoPictureIsNotReadAgainUntilItChanges)
{
    const fs::path path = colourPhoto(disk() / "photos" / "damaged.jpg", QColor(220, 30, 30));
    const std::vector<Data::Image> chosen = {image(addImage({path}))};
    {
        // Damaged in place, its size and time kept: the catalogue takes it
        // as unchanged, its decoding fails.
        const auto time = fs::last_write_time(path);
        std::fstream damage(path, std::ios::binary | std::ios::in | std::ios::out);
        damage.write("\0\0\0\0", 4);
        damage.close();
        fs::last_write_time(path, time);
    }
    std::mutex readsLock;
    int reads = 0;
    PrintOptions options;
    options.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    options.individualPhotos.photosSize = PrintOptions::FULL_PAGE;
    // One run on a printer: the reports of unprintable photos it made.
    auto run = [&] {
        Testing::FakeMessageBoxes boxes;
        constexpr uint32_t IGNORE = 194;
        boxes.answers = {IGNORE, IGNORE};
        Print::PhotosPrintDocument document;
        document.setDecoder([&](const Print::PhotoPrefetcher::Photo& photo, Images::ProgressObserver* observer) {
            if (photo.path == path) {
                std::lock_guard hold(readsLock);
                ++reads;
            }
            return Print::PhotoPrefetcher::decode(photo, observer);
        });
        document.setOptions(options);
        document.setItems(chosen, INVALID_ID);
        Print::StandardPrintController printer;
        document.setPrintController(&printer);
        document.setPrinterSettings(&settings);
        try {
            document.print();
        } catch (const Utils::Exceptions::SLException& e) {
            ADD_FAILURE() << Utils::toUtf8(e.getFullDescription());
        }
        return boxes.dialogs.size();
    };
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(reads, 1);
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(run(), 1u) << "the photo is reported as before";
        EXPECT_EQ(reads, 1) << "the unchanged file was read again";
    }
    // Mended: read once more, and printed.
    colourPhoto(path, QColor(30, 200, 40));
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(reads, 2);
}

// A photo whose only copy lies on a disc, damaged there (its size and time
// kept), beside one on the hard disk: the preview marks the damaged one's
// place as it marks a photo with no file left, draws the other, and names
// the damaged one among the photos that cannot be printed.
TEST_F(PhotosDocumentTest, ThePreviewMarksAPhotoWithNoIntactCopy)
{
    insertDisc();
    const fs::path onDisc = colourPhoto(disc() / "photos" / "sunk.jpg", QColor(30, 30, 220));
    const int32_t damaged = addImage({onDisc});
    const int32_t kept = addImage({colourPhoto(disk() / "photos" / "kept.jpg", QColor(30, 200, 40))});
    thumbnailArrives(damaged);
    thumbnailArrives(kept);
    Testing::damageKeepingSizeAndTime(onDisc, Testing::flipSixteenBytesInTheMiddle);

    PrintOptions options;
    options.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    options.contactSheet.photosPerRow = 2;
    options.contactSheet.showAlbumTitles = false;
    options.contactSheet.showFilename = false;
    options.contactSheet.showDate = false;
    options.contactSheet.showDescription = false;
    Print::PhotosPrintDocument document;
    document.setOptions(options);
    document.setItems({image(damaged), image(kept)}, INVALID_ID);
    const QImage page = preview(document);
    ASSERT_FALSE(page.isNull());
    // The mark is red lines and the name in red; the photos are blue and
    // green.
    const auto count = [&](const QRect& part, const std::function<bool(const QColor&)>& is) {
        int n = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                n += is(page.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const auto red = [](const QColor& c) { return c.red() > 120 && c.green() < 90 && c.blue() < 90; };
    const auto blue = [](const QColor& c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; };
    const auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 90 && c.blue() < 110; };
    const QRect left(0, 0, page.width() / 2, page.height() / 3);
    const QRect right(page.width() / 2, 0, page.width() - page.width() / 2, page.height() / 3);
    EXPECT_GT(count(left, red), 50) << "the damaged photo's place is not marked";
    EXPECT_LT(count(left, blue), 20) << "the damaged photo is drawn";
    EXPECT_GT(count(right, green), 100) << "the photo on the hard disk is not drawn";
    ASSERT_EQ(document.getUnprintablePhotos().size(), 1u);
    EXPECT_EQ(document.getUnprintablePhotos()[0].fileName, L"sunk.jpg");

    // Printed with it (the user not told before): its cell stays empty, and
    // the end of the run names it with its disc.
    Testing::FakeMessageBoxes boxes;
    Print::PhotosPrintDocument printed;
    printed.setOptions(options);
    printed.setItems({image(damaged), image(kept)}, INVALID_ID);
    Print::StandardPrintController printer;
    printed.setPrintController(&printer);
    printed.setPrinterSettings(&settings);
    EXPECT_NO_THROW(printed.print());
    EXPECT_TRUE(boxes.dialogs.empty());
    const tstring told = printed.getFailedCopies().describe(
        Data::FailedCopies::STR_NO_INTACT_COPY, Data::FailedCopies::STR_NO_INTACT_COPIES,
        Data::FailedCopies::MAX_PHOTOS_NAMED);
    EXPECT_NE(told.find(L"every copy failed the read-back.\nsunk.jpg: the copy on the disc"), tstring::npos)
        << Utils::toUtf8(told);
}

// Photos whose copies lie on a disc, each going bad after every read of
// its check (another program writes it, a flaky drive) and whole again
// before the next: every page shows its photo's colour, each drawn from the
// bytes checked, never from a second read of its file.
TEST_F(PhotosDocumentTest, APhotoFromADiscPrintsFromTheBytesChecked)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    insertDisc();
    const QColor colours[] = {QColor(40, 40, 220), QColor(30, 200, 40), QColor(220, 30, 30)};
    std::vector<Data::Image> chosen;
    std::map<fs::path, std::string> intact;
    for (int i = 0; i < 3; ++i) {
        const fs::path path = colourPhoto(disc() / "photos" / ("colour" + std::to_string(i) + ".jpg"), colours[i]);
        chosen.push_back(image(addImage({path})));
        intact[path] = Testing::readWholeFile(path);
    }
    int checks = 0;
    Data::CopyReadBack::setCopyReaderForTests([&](const fs::path& copy, uint64_t& size,
                                                  const std::function<bool()>& keepGoing,
                                                  const Data::CopyReadBack::PieceSink& sink) {
        const auto found = intact.find(copy);
        if (found == intact.end())
            return Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
        Testing::damageKeepingSizeAndTime(copy, [&](std::string& bytes) { bytes = found->second; });
        const Data::FileSig sig = Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
        ++checks;
        Testing::damageKeepingSizeAndTime(copy, [](std::string& bytes) {
            std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() / 3), bytes.end() - 2, '\0');
        });
        return sig;
    });
    struct PutBack {
        ~PutBack() { Data::CopyReadBack::setCopyReaderForTests(nullptr); }
    } putBack;

    Testing::FakeMessageBoxes boxes;
    Print::PhotosPrintDocument document;
    onePhotoAPageToPdf(document, chosen);
    EXPECT_NO_THROW(document.print());
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_GE(checks, 3) << "the copies were not read back";
    const fs::path pdf = dir / "out.pdf";
    ASSERT_EQ(Testing::Pdf::info(pdf).pages, 3);
    for (int page = 0; page < 3; ++page) {
        const QImage rendered = Testing::Pdf::render(pdf, page + 1, 20);
        for (const double height : {0.25, 0.5, 0.75}) {
            const QColor seen = rendered.pixelColor(rendered.width() / 2, int(rendered.height() * height));
            EXPECT_LT(std::abs(seen.red() - colours[page].red()) + std::abs(seen.green() - colours[page].green()) +
                          std::abs(seen.blue() - colours[page].blue()),
                      60)
                << "page " << page + 1 << " at " << height << ": " << seen.name().toStdString();
        }
    }
}

// Before a run the document knows which photos have no file left to print
// from, looking at the disk only: a file on a medium that is not connected
// may still be asked for, an edit without a file of its own is rebuilt
// from the original, and a file whose picture was tried and failed counts
// as none until it changes; the catalogue is left as it was.
TEST_F(PhotosDocumentTest, ThePhotosWithNoFileLeftAreKnownBeforeTheRun)
{
    Images::CmdRotate turn;
    turn.setRotation(90);
    struct Case {
        const char* name;
        std::function<int32_t(const std::string& file)> make;
        bool printable;
    };
    const auto gone = [this](const fs::path& path) { fs::remove(path); };
    const Case cases[] = {
        {"there", [&](const std::string& f) { return photo(f); }, true},
        {"deleted",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             gone(disk() / "photos" / f);
             return id;
         },
         false},
        {"emptied",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             fs::resize_file(disk() / "photos" / f, 0);
             return id;
         },
         false},
        {"on the stick, unplugged",
         [&](const std::string& f) {
             plugStick();
             const int32_t id = addImage({writePicture(stick() / f)});
             unplugStick();
             // Its files are not to be seen while it is out.
             gone(stick() / f);
             return id;
         },
         true},
        {"deleted, a copy in another folder",
         [&](const std::string& f) {
             const int32_t id = addImage({writePicture(disk() / "photos" / f), writePicture(disk() / "copies" / f)});
             gone(disk() / "photos" / f);
             return id;
         },
         true},
        {"turned without a file, the original there",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             addRevision(id, &turn, {});
             return id;
         },
         true},
        {"turned without a file, the original deleted",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             addRevision(id, &turn, {});
             gone(disk() / "photos" / f);
             return id;
         },
         false},
        {"turned, its file deleted, the original there",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             addRevision(id, &turn, {writePicture(disk() / "photos" / ("turned-" + f), 48, 64)});
             gone(disk() / "photos" / ("turned-" + f));
             return id;
         },
         true},
        {"cut within its header, its picture tried",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             fs::resize_file(disk() / "photos" / f, 100);
             tryPicture(id, disk() / "photos" / f);
             return id;
         },
         false},
        {"a text file now, its picture tried",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             std::ofstream(disk() / "photos" / f, std::ios::trunc) << "notes";
             tryPicture(id, disk() / "photos" / f);
             return id;
         },
         false},
        {"cut within its header, not tried yet (the check decodes nothing)",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             fs::resize_file(disk() / "photos" / f, 100);
             return id;
         },
         true},
        {"cut, tried, then mended",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             fs::resize_file(disk() / "photos" / f, 100);
             tryPicture(id, disk() / "photos" / f);
             writePicture(disk() / "photos" / f);
             return id;
         },
         true},
        {"edited outside, its file deleted",
         [&](const std::string& f) {
             const int32_t id = photo(f);
             addRevision(id, nullptr, {writePicture(disk() / "photos" / ("outside-" + f))});
             gone(disk() / "photos" / ("outside-" + f));
             return id;
         },
         false},
    };
    std::vector<Data::Image> chosen;
    std::vector<tstring> expected;
    for (const Case& c : cases) {
        const std::string file = "p" + std::to_string(&c - cases) + ".jpg";
        chosen.push_back(image(c.make(file)));
        if (!c.printable)
            expected.push_back(Utils::fromUtf8(file));
    }
    const auto filesBefore = filesOf(chosen[1].imageID);

    PrintOptions options;
    Print::PhotosPrintDocument document;
    document.setOptions(options);
    document.setItems(chosen, INVALID_ID);
    std::vector<tstring> found;
    for (const auto& photo : document.getUnprintablePhotos())
        found.push_back(photo.fileName);
    EXPECT_EQ(found, expected);
    for (const Case& c : cases)
        EXPECT_EQ(std::count_if(document.getUnprintablePhotos().begin(), document.getUnprintablePhotos().end(),
                                [&](const auto& photo) { return photo.imageID == chosen[size_t(&c - cases)].imageID; }),
                  c.printable ? 0 : 1)
            << c.name;
    EXPECT_EQ(filesOf(chosen[1].imageID), filesBefore) << "the check changed the catalogue";
    EXPECT_TRUE(boxes.dialogs.empty());

    // A file put back counts at the next look.
    writePicture(disk() / "photos" / "p1.jpg");
    document.checkPhotos();
    EXPECT_EQ(document.getUnprintablePhotos().size(), expected.size() - 1);
}

// A photo that cannot be had: its file deleted (the user answers the
// report), or on a stick that is not plugged in (the user answers the
// prompt for it). Ignore and Skip leave its page empty, the others print,
// and the run counts it once; Abort and Cancel deliver nothing, and the
// file the user chose, which already held something, stays as it was.
TEST_F(PhotosDocumentTest, APhotoThatCannotBeHadIsLeftOutOrEndsTheRunAsTheUserAnswers)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    using namespace Testing::Answers;
    using Data::MediasManager;
    struct Case {
        const char* name;
        bool onStick; // else the file is deleted
        uint32_t answer;                           // to the report of a deleted file
        MediasManager::ConnectMediaResult prompt;  // to the prompt for the stick
        bool delivered;
    };
    const Case cases[] = {
        {"deleted, Ignore", false, IGNORE, MediasManager::CONNECT_MEDIA_CONNECTED, true},
        {"deleted, Ignore All", false, IGNORE_ALL, MediasManager::CONNECT_MEDIA_CONNECTED, true},
        {"deleted, Abort", false, ABORT, MediasManager::CONNECT_MEDIA_CONNECTED, false},
        {"stick skipped", true, 0, MediasManager::CONNECT_MEDIA_SKIPPED, true},
        {"stick prompt cancelled", true, 0, MediasManager::CONNECT_MEDIA_CANCELLED, false},
    };
    struct PromptReset {
        ~PromptReset() { Data::theMediasManager.setConnectPrompt({}); }
    } promptReset;
    const QColor red(220, 30, 30), green(30, 200, 40), blue(40, 40, 220);
    plugStick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three photos, a page each; two of the later ones cannot be had.
        const std::string tag = std::to_string(&c - cases);
        const fs::path folder = c.onStick ? stick() : disk() / "photos";
        plugStick();
        const std::vector<Data::Image> chosen = {
            image(addImage({colourPhoto(disk() / "photos" / ("first" + tag + ".jpg"), red)})),
            image(addImage({colourPhoto(folder / ("second" + tag + ".jpg"), green)})),
            image(addImage({colourPhoto(folder / ("third" + tag + ".jpg"), blue)})),
        };
        std::vector<tstring> prompted;
        if (c.onStick) {
            unplugStick();
            Data::theMediasManager.setConnectPrompt([&](int32_t mediaID, bool canCancel) {
                EXPECT_TRUE(canCancel);
                prompted.push_back(std::to_wstring(mediaID));
                return c.prompt;
            });
        } else {
            fs::remove(folder / ("second" + tag + ".jpg"));
            fs::remove(folder / ("third" + tag + ".jpg"));
        }
        boxes.dialogs.clear();
        boxes.answers = {c.answer, c.answer};
        const fs::path pdf = dir / "out.pdf";
        {
            std::ofstream old(pdf, std::ios::trunc);
            old << "the user's own file";
        }

        Print::PhotosPrintDocument document;
        onePhotoAPageToPdf(document, chosen);
        bool aborted = false;
        try {
            document.print();
        } catch (const Utils::Exceptions::ActivityException& e) {
            aborted = true;
            EXPECT_NE(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
        } catch (const Utils::Exceptions::SLException& e) {
            ADD_FAILURE() << Utils::toUtf8(e.getFullDescription());
        }

        EXPECT_EQ(pdfPrinter.wasDelivered(), c.delivered);
        EXPECT_EQ(aborted, c.answer == ABORT);
        const std::vector<std::string> names = [&] {
            std::vector<std::string> all;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (Utils::isTemporaryFileName(entry.path()))
                    all.push_back(entry.path().filename().string());
            return all;
        }();
        EXPECT_TRUE(names.empty()) << "a temporary file was left: " << names.front();
        if (c.onStick) {
            EXPECT_EQ(prompted.size(), 1u) << "the stick is asked for once";
            EXPECT_TRUE(boxes.dialogs.empty()) << Utils::toUtf8(boxes.dialogs.front().text);
        } else {
            ASSERT_FALSE(boxes.dialogs.empty());
            EXPECT_NE(boxes.dialogs.front().text.find(L"second" + std::to_wstring(&c - cases) + L".jpg"),
                      tstring::npos)
                << Utils::toUtf8(boxes.dialogs.front().text);
            EXPECT_EQ(boxes.dialogs.size(), c.answer == IGNORE ? 2u : 1u);
        }
        if (!c.delivered) {
            EXPECT_TRUE(Testing::readWholeFile(pdf) == "the user's own file") << "the user's file was replaced";
            continue;
        }
        EXPECT_EQ(document.getLeftOutPhotos(), 2);
        EXPECT_EQ(fs::status(pdf).permissions(), fs::perms(Utils::newFileMode())) << "the user's file";
        const QColor white(Qt::white);
        const QColor expected[] = {red, white, white};
        ASSERT_EQ(Testing::Pdf::info(pdf).pages, 3);
        for (int page = 0; page < 3; ++page) {
            const QImage rendered = Testing::Pdf::render(pdf, page + 1, 20);
            const QColor centre = rendered.pixelColor(rendered.width() / 2, rendered.height() / 2);
            EXPECT_LT(std::abs(centre.red() - expected[page].red()) + std::abs(centre.green() - expected[page].green()) +
                          std::abs(centre.blue() - expected[page].blue()),
                      60)
                << "page " << page + 1 << ": " << centre.name().toStdString();
        }
    }
}

} // namespace
