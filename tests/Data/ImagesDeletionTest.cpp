// Deleting images with their files, with and without the question first.
#include "ImageCatalogueFixture.h"

#include "Data/FilesDeleter.h"
#include "Data/ImagesDeletion.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"
#include "Support/FakeMessageBoxes.h"

namespace {

using Data::FilesDeleter;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

using namespace Testing::Answers;

class ImagesDeletionTest : public ImageCatalogueTest {
protected:
    std::vector<int32_t> threeImages()
    {
        std::vector<int32_t> ids;
        for (const char* name : {"a", "b", "c"}) {
            const int32_t id = addImage({writePicture(disk() / (std::string(name) + ".jpg"))});
            Images::CmdRotate turn;
            turn.setRotation(90);
            addRevision(id, &turn, {writePicture(disk() / (std::string(name) + "-turned.jpg"))});
            ids.push_back(id);
        }
        return ids;
    }
    bool exists(int32_t imageID)
    {
        Data::Image record;
        return Data::theDataManager.getImage(imageID, record);
    }
};

TEST_F(ImagesDeletionTest, ImagesGoWithAllTheirFiles)
{
    const auto ids = threeImages();
    boxes.answers = {YES};
    Data::deleteImagesAndFiles(ids);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Are you sure you want to delete these 3 images?");
    for (int32_t id : ids)
        EXPECT_FALSE(exists(id));
    EXPECT_EQ(trashed.size(), 6u);
    EXPECT_TRUE(filesBelow(disk()).empty());
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 0);
}

TEST_F(ImagesDeletionTest, NoKeepsEverythingAndTheQuestion)
{
    const auto ids = threeImages();
    boxes.answers = {NO};
    Data::deleteImagesAndFiles(ids);
    for (int32_t id : ids)
        EXPECT_TRUE(exists(id));
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(FilesDeleter::getConfirmDelete());

    FilesDeleter::setConfirmDelete(false);
    boxes.dialogs.clear();
    Data::deleteImagesAndFiles({ids[0]});
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_FALSE(exists(ids[0]));
}

TEST_F(ImagesDeletionTest, FilesOnAMissingStick)
{
    FilesDeleter::setConfirmDelete(false);
    plugStick();
    const int32_t skipped = addImage({writePicture(stick() / "s.jpg")});
    const int32_t cancelled = addImage({writePicture(stick() / "t.jpg")});
    unplugStick();

    // Skip: the file stays on the stick, the catalogue forgets it.
    boxes.answers = {SKIP};
    Data::deleteImagesAndFiles({skipped});
    EXPECT_FALSE(exists(skipped));
    EXPECT_TRUE(fs::exists(stick() / "s.jpg"));

    // Cancel: images whose files were not reached stay.
    boxes.answers = {CANCEL};
    Data::deleteImagesAndFiles({cancelled});
    EXPECT_TRUE(exists(cancelled));
    EXPECT_EQ(filesOf(cancelled).begin()->second, std::vector<fs::path>{stick() / "t.jpg"});
}

// Cancel in the progress window: the image whose file was reached goes,
// the others stay whole.
TEST_F(ImagesDeletionTest, CancelKeepsTheImagesNotReached)
{
    FilesDeleter::setConfirmDelete(false);
    std::vector<int32_t> ids;
    for (const char* name : {"a", "b", "c"})
        ids.push_back(addImage({writePicture(disk() / (std::string(name) + ".jpg"))}));
    progress.cancelled = true;
    Data::deleteImagesAndFiles(ids);
    EXPECT_FALSE(exists(ids[0]));
    EXPECT_FALSE(fs::exists(disk() / "a.jpg"));
    for (int32_t id : {ids[1], ids[2]}) {
        EXPECT_TRUE(exists(id));
        EXPECT_TRUE(fs::exists(image(id).getActiveFile().getFullPath()));
    }
}

// A read-only file that the user chose to skip stays on disk, but its
// image goes from the catalogue with every record.
TEST_F(ImagesDeletionTest, SkippedReadOnlyFileStaysOnDisk)
{
    FilesDeleter::setConfirmDelete(false);
    const fs::path photo = writePicture(disk() / "photo.jpg");
    fs::permissions(photo, fs::perms::owner_read);
    const int32_t imageID = addImage({photo});
    boxes.answers = {SKIP};
    Data::deleteImagesAndFiles({imageID});
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"The file '" + Utils::pathToText(photo) + L"' is a read-only file. Are you sure you want to delete it?");
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_FALSE(exists(imageID));
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 0);
}

TEST_F(ImagesDeletionTest, FilesWithAndWithoutTheQuestion)
{
    struct Case {
        bool skipConfirmation;
        std::vector<uint32_t> answers;
        size_t questions;
        bool deleted;
    } cases[] = {{false, {YES}, 1, true}, {false, {NO}, 1, false}, {true, {}, 0, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        std::vector<FilesDeleter::FileRec> files(2);
        files[0].path = writePicture(disk() / ("f" + std::to_string(n) + "a.jpg"));
        files[1].path = writePicture(disk() / ("f" + std::to_string(n++) + "b.jpg"));
        boxes.dialogs.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        FilesDeleter::deleteFiles(files, false, c.skipConfirmation);
        ASSERT_EQ(boxes.dialogs.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(boxes.dialogs[0].text, L"Are you sure you want to delete these 2 files?");
        }
        for (const auto& rec : files) {
            EXPECT_EQ(fs::exists(rec.path), !c.deleted);
            EXPECT_EQ(rec.result, c.deleted ? FilesDeleter::DELETED : FilesDeleter::NOT_PROCESSED);
        }
    }
}

} // namespace
