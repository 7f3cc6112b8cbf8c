// F1 in a dialog does what the dialog's Help button does. The main window's
// F1 is its Help menu's shortcut; a dialog has no menu, so this filter of
// the application's key presses finds the Help button of the dialog that
// has the keyboard (a button box's Help button, a wizard's Help button) and
// clicks it. A dialog without one leaves F1 to its widgets.
#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

namespace Utils::UI {

class HelpKey : public QObject {
public:
    // Filters the key presses of the whole application while it lives.
    HelpKey();
    ~HelpKey() override;
    HelpKey(const HelpKey&) = delete;
    HelpKey& operator=(const HelpKey&) = delete;

    // The visible, enabled Help button of the dialog that holds `widget`,
    // or null.
    static QAbstractButton* helpButtonOf(QWidget* widget);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;
};

} // namespace Utils::UI
