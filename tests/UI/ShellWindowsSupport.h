// What the tests of the shell's windows share: the screenshot each window's
// test saves.
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace Testing {

// Saves the widget's picture as screenshots/<name>.png under the build
// folder and returns it.
inline QImage saveShellScreenshot(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral(ORVANEL_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(ORVANEL_SCREENSHOT_DIR "/%1.png").arg(name)));
    return image;
}

inline bool isBlankImage(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace Testing
