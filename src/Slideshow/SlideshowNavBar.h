// The slideshow's navigation bar along the bottom edge: Options and Help at
// the left, First, Previous, Play, Next and Last in the middle, Close at the
// right, on the slideshow's own blue gradient.
#pragma once

#include <QWidget>

#include <map>

namespace Utils::UI {
class CBitmapButtonEx;
}

namespace Slideshow {

class SlideshowViewer;

class SlideshowNavBar : public QWidget {
public:
    static constexpr int BUTTON_SIZE = 40;

    explicit SlideshowNavBar(SlideshowViewer* viewer);

    // First and Previous, Next and Last.
    void updateButtons(bool canGoBack, bool canGoForward);
    Utils::UI::CBitmapButtonEx* getButton(int command) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void addButton(int command, const char* iconName);

    SlideshowViewer* viewer;
    std::map<int, Utils::UI::CBitmapButtonEx*> buttons;
};

} // namespace Slideshow
