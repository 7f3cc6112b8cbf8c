#include "WebAlbumTestSupport.h"

#include "Data/DataManager.h"
#include "Images/CNBitmap.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "WebAlbums/ExistingFiles.h"

#include <QRegularExpression>
#include <QUrl>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace Testing;
using WebAlbums::Directory;

// Every href and src of the album's pages resolves, from the page's own
// URL, to a file of the album.
void expectLinksResolve(const fs::path& folder)
{
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    int links = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".html")
            continue;
        const QUrl page = QUrl::fromLocalFile(QString::fromStdString(entry.path().string()));
        const QString text = QString::fromStdString(readWholeFile(entry.path()));
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            const QUrl resolved = page.resolved(QUrl(target, QUrl::StrictMode));
            EXPECT_TRUE(resolved.isLocalFile()) << target.toStdString();
            EXPECT_TRUE(fs::is_regular_file(resolved.toLocalFile().toStdString()))
                << entry.path() << ": " << target.toStdString();
            ++links;
        }
    }
    EXPECT_GT(links, 0);
}

QSize builtSizeOf(const fs::path& path)
{
    CNBitmap bitmap;
    bitmap.readMetadata(true, path, nullptr);
    return bitmap.getSize();
}

std::vector<fs::path> builderTemporaryFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (Utils::isTemporaryFileName(entry.path()))
            found.push_back(entry.path());
    return found;
}

// Writes a folder's record file again with the records that `change`
// leaves: in version 4 (as builds wrote it before images recorded their
// source) or in the current version.
void rewriteRecords(const fs::path& folder, uint32_t version,
                    const std::function<void(std::map<tstring, std::unique_ptr<WebAlbums::ExistingFile>>&)>& change)
{
    auto records = WebAlbums::readFilesList(folder / "fileslist.dat", nullptr);
    ASSERT_FALSE(records.empty());
    change(records);
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char(version >> (8 * i));
    for (const auto& [name, record] : records) {
        Utils::Buffer one;
        record->serialize(one);
        std::string serialized(reinterpret_cast<const char*>(one.data()), one.length());
        if (version == WebAlbums::FILES_LIST_VERSION_WITHOUT_SOURCE && record->kind == WebAlbums::FILE_KIND_IMAGE)
            serialized.resize(serialized.size() - WebAlbums::ImageSource::SIGNATURE_LENGTH);
        bytes += serialized;
    }
    std::ofstream(folder / "fileslist.dat", std::ios::binary | std::ios::trunc) << bytes;
}

// The record of a file describes it as it now lies on disk.
void describeAsItLies(WebAlbums::ExistingFile& record, const fs::path& file)
{
    uint64_t size = 0;
    int64_t corrected = 0, modified = 0;
    ASSERT_TRUE(Utils::getFileSizeAndTime(file, &size, &corrected, &modified));
    record.size = size;
    record.modified = modified;
}

class WebAlbumBuilderTest : public WebAlbumTest {
protected:
    // Camera photos on the catalogue's disk, catalogued; their files in
    // `files`, in the order of the ids.
    std::vector<int32_t> addCameraPhotos(const std::vector<std::string>& names, std::vector<fs::path>& files)
    {
        std::vector<int32_t> ids;
        for (const std::string& name : names) {
            ids.push_back(addPhoto(samples / "photos" / name, name));
            files.push_back(disk() / "photos" / name);
        }
        return ids;
    }
};

