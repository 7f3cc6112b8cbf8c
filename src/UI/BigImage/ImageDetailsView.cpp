/*
 * Builds the details pane from a caption, a tab bar and a stack of four panels, and keeps the bar,
 * the stack and the selected index in step. The same index addresses a tab, its page in the stack
 * and its entry in the panel list, so they must be added together and in the same order. Image
 * changes go to all panels, while focus and commands go to the selected one. The selected index is
 * read from the preferences on construction and written back by prepareClose.
 */
#include "UI/BigImage/ImageDetailsView.h"

#include "UI/BigImage/ImageDetailsPanel.h"
#include "UI/BigImage/ImageAllFilesPanel.h"
#include "UI/BigImage/ImageExifPanel.h"
#include "UI/BigImage/ImageFilePanel.h"
#include "UI/BigImage/ImageInfoPanel.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>

namespace {

constexpr uint32_t IDS_IMAGE_DETAILS_VIEW_DETAILS = 2000;
constexpr int TAB_HEIGHT = 21;
const tstring TAB_SETTING = L"Details Tab";

Preferences imageModeNode()
{
    return Preferences::root().node(L"Image Mode");
}

} // namespace

ImageDetailsView::ImageDetailsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageDetailsView"));
    setFocusPolicy(Qt::StrongFocus);
    createCaption(this, QString::fromStdWString(Utils::StringTable::get(IDS_IMAGE_DETAILS_VIEW_DETAILS)), false, false);
    tabBar = new QTabBar(this);
    tabBar->setObjectName(QStringLiteral("detailsTabs"));
    tabBar->setExpanding(false);
    tabBar->setDrawBase(true);
    stack = new QStackedWidget(this);
    addPanel(new ImageInfoPanel(stack));
    addPanel(new ImageFilePanel(stack));
    addPanel(new ImageExifPanel(stack));
    addPanel(new ImageAllFilesPanel(stack));
    // The upper limit is the last tab, 3 after the four calls above, so the panels have to be
    // added before the setting is read.
    selected = imageModeNode().getIntInRange(TAB_SETTING, 0, 0, getPanelCount() - 1);
    tabBar->setCurrentIndex(selected);
    stack->setCurrentIndex(selected);
    // Connected only now, so that the index changes made while adding tabs and restoring the
    // setting do not reach onTabChanged.
    connect(tabBar, &QTabBar::currentChanged, this, [this](int index) { onTabChanged(index); });
    layoutChildren();
}

ImageDetailsView::~ImageDetailsView()
{
    // Drops only the pointers. The panels are children of the stack and are deleted with it by
    // QWidget's destructor, after the observer has been told.
    panels.clear();
    if (observer)
        observer->viewDestroyed(this);
}

void ImageDetailsView::addPanel(ImageDetailsPanel* panel)
{
    SL_ASSERT_MSG(panel && panel->getPanelWnd(), L"Can't create panel");
    panels.push_back(panel);
    stack->addWidget(panel->getPanelWnd());
    tabBar->addTab(panel->getTitle());
}

void ImageDetailsView::selectTab(int index)
{
    // Goes through the tab bar, whose currentChanged signal runs onTabChanged, so the bar and the
    // stack change together.
    tabBar->setCurrentIndex(index);
}

void ImageDetailsView::onTabChanged(int index)
{
    // QTabBar reports -1 when it has no current tab; that leaves the last selection in place.
    if (index == selected || index < 0 || index >= getPanelCount())
        return;
    selected = index;
    stack->setCurrentIndex(index);
    layoutChildren();
}

void ImageDetailsView::layoutChildren()
{
    const int h = getCaption()->recalcLayout();
    const int tabTop = h + 2;
    tabBar->setGeometry(0, tabTop, width() + 2, TAB_HEIGHT);
    const int top = tabTop + TAB_HEIGHT + 1;
    // Example: a caption of 20 puts the tabs at 22 and the stack at 22 + 21 + 1 = 44. In a view
    // 200 high the stack gets 156; in one lower than 44 it gets 0.
    stack->setGeometry(0, top, width(), std::max(0, height() - top));
}

void ImageDetailsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ImageDetailsView::focusInEvent(QFocusEvent*)
{
    focusPanel();
}

void ImageDetailsView::focusPanel()
{
    if (selected >= 0)
        getPanel(selected)->getPanelWnd()->setFocus();
}

void ImageDetailsView::setCaptionState(int state)
{
    UIPanel::setCaptionState(state);
    if (state != 0 && selected >= 0)
        stack->setCurrentIndex(selected);
}

void ImageDetailsView::prepareClose()
{
    imageModeNode().putInt(TAB_SETTING, selected < 0 ? 0 : selected);
}

void ImageDetailsView::onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage)
{
    // Hidden tabs are told too, so switching tabs needs no reload.
    for (ImageDetailsPanel* panel : panels)
        panel->onCurImageChanged(prevImage, newImage);
}

void ImageDetailsView::onCurImageUpdated()
{
    for (ImageDetailsPanel* panel : panels)
        panel->onCurImageUpdated();
}

bool ImageDetailsView::onCommand(uint32_t id)
{
    if (selected >= 0) {
        // A tab takes part in commands only if its widget is also a CommandTarget; otherwise the
        // cast gives null and the view goes on to Help.
        if (auto* target = dynamic_cast<Utils::UI::CommandTarget*>(getPanel(selected)->getPanelWnd());
            target && target->onCommand(id))
            return true;
    }
    // Help is answered only while a widget inside this view has the focus, so other panes can show
    // their own topic.
    if (id == ID_HELP && selected >= 0 && isAncestorOf(QApplication::focusWidget())) {
        HelpManager::getInstance().showHelp(getPanel(selected)->getHelpID());
        return true;
    }
    return false;
}

bool ImageDetailsView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (selected < 0)
        return false;
    auto* target = dynamic_cast<Utils::UI::CommandTarget*>(getPanel(selected)->getPanelWnd());
    return target && target->onUpdateCommand(id, state);
}
