// Keeping a spare copy of an image's only source before an outside program
// changes it.
#include "ImageCatalogueFixture.h"

#include "Data/DataManager.h"

#include <fstream>

namespace {

using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

class PreserveImageTest : public ImageCatalogueTest {};

TEST_F(PreserveImageTest, OnlySourceGetsACopyUnderAFreshName)
{
    const fs::path photo = writePicture(disk() / "été.jpg");
    const std::string photoBytes = Testing::readWholeFile(photo);
    const int32_t imageID = addImage({photo});
    const int32_t revisionID = revisionIDs(imageID)[0];
    // Someone else's file at the first free name: never touched.
    const fs::path taken = disk() / "été-saved-1.jpg";
    { std::ofstream(taken) << "not ours"; }

    ASSERT_TRUE(Data::theDataManager.preserveImage(imageID, photo));

    const fs::path copy = disk() / "été-saved-2.jpg";
    EXPECT_EQ(Testing::readWholeFile(taken), "not ours");
    EXPECT_EQ(Testing::readWholeFile(copy), photoBytes);
    const std::map<int32_t, std::vector<fs::path>> expected{{revisionID, {photo, copy}}};
    EXPECT_EQ(filesOf(imageID), expected);
    EXPECT_EQ(fileRowsOf(imageID), expected);
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), photo);

    // Now the revision has another file: nothing more is copied.
    ASSERT_TRUE(Data::theDataManager.preserveImage(imageID, photo));
    EXPECT_EQ(filesOf(imageID), expected);
    EXPECT_FALSE(fs::exists(disk() / "été-saved-3.jpg"));
}

TEST_F(PreserveImageTest, UnreadableSourceLeavesNothingBehind)
{
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const int32_t imageID = addImage({photo});
    const auto before = filesOf(imageID);
    const auto onDisk = filesBelow(disk());

    EXPECT_FALSE(Data::theDataManager.preserveImage(imageID, disk() / "gone.jpg"));

    EXPECT_EQ(filesOf(imageID), before);
    EXPECT_EQ(fileRowsOf(imageID), before);
    EXPECT_EQ(filesBelow(disk()), onDisk);
}

} // namespace
