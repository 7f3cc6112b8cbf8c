/*
 * Wraps an AlbumContentsPanel in each of two panes, lays it out under a toolbar or a caption bar,
 * and passes focus, commands and status queries on to it. A command goes to the panel first, and
 * one that it refuses is then tried as the help command. The frame's Edit Image id is translated
 * to the panel's own id both when it is run and when its state is asked, under the same test, so
 * that the two agree. The album page also keeps the picture of its Shoebox button in step with the
 * shown section's CATEG_NOT_USED list.
 */
#include "UI/Views/AlbumContentsView.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QEvent>
#include <QResizeEvent>

namespace {

constexpr uint32_t ID_HELP = 57670;
constexpr uint32_t IDS_SHOEBOX_BUTTON = 675;
constexpr uint32_t IDS_SIZE_BUTTON = 671;
constexpr uint32_t IDS_SORT_BUTTON = 715;
constexpr uint32_t IDS_NOTE_BUTTON = 677;

// Each nonzero id here has a pair in PICTURES, and four of them get a caption in the constructor,
// so a change to the buttons touches all three places.
const std::vector<uint32_t> TOOLBAR_BUTTONS = {32794, 670, 721, 0, 676, 641, 665, 551, 0, 814, 815};

// Command and its picture.
const std::pair<uint32_t, int> PICTURES[] = {
    {32794, 110}, {670, 671}, {721, 113}, {676, 677}, {641, 640},
    {665, 665},   {551, 550}, {814, 814}, {815, 815},
};

using ::Utils::UI::text;

// Edit Image of the main menu opens the panel's images while the panel has
// the focus and holds any; otherwise it goes on to the main window.
bool takesFrameEditImage(ThumbsPanel* panel)
{
    return panel->isActive() && panel->hasImages();
}

// The panel itself must hold the focus, so that of two panes sharing the help id only the one in
// use answers, with its own context (90 or 220). Otherwise the id is refused and stays free for
// another target.
bool offerHelp(QWidget* panel, uint32_t id, uint32_t context)
{
    if (id != ID_HELP || !panel->hasFocus())
        return false;
    HelpManager::getInstance().showHelp(context);
    return true;
}

} // namespace

// -- AlbumContentsView ---------------------------------------------------------------------

AlbumContentsView::AlbumContentsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AlbumContentsView"));
    setFocusPolicy(Qt::StrongFocus);
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(PICTURES, true);
    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool created = toolBar->create(this, TOOLBAR_ID, TOOLBAR_BUTTONS, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(created, L"Error creating toolbar");
    Utils::UI::CToolBarEx* bar = toolBar->toolBar();
    bar->setButtonText(32794, text(IDS_SHOEBOX_BUTTON));
    bar->setButtonText(ID_SIZE, text(IDS_SIZE_BUTTON));
    bar->setButtonText(ID_SORT, text(IDS_SORT_BUTTON));
    bar->setButtonText(676, text(IDS_NOTE_BUTTON));
    bar->setAutoSize();
    panel = new AlbumContentsPanel(this, Data::CATEG_USED, this);
    // The sort menu is handed the panel, so the panel has to exist before these two lines; the
    // size menu is given none.
    toolBar->setDropDownMenu(ID_SIZE, 173, nullptr);
    toolBar->setDropDownMenu(ID_SORT, 720, panel);
    setFocusProxy(panel);
}

// The icon registry is the one record of the current picture. No member mirrors it, and
// updateShoeboxPicture compares against the same entry.
int AlbumContentsView::getShoeboxPicture() const
{
    return Utils::UI::theIconsManager.getResourceID(ID_VIEW_SHOEBOX, true);
}

void AlbumContentsView::updateShoeboxPicture()
{
    // Runs at each update query of the Shoebox button, so it registers and repaints only on a
    // difference. When the first item enters an empty shoebox, the registry holds 110 and the list
    // asks for 111: 111 is registered and the toolbar repainted, and the next query finds them
    // equal. With no section shown, or one that is not found, the last picture stays.
    Data::SectionCategory categ = Data::CATEG_USED;
    const int32_t sectionID = panel->getShownSection(&categ);
    if (sectionID == Data::INVALID_ID || !toolBar)
        return;
    Data::Section* section = Data::theDataManager.findSection(sectionID);
    if (!section)
        return;
    const int picture = section->getLoadedContents(Data::CATEG_NOT_USED).empty() ? PICTURE_SHOEBOX_EMPTY
                                                                                 : PICTURE_SHOEBOX_FULL;
    if (Utils::UI::theIconsManager.getResourceID(ID_VIEW_SHOEBOX, true) != picture) {
        Utils::UI::theIconsManager.registerCommandBitmaps(ID_VIEW_SHOEBOX, picture, true);
        toolBar->toolBar()->update();
    }
}

void AlbumContentsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The toolbar's height is taken off the top and the panel gets the rest. In a view 20 high
    // with a bar of 26 the difference is -6, which is held at 0.
    const int h = toolBar->recalcLayout(0, 0);
    panel->setGeometry(0, h, width(), std::max(0, height() - h));
}

void AlbumContentsView::focusInEvent(QFocusEvent*)
{
    panel->setFocus();
}

void AlbumContentsView::focusPanel()
{
    panel->setFocus();
}

void AlbumContentsView::prepareClose()
{
    panel->cancelInplaceEdit();
}

bool AlbumContentsView::onCommand(uint32_t id)
{
    SL_ASSERT_MSG(panel != NULL, L"panel != NULL");
    // The frame's id is dealt with before the panel is asked, and a refusal returns at once, so
    // the panel does not receive 32811 itself.
    if (id == ID_EDIT_IMAGE_FRAME) {
        if (!takesFrameEditImage(panel))
            return false;
        return panel->onCommand(ThumbsPanel::ID_EDIT_IMAGE);
    }
    if (panel->onCommand(id))
        return true;
    return offerHelp(panel, id, HELP_CONTEXT);
}

bool AlbumContentsView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    switch (id) {
    case ID_VIEW_SHOEBOX:
        // The picture follows the shoebox; the frame tells whether the
        // pane is shown.
        updateShoeboxPicture();
        return false;
    case ID_SIZE:
    case ID_SORT:
        // The two drop-down buttons stay enabled whatever the panel shows, even an empty section.
        state.enabled = true;
        return true;
    case ID_EDIT_IMAGE_FRAME:
        if (!takesFrameEditImage(panel))
            return false;
        return panel->onUpdateCommand(ThumbsPanel::ID_EDIT_IMAGE, state);
    default:
        return panel->onUpdateCommand(id, state);
    }
}

void AlbumContentsView::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    panel->getStatusInfo(itemCount, selectedCount, info);
}

// -- ShoeboxView ---------------------------------------------------------------------------

ShoeboxView::ShoeboxView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShoeboxView"));
    setFocusPolicy(Qt::StrongFocus);
    panel = new AlbumContentsPanel(this, Data::CATEG_NOT_USED, this);
    // Writes into the panel's colour set, so it has to follow the panel's creation.
    applyColours();
    createCaption(this, text(IDS_SHOEBOX), true, false);
    setFocusProxy(panel);
}

void ShoeboxView::applyColours()
{
    // A shade of its own, from the palette, so that the shoebox stands
    // apart from the page in light and dark themes alike.
    PanelColors colours = panel->getPanelColors();
    // Only these two entries are replaced in the set read from the panel; the other colours go
    // back as they were.
    colours.background = palette().color(QPalette::AlternateBase);
    colours.hoverFrame = palette().color(QPalette::Mid);
    panel->setPanelColors(colours);
}

void ShoeboxView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColours copies colour values out of the palette, so they have to be read again when the
    // palette changes.
    if (event->type() == QEvent::PaletteChange && panel)
        applyColours();
}

void ShoeboxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a caption the panel starts at the top edge.
    const int h = getCaption() ? getCaption()->recalcLayout() : 0;
    panel->setGeometry(0, h, width(), std::max(0, height() - h));
}

void ShoeboxView::focusInEvent(QFocusEvent*)
{
    panel->setFocus();
}

void ShoeboxView::focusPanel()
{
    panel->setFocus();
}

void ShoeboxView::prepareClose()
{
    panel->cancelInplaceEdit();
}

bool ShoeboxView::onCommand(uint32_t id)
{
    SL_ASSERT_MSG(panel != NULL, L"panel != NULL");
    if (id == AlbumContentsView::ID_EDIT_IMAGE_FRAME) {
        if (!takesFrameEditImage(panel))
            return false;
        return panel->onCommand(ThumbsPanel::ID_EDIT_IMAGE);
    }
    if (panel->onCommand(id))
        return true;
    return offerHelp(panel, id, HELP_CONTEXT);
}

bool ShoeboxView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    // Edit Image is the one id treated apart here. The rest goes straight to the panel, including
    // the ids that the album page answers for its own toolbar.
    if (id == AlbumContentsView::ID_EDIT_IMAGE_FRAME) {
        if (!takesFrameEditImage(panel))
            return false;
        return panel->onUpdateCommand(ThumbsPanel::ID_EDIT_IMAGE, state);
    }
    return panel->onUpdateCommand(id, state);
}

void ShoeboxView::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    panel->getStatusInfo(itemCount, selectedCount, info);
}
