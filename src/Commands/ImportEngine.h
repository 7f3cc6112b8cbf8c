// The import engines of the wizards as the import command runs them: the
// import from folders or a camera (Import::CImport) and the collection of
// image files that no album uses (CFindUnusedFiles), both built on
// Import::CBaseImport, which implements this interface.
// The wizards own the engines and the import options; the application
// registers the factory that builds an engine (ImportFilesCmd::
// setEngineFactory) when it starts.
#pragma once

#include "Data/DataBasic.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Import {

// The import choice record of the wizards (import type, camera, folders,
// copy destination).
class ImportOptions;

// The content item ids that an import created directly in the target: in
// its page (CATEG_USED) and in its shoebox (any other category).
struct ImportedItems {
    std::vector<int32_t> usedItems;
    std::vector<int32_t> notUsedItems;

    void add(Data::SectionCategory categ, int32_t itemID)
    {
        (categ == Data::CATEG_USED ? usedItems : notUsedItems).push_back(itemID);
    }
    bool isEmpty() const { return usedItems.empty() && notUsedItems.empty(); }
};

class ImportEngine {
public:
    virtual ~ImportEngine() = default;
    // Runs the whole import (under the data lock, with progress reporting,
    // suspended background tasks and change scopes) into the target before
    // the position (DataManager::POSITION_UNSPECIFIED: the engine's default
    // place); answers the id of a section it created for the import, or
    // INVALID_ID. Errors and cancelling come as exceptions.
    virtual int32_t importFiles(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                                const ImportOptions& options, ImportedItems& importedItems) = 0;
};

} // namespace Import

namespace Commands {

// Builds the engine: CFindUnusedFiles when findsUnusedFiles, else CImport.
using ImportEngineFactory = std::function<std::unique_ptr<Import::ImportEngine>(bool findsUnusedFiles)>;

} // namespace Commands
