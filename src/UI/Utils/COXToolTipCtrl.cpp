/*
 * Runs a tooltip as a small state machine fed by input hooks and two timers. onMouseMessage
 * records the cursor and picks a tool, startShowTimer arms the delay, onShowTimer displays the
 * text and starts the repeating check, and onCheckTimer decides when to hide. _currentTool and
 * _hidden hold the state: a tool that is current and hidden has been dismissed until the cursor
 * leaves it. _tools owns the tools, while _toolMap, _topIndex and _currentTool refer to them, so
 * removal has to clear them all.
 */
#include "UI/Utils/COXToolTipCtrl.h"

#include "Images/FontInfo.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace Utils::UI {

namespace {

// getToolText adds this as room for the triangle and paintEvent measures it again to place the
// triangle, so both must use the same string.
const QString TWO_SPACES = QStringLiteral("  ");

} // namespace

COXToolTipCtrl::COXToolTipCtrl() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    _showTimer.setSingleShot(true);
    connect(&_showTimer, &QTimer::timeout, this, &COXToolTipCtrl::onShowTimer);
    connect(&_checkTimer, &QTimer::timeout, this, &COXToolTipCtrl::onCheckTimer);
    takeStatusBarFont();
}

COXToolTipCtrl::~COXToolTipCtrl()
{
    _showTimer.stop();
    _checkTimer.stop();
    MsgHooker::unsubscribe(this);
}

