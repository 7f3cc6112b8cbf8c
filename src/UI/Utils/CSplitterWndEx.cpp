/*
 * Lays out two panes, each a stack of views with one current, on either side of a bar. Resizing,
 * new sizes or ratios and showing a hidden side lead to applyResizeRules, which takes the split
 * from sizesForTotal; a drag goes the other way, and onBarDragged turns the sizes on screen into
 * the stored ideals or ratio. _hiddenSide is -1 when both sides show, and otherwise names the
 * hidden one. Commands go to the views of the visible sides, the side with the focus first.
 */
#include "UI/Utils/CSplitterWndEx.h"

#include "UI/Utils/XPThemes.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

namespace Utils::UI {

// The bar: a flat fill in the theme's splitter colour, with the guide lines
// that cross it.
class CSplitterWndEx::Handle : public QSplitterHandle {
public:
    Handle(Qt::Orientation orientation, CSplitterWndEx* parent)
        : QSplitterHandle(orientation, parent), _owner(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const XPThemePalette& palette = getThemePalette();
        painter.fillRect(rect(), palette.color(XP_SPLITTER));
        painter.setPen(palette.color(XP_SPLITTER));
        // The guide lines are in the splitter's coordinates: with the bar at x = 200, a line at x
        // = 210 is drawn at 10.
        const QPoint offset = pos();
        for (const auto& line : _owner->getSplitterLines())
            painter.drawLine(line.x1 - offset.x(), line.y1 - offset.y(), line.x2 - offset.x(),
                             line.y2 - offset.y());
    }

private:
    CSplitterWndEx* _owner;
};

CSplitterWndEx::CSplitterWndEx(QWidget* parent, bool vertical, bool thinBorders)
    : QSplitter(vertical ? Qt::Horizontal : Qt::Vertical, parent), _thinBorders(thinBorders)
{
    setHandleWidth(BAR_WIDTH);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    if (_thinBorders)
        setContentsMargins(BORDER, BORDER, BORDER, BORDER);
    for (auto& stack : _stacks) {
        stack = new QStackedWidget(this);
        stack->setMinimumSize(0, 0);
        addWidget(stack);
    }
    connect(this, &QSplitter::splitterMoved, this, [this] { onBarDragged(); });
}

QSplitterHandle* CSplitterWndEx::createHandle() { return new Handle(orientation(), this); }

CSplitterWndEx* CSplitterWndEx::createNested(int side, bool vertical)
{
    SL_ASSERT(side == 0 || side == 1);
    SL_ASSERT(!_nested[side]);
    // Created without a parent; adding it to the stack in createPaneView gives it one, which then
    // owns it.
    auto* nested = new CSplitterWndEx(nullptr, vertical, _thinBorders);
    _nested[side] = nested;
    createPaneView(side, nested);
    return nested;
}

int CSplitterWndEx::createPaneView(int side, QWidget* view)
{
    SL_ASSERT(side == 0 || side == 1);
    SL_ASSERT(view);
    view->setMinimumSize(0, 0);
    const int index = _stacks[side]->addWidget(view);
    _stacks[side]->setCurrentIndex(index);
    return index;
}

int CSplitterWndEx::getViewCount(int side) const { return _stacks[side]->count(); }

QWidget* CSplitterWndEx::getView(int side, int index) const { return _stacks[side]->widget(index); }

QWidget* CSplitterWndEx::getSideWidget(int side) const { return _stacks[side]->currentWidget(); }

QWidget* CSplitterWndEx::sideWidget(int side) const { return _stacks[side]; }

// Hides the side if both are visible and shows it if it is the hidden one. With the other side
// hidden nothing changes, so the two are not hidden at once: with side 0 hidden, togglePane(1)
// returns 0.
int CSplitterWndEx::togglePane(int side)
{
    SL_ASSERT(side == 0 || side == 1);
    if (_hiddenSide == -1) {
        _hiddenSide = side;
        _stacks[side]->hide();
    } else if (_hiddenSide == side) {
        _hiddenSide = -1;
        _stacks[side]->show();
        applyResizeRules();
    }
    return _hiddenSide;
}

void CSplitterWndEx::showOnlyPane(int side)
{
    SL_ASSERT(side == 0 || side == 1);
    const int other = 1 - side;
    if (_hiddenSide == other)
        return;
    // togglePane does nothing for the other side while this one is hidden, so this one must come
    // back first.
    if (_hiddenSide == side)
        togglePane(side);
    togglePane(other);
}

void CSplitterWndEx::setPaneSizes(int size0, int size1)
{
    SL_ASSERT_MSG(IsSideVisible(0) && IsSideVisible(1), L"IsSideVisible(0) && IsSideVisible(1)");
    _ideal[0] = std::max(size0, 0);
    _ideal[1] = std::max(size1, 0);
    applyResizeRules();
}

void CSplitterWndEx::getIdealSizes(int& size0, int& size1) const
{
    SL_ASSERT_MSG(_hiddenSide >= -1 && _hiddenSide <= 1, L"hiddenSide == 1 || hiddenSide == -1");
    if (m_resizeBehavior == PROPORTIONAL) {
        size0 = int(_ratio * 100);
        size1 = 100;
    } else {
        size0 = _ideal[0];
        size1 = _ideal[1];
    }
    if (_hiddenSide == 0)
        std::swap(size0, size1);
}

void CSplitterWndEx::setProportion(double ratio)
{
    SL_ASSERT_MSG(m_resizeBehavior == PROPORTIONAL, L"m_resizeBehavior == PROPORTIONAL");
    SL_ASSERT_MSG(ratio >= 0, L"ratio >= 0");
    _ratio = ratio;
    applyResizeRules();
}

int CSplitterWndEx::getPaneSpace() const
{
    const int length = orientation() == Qt::Horizontal ? width() : height();
    const int border = _thinBorders ? 2 * BORDER : 0;
    return std::max(length - border - BAR_WIDTH, 0);
}

// Each side gets at least 50 pixels, or half the total when that is less. FIXED_0 with a total of
// 400 and an ideal of 120 gives 120 and 280; an ideal of 380 gives 350 and 50. PROPORTIONAL with a
// ratio of 3 gives 300 and 100. One side is computed and the other is the rest, so the two add up
// to the total.
std::pair<int, int> CSplitterWndEx::sizesForTotal(ResizeBehavior behavior, int total, int ideal0,
                                                  int ideal1, double ratio)
{
    total = std::max(total, 0);
    const int minPaneSize = std::min(total / 2, 50);
    switch (behavior) {
    case FIXED_0:
    case PROPORTIONAL: {
        const int wanted0 =
            behavior == FIXED_0 ? ideal0 : int(double(total) * ratio / (ratio + 1.0));
        const int side1 = std::max(total - std::max(wanted0, minPaneSize), minPaneSize);
        return {total - side1, side1};
    }
    case FIXED_1: {
        const int side0 = std::max(total - std::max(ideal1, minPaneSize), minPaneSize);
        return {side0, total - side0};
    }
    }
    SL_ASSERT_MSG(false, L"false");
    return {0, 0};
}

void CSplitterWndEx::applyResizeRules()
{
    // With a side hidden the visible one has all the room, and togglePane calls again when the
    // hidden one returns. _applying keeps a nested call, and onBarDragged, from acting while
    // setSizes runs.
    if (_hiddenSide != -1 || _applying)
        return;
    _applying = true;
    const auto [side0, side1] =
        sizesForTotal(m_resizeBehavior, getPaneSpace(), _ideal[0], _ideal[1], _ratio);
    setSizes({side0, side1});
    _applying = false;
}

void CSplitterWndEx::onBarDragged()
{
    if (_applying)
        return;
    SL_ASSERT_MSG(IsSideVisible(0) && IsSideVisible(1), L"IsSideVisible(0) && IsSideVisible(1)");
    const QList<int> current = sizes();
    const int total = getPaneSpace();
    _ideal[0] = current.value(0);
    switch (m_resizeBehavior) {
    case FIXED_0:
        break;
    case FIXED_1:
        // A drag that leaves side 0 at 250 of 400 stores 150 for side 1.
        _ideal[1] = std::max(total - _ideal[0], 0);
        break;
    case PROPORTIONAL:
        // At least 1, so that the ratio is not divided by zero.
        _ideal[1] = std::max(current.value(1), 1);
        _ratio = double(_ideal[0]) / double(_ideal[1]);
        break;
    }
}

void CSplitterWndEx::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    applyResizeRules();
}

