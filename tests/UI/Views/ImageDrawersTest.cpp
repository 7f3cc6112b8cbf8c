// The drawers of album images and of disk files against a real catalogue,
// thumbnail cache and reader: captions, status icons and the thumbnail's
// life cycle. The reader's answers are delivered by the test in a bounded
// loop, as the application's idle processing does.
#include "DrawerTestSupport.h"
#include "PanelTestItems.h"
#include "Support/Screenshot.h"

#include "Data/ImageCatalogueFixture.h"
#include "Data/TagsManager.h"
#include "Options/FileOptions.h"
#include "Options/SettingsNotifier.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/CInplaceEdit.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/FolderImagesPanel.h"
#include "UI/Views/FileThumbDispatcher.h"
#include "UI/Views/FileThumbDrawer.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/ThumbnailBudget.h"
#include "UI/Views/ThumbnailRequests.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/DateTime.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <fstream>
#include <thread>

using namespace Testing;
using Data::INVALID_ID;
using UI::Views::FileThumbDispatcher;
using UI::Views::ThumbnailRequests;

namespace {

// Every test starts from default thumbnail and file options and a running reader. The cells live
// in `drawers` with `panel` as their container. Nothing is served by itself: a cell's request
// moves on only when a test calls processRequests or pumpUntil, so a test can stop between asking
// and answering and look at the state there.
class ImageDrawers : public ImageCatalogueTest {
protected:
    // Both global option sets are copied before they are overwritten with defaults, since TearDown
    // writes the copies back. A test may therefore change either set freely.
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        savedThumbOptions = Options::theThumbOptions;
        savedFileOptions = Options::theFileOptions;
        Options::theThumbOptions = Options::ThumbOptions();
        Options::theFileOptions = Options::FileOptions();
        // Start-up leaves the reader suspended once.
        Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    // The order matters. Destroying a waiting cell queues the cancellation of its job, so the
    // cells go first and the flush comes after them. The base class is torn down last, while no
    // cell is left that could still refer to the catalogue.
    void TearDown() override
    {
        drawers.clear();
        ThumbnailRequests::flushCancellations();
        Options::theThumbOptions = savedThumbOptions;
        Options::theFileOptions = savedFileOptions;
        ImageCatalogueTest::TearDown();
    }

