// Where web albums are uploaded: the FTP server, how to log in, and the
// base folder on the server under which each album gets a folder of its
// own. Kept in the preferences node "FTP", except the password, which is
// never written there: FTP::FTPPasswords keeps it in the desktop's keyring,
// or in memory for this run when there is no keyring.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace FTP {

class FTPSettings {
public:
    static constexpr uint16_t DEFAULT_PORT = 21;

    tstring server;
    uint16_t port = DEFAULT_PORT;
    bool passive = true;
    tstring userName;
    // In memory only: filled by whoever needs it (the dialog, the upload).
    tstring password;
    tstring baseDirectory;
    bool deleteBaseDirectory = false;
    // Explicit FTPS: the login and every transfer encrypted, required.
    bool useTls = true;

    // "FTP"/"CA File": the authorities to trust instead of the system's (a
    // PEM file), empty for the system's.
    tstring caFile;

    void load();
    // Writes every key but the password.
    void save() const;

    // The port a typed text gives: its decimal value held to 1..65535; a
    // text that is not a number counts as 0 (and so gives 1).
    static uint16_t clampPortText(const tstring& text);
};

} // namespace FTP
