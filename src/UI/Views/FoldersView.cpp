/*
 * Shows the folder tree as a pane, tells the observer which folder is chosen and runs the folder
 * commands. Changes of the tree's current row, refreshed roots and setCurrentFolder all meet in
 * onCurrentChanged, which passes the folder to report. That keeps it in `current`, which import,
 * new folder and delete then work on. The tree carries out the folder operations itself and comes
 * back through callbacks set in the constructor whenever it needs an answer or has an error to
 * show.
 */
#include "UI/Views/FoldersView.h"

#include "Commands/CommandsManager.h"
#include "Commands/ImportFilesCmd.h"
#include "Commands/WaitCursor.h"
#include "Data/DataManager.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/PathFolder.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Views/FolderTreeModel.h"
#include "UI/Views/MessageTexts.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QResizeEvent>

#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t IDS_FILES = 187;
constexpr uint32_t IDS_DELETE_FOR_GOOD = 10981;
constexpr uint32_t IDS_REPLACE_FILE = 10994;
constexpr uint32_t IDS_FOLDER_LEFT = 10995;
constexpr uint32_t IDS_TRASH_EMPTY_FOLDER = 14157;
constexpr uint32_t IDS_TRASH_FOLDER_AND_FILE = 14158;
constexpr uint32_t IDS_TRASH_FOLDER_AND_FILES = 14159;
constexpr uint32_t IDS_CONFIRM_FOLDER_DELETE = 14160;
constexpr uint32_t IDS_DISC_COPIES_IN_FOLDER = 14167;
constexpr uint32_t IDS_BACKUP_COPY_CAPTION = 14164;
constexpr uint32_t IDS_BACKUP_COPIES_LEAVE = 14168;
constexpr uint32_t IDS_CONFIRM_FILE_REPLACE = 14313;

// Command and its picture.
const std::pair<uint32_t, int> PICTURES[] = {
    {FoldersView::ID_DELETE, 554},
    {FoldersView::ID_REFRESH, 556},
    {FoldersView::ID_IMPORT, 7920},
};

} // namespace

FoldersView::FoldersView() : tree(new CShellFolderTree(this))
{
    setObjectName(QStringLiteral("FoldersView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    tree->setFrameShape(QFrame::NoFrame);
    createCaption(this, QString::fromStdWString(Utils::StringTable::load(IDS_FILES)), true, true, QColor(Qt::white));
    // Focus given to the pane lands in the tree, so the keys work there at once.
    setFocusProxy(tree);
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(PICTURES, true);
    tree->setFolderOperations(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, &FoldersView::showContextMenu);
    // These callbacks capture at most this pane, which is also the tree's parent. Each question
    // runs its dialog to the end and returns the answer directly, so the tree's operation waits
    // meanwhile.
    tree->reportError = [this](const tstring& text) { showError(text); };
    tree->confirmDelete = [](const fs::path& folder, uint64_t fileCount, size_t discCopies, const tstring& discName) {
        const tstring name = Utils::pathToText(folder);
        // The wording follows the number of files: 0 takes the empty folder text, 1 the single
        // file text, 5 the plural one. All three are given the same arguments, so a text must use
        // the name first and the count second.
        const uint32_t question = fileCount == 0   ? IDS_TRASH_EMPTY_FOLDER
                                  : fileCount == 1 ? IDS_TRASH_FOLDER_AND_FILE
                                                   : IDS_TRASH_FOLDER_AND_FILES;
        tstring text = Utils::formatted(Utils::StringTable::get(question), name.c_str(), (unsigned long long)fileCount);
        // Copies on discs add a sentence to the same question and turn its icon into a warning,
        // rather than asking a second time.
        if (discCopies > 0)
            text += Utils::formatted(Utils::StringTable::get(IDS_DISC_COPIES_IN_FOLDER), int(discCopies),
                                     discName.c_str());
        Utils::UI::ErrorDialogRequest request(text, IDS_CONFIRM_FOLDER_DELETE,
                                              discCopies > 0 ? Utils::UI::MessageIcon::Exclamation
                                                             : Utils::UI::MessageIcon::Question);
        request.addButton(UI::Views::IDS_YES);
        request.addButton(UI::Views::IDS_NO);
        // No is the default, so a hasty Enter deletes nothing. Any result other than Yes counts as
        // a refusal.
        request.setDefaultButton(UI::Views::IDS_NO);
        return Utils::UI::MessageBoxService::run(request) == UI::Views::IDS_YES;
    };
    tree->confirmDiscCopiesLeave = [](size_t discCopies, const tstring& discName) {
        Utils::UI::ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(IDS_BACKUP_COPIES_LEAVE),
                                                               int(discCopies), discName.c_str()),
                                              IDS_BACKUP_COPY_CAPTION, Utils::UI::MessageIcon::Exclamation);
        request.addButton(UI::Views::IDS_YES);
        request.addButton(UI::Views::IDS_NO);
        request.setDefaultButton(UI::Views::IDS_NO);
        return Utils::UI::MessageBoxService::run(request) == UI::Views::IDS_YES;
    };
    tree->confirmPermanentDelete = [](const fs::path& folder) {
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(IDS_DELETE_FOR_GOOD), Utils::pathToText(folder).c_str()),
            UI::Views::IDS_ERROR, Utils::UI::MessageIcon::Question);
        request.addButton(UI::Views::IDS_YES);
        request.addButton(UI::Views::IDS_NO);
        request.setDefaultButton(UI::Views::IDS_NO);
        return Utils::UI::MessageBoxService::run(request) == UI::Views::IDS_YES;
    };
    tree->confirmReplace = [](const fs::path& existing, bool isFolder) {
        const tstring name = Utils::pathToText(existing.filename());
        // A folder that exists is never answered with Replace: the user can only leave it and go
        // on, or stop the whole operation.
        if (isFolder) {
            Utils::UI::ErrorDialogRequest request(
                Utils::formatted(Utils::StringTable::get(IDS_FOLDER_LEFT), name.c_str()), UI::Views::IDS_PRODUCT_NAME,
                Utils::UI::MessageIcon::Information);
            request.addButton(UI::Views::IDS_OK);
            request.addButton(UI::Views::IDS_CANCEL);
            return Utils::UI::MessageBoxService::run(request) == UI::Views::IDS_OK
                       ? CShellFolderTree::ReplaceAnswer::Skip
                       : CShellFolderTree::ReplaceAnswer::Stop;
        }
        Utils::UI::ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(IDS_REPLACE_FILE), name.c_str()),
                                              IDS_CONFIRM_FILE_REPLACE, Utils::UI::MessageIcon::Question);
        request.addButton(UI::Views::IDS_YES);
        request.addButton(UI::Views::IDS_NO);
        request.addButton(UI::Views::IDS_CANCEL);
        request.setDefaultButton(UI::Views::IDS_NO);
        // No leaves this one file and goes on with the rest. Cancel, or any other result, ends the
        // operation.
        switch (Utils::UI::MessageBoxService::run(request)) {
        case UI::Views::IDS_YES:
            return CShellFolderTree::ReplaceAnswer::Replace;
        case UI::Views::IDS_NO:
            return CShellFolderTree::ReplaceAnswer::Skip;
        default:
            return CShellFolderTree::ReplaceAnswer::Stop;
        }
    };
    // The selection model belongs to the model the tree has now. Qt makes a new one when a view is
    // given another model, and this connection would have to be made again.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &FoldersView::onCurrentChanged);
    // A refresh can take the chosen row away, so the choice is looked at again afterwards.
    connect(tree, &CShellFolderTree::rootsRefreshed, this, &FoldersView::onCurrentChanged);
    auto* refreshAction = new QAction(this);
    refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works only while the focus is in this pane or a child of it, which leaves the key free
    // for other panes. The action has to be added to the widget for the shortcut to work.
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshAction, &QAction::triggered, this, &FoldersView::refresh);
    addAction(refreshAction);
}

