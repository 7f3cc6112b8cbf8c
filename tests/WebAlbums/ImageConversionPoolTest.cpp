/*
 * Tests turning photos into resized output files, both through a pool of workers and through the
 * static convert(), which returns its result directly. With a pool, jobs are submitted while
 * canSubmit() holds, and each finished job comes back through takeResult() under its key, in
 * whatever order the jobs end. The results are compared with the files on disk: their pixel size,
 * byte size, format, EXIF data and any leftover temporary files. Tests that need real photos are
 * skipped when the sample folder is not installed.
 */
#include "WebAlbums/ImageConversionPool.h"

#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Utils/FileUtils.h"

#include "../Images/PictureFixtures.h"
#include "Support/OneProcessor.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using WebAlbums::ConversionJob;
using WebAlbums::ConversionOutcome;
using WebAlbums::ConversionResult;
using WebAlbums::ImageConversionPool;

namespace {

// One limit for both sides: a 1000x500 source with size 100 gives 100x50. A size of -1 sets no
// limit, so the source's size is kept.
ImageOutputOptions singleSize(int size, int quality = 80)
{
    ImageOutputOptions options;
    options.maxSize = size;
    options.formatSpec = FileFormatSpec(FMT_UNCHANGED, quality);
    return options;
}

ImageOutputOptions box(int width, int height, int quality = 80)
{
    ImageOutputOptions options(width, height);
    options.formatSpec = FileFormatSpec(FMT_UNCHANGED, quality);
    return options;
}

QSize sizeOfFile(const fs::path& path)
{
    CNBitmap bitmap;
    bitmap.readMetadata(true, path, nullptr);
    return bitmap.getSize();
}

// Works out the expected size with ImageUtils from the source's own dimensions, so the tests hold
// no fixed numbers for each photo. The format and the estimate are filled in by the call but not
// needed here.
QSize plannedSize(const fs::path& source, const ImageOutputOptions& options)
{
    QSize out;
    ImageFileFormat format = FMT_UNCHANGED;
    int64_t estimate = 0;
    const QSize size = sizeOfFile(source);
    ImageUtils::getOutputSizeAndFormat(size.width(), size.height(), source, options, out, format, estimate);
    return out;
}

// Every entry of the folder (recursively) that is one of our temporary files.
std::vector<fs::path> temporaryFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (Utils::isTemporaryFileName(entry.path()))
            found.push_back(entry.path());
    return found;
}

// Each job has two outputs of one source, the thumbnail first. Results list their outputs in this
// same order, which lets the tests match them by index.
ConversionJob jobFor(const fs::path& source, const fs::path& folder, const std::string& stem, int64_t key = 0)
{
    ConversionJob job;
    job.key = key;
    job.source = source;
    job.outputs.push_back({singleSize(240), folder / (stem + "_thumb.jpg")});
    job.outputs.push_back({box(800, 600), folder / (stem + "_large.jpg")});
    return job;
}

// Collects results until nothing is in flight. A wait of 100 ms that brings no result is not an
// error: the loop just asks again. It ends only when every submitted job has handed over its
// result.
std::vector<ConversionResult> takeAll(ImageConversionPool& pool)
{
    std::vector<ConversionResult> results;
    ConversionResult result;
    while (pool.inFlight() > 0)
        if (pool.takeResult(result, std::chrono::milliseconds(100)))
            results.push_back(std::move(result));
    return results;
}

