// The crash dialog: says what happened (a crash, or a report asked for in
// diagnostic mode), offers the list of the report's files, takes what the
// user was doing and an e-mail address, and ends with Send or Don't Send.
//
// It has no close box; a window manager's close counts as Don't Send, and
// Escape does nothing. Enter in the e-mail line sends; Enter in the
// description makes a new line. One exists at a time.
#pragma once

#include <QDialog>
#include <QPixmap>

class CrashInfo;
class LinkButton;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class ErrorDlg : public QDialog {
    Q_OBJECT

public:
    ErrorDlg(QWidget* parentWnd, CrashInfo& crashInfo);
    ~ErrorDlg() override;

    // Shows the dialog modally; true when the user chose Send (the
    // description and the e-mail address are then in the record).
    bool doModal();

    // The dialog while it exists, else null.
    static ErrorDlg* current();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    void showReportContents();
    void readUserInput();
    void send();

    CrashInfo& _crashInfo;
    QPixmap bmpTitle;
    QFrame* _titleFrame = nullptr;
    QLabel* _titlePicture = nullptr;
    QLabel* _title = nullptr;
    QLabel* _problem = nullptr;
    QLabel* _explanation = nullptr;
    LinkButton* reportContentsLink = nullptr;
    QPlainTextEdit* _description = nullptr;
    QLineEdit* _email = nullptr;
    QPushButton* _send = nullptr;
    QPushButton* _dontSend = nullptr;
    bool _initialised = false;
};
