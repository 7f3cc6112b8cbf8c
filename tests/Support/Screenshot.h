// Screenshots of the widget tests.
//
// saveScreenshot grabs a widget (QWidget::grab) and writes the picture to
// "screenshots/<ClassName>.png" under the build folder, so that what each
// window shows can be looked at after a run. The class name is the widget's
// own without its namespace unless one is given.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace Testing {

// The grabbed picture; a failure to write the file fails the test that
// called it (ADD_FAILURE) but still returns the picture.
QImage saveScreenshot(QWidget& widget, const QString& className = QString());

// Whether every pixel of the picture has one colour (or it is empty).
bool isBlank(const QImage& image);

} // namespace Testing
