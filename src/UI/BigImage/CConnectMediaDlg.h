// "Insert Disk": asks the user to connect the medium (disk, disc or network
// share) that holds a needed file; its "Change Drive" link opens
// CChangeDriveDlg.
//
// The connect dialog ends with Accepted only once the medium was identified
// at its root; ID_SKIP when the user skips (Escape and the close box skip
// too when the request cannot be cancelled); Rejected when cancelled. While
// it is open a running progress dialog's animation is paused.
#pragma once

#include "Data/MediasManager.h"
#include "Utils/Utils.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace Utils::UI {
class CLinkButton;
}

namespace UI {

class CConnectMediaDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 311;
    static constexpr int ID_SKIP = 2607;

    CConnectMediaDlg(int32_t mediaID, bool canCancel, QWidget* parent = nullptr);
    ~CConnectMediaDlg() override;

    // The prompt for the connect hook of the media manager, owned by the
    // active window.
    static Data::MediasManager::ConnectMediaResult prompt(int32_t mediaID, bool canCancel);
    // Installs prompt() as the media manager's connect prompt (or removes it).
    static void install(bool install);

    QLabel* promptText() const { return promptLabel; }
    QLabel* driveText() const { return drive; }
    QPushButton* cancelButton() const { return cancel; }
    ::Utils::UI::CLinkButton* changeDriveLink() const { return changeDrive; }

    // Tests replace the change-drive dialog: the new root, or empty.
    std::function<tstring(bool allowNetworkShare, const tstring& rootPath)> runChangeDrive;

    void accept() override;
    void reject() override;
    void onChangeDrive();

private:
    void fillTexts();

    int32_t mediaID;
    bool canCancel;
    bool pausedProgress = false;
    QLabel* promptLabel = nullptr;
    QLabel* drive = nullptr;
    QLabel* volumeLabel = nullptr;
    QLabel* description = nullptr;
    QPushButton* cancel = nullptr;
    ::Utils::UI::CLinkButton* changeDrive = nullptr;
};

} // namespace UI
