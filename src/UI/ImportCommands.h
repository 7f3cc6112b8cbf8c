// The main window's import commands: "&Import..." (the import wizard) and
// the first-time wizard, and the import services the program installs at
// start-up (the import engine and the camera access).
#pragma once

#include <cstdint>

class QWidget;

namespace Import {
class ImportOptions;
}

namespace ImportCommands {

constexpr uint32_t ID_FILE_IMPORT = 7900;
constexpr uint32_t ID_FIRST_TIME_WIZARD = 8300;

// Once, after the commands manager observes the catalogue.
void installImportServices();

// Loads the import options, runs the import wizard, and on Finish saves
// them and imports into the root section as an undoable command.
void runImportWizard(QWidget* frame);

// Imports into the root section's album page as one undoable step (or,
// with findsUnusedFiles, gathers the files in no album into a new album
// there) and shows what came in. A run that added nothing is no step.
void importIntoRoot(const Import::ImportOptions& options, bool findsUnusedFiles = false);

// Runs "Getting Started"; whatever the user does, it is not offered again.
// On Finish the chosen folders are catalogued in place.
void runFirstTimeWizard(QWidget* frame);

} // namespace ImportCommands
