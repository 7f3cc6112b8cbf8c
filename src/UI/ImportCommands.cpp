/*
 * Connects the import and first-time wizards to the commands manager. Each wizard hands its
 * options to importIntoRoot, which wraps them in an ImportFilesCmd, executes it and shows the
 * result through the last undo command. The engine factory and camera service are installed
 * separately, and the engine factory has to be set before a command needs an engine.
 */
#include "UI/ImportCommands.h"

#include "Commands/CommandsManager.h"
#include "Commands/ImportFilesCmd.h"
#include "Data/DataManager.h"
#include "HLFeatures/Camera/GPhotoDeviceManager.h"
#include "HLFeatures/Import/ImportEngineFactory.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "UI/WizardCommand.h"
#include "Utils/Preferences.h"

#include <QWidget>

#include <memory>

namespace ImportCommands {

void importIntoRoot(const Import::ImportOptions& options, bool findsUnusedFiles)
{
    // The command gets its own shared, read-only copy of the options, so it doesn't depend on the
    // caller's object, which may be gone once the wizard closes.
    auto command = std::make_shared<Commands::ImportFilesCmd>(
        findsUnusedFiles, Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
        Data::DataManager::POSITION_UNSPECIFIED, std::make_shared<const Import::ImportOptions>(options), false);
    // A failed import has told the user already.
    if (!Commands::theCommandsManager.execute(command))
        return;
    // Results are shown once the main controller is there.
    if (Commands::Command::getMainController())
        Commands::theCommandsManager.getLastUndoCmd()->showResult(true);
}

void installImportServices()
{
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);
    WIA::GPhotoDeviceManager::install();
}

void runImportWizard(QWidget* frame)
{
    UI::WizardCommand::run<Import::CImportWizard, Import::ImportOptions>(
        frame, [](const Import::ImportOptions& options) { importIntoRoot(options); });
}

void runFirstTimeWizard(QWidget* frame)
{
    // Offered once, whatever the user does with it; on Finish before the
    // import starts.
    auto offered = [] { Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false); };
    // On Finish the handler clears the preference before importing, so a failing import can't
    // bring the offer back. On cancel the handler doesn't run, and the check below clears it
    // instead.
    const bool finished =
        UI::WizardCommand::run<CFirstTimeWizard, Import::ImportOptions>(frame, [&](const Import::ImportOptions& options) {
            offered();
            importIntoRoot(options);
        });
    if (!finished)
        offered();
}

} // namespace ImportCommands