    // Idle turns until `done` holds: the reader's posted answers, then a
    // few pending requests, as the application does.
    template <typename F>
    bool pumpUntil(F done)
    {
        // At most 1000 turns with a 5 ms sleep in each unfinished one, so a condition that never
        // holds gives up after five seconds or a little more. `done` may run twice in a turn and
        // once more at the end, so it must bear being called repeatedly.
        for (int turn = 0; turn < 1000 && !done(); ++turn) {
            // A null receiver means the posted events of this one type are delivered for all
            // objects. Other events, such as paints and timers, stay queued, so a test that needs
            // a paint has to ask for it itself.
            QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
            receiver.deliverPending();
            Thumbnails::thePendingFileImages.processRequests(5);
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked afresh rather than assumed false, so a condition that came true in the very last
        // turn still counts as success.
        return done();
    }

    // Writes a real picture and adds it to the catalogue, returning the record as it was filled
    // then. Tests that change the image later read it again by its ID. Tests that need a cell to
    // wait for the reader also delete the cached thumbnail first.
    Data::Image catalogue(const fs::path& path, int width = 400, int height = 300)
    {
        writePicture(path, width, height);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }

    // The reference stays good while further cells are added, because the vector moves only the
    // pointers and not the cells. It dangles once the cell is erased or the vector cleared. T must
    // derive from BaseImageDrawer and be default constructible.
    template <typename T>
    T& add(const QSize& cell = QSize(173, 133))
    {
        drawers.push_back(std::make_unique<T>());
        T& drawer = static_cast<T&>(*drawers.back());
        drawer.setContainer(&panel);
        drawer.setMaxImageSize(cell.width(), cell.height());
        return drawer;
    }
    ImageDrawer& addImageCell(const Data::Image& image, const QSize& cell = QSize(173, 133))
    {
        ImageDrawer& drawer = add<ImageDrawer>(cell);
        drawer.setImage(image);
        return drawer;
    }
    // Size and time are read from the disk and handed over with the path, so the cell knows them
    // before anything is catalogued. No dispatcher is set here, so these cells wait through
    // FileThumbDispatcher::shared(), which is where the tests count them.
    FileThumbDrawer& addFile(const fs::path& path)
    {
        FileThumbDrawer& drawer = add<FileThumbDrawer>();
        uint64_t size = 0;
        int64_t time = 0;
        Utils::getFileSizeAndTime(path, &size, &time, nullptr);
        drawer.setFile(path, size, time);
        return drawer;
    }

    // The view on the screen with the folder's listing applied.
    static bool showsFolder(FolderImagesPanel& view, const fs::path& folder)
    {
        // The view gets its size and is exposed before the folder is set, so its cells are laid
        // out in a real visible area. setFolder returns before the listing is done, hence the wait
        // on isListing. The result is false if the window never appears or the listing outlasts
        // qWaitFor's default five seconds.
        view.resize(700, 400);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        view.setFolder(folder);
        return QTest::qWaitFor([&] { return !view.isListing(); });
    }

    // Copies the texts of the caption lines only. The caption box, which holds an image's
    // description or a file's name, is not among them, so an empty result does not mean that the
    // cell shows no text at all.
    static std::vector<tstring> lineTexts(const BaseImageDrawer& drawer)
    {
        std::vector<tstring> texts;
        for (const auto& line : drawer.getCaptionLines())
            texts.push_back(line->text);
        return texts;
    }

    Utils::AsyncCallReceiver receiver;
    FakePanel panel;
    // Declared after `panel`, which the cells point to as their container, so that even without
    // TearDown's clear they would be destroyed before it.
    std::vector<std::unique_ptr<BaseImageDrawer>> drawers;
    Options::ThumbOptions savedThumbOptions;
    Options::FileOptions savedFileOptions;
};

// -- captions ------------------------------------------------------------------------------

TEST_F(ImageDrawers, EveryCaptionFlagWithTagsGivesSevenAlternatingLines)
{
    // A reference to the global options, not a copy: what is set here is what the cells made below
    // read.
    Options::ThumbOptions& options = Options::theThumbOptions;
    options.showFileName = options.showFileType = options.showFileSize = options.showDimensions = true;
    options.showDateModified = options.showDateCreated = options.showTags = true;
    const Data::Image plain = catalogue(disk() / "beach.jpg", 640, 480);
    const int32_t family = Data::theTagsManager.writeTag(L"Family", 0, 0, 0);
    const int32_t summer = Data::theTagsManager.writeTag(L"Summer", 0, 0, 0);
    Data::IDSet ids;
    ids.addID(plain.imageID);
    Data::theTagsManager.assignTag(family, ids);
    Data::theTagsManager.assignTag(summer, ids);

    // The record is read again by ID, after the tags were assigned, instead of using the one
    // returned when the file was catalogued.
    ImageDrawer& drawer = addImageCell(image(plain.imageID));
    const auto& lines = drawer.getCaptionLines();
    // One line for each of the seven flags set above, in a fixed order: name, type, size,
    // dimensions, date modified, date created, tags. The indexes used below rest on that order.
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<tstring> texts = lineTexts(drawer);
    EXPECT_EQ(texts[0], L"beach.jpg");
    EXPECT_EQ(texts[1], L"Type: JPEG");
    EXPECT_FALSE(texts[2].empty());
    EXPECT_EQ(texts[3], Utils::formatImageDimensions(640, 480));
    EXPECT_FALSE(texts[4].empty()); // the active file's modified time
    EXPECT_NE(texts[6].find(L"Family"), tstring::npos);
    EXPECT_NE(texts[6].find(L"Summer"), tstring::npos);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i]->fillBackground);
        EXPECT_EQ(lines[i]->backgroundColor, i % 2 == 0 ? QColor(231, 254, 232) : QColor(255, 255, 210)) << i;
        EXPECT_FALSE(lines[i]->editable);
    }
    EXPECT_EQ(lines[6]->bitmap, &ImageDrawer::tagsPicture());
    EXPECT_EQ(lines[6]->layoutHeightLimit, -2);
    EXPECT_EQ(lines[5]->bitmap, nullptr);
    EXPECT_EQ(lines[5]->layoutHeightLimit, -1);
    // Black text on the lines' own colours, whatever the palette.
    TextBoxColors colours;
    drawer.getTextBoxColors(lines[0]->id, colours);
    EXPECT_EQ(colours.text, QColor(Qt::black));
    // The description is the editable caption; Shift+Enter breaks its line.
    EXPECT_TRUE(drawer.getCaptionBox()->editable);
    EXPECT_TRUE(drawer.getCaptionBox()->multiLine);
    EXPECT_EQ(drawer.getCaptionBox()->maxChars, 255);

    // Without tags there is no tags line; without an active file the date
    // modified line stays, empty.
    writePicture(disk() / "x.jpg");
    // The file exists on disk, but -1 leaves the image without an active file. The modified time
    // has to come from the active file, so its line is empty even though a time could be read from
    // x.jpg.
    const int32_t orphan = addImage({disk() / "x.jpg"}, -1);
    ImageDrawer& other = addImageCell(image(orphan));
    const std::vector<tstring> otherTexts = lineTexts(other);
    // Seven lines less the tags line. Tags come last, so the other indexes do not shift and 4 is
    // still the date modified.
    ASSERT_EQ(otherTexts.size(), 6u);
    EXPECT_TRUE(otherTexts[4].empty());
    // The panel draws the lines without help.
    paint(drawer);
}

