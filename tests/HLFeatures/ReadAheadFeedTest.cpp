// The read-ahead fed a window of the walk's files at a time, as the import
// goes: every file wanted is read ahead and handed over in the import's
// order (folders of more files than the window, nested folders, files not
// wanted between), no more than the window is ever scheduled ahead of the
// import, the walk may let a folder's files go once the import is past
// them, and a walked file's path is right again after it was let go.
#include "HLFeatures/Import/ReadAheadFeed.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using FolderData = Import::CBaseImport::FolderData;
using FileData = Import::CBaseImport::FileData;

namespace {

// The walk's tree over real files, as CBaseImport's walk builds it: a
// folder's files by name, each file's text its own name. Names that begin
// with "skip" are files the import would not read ahead.
class FeedTree {
public:
    explicit FeedTree(const fs::path& top) : top(top), root(std::make_shared<FolderData>()) {}

    // A folder of `files` files below `parent` (null: the top level); every
    // `skippedEvery`th is not wanted.
    FolderData& folder(FolderData* parent, const std::string& name, int files, int skippedEvery = 0)
    {
        auto data = std::make_shared<FolderData>();
        data->path = (parent != nullptr ? parent->path : top) / name;
        fs::create_directories(data->path);
        for (int i = 0; i < files; ++i) {
            const bool skipped = skippedEvery != 0 && i % skippedEvery == skippedEvery - 1;
            std::string file = (skipped ? "skip" : "file") + std::to_string(i) + ".jpg";
            std::ofstream(data->path / file) << name << '/' << file;
            data->files.emplace_back(data->path, std::move(file), 0, 0, false, 0, nullptr);
        }
        (parent != nullptr ? *parent : *root).subfolders.push_back(data);
        return *data;
    }

    const fs::path top;
    std::shared_ptr<FolderData> root;
};

bool wantedName(const std::string& name)
{
    return name.rfind("skip", 0) != 0;
}

struct FeedCase {
    const char* what;
    size_t window;
    bool releasesImportedFolders;
};

class ReadAheadFeedTest : public testing::TestWithParam<FeedCase> {
protected:
    Testing::TempDir dir;
};

TEST_P(ReadAheadFeedTest, EveryWantedFileIsReadAheadInTheImportsOrderAndNoMoreThanTheWindowAhead)
{
    const FeedCase& c = GetParam();
    FeedTree tree(dir.path());
    FolderData& big = tree.folder(nullptr, "big", int(2 * c.window + 3), 4);
    tree.folder(&big, "inner", 2);
    FolderData& empty = tree.folder(&big, "no files", 0);
    tree.folder(&empty, "deeper", int(c.window + 1), 2);
    tree.folder(nullptr, "all skipped", int(c.window + 2), 1);
    tree.folder(nullptr, "last", 1);

    Import::ReadAhead ahead(Import::ReadAhead::DEFAULT_BUDGET, 2);
    std::vector<fs::path> scheduled;
    Import::ReadAheadFeed feed(*tree.root, [](const FileData& file) { return wantedName(file.name()); }, [&](const std::vector<fs::path>& paths) {
        scheduled.insert(scheduled.end(), paths.begin(), paths.end());
        ahead.schedule(paths, false);
    }, c.window);

    // The import's walk: a folder's files, then its subfolders.
    std::vector<fs::path> imported, handedOver;
    std::vector<std::string> texts;
    size_t mostAhead = 0, wantedBefore = 0;
    std::function<void(FolderData&)> import = [&](FolderData& folder) {
        for (const FileData& file : folder.files) {
            feed.reachNextFile();
            const fs::path path = folder.path / file.name();
            // The files scheduled at or after this one.
            mostAhead = std::max(mostAhead, scheduled.size() - wantedBefore);
            wantedBefore += wantedName(file.name()) ? 1 : 0;
            Data::FileContents contents;
            if (ahead.take(path, contents, [] { return true; })) {
                handedOver.push_back(path);
                texts.emplace_back(reinterpret_cast<const char*>(contents.fileContents.data()),
                                   contents.fileContents.length());
            }
            imported.push_back(path);
            file.forgetPath();
        }
        if (c.releasesImportedFolders)
            std::vector<FileData>().swap(folder.files);
        for (const auto& subfolder : folder.subfolders)
            import(*subfolder);
    };
    import(*tree.root);

    std::vector<fs::path> wanted;
    for (const fs::path& path : imported) {
        if (wantedName(path.filename().string()))
            wanted.push_back(path);
    }
    ASSERT_EQ(imported.size(), 2 * c.window + 3 + 2 + c.window + 1 + c.window + 2 + 1);
    EXPECT_EQ(scheduled, wanted) << "each wanted file once, in the import's order, and nothing else";
    EXPECT_EQ(handedOver, wanted) << "every wanted file was read ahead";
    ASSERT_EQ(texts.size(), handedOver.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const fs::path& path = handedOver[i];
        EXPECT_EQ(texts[i], path.parent_path().filename().string() + "/" + path.filename().string());
    }
    EXPECT_LE(mostAhead, c.window);
    EXPECT_EQ(ahead.heldBytes(), 0u);

    if (!c.releasesImportedFolders) {
        // The paths were built for the feed and let go after each import.
        size_t i = 0;
        std::function<void(const FolderData&)> check = [&](const FolderData& folder) {
            for (const FileData& file : folder.files)
                EXPECT_EQ(file.path(), imported.at(i++));
            for (const auto& subfolder : folder.subfolders)
                check(*subfolder);
        };
        check(*tree.root);
        EXPECT_EQ(i, imported.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ReadAheadFeedTest,
                         testing::Values(FeedCase{"one", 1, false}, FeedCase{"three", 3, true},
                                         FeedCase{"the import's own", Import::ReadAheadFeed::DEFAULT_WINDOW,
                                                  false}),
                         [](const testing::TestParamInfo<FeedCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(WalkedFilePath, IsBuiltAgainAfterItWasLetGoAndAGivenPathStays)
{
    const fs::path folder = "/photos/2024 trip";
    const FileData walked(folder, "IMG_0001.JPG", 1, 0, false, 0, nullptr);
    const FileData given(fs::path("/loose/IMG_0002.JPG"), 1, 0, false, 0, nullptr);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(walked.path(), folder / "IMG_0001.JPG");
        EXPECT_EQ(given.path(), fs::path("/loose/IMG_0002.JPG"));
        EXPECT_EQ(given.name(), "IMG_0002.JPG");
        walked.forgetPath();
        given.forgetPath();
    }
}

} // namespace
