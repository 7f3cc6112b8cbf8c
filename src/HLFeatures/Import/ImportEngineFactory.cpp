/*
 * Keeps the concrete engine classes out of callers' sight; each call hands over a new engine they
 * own.
 */
#include "HLFeatures/Import/ImportEngineFactory.h"

#include "HLFeatures/FindUnused/FindUnusedFiles.h"
#include "HLFeatures/Import/Import.h"

namespace Import {

std::unique_ptr<ImportEngine> createImportEngine(bool findsUnusedFiles)
{
    if (findsUnusedFiles)
        return std::make_unique<CFindUnusedFiles>();
    return std::make_unique<CImport>();
}

} // namespace Import
