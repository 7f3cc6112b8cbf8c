/*
 * Stacks a caption above the filmstrip panel and passes focus and commands on to that panel. The
 * constructor has to create the panel before it can name it as focus proxy. A command is offered
 * to the panel first; the view itself answers only Help, and only while the panel has the focus.
 */
#include "UI/BigImage/FilmstripView.h"

#include "UI/BigImage/FilmstripPanel.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QResizeEvent>

namespace {
constexpr uint32_t IDS_FILMSTRIP = 300;
constexpr uint32_t ID_HELP = 57670;
} // namespace

FilmstripView::FilmstripView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilmstripView"));
    setFocusPolicy(Qt::StrongFocus);
    panel = new FilmstripPanel(this);
    createCaption(this, QString::fromStdWString(Utils::StringTable::get(IDS_FILMSTRIP)), false, false);
    setFocusProxy(panel);
}

void FilmstripView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = getCaption()->recalcLayout();
    // The panel gets what the caption leaves: with h = 20, a view 15 high gives it height 0 rather
    // than -5.
    panel->setGeometry(0, h, width(), std::max(0, height() - h));
}

void FilmstripView::focusInEvent(QFocusEvent*)
{
    panel->setFocus();
}

void FilmstripView::focusPanel()
{
    panel->setFocus();
}

bool FilmstripView::onCommand(uint32_t id)
{
    SL_ASSERT_MSG(panel != NULL, L"filmstripPanel != NULL");
    if (panel->onCommand(id))
        return true;
    if (id == ID_HELP && panel->hasFocus()) {
        HelpManager::getInstance().showHelp(HELP_CONTEXT);
        return true;
    }
    return false;
}

bool FilmstripView::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    return panel->onUpdateCommand(id, state);
}
