/*
 * Turns a plain F1 press in a dialog into a click on that dialog's Help button. The object filters
 * the events of the whole application and goes from the receiving widget to its window. There it
 * tries a wizard's own Help button, then the button boxes, then buttons marked by makeHelpButton.
 * Without a usable button the key goes on to its receiver.
 */
#include "UI/Utils/HelpKey.h"

#include "UI/Utils/HelpManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QWizard>

namespace Utils::UI {

namespace {

// The property that marks a Help button made by makeHelpButton.
constexpr const char* HELP_BUTTON_PROPERTY = "orvanelHelpButton";

// A hidden or disabled button is passed over, so the search can still find another.
bool isUsable(const QAbstractButton* button)
{
    return button && button->isVisible() && button->isEnabled();
}

QAbstractButton* buttonBoxHelpOf(QDialog* dialog)
{
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        // A box of a dialog shown inside this one is that dialog's.
        if (box->window() != dialog)
            continue;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::HelpRole && isUsable(button))
                return button;
    }
    return nullptr;
}

QAbstractButton* markedHelpOf(QDialog* dialog)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->window() == dialog && button->property(HELP_BUTTON_PROPERTY).toBool() && isUsable(button))
            return button;
    return nullptr;
}

} // namespace

// The application object must exist before this one is made.
HelpKey::HelpKey() { qApp->installEventFilter(this); }

HelpKey::~HelpKey()
{
    // qApp is null once the application object is gone, and its filter list went with it.
    if (qApp)
        qApp->removeEventFilter(this);
}

QAbstractButton* HelpKey::helpButtonOf(QWidget* widget)
{
    auto* dialog = widget ? qobject_cast<QDialog*>(widget->window()) : nullptr;
    if (!dialog)
        return nullptr;
    if (auto* wizard = qobject_cast<QWizard*>(dialog); wizard && isUsable(wizard->button(QWizard::HelpButton)))
        return wizard->button(QWizard::HelpButton);
    if (QAbstractButton* help = buttonBoxHelpOf(dialog))
        return help;
    return markedHelpOf(dialog);
}

bool HelpKey::eventFilter(QObject* receiver, QEvent* event)
{
    // Qt also delivers key presses to window objects that are not widgets; the cast to QWidget
    // below relies on this test.
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    QAbstractButton* help = helpButtonOf(static_cast<QWidget*>(receiver));
    if (!help)
        return false;
    help->click();
    // True ends the delivery, so the focused widget does not handle F1 as well.
    return true;
}

QPushButton* makeHelpButton(QWidget* dialog, uint32_t context, const QString& text)
{
    auto* help = new QPushButton(text, dialog);
    help->setObjectName(QStringLiteral("helpButton"));
    // Push buttons in a QDialog are auto-default otherwise, and Enter could then open the help.
    help->setAutoDefault(false);
    help->setProperty(HELP_BUTTON_PROPERTY, true);
    // With dialog as the context object, the connection ends when the dialog is destroyed.
    QObject::connect(help, &QPushButton::clicked, dialog, [context] { HelpManager::getInstance().showHelp(context); });
    return help;
}

QPushButton* makeHelpButton(QWidget* dialog, uint32_t context)
{
    return makeHelpButton(dialog, context, QStringLiteral("Help"));
}

} // namespace Utils::UI
