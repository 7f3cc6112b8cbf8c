#include "HLFeatures/Import/ImportEngineFactory.h"

#include "HLFeatures/Import/Import.h"
#include "Utils/Exceptions.h"

namespace Import {

std::unique_ptr<ImportEngine> createImportEngine(bool findsUnusedFiles)
{
    SL_ASSERT(!findsUnusedFiles);
    return std::make_unique<CImport>();
}

} // namespace Import
