#include "UI/ImportCommands.h"

#include "Commands/CommandsManager.h"
#include "Commands/ImportFilesCmd.h"
#include "Data/DataManager.h"
#include "HLFeatures/Camera/GPhotoDeviceManager.h"
#include "HLFeatures/Import/ImportEngineFactory.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "Utils/Preferences.h"

#include <QWidget>

#include <memory>

namespace ImportCommands {

namespace {

// Imports into the root section's album page and shows what came in.
void importIntoRoot(QWidget* frame, const Import::ImportOptions& options)
{
    if (frame)
        frame->repaint();
    auto command = std::make_shared<Commands::ImportFilesCmd>(
        false, Data::theDataManager.getRootSectionID(), Data::CATEG_USED, Data::DataManager::POSITION_UNSPECIFIED,
        std::make_shared<const Import::ImportOptions>(options), false);
    if (!Commands::theCommandsManager.execute(command))
        return;
    // Results are shown once the main controller is there.
    if (Commands::Command::getMainController())
        Commands::theCommandsManager.getLastUndoCmd()->showResult(true);
}

} // namespace

void installImportServices()
{
    Commands::ImportFilesCmd::setEngineFactory(Import::createImportEngine);
    WIA::GPhotoDeviceManager::install();
}

void runImportWizard(QWidget* frame)
{
    Import::ImportOptions options;
    options.load();
    Import::CImportWizard wizard(frame);
    wizard.setOptions(options);
    if (wizard.exec() != QDialog::Accepted)
        return;
    options = wizard.getOptions();
    options.save();
    importIntoRoot(frame, options);
}

void runFirstTimeWizard(QWidget* frame)
{
    Import::ImportOptions options;
    options.load();
    CFirstTimeWizard wizard(nullptr);
    wizard.setOptions(options);
    const int result = wizard.exec();
    Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false);
    if (result != QDialog::Accepted)
        return;
    options = wizard.getOptions();
    options.save();
    importIntoRoot(frame, options);
}

} // namespace ImportCommands
