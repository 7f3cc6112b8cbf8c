// The workers that read an import's next files ahead: what they hand over is
// exactly what the catalogue would read and make itself, a file changed or
// gone in between is never handed over, memory stays within the budget and
// the window of files, and copies written ahead are handed over or removed.
#include "HLFeatures/Import/ReadAhead.h"

#include "HLFeatures/Import/TemporaryCopy.h"
#include "Utils/FileUtils.h"
#include "Utils/RemovalsAside.h"

#include "Data/FileSig.h"
#include "Support/TempDir.h"
#include "Thumbnails/ThumbnailsReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Import::ReadAhead;

namespace {

const auto keepWaiting = [] { return true; };

// Waits until the workers hold `bytes`, or gives up (false). A file counts
// from the moment its worker starts on it.
bool waitForHeld(const ReadAhead& ahead, uint64_t bytes)
{
    for (int i = 0; i < 1000 && ahead.heldBytes() != bytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ahead.heldBytes() == bytes;
}

// Waits until the workers hold `bytes` and no read is under way any more:
// every file started has been read to its end. False when that does not
// come within 10 s.
bool waitForReadsToEnd(const ReadAhead& ahead, uint64_t bytes)
{
    for (int i = 0; i < 1000 && (ahead.heldBytes() != bytes || ahead.filesBeingRead() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ahead.heldBytes() == bytes && ahead.filesBeingRead() == 0;
}

Utils::Buffer bufferOf(const std::string& bytes)
{
    Utils::Buffer buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    return buffer;
}

uint64_t sizeOf(const std::vector<fs::path>& files)
{
    uint64_t size = 0;
    for (const fs::path& file : files)
        size += fs::file_size(file);
    return size;
}

class ReadAheadTest : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path photos = Testing::sampleDataDir() / "photos" / "exif-org";
        if (!fs::is_directory(photos))
            GTEST_SKIP() << "no sample photos";
        for (const char* name : {"canon-ixus.jpg", "nikon-e950.jpg", "kodak-dc240.jpg"}) {
            fs::copy_file(photos / name, dir / name);
            files.push_back(dir / name);
        }
    }
    // The largest file's size: a budget in whole files.
    uint64_t largest() const
    {
        uint64_t size = 0;
        for (const fs::path& file : files)
            size = std::max<uint64_t>(size, fs::file_size(file));
        return size;
    }
    Testing::TempDir dir;
    std::vector<fs::path> files;
};

TEST_F(ReadAheadTest, HandsOverTheBytesSignatureAndThumbnailTheCatalogueWouldMake)
{
    ReadAhead ahead;
    ahead.schedule(files);
    // Asked for at once: the caller waits for the workers, whose work it is.
    for (const fs::path& file : files) {
        Data::FileContents contents;
        ASSERT_TRUE(ahead.take(file, contents, keepWaiting)) << file;
        const std::string bytes = Testing::readWholeFile(file);
        ASSERT_TRUE(contents.fileContentsIsValid);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.fileContents.data()),
                              contents.fileContents.length()),
                  bytes);
        ASSERT_TRUE(contents.fileSigIsValid);
        EXPECT_TRUE(contents.fileSig == Data::FileSig::ofBytes(
                                            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // The thumbnail made here, the way the catalogue makes it.
        Utils::Buffer own, thumbnail;
        bool valid = false;
        const bool made = Thumbnails::ThumbnailsReader::createThumbnail(file, own, valid, thumbnail);
        ASSERT_TRUE(contents.thumbnailIsValid);
        EXPECT_EQ(contents.thumbnailMade, made);
        ASSERT_EQ(contents.thumbnail.length(), thumbnail.length());
        EXPECT_TRUE(std::equal(thumbnail.data(), thumbnail.data() + thumbnail.length(),
                               contents.thumbnail.data()));
    }
    EXPECT_EQ(ahead.heldBytes(), 0u);
}

TEST_F(ReadAheadTest, WithoutThumbnailsOnlyTheBytesAndSignatureAreMade)
{
    ReadAhead ahead;
    ahead.schedule(files, false);
    for (const fs::path& file : files) {
        Data::FileContents contents;
        ASSERT_TRUE(ahead.take(file, contents, keepWaiting)) << file;
        const std::string bytes = Testing::readWholeFile(file);
        ASSERT_TRUE(contents.fileContentsIsValid);
        EXPECT_EQ(contents.fileContents.length(), bytes.size());
        ASSERT_TRUE(contents.fileSigIsValid);
        EXPECT_TRUE(contents.fileSig == Data::FileSig::ofBytes(
                                            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_FALSE(contents.thumbnailIsValid) << "no thumbnail made";
    }
}

TEST_F(ReadAheadTest, AFileChangedGoneOrNeverScheduledIsLeftToTheCaller)
{
    const fs::path notAPhoto = dir.writeFile("broken.jpg", "not a picture at all");
    ReadAhead ahead;
    ahead.schedule({files[0], files[1], files[2], notAPhoto});
    // Let every read end before the files change under them (a file changed
    // before its worker looked at it is read as it is then, and rightly
    // handed over).
    ASSERT_TRUE(waitForReadsToEnd(ahead, sizeOf({files[0], files[1], files[2], notAPhoto})));
    std::ofstream(files[0], std::ios::app) << "more";
    fs::remove(files[1]);

    Data::FileContents contents;
    EXPECT_FALSE(ahead.take(files[0], contents, keepWaiting)) << "changed after its read";
    EXPECT_FALSE(contents.fileContentsIsValid);
    EXPECT_FALSE(ahead.take(files[1], contents, keepWaiting)) << "gone";
    EXPECT_FALSE(ahead.take(dir / "other.jpg", contents, keepWaiting)) << "never scheduled";
    EXPECT_FALSE(contents.fileContentsIsValid);
    // Read and hashed, but it makes no thumbnail: handed over as such, as
    // the catalogue would find it.
    ASSERT_TRUE(ahead.take(notAPhoto, contents, keepWaiting));
    EXPECT_TRUE(contents.thumbnailIsValid);
    EXPECT_FALSE(contents.thumbnailMade);
    waitForHeld(ahead, 0); // the skipped third file goes when its read ends
    EXPECT_EQ(ahead.heldBytes(), 0u);
}

TEST_F(ReadAheadTest, MemoryStaysWithinTheBudgetAndSkippedFilesAreLetGo)
{
    // Room for about one file: the others wait for it to be taken.
    ReadAhead ahead(largest() + largest() / 2, 4);
    std::vector<fs::path> many;
    for (int copy = 0; copy < 4; ++copy) {
        for (const fs::path& file : files) {
            many.push_back(dir / (std::to_string(copy) + file.filename().string()));
            fs::copy_file(file, many.back());
        }
    }
    ahead.schedule(many);
    uint64_t most = 0;
    // Every other file is skipped, and the last one is taken.
    for (size_t i = 0; i < many.size(); i += (i + 2 < many.size() ? 2 : 1)) {
        for (int wait = 0; wait < 20; ++wait) {
            most = std::max(most, ahead.heldBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Data::FileContents contents;
        ahead.take(many[i], contents, keepWaiting);
    }
    EXPECT_LE(most, largest() + largest() / 2);
    waitForHeld(ahead, 0); // a skipped file still being read goes when its read ends
    EXPECT_EQ(ahead.heldBytes(), 0u);

    // A file above the budget is never read ahead.
    ReadAhead small(10, 2);
    small.schedule({files[0]});
    Data::FileContents contents;
    EXPECT_FALSE(small.take(files[0], contents, keepWaiting));
}

TEST_F(ReadAheadTest, ManySmallFilesAreReadOnlyAFewAhead)
{
    // However much the budget allows, the number of files held is bounded:
    // memory does not grow with the number of files.
    std::vector<fs::path> many;
    for (unsigned copy = 0; copy < 2 * ReadAhead::MAX_FILES_AHEAD; ++copy) {
        many.push_back(dir / ("small" + std::to_string(copy) + ".jpg"));
        fs::copy_file(files[0], many.back());
    }
    ReadAhead ahead(ReadAhead::DEFAULT_BUDGET, 4);
    ahead.schedule(many);
    const uint64_t window = ReadAhead::MAX_FILES_AHEAD * fs::file_size(files[0]);
    waitForHeld(ahead, window);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ahead.heldBytes(), window);
    // Taking a file lets the next one in.
    Data::FileContents contents;
    ASSERT_TRUE(ahead.take(many[0], contents, keepWaiting));
    waitForHeld(ahead, window);
    EXPECT_EQ(ahead.heldBytes(), window);
}

TEST_F(ReadAheadTest, CopiesWrittenAheadAreHandedOverOrRemoved)
{
    const fs::path destination = dir / "destination";
    fs::create_directories(destination);
    // The temporary files in the destination (hidden names of our own).
    const auto temporaries = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(destination))
            found.push_back(entry.path());
        return found;
    };
    {
        ReadAhead ahead;
        ahead.copyInto(destination);
        ahead.schedule(files);
        for (int i = 0; i < 1000 && temporaries().size() != files.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(temporaries().size(), files.size());
        Data::FileContents contents;
        std::unique_ptr<Import::TemporaryCopy> copy;
        ASSERT_TRUE(ahead.take(files[1], contents, keepWaiting, &copy)) << "the first is skipped";
        ASSERT_TRUE(copy);
        EXPECT_TRUE(Utils::isTemporaryFileName(copy->getTemporaryPath()));
        copy->finish({0, UTIME_OMIT}, false);
        const fs::path published = copy->publishInto(dir.path(), "published.jpg", false);
        EXPECT_EQ(published, dir / "published.jpg");
        EXPECT_EQ(Testing::readWholeFile(published), Testing::readWholeFile(files[1]));
        // The skipped file's copy goes with it (once its worker has finished
        // writing it, when it was still at it); the last one's is still held.
        for (int i = 0; i < 1000 && temporaries().size() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(temporaries().size(), 1u);
    }
    // Removed aside: the workers' end does not wait for it.
    Utils::waitForRemovalsAside();
    EXPECT_TRUE(temporaries().empty()) << "a copy never taken is removed when the workers stop";
}

TEST_F(ReadAheadTest, BytesHandedInComeBackWithWhatTheCatalogueWouldMake)
{
    // A camera's downloads: prepared as files of that name, which need not
    // exist; the bytes come back whatever else could be made.
    const fs::path notThere = dir / "not-yet" / "IMG_0001.jpg";
    const fs::path broken = dir / "not-yet" / "IMG_0002.jpg";
    const std::string bytes = Testing::readWholeFile(files[0]);
    ReadAhead ahead;
    Utils::Buffer buffer = bufferOf(bytes);
    ASSERT_TRUE(ahead.prepare(notThere, buffer));
    Utils::Buffer other = bufferOf("not a picture");
    ASSERT_TRUE(ahead.prepare(broken, other));
    Utils::Buffer again;
    EXPECT_FALSE(ahead.prepare(notThere, again)) << "already waiting under that name";

    Data::FileContents contents;
    ASSERT_TRUE(ahead.take(notThere, contents, keepWaiting));
    ASSERT_TRUE(contents.fileContentsIsValid);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.fileContents.data()),
                          contents.fileContents.length()),
              bytes);
    EXPECT_TRUE(contents.fileSigIsValid);
    Utils::Buffer own, thumbnail;
    bool valid = false;
    ASSERT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(files[0], own, valid, thumbnail));
    ASSERT_TRUE(contents.thumbnailIsValid && contents.thumbnailMade);
    ASSERT_EQ(contents.thumbnail.length(), thumbnail.length());
    EXPECT_TRUE(std::equal(thumbnail.data(), thumbnail.data() + thumbnail.length(), contents.thumbnail.data()));

