// The user's choices for a web album, kept in the preferences node
// "Web Albums": where albums are written, how an album is laid out (the part
// the pages' planner receives), whether the result opens in the browser and
// whether it is uploaded by FTP. Read at every creation; written back when
// the user confirms the options.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Utils/Preferences.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace WebAlbums {

struct WebAlbumLayoutOptions {
    // The colour schemes of the style sheet (strings 1671 to 1674).
    enum ColorScheme : int32_t { COLOR_GRAY = 0, COLOR_BLACK = 1, COLOR_GREEN = 2, COLOR_ORANGE = 3 };

    WebAlbumLayoutOptions();

    bool splitIntoPages = true;
    int32_t thumbnailsPerPage = 30; // 1 to 1000
    bool placeSubalbumsFirst = true;
    ImageOutputOptions thumbnailOptions; // single size 240, unchanged format, quality 80
    int32_t thumbnailsPerRow = 3;        // 1 to 20
    bool includeLargeImages = true;
    ImageOutputOptions largeImageOptions; // box 800 x 600, unchanged format, quality 80
    tstring homeURL;
    int32_t colorScheme = COLOR_GRAY; // 0 to 3
};

class WebAlbumOptions {
public:
    // The node the options live in.
    static Preferences preferences();

    // Reads every stored field. A stored "Base Directory" counts only when
    // it is an absolute path to an existing folder; otherwise the default
    // folder (getDefaultWebAlbumsFolder) is taken and created when missing.
    // The section id and the album folder name are left alone.
    void load();
    // Writes every stored field.
    void save() const;

    // The album's folder: the base folder and the album folder name.
    std::filesystem::path getAlbumFolder() const { return baseDirectory / albumFolderName; }

    int32_t sectionID = 0; // not stored
    std::filesystem::path baseDirectory;
    std::filesystem::path albumFolderName; // not stored: made from the section's name
    WebAlbumLayoutOptions layout;
    bool openInBrowser = true;
    bool uploadToFTP = false;
};

} // namespace WebAlbums
