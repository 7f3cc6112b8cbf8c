// A control that shows a sequence of the program's images as an animation.
//
// Frames are added before the animation starts; all have the size of the
// first, which also sizes the control. Each frame stays for its own delay.
// The animation only advances while the user-interface thread handles
// events, so during a long operation it moves whenever the operation pumps.
#pragma once

#include "UI/Utils/StaticImageCtl.h"

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

namespace Utils::UI {

class AnimatedImageCtl : public StaticImageCtl {
    Q_OBJECT
public:
    explicit AnimatedImageCtl(QWidget* parent = nullptr);
    ~AnimatedImageCtl() override;

    // Appends the image of that resource number, which must exist.
    void addFrame(uint32_t resourceId, int delayMs);
    void addFrame(const QImage& image, int delayMs);

    // Starts (or restarts) the animation at the frame shown; with fewer than
    // two frames the control only shows its frame.
    void start();
    // Stops where it is, or on the first frame when showFirstFrame is set.
    void stop(bool showFirstFrame);

    bool isAnimatedImage() const { return _frames.size() >= 2; }
    bool isRunning() const { return _timer.isActive(); }
    int currentFrame() const { return _current; }
    int frameCount() const { return static_cast<int>(_frames.size()); }

signals:
    // The frame shown changed (to frameIndex).
    void frameChanged(int frameIndex);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QImage image;
        int delayMs;
    };

    void onTimer();
    void scheduleNext();

    std::vector<Frame> _frames;
    int _current = 0;
    QElapsedTimer _frameClock;
    QTimer _timer;
};

} // namespace Utils::UI