void CSplitterWndEx::paintEvent(QPaintEvent* event)
{
    QSplitter::paintEvent(event);
    if (!_thinBorders)
        return;
    QPainter painter(this);
    const XPThemePalette& palette = getThemePalette();
    painter.setPen(palette.color(XP_SPLITTER_BORDER));
    // The outline of drawRect reaches one pixel past the rectangle's size, so it is drawn one
    // smaller to stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(XP_SPLITTER));
    for (const auto& line : _lines)
        painter.drawLine(line.x1, line.y1, line.x2, line.y2);
}

void CSplitterWndEx::setSplitterLines(const std::vector<SplitterLine>& lines)
{
    if (&lines != &_lines)
        _lines = lines;
    update();
    // The bars paint their part of the lines themselves. Handle 0 is skipped, as QSplitter keeps
    // it hidden.
    for (int i = 1; i < count(); ++i)
        handle(i)->update();
}

std::vector<CommandTarget*> CSplitterWndEx::sidesByFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    // Side 0 goes first when the focus is outside both stacks or there is none.
    int first = 0;
    if (focus && _stacks[1]->isAncestorOf(focus))
        first = 1;
    std::vector<CommandTarget*> targets;
    for (int side : {first, 1 - first}) {
        if (!IsSideVisible(side))
            continue;
        if (auto* target = commandTargetOf(getSideWidget(side)))
            targets.push_back(target);
    }
    return targets;
}

bool CSplitterWndEx::onCommand(uint32_t id)
{
    // The first side that handles the command ends the search; onUpdateCommand asks in the same
    // order.
    for (CommandTarget* target : sidesByFocus()) {
        if (target->onCommand(id))
            return true;
    }
    return false;
}

bool CSplitterWndEx::onUpdateCommand(uint32_t id, CommandState& state)
{
    for (CommandTarget* target : sidesByFocus()) {
        if (target->onUpdateCommand(id, state))
            return true;
    }
    return false;
}

} // namespace Utils::UI