TEST(ImageConversionPool, EveryOrientationGivesThePlannedUprightSizes)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    Testing::TempDir out;
    ImageConversionPool pool(3);
    std::vector<ConversionJob> jobs;
    for (const char* shape : {"landscape", "portrait"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string stem = std::string(shape) + "_" + std::to_string(orientation);
            // The key is the job's index in the vector, so a result can be traced back to its job
            // whatever the order of arrival.
            jobs.push_back(jobFor(samples / "photos" / "orientation" / (stem + ".jpg"), out.path(), stem,
                                  int64_t(jobs.size())));
        }
    }
    jobs.push_back(jobFor(samples / "photos" / "mobile" / "jolla.jpg", out.path(), "jolla", int64_t(jobs.size())));
    size_t next = 0;
    std::vector<ConversionResult> results;
    // Submitting and taking alternate because the pool accepts a limited number of jobs at once.
    // Filling it with all 17 jobs before taking a result would exceed that limit.
    while (results.size() < jobs.size()) {
        while (next < jobs.size() && pool.canSubmit())
            pool.submit(jobs[next++]);
        EXPECT_LE(pool.inFlight(), pool.capacity());
        ConversionResult result;
        if (pool.takeResult(result, std::chrono::milliseconds(100)))
            results.push_back(std::move(result));
    }
    // The count of results alone would not notice a job reported twice in place of another. With
    // 17 jobs, one repeated key leaves only 16 in the set.
    std::set<int64_t> keys;
    for (const ConversionResult& result : results) {
        keys.insert(result.key);
        const ConversionJob& job = jobs[size_t(result.key)];
        ASSERT_EQ(result.outputs.size(), 2u);
        ASSERT_TRUE(result.allPlaced()) << job.source;
        for (size_t i = 0; i < 2; ++i) {
            // The planned size comes from the source's upright dimensions, so a picture left lying
            // on its side would fail here for any orientation that swaps width and height.
            EXPECT_EQ(sizeOfFile(job.outputs[i].target), plannedSize(job.source, job.outputs[i].options))
                << job.outputs[i].target;
            EXPECT_EQ(result.outputs[i].size, fs::file_size(job.outputs[i].target));
        }
    }
    EXPECT_EQ(keys.size(), jobs.size());
    EXPECT_TRUE(temporaryFiles(out.path()).empty());
}

TEST(ImageConversionPool, OutputsFollowThePlannedSizeAndFormat)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    Testing::TempDir out;
    const fs::path source = samples / "photos" / "mobile" / "jolla.jpg";
    ConversionJob job;
    job.source = source;
    // The catalogue's size is the one the pages state: the outputs follow it.
    job.sourceSize = QSize(1000, 500);
    ImageOutputOptions png = singleSize(100);
    png.formatSpec = FileFormatSpec(FMT_PNG, 80);
    job.outputs.push_back({png, out / "small.png"});
    job.outputs.push_back({singleSize(-1), out / "full.jpg"});
    const ConversionResult result = ImageConversionPool::convert(job);
    ASSERT_TRUE(result.allPlaced());
    EXPECT_EQ(sizeOfFile(out / "small.png"), QSize(100, 50));
    // A PNG file starts with one non-ASCII byte followed by the letters "PNG", hence the offset of
    // 1. This checks the real content, not just the extension.
    EXPECT_EQ(Testing::readWholeFile(out / "small.png").substr(1, 3), "PNG");
    EXPECT_EQ(sizeOfFile(out / "full.jpg"), QSize(1000, 500));
}

// What a published or mailed copy leaves out, an export's copy keeps: the
// photo's EXIF data (its camera, date taken and GPS position).
TEST(ImageConversionPool, OnlyAJobThatAsksCarriesThePhotosExifData)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    Testing::TempDir out;
    for (const bool carry : {false, true}) {
        SCOPED_TRACE(carry ? "carried" : "left out");
        ConversionJob job;
        job.source = samples / "photos" / "gps" / "DSCN0010.jpg";
        job.carryMetadata = carry;
        const fs::path target = out / (carry ? "export.jpg" : "album.jpg");
        job.outputs.push_back({box(320, 240), target});
        ASSERT_TRUE(ImageConversionPool::convert(job).allPlaced());
        const Images::ImageMetadata tags = Testing::exifTagsOf(target);
        Images::TagValue latitude;
        EXPECT_EQ(tags.getTag(2, latitude), carry);
        // Wider than the latitude check above: a copy that does not carry metadata must have no
        // EXIF data at all, not merely lack its position.
        EXPECT_EQ(tags.hasExif(), carry);
    }
}

