// What the user chose to print and how: the layout (contact sheet,
// individual photos, printed album) and each layout's own options, kept in
// the preferences section "Print". The record is copied whole between the
// print window and the document.
#pragma once

#include "Utils/Utils.h"

#include <QSizeF>

namespace Print {

// A photo size in inches.
struct PhotoSize {
    float width = 0;
    float height = 0;
    bool operator==(const PhotoSize&) const = default;
};

struct FooterOptions {
    bool showPageNumbers = false;
    bool showCurrentDate = false;
};

class PrintOptions {
public:
    enum PrintWhat { PRINT_SELECTED_PHOTOS = 0, PRINT_ENTIRE_ALBUM = 1 };
    enum Layout { LAYOUT_CONTACT_SHEET = 0, LAYOUT_INDIVIDUAL_PHOTOS = 1, LAYOUT_PRINTED_ALBUM = 2 };

    // One photo on each page, filling the content area.
    static constexpr PhotoSize FULL_PAGE{-1, -1};

    struct ContactSheet {
        int photosPerRow = 4;
        bool showAlbumTitles = false;
        bool showDescription = true;
        bool showDate = false;
        bool showFilename = true;
        FooterOptions footer;
    };
    struct IndividualPhotos {
        PhotoSize photosSize{6, 4};
        bool allowRotatingPhotos = true;
        bool cropPhotosToFit = true;
        int copiesPerPhoto = 1;
        FooterOptions footer;
    };
    struct PrintedAlbum {
        bool showAlbumTitles = true;
        bool showAlbumNotes = true;
        bool showDescription = true;
        bool showDate = false;
        bool showFilename = false;
        bool showNotes = true;
        FooterOptions footer;
    };

    int printWhat = PRINT_SELECTED_PHOTOS; // not stored
    int layout = LAYOUT_INDIVIDUAL_PHOTOS;
    ContactSheet contactSheet;
    IndividualPhotos individualPhotos;
    PrintedAlbum printedAlbum;

    void load();
    void save() const;

    // The footer of the current layout; another layout value fails the
    // assertion check.
    FooterOptions& getFooter();
    const FooterOptions& getFooter() const;

    // "Photos Size" as stored: "%0.1f,%0.1f" in the C locale whatever the
    // user's locale, and read back the same way; text that does not hold
    // two numbers (or a size no photo can have) gives 6 x 4.
    static tstring formatPhotosSize(const PhotoSize& size);
    static PhotoSize parsePhotosSize(const tstring& text);
};

// The sizes the print window offers, FULL_PAGE first, ended by 0 x 0.
constexpr int PHOTO_SIZES_COUNT = 6;
extern const PhotoSize PHOTO_SIZES[PHOTO_SIZES_COUNT + 1];

// The text of a size in the list: "Full Page", or 10" x 8", 5" x 3.5".
tstring getPhotoSizeText(const PhotoSize& size);

// One size is wider than high and the other higher than wide; false when
// either is square.
bool orientationsDiffer(const QSizeF& a, const QSizeF& b);
bool orientationsDiffer(const QSizeF& a, double width, double height);

} // namespace Print
