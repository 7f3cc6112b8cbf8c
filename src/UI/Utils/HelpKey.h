// F1 in a dialog does what the dialog's Help button does. The main window's
// F1 is its own shortcut (the help page of the pane that has the keyboard);
// a dialog has no menu, so this filter of the application's key presses
// finds the Help button of the dialog that has the keyboard (a button box's
// Help button, a wizard's Help button, or one made by makeHelpButton) and
// clicks it. A dialog without one leaves F1 to its widgets.
#pragma once

#include <QObject>

#include <cstdint>

class QAbstractButton;
class QPushButton;
class QString;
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

// A Help button for a dialog whose buttons are not a button box: a click
// opens the help page of `context`, and F1 anywhere in the dialog clicks it.
// Its object name is "helpButton"; it is never the default button.
QPushButton* makeHelpButton(QWidget* dialog, uint32_t context, const QString& text);
QPushButton* makeHelpButton(QWidget* dialog, uint32_t context);

} // namespace Utils::UI
