/*
 * Shows a message with an optional icon and check box and a row of buttons, and returns the id of
 * the button pressed. The constructor creates the controls at template positions; buttons, default
 * and check box are then only recorded, until prepare checks them and fits the layout once, just
 * before showing. Showing also pauses a running progress animation and uncovers a hidden pointer,
 * and done undoes both. The askYesNo functions build a request for the message box service instead
 * of making a dialog themselves.
 */
#include "UI/Utils/CErrorDialog.h"

#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/DialogUnits.h"
#include "UI/Utils/MainWindow.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace Utils::UI {

namespace {

// These numbers are both the caption strings and the button ids, so askYesNoText compares the
// result with them.
constexpr uint32_t IDS_YES = 210;
constexpr uint32_t IDS_NO = 211;
constexpr int BUTTON_PADDING = 20;
constexpr int BUTTON_GAP = 16;
constexpr int BUTTON_GAP_FIVE = 4;

QString qs(const tstring& text)
{
    return QString::fromStdWString(text);
}

QStyle::StandardPixmap standardPixmap(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case MessageIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case MessageIcon::Exclamation:
        return QStyle::SP_MessageBoxWarning;
    case MessageIcon::Stop:
        return QStyle::SP_MessageBoxCritical;
    case MessageIcon::None:
        break;
    }
    return QStyle::SP_CustomBase;
}

int bottomOf(const QWidget* w)
{
    return w->y() + w->height();
}

} // namespace

// QDialog gets no parent here: the owner is only remembered, and attachToOwner links the windows
// when the dialog is prepared.
CErrorDialog::CErrorDialog(const tstring& message, uint32_t captionId, MessageIcon icon,
                           QWidget* owner)
    : QDialog(nullptr), _message(message), _caption(qs(StringTable::load(captionId))),
      _icon(icon), _owner(owner)
{
    createControls();
}

CErrorDialog::CErrorDialog(const ErrorDialogRequest& request, QWidget* owner)
    : QDialog(nullptr), _message(request.message()), _caption(qs(request.caption())),
      _icon(request.icon()), _owner(owner)
{
    createControls();
    for (const auto& button : request.buttons())
        addButton(button.id);
    setDefaultButton(request.defaultButton());
    setBeep(request.beep());
    if (request.hasCheckBox())
        setCheckBox(request.checkBoxText(), request.isChecked());
}

CErrorDialog::~CErrorDialog()
{
    // A dialog that was shown but never closed through done() (its owner
    // went away) still gives the animation and the cursor back.
    if (_prepared && !_closed)
        done(0);
}

void CErrorDialog::createControls()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // Positions are in dialog units, so the template scales with the font. The texts given to the
    // controls here are placeholders that prepare replaces or hides.
    const DialogUnits du(font());
    setFixedSize(du.x(299), du.y(55));
    _iconLabel = new QLabel(this);
    _iconLabel->setGeometry(du.rect(7, 7, 20, 20));
    _messageLabel = new QLabel(QStringLiteral("Message"), this);
    _messageLabel->setGeometry(du.rect(39, 7, 253, 16));
    // Plain text keeps a message containing angle brackets from being read as markup.
    _messageLabel->setTextFormat(Qt::PlainText);
    _messageLabel->setWordWrap(true);
    _messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _checkBox = new QCheckBox(QStringLiteral("Checkbox"), this);
    _checkBox->setGeometry(du.rect(47, 20, 245, 10));
    for (int i = 0; i < MAX_BUTTONS; ++i) {
        auto* button = new QPushButton(QStringLiteral("Button %1").arg(i + 1), this);
        // Only y and height of this placement last; placeButtons works out x and width again from
        // the captions.
        button->setGeometry(du.rect(31 + 48 * i, 34, 41, 14));
        connect(button, &QPushButton::clicked, this, [this, i] { onButton(i); });
        _buttonControls[i] = button;
    }
}

void CErrorDialog::addButton(uint32_t id)
{
    SL_ASSERT(_buttons.size() < MAX_BUTTONS);
    _buttons.push_back({id, qs(StringTable::load(id))});
}

void CErrorDialog::setDefaultButton(uint32_t id)
{
    // An id of 0 means the first button; an id that matches no button fails the assertion in
    // defaultButtonIndex.
    _defaultButtonID = id;
}

