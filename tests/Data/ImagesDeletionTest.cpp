// Deleting images with their files, with and without the question first.
#include "ImageCatalogueFixture.h"

#include "Data/FilesDeleter.h"
#include "Data/ImagesDeletion.h"
#include "Data/Section.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"
#include "Support/FakeMessageBoxes.h"

#include <functional>

namespace {

using Data::FilesDeleter;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

using namespace Testing::Answers;

// Runs image deletion against a test catalogue and a temporary disk, with message boxes that reply
// from a script. A test puts its replies in `boxes.answers` before the call, then reads the
// questions from `boxes.dialogs` and the files sent to the trash from `trashed`. Most tests look
// at both sides of a deletion, the catalogue records and the files on disk, because a skipped file
// can stay while its image goes. The helpers build images with edited versions, second copies and
// places in albums. The last test calls the file deleter directly, without images.
class ImagesDeletionTest : public ImageCatalogueTest {
protected:
    // Gives each image two revisions with a file apiece, so the three ids stand for six files. The
    // ids come back in the order a, b, c, which is also the order the question is expected to list
    // them in.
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
    // Asks the catalogue only. The file on disk is checked separately, since the two can differ
    // after a skip.
    bool exists(int32_t imageID)
    {
        Data::Image record;
        return Data::theDataManager.getImage(imageID, record);
    }

