// The splash window: the program's picture in a frameless window that stays
// on top, centred on the screen, with an optional black frame of
// `borderWidth` pixels inside its edge. It lives on the user-interface
// thread, so it paints only when that thread runs the event loop: while the
// database opens, its first paint stays on screen. Close requests from the
// user or another program (Alt+F4) are ignored; only closeSplash closes it.
#pragma once

#include <QImage>
#include <QSplashScreen>

#include <cstdint>
#include <functional>

namespace Utils::UI {

class CSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    // The picture of that image number, with a frame of borderWidth pixels
    // around it (0: none).
    CSplashScreen(uint32_t bitmapID, int borderWidth);

    // Called once, at the first paint.
    void setFirstPaintHandler(std::function<void()> handler) { _onFirstPaint = std::move(handler); }
    bool hasBeenPainted() const { return _painted; }

    // Closes the window for good.
    void closeSplash();

    // The picture as it is drawn: the image of that number rendered for the
    // device pixel ratio; a null image when there is none.
    static QImage renderPicture(uint32_t bitmapID, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage _picture;
    int _borderWidth;
    bool _painted = false;
    bool _closing = false;
    std::function<void()> _onFirstPaint;
};

} // namespace Utils::UI