TEST(ImageConversionPool, FailuresLeaveTheRestOfTheJobUnmade)
{
    Testing::TempDir dir;
    const fs::path bad = dir.writeFile("bad.jpg", "not a picture at all");
    const fs::path samples = Testing::sampleDataDir();

    // errorCode holds the system's error number for a failed write and 0 when the source itself
    // could not be used.
    struct Case {
        const char* what;
        fs::path source;
        fs::path firstTarget;
        ConversionOutcome first;
        int errorCode;
    };
    std::vector<Case> cases = {
        {"an undecodable source", bad, dir / "a.jpg", ConversionOutcome::BadSource, 0},
        {"a missing source", dir / "missing.jpg", dir / "b.jpg", ConversionOutcome::BadSource, 0},
    };
    // This case needs a photo that decodes, so that the failure comes from writing. The two cases
    // above need no samples and run in any case.
    if (!samples.empty())
        cases.push_back({"a missing target folder", samples / "photos" / "Canon_40D.jpg", dir / "none" / "c.jpg",
                         ConversionOutcome::WriteError, ENOENT});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConversionJob job;
        job.source = c.source;
        job.outputs.push_back({singleSize(50), c.firstTarget});
        // This target lies in an existing folder and could be written, so its absence afterwards
        // shows that the job stopped at the first failure.
        job.outputs.push_back({singleSize(40), dir / "second.jpg"});
        const ConversionResult result = ImageConversionPool::convert(job);
        EXPECT_EQ(result.outputs[0].outcome, c.first);
        EXPECT_EQ(result.outputs[0].errorCode, c.errorCode);
        EXPECT_FALSE(result.outputs[0].error.empty());
        // A bad source spoils every output alike. A write error belongs to the one output that hit
        // it, and the outputs after it are reported as Cancelled.
        const ConversionOutcome second = c.first == ConversionOutcome::BadSource ? ConversionOutcome::BadSource
                                                                                  : ConversionOutcome::Cancelled;
        EXPECT_EQ(result.outputs[1].outcome, second);
        EXPECT_FALSE(fs::exists(c.firstTarget));
        EXPECT_FALSE(fs::exists(dir / "second.jpg"));
    }
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
}

TEST(ImageConversionPool, CancelGivesEveryResultAndLeavesNoTemporaryFile)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    Testing::TempDir out;
    const fs::path source = samples / "photos" / "mobile" / "HMD_Nokia_8.3_5G.jpg";
    // The waits in milliseconds let the cancel arrive at different stages of the work. How far the
    // jobs get depends on the machine, so the checks below accept both Placed and Cancelled.
    for (int wait : {0, 30, 150}) {
        SCOPED_TRACE(wait);
        ImageConversionPool pool(2);
        int submitted = 0;
        while (pool.canSubmit()) {
            ConversionJob job;
            job.key = submitted;
            job.source = source;
            // The wait is part of the name because all rounds share one folder; otherwise a file
            // placed in an earlier round could pass for one of this round.
            job.outputs.push_back({singleSize(-1), out / (std::to_string(wait) + "_" + std::to_string(submitted) + ".jpg")});
            pool.submit(std::move(job));
            ++submitted;
        }
        // Two workers accept four jobs: nothing is taken during the loop, so this is the pool's
        // full capacity.
        EXPECT_EQ(submitted, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        pool.cancel();
        EXPECT_FALSE(pool.canSubmit());
        std::vector<ConversionResult> results;
        ConversionResult result;
        // With no waiting time, a result that was not yet ready would end the loop early. The
        // count below therefore requires that cancel() has every job's result ready by the time it
        // returns, including those of jobs it stopped.
        while (pool.takeResult(result, std::chrono::milliseconds(0)))
            results.push_back(std::move(result));
        ASSERT_EQ(results.size(), size_t(submitted));
        EXPECT_EQ(pool.inFlight(), 0);
        for (const ConversionResult& r : results) {
            const fs::path target = out / (std::to_string(wait) + "_" + std::to_string(r.key) + ".jpg");
            const ConversionOutcome outcome = r.outputs.at(0).outcome;
            EXPECT_TRUE(outcome == ConversionOutcome::Placed || outcome == ConversionOutcome::Cancelled);
            // Checked in both directions: a placed output has its file, and a cancelled one leaves
            // nothing under the target's name.
            EXPECT_EQ(fs::exists(target), outcome == ConversionOutcome::Placed);
        }
        EXPECT_TRUE(temporaryFiles(out.path()).empty());
    }
}

