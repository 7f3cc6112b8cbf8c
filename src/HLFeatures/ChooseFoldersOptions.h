// The folder choice of the import-like wizards: the folders never searched,
// the files chosen one by one (dropped files) and the ticked folders.
//
// Only the ignored folders are stored (preferences "Choose Folders",
// "Ignored Folders", joined as FolderLists does it). A stored "|" stands for
// the default list, an empty text for no ignored folder.
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <vector>

class StringBuilder;

class ChooseFoldersOptions {
public:
    std::vector<tstring> ignoredFolders;
    std::vector<std::filesystem::path> looseFiles;
    FoldersCollection folders;

    void loadIgnoredFolders();
    void saveIgnoredFolders() const;
    static void getDefaultIgnoredFolders(std::vector<tstring>& out);

    // Replaces the loose files and the folders by dropped paths: an existing
    // folder is ticked, an existing file becomes a loose file; relative and
    // missing paths are logged and skipped.
    void setFromPaths(const std::vector<std::filesystem::path>& paths);

    void dump(StringBuilder& text) const;
};