void CErrorDialog::setCheckBox(const tstring& text, bool checked)
{
    _hasCheckBox = true;
    _checkBoxText = qs(text);
    _checkBoxState = checked;
}

int CErrorDialog::DoModal()
{
    // Prepared here, so a wrong configuration fails before the dialog runs.
    prepare();
    return exec();
}

void CErrorDialog::showEvent(QShowEvent* event)
{
    // Covers a dialog shown without DoModal. After DoModal this second call returns at once.
    prepare();
    QDialog::showEvent(event);
}

void CErrorDialog::prepare()
{
    if (_prepared)
        return;
    SL_ASSERT(_buttons.size() > 0 && _buttons.size() <= MAX_BUTTONS);
    const size_t defaultIndex = defaultButtonIndex();
    _messageLabel->setText(qs(_message));
    setWindowTitle(_caption);
    if (_icon != MessageIcon::None) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        _iconLabel->setPixmap(style()->standardIcon(standardPixmap(_icon), nullptr, this).pixmap(size));
    }
    // Order matters: the check box gets its gap to the buttons first, growToMessage then moves
    // both by the same amount, and placeButtons changes only x and width.
    placeCheckBox();
    growToMessage();
    placeButtons();
    QPushButton* defaultButton = _buttonControls[defaultIndex];
    defaultButton->setDefault(true);
    defaultButton->setFocus();
    attachToOwner();
    // Set once the checks and layout are through and before the outside effects below, because
    // done gives back the animation and the cursor only for a prepared dialog.
    _prepared = true;

    if (auto* session = ProgressThread::getInstance()) {
        session->pauseAnimation();
        _pausedSession = session;
    }
    // A full-screen view may have hidden the pointer for the whole program.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::BlankCursor) {
        // Pushes an arrow onto Qt's stack of override cursors; _cursorShown makes done pop exactly
        // this one.
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        _cursorShown = true;
    }
    if (_beep)
        QApplication::beep();
}

void CErrorDialog::placeCheckBox()
{
    if (!_hasCheckBox) {
        _checkBox->hide();
        return;
    }
    _checkBox->setText(_checkBoxText);
    _checkBox->setChecked(_checkBoxState);
    // The gap between the check box and the buttons is the check box's height.
    const int gap = _buttonControls[0]->y() - bottomOf(_checkBox);
    // In template units the box ends at 30 and the buttons start at 34, a gap of 4. With a box
    // height of 10 the shift is -6, so the box moves up to 14 and the gap becomes 10.
    const int shift = gap - _checkBox->height();
    if (shift != 0)
        _checkBox->move(_checkBox->x(), _checkBox->y() + shift);
}

void CErrorDialog::growToMessage()
{
    const QFontMetrics metrics(_messageLabel->font());
    // The height is practically unlimited, so the measured text is wrapped at the label's width
    // but never cut.
    const QRect bounds(0, 0, _messageLabel->contentsRect().width(), 1 << 20);
    const int needed = metrics.boundingRect(bounds, Qt::TextWordWrap, qs(_message)).height();
    // A check box takes twice its height from the room. In template units that is 16 - 20 = -4, so
    // a message 8 high makes the dialog grow by 12.
    const int room = _messageLabel->height() - (_hasCheckBox ? 2 * _checkBox->height() : 0);
    if (needed <= room)
        return;
    const int extra = needed - room;
    setFixedSize(width(), height() + extra);
    _messageLabel->resize(_messageLabel->width(), _messageLabel->height() + extra);
    _checkBox->move(_checkBox->x(), _checkBox->y() + extra);
    for (auto* button : _buttonControls)
        button->move(button->x(), button->y() + extra);
}

void CErrorDialog::placeButtons()
{
    const int count = static_cast<int>(_buttons.size());
    int widest = 0;
    for (int i = 0; i < MAX_BUTTONS; ++i) {
        QPushButton* control = _buttonControls[i];
        // Unused buttons are hidden, which keeps the index reaching onButton below the number of
        // recorded buttons.
        if (i >= count) {
            control->hide();
            continue;
        }
        control->setText(_buttons[i].caption);
        const QFontMetrics metrics(control->font());
        // The mnemonic flag keeps the ampersand of a caption out of the measured width.
        const int textWidth =
            metrics.boundingRect(QRect(), Qt::TextShowMnemonic, _buttons[i].caption).width();
        widest = std::max(widest, textWidth);
    }
    const int buttonWidth = std::max(widest + BUTTON_PADDING, MIN_BUTTON_WIDTH);
    const int gap = count == MAX_BUTTONS ? BUTTON_GAP_FIVE : BUTTON_GAP;
    // Centres the row: two buttons 80 wide with a gap of 16 in a 500-pixel dialog start at (500 -
    // 16 - 160) / 2 = 162 and 258, leaving 162 free on the right.
    int left = (width() - (count - 1) * gap - count * buttonWidth) / 2;
    for (int i = 0; i < count; ++i) {
        QPushButton* control = _buttonControls[i];
        control->setGeometry(left, control->y(), buttonWidth, control->height());
        left += buttonWidth + gap;
    }
}

