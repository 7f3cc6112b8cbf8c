/*
 * Builds the toolbar, the two side panels and the big image panel, places them by hand, and passes
 * commands, focus, status and settings requests on to them. showPanel() writes curPanel, which the
 * layout and the command routing read, and also sets the caption states, from which
 * getShownPanel() and the help context are derived; the two must change together. When a side
 * panel asks to be hidden, the request goes to the observer and nothing changes here until
 * showPanel() is called.
 */
#include "UI/BigImage/BigImageView.h"

#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/CropPanel.h"
#include "UI/BigImage/RedEyePanel.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CSplitterWndEx.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QResizeEvent>

namespace {

constexpr uint32_t IDS_DETAILS = 810;
constexpr int TOOLBAR_ID = 101;

const std::vector<uint32_t> TOOLBAR_BUTTONS = {32797, 0,   812, 813, 0,   818, 819, 820, 821, 0,
                                               811,   665, 553, 658, 0,   814, 815, 827, 822, 823};

// Command and its picture (small set).
const std::pair<uint32_t, int> PICTURES[] = {
    {32797, 123}, {553, 550}, {658, 654}, {665, 665}, {811, 811}, {812, 812}, {813, 813}, {814, 814},
    {815, 815},   {819, 819}, {820, 820}, {821, 821}, {822, 822}, {823, 823}, {827, 827},
};

} // namespace

