// Going back to an earlier revision, in place or as a new image; failures
// and cancels before the commit leave the image as it was.
#include "ImageCatalogueFixture.h"

#include "Data/ImageReverter.h"
#include "Data/MediasManager.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

namespace {

using Data::ImageReverter;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

// Takes images back to an earlier revision and compares files, memory and database rows before and
// after. revertReplace drops the newer revisions and writes the chosen one to the active file's
// path, or into the restore folder if there is no active file. revertToNewImage leaves the image
// alone and asks a callback where to save. Failures are injected through triggers, a commit hook
// or a queued dialog answer, and after each one the image must look untouched.
class ImageReverterTest : public ImageCatalogueTest {
protected:
    // Three revisions, each with a file on the fixed disk (the middle one
    // only when asked); the newest is the active file.
    int32_t threeRevisions(const std::string& prefix, bool middleHasFile = true)
    {
        // With the prefix "photo", the files are photo-orig.jpg, photo-turned.jpg and photo.jpg,
        // from the oldest revision to the newest.
        const int32_t imageID = addImage({writePicture(disk() / (prefix + "-orig.jpg"))});
        Images::CmdRotate turn;
        turn.setRotation(90);
        Images::CmdBrightness brighter;
        brighter.brightness = 10;
        std::vector<fs::path> middle;
        if (middleHasFile)
            middle.push_back(writePicture(disk() / (prefix + "-turned.jpg")));
        addRevision(imageID, &turn, middle);
        const int32_t newest = addRevision(imageID, &brighter, {writePicture(disk() / (prefix + ".jpg"))});
        // A revert in place writes to the active file's path, so tests can expect the result under
        // the plain prefix name.
        setActiveFile(imageID, fileAt(newest, 0));
        return imageID;
    }
};

TEST_F(ImageReverterTest, BackToTheFirstOfThreeRevisions)
{
    const int32_t imageID = threeRevisions("photo");
    const int32_t first = revisionIDs(imageID)[0];
    const std::string originalBytes = Testing::readWholeFile(disk() / "photo-orig.jpg");
    {
        // The block ends the reverter's life, so the checks below see the state after its
        // destructor has run.
        ImageReverter reverter;
        ASSERT_TRUE(reverter.revertReplace(imageID, first));
    }
    EXPECT_EQ(revisionIDs(imageID), std::vector<int32_t>{first});
    // photo.jpg belonged to the newest revision. It now holds the first revision's picture, so it
    // is listed there beside the original file.
    const std::map<int32_t, std::vector<fs::path>> expected{
        {first, {disk() / "photo-orig.jpg", disk() / "photo.jpg"}}};
    EXPECT_EQ(filesOf(imageID), expected);
    EXPECT_EQ(fileRowsOf(imageID), expected);
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Revisions WHERE image_id=%d", imageID)), 1);
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), disk() / "photo.jpg");
    // The first revision has a file of its own, so its bytes are copied exactly; a newly encoded
    // picture would not be sure to match.
    EXPECT_EQ(Testing::readWholeFile(disk() / "photo.jpg"), originalBytes);
    // The dropped revision's file went to the trash.
    EXPECT_EQ(trashed, std::vector<fs::path>{disk() / "photo-turned.jpg"});
    EXPECT_FALSE(fs::exists(disk() / "photo-turned.jpg"));
}