    // An image found in one folder, whose same bytes the catalogue then
    // finds in another: one image with two files. The size tells the
    // pictures of a test apart.
    int32_t addPhotoWithCopy(const fs::path& first, const fs::path& copy, int width = 64)
    {
        writePicture(first, width);
        Data::Image added;
        Data::FileContents contents;
        Data::theDataManager.addImageFromFile(first, Utils::Buffer(), added, contents);
        fs::create_directories(copy.parent_path());
        // The copy has to be byte for byte the same, as its content is all that ties it to the
        // first file: the attach call below is given `INVALID_ID` instead of the image's id.
        fs::copy_file(first, copy);
        Data::FileContents copyContents;
        Data::theDataManager.attachFileToImage(copy, Data::INVALID_ID, copyContents, false, true);
        return added.imageID;
    }
    // Without a parent the album goes directly under the root section. With one it is nested, as
    // Rome is under Trips, and the question then shows it as "Trips > Rome".
    int32_t album(const tstring& name, int32_t parentID = Data::INVALID_ID)
    {
        const int32_t parent = parentID == Data::INVALID_ID ? Data::theDataManager.getRootSectionID() : parentID;
        return Data::theDataManager.createSection(name, parent, Data::INVALID_ID)->getID();
    }
    // The default category puts the image on the album's pages. `CATEG_NOT_USED` puts it in the
    // album's shoebox, which the question marks with "(shoebox)" after the album's name.
    void place(int32_t imageID, int32_t sectionID, Data::SectionCategory categ = Data::CATEG_USED)
    {
        Data::theDataManager.addImageToSection(sectionID, categ, image(imageID), Data::INVALID_ID);
    }
    bool holds(int32_t sectionID, int32_t imageID)
    {
        return Data::theDataManager.imageHasInstances(imageID, sectionID, true);
    }
    // The question's text with the test's folder taken out.
    tstring question(size_t index = 0)
    {
        // `at` throws when there was no such dialog, so the tests assert the number of dialogs
        // before they call this.
        tstring text = boxes.dialogs.at(index).text;
        Utils::replaceAll(text, Utils::pathToText(disk()), L"<disk>");
        return text;
    }
};

TEST_F(ImagesDeletionTest, ImagesGoWithAllTheirFiles)
{
    const auto ids = threeImages();
    // One answer is enough for all six files: after the one question, nothing more is asked for
    // each file or image.
    boxes.answers = {YES};
    Data::deleteImagesAndFiles(ids);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // Each image has an edited version besides its original: both go.
    EXPECT_EQ(question(), L"Are you sure you want to delete these 3 images?\n\n"
                          L"These files go to the trash:\n"
                          L"<disk>/a.jpg\n<disk>/a-turned.jpg\n<disk>/b.jpg\n<disk>/b-turned.jpg\n"
                          L"<disk>/c.jpg\n<disk>/c-turned.jpg");
    for (int32_t id : ids)
        EXPECT_FALSE(exists(id));
    EXPECT_EQ(trashed.size(), 6u);
    EXPECT_TRUE(filesBelow(disk()).empty());
    // An empty table shows that the records of the edited versions went too, not just those of the
    // originals.
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Files"), 0);
}

// The same photo kept in two folders, each copy in an album of its own:
// deleting it from one album takes both files and the place in the other
// album, and the question says so before anything goes.
TEST_F(ImagesDeletionTest, TheQuestionNamesBothFilesAndBothAlbumsOfAPhotoKeptTwice)
{
    const int32_t photo = addPhotoWithCopy(disk() / "A" / "photo.jpg", disk() / "B" / "photo.jpg");
    ASSERT_EQ(filesOf(photo).begin()->second.size(), 2u) << "the copy is a second file of the one image";
    const int32_t albumA = album(L"A"), albumB = album(L"B");
    place(photo, albumA);
    place(photo, albumB);
    // Both rounds below compare with this same text, so a refused deletion must leave every file
    // and album in place for the second question to match. That also covers album B, which is not
    // checked directly after the first round.
    const tstring expected = L"Are you sure you want to delete this image?\n\n"
                             L"These files go to the trash:\n<disk>/A/photo.jpg\n<disk>/B/photo.jpg\n\n"
                             L"The image leaves these albums:\nA\nB";

    boxes.answers = {NO};
    Data::deleteImagesAndFiles({photo});
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(question(), expected);
    EXPECT_TRUE(fs::exists(disk() / "A" / "photo.jpg"));
    EXPECT_TRUE(fs::exists(disk() / "B" / "photo.jpg"));
    EXPECT_TRUE(holds(albumA, photo));

    boxes.answers = {YES};
    Data::deleteImagesAndFiles({photo});
    // The dialogs are not cleared between the rounds, so the count runs on to 2 and the second
    // question has index 1.
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(question(1), expected);
    // Comparing whole vectors checks the order as well: the first file goes before its copy.
    EXPECT_EQ(trashed, (std::vector<fs::path>{disk() / "A" / "photo.jpg", disk() / "B" / "photo.jpg"}));
    EXPECT_FALSE(exists(photo));
    EXPECT_FALSE(holds(albumA, photo));
    EXPECT_FALSE(holds(albumB, photo));
}

// What the question adds, by what goes with the images.
TEST_F(ImagesDeletionTest, TheQuestionListsFilesAndAlbumsOnlyBeyondTheOneShown)
{
    // The albums are made once and shared by all the cases. Images of earlier cases stay in them,
    // because every question is answered with no, so each expected text must depend only on the
    // ids its own case returns.
    const int32_t trips = album(L"Trips");
    const int32_t rome = album(L"Rome", trips), home = album(L"Home"), family = album(L"Family");
    // `make` is a function so that a case's images are created in the loop, when its turn comes,
    // and not while the table is being filled.
    const struct {
        const char* what;
        std::function<std::vector<int32_t>()> make;
        bool toTrash;
        tstring expected;
    } cases[] = {
        {"one file in one album",
         [&] {
             const int32_t id = addImage({writePicture(disk() / "one.jpg")});
             place(id, home);
             return std::vector<int32_t>{id};
         },
         true, L"Are you sure you want to delete this image?"},
        {"two files in one album, deleted for good",
         [&] {
             // Two files for one image bring up the file list, while the single album stays
             // unnamed. With `toTrash` false, the heading speaks of permanent deletion.
             const int32_t id = addPhotoWithCopy(disk() / "x" / "two.jpg", disk() / "y" / "two.jpg", 70);
             place(id, home);
             return std::vector<int32_t>{id};
         },
         false,
         L"Are you sure you want to delete this image?\n\n"
         L"These files are deleted permanently:\n<disk>/x/two.jpg\n<disk>/y/two.jpg"},
        {"one file on a page, a sub-album and a shoebox",
         [&] {
             const int32_t id = addImage({writePicture(disk() / "three.jpg")});
             place(id, home);
             place(id, rome);
             place(id, family, Data::CATEG_NOT_USED);
             return std::vector<int32_t>{id};
         },
         true,
         L"Are you sure you want to delete this image?\n\n"
         L"The image leaves these albums:\nHome\nTrips > Rome\nFamily (shoebox)"},
        {"an album's page and its title picture are the one album",
         [&] {
             // The image is in Home twice over, on a page and as title picture. Home counts once,
             // so there is still one album and no list.
             const int32_t id = addImage({writePicture(disk() / "four.jpg")});
             place(id, home);
             Data::theDataManager.setSectionTitleImage(home, id, false);
             return std::vector<int32_t>{id};
         },
         true, L"Are you sure you want to delete this image?"},
        {"a shoebox's image that is also the album's title picture",
         [&] {
             // Family holds the image in two ways but gets one line, which keeps the shoebox mark.
             // The list appears because Home makes it two albums.
             const int32_t id = addImage({writePicture(disk() / "seven.jpg")});
             place(id, home);
             place(id, family, Data::CATEG_NOT_USED);
             Data::theDataManager.setSectionTitleImage(family, id, false);
             return std::vector<int32_t>{id};
         },
         true,
         L"Are you sure you want to delete this image?\n\n"
         L"The image leaves these albums:\nHome\nFamily (shoebox)"},
        {"only the title picture of an album",
         [&] {
             // Being a title picture is enough to count as a place: Trips has no other instance of
             // this image, yet it is named next to Home.
             const int32_t id = addImage({writePicture(disk() / "eight.jpg")});
             place(id, home);
             Data::theDataManager.setSectionTitleImage(trips, id, false);
             return std::vector<int32_t>{id};
         },
         true,
         L"Are you sure you want to delete this image?\n\n"
         L"The image leaves these albums:\nHome\nTrips"},
        {"several images, one of them in two albums",
         [&] {
             // Albums are gathered over all the images and named once each: Home from both, Trips
             // from the second. Two images with one file each bring up no file list.
             const int32_t first = addImage({writePicture(disk() / "five.jpg")});
             const int32_t second = addImage({writePicture(disk() / "six.jpg")});
             place(first, home);
             place(second, home);
             place(second, trips);
             return std::vector<int32_t>{first, second};
         },
         true,
         L"Are you sure you want to delete these 2 images?\n\n"
         L"The images leave these albums:\nHome\nTrips"},
        {"a long list ends with the count of the rest",
         [&] {
             // All 14 files belong to one image. The list stops after 12, p0 to p11, and 14 - 12
             // gives "and 2 more". The names follow the order in which the files were added, not
             // the alphabet, which would put p10 before p2.
             std::vector<fs::path> files;
             for (int i = 0; i < 14; ++i)
                 files.push_back(writePicture(disk() / "many" / ("p" + std::to_string(i) + ".jpg")));
             const int32_t id = addImage(files);
             place(id, home);
             return std::vector<int32_t>{id};
         },
         true,
         L"Are you sure you want to delete this image?\n\nThese files go to the trash:\n"
         L"<disk>/many/p0.jpg\n<disk>/many/p1.jpg\n<disk>/many/p2.jpg\n<disk>/many/p3.jpg\n"
         L"<disk>/many/p4.jpg\n<disk>/many/p5.jpg\n<disk>/many/p6.jpg\n<disk>/many/p7.jpg\n"
         L"<disk>/many/p8.jpg\n<disk>/many/p9.jpg\n<disk>/many/p10.jpg\n<disk>/many/p11.jpg\n"
         L"and 2 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences(L"/Deletions").putBoolean(L"Delete To Recycle Bin", c.toTrash);
        const std::vector<int32_t> ids = c.make();
        // Clearing here makes index 0 the question of the current case.
        boxes.dialogs.clear();
        boxes.answers = {NO};
        // This call only asks and reports the answer, so no file or record has to be restored
        // between cases.
        EXPECT_FALSE(Data::confirmImagesDeletion(ids));
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(question(), c.expected);
    }
}

TEST_F(ImagesDeletionTest, NoKeepsEverythingAndTheQuestion)
{
    const auto ids = threeImages();
    boxes.answers = {NO};
    Data::deleteImagesAndFiles(ids);
    for (int32_t id : ids)
        EXPECT_TRUE(exists(id));
    EXPECT_TRUE(trashed.empty());
    // Answering no must not switch the question off for later deletions.
    EXPECT_TRUE(FilesDeleter::getConfirmDelete());

    // With the setting off, the same call deletes at once and opens no dialog, so no answer is
    // prepared.
    FilesDeleter::setConfirmDelete(false);
    boxes.dialogs.clear();
    Data::deleteImagesAndFiles({ids[0]});
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_FALSE(exists(ids[0]));
}

TEST_F(ImagesDeletionTest, FilesOnAMissingStick)
{
    // With the usual question off, the scripted answer goes to the dialog about the missing files.
    FilesDeleter::setConfirmDelete(false);
    plugStick();
    // Both files must be written while the stick is plugged in. Two images are needed because the
    // first is gone from the catalogue after the skip.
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
    // The record of the file must survive along with the image, still with its path on the stick.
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
    // The cancel is already set when the deletion starts, yet the first image still goes. It takes
    // effect between files, so a is deleted, and b and c are not reached.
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
    // With the general question off, the only dialog left is the one about the read-only file, and
    // SKIP answers that one.
    FilesDeleter::setConfirmDelete(false);
    const fs::path photo = writePicture(disk() / "photo.jpg");
    // This replaces all permissions with read for the owner, which takes away the right to write.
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
    // The third case has no answers because none may be asked for: with the confirmation skipped,
    // both files go without a dialog.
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
        // The number goes up only here, after the second name is built, so both files of a case
        // share it: f0a and f0b, then f1a and f1b. New names keep the files left by the refused
        // case out of the next one.
        files[1].path = writePicture(disk() / ("f" + std::to_string(n++) + "b.jpg"));
        boxes.dialogs.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        FilesDeleter::deleteFiles(files, false, c.skipConfirmation);
        ASSERT_EQ(boxes.dialogs.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(boxes.dialogs[0].text, L"Are you sure you want to delete these 2 files?");
        }
        // `deleteFiles` writes the outcome into the records it was given. After a no they read
        // `NOT_PROCESSED`, and the files are still on disk.
        for (const auto& rec : files) {
            EXPECT_EQ(fs::exists(rec.path), !c.deleted);
            EXPECT_EQ(rec.result, c.deleted ? FilesDeleter::DELETED : FilesDeleter::NOT_PROCESSED);
        }
    }
}

} // namespace
