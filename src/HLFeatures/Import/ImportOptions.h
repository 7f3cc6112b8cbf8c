// What an import does: its type, the folder choice, the camera, and where
// copies go. Loaded from and saved to the preferences section "Import"
// (with the ignored folders of the folder choice); the type, the camera,
// the subfolder name and the chosen folders are not stored.
#pragma once

#include "HLFeatures/ChooseFoldersOptions.h"
#include "HLFeatures/Import/CameraInfo.h"
#include "Utils/Utils.h"

#include <filesystem>

class StringBuilder;

namespace Import {

class ImportOptions {
public:
    enum ImportType {
        CATALOG_FOLDERS = 0,
        COPY_FOLDERS = 1,
        COPY_CAMERA = 2,
    };

    ImportType importType = CATALOG_FOLDERS;
    ChooseFoldersOptions chooseFolders;
    CameraInfo camera;
    tstring copyDestBaseFolder;
    bool copyToSubfolder = true;
    bool copyNonImageFiles = false;
    bool deleteSourceFilesAfterCopying = false;
    tstring copyDestSubfolder;

    // Reads the ignored folders and the four keys. An empty base folder
    // becomes the program's documents folder + "Imported Files/", which is
    // written back and created (a failure to create it is ignored).
    void load();
    void save() const;

    // The folder the imports copy into, as load() gives it, without
    // writing or creating anything.
    static std::filesystem::path getCopyDestinationBaseFolder();

    // "ImportOptions:" and the fields, for the log.
    tstring dump() const;
    void dump(StringBuilder& text) const;

    // Today's date as a folder name, in the order of day, month and year of
    // the user's locale: "MM-dd-yyyy", "dd-MM-yyyy" or "yyyy-MM-dd".
    static tstring getDateSubfolderName();
};

} // namespace Import