// One worker for each processor the program may run on (taskset, a
// container), not for each processor of the machine.
TEST(ImageConversionPool, HasAWorkerForEachProcessorTheProgramMayUse)
{
    // The count is capped at 8: four allowed processors give 4 workers, sixteen give 8.
    EXPECT_EQ(ImageConversionPool::defaultWorkers(), std::min(Testing::allowedProcessors(), 8));
    EXPECT_EQ(Testing::onOneProcessor([] { return ImageConversionPool::defaultWorkers(); }), 1);
}

TEST(ImageConversionPool, ReplacesAFileAtTheTargetAndBoundsTheWorkers)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    EXPECT_GE(ImageConversionPool::defaultWorkers(), 1);
    EXPECT_LE(ImageConversionPool::defaultWorkers(), 8);
    Testing::TempDir out;
    // The old content is not a picture, so reading a planned size from this path later proves that
    // the file was replaced.
    const fs::path target = out.writeFile("thumb.jpg", "an older thumbnail");
    ImageConversionPool pool(1);
    // One worker has room for two jobs, in line with the four that two workers accept in the
    // cancel test.
    EXPECT_EQ(pool.capacity(), 2);
    ConversionJob job;
    job.source = samples / "photos" / "Canon_40D.jpg";
    job.outputs.push_back({singleSize(60), target});
    pool.submit(job);
    const std::vector<ConversionResult> results = takeAll(pool);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].allPlaced());
    EXPECT_EQ(sizeOfFile(target), plannedSize(job.source, job.outputs[0].options));
    ConversionResult none;
    // Once every result has been taken, takeResult() returns false instead of handing out an old
    // one again.
    EXPECT_FALSE(pool.takeResult(none, std::chrono::milliseconds(0)));
}

TEST(ImageConversionPool, AnOutputKeptInItsTemporaryFileLeavesTheTargetAlone)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "the sample photos are not installed";
    Testing::TempDir out;
    const fs::path target = out.writeFile("photo.jpg", "a photo of the user's");
    ImageConversionPool pool(1);
    ConversionJob job;
    job.source = samples / "photos" / "Canon_40D.jpg";
    // The third value asks for the output to stay in its temporary file instead of being moved to
    // the target.
    job.outputs.push_back({box(320, 240), target, true});
    pool.submit(job);
    const std::vector<ConversionResult> results = takeAll(pool);
    ASSERT_EQ(results.size(), 1u);
    // A kept output also counts as placed, so allPlaced() does not tell whether the target was
    // written. The path of the finished picture is in the output's temporary field.
    ASSERT_TRUE(results[0].allPlaced());
    const fs::path kept = results[0].outputs[0].temporary;
    EXPECT_EQ(kept.parent_path(), target.parent_path());
    // Exactly one temporary file may remain, the one the result names. It is left for the receiver
    // of the result to deal with, as the pool does not remove it.
    EXPECT_EQ(temporaryFiles(out.path()), std::vector<fs::path>{kept});
    EXPECT_EQ(fs::file_size(kept), results[0].outputs[0].size);
    EXPECT_EQ(sizeOfFile(kept), plannedSize(job.source, job.outputs[0].options));
    EXPECT_EQ(Testing::readWholeFile(target), "a photo of the user's");
}

} // namespace
