/*
 * Renders a widget to a PNG for people to look at and hands the same picture back, so that a test
 * can go on to check it.
 */
#include "Support/Screenshot.h"

#include "Support/TestPaths.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace Testing {

QImage saveScreenshot(QWidget& widget, const QString& className)
{
    QString name = className;
    if (name.isEmpty()) {
        // For a class Ui::Panel the last colon is at index 3, so mid(4) leaves "Panel"; without a
        // colon lastIndexOf gives -1 and the whole name stays.
        name = QString::fromLatin1(widget.metaObject()->className());
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    }
    const QImage picture = widget.grab().toImage();
    const QDir folder(screenshotsDir());
    if (!folder.mkpath(QStringLiteral(".")))
        ADD_FAILURE() << "cannot make " << folder.path().toStdString();
    const QString file = folder.filePath(name + QStringLiteral(".png"));
    if (!picture.save(file))
        ADD_FAILURE() << "cannot write " << file.toStdString();
    return picture;
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    // A fixed 32-bit layout lets each row be read as QRgb; alpha counts in the comparison too.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (row[x] != first)
                return false;
    }
    return true;
}

} // namespace Testing