// The observer is told while this class's own part of the object still exists; in the base
// destructors the pointer would no longer be a FoldersView.
FoldersView::~FoldersView()
{
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

// Selects the folder or, failing that, the nearest one above it that exists and that the tree can
// show. With /home/a/b gone, /home/a is tried, then /home, then "/". An empty path gives false and
// leaves the choice alone.
bool FoldersView::setCurrentFolder(const fs::path& folder)
{
    std::error_code ec;
    for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
        if (fs::is_directory(up, ec) && tree->selectPath(up)) {
            // Called directly because Qt sends no currentChanged when the row was current already.
            // If the signal did come, report drops the repeat.
            onCurrentChanged();
            return true;
        }
        // The parent of "/" is "/" itself, so without this check the loop would never end. A
        // relative path ends by becoming empty instead.
        if (up == up.parent_path())
            break;
    }
    return false;
}

void FoldersView::refresh()
{
    tree->refreshRoots();
}

void FoldersView::onCurrentChanged()
{
    const QModelIndex index = tree->currentIndex();
    fs::path folder = tree->getSelectedPath();
    if (!index.isValid() && !current.empty()) {
        // The chosen folder went (its volume unmounted, or removed): the
        // nearest folder above it that remains, or none.
        const fs::path lost = current;
        // Must be cleared before setCurrentFolder, which calls this method again: with `current`
        // empty the inner call cannot enter this branch and start another search. The lost path is
        // copied first for the same reason.
        current.clear();
        if (setCurrentFolder(lost.parent_path()))
            return;
        folder.clear();
    }
    report(folder);
}

void FoldersView::report(const fs::path& folder)
{
    // `current` starts out empty, so the flag is needed to let a first report of "no folder"
    // through. After that, a folder equal to the last one is not told again.
    if (reported && folder == current)
        return;
    reported = true;
    // Stored before the observer is called, so that an observer that comes back into the pane
    // finds the new folder.
    current = folder;
    if (viewObserver)
        viewObserver->folderSelected(this, folder, !folder.empty());
}

void FoldersView::focusPanel()
{
    tree->setFocus(Qt::OtherFocusReason);
}

