// A control that shows one of the program's images.
//
// The control sits where a dialog placed it; setting an image shrinks it to
// the image around its centre (never grows it), so an image larger than the
// control is clipped to its top-left part.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace Utils::UI {

class StaticImageCtl : public QWidget {
    Q_OBJECT
public:
    explicit StaticImageCtl(QWidget* parent = nullptr);
    ~StaticImageCtl() override;

    // Loads the image of that resource number; false (and no image) when
    // there is none.
    bool setImage(uint32_t resourceId);
    void setImage(const QImage& image);
    const QImage& image() const { return _image; }

    // Shrinks the control to (width, height) around its centre. The control
    // must have a parent.
    virtual void sizeToImage(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
};

} // namespace Utils::UI
