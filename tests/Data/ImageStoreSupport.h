// A catalogue seeded with two media, two images with their revisions and
// files, and small readers of what the observers heard.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/RevisionFile.h"
#include "DataTestSupport.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Testing {

// Counts what the album database's observers are told, per image and file.
class ImageNoticeRecorder : public Data::DataManager::DataManagerObserver {
public:
    // Registers with the global data manager for exactly its own lifetime, so it hears only what
    // happens after it is constructed. A test creates it after seeding and then counts from zero.
    ImageNoticeRecorder() { Data::theDataManager.addObserver(this); }
    ~ImageNoticeRecorder() { Data::theDataManager.removeObserver(this); }
    // The manager is handed this object's address. A copy would never have been added as an
    // observer, yet its destructor would still ask for removal.
    ImageNoticeRecorder(const ImageNoticeRecorder&) = delete;
    ImageNoticeRecorder& operator=(const ImageNoticeRecorder&) = delete;

    void onImageChanged(const Data::Image& image,
                        const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState, const QImage*, const std::vector<int32_t>*) override
    {
        // An image not heard of before starts at 0 through operator[], so the first notice makes
        // it 1. The count adds up, while the record and the placement count below hold only the
        // latest notice.
        ++changed[image.imageID];
        changedRecords[image.imageID] = image;
        changedPlacements[image.imageID] = placements.size();
    }
    void onImageUpdated(const Data::Image& image) override
    {
        ++updated[image.imageID];
        // The update must be heard before the change is announced. Since `changed` is never
        // cleared, one recorder accepts this order only once per image: a further update of image
        // 1 after its change fails here.
        EXPECT_EQ(changed.count(image.imageID), 0u) << "updated after the change was announced";
    }
    void onFileAdded(const Data::RevisionFile& file) override { added.push_back(file.fileID); }
    void onFileRemoved(const std::filesystem::path& path, bool exists,
                       const Data::RevisionFile& file) override
    {
        removed.push_back({file.fileID, path, exists});
    }

    struct Removal {
        int32_t fileID;
        std::filesystem::path path;
        bool exists;
    };
    std::map<int32_t, int> changed;
    std::map<int32_t, Data::Image> changedRecords;
    std::map<int32_t, size_t> changedPlacements;
    std::map<int32_t, int> updated;
    std::vector<int32_t> added;
    std::vector<Removal> removed;
};

// Two media whose roots are folders of the test ("disk-a/", "disk-b/"),
// images 1 ("one.jpg", with a signature and two files) and 2 ("two.jpg").
class ImageStoreTest : public AlbumDatabaseTest {
protected:
    // Makes the folders but opens no catalogue. Each test calls start() itself and can so pass
    // extra SQL.
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        std::filesystem::create_directories(dir / "disk-a");
        std::filesystem::create_directories(dir / "disk-b");
    }

    // The trailing slash is part of the media root that start() writes into the Medias row.
    std::string rootA() const { return (dir / "disk-a").string() + "/"; }
    std::string rootB() const { return (dir / "disk-b").string() + "/"; }

    // Creates the file with the seed rows (and any extra SQL) and opens it.
    void start(const std::string& extraSQL = {})
    {
        createDatabase();
        // Rows go in before init() opens the catalogue, so loading sees them all. Image 1 gets its
        // active file by the closing UPDATE, once file 1 has a row, while image 2 keeps none.
        // `extraSQL` runs last and can build on or alter the seed. Only rows are made: no
        // photos/one.jpg is written to disk.
        editFile("INSERT INTO Medias VALUES (1, 'A1B2C3D4-0000-0000-0000-00000000000A', '" + rootA()
                 + "', 3, 'A', 1, 'A', 'Disk', '', 0);"
                   "INSERT INTO Medias VALUES (2, 'A1B2C3D4-0000-0000-0000-00000000000B', '"
                 + rootB()
                 + "', 2, 'B', 2, 'B', 'Stick', '', 0);"
                   "INSERT INTO Images VALUES (1, 1000, 'first', 'a note', NULL, 0, NULL,"
                   " 'one.jpg', NULL);"
                   "INSERT INTO Images VALUES (2, 2000, NULL, NULL, NULL, 0, NULL, 'two.jpg', NULL);"
                   "INSERT INTO Revisions VALUES (1, 1, 1, 1, 65536, NULL, 1, 500, 640, 480, 1234,"
                   " X'0102030405060708090A0B0C0D0E0F1011121314');"
                   "INSERT INTO Revisions VALUES (2, 2, 1, 1, 65536, NULL, 1, 600, 10, 10, 0,"
                   " zeroblob(20));"
                   "INSERT INTO Files VALUES (1, 1, 1, 'photos/one.jpg', 100, 100);"
                   "INSERT INTO Files VALUES (2, 1, 2, 'photos/one.jpg', 100, 100);"
                   "INSERT INTO Files VALUES (3, 2, 1, 'photos/two.jpg', 200, 200);"
                   "UPDATE Images SET active_file_id=1 WHERE image_id=1;"
                 + extraSQL);
        Data::theDataManager.init(1);
    }
};

} // namespace Testing