// Tools > Options > Thumbnails' display choices, told as the dialog's OK
// tells them: the album page shown takes each line at once, and drops it
// again, without another album being chosen; its cell grows and shrinks.
TEST_F(ImageDrawers, TheAlbumPageShownTakesTheNewCaptionChoicesAtOnce)
{
    const int32_t root = Data::theDataManager.getRootSectionID();
    const Data::Image photo = catalogue(disk() / "Page" / "harbour.jpg", 640, 480);
    Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image(photo.imageID), INVALID_ID);
    AlbumContentsPanel page(nullptr, Data::CATEG_USED, nullptr);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.setSection(root, Data::CATEG_USED, false);
    // The notifier starts from the choices of this test.
    Options::theSettingsNotifier.notifySettingsChanged();
    ImageDrawer* cell = nullptr;
    // The page also holds a title item, which the cast filters out. Only one photo was added, so
    // the cell found is that photo's.
    for (int i = 0; i < page.getItemCount(); ++i)
        if (auto* drawer = dynamic_cast<ImageDrawer*>(page.getItem(i)))
            cell = drawer;
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(lineTexts(*cell).empty());
    // The height without any caption line. Each choice below must raise it when switched on and
    // return to exactly this value when switched off.
    const int plainHeight = cell->getSize().height();

    // The pointer to member lets one loop switch each flag in turn while the others stay off.
    const struct {
        const char* choice;
        bool Options::ThumbOptions::*shows;
        const wchar_t* line;
    } cases[] = {
        {"file name", &Options::ThumbOptions::showFileName, L"harbour.jpg"},
        {"dimensions", &Options::ThumbOptions::showDimensions, L"640 x 480 pixels"},
        {"file type", &Options::ThumbOptions::showFileType, L"Type: JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Options::theThumbOptions.*c.shows = true;
        Options::theSettingsNotifier.notifySettingsChanged();
        // The whole vector is compared, so this also proves that no line of an earlier choice was
        // left behind. `cell` was fetched once before the loop, so the page has to update its
        // existing cells on a settings change; replacing them would leave this pointer dangling.
        EXPECT_EQ(lineTexts(*cell), std::vector<tstring>{c.line});
        EXPECT_GT(cell->getSize().height(), plainHeight);
        Options::theThumbOptions.*c.shows = false;
        Options::theSettingsNotifier.notifySettingsChanged();
        EXPECT_TRUE(lineTexts(*cell).empty());
        EXPECT_EQ(cell->getSize().height(), plainHeight);
    }
}

// The same for Tools > Options > Files and the folder shown in the Files
// pane: the file name and the type line come and go at once.
TEST_F(ImageDrawers, TheFolderShownTakesTheNewFileCaptionChoicesAtOnce)
{
    const fs::path folder = disk() / "Harbour";
    writePicture(folder / "boats.jpg", 320, 240);
    FolderImagesPanel view;
    ASSERT_TRUE(showsFolder(view, folder));
    ASSERT_EQ(view.getItemCount(), 1);
    Options::theSettingsNotifier.notifySettingsChanged();
    // With default options a file cell has neither a caption box nor lines. This is the state the
    // cell must return to at the end.
    FileThumbDrawer* cell = view.getDrawer(0);
    ASSERT_EQ(cell->getCaptionBox(), nullptr);
    ASSERT_TRUE(lineTexts(*cell).empty());
    const int plainHeight = cell->getSize().height();

    Options::theFileOptions.showFileType = true;
    Options::theSettingsNotifier.notifySettingsChanged();
    EXPECT_EQ(lineTexts(*cell), std::vector<tstring>{L"Type: JPEG"});
    EXPECT_GT(cell->getSize().height(), plainHeight);
    // Two choices change under one notification: the type line must go and the name must come in
    // the same update. The name appears in the caption box, not as a line, which is why lineTexts
    // is empty here although the name is shown.
    Options::theFileOptions.showFileType = false;
    Options::theFileOptions.showFileName = true;
    Options::theSettingsNotifier.notifySettingsChanged();
    EXPECT_TRUE(lineTexts(*cell).empty());
    EXPECT_NE(cell->getCaptionBox(), nullptr) << "the file name is not shown";
    Options::theFileOptions.showFileName = false;
    Options::theSettingsNotifier.notifySettingsChanged();
    EXPECT_EQ(cell->getCaptionBox(), nullptr);
    EXPECT_EQ(cell->getSize().height(), plainHeight);
}

// The line is worked out from the name's extension alone; none of these files exists. Case does
// not matter, as B.PNG shows, and a name without an extension is treated like one with an unknown
// extension.
TEST(ImageDrawerCaptions, TypeLineNamesTheFormatOrSaysUnknown)
{
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"a.jpg", L"Type: JPEG"},
        {"B.PNG", L"Type: PNG"},
        {"notes.xyz", L"Type: unknown"},
        {"no-extension", L"Type: unknown"},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(BaseImageDrawer::typeLine(name), line) << name;
}

TEST(ImageDrawerCaptions, TheCaptionBoxFollowsTheTextScale)
{
    ImageDrawer image;
    FileThumbDrawer file;
    // The casts are needed because a braced list of two different pointer types gives the loop no
    // common type to deduce.
    for (BaseImageDrawer* drawer : {static_cast<BaseImageDrawer*>(&image), static_cast<BaseImageDrawer*>(&file)}) {
        drawer->setTextScale(1.75);
        ASSERT_NE(drawer->getCaptionBox(), nullptr);
        // 14 is 8 points times the scale of 1.75. Both kinds of cell must apply the scale to their
        // caption font in the same way.
        EXPECT_EQ(drawer->getCaptionBox()->font.getPointSize(), 14);
        EXPECT_EQ(drawer->getCaptionBox()->font.getFaceName(), L"Tahoma");
    }
}

