/*
 * Puts the toolbar, the tag bar and the results panel together in one pane and passes commands,
 * focus and status queries on to the panel. A new search arrives through setSearchInfo;
 * updateInfoBar turns its mode and tags into the bar's text and sets infoBarShown, and
 * layoutChildren reads that flag to place the panel. Tag notices go back through updateInfoBar, so
 * the names are read afresh. The flag observingTags pairs each registration with one removal,
 * whether prepareClose or the destructor comes first.
 */
#include "UI/Views/SearchResultsView.h"

#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Images/ImageResources.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/InfoBar.h"
#include "UI/Views/SearchResultsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QResizeEvent>

namespace {

constexpr uint32_t ID_SEARCH_RESULTS_VIEW_HELP = 57670;

const std::vector<uint32_t> TOOLBAR_BUTTONS = {
    SearchResultsPanel::ID_SORT,          0, SearchResultsPanel::ID_SHOW_IN_ALBUM, SearchResultsPanel::ID_DELETE_IMAGE_TB,
    0, SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM,
};

// Command and its picture.
const std::pair<uint32_t, int> PICTURES[] = {
    {SearchResultsPanel::ID_SORT, 113},
    {SearchResultsPanel::ID_DELETE_IMAGE_TB, 550},
    {SearchResultsPanel::ID_SHOW_IN_ALBUM, 3012},
    {SearchResultsPanel::ID_SAVE_AS_NEW_ALBUM, 3013},
};

using ::Utils::UI::text;

// The name of a filter mode: the part of its string after the line break.
tstring filterModeName(int mode)
{
    // The clamp keeps the string ID within the three mode names: mode 2 gives 5533 + 2 = 5535, and
    // so does mode 7, while -1 gives 5533.
    const tstring full = Utils::StringTable::get(SearchResultsView::IDS_FILTER_MODE_FIRST + uint32_t(std::clamp(mode, 0, 2)));
    const size_t lineBreak = full.find(L'\n');
    return lineBreak == tstring::npos ? full : full.substr(lineBreak + 1);
}

} // namespace

SearchResultsView::SearchResultsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchResultsView"));
    setFocusPolicy(Qt::StrongFocus);
    tagsPicture = ImageResources::load(PICTURE_TAGS);
    SL_ASSERT_MSG(!tagsPicture.isNull(), L"tagsBitmap != NULL");
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(PICTURES, true);

    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool created = toolBar->create(this, TOOLBAR_ID, TOOLBAR_BUTTONS, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(created, L"Error creating toolbar");
    Utils::UI::CToolBarEx* bar = toolBar->toolBar();
    bar->setButtonText(SearchResultsPanel::ID_SORT, text(IDS_SORT));
    bar->setAutoSize();

    infoBar = new Utils::UI::InfoBar(this);
    infoBar->setObjectName(QStringLiteral("SearchInfoBar"));
    infoBar->addLinkButton(ID_CLEAR_TAGS, text(ID_CLEAR_TAGS));
    infoBar->setImage(tagsPicture);
    infoBar->hide();

    // The view is passed twice, as the host panel and as the Qt parent that owns the widget. The
    // panel must exist before the next two calls, which hand it to the Sort menu and make it the
    // focus proxy.
    panel = new SearchResultsPanel(this, this);
    toolBar->setDropDownMenu(SearchResultsPanel::ID_SORT, MENU_SORT, panel);
    setFocusProxy(panel);

    // Without a data connection the view is still built, but follows no tags.
    if (Data::DataManager::getConnection()) {
        Data::theTagsManager.addObserver(this);
        observingTags = true;
    }
}

SearchResultsView::~SearchResultsView()
{
    if (observingTags)
        Data::theTagsManager.removeObserver(this);
}

void SearchResultsView::setSearchInfo(int mode, const std::set<int32_t>& tags)
{
    filterMode = mode;
    tagIDs = tags;
    // The children are placed again only when the bar appears or disappears. Going from no tags to
    // {5} needs a new layout; going from {5} to {7} leaves infoBarShown true, and a repaint is
    // enough.
    const bool wasShown = infoBarShown;
    updateInfoBar();
    if (wasShown == infoBarShown)
        update();
    else
        layoutChildren();
}

// Hides the bar itself but leaves showing it to layoutChildren, which first gives it its place.
void SearchResultsView::updateInfoBar()
{
    infoBarShown = !tagIDs.empty();
    if (!infoBarShown) {
        infoBar->hide();
        return;
    }
    Data::IDSet ids;
    for (int32_t id : tagIDs)
        ids.addID(id);
    tstring names;
    if (Data::DataManager::getConnection())
        Data::theTagsManager.getTagNamesText(ids, names);
    const tstring title = Utils::formatted(Utils::StringTable::get(IDS_TAGS_TITLE), filterModeName(filterMode));
    infoBar->setStrings({{title, names + L"."}});
    infoBar->update();
}

void SearchResultsView::layoutChildren()
{
    // Stacks the children downwards, with top as the running offset. With a toolbar of 26 and a
    // bar of 20 in a view 300 high, the panel starts at 46 and gets 254. The std::max keeps its
    // height from going negative when the view is lower than the bars.
    int top = toolBar->recalcLayout(0, 0);
    if (infoBarShown) {
        top += infoBar->layout(0, top);
        infoBar->show();
    } else {
        infoBar->hide();
    }
    panel->setGeometry(0, top, width(), std::max(0, height() - top));
}

void SearchResultsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SearchResultsView::focusInEvent(QFocusEvent*)
{
    panel->setFocus();
}

void SearchResultsView::focusPanel()
{
    panel->setFocus();
}

void SearchResultsView::prepareClose()
{
    // Clearing the flag keeps the destructor from removing the observer a second time.
    if (observingTags) {
        Data::theTagsManager.removeObserver(this);
        observingTags = false;
    }
    panel->cancelInplaceEdit();
}

bool SearchResultsView::onCommand(uint32_t id)
{
    SL_ASSERT_MSG(panel != NULL, L"panel != NULL");
    if (panel->onCommand(id))
        return true;
    // Help is answered here only while the panel has the focus; otherwise the command is reported
    // as not handled.
    if (id == ID_SEARCH_RESULTS_VIEW_HELP && panel->hasFocus()) {
        HelpManager::getInstance().showHelp(HELP_CONTEXT);
        return true;
    }
    return false;
}

bool SearchResultsView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    return panel->onUpdateCommand(id, state);
}

void SearchResultsView::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    panel->getStatusInfo(itemCount, selectedCount, info);
}

void SearchResultsView::onTagChanged(int32_t)
{
    // The tag's ID is ignored, so a change to any tag rebuilds the text. A hidden bar can be left
    // alone, since setSearchInfo rebuilds it before it is shown.
    if (infoBarShown)
        updateInfoBar();
}

void SearchResultsView::onTagMoved(int32_t, int32_t, int32_t, int32_t)
{
    if (infoBarShown)
        updateInfoBar();
}
