// The small "Sending" window shown while a message or a report is sent on
// the user-interface thread.
//
// One line of text, no close box: the window goes only when its owner
// destroys the object. The caller keeps the user interface alive by calling
// pumpMessages() between the steps of its work. Several may exist at once;
// the newest is the current one, and destroying an older one leaves the
// newer one current. A request to quit the application that comes along
// meanwhile is held back and made again when the window goes, so the
// application quits once the work is over. User-interface thread only.
//
//   SendingDlg sending(text, mainWindow);
//   sending.show();
//   while (working) { step(); SendingDlg::pumpMessages(); }
#pragma once

#include "Utils/Utils.h"

#include <QPointer>

#include <memory>

class QDialog;
class QWidget;

namespace Utils::UI {
class QuitDeferral;
}

class SendingDlg {
public:
    SendingDlg(const tstring& text, QWidget* parent);
    ~SendingDlg();
    SendingDlg(const SendingDlg&) = delete;
    SendingDlg& operator=(const SendingDlg&) = delete;

    // Creates and shows the window.
    void show();

    // Handles every pending event of the thread and returns; never waits.
    static void pumpMessages();

    // The current instance, or null.
    static SendingDlg* current();
    // The window while it exists, else null.
    QDialog* window() const;

private:
    tstring _text;
    QPointer<QWidget> _parent;
    QPointer<QDialog> _window;
    std::unique_ptr<Utils::UI::QuitDeferral> _quitDeferral;
};
