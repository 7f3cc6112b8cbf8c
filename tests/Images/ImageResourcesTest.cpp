#include "Images/GdipUtils.h"
#include "Images/ImageResources.h"

#include <QColor>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <set>

namespace {

bool hasVisiblePixels(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

// Every picture the program asks for by number is really there, drawn at
// the size its row promises, at both ratios a screen may have.
TEST(ImageResources, EveryRowRendersAPictureThatIsNotBlank)
{
    size_t count = 0;
    const ImageResources::Row* rows = ImageResources::rows(count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        const ImageResources::Row& row = rows[i];
        // Theme icons need a GUI application; the shell's tests check them.
        if (row.themeName && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            continue;
        for (double ratio : {1.0, 2.0}) {
            const QImage image = ImageResources::load(row.id, ratio);
            ASSERT_FALSE(image.isNull()) << "IMAGE " << row.id << " at ratio " << ratio;
            EXPECT_EQ(image.size(), QSize(qRound(row.width * ratio), qRound(row.height * ratio))) << row.id;
            EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(row.width, row.height)) << row.id;
            EXPECT_TRUE(hasVisiblePixels(image)) << "IMAGE " << row.id << " is blank";
        }
    }
}

TEST(ImageResources, IdsAreUnique)
{
    size_t count = 0;
    const ImageResources::Row* rows = ImageResources::rows(count);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(seen.insert(rows[i].id).second) << "IMAGE " << rows[i].id << " twice";
}

// The imaging helpers and the windows get the same answer for a number.
TEST(ImageResources, ImagingLookupIsTheSameLookup)
{
    const QImage arrow = GdipUtils::loadImageResource(112);
    ASSERT_FALSE(arrow.isNull());
    EXPECT_EQ(arrow, ImageResources::load(112));
    EXPECT_TRUE(ImageResources::contains(112));
    EXPECT_FALSE(ImageResources::contains(987654));
    EXPECT_TRUE(ImageResources::load(987654).isNull());
    EXPECT_TRUE(GdipUtils::loadImageResource(0).isNull());
    EXPECT_TRUE(ImageResources::logicalSize(987654).isEmpty());
}

// The drop-down arrow points down: its top row is wider than its bottom row.
TEST(ImageResources, DropDownArrowPointsDown)
{
    const QImage arrow = ImageResources::load(112, 4.0).convertToFormat(QImage::Format_ARGB32);
    auto inked = [&arrow](int y) {
        int n = 0;
        for (int x = 0; x < arrow.width(); ++x)
            n += qAlpha(arrow.pixel(x, y)) > 128;
        return n;
    };
    EXPECT_GT(inked(1), inked(arrow.height() - 2));
}
