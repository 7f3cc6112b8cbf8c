// A camera imported again: the pictures attached to another item, which
// are downloaded one after the other rather than ahead, are not copied a
// second time either.
#include "FakeCamera.h"

#include <algorithm>

namespace {

using namespace Testing;

TEST_F(CameraImportTest, APictureAttachedToAnotherIsNotCopiedAgain)
{
    auto dcim = root->add("DCIM", FOLDER);
    auto first = dcim->add("IMG_0.JPG", PICTURE | WIA::Item::HAS_ATTACHMENTS, jpeg(0));
    first->add("IMG_0_B.JPG", PICTURE, jpeg(10));
    dcim->add("IMG_1.JPG", PICTURE, jpeg(1));
    run(cameraOptions());
    ASSERT_EQ(imageCount(), 3);
    ASSERT_TRUE(fs::exists(card() / "IMG_0_B.JPG"));

    run(cameraOptions());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(card()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0.JPG", "IMG_0_B.JPG", "IMG_1.JPG"}));
    EXPECT_EQ(imageCount(), 3);
}

} // namespace
