// A catalogue with real photos and a small planner of the tests' own, which
// lays an album out as the pages' planner does: a page per so many images
// (each naming its thumbnails and large images by relative links), a
// thumbnails folder, a large-images folder and a copied style sheet.
#pragma once

#include "../Data/ImageCatalogueFixture.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Support/PicturesShown.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/WebAlbumBuilder.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Testing {

// What planAlbum lays out and build creates. The sizes, quality and page length start at the
// values the options have by default.
struct AlbumPlan {
    std::vector<int32_t> images;
    // Must be at least 1, as planAlbum divides by it.
    int perPage = 30;
    ImageOutputOptions thumbnail = singleSize(240);
    ImageOutputOptions large = box(800, 600);
    // Each image's caption on its page.
    std::map<int32_t, tstring> captions;
    // Planned in the album folder before everything else.
    std::vector<tstring> subAlbums;
    tstring thumbnailsFolder = L"thumbnails";

    static ImageOutputOptions singleSize(int size, int quality = 80)
    {
        ImageOutputOptions options;
        options.maxSize = size;
        options.formatSpec = FileFormatSpec(FMT_UNCHANGED, quality);
        return options;
    }
    static ImageOutputOptions box(int width, int height, int quality = 80)
    {
        ImageOutputOptions options(width, height);
        options.formatSpec = FileFormatSpec(FMT_UNCHANGED, quality);
        return options;
    }
};

// An entry's identity on disk.
struct EntryState {
    // Tells a file that was replaced by a new one from a file left alone, even when path and size
    // agree.
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0; // nanoseconds
    // Moves on a write even if the modification time is set back afterwards, so a rewritten file
    // still differs.
    int64_t changed = 0;  // nanoseconds
    bool operator==(const EntryState&) const = default;
};