void FoldersView::setCaptionState(int state)
{
    // The base goes first, so that the button state set below is the one that stays.
    UIPanel::setCaptionState(state);
    // The folders pane keeps a working close button in every state.
    if (getCaption())
        getCaption()->setButtonState(Utils::UI::CCaptionBar::BUTTON_CLOSE, 0);
}

void FoldersView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = getCaption() ? getCaption()->recalcLayout() : 0;
    // The tree gets what the caption leaves: in a pane 300 high with a caption of 24 it starts at
    // 24 and is 276 high. A pane lower than its caption gives height 0, not a negative one.
    tree->setGeometry(0, top, width(), std::max(0, height() - top));
}

void FoldersView::showContextMenu(const QPoint& point)
{
    const QModelIndex index = tree->indexAt(point);
    // The menu's commands work on the current folder, so the row under the pointer becomes current
    // first. A click beside the rows keeps the earlier choice.
    if (index.isValid())
        tree->setCurrentIndex(index);
    // The pane is the menu's parent, but the unique_ptr deletes the menu on return; otherwise each
    // click would leave one more child until the pane goes.
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(MENU_FOLDER, 0, nullptr, this));
    SL_ASSERT_MSG(menu != nullptr, L"ok");
    menu->exec(tree->viewport()->mapToGlobal(point));
}

// True means the id belongs to this pane, even when runCommand then finds nothing to do.
bool FoldersView::onCommand(uint32_t id)
{
    switch (id) {
    case ID_REFRESH:
    case ID_IMPORT:
    case ID_NEW_FOLDER:
    case ID_DELETE:
    case ID_RENAME:
        runCommand(id);
        return true;
    case ViewCommands::ID_HELP:
        HelpManager::getInstance().showHelp(HELP_CONTEXT);
        return true;
    default:
        return false;
    }
}

// Writes the state only for ids the pane knows. Import and new folder need just a chosen folder,
// so they work on a top entry too; delete and rename also need a row with a parent.
bool FoldersView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    // Top entries (home, volumes, "/") are neither deleted nor renamed here.
    const bool inside = tree->currentIndex().isValid() && tree->currentIndex().parent().isValid();
    switch (id) {
    case ID_REFRESH:
    case ViewCommands::ID_HELP:
        state.enabled = true;
        return true;
    case ID_IMPORT:
    case ID_NEW_FOLDER:
        state.enabled = !current.empty();
        return true;
    case ID_DELETE:
    case ID_RENAME:
        state.enabled = inside;
        return true;
    default:
        return false;
    }
}

// Checks its conditions again in each case, because onCommand passes the id on without asking
// onUpdateCommand.
void FoldersView::runCommand(uint32_t id)
{
    tstring error;
    switch (id) {
    case ID_REFRESH:
        refresh();
        break;
    case ID_NEW_FOLDER:
        if (!current.empty() && tree->createNewFolder(current, error).empty())
            showError(error);
        break;
    case ID_DELETE: {
        // Top entries (home, volumes, "/") are not deleted from here.
        if (current.empty() || !tree->currentIndex().parent().isValid())
            break;
        // A copy, because deleting moves the tree's current row, and onCurrentChanged then
        // overwrites `current` while the deletion may still be using the path.
        const fs::path folder = current;
        // A failure without a text is passed over silently; only one that brings a message is
        // shown.
        if (!tree->deleteFolder(folder, error) && !error.empty())
            showError(error);
        break;
    }
    case ID_IMPORT: {
        // The folder and its subfolders are catalogued into the albums.
        if (current.empty())
            break;
        auto options = std::make_shared<Import::ImportOptions>();
        options->importType = Import::ImportOptions::CATALOG_FOLDERS;
        options->load();
        // Added after load(), so that loading the settings cannot undo the choice of folder.
        options->chooseFolders.folders.selectFolder(PathFolder(current));
        // Lives to the end of this block, so it covers both the import and the showing of its
        // result.
        Commands::WaitCursor wait;
        auto command = std::make_shared<Commands::ImportFilesCmd>(
            false, Data::theDataManager.getRootSectionID(), Data::CATEG_USED, Data::DataManager::POSITION_UNSPECIFIED,
            std::shared_ptr<const Import::ImportOptions>(options), false);
        // The result is asked of the last undo command, so no other command may be executed
        // between these two calls. Without a main controller the import still runs, but no result
        // is shown.
        if (Commands::theCommandsManager.execute(command) && Commands::Command::getMainController())
            Commands::theCommandsManager.getLastUndoCmd()->showResult(true);
        break;
    }
    case ID_RENAME:
        // This only opens the editor in the row; the new name arrives later, when the user ends
        // the edit.
        if (tree->currentIndex().isValid() && tree->currentIndex().parent().isValid())
            tree->edit(tree->currentIndex());
        break;
    default:
        break;
    }
}

// Also serves as the tree's reportError, so errors from its own operations look the same as those
// from the commands here.
void FoldersView::showError(const tstring& text)
{
    Utils::UI::ErrorDialogRequest request(text, UI::Views::IDS_ERROR, Utils::UI::MessageIcon::Stop);
    request.addButton(UI::Views::IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}
