// What the dialog tests share: a bounded wait that keeps the event loop
// turning, and the screenshot every window's test leaves behind.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include "Support/TestPaths.h"

namespace Testing {

// Turns the event loop until the condition holds; false after 10 s.
inline bool pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Saves the widget as screenshots/<name>.png under the build folder and
// checks that the picture is not one flat colour.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage picture = widget.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    bool varied = false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height() && !varied; y += 3) {
        for (int x = 0; x < picture.width() && !varied; x += 3)
            varied = picture.pixel(x, y) != first;
    }
    EXPECT_TRUE(varied) << name.toStdString() << " is blank";
    QDir().mkpath(Testing::screenshotsDir());
    picture.save(Testing::screenshotsDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
}

} // namespace Testing
