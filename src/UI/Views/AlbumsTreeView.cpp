/*
 * Places the albums tree below a caption bar and links both to the rest of the window. A selection
 * made in the tree is passed to the view's observer if one is set, the help command opens the
 * pane's own page, and a resize gives the tree the height the caption leaves.
 */
#include "UI/Views/AlbumsTreeView.h"

#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace {
constexpr uint32_t IDS_ALBUMS = 186;
}

AlbumsTreeView::AlbumsTreeView() : ctrl(new AlbumsTreeCtrl(this, false, false))
{
    setObjectName(QStringLiteral("AlbumsTreeView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    const bool ok = ctrl->create(this, CONTROL_ID) &&
                    createCaption(this, QString::fromStdWString(Utils::StringTable::load(IDS_ALBUMS)), true,
                                  true) != nullptr;
    SL_ASSERT(ok);
    setFocusProxy(ctrl);
}

AlbumsTreeView::~AlbumsTreeView()
{
    // The observer is not owned and is called while the view is being destroyed, so it must
    // outlive the view or be cleared first.
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

void AlbumsTreeView::selectionChanged(int32_t sectionID)
{
    if (viewObserver)
        viewObserver->sectionSelected(this, sectionID);
}

void AlbumsTreeView::focusPanel()
{
    ctrl->getTree()->setFocus(Qt::OtherFocusReason);
}

bool AlbumsTreeView::onCommand(uint32_t id)
{
    if (id != ViewCommands::ID_HELP)
        return false;
    HelpManager::getInstance().showHelp(HELP_CONTEXT);
    return true;
}

bool AlbumsTreeView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (id != ViewCommands::ID_HELP)
        return false;
    state.enabled = true;
    return true;
}

void AlbumsTreeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = getCaption() ? getCaption()->recalcLayout() : 0;
    // A view lower than its caption gives the tree height 0, not a negative one.
    ctrl->setGeometry(0, top, width(), std::max(0, height() - top));
}
