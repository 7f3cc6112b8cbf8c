// "Change Drive", opened from the connect dialog: the user tells where the
// medium is mounted now (a volume of the list, or a typed folder for a
// network medium, or the folder a disc was saved as, wherever it was moved),
// and the catalogue takes that as the medium's new root.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QListWidget;
class QRadioButton;

namespace UI {

class CChangeDriveDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 312;
    static constexpr uint32_t IDS_INVALID_FOLDER = 2710;

    explicit CChangeDriveDlg(QWidget* parent = nullptr);

    // The medium's root (a mount point, with or without its trailing "/");
    // a network folder may be typed only for a network medium, and a disc's
    // folder (a folder holding a disc saved as a folder) only for a disc.
    void setRootPath(bool allowNetworkShare, const tstring& rootPath, bool allowDiscFolder = false);
    // After OK: the new root, ending in "/".
    const tstring& getRootPath() const { return rootPath; }

    QListWidget* volumeList() const { return volumes; }
    QLineEdit* folderBox() const { return folder; }
    QRadioButton* volumeRadio() const { return useVolume; }
    QRadioButton* folderRadio() const { return useFolder; }
    QPushButton* browseButton() const { return browse; }

    void accept() override;

private:
    void updateEnabling();

    bool allowNetworkShare = false;
    bool allowDiscFolder = false;
    tstring rootPath;
    QRadioButton* useVolume = nullptr;
    QRadioButton* useFolder = nullptr;
    QListWidget* volumes = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* browse = nullptr;
};

} // namespace UI
