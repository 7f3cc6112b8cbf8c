/*
 * Paints a strip with a picture at the left, titled entries in the middle and a link button at the
 * right. The setters store their data and ask for a repaint, so the sharing of the width is worked
 * out afresh in paintEvent: neededWidth measures an entry, layoutEntries divides the space and
 * drawString elides what does not fit. The link is a child widget that is placed when it is added
 * and again on a resize, and paintEvent reads its position to know where the entries must end.
 */
#include "UI/Utils/InfoBar.h"

#include "Images/FontInfo.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/MainWindow.h"
#include "Utils/Exceptions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Utils::UI {

namespace {

// Adds one and rounds down, so the result is always wider than the text: 40.0 and 40.3 both give
// 41. An entry that gets its full width is therefore not elided over a fraction of a pixel.
int measured(const QFont& font, const tstring& text)
{
    return int(std::floor(QFontMetricsF(font).horizontalAdvance(QString::fromStdWString(text)) + 1));
}

// Draws one string elided into `box`; returns the width drawn.
int drawString(QPainter& painter, const QFont& font, const tstring& text, const QRect& box)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString elided =
        metrics.elidedText(QString::fromStdWString(text), Qt::ElideRight, qreal(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    return std::min(box.width(), int(metrics.horizontalAdvance(elided) + 0.5));
}

} // namespace

InfoBar::InfoBar(QWidget* parent)
    : QWidget(parent), _textFont(FontInfo(L"Tahoma", 8).toFont()),
      _titleFont(FontInfo(L"Tahoma", 8, 700).toFont())
{
    // Qt does not clear the background of such a widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    show();
}

int InfoBar::layout(int x, int y)
{
    // The two extra rows hold the lines that paintEvent draws along the bottom edge.
    const int height = TEXT_HEIGHT + 2;
    const int width = parentWidget() ? std::max(parentWidget()->width() - x, 0) : 0;
    setGeometry(x, y, width, height);
    return height;
}

void InfoBar::setImage(const QImage& image)
{
    _image = image;
    update();
}

void InfoBar::addLinkButton(uint32_t command, const QString& caption, const QString& toolTip)
{
    SL_ASSERT_MSG(!_link, L"!IsWindow(button.m_hWnd)");
    _linkCommand = command;
    _link = new CLinkButton(caption, this);
    _link->setObjectName(QStringLiteral("infoBarLink"));
    _link->setDrawFocus(false);
    _link->setBkColor(palette().color(QPalette::ToolTipBase));
    if (!toolTip.isEmpty())
        _link->setToolTipText(toolTip);
    // The size must be set before placeLinkButton, which aligns the button by its width and
    // height.
    _link->resize(_link->sizeHint());
    // The main window is looked up at the time of the click, so it may be registered after the
    // link is added; without one the click does nothing.
    connect(_link, &QAbstractButton::clicked, this, [this] {
        if (QWidget* main = MainWindow::get())
            routeCommand(_linkCommand, main);
    });
    _link->show();
    placeLinkButton();
    update();
}

void InfoBar::setStrings(const std::vector<InfoString>& strings)
{
    for (const auto& entry : strings)
        SL_ASSERT_MSG(!(entry.title.empty() && entry.text.empty()),
                      L"!(str.title.empty() && str.text.empty())");
    _infoStrings = strings;
    update();
}

void InfoBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLinkButton();
}

void InfoBar::placeLinkButton()
{
    if (!_link)
        return;
    _link->move(width() - MARGIN - _link->width(), (height() - _link->height()) / 2);
}

int InfoBar::neededWidth(const InfoString& entry) const
{
    int needed = 0;
    if (!entry.title.empty())
        needed += measured(_titleFont, entry.title);
    if (!entry.title.empty() && !entry.text.empty())
        needed += TITLE_TEXT_GAP;
    if (!entry.text.empty())
        needed += measured(_textFont, entry.text);
    return needed;
}

// Caps each entry at an equal share first, then hands the pixels left over to the cut entries from
// left to right. For needs of 50, 200 and 100 in 320 pixels, share is 300 and each is 100: the
// first pass gives 50, 100, 100 and the second raises the middle one to 150, with gaps of 10.
InfoBar::Layout InfoBar::layoutEntries(const std::vector<int>& needed, int available)
{
    Layout result;
    const int n = int(needed.size());
    if (n == 0 || available <= 0)
        return result;
    const int share = available - (n - 1) * GAP;
    const int each = share / n;
    // With less than one pixel per entry the widths stay empty, and paintEvent draws no entries.
    if (each <= 0)
        return result;
    int rest = share;
    for (int want : needed) {
        result.widths.push_back(std::min(want, each));
        rest -= result.widths.back();
    }
    for (size_t i = 0; i < needed.size() && rest > 0; ++i) {
        const int more = std::min(needed[i] - result.widths[i], rest);
        if (more > 0) {
            result.widths[i] += more;
            rest -= more;
        }
    }
    // Unused pixels widen the gaps up to MAX_GAP. The test for a single entry also avoids a
    // division by zero.
    result.gap = n > 1 ? std::min((rest + (n - 1) * GAP) / (n - 1), MAX_GAP) : 0;
    return result;
}

void InfoBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, client.bottom() - 1, client.right(), client.bottom() - 1);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(0, client.bottom(), client.right(), client.bottom());

    QRect available(client.left(), client.top(), client.width(), client.height() - 2);
    if (!_image.isNull()) {
        const QSize size = _image.deviceIndependentSize().toSize();
        painter.drawImage(QPoint(MARGIN, available.top() + (available.height() - size.height()) / 2),
                          _image);
        // Moving the left edge keeps the right one, so the width shrinks: a picture 16 wide puts
        // the entries at 32, with a margin on both its sides.
        available.setLeft(available.left() + size.width() + 2 * MARGIN);
    }
    // The right edge of a QRect is part of it, so the extra 1 leaves exactly MARGIN free pixels
    // before the link.
    if (_link)
        available.setRight(_link->geometry().left() - MARGIN - 1);
    if (_infoStrings.empty() || available.width() <= 0)
        return;

    std::vector<int> needed;
    for (const auto& entry : _infoStrings)
        needed.push_back(neededWidth(entry));
    const Layout layout = layoutEntries(needed, available.width());
    painter.setPen(palette().color(QPalette::ToolTipText));
    int left = available.left();
    for (size_t i = 0; i < layout.widths.size(); ++i) {
        QRect box(left, available.top(), layout.widths[i], available.height());
        const auto& entry = _infoStrings[i];
        if (!entry.title.empty()) {
            const int drawn = drawString(painter, _titleFont, entry.title, box);
            // The text starts after the title as drawn, which may leave a width of zero or less;
            // the test below then skips the text.
            if (!entry.text.empty())
                box.setLeft(box.left() + drawn + TITLE_TEXT_GAP);
        }
        if (!entry.text.empty() && box.width() > 0)
            drawString(painter, _textFont, entry.text, box);
        left += layout.widths[i] + layout.gap;
    }
}

} // namespace Utils::UI
