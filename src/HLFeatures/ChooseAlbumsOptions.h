// Which albums an operation covers: all albums, the current album with its
// sub-albums, or the albums ticked in the tree; and whether the images in
// the shoeboxes of those sections count too.
//
// Stored in a node of the owner's choice: "Albums Category" (0 to 2) and
// "Include Shoeboxes". The set of chosen sections is derived each time the
// album page is left and is never stored.
#pragma once

#include "Data/IDSet.h"

#include <cstdint>
#include <vector>

class Preferences;

class ChooseAlbumsOptions {
public:
    enum AlbumsCategory : int32_t {
        ALL_ALBUMS = 0,
        CURRENT_ALBUM = 1,
        SELECTED_ALBUMS = 2,
    };

    int32_t albumsCategory = ALL_ALBUMS;
    bool includeShoeboxes = true;
    Data::IDSet chosenAlbums;

    // A stored category outside 0 to 2 reads as 0 and is written back.
    void load(const Preferences& node, bool defaultIncludeShoeboxes);
    void save(const Preferences& node) const;

    bool operator==(const ChooseAlbumsOptions& other) const;

    // The images of the chosen albums (with their shoeboxes' when chosen),
    // in the albums' order, each once.
    std::vector<int32_t> collectImageIDs() const;
};
