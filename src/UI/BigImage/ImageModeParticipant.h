// A pane of image mode that shows the current image: the filmstrip, the
// history, the details and the big image. The image-mode controller tells
// each one, in that order, when the current image changes; the static
// accessors read and change the controller's current image.
#pragma once

#include "Data/Image.h"

#include <QSize>

class ImageModeParticipant {
public:
    virtual ~ImageModeParticipant() = default;

    // The current image record was replaced (another image, or the same one
    // with other data).
    virtual void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) = 0;
    // The current image was saved or its edits were discarded: a participant
    // that holds edits drops them and reloads.
    virtual void onCurImageUpdated() = 0;

    // Each requires the image-mode controller to exist (assertion check).
    static const Data::Image& getCurImage();
    static void updateCurImage(const Data::Image& image);
    static QSize getCurBitmapSize();
};
