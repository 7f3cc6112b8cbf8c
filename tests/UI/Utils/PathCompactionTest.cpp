/*
 * Checks how a path is shortened to a given pixel width: folders in the middle give way first,
 * then the start, and the file name last.
 */
#include "UI/Utils/PathCompaction.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

using Utils::UI::PathCompaction::compact;

TEST(PathCompaction, KeepsTheStartAndTheFileNameAndDropsFoldersBetween)
{
    const QFontMetrics metrics{QFont()};
    const QString path = QStringLiteral("/home/ann/Pictures/2023/Holidays/Brittany/IMG_0042.JPG");
    // Widths are measured with the metrics handed to compact, so the cases hold for whatever font
    // is the default.
    auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    struct Case {
        int width;
        QString expected;
    };
    // Each limit is exactly the width of the expected text, so a limit that just fits must be
    // accepted.
    const Case cases[] = {
        {width(path), path}, // fits as it is
        {width(QStringLiteral("/home/.../Brittany/IMG_0042.JPG")),
         QStringLiteral("/home/.../Brittany/IMG_0042.JPG")},
        {width(QStringLiteral("/home/.../IMG_0042.JPG")), QStringLiteral("/home/.../IMG_0042.JPG")},
        {width(QStringLiteral(".../IMG_0042.JPG")), QStringLiteral(".../IMG_0042.JPG")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compact(path, metrics, c.width), c.expected) << c.width;

    // Narrower still: even the file name gives way, but the text fits.
    const QString tiny = compact(path, metrics, width(QStringLiteral(".../IMG")));
    // Where the name is cut depends on the font, so only the limit and the leading dots are
    // checked.
    EXPECT_LE(width(tiny), width(QStringLiteral(".../IMG")));
    EXPECT_TRUE(tiny.startsWith(QStringLiteral("..."))) << tiny.toStdString();
}
