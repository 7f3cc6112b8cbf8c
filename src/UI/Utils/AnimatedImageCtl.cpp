/*
 * Plays a list of equally sized frames with a single-shot timer that is rearmed after each tick.
 * _frameClock measures how long the current frame has been shown, and onTimer() moves on only once
 * that reaches the frame's delay. start() and stop() share the frame index, so a restart continues
 * where a plain stop left it.
 */
#include "UI/Utils/AnimatedImageCtl.h"

#include "Images/ImageResources.h"
#include "Utils/Exceptions.h"

#include <QPaintEvent>
#include <QPainter>

namespace Utils::UI {

AnimatedImageCtl::AnimatedImageCtl(QWidget* parent) : StaticImageCtl(parent)
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &AnimatedImageCtl::onTimer);
}

AnimatedImageCtl::~AnimatedImageCtl()
{
    stop(false);
}

void AnimatedImageCtl::addFrame(uint32_t resourceId, int delayMs)
{
    addFrame(ImageResources::load(resourceId), delayMs);
}

void AnimatedImageCtl::addFrame(const QImage& image, int delayMs)
{
    SL_ASSERT(!image.isNull());
    if (!_frames.empty()) {
        const QImage& first = _frames.front().image;
        SL_ASSERT(first.width() == image.width() && first.height() == image.height());
    } else {
        // The first frame fixes the control's size in device-independent pixels; later ones are
        // checked against its pixel size.
        sizeToImage(qRound(image.deviceIndependentSize().width()),
                    qRound(image.deviceIndependentSize().height()));
    }
    _frames.push_back({image, delayMs});
}

void AnimatedImageCtl::start()
{
    stop(false);
    if (_frames.size() < 2)
        return;
    repaint();
    _frameClock.start();
    scheduleNext();
}

void AnimatedImageCtl::stop(bool showFirstFrame)
{
    _timer.stop();
    if (_frames.size() > 1 && showFirstFrame && _current != 0) {
        _current = 0;
        repaint();
        emit frameChanged(_current);
    }
}

void AnimatedImageCtl::scheduleNext()
{
    // A frame without a delay still waits one tick, so the animation never
    // keeps the thread busy.
    constexpr qint64 TICK_MS = 10;
    // The time already spent is taken off: a 100 ms delay with 30 ms elapsed arms the timer for 70
    // ms.
    const qint64 left = _frames[_current].delayMs - _frameClock.elapsed();
    _timer.start(static_cast<int>(left > 0 ? left : TICK_MS));
}

void AnimatedImageCtl::onTimer()
{
    SL_ASSERT(isAnimatedImage());
    // A tick that comes too early changes nothing and only rearms for the rest.
    if (_frameClock.elapsed() >= _frames[_current].delayMs) {
        _current = (_current + 1) % static_cast<int>(_frames.size());
        repaint();
        _frameClock.start();
        emit frameChanged(_current);
    }
    scheduleNext();
}

void AnimatedImageCtl::paintEvent(QPaintEvent* event)
{
    if (_frames.empty())
        return;
    QPainter painter(this);
    const QRect area = event->rect() & rect();
    painter.setClipRect(area);
    painter.fillRect(area, palette().color(QPalette::Button));
    painter.drawImage(QPoint(0, 0), _frames[_current].image);
}

} // namespace Utils::UI