TEST_F(ImageDrawers, FileCaptionsAndAFileOfAnOlderRevision)
{
    Options::FileOptions& options = Options::theFileOptions;
    options.showFileName = options.showFileType = options.showFileSize = true;
    options.showDimensions = options.showDateModified = true;
    const fs::path oldFile = writePicture(disk() / "old.jpg", 64, 48);
    const fs::path newFile = writePicture(disk() / "new.jpg", 32, 24);
    // The image is catalogued with old.jpg, then gets a revision made of new.jpg. From then on
    // old.jpg still belongs to the image but no longer is its current picture, which is the case
    // the rest of the test is about.
    const int32_t imageID = addImage({oldFile});
    addRevision(imageID, nullptr, {newFile});

    FileThumbDrawer& drawer = addFile(oldFile);
    EXPECT_EQ(drawer.getKnowledgeLevel(), FileThumbDrawer::KNOW_PATH);
    // The file name is one line: Enter ends editing.
    ASSERT_NE(drawer.getCaptionBox(), nullptr);
    EXPECT_FALSE(drawer.getCaptionBox()->multiLine);
    EXPECT_EQ(drawer.getCaptionText(), L"old.jpg");
    // The file name sits in the caption box, so the lines begin with the type. Index 2 is the
    // dimensions line, empty as long as only the path, size and time are known.
    EXPECT_EQ(lineTexts(drawer)[0], L"Type: JPEG");
    EXPECT_EQ(lineTexts(drawer)[2], L"");

    drawer.setNearView(true);
    // Waits for any final state, not for the expected one, so a wrong outcome fails at once in the
    // check below instead of running into the turn limit.
    ASSERT_TRUE(pumpUntil([&] { return drawer.getThumbnailState() != NO_THUMBNAIL_HERE
                                       && drawer.getThumbnailState() != THUMBNAIL_PENDING; }));
    EXPECT_EQ(drawer.getThumbnailState(), THUMBNAIL_FAILED_NOT_PERMITTED);
    // The request was refused, yet the cell now knows which image the file belongs to. Its
    // dimensions stay empty: those of the image would be the newer file's, not this one's.
    EXPECT_EQ(drawer.getKnowledgeLevel(), FileThumbDrawer::KNOW_THUMBNAIL);
    EXPECT_EQ(drawer.getImage().imageID, imageID);
    EXPECT_EQ(lineTexts(drawer)[2], L"");
    EXPECT_EQ(drawer.getImageDimensions(), QSize(0, 0));
    // File cells show no status icons.
    std::vector<const QImage*> icons;
    drawer.getStatusIcons(icons);
    EXPECT_TRUE(icons.empty());

    // Without the file-name option there is no caption box.
    options.showFileName = false;
    FileThumbDrawer& bare = addFile(newFile);
    EXPECT_EQ(bare.getCaptionBox(), nullptr);
}

// -- status icons --------------------------------------------------------------------------

TEST_F(ImageDrawers, StatusIconsTellOfflineMissingAndNote)
{
    // The file must be written and catalogued while the stick is plugged in. Pulling the stick
    // afterwards makes the image offline, which is different from the next one, which has no file
    // at all and counts as missing.
    plugStick();
    const fs::path onStick = writePicture(stick() / "trip.jpg");
    const int32_t offline = addImage({onStick});
    unplugStick();
    const int32_t missing = addImage({}, -1);
    const Data::Image noted = catalogue(disk() / "noted.jpg");
    Data::Image withNote = image(noted.imageID);
    withNote.note = L"Remember the ferry";
    Data::theDataManager.updateImage(withNote);

    const BaseImageDrawer::Picture expected[][2] = {
        {BaseImageDrawer::PICTURE_OFFLINE, BaseImageDrawer::Picture(0)},
        {BaseImageDrawer::PICTURE_MISSING, BaseImageDrawer::Picture(0)},
        {BaseImageDrawer::PICTURE_NOTE, BaseImageDrawer::Picture(0)},
    };
    const int32_t ids[] = {offline, missing, noted.imageID};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ImageDrawer& drawer = addImageCell(image(ids[i]), QSize(160, 120));
        std::vector<const QImage*> icons;
        drawer.getStatusIcons(icons);
        ASSERT_EQ(icons.size(), 1u);
        // Compared by address: the cells hand out pointers to shared pictures, not copies of them.
        EXPECT_EQ(icons[0], &BaseImageDrawer::picture(expected[i][0]));
        // Drawn at the image area's corner, over the white background.
        const QImage painted = paint(drawer);
        // The icon is drawn over white to build the expected pixels, since its transparent parts
        // show the cell's background. QImage's comparison also takes in the format, so this image
        // needs the same one as the painted cell.
        QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::white);
        QPainter p(&icon);
        p.drawImage(QPoint(0, 0), *icons[0]);
        p.end();
        EXPECT_EQ(painted.copy(6, 6, 16, 16), icon);
    }
}

// -- the thumbnail's life cycle ---------------------------------------------------------------

