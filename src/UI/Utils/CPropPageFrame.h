// The frame of a tree property sheet's pages: a caption bar above the page
// (the selected item's text and icon) and a message in the page's place
// when no page is shown. The drawing is the subclass's; this base keeps the
// texts and works out the areas.
#pragma once

#include "Utils/Utils.h"

#include <QIcon>
#include <QRect>

class QPainter;
class QWidget;

namespace Utils::UI::TreePropSheet {

class CPropPageFrame {
public:
    // Centred both ways, on one line.
    static constexpr int DEFAULT_MESSAGE_FORMAT = Qt::AlignCenter | Qt::TextSingleLine;

    virtual ~CPropPageFrame();

    // The frame's widget; pages are shown inside it.
    virtual QWidget* getWnd() = 0;

    virtual void setShowCaption(bool show);
    bool getShowCaption() const { return _showCaption; }
    virtual void setCaptionHeight(int height);
    int getCaptionHeight() const { return _captionHeight; }
    virtual void setCaption(const tstring& text, const QIcon& icon);
    const tstring& getCaptionText() const { return _captionText; }
    const QIcon& getCaptionIcon() const { return _captionIcon; }
    virtual void setMessageText(const tstring& text);
    const tstring& getMessageText() const { return _messageText; }
    // Qt alignment and text flags.
    virtual void setMessageFormat(int format);
    int getMessageFormat() const { return _messageFormat; }

    // The caption (when shown), then the message (when there is one).
    virtual void draw(QPainter& painter);
    // Below the caption, when it is shown.
    virtual QRect calcMessageArea();
    virtual void drawMessage(QPainter& painter, const QRect& rect, const tstring& text, int format);
    // The top strip of the caption's height; empty when not shown.
    virtual QRect calcCaptionArea();
    virtual void drawCaption(QPainter& painter, const QRect& rect, const tstring& text, const QIcon& icon);

protected:
    // The area of the frame's widget that the parts are laid out in.
    virtual QRect clientRect();
    void invalidate(const QRect& area);

private:
    bool _showCaption = false;
    int _captionHeight = 0;
    tstring _captionText;
    QIcon _captionIcon;
    tstring _messageText;
    int _messageFormat = DEFAULT_MESSAGE_FORMAT;
};

} // namespace Utils::UI::TreePropSheet
