/*
 * Holds one image and paints it unscaled from the widget's top-left corner. Both setters store the
 * image and schedule a repaint. A non-null image first goes through sizeToImage, which works from
 * the geometry the widget has at that moment, so after a small image a larger one is clipped to
 * the already reduced size.
 */
#include "UI/Utils/StaticImageCtl.h"

#include "Images/ImageResources.h"
#include "Utils/Exceptions.h"

#include <QPainter>

namespace Utils::UI {

StaticImageCtl::StaticImageCtl(QWidget* parent) : QWidget(parent) {}

StaticImageCtl::~StaticImageCtl() = default;

bool StaticImageCtl::setImage(uint32_t resourceId)
{
    QImage loaded = ImageResources::load(resourceId);
    if (loaded.isNull()) {
        // A failed load also drops the image shown before, and the control keeps its size.
        _image = QImage();
        update();
        return false;
    }
    setImage(loaded);
    return true;
}

void StaticImageCtl::setImage(const QImage& image)
{
    _image = image;
    if (!_image.isNull())
        sizeToImage(qRound(_image.deviceIndependentSize().width()),
                    qRound(_image.deviceIndependentSize().height()));
    update();
}

void StaticImageCtl::sizeToImage(int width, int height)
{
    SL_ASSERT(parentWidget() != nullptr);
    const QRect current = geometry();
    const int newWidth = std::min(width, current.width());
    const int newHeight = std::min(height, current.height());
    // Half of the width given up goes to the left: 100 wide at 10 with a 40 wide image becomes 40
    // wide at 40.
    const int left = current.left() + (current.width() - newWidth) / 2;
    const int top = current.top() + (current.height() - newHeight) / 2;
    setGeometry(left, top, newWidth, newHeight);
    repaint();
}

void StaticImageCtl::paintEvent(QPaintEvent*)
{
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), _image);
}

} // namespace Utils::UI
