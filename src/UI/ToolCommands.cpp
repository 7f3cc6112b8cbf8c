/*
 * Routes the main window's tool commands through one table to the wizards and dialogs that do the
 * work. The window asks the installed ToolTarget, which looks the id up in ROWS, checks the row's
 * rule against the view mode and calls its handler. The wizard handlers give WizardCommand::run a
 * wizard type and a function that runs the tool with the chosen options. install() also hands out
 * callbacks that hold the raw frame pointer, so uninstall() has to run while the frame still
 * exists.
 */
#include "UI/ToolCommands.h"

#include "Data/ImageRestorer.h"
#include "Data/DataManager.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/DatabaseSummary.h"
#include "HLFeatures/FindFilesOptions.h"
#include "HLFeatures/FindMissing/FindMissingFiles.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CRestoreWizard.h"
#include "HLFeatures/Wizards/CFindFilesWizard.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "HLFeatures/Export/CExport.h"
#include "HLFeatures/Restore/CRestore.h"
#include "HLFeatures/Refresh/CRefreshImages.h"
#include "UI/BackupReminder.h"
#include "UI/CMainFrame.h"
#include "UI/ImportCommands.h"
#include "UI/MainController.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/WizardCommand.h"

#include <QThread>

#include <memory>

namespace ToolCommands {

namespace {

// When a tool may run.
enum class Enabling {
    // Not while image mode holds an image's files.
    THUMBNAILS_MODE,
    // The media library uses this and locks deletion by itself outside thumbnails mode.
    ALWAYS,
};

using Handler = void (*)(CMainFrame& frame);

struct Row {
    uint32_t id;
    Enabling enabling;
    Handler handler;
};

// Shared by the plain backup command and the reminder's, which starts the wizard from changed
// options.
void backUp(const BackupOptions& options)
{
    CBackup backup;
    backup.setOptions(options);
    backup.run();
}

void runBackup(CMainFrame& frame)
{
    UI::WizardCommand::run<CBackupWizard, BackupOptions>(&frame, backUp);
}

// The backup reminder's "Backup Now": every album chosen, which the wizard
// keeps only when it is finished.
void runBackupOfEveryAlbum(CMainFrame& frame)
{
    // Passes ready options instead of just their type: the stored ones are loaded first, then the
    // album choice is overridden.
    BackupOptions options;
    options.load();
    options.albums.albumsCategory = ChooseAlbumsOptions::ALL_ALBUMS;
    UI::WizardCommand::run<CBackupWizard>(&frame, std::move(options), backUp);
}

void runDeleteUnneededFiles(CMainFrame& frame)
{
    UI::WizardCommand::run<CDeleteUnneededFilesWizard, DeleteUnneededFilesOptions>(
        &frame, [](const DeleteUnneededFilesOptions& options) {
            CDeleteUnneededFiles deleter;
            deleter.setOptions(options);
            deleter.run();
        });
}

void runExport(CMainFrame& frame)
{
    UI::WizardCommand::run<CExportWizard, ExportOptions>(&frame, [](const ExportOptions& options) {
        CExport exporter;
        exporter.setOptions(options);
        exporter.run();
    });
}

void runRestore(CMainFrame& frame)
{
    UI::WizardCommand::run<CRestoreWizard, RestoreOptions>(
        &frame, [](const RestoreOptions& options) { CRestore().run(options); });
}

void runRefreshImages(CMainFrame& frame)
{
    UI::WizardCommand::run<CRefreshImagesWizard, RefreshImagesOptions>(
        &frame, [](const RefreshImagesOptions& options) { CRefreshImages().run(options); });
}

// Relinks what it finds; it makes no album and no undo step.
void findMissingFiles(const FindFilesOptions& options)
{
    // importFiles takes a section, category and position as for an import, but this finder must
    // leave importedItems empty, which the assert checks.
    Import::ImportedItems importedItems;
    CFindMissingFiles finder;
    finder.importFiles(Data::theDataManager.getRootSectionID(), Data::CATEG_USED,
                       Data::DataManager::POSITION_UNSPECIFIED, options.importOptions, importedItems);
    SL_ASSERT(importedItems.isEmpty());
}

void runFindMissingFiles(CMainFrame& frame)
{
    // The constructor argument selects the kind of search, so the options are built and loaded
    // here before the wizard gets them.
    FindFilesOptions options(FindFilesOptions::FIND_MISSING_FILES);
    options.load();
    UI::WizardCommand::run<CFindMissingFilesWizard>(&frame, std::move(options), findMissingFiles);
}

// The album "Unused Files" comes as an undoable step.
void runFindUnusedFiles(CMainFrame& frame)
{
    FindFilesOptions options(FindFilesOptions::FIND_UNUSED_FILES);
    options.load();
    UI::WizardCommand::run<CFindUnusedFilesWizard>(&frame, std::move(options), [](const FindFilesOptions& chosen) {
        ImportCommands::importIntoRoot(chosen.importOptions, true);
    });
}

// Media cannot be deleted while image mode holds an image's files.
void runMediaLibrary(CMainFrame& frame)
{
    CMediaLibraryDlg dialog(&frame);
    dialog.setDeletionLocked(frame.getViewMode() != CMainFrame::THUMBNAILS_VIEW_MODE);
    dialog.exec();
}

void runDatabaseSummary(CMainFrame& frame)
{
    CDatabaseSummaryDlg dialog(&frame);
    dialog.exec();
}

// A new tool needs a row here and a handler. The order of the rows does not matter as long as the
// ids are unique, since findRow() takes the first match.
const Row ROWS[] = {
    {ID_BACKUP, Enabling::THUMBNAILS_MODE, runBackup},
    {ID_DELETE_UNNEEDED_FILES, Enabling::THUMBNAILS_MODE, runDeleteUnneededFiles},
    {ID_EXPORT, Enabling::THUMBNAILS_MODE, runExport},
    {ID_RESTORE, Enabling::THUMBNAILS_MODE, runRestore},
    {ID_REFRESH_IMAGES, Enabling::THUMBNAILS_MODE, runRefreshImages},
    {ID_FIND_MISSING_FILES, Enabling::THUMBNAILS_MODE, runFindMissingFiles},
    {ID_FIND_UNUSED_FILES, Enabling::THUMBNAILS_MODE, runFindUnusedFiles},
    {ID_MEDIA_LIBRARY, Enabling::ALWAYS, runMediaLibrary},
    {ID_DATABASE_SUMMARY, Enabling::ALWAYS, runDatabaseSummary},
};

const Row* findRow(uint32_t id)
{
    for (const Row& row : ROWS) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

class ToolTarget : public Utils::UI::CommandTarget {
public:
    explicit ToolTarget(CMainFrame& frame) : frame(frame) {}

    bool onCommand(uint32_t id) override
    {
        // The rule is checked here as well as in onUpdateCommand(), so a command sent without a
        // prior state query still cannot run in the wrong mode.
        const Row* row = findRow(id);
        if (!row || !isEnabled(*row))
            return false;
        row->handler(frame);
        return true;
    }

    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override
    {
        const Row* row = findRow(id);
        if (!row)
            return false;
        // A known id counts as handled even when it is disabled; only a foreign id returns false.
        state.enabled = isEnabled(*row);
        return true;
    }

    CMainFrame& frame;

private:
    // A null handler disables the row before its rule is looked at, so onCommand() never calls
    // through a null pointer.
    bool isEnabled(const Row& row) const
    {
        if (!row.handler)
            return false;
        return row.enabling == Enabling::ALWAYS || frame.getViewMode() == CMainFrame::THUMBNAILS_VIEW_MODE;
    }
};

// Owns the single installed target; null while nothing is installed.
std::unique_ptr<ToolTarget>& installed()
{
    static std::unique_ptr<ToolTarget> commands;
    return commands;
}

// The target and the four callbacks are installed together, so a missing target means there is
// nothing to clear.
void uninstall()
{
    auto& commands = installed();
    if (!commands)
        return;
    // Deregistered before it is destroyed; otherwise the frame would keep a dangling pointer to
    // it.
    commands->frame.removeCommandTarget(commands.get());
    commands.reset();
    CChooseAlbumsPage::setCurrentAlbumSource(nullptr);
    Data::ImageRestorer::setCurrentSectionSource(nullptr);
    UI::BackupReminder::installBackupCommand(nullptr);
    UI::BackupReminder::installCounter(nullptr);
}

} // namespace

void install(CMainFrame* frame)
{
    // Clearing first makes a repeated install replace the earlier target instead of adding a
    // second one.
    uninstall();
    if (!frame)
        return;
    installed() = std::make_unique<ToolTarget>(*frame);
    frame->addCommandTarget(installed().get());
    UI::BackupReminder::installBackupCommand([frame] { runBackupOfEveryAlbum(*frame); });
    UI::BackupReminder::installCounter([] { return int64_t(getDatabaseSummaryCounts()); });

    // The album page offers the album shown on the album page; the file
    // browser and the search results show none.
    CChooseAlbumsPage::setCurrentAlbumSource([frame]() -> int32_t {
        // INVALID_ID stands for no current album: the albums pane is hidden or there is no main
        // controller.
        if (!frame->isPaneVisible(CMainFrame::ID_VIEW_ALBUMS) || !frame->mainController())
            return Data::INVALID_ID;
        return frame->mainController()->getCurSection();
    });
    // The restorer may run on a worker; the window's state is read on the
    // user-interface thread only.
    Data::ImageRestorer::setCurrentSectionSource([frame]() -> int32_t {
        // The thread test comes first, so on a worker the condition is settled before
        // mainController() is touched, and the answer is INVALID_ID.
        if (QThread::currentThread() != frame->thread() || !frame->mainController())
            return Data::INVALID_ID;
        return frame->mainController()->getCurSection();
    });
}

} // namespace ToolCommands