TEST_F(WebAlbumBuilderTest, FirstBuildPlacesEveryFileAtThePlannedSize)
{
    AlbumPlan plan;
    plan.images = addPhotos(16);
    plan.perPage = 6;
    const Outcome first = build(plan);
    ASSERT_TRUE(first.completed) << first.error;
    EXPECT_EQ(first.counts.imagesDecoded, 16);
    EXPECT_EQ(first.counts.imagesFetched, 16);
    // 32 images, 3 pages, the style sheet and 3 record files.
    EXPECT_EQ(first.counts.filesWritten, 32 + 3 + 1 + 3);
    ASSERT_EQ(outputSizes.size(), 32u);
    for (const auto& [path, size] : outputSizes)
        EXPECT_EQ(builtSizeOf(path), size) << path;
    EXPECT_EQ(readWholeFile(album() / "style.css"), readWholeFile(style));
    for (const char* folder : {"", "thumbnails", "images"})
        EXPECT_TRUE(WebAlbums::hasFilesList(album() / folder)) << folder;
    expectLinksResolve(album());
    EXPECT_TRUE(builderTemporaryFiles(album()).empty());
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(WebAlbumBuilderTest, AnUnchangedRebuildReadsNoPhotoAndWritesNothing)
{
    AlbumPlan plan;
    plan.images = addPhotos(8);
    plan.perPage = 3;
    ASSERT_TRUE(build(plan).completed);
    const auto before = snapshot(album());
    const Outcome again = build(plan);
    ASSERT_TRUE(again.completed) << again.error;
    EXPECT_EQ(again.counts.imagesFetched, 0);
    EXPECT_EQ(again.counts.imagesDecoded, 0);
    EXPECT_EQ(again.counts.filesWritten, 0);
    EXPECT_EQ(again.counts.filesMoved, 0);
    EXPECT_EQ(again.counts.filesDeleted, 0);
    EXPECT_EQ(snapshot(album()), before);
}

TEST_F(WebAlbumBuilderTest, ChangesRewriteOnlyWhatTheyTouch)
{
    AlbumPlan plan;
    plan.images = addPhotos(8);
    plan.perPage = 4;
    ASSERT_TRUE(build(plan).completed);

    // A caption of the second page: only that page is written again.
    {
        const auto before = snapshot(album());
        plan.captions[plan.images[5]] = L"A new description";
        const Outcome outcome = build(plan);
        ASSERT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.counts.imagesDecoded, 0);
        const auto after = snapshot(album());
        std::vector<std::string> changed;
        for (const auto& [name, state] : after)
            if (before.at(name) != state)
                changed.push_back(name);
        EXPECT_EQ(changed, (std::vector<std::string>{"fileslist.dat", "index1.html"}));
    }
    // A better JPEG quality of the large images: every large image and no
    // thumbnail.
    {
        const auto before = snapshot(album());
        plan.large.formatSpec.jpegQuality = 90;
        const Outcome outcome = build(plan);
        ASSERT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.counts.imagesDecoded, 8);
        const auto after = snapshot(album());
        for (const auto& [name, state] : after) {
            // Written again: a new file with new times (not a new inode:
            // a deleted file's inode may come back for its replacement).
            if (name.rfind("images/img", 0) == 0) {
                EXPECT_NE(before.at(name).modified, state.modified) << name;
            }
            if (name.rfind("thumbnails/", 0) == 0) {
                EXPECT_EQ(before.at(name), state) << name;
            }
        }
    }
    // A new revision of one image: both its files, nothing else.
    {
        const auto before = snapshot(album());
        const fs::path edited = writePicture(disk() / "photos" / "edited.jpg", 300, 200);
        addRevision(plan.images[2], nullptr, {edited});
        const Outcome outcome = build(plan);
        ASSERT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.counts.imagesFetched, 1);
        EXPECT_EQ(outcome.counts.imagesDecoded, 1);
        EXPECT_EQ(builtSizeOf(album() / "images" / "img0003.jpg"), QSize(300, 200));
        EXPECT_EQ(builtSizeOf(album() / "thumbnails" / "img0003.jpg"), QSize(240, 160));
        const auto after = snapshot(album());
        EXPECT_NE(before.at("thumbnails/img0003.jpg").modified, after.at("thumbnails/img0003.jpg").modified);
        EXPECT_EQ(before.at("thumbnails/img0004.jpg"), after.at("thumbnails/img0004.jpg"));
    }
}

