/*
 * Shows the item count, the selection count, an information text and the number of thumbnails
 * still to make. Static functions turn the counts into texts, empty when there is nothing to tell,
 * and these go into labels. The information text is kept in the bar, and its pane reads it back on
 * each paint, so a change only needs a repaint. The thumbnail count may also come from another
 * thread: it is stored, and a posted event makes the bar show the latest number on its own thread.
 */
#include "UI/CMainStatusBar.h"

#include "Utils/StringTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace UI {

namespace {

const QEvent::Type REMAINING_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

// A text whose leading tab means "centred".
void setPaneText(QLabel* pane, const tstring& text)
{
    const bool centred = !text.empty() && text.front() == L'\t';
    pane->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    pane->setText(QString::fromStdWString(centred ? text.substr(1) : text));
}

QLabel* makePane(QWidget* parent, uint32_t id)
{
    auto* pane = new QLabel(parent);
    pane->setObjectName(QString("pane%1").arg(id));
    // As wide as the pane's sample text.
    const QString sample = QString::fromStdWString(::Utils::StringTable::load(id));
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(sample) + 8);
    return pane;
}

// Empty parts are kept, and even an empty text gives one part, so the first part always exists.
QStringList splitParts(const tstring& text)
{
    return QString::fromStdWString(text).split(QLatin1Char('\n'));
}

const QString SEPARATOR = QStringLiteral("  |  ");

} // namespace

