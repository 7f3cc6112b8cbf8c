/*
 * Runs a modeless progress window whose range, position and texts are pushed in by calls. A
 * position change goes through setRange, setPos or incPos into _curValue and _maxValue; from there
 * updateBar scales it for the bar and updateEstimatedTime turns it into the time line's text.
 * Changes to the lines, bar and time text are repainted at once, because the thread may not return
 * to its event loop for a while. The button, Escape and the close box meet in onCancelRequest,
 * which sets a flag and emits a signal but does not close the window.
 */
#include "UI/Utils/CProgressDlg.h"

#include "UI/Utils/AnimatedImageCtl.h"
#include "UI/Utils/DialogUnits.h"
#include "Images/ImageResources.h"
#include "UI/Utils/PathCompaction.h"
#include "UI/Utils/Ticks.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace Utils::UI {

namespace {
constexpr uint32_t IDS_DONE = 10002;
constexpr uint32_t IDS_CLOSE = 202;
constexpr uint32_t IDS_CANCELLING = 10017;

QString progressText(const tstring& text)
{
    return QString::fromStdWString(text);
}

// The width of the widest of the text's lines.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QLabel* makeLine(QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    // Names may hold characters such as < or &, which must show as typed and not be read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    // A summary of several lines reads from the top of its taller line.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}
} // namespace

CProgressDlg::CProgressDlg(QWidget* parent) : QDialog(parent), _clock(&Ticks::now)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(false);
    const DialogUnits du(font());
    setFixedSize(du.x(292), du.y(84));

    _animation = new AnimatedImageCtl(this);
    _animation->setGeometry(du.rect(7, 7, 32, 32));
    _lines[0] = makeLine(this, du.rect(53, 7, 232, 8));
    _lines[1] = makeLine(this, du.rect(53, 18, 232, 8));
    // Taken before a line has grown: heightenFor works out later heights from this one-line
    // height.
    _lineHeight = _lines[0]->height();
    _bar = new QProgressBar(this);
    _bar->setGeometry(du.rect(53, 31, 232, 14));
    _bar->setTextVisible(false);
    _timeLine = makeLine(this, du.rect(53, 50, 232, 8));
    _button = new QPushButton(QStringLiteral("&Cancel"), this);
    _button->setGeometry(du.rect(121, 63, 50, 14));
    // Qt makes push buttons in a dialog auto-default, and Enter would then press Cancel while the
    // work runs.
    _button->setAutoDefault(false);
    connect(_button, &QPushButton::clicked, this, &CProgressDlg::onCancelRequest);

    _bar->setRange(0, BAR_RANGE);
    _bar->setValue(0);
    resetEstimate();
    for (int i = 0; i < ImageResources::PROGRESS_FRAME_COUNT; ++i)
        _animation->addFrame(ImageResources::PROGRESS_FIRST_FRAME + i, FRAME_DELAY_MS);
    _animation->start();
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::setClock(std::function<uint32_t()> clock)
{
    _clock = std::move(clock);
    if (_curValue == 0)
        resetEstimate();
}

void CProgressDlg::setCaptionText(const tstring& text)
{
    setWindowTitle(progressText(text));
}

void CProgressDlg::showTime(bool show)
{
    _showTime = show;
    if (show)
        updateEstimatedTime();
    else
        setTimeText({});
}

void CProgressDlg::setLineText(int lineNum, const tstring& text, bool isPath)
{
    SL_ASSERT(lineNum >= 0 && lineNum <= 1);
    QLabel* line = _lines[lineNum];
    const QString shown = isPath ? PathCompaction::compact(progressText(text), line->fontMetrics(),
                                                           line->contentsRect().width())
                                 : progressText(text);
    line->setText(shown);
    // Widening and heightening are separate statements so that both run; joined by || a widened
    // window would skip the extra height. Either one also changes other widgets, so the whole
    // dialog is then repainted and not just the line.
    const bool widened = !isPath && widenFor(widestLine(line->fontMetrics(), shown));
    const bool heightened = !isPath && heightenFor(line, int(shown.count(QLatin1Char('\n'))) + 1);
    // The thread is busy with the operation until its next pump.
    if (widened || heightened)
        repaint();
    else
        line->repaint();
}

