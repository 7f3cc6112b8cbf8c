/*
 * Draws a titled gradient strip along the top of a parent widget and places its buttons from the
 * right edge. The separator has to be chosen first, because create asserts that it runs once and
 * lays the bar out at its end. After that an event filter on the parent drives recalcLayout, while
 * clicks go from a button's lambda to the panel. The title is held as the widget's window title,
 * which paintEvent reads each time it draws.
 */
#include "UI/Utils/CCaptionBar.h"

#include "UI/Utils/CBitmapButtonEx.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Utils/XPThemes.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace Utils::UI {

namespace {

// Height of the gradient part alone; a separator adds one row, so the whole bar is 22 or 23 pixels
// high.
constexpr int HEIGHT = 22;
constexpr int BUTTON_RIGHT_MARGIN = 3;
// Glyph numbers go to setBitmap and tip numbers to the string table, so 181 serving as both close
// glyph and maximize tip is no clash.
constexpr uint32_t CLOSE_GLYPH = 181;
constexpr uint32_t MAXIMIZE_GLYPH = 182;
constexpr uint32_t CLOSE_TIP = 180;
constexpr uint32_t MAXIMIZE_TIP = 181;

} // namespace

// Qt skips erasing the background for an opaque widget, so paintEvent has to cover the whole bar:
// the gradient, plus the separator row if there is one.
CCaptionBar::CCaptionBar() { setAttribute(Qt::WA_OpaquePaintEvent); }

void CCaptionBar::setSeparatorColor(QColor color)
{
    SL_ASSERT_MSG(!_created, L"m_hWnd == NULL");
    _hasSeparator = true;
    _separatorColor = color;
}

void CCaptionBar::setStyleFlag(unsigned char flag)
{
    SL_ASSERT_MSG(!_created, L"m_hWnd == NULL");
    _styleFlag = flag;
}

bool CCaptionBar::create(const QString& title, QWidget* parent, UIPanel* panel, bool withClose,
                         bool withMaximize)
{
    SL_ASSERT(!_created && parent);
    _created = true;
    _panel = panel;
    setParent(parent);
    setWindowTitle(title);
    auto makeButton = [this](int id, uint32_t glyph, uint32_t tip) {
        auto* button = new CaptionButton(this);
        button->setObjectName(QString("captionButton%1").arg(id));
        button->setBitmap(glyph);
        button->setToolTip(QString::fromStdWString(Utils::StringTable::load(tip)));
        // The panel is told the Button value, not the control id: 100 becomes 0 (close) and 101
        // becomes 1 (maximize).
        const int index = id == CLOSE_ID ? 0 : 1;
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (_panel)
                _panel->onCaptionNotify(index);
        });
        _buttons.push_back(button);
        return button;
    };
    if (withClose)
        _close = makeButton(CLOSE_ID, CLOSE_GLYPH, CLOSE_TIP);
    if (withMaximize)
        _maximize = makeButton(MAXIMIZE_ID, MAXIMIZE_GLYPH, MAXIMIZE_TIP);
    parent->installEventFilter(this);
    // Runs after the buttons exist, since their number sets the minimum width and each needs its
    // place.
    recalcLayout();
    show();
    return true;
}

void CCaptionBar::setTitle(const QString& title)
{
    setWindowTitle(title);
    // A changed window title does not by itself repaint a child widget, so the redraw is requested
    // here.
    update();
}

CaptionButton* CCaptionBar::button(int which) const
{
    return which == BUTTON_CLOSE ? _close : which == BUTTON_MAXIMIZE ? _maximize : nullptr;
}

void CCaptionBar::setButtonState(int which, int state)
{
    SL_ASSERT_MSG(which == BUTTON_CLOSE || which == BUTTON_MAXIMIZE,
                  L"but == BUTTON_CLOSE || but == BUTTON_MAXIMIZE");
    SL_ASSERT_MSG(state >= 0 && state <= 2, L"false");
    CaptionButton* target = button(which);
    if (!target)
        return;
    // State 2 hides the button and also disables it; state 1 leaves it visible but disabled.
    target->setVisible(state != 2);
    target->setEnabled(state == 0);
}

int CCaptionBar::recalcLayout()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return 0;
    const int barHeight = HEIGHT + (_hasSeparator ? 1 : 0);
    const int minimumWidth = int(_buttons.size()) * CaptionButton::WIDTH + 20;
    const int barWidth = std::max(parent->width(), minimumWidth);
    setGeometry(0, 0, barWidth, barHeight);
    // From the right, close first.
    int right = barWidth - BUTTON_RIGHT_MARGIN;
    // With a bar 200 wide, the first button ends at x = 197 and the next starts one button width
    // further left. Visibility is not looked at, so a hidden button keeps its slot.
    for (CaptionButton* b : _buttons) {
        b->setGeometry(right - CaptionButton::WIDTH, (HEIGHT - CaptionButton::HEIGHT) / 2,
                       CaptionButton::WIDTH, CaptionButton::HEIGHT);
        right -= CaptionButton::WIDTH;
    }
    raise();
    return barHeight;
}

bool CCaptionBar::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed: the event still goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        recalcLayout();
    return QWidget::eventFilter(watched, event);
}

void CCaptionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const XPThemePalette& palette = getThemePalette();
    QRect area = rect();
    if (_hasSeparator) {
        painter.setPen(_separatorColor);
        painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
        // QRect::bottom is inclusive: in a 23-pixel bar the line takes row 22 and the gradient
        // rows 0 to 21.
        area.setBottom(area.bottom() - 1);
    }
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, palette.color(XP_CAPTION_TOP));
    gradient.setColorAt(1, palette.color(XP_CAPTION_BOTTOM));
    painter.fillRect(area, gradient);

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    int textRight = area.right();
    if (!_buttons.empty() && _buttons.front()->isVisible())
        textRight = _buttons.front()->geometry().left() - 1;
    QRect text(area.left(), area.top(), textRight - area.left() + 1, area.height());
    text.adjust(4, 2, -4, -2);
    // Together the two adjustments leave margins of 6 left, 1 top, 4 right and 2 bottom.
    text.adjust(2, -1, 0, 0);
    painter.setPen(palette.color(XP_CAPTION_TEXT));
    const QString title = painter.fontMetrics().elidedText(windowTitle(), Qt::ElideRight,
                                                           std::max(0, text.width()));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

} // namespace Utils::UI