    Data::FileContents bad;
    ASSERT_TRUE(ahead.take(broken, bad, keepWaiting)) << "the bytes come back even without a thumbnail";
    EXPECT_EQ(bad.fileContents.length(), 13u);
}

TEST_F(ReadAheadTest, StoppingInTheMiddleOfThumbnailsLeavesNoWorkerBehind)
{
    // Workers stopped while they read, hash and decode (a decode stopped
    // by its observer ends in an exception that must stay in the worker).
    const fs::path mobile = Testing::sampleDataDir() / "photos" / "mobile" / "HMD_Nokia_8.3_5G.jpg";
    if (!fs::exists(mobile))
        GTEST_SKIP() << "no large sample photo";
    const std::string bytes = Testing::readWholeFile(mobile);
    std::vector<fs::path> many;
    for (int i = 0; i < 4; ++i) {
        many.push_back(dir / ("large" + std::to_string(i) + ".jpg"));
        fs::copy_file(mobile, many.back());
    }
    for (bool given : {false, true}) {
        for (int delayMs : {0, 2, 5, 10, 20}) {
            ReadAhead ahead(ReadAhead::DEFAULT_BUDGET, 4);
            if (given) {
                for (int i = 0; i < 4; ++i) {
                    Utils::Buffer buffer = bufferOf(bytes);
                    ahead.prepare(dir / "camera" / (std::to_string(i) + ".jpg"), buffer);
                }
            } else {
                ahead.schedule(many);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        } // stopped and joined here, whatever each worker was doing
    }
    SUCCEED();
}

TEST_F(ReadAheadTest, GivingUpTheWaitOrEndingEarlyLeavesNoWorkerBehind)
{
    std::vector<fs::path> many;
    for (int copy = 0; copy < 20; ++copy) {
        many.push_back(dir / (std::to_string(copy) + ".jpg"));
        fs::copy_file(files[copy % files.size()], many.back());
    }
    {
        ReadAhead ahead(ReadAhead::DEFAULT_BUDGET, 2);
        ahead.schedule(many);
        Data::FileContents contents;
        int asked = 0;
        // A cancel while waiting: the caller goes on without the file.
        ahead.take(many[10], contents, [&asked] { return ++asked > 1000; });
        ahead.take(many[11], contents, [] { return false; });
    } // the destructor stops and joins the workers with files still queued
    SUCCEED();
}

} // namespace
