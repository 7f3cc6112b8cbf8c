// The engine factory that the application hands to the import command
// (Commands::ImportFilesCmd::setEngineFactory) at start-up.
#pragma once

#include "Commands/ImportEngine.h"

#include <memory>

namespace Import {

// CImport, or the finder of unused files.
std::unique_ptr<ImportEngine> createImportEngine(bool findsUnusedFiles);

} // namespace Import
