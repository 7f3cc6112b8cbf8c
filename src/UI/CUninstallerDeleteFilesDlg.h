// "Orvanel Photo Album Uninstall": asks whether the catalogue goes too when
// the program's file types are given back ("/uninstall"). Keeping it is
// preselected. Deleting moves the catalogue ("Albums.vlb" with its "-wal"
// and "-shm" files) and the thumbnail cache to the desktop's trash; a file
// left behind is reported, and the dialog closes either way. Image files
// are never touched.
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace UI {

class CUninstallerDeleteFilesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t STR_DELETE_FAILED = 8610;

    explicit CUninstallerDeleteFilesDlg(QWidget* parent = nullptr);

    // Moves the files to the trash; false (after saying so) when any of
    // them is still there.
    static bool deleteDatabaseFiles();

    bool deleteDatabase = false;

    QRadioButton* deleteButton() const { return _delete; }
    QRadioButton* keepButton() const { return _keep; }
    QPushButton* okButton() const { return _ok; }

    void accept() override;

private:
    QRadioButton* _delete = nullptr;
    QRadioButton* _keep = nullptr;
    QPushButton* _ok = nullptr;
};

} // namespace UI