TEST_F(ImageDrawers, TwoCellsOfOneImageAreServedByOneJobEachAtItsOwnSize)
{
    const Data::Image photo = catalogue(disk() / "photo.jpg", 400, 300);
    // Without a cached thumbnail the cells have to go through the reader, which is the path this
    // test follows.
    Data::theDataManager.getThumbnailsCache().deleteThumbnail(photo.imageID);
    ImageDrawer& large = addImageCell(image(photo.imageID), QSize(173, 133));
    ImageDrawer& small = addImageCell(image(photo.imageID), QSize(93, 73));
    large.setNearView(true);
    small.setNearView(true);
    // Called directly and not through pumpUntil, so that no answer is delivered yet and the job
    // number can still be read from both cells.
    Thumbnails::thePendingFileImages.processRequests(5);
    // One job for both.
    ASSERT_NE(large.getThumbnailRequestID(), INVALID_ID);
    EXPECT_EQ(large.getThumbnailRequestID(), small.getThumbnailRequestID());
    EXPECT_EQ(ThumbnailRequests::waitingJobs(), 1u);

    ASSERT_TRUE(pumpUntil([&] { return large.hasThumbnail() && small.hasThumbnail(); }));
    EXPECT_EQ(large.getThumbnailState(), THUMBNAIL_OK);
    EXPECT_EQ(large.getThumbnailRequestID(), INVALID_ID);
    EXPECT_EQ(ThumbnailRequests::waitingJobs(), 0u);
    // The bounds are the cell size less 13 each way: 173 by 133 leaves 160 by 120, and 93 by 73
    // leaves 80 by 60. One job served both cells, but each must hold a picture that fits its own
    // box.
    EXPECT_LE(large.getThumbnail().width(), 160);
    EXPECT_LE(large.getThumbnail().height(), 120);
    EXPECT_LE(small.getThumbnail().width(), 80);
    EXPECT_LE(small.getThumbnail().height(), 60);
    // Called for its effect, with the result dropped: the cell is measured again with the
    // thumbnail that has arrived before its image rectangle is read.
    large.getSize();
    EXPECT_EQ(large.getImageRect().size(), large.getThumbnail().size());

    // The same size or image again releases and asks nothing.
    const qint64 key = large.getThumbnail().cacheKey();
    // The cache key identifies the image data itself. An equal key shows that the very same
    // thumbnail was kept, and not released and replaced by one that merely looks alike.
    large.setMaxImageSize(173, 133);
    large.setImage(image(photo.imageID));
    EXPECT_EQ(large.getThumbnail().cacheKey(), key);
    EXPECT_FALSE(large.isWaitingInRegistry());

    // A record change (-1) keeps the thumbnail and takes the new record.
    Data::Image changed = image(photo.imageID);
    changed.description = L"At the lake";
    // The catalogue is updated first and the notice sent after it. The notice carries no
    // thumbnail, only the code -1, and the cell must come out of it with the new description and
    // the old picture.
    Data::theDataManager.updateImage(changed);
    Data::theDataManager.notifyImageChanged(photo.imageID, nullptr, -1, nullptr);
    EXPECT_EQ(large.getThumbnail().cacheKey(), key);
    EXPECT_EQ(large.getCaptionText(), L"At the lake");
    // Another image's notice is ignored; code 4 does not touch an image cell.
    const QImage other = solid(10, 10);
    // The notice carries a success state and a real picture, so nothing but the foreign image ID
    // can keep the cell from taking it.
    large.onImageChanged(imageRecord(photo.imageID + 100), {}, THUMBNAIL_OK, &other, nullptr);
    // A file cell reacts to this same notice by dropping its thumbnail;
    // AFileCellAdoptsTheImageItsRequestCatalogued checks that side.
    Data::theDataManager.notifyImageChanged(photo.imageID, nullptr, THUMBNAIL_FAILED_NOT_PERMITTED, nullptr);
    EXPECT_EQ(large.getThumbnail().cacheKey(), key);
    EXPECT_EQ(large.getThumbnailState(), THUMBNAIL_OK);

    // A new cell size releases it and asks again.
    large.setMaxImageSize(333, 253);
    EXPECT_FALSE(large.hasThumbnail());
    // The old thumbnail was made for the smaller box, so it is not stretched: the cell drops it
    // and is back in the registry before this call returns.
    EXPECT_TRUE(large.isWaitingInRegistry());
    ASSERT_TRUE(pumpUntil([&] { return large.hasThumbnail(); }));
}

// Needs the reader held from before the request until after the flush. If it ran earlier, it could
// finish the first job before the cell is gone, and the test would prove nothing.
TEST_F(ImageDrawers, ACellDeletedWhileItsJobIsQueuedIsNeverCalledAndTheJobIsCancelled)
{
    const Data::Image first = catalogue(disk() / "first.jpg");
    const Data::Image second = catalogue(disk() / "second.jpg");
    Data::theDataManager.getThumbnailsCache().deleteThumbnail(first.imageID);
    Data::theDataManager.getThumbnailsCache().deleteThumbnail(second.imageID);
    // Keep the reader from answering before the cell goes.
    Data::theDataManager.suspendBackgroundTasks(false, true);
    ImageDrawer& doomed = addImageCell(image(first.imageID));
    ImageDrawer& kept = addImageCell(image(second.imageID));
    doomed.setNearView(true);
    kept.setNearView(true);
    Thumbnails::thePendingFileImages.processRequests(5);
    // Copied now, because `doomed` refers to a destroyed cell after the erase.
    const int32_t doomedJob = doomed.getThumbnailRequestID();
    ASSERT_NE(doomedJob, INVALID_ID);
    // The first element is `doomed`, which was added first. `kept` remains valid, as only the
    // pointer to it moves within the vector.
    drawers.erase(drawers.begin());
    // Destroying the cell only queues the cancellation; flushCancellations below passes it on.
    // That has to happen before the reader is let go again, or the reader might still take up the
    // job.
    EXPECT_EQ(ThumbnailRequests::pendingCancellations(), (std::vector<int32_t>{doomedJob}));
    ThumbnailRequests::flushCancellations();
    Data::theDataManager.suspendBackgroundTasks(true, false);
    // The second thumbnail shows that the reader did run again after the cancellation, so the
    // missing first one is not simply a reader that stood still.
    ASSERT_TRUE(pumpUntil([&] { return kept.hasThumbnail(); }));
    // The cancelled job made no thumbnail for the gone cell's image.
    EXPECT_FALSE(Data::theDataManager.getThumbnailsCache().validateThumbnail(first.imageID, INVALID_ID));
}