// The fixture for building albums: a test adds photos, fills an AlbumPlan, calls build, and then
// compares snapshots, contents or output sizes. Fields such as options and workers are read at
// each build, so a test can change them between two builds.
class WebAlbumTest : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        // Runs first because the paths below are made from the base fixture's folder.
        ImageCatalogueTest::SetUp();
        samples = sampleDataDir();
        // Skipping returns from SetUp at once and the test body does not run, so nothing meets the
        // options while they are half set.
        if (samples.empty())
            GTEST_SKIP() << "the sample photos are not installed";
        base = dir / "Web Albums";
        fs::create_directories(base);
        options.baseDirectory = base;
        options.albumFolderName = "Holidays";
        style = dir.writeFile("program/style.css", "body { color: gray; }\r\n");
    }

    // Worked out from the options at each call, so it follows a change of the album's name.
    fs::path album() const { return options.getAlbumFolder(); }

    // A sample photo copied onto the catalogue's disk and catalogued.
    int32_t addPhoto(const fs::path& sample, const std::string& name)
    {
        const fs::path path = disk() / "photos" / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(sample, path, fs::copy_options::overwrite_existing);
        return addImage({path});
    }
    // `count` photos from the orientation samples.
    std::vector<int32_t> addPhotos(int count)
    {
        // Landscape and portrait alternate through eight samples each: 0 takes landscape_1, 1
        // portrait_1, 15 portrait_8, and 16 starts again at landscape_1. The copies are still
        // named apart, p0.jpg to p16.jpg.
        std::vector<int32_t> ids;
        for (int i = 0; i < count; ++i) {
            const std::string shape = i % 2 == 0 ? "landscape_" : "portrait_";
            const std::string sample = shape + std::to_string(i / 2 % 8 + 1) + ".jpg";
            ids.push_back(addPhoto(samples / "photos" / "orientation" / sample, "p" + std::to_string(i) + ".jpg"));
        }
        return ids;
    }

    // Counts from 0: the first page is index.html and the second index1.html.
    static tstring pageName(size_t page) { return page == 0 ? L"index.html" : Utils::formatted(L"index%d.html", int(page)); }

    // Fills the builder in a fixed order: subalbums, the two image folders, the style sheet, then
    // the pages with their images. It appends to planned and subAlbumFolders, which build empties
    // beforehand.
    void planAlbum(WebAlbumBuilder& builder, const AlbumPlan& p)
    {
        using namespace WebAlbums;
        Directory* root = builder.getRoot();
        for (const tstring& name : p.subAlbums)
            subAlbumFolders.push_back(builder.addDirectory(root, name));
        Directory* thumbnails = builder.addDirectory(root, p.thumbnailsFolder);
        Directory* large = builder.addDirectory(root, L"images");
        builder.addCopiedFile(style, root, L"style.css", true);
        // Rounds up: 31 images at 30 a page give (31 + 29) / 30 = 2 pages. No images give 0, which
        // the loop raises to 1, so an empty album still has its index.html.
        const size_t pages = (p.images.size() + size_t(p.perPage) - 1) / size_t(p.perPage);
        for (size_t page = 0; page < std::max<size_t>(pages, 1); ++page) {
            ConstructedFile* file = builder.addConstructedFile(root, pageName(page), true);
            tstring text = L"<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>\n";
            // The last page stops at the end of the list: with 31 images, page 1 covers only index
            // 30.
            for (size_t i = page * size_t(p.perPage); i < std::min(p.images.size(), (page + 1) * size_t(p.perPage)); ++i) {
                const int32_t id = p.images[i];
                // Named by place in the plan, not by id, so reordering the images changes which
                // photo a name stands for. Both sizes share the name in separate folders.
                const tstring stem = Utils::formatted(L"img%04d.jpg", int(i + 1));
                ImageFile* thumb = builder.addImageFile(id, p.thumbnail, thumbnails, stem, false);
                ImageFile* big = builder.addImageFile(id, p.large, large, stem, false);
                // Asked before any file is created, so the page states a predicted size.
                const QSize size = thumb->getOutputSize();
                // The link checker's pattern expects src, width and height in exactly this order;
                // with another order it would match no image and compare no sizes.
                text += L"<a href=\"" + WebAlbumBuilder::getRelativeURL(root, big) + L"\"><img src=\"" +
                        WebAlbumBuilder::getRelativeURL(root, thumb) + Utils::formatted(L"\" width=\"%d\" height=\"%d\">",
                                                                                       size.width(), size.height());
                // The caption goes in as it stands, so a plan gives it as HTML.
                auto caption = p.captions.find(id);
                if (caption != p.captions.end())
                    text += caption->second;
                text += L"</a>\n";
                planned.push_back(thumb);
                planned.push_back(big);
            }
            text += L"</body></html>\n";
            file->setText(text);
        }
    }

    struct Outcome {
        bool completed = false;
        tstring error;
        WebAlbumBuilder::Counts counts;
    };

    // One build; `beforeCreate` runs between the plan and createFiles.
    Outcome build(const AlbumPlan& p, const std::function<void(WebAlbumBuilder&)>& beforeCreate = {})
    {
        Outcome outcome;
        planned.clear();
        subAlbumFolders.clear();
        // Declared before the builder, which uses the session, and therefore destroyed after it.
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        WebAlbumBuilder builder(options, session.get());
        builder.setWorkers(workers);
        try {
            builder.examineOutputFolder();
            planAlbum(builder, p);
            if (beforeCreate)
                beforeCreate(builder);
            builder.createFiles();
            outcome.completed = true;
            // Reached only when createFiles succeeds; a failed build leaves the sizes of the last
            // completed one.
            outputSizes.clear();
            for (WebAlbums::ImageFile* file : planned)
                outputSizes[file->getFullPath()] = file->getOutputSize();
        } catch (const Utils::Exceptions::ActivityException& e) {
            // Only this kind of exception becomes an outcome; others leave build and fail the
            // test.
            outcome.error = e.getMessage();
        }
        // Read after the try block, so a build that stopped early reports its counts too.
        outcome.counts = builder.getCounts();
        return outcome;
    }

    // Every entry below the folder (links not followed), by relative path.
    static std::map<std::string, EntryState> snapshot(const fs::path& folder)
    {
        std::map<std::string, EntryState> entries;
        // A missing folder gives an empty map, so a snapshot can be taken before the first build.
        if (!fs::exists(folder))
            return entries;
        for (auto i = fs::recursive_directory_iterator(folder); i != fs::recursive_directory_iterator(); ++i) {
            // lstat describes a link itself and not its target, in keeping with a walk that does
            // not enter linked folders.
            struct stat st {};
            ::lstat(i->path().c_str(), &st);
            // Seconds are widened before the multiplication, then the nanoseconds added: 2 s and 5
            // ns become 2000000005.
            entries[fs::relative(i->path(), folder).string()] = {
                st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        }
        return entries;
    }
    // The files below the folder with their bytes (record files' bytes left
    // out: they hold the files' times).
    static std::map<std::string, std::string> contents(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Folders are passed over, so an extra empty folder makes no difference to this map,
            // though it does to a snapshot.
            if (!entry.is_regular_file())
                continue;
            const std::string name = fs::relative(entry.path(), folder).string();
            // A record file keeps its name with empty text, so its presence is still compared.
            files[name] = entry.path().filename() == "fileslist.dat" ? "" : readWholeFile(entry.path());
        }
        return files;
    }

    FakeProgress progress;
    FakeMessageBoxes boxes;
    fs::path samples, base, style;
    WebAlbums::WebAlbumOptions options;
    int workers = 3;
    // Filled by planAlbum, thumbnail before large image. The builder that returned these pointers
    // is local to build, so use them in beforeCreate and take sizes from outputSizes afterwards.
    std::vector<WebAlbums::ImageFile*> planned;
    std::vector<WebAlbums::Directory*> subAlbumFolders;
    std::map<fs::path, QSize> outputSizes;
};

} // namespace Testing
