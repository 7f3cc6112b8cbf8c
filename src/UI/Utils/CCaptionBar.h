// The caption bar across a pane's top: the pane's title on the theme's
// caption gradient, and up to two buttons at the right, close and maximize.
// A button's click goes straight to its pane (UIPanel::onCaptionNotify).
//
// The bar sits at the top of its parent and follows the parent's width; a
// pane that scrolls (a QAbstractScrollArea) keeps it at the top by
// reserving its height with setViewportMargins.
#pragma once

#include <QWidget>

#include <vector>

namespace Utils::UI {

class CaptionButton;
class UIPanel;

class CCaptionBar : public QWidget {
public:
    enum Button { BUTTON_CLOSE = 0, BUTTON_MAXIMIZE = 1 };
    static constexpr int CLOSE_ID = 100;
    static constexpr int MAXIMIZE_ID = 101;

    CCaptionBar();

    // Before create (assertion check otherwise).
    void setSeparatorColor(QColor color);
    void setStyleFlag(unsigned char flag);

    // Makes the bar a child of `parent` with the requested buttons; `panel`
    // receives the clicks (may be null).
    bool create(const QString& title, QWidget* parent, UIPanel* panel, bool withClose,
                bool withMaximize);

    // State 0 shown and enabled, 1 shown and disabled, 2 hidden; a button
    // the bar does not have is ignored.
    void setButtonState(int button, int state);
    // Places the bar at its parent's top and its buttons; returns its height.
    int recalcLayout();

    QString title() const { return windowTitle(); }
    void setTitle(const QString& title);
    CaptionButton* button(int which) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CaptionButton* _close = nullptr;
    CaptionButton* _maximize = nullptr;
    std::vector<CaptionButton*> _buttons; // in creation order, close first
    UIPanel* _panel = nullptr;
    bool _hasSeparator = false;
    QColor _separatorColor;
    unsigned char _styleFlag = 1;
    bool _created = false;
};

} // namespace Utils::UI