bool COXToolTipCtrl::create(QWidget* parent)
{
    SL_ASSERT(parent != nullptr);
    _parent = parent;
    // The tip is a window of its own that goes with the parent's window.
    setParent(parent, Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(10, 10);
    hide();
    // Qt tells the hooks of mouse moves over widgets that track the mouse.
    parent->setMouseTracking(true);
    // The check keeps a single subscription when create is called again for another parent.
    if (!MsgHooker::isSubscribed(this))
        MsgHooker::subscribe(this);
    return true;
}

bool COXToolTipCtrl::addTool(QWidget* window, const std::optional<tstring>& text, const QRect* rect,
                             uint32_t id)
{
    if (!window || !_parent)
        return false;
    auto tool = std::make_unique<COXToolTipInfo>();
    tool->window = window;
    tool->id = id;
    const QRect local = rect ? *rect : window->rect();
    // A rectangle at (0, 0) in a child placed at (30, 40) is stored as (30, 40). The mapping is
    // done once, here; if the window moves later, the tool's rect has to be set anew through
    // getToolForUpdate.
    tool->rect = window == _parent ? local
                                   : QRect(window->mapTo(_parent, local.topLeft()), local.size());
    tool->textCallback = !text.has_value();
    if (text)
        tool->text = *text;
    tool->maxWidth = _defaultMaxWidth;
    tool->textColour = _defaultTextColour;
    tool->backgroundColour = _defaultBackgroundColour;
    // The map holds one tool per window and id, so callers should keep that pair unique. The raw
    // pointer survives growth of _tools because each tool is its own heap object.
    _toolMap[ToolKey{window, id}] = tool.get();
    _tools.push_back(std::move(tool));
    _topIndexValid = false;
    return true;
}

void COXToolTipCtrl::removeAllTools()
{
    // Cleared before the tools are destroyed; a timer or a paint would otherwise use a freed tool.
    if (_currentTool) {
        hideTip();
        _currentTool = nullptr;
    }
    _toolMap.clear();
    _tools.clear();
    _topIndex.clear();
    _topIndexValid = false;
}

void COXToolTipCtrl::setFont(const FontInfo& font, bool redraw)
{
    const QFont statusBarFont = QApplication::font("QStatusBar");
    _font = font.toFont();
    _defaultFont = _font == statusBarFont;
    if (redraw)
        update();
}

void COXToolTipCtrl::takeStatusBarFont()
{
    _font = QApplication::font("QStatusBar");
    _defaultFont = true;
}

void COXToolTipCtrl::setMargins(int left, int top, int right, int bottom)
{
    _marginLeft = left;
    _marginTop = top;
    _marginRight = right;
    _marginBottom = bottom;
}

void COXToolTipCtrl::setDefaultColours(const QColor& text, const QColor& background)
{
    _defaultTextColour = text;
    _defaultBackgroundColour = background;
}

// Finding tools.

COXToolTipInfo* COXToolTipCtrl::findTool(const QPoint& parentPoint, const QPoint& screenPoint)
{
    if (!_parent)
        return nullptr;
    QWidget* under = QApplication::widgetAt(screenPoint);
    // The tip is a separate window, which isAncestorOf on the parent does not reach into, so it is
    // tested on its own. With the cursor on the tip, the child search is skipped and the
    // rectangles beneath decide.
    const bool onTip = under && (under == this || isAncestorOf(under));
    const bool onParentWindow = under ? under == _parent || _parent->isAncestorOf(under)
                                      : _parent->isVisible() && _parent->rect().contains(parentPoint);
    // A child window of the parent with a tool of its own (or of one of its
    // ancestors below the parent) is found before the rectangles.
    if (onParentWindow) {
        if (QWidget* child = _parent->childAt(parentPoint); child && child != this) {
            for (const auto& tool : _tools) {
                QWidget* window = tool->window;
                if (window && window != _parent && (window == child || window->isAncestorOf(child)))
                    return tool.get();
            }
        }
    }
    if (!onParentWindow && !onTip)
        return nullptr;
    if (!_parent->rect().contains(parentPoint))
        return nullptr;
    return findByRectangle(parentPoint);
}

void COXToolTipCtrl::buildTopIndex()
{
    _topIndex.clear();
    _topIndex.reserve(_tools.size());
    for (size_t i = 0; i < _tools.size(); ++i)
        _topIndex.push_back({static_cast<int>(i), _tools[i]->rect.top()});
    std::stable_sort(_topIndex.begin(), _topIndex.end(),
                     [](const TopEntry& a, const TopEntry& b) { return a.top < b.top; });
    _topIndexValid = true;
}

COXToolTipInfo* COXToolTipCtrl::findByRectangle(const QPoint& parentPoint)
{
    if (_tools.empty())
        return nullptr;
    if (!_topIndexValid)
        buildTopIndex();
    // Start a little before the first tool whose top is at or below the
    // point, then go round the whole list.
    const auto below = std::lower_bound(
        _topIndex.begin(), _topIndex.end(), parentPoint.y(),
        [](const TopEntry& entry, int y) { return entry.top < y; });
    const int size = static_cast<int>(_tools.size());
    // The index gives a starting place in _tools, not the answer. With rows 20 pixels high added
    // from the top and y = 1010, the first top at or below is 1020, at position 51; the search
    // starts at 31 and meets the row at 1000, position 50, on its 20th step. Wrapping round visits
    // the remaining tools too, so the start affects speed and which of two overlapping tools wins.
    const int start = below == _topIndex.end() ? 0 : std::max(0, below->position - SEARCH_BACK);
    for (int n = 0; n < size; ++n) {
        COXToolTipInfo* tool = _tools[(start + n) % size].get();
        SL_ASSERT(tool != nullptr);
        if (tool->rect.contains(parentPoint))
            return tool;
    }
    return nullptr;
}

COXToolTipInfo* COXToolTipCtrl::toolUnderCursor()
{
    if (!_parent)
        return nullptr;
    // Uses the position the hooks last reported, not the live cursor, so the timers judge the same
    // point as the last mouse message.
    return findTool(_parent->mapFromGlobal(_cursor), _cursor);
}

bool COXToolTipCtrl::isCursorOnTip(const QPoint& screenPoint) const
{
    return isVisible() && geometry().contains(screenPoint);
}

// The hooks.

void COXToolTipCtrl::onMouseMessage(const MsgHooker::MouseMessage& message)
{
    if (!_parent)
        return;
    _cursor = message.screenPos;
    switch (message.type) {
    case QEvent::MouseMove: {
        COXToolTipInfo* tool = toolUnderCursor();
        if (!tool) {
            hideTip();
            // These follow hideTip, which sets _hidden; clearing both lets the next tool entered
            // start afresh.
            _currentTool = nullptr;
            _hidden = false;
            return;
        }
        // Moving within the current tool neither restarts the delay nor brings back a dismissed
        // tip, since hideTip leaves _currentTool set.
        if (_currentTool && (isCursorOnTip(_cursor) || tool == _currentTool))
            return;
        startShowTimer(tool);
        return;
    }
    case QEvent::MouseButtonPress:
        if (message.button == Qt::LeftButton && isCursorOnTip(_cursor))
            return;
        hideTip();
        return;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonRelease:
        return;
    default:
        // Double clicks, non-client presses and the wheel.
        hideTip();
        return;
    }
}

void COXToolTipCtrl::onKeyboardMessage(const MsgHooker::KeyMessage&)
{
    if (_parent)
        hideTip();
}

void COXToolTipCtrl::hideTip()
{
    hide();
    _hidden = true;
    _showTimer.stop();
    _checkTimer.stop();
}

void COXToolTipCtrl::startShowTimer(COXToolTipInfo* tool)
{
    _showTimer.stop();
    _checkTimer.stop();
    hideTip();
    // Must follow hideTip, which has just set the flag; otherwise onShowTimer would refuse to
    // display.
    _hidden = false;
    _currentTool = tool;
    _extendedShown = false;
    _showTimer.start(initialDelay);
}

void COXToolTipCtrl::onShowTimer()
{
    if (!_currentTool || _hidden) {
        hideTip();
        return;
    }
    // Tools or windows may have moved during the delay, so the tool is looked up again; on a
    // mismatch the next mouse move starts over.
    if (toolUnderCursor() != _currentTool) {
        _currentTool = nullptr;
        _hidden = false;
        return;
    }
    display(_cursor + _cursorOffset);
    _timeShown = 0;
    _checkTimer.start(checkInterval);
}

void COXToolTipCtrl::onCheckTimer()
{
    if (!_currentTool || _hidden) {
        hideTip();
        return;
    }
    // Time is counted in ticks: at 50 of 5000 milliseconds, ticks 1 to 99 return at the test below
    // and the 100th gets past it.
    _timeShown += checkInterval;
    COXToolTipInfo* under = toolUnderCursor();
    if (under && under != _currentTool) {
        hideTip();
        return;
    }
    if (under == _currentTool && _timeShown < autoPopTime)
        return;
    // Reached when the time is up or no tool is under the cursor; resting on the tip itself keeps
    // it open to be read or clicked.
    if (isCursorOnTip(_cursor))
        return;
    hideTip();
    // A tip that timed out under a resting cursor shows again only after
    // the cursor has left its tool.
    if (under != _currentTool) {
        _currentTool = nullptr;
        _hidden = false;
    }
}

// Showing.

QString COXToolTipCtrl::getToolText(const COXToolTipInfo& tool)
{
    tstring text = tool.text;
    if (tool.textCallback)
        text = _textCallback ? _textCallback(tool.window, tool.id) : tstring();
    const QString full = QString::fromStdWString(text);
    // The split is at the first carriage return, and its result is kept for paintEvent and
    // mousePressEvent. A text of "Size", a return and "Bytes" gives "Size  " as the short part and
    // "  Bytes" as the extended one.
    const qsizetype cr = full.indexOf(QLatin1Char('\r'));
    _hasExtendedText = cr >= 0;
    if (!_hasExtendedText)
        return full;
    return _extendedShown ? TWO_SPACES + full.mid(cr + 1) : full.left(cr) + TWO_SPACES;
}

int COXToolTipCtrl::textFlags() const
{
    // Measuring and painting share these flags; if they differed, the text could wrap otherwise
    // than the box was sized for.
    return Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop;
}

void COXToolTipCtrl::display(const QPoint& point)
{
    if (!_enabled || !_currentTool)
        return;
    const QString text = getToolText(*_currentTool);
    if (text.isEmpty())
        return;
    _shownText = text;
    _displayPoint = point;
    const QSize box = calcBoxSize(text, _currentTool->maxWidth);
    const QRect place = calcBoxPosition(point, *_currentTool, box);
    // Not hideTip, which would stop the check timer and mark the tool as dismissed.
    hide();
    setGeometry(place);
    show();
    update();
}

QSize COXToolTipCtrl::calcBoxSize(const QString& text, int maxWidth)
{
    const QFontMetrics metrics(_font);
    // A positive maximum is also the least width, even for short text: 200 with text 13 pixels
    // high gives 211 by 24 with the default margins.
    int width = maxWidth;
    if (width <= 0) {
        width = 1;
        for (const QString& line : text.split(QLatin1Char('\n')))
            width = std::max(width, metrics.horizontalAdvance(line + TWO_SPACES));
    }
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), textFlags(), text);
    return {std::max(width, bounds.width()) + _marginLeft + _marginRight,
            bounds.height() + _marginTop + _marginBottom};
}

