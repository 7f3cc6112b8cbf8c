// Asks for the FTP password when an upload needs it and none is kept (no
// keyring): the server and user shown, the field masked, OK and Cancel.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QLineEdit;

namespace FTP {

class CFTPPasswordDlg : public QDialog {
    Q_OBJECT
public:
    CFTPPasswordDlg(const tstring& server, const tstring& userName, QWidget* parent = nullptr);

    tstring getPassword() const;

    // The prompt an upload takes: runs the dialog over `parent`; false for
    // Cancel.
    static bool ask(QWidget* parent, const tstring& server, const tstring& userName, tstring& password);

private:
    QLineEdit* _password;
};

} // namespace FTP
