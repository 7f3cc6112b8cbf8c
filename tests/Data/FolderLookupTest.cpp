// The catalogue's answers for a folder's files from what a listing read
// must be the answers of the lookups by path: each entry of a few folders
// (through a link to a folder too, on a FAT stick, on no medium) is looked
// up both ways.
#include "ImageCatalogueFixture.h"

#include "Data/FolderLookup.h"
#include "Utils/FileInfo.h"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace {

namespace fs = std::filesystem;
using Data::DataManager;
using Testing::ImageCatalogueTest;

class FolderLookupTest : public ImageCatalogueTest {
protected:
    static void setTime(const fs::path& path, time_t seconds)
    {
        struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }
    // Every entry of the folder looked up both ways; the catalogue's
    // answers by path, by name.
    std::map<std::string, std::pair<int32_t, DataManager::FileState>> compare(const fs::path& folder)
    {
        std::map<std::string, std::pair<int32_t, DataManager::FileState>> answers;
        const Data::FolderLookup lookup(folder);
        std::vector<Utils::FileInfo> entries;
        EXPECT_TRUE(Utils::listFolder(folder, entries));
        for (const Utils::FileInfo& entry : entries) {
            if (!entry.isRegularFile())
                continue;
            const std::string name = entry.path.filename().string();
            const Data::FolderLookup::Listed listed {name, entry.size, entry.lastWriteTime, entry.isSymlink,
                                                     entry.deviceID};
            const int32_t byPath = Data::theDataManager.getFileByPath(entry.path);
            EXPECT_EQ(lookup.findFile(listed), byPath) << folder << " " << name;
            DataManager::FileState state = DataManager::FILE_MISSING;
            if (byPath != Data::INVALID_ID) {
                state = Data::theDataManager.getActiveFileState(byPath);
                EXPECT_EQ(lookup.getFileState(byPath, listed), state) << folder << " " << name;
            }
            answers[name] = {byPath, state};
        }
        return answers;
    }
};

TEST_F(FolderLookupTest, AnswersAsTheLookupsByPath)
{
    const fs::path photos = disk() / "photos";
    const fs::path kept = writePicture(photos / "kept.jpg");
    const fs::path touched = writePicture(photos / "touched.jpg");
    const fs::path grown = writePicture(photos / "grown.jpg");
    writePicture(photos / "new.jpg");
    const fs::path elsewhere = writePicture(disk() / "other" / "target.jpg");
    fs::create_symlink(elsewhere, photos / "link.jpg");
    fs::create_directory_symlink(photos, disk() / "via");
    addImage({kept});
    addImage({touched});
    addImage({grown});
    addImage({elsewhere});
    setTime(touched, 1000000000);
    writePicture(grown, 96, 64);

    const auto answers = compare(photos);
    using Answer = std::pair<int32_t, DataManager::FileState>;
    EXPECT_NE(answers.at("kept.jpg").first, Data::INVALID_ID);
    EXPECT_EQ(answers.at("kept.jpg").second, DataManager::FILE_UNCHANGED);
    EXPECT_EQ(answers.at("touched.jpg").second, DataManager::FILE_CHANGED);
    EXPECT_EQ(answers.at("grown.jpg").second, DataManager::FILE_CHANGED);
    EXPECT_EQ(answers.at("new.jpg").first, Data::INVALID_ID);
    EXPECT_NE(answers.at("link.jpg").first, Data::INVALID_ID) << "a link is known by its target";
    EXPECT_EQ(answers.at("link.jpg").second, DataManager::FILE_UNCHANGED);
    // Through a link to the folder: the same files.
    EXPECT_EQ(compare(disk() / "via"), answers);

    // A FAT stick: its times are read with the volume's offset.
    plugStick();
    const fs::path onStick = writePicture(stick() / "DCIM" / "stick.jpg");
    addImage({onStick});
    EXPECT_EQ(compare(stick() / "DCIM").at("stick.jpg"), (Answer {Data::theDataManager.getFileByPath(onStick),
                                                                   DataManager::FILE_UNCHANGED}));
    EXPECT_NE(Data::theDataManager.getFileByPath(onStick), Data::INVALID_ID);

    // A folder on no medium of the library.
    writePicture(dir / "nowhere" / "loose.jpg");
    EXPECT_EQ(compare(dir / "nowhere").at("loose.jpg").first, Data::INVALID_ID);
}

} // namespace
