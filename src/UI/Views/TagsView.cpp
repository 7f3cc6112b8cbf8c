/*
 * Builds a pane from a caption bar with a tag tree beneath it and refits both whenever the pane is
 * resized. Focus given to the pane is passed on to the tree control. Help is the one command
 * answered here; for other ids both command methods return false.
 */
#include "UI/Views/TagsView.h"

#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace {
constexpr uint32_t IDS_TAGS = 5520;
}

TagsView::TagsView() : ctrl(new TagsCtrl(nullptr))
{
    setObjectName(QStringLiteral("TagsView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    ctrl->create(this, CONTROL_ID);
    const bool ok =
        createCaption(this, QString::fromStdWString(Utils::StringTable::load(IDS_TAGS)), true, false) != nullptr;
    SL_ASSERT_MSG(ok, L"Error creating caption");
    setFocusProxy(ctrl);
}

TagsView::~TagsView()
{
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

void TagsView::focusPanel()
{
    ctrl->getTree()->setFocus(Qt::OtherFocusReason);
}

bool TagsView::onCommand(uint32_t id)
{
    if (id != ViewCommands::ID_HELP)
        return false;
    HelpManager::getInstance().showHelp(HELP_CONTEXT);
    return true;
}

bool TagsView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (id != ViewCommands::ID_HELP)
        return false;
    state.enabled = true;
    return true;
}

void TagsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = getCaption() ? getCaption()->recalcLayout() : 0;
    // The caption is laid out first because its height gives the tree's top. In a pane 20 high
    // under a caption of 24, the tree gets height 0, not -4.
    ctrl->setGeometry(0, top, width(), std::max(0, height() - top));
}