TEST_F(ImageDrawers, AFileCellAdoptsTheImageItsRequestCatalogued)
{
    const fs::path path = writePicture(disk() / "Folder" / "fresh.jpg", 300, 200);
    // A dispatcher of its own, so the waiter counts below are this cell's alone and not mixed with
    // those of the shared one.
    FileThumbDispatcher dispatcher;
    drawers.push_back(std::make_unique<FileThumbDrawer>());
    auto& drawer = static_cast<FileThumbDrawer&>(*drawers.back());
    drawer.setDispatcher(&dispatcher);
    drawer.setContainer(&panel);
    drawer.setMaxImageSize(173, 133);
    uint64_t size = 0;
    int64_t time = 0;
    Utils::getFileSizeAndTime(path, &size, &time, nullptr);
    drawer.setFile(path, size, time);
    // Giving the cell a file asks for nothing. It registers only once it is near the visible area,
    // so cells far down a long folder cost no request.
    EXPECT_FALSE(drawer.isWaitingInRegistry());
    drawer.setNearView(true);
    EXPECT_TRUE(drawer.isWaitingInRegistry());

    Thumbnails::thePendingFileImages.processRequests(5);
    ASSERT_NE(drawer.getThumbnailRequestID(), INVALID_ID);
    // A job is under way, but the level rises only with the answer: the cell does not know its
    // image before that.
    EXPECT_EQ(drawer.getKnowledgeLevel(), FileThumbDrawer::KNOW_PATH);
    // It waits through the dispatcher, not as an observer of every image.
    EXPECT_EQ(dispatcher.waiterCount(), 1u);
    EXPECT_TRUE(dispatcher.isRegistered());

    ASSERT_TRUE(pumpUntil([&] { return drawer.getKnowledgeLevel() == FileThumbDrawer::KNOW_THUMBNAIL; }));
    EXPECT_TRUE(drawer.hasThumbnail());
    EXPECT_NE(drawer.getImage().imageID, INVALID_ID);
    // The request itself put the file into the catalogue, and the cell took over the IDs and the
    // picture's dimensions from the answer.
    EXPECT_EQ(drawer.getFileID(), Data::theDataManager.getFileByPath(path));
    EXPECT_EQ(drawer.getImageDimensions(), QSize(300, 200));
    EXPECT_EQ(dispatcher.waiterCount(), 0u);
    // When its last waiting cell is served, the dispatcher stops observing image changes
    // altogether.
    EXPECT_FALSE(dispatcher.isRegistered());

    // Code 4 reaches file cells: the file is no longer the image's picture.
    const int32_t imageID = drawer.getImage().imageID;
    Data::theDataManager.notifyImageChanged(imageID, nullptr, THUMBNAIL_FAILED_NOT_PERMITTED, nullptr);
    EXPECT_EQ(drawer.getThumbnailState(), THUMBNAIL_FAILED_NOT_PERMITTED);
    EXPECT_FALSE(drawer.hasThumbnail());
    EXPECT_EQ(drawer.getImageDimensions(), QSize(0, 0));

    // The file leaves the catalogue but stays on disk.
    drawer.resetToPlainFile();
    // Image and thumbnail are forgotten, while the path and the size given by setFile remain. The
    // cell is still near the view, so it registers again at once without another setNearView.
    EXPECT_EQ(drawer.getKnowledgeLevel(), FileThumbDrawer::KNOW_PATH);
    EXPECT_FALSE(drawer.hasThumbnail());
    EXPECT_EQ(drawer.getFileSize(), size);
    EXPECT_TRUE(drawer.isWaitingInRegistry());
}