TEST_F(ImageReverterTest, FailureUpToTheCommitLeavesTheImageAsItWas)
{
    struct Case {
        const char* table;
        const char* operation;
        bool toRebuiltRevision; // back to a revision without a file
    } cases[] = {{"Files", "INSERT", false},     {"Files", "DELETE", false}, {"Revisions", "DELETE", false},
                 {"Images", "UPDATE", false},    {"Revisions", "UPDATE", true}, {"Files", "INSERT", true},
                 // The outermost COMMIT itself, where a full disk shows.
                 {"COMMIT", "", false},          {"COMMIT", "", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << " " << c.operation << " " << c.toRebuiltRevision);
        // For a rebuilt target the middle revision gets no file, so reverting to it, at index 1,
        // has to replay the rotation. The other cases go back to index 0, which has one.
        const int32_t imageID = threeRevisions("p" + std::to_string(n++), !c.toRebuiltRevision);
        const int32_t target = revisionIDs(imageID)[c.toRebuiltRevision ? 1 : 0];
        Data::Revision target0;
        Data::theRevisionsManager.getRevision(target, target0);
        // The listing holds each file's content beside its name, so an overwritten file is noticed
        // as well as a missing or extra one.
        const auto disk0 = filesBelow(disk());
        const auto files0 = filesOf(imageID);
        const auto rows0 = fileRowsOf(imageID);
        const Data::Image image0 = image(imageID);
        const bool atCommit = std::string(c.table) == "COMMIT";
        // A commit belongs to no table and cannot be caught by a trigger, so a hook returning
        // nonzero makes it fail instead.
        if (atCommit)
            db().setCommitFaultHook([] { return 1; });
        else
            failNext(c.table, c.operation);
        {
            ImageReverter reverter;
            EXPECT_THROW(reverter.revertReplace(imageID, target), Utils::Exceptions::COMException);
        }
        // The fault has to be removed first, or the repeated revert below could run into it again.
        if (atCommit)
            db().setCommitFaultHook(nullptr);
        else
            exec(std::string("DROP TRIGGER fail_") + c.table);
        EXPECT_EQ(filesBelow(disk()), disk0);
        EXPECT_EQ(filesOf(imageID), files0);
        EXPECT_EQ(fileRowsOf(imageID), rows0);
        EXPECT_EQ(image(imageID), image0);
        Data::Revision target1;
        Data::theRevisionsManager.getRevision(target, target1);
        EXPECT_EQ(target1.fileSize, target0.fileSize);
        // Moving a file to the trash is not undone by a database rollback, so it must not happen
        // before the commit has succeeded.
        EXPECT_TRUE(trashed.empty());

        // The same revert now goes through.
        {
            // The second attempt uses a new reverter and shows that the failed one left nothing
            // behind that blocks it.
            ImageReverter reverter;
            ASSERT_TRUE(reverter.revertReplace(imageID, target));
        }
        EXPECT_EQ(revisionIDs(imageID).back(), target);
        // The counter was already advanced when the image was made, so this round's number is n -
        // 1.
        EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), disk() / ("p" + std::to_string(n - 1) + ".jpg"));
        // A successful revert may trash the middle revision's file; the list is emptied so that
        // the next round's check starts from nothing.
        trashed.clear();
    }
}

TEST_F(ImageReverterTest, CancelFreesTheReservedName)
{
    Preferences(L"/Files").put(L"Default Restore Folder", Utils::pathToText(disk() / "restore"));
    plugStick();
    // The original's only file is on the stick, which has to be plugged in while the image is
    // added. The -1 leaves no active file, so the revert aims at the restore folder.
    const int32_t imageID = addImage({writePicture(stick() / "photo.jpg")}, -1);
    Images::CmdRotate turn;
    turn.setRotation(90);
    addRevision(imageID, &turn, {writePicture(disk() / "turned.jpg")});
    // From here on the first revision's file is out of reach, which makes the revert ask for the
    // stick.
    unplugStick();
    const auto files0 = filesOf(imageID);

    boxes.answers = {192}; // Cancel at the prompt for the stick
    {
        ImageReverter reverter;
        // Cancelling is reported as an exception, not as a false return value.
        EXPECT_THROW(reverter.revertReplace(imageID, revisionIDs(imageID)[0]),
                     Utils::Exceptions::ActivityException);
    }
    // A name is reserved in the folder before the prompt appears; a placeholder left there would
    // show up in this listing.
    EXPECT_TRUE(filesBelow(disk() / "restore").empty());
    EXPECT_EQ(filesOf(imageID), files0);
}

// Without an active file the revision goes to the restore folder; a file
// already there is left alone and a free name is taken, which a failure
// after the write frees again.
TEST_F(ImageReverterTest, FailureAfterTheWriteFreesTheNameItTook)
{
    const fs::path restored = disk() / "Restored";
    // The revert wants the name x.jpg, which comes from neither orig.jpg nor turned.jpg, so this
    // file forces it to look for a free one.
    const fs::path theirs = writePicture(restored / "x.jpg");
    const std::string theirBytes = Testing::readWholeFile(theirs);
    const int32_t imageID = addImage({writePicture(disk() / "orig.jpg")}, -1);
    Images::CmdRotate turn;
    turn.setRotation(90);
    addRevision(imageID, &turn, {writePicture(disk() / "turned.jpg")});
    const auto files0 = filesOf(imageID);
    const auto rows0 = fileRowsOf(imageID);

    failNext("Files", "INSERT");
    {
        ImageReverter reverter;
        EXPECT_THROW(reverter.revertReplace(imageID, revisionIDs(imageID)[0]), Utils::Exceptions::COMException);
    }
    exec("DROP TRIGGER fail_Files");
    // Only the file that was there before remains, with its old bytes: nothing was overwritten and
    // no x-1.jpg was left.
    EXPECT_EQ(filesBelow(restored), (std::map<std::string, std::string>{{"x.jpg", theirBytes}}));
    EXPECT_EQ(filesOf(imageID), files0);
    EXPECT_EQ(fileRowsOf(imageID), rows0);

    {
        ImageReverter reverter;
        ASSERT_TRUE(reverter.revertReplace(imageID, revisionIDs(imageID)[0]));
    }
    EXPECT_EQ(Testing::readWholeFile(theirs), theirBytes);
    // The second attempt gets x-1.jpg, the first free name, which it could not if the failed
    // attempt still held it.
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), restored / "x-1.jpg");
    EXPECT_EQ(revisionIDs(imageID).size(), 1u);
}