size_t CErrorDialog::defaultButtonIndex() const
{
    size_t i = 0;
    if (_defaultButtonID != 0) {
        while (i < _buttons.size() && _buttons[i].id != _defaultButtonID)
            ++i;
    }
    // Reaching the end means the id was not found or there are no buttons.
    SL_ASSERT(i < _buttons.size());
    return i;
}

void CErrorDialog::attachToOwner()
{
    QWidget* owner = _owner ? _owner->window() : nullptr;
    if (!owner)
        owner = QApplication::activeWindow();
    if (!owner)
        owner = MainWindow::get();
    // Forces the native window into being; without it windowHandle() could still be null below.
    winId();
    // The active window may be this very dialog, which cannot be its own transient parent. An
    // owner with no native window yet is passed over, and the dialog is centred on the primary
    // screen.
    if (owner && owner != this && owner->windowHandle()) {
        windowHandle()->setTransientParent(owner->windowHandle());
        // With the owner's centre at (400, 300), a 300 by 100 dialog has its own centre at (149,
        // 49) and moves to (251, 251).
        move(owner->frameGeometry().center() - rect().center());
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void CErrorDialog::onButton(int index)
{
    SL_ASSERT(index >= 0 && index < static_cast<int>(_buttons.size()));
    done(static_cast<int>(_buttons[index].id));
}

void CErrorDialog::done(int result)
{
    // Buttons, Escape, the close box and the destructor all end here; _closed lets the clean-up
    // run once only. Escape and the close box give the result 0, so a button with id 0 could not
    // be told from them.
    if (!_closed && _prepared) {
        _closed = true;
        if (_hasCheckBox)
            _checkBoxState = _checkBox->isChecked();
        if (_cursorShown)
            QGuiApplication::restoreOverrideCursor();
        // Only the session that was paused is resumed: a session that began
        // (or ended) while the dialog was up never saw the pause.
        if (_pausedSession && ProgressThread::getInstance() == _pausedSession) {
            try {
                _pausedSession->resumeAnimation();
            } catch (const Exceptions::SLException&) {
                // Another session at the same address; it was never paused.
            }
        }
        _pausedSession = nullptr;
    }
    QDialog::done(result);
}

bool askYesNo(QWidget* parent, uint32_t captionId, uint32_t questionId, uint32_t pluralQuestionId,
              int count, uint32_t checkBoxId, bool* checkState)
{
    // Only a count of exactly 1 takes the singular question; 0 or 3, say, is formatted into the
    // plural one.
    const tstring text = count == 1 ? StringTable::load(questionId)
                                    : Utils::formatted(StringTable::get(pluralQuestionId), count);
    return askYesNoText(parent, captionId, text, checkBoxId, checkState);
}

bool askYesNoText(QWidget* parent, uint32_t captionId, const tstring& text, uint32_t checkBoxId, bool* checkState)
{
    ErrorDialogRequest request(text, captionId, MessageIcon::Question);
    request.addButton(IDS_YES);
    request.addButton(IDS_NO);
    request.setDefaultButton(IDS_YES);
    request.setBeep(false);
    const bool withCheckBox = checkBoxId != 0;
    // With a null checkState the box starts unchecked and its final state is dropped.
    if (withCheckBox)
        request.setCheckBox(StringTable::load(checkBoxId), checkState && *checkState);
    // Has to stay a named local, so that it lives until run has returned.
    DialogMessageBoxService::OwnerScope owner(parent);
    const uint32_t result = MessageBoxService::run(request);
    // A result of 0 means no button was chosen, so the caller's value stays as it was; both Yes
    // and No store the box's state.
    if (result != 0 && withCheckBox && checkState)
        *checkState = request.isChecked();
    return result == IDS_YES;
}

} // namespace Utils::UI