// Pane 105: the parts of the information with separators between them, the
// first part shortened with an ellipsis when the pane is too narrow.
class CMainStatusBar::ItemInfoPane : public QWidget {
public:
    explicit ItemInfoPane(CMainStatusBar* bar) : QWidget(bar), _bar(bar)
    {
        setObjectName(QString("pane%1").arg(ID_INDICATOR_ITEM_INFO));
        setMinimumWidth(fontMetrics().horizontalAdvance(
            QString::fromStdWString(::Utils::StringTable::load(ID_INDICATOR_ITEM_INFO))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const tstring& text = _bar->getItemInfo();
        if (text.empty())
            return;
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const QStringList parts = splitParts(text);
        std::vector<int> widths;
        for (const auto& part : parts)
            widths.push_back(metrics.horizontalAdvance(part));
        const int separatorWidth = metrics.horizontalAdvance(SEPARATOR);
        // The left margin of 3 pixels is taken off before the widths are shared out, so it counts
        // as room not available.
        QRect box = rect().adjusted(3, 0, 0, 0);
        // Only the first part gives way. The later parts keep their full measured width and can
        // run past the right edge in a very narrow pane.
        const int first = firstPartWidth(widths, separatorWidth, box.width());
        const QColor textColour = palette().color(QPalette::WindowText);
        painter.setPen(textColour);
        const QRect firstBox(box.left(), box.top(), first, box.height());
        painter.drawText(firstBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shownFirstPart(metrics, parts[0], first));
        // QRect::right() is left + width - 1, hence the 1: a box at 3 that is 100 wide has its
        // right at 102, and the next part starts at 103.
        int x = firstBox.right() + 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            painter.setPen(QColor(160, 160, 140));
            painter.drawText(QRect(x, box.top(), separatorWidth, box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, SEPARATOR);
            x += separatorWidth;
            painter.setPen(textColour);
            painter.drawText(QRect(x, box.top(), widths[size_t(i)], box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
            x += widths[size_t(i)];
        }
    }

private:
    CMainStatusBar* _bar;
};

CMainStatusBar::CMainStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    _items = makePane(this, ID_INDICATOR_ITEMS);
    _selected = makePane(this, ID_INDICATOR_SELECTED);
    _info = new ItemInfoPane(this);
    _thumbnails = makePane(this, ID_INDICATOR_THUMBNAILS);
    addWidget(_items);
    addWidget(_selected);
    // The stretch of 1 gives this pane the room the other panes leave over.
    addWidget(_info, 1);
    addPermanentWidget(_thumbnails);
    setCounts(0, 0);
    setThumbnailsRemaining(0);
}

CMainStatusBar::~CMainStatusBar() = default;

// One item has a string of its own, 107, while two or more fill the number into string 106. Zero
// or a negative count gives an empty text.
tstring CMainStatusBar::itemsText(int itemCount)
{
    if (itemCount >= 2)
        return ::Utils::formatted(::Utils::StringTable::get(106), itemCount);
    if (itemCount == 1)
        return ::Utils::StringTable::load(107);
    return {};
}

tstring CMainStatusBar::selectedText(int selectedCount)
{
    if (selectedCount >= 1)
        return ::Utils::formatted(::Utils::StringTable::get(108), selectedCount);
    return {};
}

// The sample string that sets the pane's width is also the template: its "9999" is replaced by the
// count, so 12 appears where the sample has 9999. A string without "9999" is returned unchanged,
// without the number.
tstring CMainStatusBar::thumbnailsRemainingText(int32_t count)
{
    if (count <= 0)
        return {};
    tstring text = ::Utils::StringTable::load(ID_INDICATOR_THUMBNAILS);
    const auto at = text.find(L"9999");
    if (at != tstring::npos)
        text.replace(at, 4, std::to_wstring(count));
    return text;
}

void CMainStatusBar::setItemInfo(const tstring& text)
{
    // The same text again causes no repaint.
    if (text == _itemInfo)
        return;
    _itemInfo = text;
    _info->update();
}

void CMainStatusBar::setCounts(int itemCount, int selectedCount)
{
    setPaneText(_items, itemsText(itemCount));
    setPaneText(_selected, selectedText(selectedCount));
}

void CMainStatusBar::setThumbnailsRemaining(int32_t count)
{
    setPaneText(_thumbnails, thumbnailsRemainingText(count));
    // Empty, it leaves its room to the information.
    _thumbnails->setVisible(count > 0);
}

// The number is stored before the flag is tested, so an event already pending finds it. Only the
// call that turns the flag from false to true posts: if 9, 8 and 7 arrive before the event is
// handled, one event is posted and the bar shows 7. In the other order, a pending event could read
// the old number and nothing would post the new one.
void CMainStatusBar::setThumbnailsRemainingFromAnyThread(int32_t count)
{
    _latestRemaining.store(count);
    if (!_remainingUpdatePending.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(REMAINING_EVENT));
}

bool CMainStatusBar::event(QEvent* e)
{
    if (e->type() != REMAINING_EVENT)
        return QStatusBar::event(e);
    // Cleared before reading, so a number stored meanwhile posts again.
    _remainingUpdatePending.store(false);
    setThumbnailsRemaining(_latestRemaining.load());
    return true;
}

// The information comes back as it was set, with its line breaks between the parts and without the
// shortening done in painting. An unknown id gives an empty text.
QString CMainStatusBar::paneText(uint32_t id) const
{
    switch (id) {
    case ID_INDICATOR_ITEMS:
        return _items->text();
    case ID_INDICATOR_SELECTED:
        return _selected->text();
    case ID_INDICATOR_ITEM_INFO:
        return QString::fromStdWString(_itemInfo);
    case ID_INDICATOR_THUMBNAILS:
        return _thumbnails->text();
    default:
        return {};
    }
}

QString CMainStatusBar::shownFirstPart(const QFontMetrics& metrics, const QString& part, int width)
{
    // The measured width is rounded to whole pixels: a part given all of
    // it is drawn whole, not cut by the fraction rounded away.
    if (width >= metrics.horizontalAdvance(part))
        return part;
    return metrics.elidedText(part, Qt::ElideRight, width);
}

// The whole shortage is taken from the first part. With parts of 200 and 50 and a separator of 20,
// 270 is needed; if 240 is available, the first part gets 200 - 30 = 170, or the minimum if that
// is larger. Because of that minimum, the parts together can still need more than is available.
int CMainStatusBar::firstPartWidth(const std::vector<int>& partWidths, int separatorWidth,
                                   int available)
{
    if (partWidths.empty())
        return 0;
    int needed = 0;
    for (size_t i = 0; i < partWidths.size(); ++i)
        needed += partWidths[i] + (i > 0 ? separatorWidth : 0);
    const int own = partWidths.front();
    if (available >= needed)
        return own;
    // Never below the minimum, unless the part itself is shorter.
    return std::max(own - (needed - available), std::min(own, MIN_FIRST_PART_WIDTH));
}

} // namespace UI
