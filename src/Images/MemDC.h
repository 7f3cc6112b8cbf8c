#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

namespace Utils::UI {

// Flicker-free drawing: an off-screen painter over the destination's clip
// box. The caller draws at (0, 0) for the clip box's top-left corner; the
// destructor copies the result onto the destination in one block. The
// off-screen image is the caller's, kept from paint to paint and reused
// while it is large enough.
class CMemDC : public QPainter {
public:
    // `destination` must be active and must not paint on a printer.
    // With copyBackground the destination's pixels under the clip box are
    // copied first (possible when it paints on an image or a pixmap).
    CMemDC(QPainter* destination, QImage& bitmap, bool copyBackground = false);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The destination area, in the destination's coordinates.
    const QRect& getRect() const { return _rect; }

private:
    QPainter* _destination;
    QImage& _bitmap;
    QRect _rect;
};

} // namespace Utils::UI
