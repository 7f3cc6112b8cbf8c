/*
 * Builds the Files pane, which places a toolbar and a location box above the panel that lists a
 * folder's image files. showFolder passes a folder down to the box and the panel, while typed
 * paths and opened files travel up to the observer, which decides what is shown. Commands and
 * their update queries take the same path through the children, so the state shown for a command
 * comes from the part that would run it. The observer may be null, and each use checks for that.
 */
#include "UI/Views/FilesView.h"

#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QResizeEvent>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_FILES_VIEW_SORT_BUTTON = 715;

// Command and its picture.
const std::pair<uint32_t, int> PICTURES[] = {
    {FolderImagesPanel::ID_SORT_FILES, 113},
    {FolderImagesPanel::ID_DELETE_FILE_TB, 554},
    {FolderImagesPanel::ID_REFRESH_TB, 556},
    {FolderImagesPanel::ID_SHOW_IN_ALBUM, 3012},
};

} // namespace

FilesView::FilesView() : location(new Utils::UI::CLocationCtrl(this)), panel(new FolderImagesPanel(this))
{
    setObjectName(QStringLiteral("FilesView"));
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(PICTURES, true);
    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool created = toolBar->create(this, TOOLBAR_ID, TOOLBAR, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(created, L"Error creating toolbar");
    toolBar->toolBar()->setButtonText(FolderImagesPanel::ID_SORT_FILES,
                                      QString::fromStdWString(Utils::StringTable::get(IDS_FILES_VIEW_SORT_BUTTON)));
    // The Sort button got its text after the toolbar was created, so the sizes are worked out
    // again.
    toolBar->toolBar()->setAutoSize();
    toolBar->setDropDownMenu(FolderImagesPanel::ID_SORT_FILES, FolderImagesPanel::MENU_SORT, panel);
    toolBar->updateButtonSizes();
    location->setNotifyOnEnter(true);
    // Focus given to the pane as a whole lands in the files panel.
    setFocusProxy(panel);
    connect(location, &Utils::UI::CLocationCtrl::locationEntered, this, &FilesView::onLocationEntered);
    // The file list is fetched at the moment of opening, so the index matches the order the panel
    // shows then.
    connect(panel, &FolderImagesPanel::openFileRequested, this, [this](int index) {
        if (viewObserver)
            viewObserver->openFiles(this, panel->getFiles(), index);
    });
}

FilesView::~FilesView()
{
    // The observer is called from the destructor, so it must outlive the view or be taken off with
    // setObserver(nullptr) first.
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

void FilesView::showFolder(const fs::path& newFolder, bool listable)
{
    folder = newFolder;
    QIcon icon;
    if (!folder.empty()) {
        static QFileIconProvider provider;
        icon = provider.icon(QFileInfo(QString::fromStdString(folder.string())));
        if (icon.isNull())
            icon = QIcon::fromTheme(QStringLiteral("folder"));
    }
    // The path whole: no cut.
    location->setLocation(folder.empty() ? tstring() : Utils::pathToText(folder), icon);
    // For an entry that cannot be listed, the box still shows its path while the panel gets an
    // empty path and clears itself.
    panel->setFolder(listable ? folder : fs::path());
}

void FilesView::onLocationEntered()
{
    const tstring typed = location->getLocation();
    // No observer, an empty box and a refused folder all count as not shown, and the focus then
    // returns to the box so that the text can be corrected.
    const bool shown = viewObserver && !typed.empty()
                       && viewObserver->folderRequested(this, Utils::pathFromText(typed));
    if (shown)
        panel->setFocus(Qt::OtherFocusReason);
    else
        location->setFocus(Qt::OtherFocusReason);
}

void FilesView::focusPanel()
{
    panel->setFocus(Qt::OtherFocusReason);
}

void FilesView::prepareClose()
{
    panel->cancelInplaceEdit();
}

void FilesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The toolbar is measured first because the location box is laid out from its height. With a
    // toolbar of 24, a box of 22 and a view 300 high, the panel starts at 46 and gets 254. In a
    // view lower than 46 its height is held at 0.
    const int toolBarHeight = toolBar->recalcLayout(0, 0);
    const int top = toolBarHeight + location->layout(toolBarHeight);
    panel->setGeometry(0, top, width(), std::max(0, height() - top));
}

bool FilesView::onCommand(uint32_t id)
{
    if (location->hasFocus() && location->onCommand(id))
        return true;
    if (panel->onCommand(id))
        return true;
    if (id != ViewCommands::ID_HELP)
        return false;
    HelpManager::getInstance().showHelp(HELP_CONTEXT);
    return true;
}

bool FilesView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    // Keeps the order of onCommand; a different order could enable a command that another part
    // then receives.
    if (location->hasFocus() && location->onUpdateCommand(id, state))
        return true;
    if (panel->onUpdateCommand(id, state))
        return true;
    if (id != ViewCommands::ID_HELP)
        return false;
    state.enabled = true;
    return true;
}

void FilesView::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    panel->getStatusInfo(itemCount, selectedCount, info);
}