TEST_F(ImageDrawers, FilesThatGiveNoThumbnailShowTheirStateAndAreNotReadAgain)
{
    // Not a picture: never catalogued, shown with the failure picture.
    const fs::path broken = disk() / "broken.jpg";
    // The extension promises a JPEG but the content is plain text, so the failure is found only by
    // reading the file.
    const std::string junk = "this is no picture at all";
    Utils::Buffer bytes(junk.size());
    std::copy(junk.begin(), junk.end(), bytes.data());
    Utils::writeFile(broken, bytes);
    // A name that is not text: never catalogued ("N/A").
    const fs::path made = writePicture(disk() / "made.jpg");
    // The byte E9 on its own is no valid UTF-8, so this path cannot be turned into text. The
    // picture is written under a plain name first and then renamed.
    const fs::path oddName = disk() / "caf\xe9.jpg";
    fs::rename(made, oddName);
    // A photo of a disc saved as a folder, reached through a link to a
    // folder of the disc or a link to the photo: never catalogued.
    const fs::path disc = disk() / "Backups" / "BK2";
    writePicture(disc / "Albums" / "onDisc.jpg");
    // The info file is what makes an ordinary folder count as a disc in this test. It is written
    // at the disc's top, one level above the photo.
    Utils::Buffer info(6);
    std::copy_n("a disc", 6, info.data());
    Utils::writeFile(disc / "Simulated Drive Info.txt", info);
    fs::create_directory_symlink(disc / "Albums", disk() / "linkInBK2");
    fs::create_symlink(disc / "Albums" / "onDisc.jpg", disk() / "linked.jpg");

    // The two link paths do not show by name that they lead into the disc; that comes out only
    // when the links are followed. All four cases stay at KNOW_PATH, unlike the file of an older
    // revision, which is refused with the same state but has a known image.
    const struct {
        fs::path path;
        ThumbnailState state;
        FileThumbDrawer::KnowledgeLevel level;
    } cases[] = {
        {broken, THUMBNAIL_FAILED_INVALID_FILE, FileThumbDrawer::KNOW_PATH},
        {oddName, THUMBNAIL_FAILED_NOT_PERMITTED, FileThumbDrawer::KNOW_PATH},
        {disk() / "linkInBK2" / "onDisc.jpg", THUMBNAIL_FAILED_NOT_PERMITTED, FileThumbDrawer::KNOW_PATH},
        {disk() / "linked.jpg", THUMBNAIL_FAILED_NOT_PERMITTED, FileThumbDrawer::KNOW_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        FileThumbDrawer& drawer = addFile(c.path);
        drawer.setNearView(true);
        ASSERT_TRUE(pumpUntil([&] { return drawer.getThumbnailState() == c.state; }));
        EXPECT_EQ(drawer.getKnowledgeLevel(), c.level);
        EXPECT_EQ(drawer.getThumbnailRequestID(), INVALID_ID);
        EXPECT_EQ(Data::theDataManager.getFileByPath(c.path), INVALID_ID);
        // Painting the state asks nothing again.
        paint(drawer);
        // The cells of earlier cases are still in `drawers`, so an idle queue and an unregistered
        // dispatcher also show that none of those has asked again.
        EXPECT_FALSE(drawer.isWaitingInRegistry());
        EXPECT_FALSE(Thumbnails::thePendingFileImages.processRequests(5));
        EXPECT_FALSE(FileThumbDispatcher::shared().isRegistered());
        if (c.state == THUMBNAIL_FAILED_NOT_PERMITTED) {
            EXPECT_EQ(Data::theDataManager.getFileByPath(c.path), INVALID_ID);
        }
    }
}

TEST_F(ImageDrawers, ManyWaitingFileCellsCostOneObserver)
{
    std::vector<FileThumbDrawer*> files;
    for (int i = 0; i < 50; ++i) {
        FileThumbDrawer& drawer = addFile(writePicture(disk() / "Many" / ("p" + std::to_string(i) + ".png"), 8, 6));
        drawer.setNearView(true);
        files.push_back(&drawer);
    }
    Data::theDataManager.suspendBackgroundTasks(false, true);
    // Each call takes only a few requests and returns true while there is more to do. The queue
    // has to be emptied for all fifty cells to be counted as waiting.
    while (Thumbnails::thePendingFileImages.processRequests(5)) {
    }
    // The fifty cells are entries in one dispatcher, and only the dispatcher observes the
    // catalogue. An image notice thus does not have to visit each waiting cell.
    EXPECT_EQ(FileThumbDispatcher::shared().waiterCount(), 50u);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(files.begin(), files.end(), [](FileThumbDrawer* d) { return d->hasThumbnail(); });
    }));
    EXPECT_EQ(FileThumbDispatcher::shared().waiterCount(), 0u);
}

// The thumbnail size changes while the page's cells still wait for the
// reader: their jobs are cancelled for the old size, and every cell on the
// screen asks again and gets its thumbnail at the new size.
TEST_F(ImageDrawers, CellsStillWaitingWhenTheThumbnailSizeChangesGetTheirThumbnails)
{
    const int32_t root = Data::theDataManager.getRootSectionID();
    for (int i = 0; i < 12; ++i) {
        const Data::Image photo = catalogue(disk() / "Page" / ("p" + std::to_string(i) + ".jpg"), 160, 120);
        Data::theDataManager.getThumbnailsCache().deleteThumbnail(photo.imageID);
        Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image(photo.imageID), INVALID_ID);
    }
    Options::theThumbOptions.thumbnailSize = 1;
    AlbumContentsPanel page(nullptr, Data::CATEG_USED, nullptr);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.setSection(root, Data::CATEG_USED, false);
    ASSERT_EQ(page.getItemCount(), 13); // the title and the photos
    // Collected anew at every call, so no cell pointer is carried across the change of settings.
    auto imageCells = [&page] {
        std::vector<ImageDrawer*> cells;
        for (int i = 0; i < page.getItemCount(); ++i)
            if (auto* drawer = dynamic_cast<ImageDrawer*>(page.getItem(i)))
                cells.push_back(drawer);
        return cells;
    };

    // The reader holds its jobs: every cell waits for one.
    Data::theDataManager.suspendBackgroundTasks(false, true);
    // repaint draws at once instead of queueing a paint, so the cells on the screen have asked
    // before the requests are worked off.
    page.viewport()->repaint();
    while (Thumbnails::thePendingFileImages.processRequests(5)) {
    }
    for (ImageDrawer* cell : imageCells())
        ASSERT_NE(cell->getThumbnailRequestID(), INVALID_ID);

    // The size changes while the reader is still held, so no job can finish at the old size before
    // the page hears of it. Only then is the reader let go.
    Options::theThumbOptions.thumbnailSize = 0;
    page.onSettingsChanged(true, false);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    // The page is repainted in each check because pumpUntil delivers no paint events. The result
    // is kept instead of being asserted here, so that the loop below can first report the state
    // and request of each cell left empty.
    const bool allShown = pumpUntil([&] {
        page.viewport()->repaint();
        const auto cells = imageCells();
        return std::all_of(cells.begin(), cells.end(), [](ImageDrawer* cell) { return cell->hasThumbnail(); });
    });
    for (ImageDrawer* cell : imageCells())
        EXPECT_TRUE(cell->hasThumbnail()) << "image " << cell->getImage().imageID << " state "
                                          << cell->getThumbnailState() << " request "
                                          << cell->getThumbnailRequestID();
    ASSERT_TRUE(allShown);
    // At the small size.
    for (ImageDrawer* cell : imageCells()) {
        EXPECT_LE(cell->getThumbnail().width(), 93);
        EXPECT_LE(cell->getThumbnail().height(), 73);
    }
}

