/*
 * Lets a caller paint into a kept image and copies the finished picture to the destination in one
 * piece. The constructor fixes the target area from the destination's clip, makes the image large
 * enough and begins painting on it; the destructor ends that painting and copies the area back.
 * Destination painter and image must both outlive the object, which holds only a pointer and a
 * reference to them.
 */
#include "Images/MemDC.h"

#include "Utils/Exceptions.h"

#include <QPaintDevice>
#include <QPixmap>

namespace Utils::UI {

namespace {

QRect clipBox(QPainter& painter)
{
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    if (!painter.hasClipping())
        return device;
    // The clip bounds are in logical coordinates: mapped to the device, rounded outwards and cut
    // to its area.
    return painter.transform().mapRect(painter.clipBoundingRect()).toAlignedRect() & device;
}

} // namespace

CMemDC::CMemDC(QPainter* destination, QImage& bitmap, bool copyBackground)
    : _destination(destination), _bitmap(bitmap)
{
    SL_ASSERT(_destination != NULL && _destination->isActive());
    SL_ASSERT(_destination->device()->devType() != QInternal::Printer);
    _rect = clipBox(*_destination);
    // An empty clip box still gets a 1 x 1 image, since a null image cannot be painted on.
    const QSize size = _rect.size().expandedTo(QSize(1, 1));
    if (_bitmap.isNull() || _bitmap.width() < size.width() || _bitmap.height() < size.height()) {
        _bitmap = QImage(size, QImage::Format_ARGB32_Premultiplied);
        SL_ASSERT(!_bitmap.isNull());
    }
    if (copyBackground) {
        QPaintDevice* device = _destination->device();
        if (device->devType() == QInternal::Image)
            _bitmap = _bitmap.copy(); // detach before writing the background in
        // This painter is destroyed at the end of the block, before begin() below: an image takes
        // one painter at a time.
        QPainter background(&_bitmap);
        background.setCompositionMode(QPainter::CompositionMode_Source);
        if (device->devType() == QInternal::Image)
            background.drawImage(QPoint(0, 0), *static_cast<QImage*>(device), _rect);
        else if (device->devType() == QInternal::Pixmap)
            background.drawPixmap(QPoint(0, 0), *static_cast<QPixmap*>(device), _rect);
    }
    begin(&_bitmap);
    setClipRect(QRect(QPoint(0, 0), _rect.size()));
}

CMemDC::~CMemDC()
{
    end();
    _destination->save();
    // _rect is in device pixels, so the destination's own transform must not move it again.
    _destination->resetTransform();
    _destination->setCompositionMode(QPainter::CompositionMode_Source);
    _destination->drawImage(_rect.topLeft(), _bitmap, QRect(QPoint(0, 0), _rect.size()));
    _destination->restore();
}

} // namespace Utils::UI
