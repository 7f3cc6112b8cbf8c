/*
 * Turns the keys that end editing into one call on a target, and adds helpers for combo boxes
 * whose item data are integers. create makes this object the event filter of both the line edit
 * and the list view; eventFilter sorts the keys with editEnding and passes a hit to notifyTarget.
 * The integer helpers work on a plain QComboBox and share no state with the class.
 */
#include "UI/Utils/CMyComboBox.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

namespace Utils::UI {

namespace {

// -1: not an editing key; 1 accept; 0 cancel.
int editEnding(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 1;
    case Qt::Key_Escape:
        return 0;
    default:
        return -1;
    }
}

} // namespace

CMyComboBox::CMyComboBox(QWidget* parent) : QComboBox(parent) {}

CMyComboBox::~CMyComboBox() = default;

bool CMyComboBox::create(QWidget* parent, int id, QWidget* target)
{
    SL_ASSERT(parent != nullptr);
    SL_ASSERT(dynamic_cast<EditReceiver*>(target) != nullptr);
    _id = id;
    _target = target;
    // setParent hides a widget, hence the show at the end.
    setParent(parent);
    // lineEdit is null until the box is editable, so this must come before the filter is
    // installed.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    QLineEdit* edit = lineEdit();
    SL_ASSERT(edit != nullptr);
    edit->installEventFilter(this);
    setFont(parent->font());
    watchView();
    show();
    return true;
}

void CMyComboBox::watchView()
{
    QAbstractItemView* list = view();
    if (!list || list == _watchedView)
        return;
    // Installed after the box's own filter, so it sees the keys first.
    list->installEventFilter(this);
    _watchedView = list;
}

void CMyComboBox::notifyTarget(bool accept)
{
    SL_ASSERT(!_target.isNull());
    // A cast across to the other base class: the target has to derive from both QWidget and
    // EditReceiver.
    auto* receiver = dynamic_cast<EditReceiver*>(_target.data());
    SL_ASSERT(receiver != nullptr);
    receiver->onComboEditEnded(_id, accept);
    if (view() && view()->isVisible())
        hidePopup();
}

bool CMyComboBox::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == lineEdit() || watched == _watchedView;
    if (!ours || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QComboBox::eventFilter(watched, event);
    // Key presses and shortcut overrides both arrive as QKeyEvent, so the check above makes this
    // cast valid.
    const int ending = editEnding(*static_cast<QKeyEvent*>(event));
    if (ending < 0)
        return QComboBox::eventFilter(watched, event);
    // Claiming the override keeps a dialog's default button and shortcuts
    // from taking the key; the press itself is then reported once.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    notifyTarget(ending == 1);
    return true;
}

void fillIntegerCombo(QComboBox& ctl, const IntegerComboItem* items)
{
    SL_ASSERT(ctl.count() == 0);
    // The row with -1 ends the loop and is not added, so -1 cannot be an item's value, and a table
    // without that row would be read past its end.
    for (const IntegerComboItem* item = items; item->value != -1; ++item) {
        ctl.addItem(QString::fromStdWString(Utils::StringTable::load(item->stringId)));
        ctl.setItemData(ctl.count() - 1, item->value);
    }
}

void selectIntegerComboItem(QComboBox& ctl, int value)
{
    SL_ASSERT(ctl.count() > 0);
    for (int i = 0; i < ctl.count(); ++i) {
        if (ctl.itemData(i).toInt() == value) {
            ctl.setCurrentIndex(i);
            return;
        }
    }
    // With items 10, 20 and 50, asking for 30 ends here and selects 10.
    ctl.setCurrentIndex(0);
}

int getIntegerComboSelection(const QComboBox& ctl)
{
    SL_ASSERT(ctl.count() > 0);
    const int selected = ctl.currentIndex();
    return ctl.itemData(selected < 0 ? 0 : selected).toInt();
}

} // namespace Utils::UI
