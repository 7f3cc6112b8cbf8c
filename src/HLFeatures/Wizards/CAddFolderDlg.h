// Asks for one folder to ignore: typed (it need not exist) or picked.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class CAddFolderDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddFolderDlg(QWidget* parent = nullptr);

    void setFolderPath(const tstring& path);
    tstring getFolderPath() const;

    QLineEdit* folderEdit() const { return edit; }
    QPushButton* browseButton() const { return browse; }

    void accept() override;

private:
    void onBrowse();

    QLineEdit* edit;
    QPushButton* browse;
};