QRect COXToolTipCtrl::calcBoxPosition(const QPoint& point, const COXToolTipInfo&, const QSize& box)
{
    // The point already includes the offset; taking it off picks the screen that holds the cursor
    // itself.
    const QPoint cursor = point - _cursorOffset;
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    return placeBox(point, box, workArea, _cursorOffset.y() + 1);
}

QRect COXToolTipCtrl::placeBox(const QPoint& point, const QSize& box, const QRect& workArea,
                               int aboveGap)
{
    QRect place(point, box);
    // Left is corrected after right, and top after bottom, so a box larger than the work area
    // keeps its top left corner in view.
    if (place.right() > workArea.right())
        place.moveRight(workArea.right());
    if (place.left() < workArea.left())
        place.moveLeft(workArea.left());
    // With the cursor at y = 1000, an offset of 20, a gap of 21 and a height of 24, point.y is
    // 1020 and the top becomes 975; the last row is then 998, clear of the cursor.
    if (place.bottom() > workArea.bottom())
        place.moveTop(point.y() - aboveGap - box.height());
    if (place.top() < workArea.top())
        place.moveTop(workArea.top());
    return place;
}

void COXToolTipCtrl::paintEvent(QPaintEvent*)
{
    if (!_currentTool || _shownText.isEmpty())
        return;
    QPainter painter(this);
    const QColor background = _currentTool->backgroundColour.isValid()
                                  ? _currentTool->backgroundColour
                                  : palette().color(QPalette::ToolTipBase);
    const QColor foreground = _currentTool->textColour.isValid()
                                  ? _currentTool->textColour
                                  : palette().color(QPalette::ToolTipText);
    painter.fillRect(rect(), background);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(_font);
    painter.setPen(foreground);
    const QRect textRect = rect().adjusted(_marginLeft, _marginTop, -_marginRight, -_marginBottom);
    painter.drawText(textRect, textFlags(), _shownText);
    if (!_hasExtendedText)
        return;
    // A small triangle in the two-space room tells that there is another
    // part: at the right end of the first line for the short part, at the
    // left for the extended one.
    const QFontMetrics metrics(_font);
    const int room = metrics.horizontalAdvance(TWO_SPACES);
    // A room of 8 and a font height of 16 give a size of 4, set 2 pixels into the room and 6 down.
    const int size = std::max(3, std::min(room, metrics.height()) / 2);
    const QString firstLine = _shownText.section(QLatin1Char('\n'), 0, 0);
    // The short text ends in the two spaces, so stepping back by their width lands on them; the
    // limit keeps the triangle inside when the first line wraps.
    const int lineWidth = std::min(metrics.horizontalAdvance(firstLine), textRect.width());
    const int x = _extendedShown ? textRect.left() + (room - size) / 2
                                 : textRect.left() + lineWidth - room + (room - size) / 2;
    const int y = textRect.top() + (metrics.height() - size) / 2;
    QPainterPath marker;
    marker.moveTo(x, y);
    marker.lineTo(x + size, y + size / 2.0);
    marker.lineTo(x, y + size);
    marker.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(marker, foreground);
}

void COXToolTipCtrl::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !_currentTool || _hidden)
        return;
    if (_hasExtendedText) {
        // Switched before display, because getToolText reads the flag to choose the part. The old
        // anchor is reused, so the tip does not jump to the click.
        _extendedShown = !_extendedShown;
        display(_displayPoint);
    }
}

bool COXToolTipCtrl::event(QEvent* event)
{
    // Skipped when setFont gave a different font; one equal to the status bar's counts as the
    // default and is followed.
    if (event->type() == QEvent::ApplicationFontChange && _defaultFont) {
        takeStatusBarFont();
        update();
    }
    return QWidget::event(event);
}

} // namespace Utils::UI
