// The message-box service of the program: the foundation's and the data
// layer's error dialogs and questions, shown in CErrorDialog.
//
// The application installs one at start-up (install()). Dialogs are owned
// by the window given through an OwnerScope, else by the active window,
// else by the main window. User-interface thread only, except the plain
// message box of a dying program, which off that thread goes to standard
// error.
#pragma once

#include "Utils/MessageBoxService.h"

#include <QPointer>

class QWidget;

namespace Utils::UI {

class DialogMessageBoxService : public MessageBoxService {
public:
    // Installs the process's one service of this kind.
    static void install();

    uint32_t runErrorDialog(ErrorDialogRequest& request) override;
    void showMessageBox(const tstring& caption, const tstring& text, MessageIcon icon) override;

    // Names the owner of the dialogs shown while it lives.
    class OwnerScope {
    public:
        explicit OwnerScope(QWidget* owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope&) = delete;
        OwnerScope& operator=(const OwnerScope&) = delete;

    private:
        QPointer<QWidget> _previous;
    };

private:
    static QPointer<QWidget>& currentOwner();
};

} // namespace Utils::UI