// A newer revision's file on a disc cannot be deleted: it stays, and only
// its record goes with its revision.
TEST_F(ImageReverterTest, AFileOnADiscIsLeftAlone)
{
    const fs::path disc = dir / "media" / "PHOTOS";
    const fs::path onDisc = writePicture(disc / "photo.jpg");
    volumes.mount(disc.string(), "iso9660", "/dev/sr0", "11:0");
    volumes.label("PHOTOS", "sr0");
    const int32_t discID = Data::theMediasManager.detectMedia(Testing::rootText(disc));
    ASSERT_NE(discID, Data::INVALID_ID);
    // The test depends on the disc being read-only; on a writable medium it would say nothing
    // about files that cannot be deleted.
    ASSERT_FALSE(Data::theMediasManager.isMediaWriteable(discID));

    const fs::path original = writePicture(disk() / "photo-orig.jpg");
    const int32_t imageID = addImage({original});
    Images::CmdRotate turn;
    turn.setRotation(90);
    // The newer revision has two files: photo.jpg on the fixed disk, made active below, and the
    // copy on the disc.
    const int32_t turned = addRevision(imageID, &turn, {writePicture(disk() / "photo.jpg"), onDisc});
    setActiveFile(imageID, fileAt(turned, 0));
    const int32_t first = revisionIDs(imageID)[0];
    {
        ImageReverter reverter;
        ASSERT_TRUE(reverter.revertReplace(imageID, first));
    }
    EXPECT_TRUE(fs::exists(onDisc));
    // photo.jpg is not trashed either, because it is overwritten and passes to the first revision.
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(revisionIDs(imageID), std::vector<int32_t>{first});
    // The catalogue forgets the disc's copy even though the file still exists.
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT COUNT(*) FROM Files WHERE media_id=%d", discID)), 0);
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), disk() / "photo.jpg");
    EXPECT_EQ(Testing::readWholeFile(disk() / "photo.jpg"), Testing::readWholeFile(original));
}

TEST_F(ImageReverterTest, RevisionAsANewImage)
{
    const int32_t imageID = threeRevisions("photo");
    const int32_t first = revisionIDs(imageID)[0];
    fs::path proposed;
    int32_t newID = Data::INVALID_ID;
    {
        ImageReverter reverter;
        // The callback is given a suggested path and stores the final one in its second argument;
        // returning true accepts it.
        ASSERT_TRUE(reverter.revertToNewImage(imageID, first, newID, [&](const fs::path& p, fs::path& chosen) {
            proposed = chosen = p;
            return true;
        }));
    }
    // The suggestion is built from the active file, photo.jpg, and not from the first revision's
    // photo-orig.jpg.
    EXPECT_EQ(proposed, disk() / "photo-Reverted.jpg");
    EXPECT_EQ(image(newID).getActiveFile().getFullPath(), proposed);
    EXPECT_EQ(revisionIDs(imageID).size(), 3u);

    // Its own active file is refused.
    ImageReverter reverter;
    EXPECT_THROW(reverter.revertToNewImage(imageID, first, newID,
                                           [&](const fs::path&, fs::path& chosen) {
                                               // This answers with the path of the source image's
                                               // active file, which would destroy its current
                                               // picture.
                                               chosen = disk() / "photo.jpg";
                                               return true;
                                           }),
                 Utils::Exceptions::ActivityException);
    // Taking the last element of an empty list is undefined, so the test stops here if no dialog
    // was shown.
    ASSERT_FALSE(boxes.dialogs.empty());
    EXPECT_EQ(boxes.dialogs.back().text, L"Can't save to this file because it would overwrite the image.");
}

} // namespace
