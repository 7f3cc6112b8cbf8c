#include "UI/Views/ImageToolTip.h"

#include "../../Data/ImageCatalogueFixture.h"
#include "Utils/DateTime.h"

#include <gtest/gtest.h>

class ImageToolTipTest : public Testing::ImageCatalogueTest {};

TEST_F(ImageToolTipTest, DescribesTheActiveFileAndTheCurrentRevision)
{
    const auto path = writePicture(disk() / "Holidays" / "beach.jpg", 64, 48);
    const int32_t imageID = addImage({path});
    const Data::Image record = image(imageID);
    const Data::Revision revision = record.getCurrentRevision();
    const int64_t modified = record.getActiveFile().timeModified;
    ASSERT_NE(modified, 0);
    const std::wstring text = Utils::UI::getImageToolTipText(record, revision);
    EXPECT_EQ(text, L"beach.jpg\n" + Utils::formatByteSize(std::filesystem::file_size(path)) +
                        L"\n64 x 48 pixels\n" + Utils::formatDateTime(modified, true, true, false));

    // Without an active file or a size the parts are empty.
    Data::Image noFile = record;
    noFile.activeFileID = Data::INVALID_ID;
    noFile.lastFilename = L"gone.jpg";
    Data::Revision empty = revision;
    empty.fileSize = 0;
    empty.width = 0;
    empty.height = 0;
    EXPECT_EQ(Utils::UI::getImageToolTipText(noFile, empty), L"gone.jpg\n\n\n");
}
