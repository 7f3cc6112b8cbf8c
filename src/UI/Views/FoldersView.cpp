#include "UI/Views/FoldersView.h"

#include "UI/Utils/CCaptionBar.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/StringTable.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QResizeEvent>

#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t IDS_FOLDERS = 10914;
}

FoldersView::FoldersView() : tree(new CShellFolderTree(this))
{
    setObjectName(QStringLiteral("FoldersView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    tree->setFrameShape(QFrame::NoFrame);
    createCaption(this, QString::fromStdWString(Utils::StringTable::load(IDS_FOLDERS)), true, true, QColor(Qt::white));
    setFocusProxy(tree);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &FoldersView::onCurrentChanged);
    connect(tree, &CShellFolderTree::rootsRefreshed, this, &FoldersView::onCurrentChanged);
    auto* refreshAction = new QAction(this);
    refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshAction, &QAction::triggered, this, &FoldersView::refresh);
    addAction(refreshAction);
}

FoldersView::~FoldersView()
{
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

bool FoldersView::setCurrentFolder(const fs::path& folder)
{
    std::error_code ec;
    for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
        if (fs::is_directory(up, ec) && tree->selectPath(up)) {
            onCurrentChanged();
            return true;
        }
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
        current.clear();
        if (setCurrentFolder(lost.parent_path()))
            return;
        folder.clear();
    }
    report(folder);
}

void FoldersView::report(const fs::path& folder)
{
    if (reported && folder == current)
        return;
    reported = true;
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
    UIPanel::setCaptionState(state);
    // The folders pane keeps a working close button in every state.
    if (getCaption())
        getCaption()->setButtonState(Utils::UI::CCaptionBar::BUTTON_CLOSE, 0);
}

void FoldersView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = getCaption() ? getCaption()->recalcLayout() : 0;
    tree->setGeometry(0, top, width(), std::max(0, height() - top));
}
