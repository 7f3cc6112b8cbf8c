/*
 * Draws the pages of the two test documents, one with numbered pages and one with flowing text.
 * The print loop calls printPage until morePages is false, and each document keeps its position
 * between the calls: a page number or the next paragraph. Both record what they drew for the tests
 * to compare.
 */
#include "Helpers/TestDocuments.h"

#include "Print/PageText.h"
#include "Print/PrintController.h"
#include "Utils/Exceptions.h"

#include <QPainter>

namespace Testing {

void NumberedPages::beginPrint(bool& cancel)
{
    _current = 0;
    cancel = cancelAtBegin;
}

void NumberedPages::printPage(Print::PageContext& context)
{
    ++_current;
    // A page that throws is not recorded in `drawn`, as it never got any content.
    if (_current == throwAtPage)
        throw Utils::Exceptions::AppErrorException(L"The page cannot be drawn");
    drawn.push_back(_current);
    QPainter& painter = *context.graphics;
    getPrintController()->clipToMargins(painter, *this, context);
    painter.fillRect(RECT, Qt::black);
    Print::PageText::TextBlock text(QStringLiteral("P%1").arg(_current),
                                    Print::PageText::makeFont(QStringLiteral("DejaVu Sans"), 24, *painter.device()),
                                    painter.device());
    text.layout(1000);
    painter.setPen(Qt::black);
    text.draw(painter, TEXT_AT);
    context.morePages = _current < _pages;
    // Called last, so the callback sees the finished page and may still change morePages.
    if (afterPage)
        afterPage(_current, context);
}

void FlowingText::printPage(Print::PageContext& context)
{
    QPainter& painter = *context.graphics;
    getPrintController()->clipToMargins(painter, *this, context);
    painter.setPen(Qt::black);
    const QFont font = Print::PageText::makeFont(QStringLiteral("DejaVu Serif"), 11, *painter.device());
    pageStarts.push_back(int(_next));
    qreal y = 0;
    const qreal width = context.marginRect.width();
    const qreal height = context.marginRect.height();
    bool first = true;
    while (_next < _paragraphs.size()) {
        Print::PageText::TextBlock block(_paragraphs[_next], font, painter.device());
        const QSizeF size = block.layout(width);
        // The first paragraph is drawn even if it is taller than the page. Otherwise _next would
        // never advance and the run would not end.
        if (!first && y + size.height() > height)
            break;
        block.draw(painter, QPointF(0, y));
        y += size.height() + 20;
        first = false;
        ++_next;
    }
    context.morePages = _next < _paragraphs.size();
}

} // namespace Testing