// With a one-line height of 16 and a line spacing of 15, three lines need 16 + 2 * 15 = 46 pixels;
// if the label is 16 high, the widgets below it move down by 30 and the window grows by 30.
bool CProgressDlg::heightenFor(QLabel* line, int lineCount)
{
    // The lines stay as tall as they are (a window that shrinks back as the
    // next step begins would jump); only a summary of several lines asks.
    const int needed = _lineHeight + (lineCount - 1) * line->fontMetrics().lineSpacing();
    const int room = needed - line->height();
    if (lineCount <= 1 || room <= 0)
        return false;
    // Read before the resize, since the old bottom edge decides which widgets lie below and must
    // move.
    const int below = line->geometry().bottom();
    line->resize(line->width(), needed);
    for (QWidget* lower : std::initializer_list<QWidget*>{_lines[0], _lines[1], _bar, _timeLine, _button}) {
        if (lower != line && lower->y() > below)
            lower->move(lower->x(), lower->y() + room);
    }
    setFixedHeight(height() + room);
    return true;
}

bool CProgressDlg::widenFor(int textWidth)
{
    // Words that do not fit (a run's closing summary) widen the window, up
    // to most of the screen, instead of being cut off; a path is shortened
    // instead.
    int room = textWidth - _lines[0]->width();
    // On a screen 1920 wide the window may reach 1536, so a 600 wide dialog gains at most 936. A
    // window already past that limit gets a negative room and stays as it is.
    if (const QScreen* shownOn = screen())
        room = std::min(room, shownOn->availableGeometry().width() * 4 / 5 - width());
    if (room <= 0)
        return false;
    setFixedWidth(width() + room);
    if (isVisible())
        move(x() - room / 2, y()); // stays where it was centred
    for (QWidget* spanning : std::initializer_list<QWidget*>{_lines[0], _lines[1], _bar, _timeLine})
        spanning->resize(spanning->width() + room, spanning->height());
    _button->move((width() - _button->width()) / 2, _button->y());
    return true;
}

void CProgressDlg::setRange(int64_t current, int64_t maximum)
{
    SL_ASSERT(current >= 0 && current <= maximum);
    _curValue = current;
    _maxValue = maximum;
    updateBar();
    if (_curValue == 0)
        resetEstimate();
    updateEstimatedTime();
}

void CProgressDlg::setPos(int64_t value)
{
    if (value < _curValue || value > _maxValue) {
        static const auto category = Logging::getCategory("CProgressDlg::OnSetProgress");
        Logging::error(category, L"Invalid progress: Current %I64d, Max %I64d, New %I64d", _curValue,
                       _maxValue, value);
        return;
    }
    _curValue = value;
    updateBar();
    updateEstimatedTime();
}

void CProgressDlg::incPos(int64_t delta)
{
    SL_ASSERT(delta >= 0);
    // Comparing delta with the room left avoids adding first, which could overflow for a huge
    // delta. At 90 of 100 a delta of 10 is taken, while 11 is logged and ends at 100.
    const int64_t room = _maxValue - _curValue;
    if (delta > room) {
        static const auto category = Logging::getCategory("CProgressDlg::OnIncProgress");
        Logging::error(category, L"Invalid progress: delta %I64d, New Current %I64d, Max %I64d", delta,
                       _curValue + std::min(delta, INT64_MAX - _curValue), _maxValue);
        // Stopping at the maximum keeps later positions up to it valid.
        _curValue = std::max(_curValue, _maxValue);
    } else {
        _curValue += delta;
    }
    updateBar();
    updateEstimatedTime();
}

void CProgressDlg::getPos(int64_t& current, int64_t& maximum) const
{
    current = _curValue;
    maximum = _maxValue;
}

