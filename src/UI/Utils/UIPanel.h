// The base every pane of the main window shares, beside its Qt class.
//
// A pane may have a caption bar across its top with a title and close and
// maximize buttons; pressing one asks the pane's observer (the main window,
// or image mode's big image for its own panels) to hide or maximize it. The
// main window calls prepareClose on every pane when it closes, before
// anything is destroyed: views end their in-place edits and save their
// settings there. User-interface thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

class QWidget;

namespace Utils::UI {

class CCaptionBar;

class UIPanel {
public:
    enum Request { HIDE_PANEL = 0, MAXIMIZE_PANEL = 1 };

    class UIPanelObserver {
    public:
        virtual void panelRequest(UIPanel* panel, int request) = 0;

    protected:
        ~UIPanelObserver() = default;
    };

    UIPanel() = default;
    virtual ~UIPanel();
    UIPanel(const UIPanel&) = delete;
    UIPanel& operator=(const UIPanel&) = delete;

    void setObserver(UIPanelObserver* observer) { _observer = observer; }
    UIPanelObserver* getObserver() const { return _observer; }

    // 0 leaves the caption buttons as they are, 1 shows and enables them, 2
    // shows and disables them; another value fails the assertion check.
    virtual void setCaptionState(int state);
    int getCaptionState() const { return _panelState; }
    // Gives the keyboard focus to the pane's inner control.
    virtual void focusPanel() {}
    // Asks the observer to hide the pane, unless the caption state is 0.
    virtual void requestHide();
    // The main window is closing: end edits, save settings.
    virtual void prepareClose() {}

    // The caption bar's buttons: 0 close, 1 maximize.
    void onCaptionNotify(int button);

    CCaptionBar* getCaption() const;

protected:
    // Makes the caption bar as a child of `paneWidget` (the pane's own
    // widget); it then follows the pane's width. Once per pane. A valid
    // separator colour draws a line along the bar's bottom.
    CCaptionBar* createCaption(QWidget* paneWidget, const QString& title, bool withClose,
                               bool withMaximize, const QColor& separatorColor = QColor());

private:
    UIPanelObserver* _observer = nullptr;
    int _panelState = 0;
    QPointer<CCaptionBar> _caption;
};

} // namespace Utils::UI
