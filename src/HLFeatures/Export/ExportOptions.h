// What Export does: which albums, where the copies go (a folder, or discs),
// and whether they are resized and converted. Kept in the preferences
// section "Export": the destination in its child node "Destination", the
// modifications in "Image Modifications". The burn options are the ones
// the backup uses too, kept in their own section.
#pragma once

#include "BurnCD/BurnOptions.h"
#include "HLFeatures/ChooseAlbumsOptions.h"
#include "Images/ImageOutputOptions.h"

#include <cstdint>
#include <filesystem>

class Preferences;

// Where a wizard writes: a folder, or discs.
class OutputDestination {
public:
    enum Type : int32_t {
        DEST_FOLDER = 0,
        DEST_DISC = 1,
    };

    int32_t type = DEST_FOLDER;
    std::filesystem::path folder;

    // "Type" (0 to 1) and "Folder" of the child node "Destination". An empty
    // folder becomes `defaultFolder`, which is written back and created
    // (a folder that cannot be made is left to the wizard's page).
    void load(const Preferences& section, const std::filesystem::path& defaultFolder);
    void save(const Preferences& section) const;
};

// Whether copies are converted, and into what.
class ImageModifications {
public:
    ImageModifications();

    bool modifyImages = false;
    ImageOutputOptions outputOptions;

    // The child node "Image Modifications".
    void load(const Preferences& section);
    void save(const Preferences& section) const;
};

class ExportOptions {
public:
    bool showWelcomePage = true;
    ChooseAlbumsOptions albums;
    OutputDestination destination;
    ImageModifications imageModifications;
    BurnCD::BurnOptions burnOptions;

    ExportOptions();

    void load();
    void save() const;

    // The documents folder's "Exported Files".
    static std::filesystem::path getDefaultFolder();
};
