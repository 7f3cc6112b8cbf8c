// The helper works in device pixels: a fitted picture is sharp on a screen
// scaled by 2, and 100 % shows one image pixel per device pixel.
#include "ViewerOwners.h"

#include "../../../Images/PictureFixtures.h"

#include <QApplication>

#include <gtest/gtest.h>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    return std::make_unique<QApplication>(argc, argv);
}

namespace {

TEST(ImageViewerHelperHiDpi, FittedPictureHasDevicePixelSizeAndIsDrawnOneToOne)
{
    Testing::PlainOwner owner(nullptr, false, QSize(200, 150));
    ASSERT_EQ(owner.devicePixelRatioF(), 2.0);
    ImageViewerHelper::Picture picture;
    picture.state = Images::BitmapsReader::HAVE_ZOOMED_BITMAP;
    picture.fullSize = QSize(1600, 1200);
    picture.zoomedBitmap.reset(Testing::makeBitmap(400, 300, Testing::gradient));
    owner.helper.curImage = {Data::INVALID_ID, "/pictures/scaled.jpg"};
    owner.helper.setPicture(picture);

    EXPECT_EQ(owner.helper.getClientDimensions(), QSize(400, 300));
    EXPECT_EQ(owner.helper.zoomLevel.getZoomedSize(picture.fullSize), QSize(400, 300));
    EXPECT_EQ(owner.helper.getImageRect(), QRect(0, 0, 400, 300));

    const QImage shown = owner.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(400, 300));
    for (QPoint at : {QPoint(0, 0), QPoint(123, 45), QPoint(399, 299)}) {
        const Testing::Bgra expected = Testing::gradient(at.x(), at.y());
        EXPECT_EQ(shown.pixelColor(at), QColor(expected.r, expected.g, expected.b)) << at.x() << "," << at.y();
    }
    // A click lands on the device pixel under it.
    QPoint pixel;
    EXPECT_TRUE(owner.helper.clientToBitmap(QPoint(100, 75), pixel));
    EXPECT_EQ(pixel, QPoint(800, 600));
}

} // namespace
