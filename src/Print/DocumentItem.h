// One element of a photos print document: a section's heading, an image or
// an inline note. Items keep their own copies (the image record, the note's
// text, the section's id, name and depth), never pointers into a section's
// lists: the document lives through many runs while the catalogue changes.
#pragma once

#include "Data/DataBasic.h"
#include "Data/Image.h"
#include "Utils/Utils.h"

#include <QSize>

#include <cstdint>

namespace Print {

struct DocumentItem {
    enum Kind { HEADING, IMAGE, NOTE };

    Kind kind = IMAGE;
    // The section the item comes from (INVALID_ID for chosen images), its
    // name and its depth below the printed section.
    int32_t sectionID = Data::INVALID_ID;
    tstring sectionName;
    int depth = 0;
    // IMAGE: the record, and the upright size of its current revision.
    Data::Image image;
    QSize imageSize;
    // NOTE: the note's text.
    tstring noteText;
};

} // namespace Print