// The user types a description while the cell's thumbnail arrives and its
// record changes: the editor stays open with the typed text.
TEST_F(ImageDrawers, TheCaptionEditorSurvivesAThumbnailArrivingWhileTheUserTypes)
{
    const Data::Image photo = catalogue(disk() / "lake.jpg", 640, 480);
    Data::theDataManager.getThumbnailsCache().deleteThumbnail(photo.imageID);
    Testing::TestPanel view;
    // This cell belongs to a real view and is not kept in `drawers`, since the test needs true
    // mouse and keyboard events.
    auto* drawer = new ImageDrawer();
    drawer->setImage(image(photo.imageID));
    drawer->setMaxImageSize(173, 133);
    view.addItem(drawer);
    view.resize(600, 400);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    // Depending on how far the window's start-up has got, the request is either still in the
    // registry or already a job. Both mean that the thumbnail is yet to come.
    EXPECT_TRUE(drawer->isWaitingInRegistry() || drawer->getThumbnailRequestID() != INVALID_ID);

    DrawableItemsPanel::LayoutRecord record;
    ASSERT_TRUE(view.getItemLayout(drawer, record));
    // Turns the caption's centre from cell to viewport coordinates. With a centre of (80, 120) in
    // the cell, a cell at (10, 20) and a scroll position of (0, 50), the click lands at (90, 90).
    const QPoint centre =
        drawer->getCaptionBox()->getRect().center() + QPoint(record.x, record.y) - view.getScrollPosition();
    QTest::mouseMove(view.viewport(), centre);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre);
    ASSERT_NE(view.getInplaceEditor(), nullptr);
    QTest::keyClicks(view.getInplaceEditor(), QStringLiteral("Sunset"));

    ASSERT_TRUE(pumpUntil([&] { return drawer->hasThumbnail(); }));
    // The editor is fetched from the view each time and not held, as a closed editor would leave a
    // dangling pointer.
    ASSERT_NE(view.getInplaceEditor(), nullptr);
    EXPECT_EQ(view.getInplaceEditor()->toPlainText(), QStringLiteral("Sunset"));
    // A record change makes a cell take its description from the catalogue, which does not hold
    // the typed text yet. The open editor must not be overwritten by it.
    Data::theDataManager.notifyImageChanged(photo.imageID, nullptr, -1, nullptr);
    ASSERT_NE(view.getInplaceEditor(), nullptr);
    EXPECT_EQ(view.getInplaceEditor()->toPlainText(), QStringLiteral("Sunset"));
    EXPECT_TRUE(drawer->getCaptionBox()->isInEditMode());
    // What the panel shows: the thumbnail cell with its editor.
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(view, QStringLiteral("ImageDrawer"))));
    view.cancelInplaceEdit();
}

// A folder's image files as cells, in name order, each with its thumbnail
// once the idle turns served it; another folder replaces them.
TEST_F(ImageDrawers, AFolderShowsItsImageFilesWithTheirThumbnails)
{
    const fs::path folder = disk() / "Holiday";
    // Written out of name order, so the order checked below must come from the view. The subfolder
    // and the text file must give no cells, which leaves three.
    writePicture(folder / "b-beach.jpg", 320, 240);
    writePicture(folder / "a-arrival.png", 200, 300);
    writePicture(folder / "c-castle.jpg", 400, 200);
    fs::create_directories(folder / "Sub");
    std::ofstream(folder / "notes.txt") << "not a picture";

    FolderImagesPanel view;
    ASSERT_TRUE(showsFolder(view, folder));
    ASSERT_EQ(view.getItemCount(), 3);
    EXPECT_EQ(view.getDrawer(0)->getFileName(), L"a-arrival.png");
    EXPECT_EQ(view.getDrawer(2)->getFileName(), L"c-castle.jpg");
    ASSERT_TRUE(pumpUntil([&] {
        for (int i = 0; i < view.getItemCount(); ++i)
            if (!view.getDrawer(i)->hasThumbnail())
                return false;
        return true;
    }));
    // The view has a dispatcher of its own, not the shared one, and all its cells must have left
    // it once they are served.
    EXPECT_EQ(view.getDispatcher().waiterCount(), 0u);
    EXPECT_GT(view.getBudget().getHeldBytes(), 0u);
    view.viewport()->repaint();
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(view, QStringLiteral("FolderImagesPanel"))));

    // A larger size lays the cells out again and asks for new thumbnails.
    view.setThumbnailSize(2);
    // Thumbnails of the old size are dropped at once, before any new one has been made.
    EXPECT_FALSE(view.getDrawer(0)->hasThumbnail());
    ASSERT_TRUE(pumpUntil([&] { return view.getDrawer(0)->hasThumbnail(); }));

    view.setFolder(folder / "Sub");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isListing(); }));
    EXPECT_EQ(view.getItemCount(), 0);
    // Cells replaced by another folder's must give back the bytes they held, or the budget would
    // fill up with pictures no longer shown.
    EXPECT_EQ(view.getBudget().getHeldBytes(), 0u);
}

} // namespace
