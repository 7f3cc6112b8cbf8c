// The cell of an image of the catalogue (album page, shoebox, search
// results): the image's description as the editable caption, and the
// caption lines that the thumbnail options ask for.
//
// User-interface thread only.
#pragma once

#include "UI/Views/BaseImageDrawer.h"

class ImageDrawer : public BaseImageDrawer {
public:
    // The tags line's picture.
    static constexpr int PICTURE_TAGS = 5506;

    ImageDrawer();

    tstring getCaptionText() override { return image.description; }
    tstring getSecondBoxText() override { return image.note; }
    void setTextScale(double scale) override;
    void onImageSet() override { updateCaptions(image); }

    void createCaptionBox();
    // The caption lines of theThumbOptions for the record.
    void updateCaptions(const Data::Image& record);

    static const QImage& tagsPicture();
};

