// The FTP settings dialog: the server, the login, passive mode, TLS, the
// base folder on the server and the one-time deletion of the album's
// folder. It works on a copy of the settings; OK saves them (the password
// to the keyring, or in memory for this run without one), Cancel nothing.
// While TLS is off a warning says that the password and photos cross the
// network unencrypted; a line under the password says where it is kept.
// The certificate-authority file ("CA File") can be chosen with a file
// chooser, so that a private server's own certificate can be trusted.
#pragma once

#include "WebAlbums/FTPSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace FTP {

class CFTPSettingsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 309;

    explicit CFTPSettingsDlg(QWidget* parent = nullptr);

    // The settings to edit (loaded by the caller) and the album's subfolder
    // shown under "Subdirectory:". The password is looked up here.
    void setSettings(const FTPSettings& settings);
    void setSubdirectory(const tstring& subdirectory);
    const FTPSettings& getSettings() const { return _settings; }

    void accept() override;

private:
    void addCaFileRow(QVBoxLayout* layout);
    void chooseCaFile();
    void updateTlsWarning();
    void showWhereThePasswordIsKept(bool keyringReachable);

    FTPSettings _settings;
    FTPSettings _loaded;
    tstring _loadedPassword;
    QLineEdit* _server;
    QLineEdit* _port;
    QLineEdit* _userName;
    QLineEdit* _password;
    QLabel* _passwordStore;
    QCheckBox* _passive;
    QCheckBox* _useTls;
    QLabel* _tlsWarningIcon;
    QLabel* _tlsWarning;
    QLabel* _caFileLabel;
    QLineEdit* _caFile;
    QPushButton* _caFileBrowse;
    QLabel* _caFileHint;
    QLineEdit* _baseDirectory;
    QLabel* _subdirectory;
    QCheckBox* _deleteBaseDirectory;
};

} // namespace FTP