TEST_F(WebAlbumBuilderTest, RenumberedImagesAreMovedNotConvertedAgain)
{
    AlbumPlan plan;
    plan.images = addPhotos(6);
    plan.perPage = 2;
    ASSERT_TRUE(build(plan).completed);
    const std::string firstThumb = readWholeFile(album() / "thumbnails" / "img0001.jpg");
    const std::string secondThumb = readWholeFile(album() / "thumbnails" / "img0002.jpg");

    // The first two swap places: their files swap names through "TMP".
    std::swap(plan.images[0], plan.images[1]);
    // And the last one goes: its files are deleted.
    plan.images.pop_back();
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_EQ(outcome.counts.imagesDecoded, 0);
    EXPECT_EQ(outcome.counts.imagesFetched, 0);
    EXPECT_EQ(outcome.counts.filesMoved, 4);
    // The last image's two files, and the two pages whose bytes changed.
    EXPECT_EQ(outcome.counts.filesDeleted, 4);
    EXPECT_EQ(readWholeFile(album() / "thumbnails" / "img0001.jpg"), secondThumb);
    EXPECT_EQ(readWholeFile(album() / "thumbnails" / "img0002.jpg"), firstThumb);
    EXPECT_FALSE(fs::exists(album() / "thumbnails" / "img0006.jpg"));
    for (const auto& entry : fs::recursive_directory_iterator(album()))
        EXPECT_EQ(entry.path().filename().string().rfind("TMP", 0), std::string::npos) << entry.path();
    expectLinksResolve(album());
    // The records describe the moved files: a third build does nothing.
    const Outcome third = build(plan);
    EXPECT_EQ(third.counts.filesWritten, 0);
    EXPECT_EQ(third.counts.filesMoved, 0);
}

TEST_F(WebAlbumBuilderTest, AFileEditedByTheUserIsReplaced)
{
    AlbumPlan plan;
    plan.images = addPhotos(2);
    ASSERT_TRUE(build(plan).completed);
    const fs::path thumb = album() / "thumbnails" / "img0001.jpg";
    std::ofstream(thumb, std::ios::binary | std::ios::app) << "touched";
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.counts.imagesDecoded, 1);
    const std::string remade = readWholeFile(thumb);
    EXPECT_EQ(remade.find("touched"), std::string::npos);
    EXPECT_EQ(builtSizeOf(thumb), outputSizes.at(thumb));
}

TEST_F(WebAlbumBuilderTest, DamagedRecordFilesCountOnlyTheirSoundRecords)
{
    AlbumPlan plan;
    plan.images = addPhotos(3);
    ASSERT_TRUE(build(plan).completed);
    const fs::path list = album() / "thumbnails" / "fileslist.dat";
    // Each thumbnail's record: 1 + 11 name bytes + 4 + 8 + 8 + 32 bytes and
    // the 20-byte signature of its source.
    const size_t record = 1 + 11 + 4 + 8 + 8 + 32 + 20;
    ASSERT_EQ(readWholeFile(list).size(), 4 + 3 * record);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        int converted; // thumbnails made again
    };
    // A record file of another version makes the folder one the program
    // did not make: it is left alone, and the thumbnails go to a folder of
    // another name.
    const Case cases[] = {
        {"cut short in the second record", [&](std::string& bytes) { bytes.resize(4 + record + 10); }, 2},
        {"a second record of kind 3", [&](std::string& bytes) { bytes[4 + record + 1 + 11] = 3; }, 2},
        {"a second record whose name overruns the file", [&](std::string& bytes) { bytes[4 + record] = char(255); },
         2},
        {"version 3", [](std::string& bytes) { bytes[0] = 3; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = readWholeFile(list);
        c.damage(bytes);
        std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes;
        const Outcome outcome = build(plan);
        ASSERT_TRUE(outcome.completed);
        EXPECT_EQ(outcome.counts.imagesDecoded, c.converted);
        EXPECT_EQ(readWholeFile(list).size(), 4 + 3 * record);
    }
}

TEST_F(WebAlbumBuilderTest, PlanNamesExactNamesAndLinks)
{
    const int32_t photo = addPhotos(1).front();
    const fs::path missing = dir / "program" / "gone.js";
    Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
    WebAlbumBuilder builder(options, session.get());
    builder.examineOutputFolder();
    Directory* root = builder.getRoot();

    // The record files' names are taken in any letter case.
    EXPECT_NE(builder.addConstructedFile(root, L"FILESLIST.DAT", false)->getName(), L"FILESLIST.DAT");
    EXPECT_THROW(builder.addConstructedFile(root, L"fileslist.dat", true), Utils::Exceptions::ActivityException);
    EXPECT_THROW(builder.addConstructedFile(root, L"Ftp_Files.dat", true), Utils::Exceptions::ActivityException);
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Can't create file: \"fileslist.dat\"."), tstring::npos);
    builder.addConstructedFile(root, L"page.html", true);
    EXPECT_THROW(builder.addConstructedFile(root, L"page.html", true), Utils::Exceptions::ActivityException);

    // A format change gives the name its extension, and the link names it.
    ImageOutputOptions png = AlbumPlan::singleSize(100);
    png.formatSpec = FileFormatSpec(FMT_PNG, 80);
    Directory* trip = builder.addDirectory(root, L"Trip #2");
    auto* image = builder.addImageFile(photo, png, trip, L"50% off & more.jpg", true);
    EXPECT_EQ(image->getName(), L"50% off & more.png");
    const tstring url = WebAlbumBuilder::getRelativeURL(root, image);
    EXPECT_EQ(url, L"Trip%20%232/50%25%20off%20%26%20more.png");
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString((album() / "index.html").string()));
    EXPECT_EQ(page.resolved(QUrl(QString::fromStdWString(url))).toLocalFile().toStdString(),
              image->getFullPath().string());
    auto* back = builder.addConstructedFile(root, L"A&B;\"x\"?.html", false);
    EXPECT_EQ(WebAlbumBuilder::getRelativeURL(trip, back).substr(0, 3), L"../");

    // Line ends, and an empty text.
    auto* text = builder.addConstructedFile(root, L"text.html", true);
    text->setText(L"a\nb\r\nc\n\nd\xE9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->getContent().data()), text->getContent().length()),
              "a\r\nb\r\nc\r\n\r\nd\xC3\xA9");
    text->setText(L"");
    EXPECT_EQ(text->getContent().length(), 0u);

    // A copy whose source is missing costs nothing.
    EXPECT_EQ(builder.addCopiedFile(missing, root, L"gone.js", true)->getCost(), 0);
    EXPECT_EQ(builder.addCopiedFile(style, root, L"style.css", true)->getCost(), 3);
}

