/*
 * Stores a pane's caption state and turns button presses into requests to the observer; without an
 * observer they are dropped. The panel passes itself to the caption bar it creates, and its
 * guarded pointer to the bar becomes null when the bar is destroyed.
 */
#include "UI/Utils/UIPanel.h"

#include "UI/Utils/CCaptionBar.h"
#include "Utils/Exceptions.h"

namespace Utils::UI {

UIPanel::~UIPanel() = default;

CCaptionBar* UIPanel::getCaption() const { return _caption; }

void UIPanel::setCaptionState(int state)
{
    SL_ASSERT_MSG(state >= 0 && state <= 2, L"false");
    _panelState = state;
    if (!_caption || state == 0)
        return;
    // State 1 gives button state 0 and state 2 gives 1. State 0 has already returned, but is
    // stored and so silences requestHide.
    const int buttonState = state == 1 ? 0 : 1;
    _caption->setButtonState(CCaptionBar::BUTTON_CLOSE, buttonState);
    _caption->setButtonState(CCaptionBar::BUTTON_MAXIMIZE, buttonState);
}

void UIPanel::requestHide()
{
    if (_panelState != 0 && _observer)
        _observer->panelRequest(this, HIDE_PANEL);
}

void UIPanel::onCaptionNotify(int button)
{
    SL_ASSERT_MSG(button == 0 || button == 1, L"false");
    // Unlike requestHide, this does not look at the caption state.
    if (_observer)
        _observer->panelRequest(this, button == 0 ? HIDE_PANEL : MAXIMIZE_PANEL);
}

CCaptionBar* UIPanel::createCaption(QWidget* paneWidget, const QString& title, bool withClose,
                                    bool withMaximize, const QColor& separatorColor)
{
    SL_ASSERT(!_caption);
    auto* bar = new CCaptionBar;
    if (separatorColor.isValid())
        bar->setSeparatorColor(separatorColor);
    bar->create(title, paneWidget, this, withClose, withMaximize);
    _caption = bar;
    return bar;
}

} // namespace Utils::UI
