/*
 * Stacks a caption, a toolbar and the history list from top to bottom and keeps them in place as
 * the pane is resized. Focus given to the pane moves on to the list, and commands are offered to
 * the list before the pane looks at them itself. The constructor registers the button pictures
 * before it creates the toolbar, and lays out the children once they exist.
 */
#include "UI/BigImage/ImageHistoryView.h"

#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/IconsManager.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QStyle>
#include <QResizeEvent>

namespace {

constexpr uint32_t IDS_HISTORY = 307;
constexpr uint32_t IDS_UNDO_ALL = 2020;
constexpr uint32_t ID_IMAGE_HISTORY_VIEW_HELP = 57670;
constexpr int IMAGE_HISTORY_VIEW_TOOLBAR_ID = 102;

const std::vector<uint32_t> TOOLBAR_BUTTONS = {ImageHistoryPanel::ID_UNDO, ImageHistoryPanel::ID_REDO,
                                               ImageHistoryPanel::ID_UNDO_ALL, 0, ImageHistoryPanel::ID_REVERT};

void registerPictures()
{
    const std::pair<uint32_t, int> pictures[] = {{ImageHistoryPanel::ID_UNDO, 127}, {ImageHistoryPanel::ID_REDO, 128}};
    Utils::UI::theIconsManager.registerMissingCommandBitmaps(pictures, true);
    // The standard icon is a fallback: a Revert picture already registered is kept, also when a
    // second pane is constructed.
    if (!Utils::UI::theIconsManager.hasCommandBitmaps(ImageHistoryPanel::ID_REVERT, true)) {
        const QIcon reset = QApplication::style()->standardIcon(QStyle::SP_MediaSkipBackward);
        Utils::UI::theIconsManager.registerExternalCommandBitmaps(
            ImageHistoryPanel::ID_REVERT, std::make_shared<QImage>(reset.pixmap(16, 16).toImage()), true);
    }
}

} // namespace

ImageHistoryView::ImageHistoryView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageHistoryView"));
    setFocusPolicy(Qt::StrongFocus);
    registerPictures();
    toolBar = new Utils::UI::CEmbdToolBar(true);
    const bool created = toolBar->create(this, IMAGE_HISTORY_VIEW_TOOLBAR_ID, TOOLBAR_BUTTONS, 16, 16, 0, 0, false);
    SL_ASSERT_MSG(created, L"Error creating toolbar");
    // Undo All shows its name; Revert, the style's skip-back picture (its name
    // is its tool tip), so the bar fits the narrow pane.
    toolBar->toolBar()->setButtonText(ImageHistoryPanel::ID_UNDO_ALL,
                                      QString::fromStdWString(Utils::StringTable::get(IDS_UNDO_ALL)));
    toolBar->toolBar()->setAutoSize();
    createCaption(this, QString::fromStdWString(Utils::StringTable::get(IDS_HISTORY)), false, false);
    panel = new ImageHistoryPanel(this);
    setFocusProxy(panel);
    // layoutChildren uses the caption, the toolbar and the list, so it must come after the three
    // are created.
    layoutChildren();
}

void ImageHistoryView::layoutChildren()
{
    const int h1 = getCaption()->recalcLayout();
    const int h2 = toolBar->recalcLayout(0, h1);
    // With a caption of 20 pixels and a toolbar of 26, the list starts at 46 and gets 254 of a
    // height of 300. In a pane 40 pixels high the difference is -6, which max turns into 0.
    panel->setGeometry(0, h1 + h2, width(), std::max(0, height() - h1 - h2));
}

void ImageHistoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ImageHistoryView::focusInEvent(QFocusEvent*)
{
    panel->setFocus();
}

void ImageHistoryView::focusPanel()
{
    panel->setFocus();
}

bool ImageHistoryView::onCommand(uint32_t id)
{
    SL_ASSERT_MSG(panel != nullptr, L"historyPanel != NULL");
    if (panel->onCommand(id))
        return true;
    // Help is taken just when the focus is inside this pane; otherwise the command is left for
    // other targets.
    if (id == ID_IMAGE_HISTORY_VIEW_HELP && isAncestorOf(QApplication::focusWidget())) {
        HelpManager::getInstance().showHelp(HELP_CONTEXT);
        return true;
    }
    return false;
}

bool ImageHistoryView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    return panel->onUpdateCommand(id, state);
}
