// The list of the report's files, one full path a line, read-only. OK,
// Enter and Escape close it. One exists at a time.
#pragma once

#include <QDialog>

class CrashInfo;
class QPlainTextEdit;

class ReportContentsDlg : public QDialog {
    Q_OBJECT

public:
    ReportContentsDlg(QWidget* owner, const CrashInfo& crashInfo);
    ~ReportContentsDlg() override;

    bool doModal();

    static ReportContentsDlg* current();

private:
    void OnInitDialog();

    const CrashInfo& _crashInfo;
    QPlainTextEdit* _files = nullptr;
    QPushButton* _ok = nullptr;
};