TEST_F(WebAlbumBuilderTest, AnUnreadableImageIsReportedOnceAndLeftOut)
{
    AlbumPlan plan;
    plan.images = addPhotos(3);
    // The second photo's file is damaged after it was catalogued.
    std::ofstream(disk() / "photos" / "p1.jpg", std::ios::binary | std::ios::trunc) << "not a photo any more";
    boxes.answers = {194}; // Ignore
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Bad or missing file:"), tstring::npos);
    EXPECT_FALSE(fs::exists(album() / "thumbnails" / "img0002.jpg"));
    EXPECT_FALSE(fs::exists(album() / "images" / "img0002.jpg"));
    EXPECT_TRUE(fs::exists(album() / "images" / "img0003.jpg"));
    // Abort ends the build; the records still describe what was placed.
    fs::remove_all(album());
    boxes.dialogs.clear();
    const Outcome aborted = build(plan);
    EXPECT_FALSE(aborted.completed);
    EXPECT_TRUE(WebAlbums::hasFilesList(album() / "thumbnails"));
    EXPECT_TRUE(builderTemporaryFiles(album()).empty());
}

TEST_F(WebAlbumBuilderTest, ACancelKeepsWhatWasPlacedForTheNextBuild)
{
    AlbumPlan plan;
    plan.images = addPhotos(12);
    int converted = 0;
    // Cancel after the first results came in.
    Outcome cancelled;
    {
        planned.clear();
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        WebAlbumBuilder builder(options, session.get());
        builder.setWorkers(1);
        builder.examineOutputFolder();
        planAlbum(builder, plan);
        std::thread canceller([&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!fs::exists(album() / "thumbnails" / "img0003.jpg") && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            progress.cancelled = true;
        });
        EXPECT_THROW(builder.createFiles(), Utils::Exceptions::ActivityException);
        canceller.join();
        converted = int(builder.getCounts().imagesDecoded);
        progress.cancelled = false;
    }
    EXPECT_TRUE(builderTemporaryFiles(album()).empty());
    const auto placed = snapshot(album());
    const Outcome next = build(plan);
    ASSERT_TRUE(next.completed) << next.error;
    // Every image whose two files were placed is not converted again.
    int complete = 0;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = Utils::toUtf8(Utils::formatted(L"img%04d.jpg", i));
        if (placed.count("thumbnails/" + name) && placed.count("images/" + name)) {
            ++complete;
            EXPECT_EQ(placed.at("images/" + name), snapshot(album()).at("images/" + name));
        }
    }
    EXPECT_GE(complete, 2);
    EXPECT_LE(next.counts.imagesDecoded, 12 - complete);
    EXPECT_GT(converted, 0);
}

} // namespace

