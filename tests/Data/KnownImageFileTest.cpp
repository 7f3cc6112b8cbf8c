// A file the reader could make no picture of, whose bytes are those of an
// image the catalogue knows.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FileSig.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "ImageCatalogueFixture.h"
#include "ReaderJobSupport.h"
#include "Support/TempDir.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace Data;

// What the requesters of a file's thumbnail hear, by request id: the image.
struct KnownFileAnswers : DataManager::DataManagerObserver {
    KnownFileAnswers() { theDataManager.addObserver(this); }
    ~KnownFileAnswers() { theDataManager.removeObserver(this); }
    void onImageChanged(const Image& image, const std::vector<DataManager::ImgInstInfo>&, ThumbnailState state,
                        const QImage*, const std::vector<int32_t>* requestIDs) override
    {
        if (requestIDs)
            for (int32_t id : *requestIDs)
                answers[id] = {image.imageID, state};
    }
    std::map<int32_t, std::pair<int32_t, ThumbnailState>> answers;
};

class KnownImageFile : public Testing::ImageCatalogueTest {};

} // namespace

// The Files pane shows a copy of a catalogued photo that no decoder here
// reads (the reader found its bytes known, its picture failed): the copy
// is taken as a file of that image, as its first file was, not left a
// plain file with none of the image's albums and tags.
TEST_F(KnownImageFile, ACopyOfAKnownImageThatGivesNoPictureIsTakenAsItsFile)
{
    const fs::path first = dir.writeFile("disk/raw/first.png", "no decoder reads these bytes");
    Image known;
    FileContents contents;
    theDataManager.addImageFromFile(first, Utils::Buffer(), known, contents);
    ASSERT_NE(known.imageID, INVALID_ID);
    const fs::path copy = dir.writeFile("disk/elsewhere/copy.png", "no decoder reads these bytes");

    KnownFileAnswers answers;
    auto job = Testing::readerJobOf(&theDataManager, copy, INVALID_ID, 7);
    job->thumbnailState = THUMBNAIL_FAILED_INVALID_FILE;
    job->foundImageID = known.imageID;
    job->foundRevisionID = known.getCurrentRevision().revisionID;

    theDataManager.OnJobCompleted(std::move(job));
    ASSERT_EQ(answers.answers.count(7), 1u);
    EXPECT_EQ(answers.answers[7].first, known.imageID);
    EXPECT_NE(theDataManager.getFileByPath(copy), INVALID_ID) << "the copy was left uncatalogued";
}