BigImageView::BigImageView(QWidget* parent, Images::BitmapsReader* reader) : QWidget(parent)
{
    setObjectName(QStringLiteral("BigImageView"));
    setFocusPolicy(Qt::StrongFocus);
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(PICTURES, true);
    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool created = toolBar->create(this, TOOLBAR_ID, TOOLBAR_BUTTONS, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(created, L"Error creating toolbar");
    toolBar->toolBar()->setButtonText(ID_DETAILS, QString::fromStdWString(Utils::StringTable::get(IDS_DETAILS)));
    toolBar->toolBar()->setAutoSize();
    cropPanel = new CropPanel(this);
    cropPanel->hide();
    cropPanel->setObserver(this);
    redEyePanel = new RedEyePanel(this);
    redEyePanel->hide();
    redEyePanel->setObserver(this);
    // Created last because its constructor takes the toolbar and both side panels, so these must
    // exist by now.
    bigImagePanel = new BigImagePanel(this, toolBar, cropPanel, redEyePanel, reader);
    setFocusProxy(bigImagePanel);
    layoutChildren();
}

BigImageView::~BigImageView()
{
    // The panel goes first: it observes the side panels.
    delete bigImagePanel;
    // The side panels are Qt children of the view, so QWidget's destructor deletes them after this
    // body has run.
    bigImagePanel = nullptr;
}

// Replaces the shown side panel by another one, or by none with NO_PANEL. Asking for the panel
// that is already current trips the assertion, so callers have to compare first.
void BigImageView::showPanel(int panel)
{
    SL_ASSERT_MSG(panel >= NO_PANEL && panel <= RED_EYE_PANEL, L"false");
    SL_ASSERT_MSG(curPanel != panel, L"curPanel != newPanel");
    // Both pointers name the same panel through two of its base classes, and the casts give the
    // branches a common type. They are picked before curPanel is overwritten, since afterwards the
    // old panel could no longer be found.
    Utils::UI::UIPanel* old = curPanel == CROP_PANEL      ? static_cast<Utils::UI::UIPanel*>(cropPanel)
                              : curPanel == RED_EYE_PANEL ? static_cast<Utils::UI::UIPanel*>(redEyePanel)
                                                          : nullptr;
    QWidget* oldWidget = curPanel == CROP_PANEL ? static_cast<QWidget*>(cropPanel)
                         : curPanel == RED_EYE_PANEL ? static_cast<QWidget*>(redEyePanel)
                                                     : nullptr;
    curPanel = panel;
    if (old) {
        oldWidget->hide();
        old->setCaptionState(0);
    }
    if (panel == CROP_PANEL) {
        cropPanel->show();
        cropPanel->setCaptionState(1);
    } else if (panel == RED_EYE_PANEL) {
        redEyePanel->show();
        redEyePanel->setCaptionState(1);
    }
    // The image panel gives up SIDE_PANEL_WIDTH or gets it back, so the switch needs a new layout
    // even though the view's own size is unchanged.
    layoutChildren();
}

// Reads the caption states rather than curPanel. At most one of them may be non-zero, which
// showPanel() ensures by clearing the old panel's state before it sets the new one.
int BigImageView::getShownPanel() const
{
    const bool crop = cropPanel->getCaptionState() != 0;
    const bool redEye = redEyePanel->getCaptionState() != 0;
    SL_ASSERT_MSG(!(crop && redEye), L"uiPanel == NULL");
    return crop ? CROP_PANEL : redEye ? RED_EYE_PANEL : NO_PANEL;
}

uint32_t BigImageView::getHelpContext() const
{
    switch (getShownPanel()) {
    case CROP_PANEL:
        return 0x20000 + CropPanel::DIALOG_ID;
    case RED_EYE_PANEL:
        return 0x20000 + RedEyePanel::DIALOG_ID;
    default:
        return HELP_CONTEXT;
    }
}

// In a view of 1000 by 700 with the crop panel shown, that panel gets 210 by 700 at the left and
// the toolbar starts at x = 210. If the toolbar reports a height of 30, the image panel gets 790
// by 670 at (210, 30).
void BigImageView::layoutChildren()
{
    if (!bigImagePanel)
        return;
    int x = 0;
    QWidget* side = curPanel == CROP_PANEL ? static_cast<QWidget*>(cropPanel)
                    : curPanel == RED_EYE_PANEL ? static_cast<QWidget*>(redEyePanel)
                                                : nullptr;
    if (side) {
        side->setGeometry(0, 0, SIDE_PANEL_WIDTH, height());
        x = SIDE_PANEL_WIDTH;
    }
    const int h = toolBar->recalcLayout(x, 0);
    // A view narrower than the side panel would give a negative width, for instance 150 - 210 =
    // -60, which is raised to 0.
    bigImagePanel->setGeometry(x, h, std::max(0, width() - x), std::max(0, height() - h));
}

void BigImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void BigImageView::focusInEvent(QFocusEvent*)
{
    bigImagePanel->setFocus();
}

void BigImageView::focusPanel()
{
    bigImagePanel->setFocus();
}

void BigImageView::prepareClose()
{
    bigImagePanel->saveSettings();
}

// Leaves the panel visible and curPanel as it is; without an observer the request has no effect.
void BigImageView::panelRequest(Utils::UI::UIPanel*, int request)
{
    SL_ASSERT_MSG(request == HIDE_PANEL, L"request == HIDE_PANEL");
    if (observer)
        observer->onSidePanelClosed();
}

bool BigImageView::onCommand(uint32_t id)
{
    if (curPanel == CROP_PANEL && cropPanel->onCommand(id))
        return true;
    if (curPanel == RED_EYE_PANEL && redEyePanel->onCommand(id))
        return true;
    SL_ASSERT_MSG(bigImagePanel != NULL, L"bigImagePanel != NULL");
    if (bigImagePanel->onCommand(id))
        return true;
    // Tested last, so a panel that handles this id itself takes precedence over the general help.
    if (id == 57670) { // Help Topics
        HelpManager::getInstance().showHelp(getHelpContext());
        return true;
    }
    return false;
}

// Asks the panels in the same order as onCommand(), so a command's state comes from the panel that
// would carry it out.
bool BigImageView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (curPanel == CROP_PANEL && cropPanel->onUpdateCommand(id, state))
        return true;
    if (curPanel == RED_EYE_PANEL && redEyePanel->onUpdateCommand(id, state))
        return true;
    return bigImagePanel->onUpdateCommand(id, state);
}

void BigImageView::getStatusInfo(int& itemCount, int& selectedCount, tstring& info)
{
    bigImagePanel->getStatusInfo(itemCount, selectedCount, info);
}
