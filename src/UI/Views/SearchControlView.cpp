/*
 * Stacks a caption, a toolbar with two text buttons and the search form into one pane, and gives
 * the form whatever height is left. The constructor creates all three children, and commands,
 * focus, closing and resizing then use the form or the toolbar without creating them on demand. A
 * command goes to the form first; help is answered here only when the form has declined it.
 * Closing moves the form's values into the shared search options before these are saved.
 */
#include "UI/Views/SearchControlView.h"

#include "Data/SearchOptions.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/SearchControlPanel.h"
#include "UI/Views/ViewCommands.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

namespace {

constexpr uint32_t IDS_SEARCH_CAPTION = 10300;

// The part of a command's string after its first line break.
QString buttonText(uint32_t id)
{
    // Section 1 is the text between the first and second line breaks: "Find photos\nSearch" gives
    // "Search". A string with no line break gives an empty text.
    return QString::fromStdWString(Utils::StringTable::load(id)).section(QLatin1Char('\n'), 1, 1);
}

} // namespace

SearchControlView::SearchControlView()
{
    setObjectName(QStringLiteral("SearchControlView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    const bool captionOk = createCaption(this, QString::fromStdWString(Utils::StringTable::load(IDS_SEARCH_CAPTION)),
                                         true, true) != nullptr;
    SL_ASSERT_MSG(captionOk, L"Error creating caption");
    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool toolBarOk = toolBar->create(this, TOOLBAR_ID, TOOLBAR_RESOURCE, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(toolBarOk, L"Error creating toolbar");
    for (uint32_t id : {SearchControlPanel::ID_SEARCH, SearchControlPanel::ID_CLEAR})
        toolBar->toolBar()->setButtonText(id, buttonText(id));
    // The sizes are worked out after both texts are set, so that they can take the texts into
    // account.
    toolBar->toolBar()->setAutoSize();
    toolBar->updateButtonSizes();
    panel = new SearchControlPanel;
    const bool panelOk = panel->create(this, PANEL_ID);
    SL_ASSERT_MSG(panelOk, L"Can't create SearchControlPanel");
    setFocusProxy(panel);
}

SearchControlView::~SearchControlView() = default;

void SearchControlView::focusPanel()
{
    panel->setFocus(Qt::OtherFocusReason);
}

void SearchControlView::prepareClose()
{
    panel->unregister();
    // Only after this call does the options record hold what the form shows; saving first would
    // lose the last edits.
    panel->readForm();
    Options::theSearchOptions.save();
}

bool SearchControlView::onCommand(uint32_t id)
{
    SL_ASSERT(panel != NULL);
    if (panel->onCommand(id))
        return true;
    if (id != ViewCommands::ID_HELP)
        return false;
    HelpManager::getInstance().showHelp(HELP_CONTEXT);
    return true;
}

bool SearchControlView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    SL_ASSERT(panel != NULL);
    if (panel->onUpdateCommand(id, state))
        return true;
    if (id != ViewCommands::ID_HELP)
        return false;
    state.enabled = true;
    return true;
}

void SearchControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each bar's height pushes the next child down. With a caption of 20 and a toolbar of 26 in a
    // pane 300 high, the form starts at 46 and gets 254. In a pane only 30 high it gets 0, not a
    // negative height.
    int top = getCaption() ? getCaption()->recalcLayout() : 0;
    top += toolBar->recalcLayout(0, top);
    panel->setGeometry(0, top, width(), std::max(0, height() - top));
}
