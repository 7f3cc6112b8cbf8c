// A static text that paints a small subset of HTML: <B>, <I>, <U>, <STRIKE>,
// <BIG>, <SMALL>, <SUB>, <SUP>, <FONT COLOR= BGCOLOR= FACE= SIZE=>, <CODE>,
// <BR>, <HR SIZE=n>, <A HREF=...> links and thirteen character entities.
//
// The whole text is parsed and drawn at every paint; the places where link
// text was drawn (one rectangle per line of a link) are kept for the mouse.
// Tags do not nest beyond their counts: </FONT> always returns to the
// control's colours and base font. A tag the control does not know is drawn
// as text; a "<FONT", "<HR" or "<A HREF=" without its ">" is drawn as text
// with everything after it. A link opens only web and mail addresses
// (http, https, mailto) through the desktop; "APP:" links call a command
// registered with addAppCommand; anything else is refused and logged.
// User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace UI::Utils {

class CXHTMLStatic : public QWidget {
    Q_OBJECT
public:
    explicit CXHTMLStatic(QWidget* parent = nullptr);
    ~CXHTMLStatic() override;

    // Starts over with a new text and repaints.
    void setHtmlText(const tstring& text);
    const tstring& htmlText() const { return _text; }

    // Each returns the previous colour.
    virtual QColor setBkColor(const QColor& colour);
    virtual QColor setBkColor(const tstring& colour);
    virtual QColor setTextColor(const QColor& colour);
    virtual QColor setTextColor(const tstring& colour);

    // Set by the owner before the text.
    int leftMargin = 0;
    int rightMargin = 0;
    QFont customFont;
    bool useCustomFont = false;

    // An "APP:<name>" link calls the command of that name (without regard
    // to case).
    void addAppCommand(const tstring& name, std::function<void()> command);

    // Follows a link's target: "APP:" names a command; a web or mail address
    // goes to the desktop; anything else is refused and logged. True when
    // something was done.
    bool gotoURL(const tstring& target);

    // The links of the last paint, in drawing order.
    const std::vector<QRect>& linkRects() const { return _linkRects; }
    const std::vector<tstring>& linkTargets() const { return _linkTargets; }

    // Colours back to the palette's, every count to 0, the links forgotten.
    void clearState();

    // Paints the text into `painter` over the control's rectangle.
    void paintHtml(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct AppCommand {
        tstring name;
        std::function<void()> command;
    };
    class Painter;

    int linkAt(const QPoint& point) const;
    bool notifyApp(const tstring& name);

    tstring _text;
    QColor _background;
    QColor _foreground;
    std::vector<QRect> _linkRects;
    std::vector<tstring> _linkTargets;
    std::vector<AppCommand> _appCommands;
};

} // namespace UI::Utils
