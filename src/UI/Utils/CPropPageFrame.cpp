/*
 * Keeps the caption and message of a page frame and works out where they are drawn on the widget
 * that getWnd returns. Each setter stores its value first and then passes the area computed from
 * the new state to invalidate. draw paints the caption strip and the message through virtual
 * methods, so a subclass can replace the layout or the look of either.
 */
#include "UI/Utils/CPropPageFrame.h"

#include <QPainter>
#include <QWidget>

namespace Utils::UI::TreePropSheet {

CPropPageFrame::~CPropPageFrame() = default;

QRect CPropPageFrame::clientRect()
{
    QWidget* wnd = getWnd();
    // Without a widget the area is empty, and invalidate does nothing.
    return wnd ? wnd->rect() : QRect();
}

void CPropPageFrame::invalidate(const QRect& area)
{
    if (QWidget* wnd = getWnd())
        wnd->update(area);
}

void CPropPageFrame::setShowCaption(bool show)
{
    _showCaption = show;
    invalidate(calcCaptionArea());
}

void CPropPageFrame::setCaptionHeight(int height)
{
    _captionHeight = height;
    invalidate(calcCaptionArea());
}

void CPropPageFrame::setCaption(const tstring& text, const QIcon& icon)
{
    _captionText = text;
    _captionIcon = icon;
    invalidate(calcCaptionArea());
}

void CPropPageFrame::setMessageText(const tstring& text)
{
    _messageText = text;
    invalidate(calcMessageArea());
}

void CPropPageFrame::setMessageFormat(int format)
{
    _messageFormat = format;
    invalidate(calcMessageArea());
}

void CPropPageFrame::draw(QPainter& painter)
{
    if (_showCaption)
        drawCaption(painter, calcCaptionArea(), _captionText, _captionIcon);
    if (!_messageText.empty())
        drawMessage(painter, calcMessageArea(), _messageText, _messageFormat);
}

QRect CPropPageFrame::calcMessageArea()
{
    QRect area = clientRect();
    // Moving only the top keeps the bottom edge: a 200 high area with a 20 high caption leaves 180
    // for the message.
    if (_showCaption)
        area.setTop(area.top() + _captionHeight);
    return area;
}

void CPropPageFrame::drawMessage(QPainter& painter, const QRect& rect, const tstring& text, int format)
{
    painter.save();
    if (QWidget* wnd = getWnd()) {
        painter.setFont(wnd->font());
        painter.setPen(wnd->palette().color(QPalette::WindowText));
    }
    painter.drawText(rect, format, QString::fromStdWString(text));
    painter.restore();
}

QRect CPropPageFrame::calcCaptionArea()
{
    const QRect client = clientRect();
    if (!_showCaption)
        return QRect(client.topLeft(), QSize(client.width(), 0));
    return QRect(client.topLeft(), QSize(client.width(), _captionHeight));
}

// Draws nothing, so a caption shows only where a subclass overrides this.
void CPropPageFrame::drawCaption(QPainter&, const QRect&, const tstring&, const QIcon&) {}

} // namespace Utils::UI::TreePropSheet
