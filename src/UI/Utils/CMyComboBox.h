// An editable combo box whose field reports Enter, Tab, Shift+Tab and
// Escape to a target, so that the target can take or refuse what was typed
// (image mode's zoom box takes a typed percentage this way).
//
// The report is a synchronous call of the target's
// CMyComboBox::EditReceiver::onComboEditEnded (combo id, accepted): Enter
// and Tab (Shift+Tab too) accept, Escape cancels. It is made before an open
// list closes; none of these keys reaches the field, so its text stays as
// typed. While the list is open the keys go to the list's view, and they
// are caught there as well. The target is held by a guarded pointer: one
// that is gone fails the assertion check.
#pragma once

#include <QComboBox>
#include <QPointer>

#include <cstdint>

namespace Utils::UI {

class CMyComboBox : public QComboBox {
    Q_OBJECT
public:
    class EditReceiver {
    public:
        virtual ~EditReceiver() = default;
        virtual void onComboEditEnded(int comboId, bool accepted) = 0;
    };

    explicit CMyComboBox(QWidget* parent = nullptr);
    ~CMyComboBox() override;

    // Makes the box an editable child of `parent` with control id `id`, in
    // a copy of the parent's font; `target` must implement EditReceiver.
    bool create(QWidget* parent, int id, QWidget* target);

    int id() const { return _id; }
    QWidget* target() const { return _target.data(); }

    // Tells the target that editing ended, then closes an open list.
    void notifyTarget(bool accept);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchView();

    int _id = 0;
    QPointer<QWidget> _target;
    QPointer<QObject> _watchedView;
};

// A row of an integer combo box: the value and the string id of its text.
// A table of them ends with a row whose value is -1.
struct IntegerComboItem {
    int value;
    uint32_t stringId;
};

// Fills an empty box from a table, in table order, each item holding its
// value as item data.
void fillIntegerCombo(QComboBox& ctl, const IntegerComboItem* items);
// Selects the first item holding the value, item 0 when none does.
void selectIntegerComboItem(QComboBox& ctl, int value);
// The value of the selected item, of item 0 when nothing is selected.
int getIntegerComboSelection(const QComboBox& ctl);

} // namespace Utils::UI