void CProgressDlg::pauseAnimation(bool pause)
{
    // Only the first pause stops the animation and only the last resume starts it, so pauses may
    // overlap. After setFinished the count still goes down, but the animation stays stopped.
    if (pause) {
        if (++_animationPauseCount == 1)
            _animation->stop(false);
        return;
    }
    SL_ASSERT(_animationPauseCount > 0);
    if (--_animationPauseCount == 0 && !_finished)
        _animation->start();
}

void CProgressDlg::enableCancel(bool enable)
{
    // By then the button closes the window, so a late call must not disable it.
    if (_finished)
        return;
    _button->setEnabled(enable);
}

void CProgressDlg::setFinished()
{
    _finished = true;
    // Even still, the ring of dots reads as work going on: it goes.
    _animation->stop(true);
    _animation->hide();
    setTimeText(progressText(StringTable::load(IDS_DONE)));
    _button->setText(progressText(StringTable::load(IDS_CLOSE)));
    _button->setEnabled(true);
    // Enter now closes the finished window as Escape does; while the work ran it must not cancel.
    _button->setDefault(true);
    _button->setFocus();
}

QString CProgressDlg::lineText(int lineNum) const
{
    SL_ASSERT(lineNum >= 0 && lineNum <= 1);
    return _lines[lineNum]->text();
}

QString CProgressDlg::timeText() const
{
    return _timeLine->text();
}

int CProgressDlg::barValue() const
{
    return _bar->value();
}

void CProgressDlg::reject()
{
    // Escape asks to cancel; the dialog goes away only when the session ends.
    onCancelRequest();
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // An accepted close event would hide the window while the operation may still be running.
    event->ignore();
    onCancelRequest();
}

void CProgressDlg::onCancelRequest()
{
    static const auto category = Logging::getCategory("CProgressDlg");
    Logging::debug(category, L"Cancel button clicked");
    // The flag also stops updateEstimatedTime and resetEstimate from writing over the cancelling
    // text. Escape and the close box still work with the button disabled, so the signal can come
    // more than once.
    _cancelled = true;
    if (!_finished) {
        _button->setEnabled(false);
        setTimeText(progressText(StringTable::load(IDS_CANCELLING)));
    }
    emit cancelRequested();
}

void CProgressDlg::resetEstimate()
{
    SL_ASSERT(_curValue == 0);
    _estimate.reset(_clock());
    if (!_cancelled)
        setTimeText({});
}

void CProgressDlg::updateBar()
{
    int bar = 0;
    if (_maxValue > 0) {
        // 128 bits keep the product from overflowing: with BAR_RANGE at 500, a 64-bit one would
        // from about 1.8e16 on. For example 3 of 8 gives 3 * 500 / 8 = 187, rounded down; a
        // maximum of 0 leaves the bar at 0.
        const __int128 scaled = static_cast<__int128>(_curValue) * BAR_RANGE / _maxValue;
        bar = static_cast<int>(std::clamp<__int128>(scaled, 0, BAR_RANGE));
    }
    _bar->setValue(bar);
    _bar->repaint();
}

void CProgressDlg::updateEstimatedTime()
{
    // A maximum of 0 has nothing to estimate and returns quietly; only an impossible position is
    // logged.
    if (!_showTime || _cancelled || _maxValue == 0)
        return;
    if (_maxValue < 0 || _curValue < 0 || _curValue > _maxValue) {
        static const auto category = Logging::getCategory("CProgressDlg::updateEstimatedTime");
        Logging::error(category, L"Invalid progress: Current %I64d, Max %I64d", _curValue, _maxValue);
        return;
    }
    setTimeText(progressText(_estimate.update(_clock(), _curValue, _maxValue)));
}

void CProgressDlg::setTimeText(const QString& text)
{
    if (_timeLine->text() == text)
        return;
    _timeLine->setText(text);
    _timeLine->repaint();
}

} // namespace Utils::UI
