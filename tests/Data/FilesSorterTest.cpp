// Files ordered medium by medium, over media that the media library found
// on made-up volumes.
#include "Data/FilesSorter.h"
#include "Data/MediasManager.h"
#include "ImageStoreSupport.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <list>

namespace {

namespace fs = std::filesystem;
using namespace Data;

// Media 1 (fixed) and 2 (removable) of the seed are not connected; the
// test mounts a fixed disk and two USB sticks.
class FilesSorterTest : public Testing::ImageStoreTest {
protected:
    void SetUp() override
    {
        ImageStoreTest::SetUp();
        volumes.blockDevice("sdb", "sdb1", true, true);
        volumes.blockDevice("sdc", "sdc1", true, true);
        start();
    }

    int32_t mountFixed()
    {
        const fs::path root = dir / "fixed";
        fs::create_directories(root);
        volumes.mount(root.string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        return theMediasManager.detectMedia(Utils::pathToText(root) + L"/");
    }
    int32_t plugStick(const std::string& name, const std::string& device, const std::string& uuid)
    {
        const fs::path root = dir / name;
        fs::create_directories(root);
        volumes.mount(root.string(), "vfat", "/dev/" + device, "8:17");
        volumes.uuid(uuid, device);
        return theMediasManager.detectMedia(Utils::pathToText(root) + L"/");
    }

    // Adds `count` files of the medium; each file is a distinct address
    // that tells its medium.
    void add(FilesSorter& sorter, int32_t mediaID, int count)
    {
        for (int i = 0; i < count; ++i) {
            owners.push_back(mediaID);
            sorter.addFile(mediaID, &owners.back());
        }
    }

    // The media of the sorted list, one entry per run of one medium.
    static std::vector<int32_t> runs(const FilesSorter& sorter)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < sorter.getNumFiles(); ++i) {
            const int32_t mediaID = *static_cast<int32_t*>(sorter.getFile(i));
            if (out.empty() || out.back() != mediaID)
                out.push_back(mediaID);
        }
        return out;
    }

    std::list<int32_t> owners;
};

TEST_F(FilesSorterTest, ConnectedFixedMediaComeFirstAndFilesWithoutMediumLast)
{
    const int32_t fixed = mountFixed();
    const int32_t stick = plugStick("stick", "sdb1", "1234-ABCD");
    ASSERT_TRUE(theMediasManager.isMediaConnected(fixed));
    ASSERT_TRUE(theMediasManager.isMediaConnected(stick));
    ASSERT_FALSE(theMediasManager.isMediaConnected(1));

    FilesSorter sorter;
    EXPECT_EQ(sorter.getNumFiles(), 0);
    add(sorter, INVALID_ID, 3);
    add(sorter, 1, 10);
    add(sorter, stick, 2);
    add(sorter, fixed, 1);
    EXPECT_EQ(sorter.getNumFiles(), 0); // not sorted yet
    sorter.sort();
    EXPECT_EQ(sorter.getNumFiles(), 16);
    EXPECT_EQ(runs(sorter), (std::vector<int32_t>{fixed, stick, 1, INVALID_ID}));
    EXPECT_THROW(sorter.getFile(16), Utils::Exceptions::AssertException);
    EXPECT_THROW(sorter.getFile(-1), Utils::Exceptions::AssertException);
}

TEST_F(FilesSorterTest, AmongEqualMediaTheOneWithMoreFilesComesFirst)
{
    const int32_t small = plugStick("small", "sdb1", "1111-AAAA");
    const int32_t large = plugStick("large", "sdc1", "2222-BBBB");
    FilesSorter sorter;
    add(sorter, small, 4);
    add(sorter, large, 9);
    add(sorter, 2, 20); // unconnected: after both, however many files
    sorter.sort();
    EXPECT_EQ(runs(sorter), (std::vector<int32_t>{large, small, 2}));
    // Within a medium the files keep their order of addition.
    EXPECT_EQ(sorter.getFile(0), &*std::next(owners.begin(), 4));
}

} // namespace
