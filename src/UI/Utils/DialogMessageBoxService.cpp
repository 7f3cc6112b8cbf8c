/*
 * Shows the error dialogs and message boxes that code below the user interface asks for. One
 * static service object is registered with MessageBoxService, and one static guarded pointer names
 * the window that owns the next error dialog. OwnerScope objects save and restore that pointer, so
 * nested scopes must end in the reverse order of their making.
 */
#include "UI/Utils/DialogMessageBoxService.h"

#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/UserInterfaceThread.h"
#include "Utils/Exceptions.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace Utils::UI {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void DialogMessageBoxService::install()
{
    static DialogMessageBoxService service;
    MessageBoxService::install(&service);
}

QPointer<QWidget>& DialogMessageBoxService::currentOwner()
{
    // QPointer turns null when its widget is destroyed, so a scope that outlives its window hands
    // on null and not a dangling pointer.
    static QPointer<QWidget> owner;
    return owner;
}

DialogMessageBoxService::OwnerScope::OwnerScope(QWidget* owner) : _previous(currentOwner())
{
    // A null owner leaves the enclosing scope's owner in force.
    if (owner)
        currentOwner() = owner;
}

DialogMessageBoxService::OwnerScope::~OwnerScope()
{
    currentOwner() = _previous;
}

uint32_t DialogMessageBoxService::runErrorDialog(ErrorDialogRequest& request)
{
    SL_ASSERT(UserInterfaceThread::isCurrent());
    CErrorDialog dialog(request, currentOwner().data());
    const int result = dialog.DoModal();
    if (request.hasCheckBox())
        request.setChecked(dialog.isChecked());
    // A negative result becomes 0; the plain cast would turn -1 into 4294967295.
    return result < 0 ? 0 : static_cast<uint32_t>(result);
}

void DialogMessageBoxService::showMessageBox(const tstring& caption, const tstring& text,
                                             MessageIcon icon)
{
    // Qt widgets may be made only on the user-interface thread.
    if (!UserInterfaceThread::isCurrent()) {
        std::fprintf(stderr, "%s: %s\n", toUtf8(caption).c_str(), toUtf8(text).c_str());
        return;
    }
    QMessageBox box(boxIcon(icon), QString::fromStdWString(caption), QString::fromStdWString(text),
                    QMessageBox::Ok);
    // Not a child of the main window, which may be disabled by now.
    box.exec();
}

} // namespace Utils::UI