namespace {

// A rebuild repairs what an earlier build left wrong: a picture made from
// another photo than the one it is named after (recorded the way older
// builds recorded it, or with a record that names another source) or a
// picture that is missing is made again from its own photo; a rebuild of
// the right album then touches nothing.
TEST_F(WebAlbumBuilderTest, ARebuildRepairsAPictureMadeFromAnotherPhoto)
{
    std::vector<fs::path> files;
    AlbumPlan plan;
    plan.images = addCameraPhotos({"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"}, files);
    const fs::path thumbnails = album() / "thumbnails";
    const fs::path wrong = thumbnails / "img0002.jpg";   // Nikon's
    const fs::path other = thumbnails / "img0003.jpg";   // Pentax's
    // Pentax's picture under Nikon's name, its record fitting the file.
    const auto swapPicture = [&](uint32_t version, bool signatureOfTheOther) {
        fs::copy_file(other, wrong, fs::copy_options::overwrite_existing);
        rewriteRecords(thumbnails, version, [&](auto& records) {
            auto& record = static_cast<WebAlbums::ExistingImageFile&>(*records.at(L"img0002.jpg"));
            describeAsItLies(record, wrong);
            if (signatureOfTheOther)
                record.source.signature =
                    static_cast<WebAlbums::ExistingImageFile&>(*records.at(L"img0003.jpg")).source.signature;
        });
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        int converted; // photos converted again
    };
    const Case cases[] = {
        // An older build's records cannot say what any of its pictures was
        // made from: the folder's thumbnails are all made again, once.
        {"made from another photo by an older build", [&] { swapPicture(4, false); }, 3},
        {"recorded as made from another photo's file", [&] { swapPicture(WebAlbums::FILES_LIST_VERSION, true); },
         1},
        {"missing", [&] { fs::remove(wrong); }, 1},
    };
    const auto expectRightPictures = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = Utils::toUtf8(Utils::formatted(L"img%04d.jpg", int(i + 1)));
            for (const fs::path& picture : {thumbnails / name, album() / "images" / name})
                EXPECT_EQ(sourceShownBy(picture, files), files[i]) << picture;
        }
    };
    ASSERT_TRUE(build(plan).completed);
    expectRightPictures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        ASSERT_NE(sourceShownBy(wrong, files), files[1]);
        const Outcome repaired = build(plan);
        ASSERT_TRUE(repaired.completed) << repaired.error;
        EXPECT_EQ(repaired.counts.imagesDecoded, c.converted);
        expectRightPictures();

        const auto before = snapshot(album());
        const Outcome again = build(plan);
        ASSERT_TRUE(again.completed) << again.error;
        EXPECT_EQ(again.counts.filesWritten, 0);
        EXPECT_EQ(snapshot(album()), before) << "a rebuild of the right album touches nothing";
    }
}

// Albums written before images recorded their source are rebuilt in place:
// their folders stay the program's, their pages and copies are reused, and
// their pictures are made again once (their records cannot say what they
// were made from).
TEST_F(WebAlbumBuilderTest, AnAlbumOfAnOlderBuildIsRebuiltInPlace)
{
    AlbumPlan plan;
    plan.images = addPhotos(4);
    plan.perPage = 2;
    ASSERT_TRUE(build(plan).completed);
    for (const char* folder : {"", "thumbnails", "images"})
        rewriteRecords(album() / folder, WebAlbums::FILES_LIST_VERSION_WITHOUT_SOURCE, [](auto&) {});
    const auto before = snapshot(album());
    const Outcome outcome = build(plan);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    EXPECT_EQ(outcome.counts.imagesDecoded, 4);
    const auto after = snapshot(album());
    for (const std::string page : {"index.html", "index1.html", "style.css"})
        EXPECT_EQ(after.at(page), before.at(page)) << page;
    for (const auto& [name, state] : after)
        EXPECT_TRUE(before.count(name)) << name << ": every file is where it was";
    EXPECT_EQ(after.size(), before.size());
    for (const char* folder : {"", "thumbnails", "images"})
        EXPECT_EQ(readWholeFile(album() / folder / "fileslist.dat").substr(0, 4),
                  std::string("\x05\0\0\0", 4));
    EXPECT_EQ(build(plan).counts.filesWritten, 0);
}

} // namespace
