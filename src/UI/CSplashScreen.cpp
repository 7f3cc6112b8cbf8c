/*
 * Draws a rendered picture in a window of fixed size, painting it itself; the base class gets an
 * empty pixmap. The constructor measures the picture before it sizes the window, and sizes the
 * window before it centres it. A flag shared by closeSplash and closeEvent lets only the program's
 * own close request through.
 */
#include "UI/CSplashScreen.h"

#include "UI/ShellImages.h"
#include "Utils/Exceptions.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace Utils::UI {

QImage CSplashScreen::renderPicture(uint32_t bitmapID, qreal devicePixelRatio)
{
    return ::UI::ShellImages::render(bitmapID, devicePixelRatio);
}

CSplashScreen::CSplashScreen(uint32_t bitmapID, int borderWidth)
    : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::SplashScreen),
      _borderWidth(borderWidth)
{
    SL_ASSERT(borderWidth >= 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    _picture = renderPicture(bitmapID, ratio);
    SL_ASSERT(!_picture.isNull());
    // Image pixels become window units: 800 by 600 pixels at ratio 2 give 400 by 300, and a border
    // of 2 makes the window 404 by 304.
    const QSize pictureSize = (QSizeF(_picture.size()) / _picture.devicePixelRatio()).toSize();
    setFixedSize(pictureSize + QSize(2 * borderWidth, 2 * borderWidth));
    if (screen)
        move(screen->geometry().center() - rect().center());
}

void CSplashScreen::closeSplash()
{
    // close() calls closeEvent before it returns, so the flag must be set first or the request
    // would be ignored.
    _closing = true;
    close();
}

void CSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(_borderWidth, _borderWidth), _picture);
    if (_borderWidth > 0) {
        // A frame inside the window's edge, _borderWidth pixels wide.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const int w = width();
        const int h = height();
        const int b = _borderWidth;
        painter.drawRect(0, 0, w, b);
        painter.drawRect(0, h - b, w, b);
        painter.drawRect(0, b, b, h - 2 * b);
        painter.drawRect(w - b, b, b, h - 2 * b);
    }
    if (!_painted) {
        // Set before the handler runs, so a repaint it causes does not call it again.
        _painted = true;
        if (_onFirstPaint)
            _onFirstPaint();
    }
}

void CSplashScreen::closeEvent(QCloseEvent* event)
{
    if (_closing) {
        QSplashScreen::closeEvent(event);
        return;
    }
    event->ignore();
}

void CSplashScreen::mousePressEvent(QMouseEvent*)
{
    // A click does not dismiss the splash: start-up closes it.
}

} // namespace Utils::UI
