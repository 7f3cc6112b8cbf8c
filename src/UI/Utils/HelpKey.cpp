#include "UI/Utils/HelpKey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QWizard>

namespace Utils::UI {

HelpKey::HelpKey() { qApp->installEventFilter(this); }

HelpKey::~HelpKey()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QAbstractButton* HelpKey::helpButtonOf(QWidget* widget)
{
    auto* dialog = widget ? qobject_cast<QDialog*>(widget->window()) : nullptr;
    if (!dialog)
        return nullptr;
    auto usable = [](QAbstractButton* button) { return button && button->isVisible() && button->isEnabled(); };
    if (auto* wizard = qobject_cast<QWizard*>(dialog); wizard && usable(wizard->button(QWizard::HelpButton)))
        return wizard->button(QWizard::HelpButton);
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        // A box of a dialog shown inside this one is that dialog's.
        if (box->window() != dialog)
            continue;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::HelpRole && usable(button))
                return button;
    }
    return nullptr;
}

bool HelpKey::eventFilter(QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    QAbstractButton* help = helpButtonOf(static_cast<QWidget*>(receiver));
    if (!help)
        return false;
    help->click();
    return true;
}

} // namespace Utils::UI
