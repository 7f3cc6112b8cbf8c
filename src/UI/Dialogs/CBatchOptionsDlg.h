// "Batch Options": whether a batch edit replaces the files or writes new
// ones, and where and how it names them.
//
// The destination folder must be an absolute path; it is created, with its
// missing parents, before the dialog accepts it. The filename prefix goes in
// front of each new file's name inside that folder, so it can hold no "/".
#pragma once

#include "Images/BatchProcessor.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CBatchOptionsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 215;

    explicit CBatchOptionsDlg(const Images::BatchOptions& options, QWidget* parent = nullptr);

    const Images::BatchOptions& getOptions() const { return _options; }

    QRadioButton* replaceRadio() const { return _replace; }
    QRadioButton* createRadio() const { return _create; }
    QLineEdit* folderBox() const { return _folder; }
    QCheckBox* prefixCheck() const { return _usePrefix; }
    QLineEdit* prefixBox() const { return _prefix; }

    // Takes the controls' values; refuses a destination folder that is not
    // absolute or cannot be created.
    void accept() override;

private:
    void enableControls();
    void onBrowse();
    // The folder picker, starting at `folder`; true with the chosen folder.
    bool browseForFolder(const QString& title, QString& folder);

    Images::BatchOptions _options;
    QRadioButton* _replace = nullptr;
    QRadioButton* _create = nullptr;
    QLabel* _folderLabel = nullptr;
    QLineEdit* _folder = nullptr;
    QPushButton* _browse = nullptr;
    QCheckBox* _usePrefix = nullptr;
    QLineEdit* _prefix = nullptr;
    QCheckBox* _copyUserData = nullptr;
    QCheckBox* _showFiles = nullptr;
};

// Edits the stored batch options; saves them after OK.
bool showBatchOptionsDlg(QWidget* parent = nullptr);
