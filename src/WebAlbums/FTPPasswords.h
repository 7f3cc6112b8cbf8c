// The FTP password of each login (server, port, user): kept in the
// desktop's keyring; where no keyring can be reached, held in memory for
// this run of the program only, never written to a file.
//
// User-interface thread. The password never reaches a log.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace FTP {

class FTPSettings;

class FTPPasswords {
public:
    enum class Source {
        Found,          // in memory or in the keyring
        Missing,        // nowhere: ask the user
        KeyringFailed,  // the keyring answered with an error: do not go on
    };
    struct Lookup {
        Source source = Source::Missing;
        tstring password;
        bool keyringReachable = false;
        tstring error; // the keyring's error, for KeyringFailed
    };

    // The settings' login's password: the one held for this run first,
    // then the keyring's. An empty password counts as Missing.
    static Lookup lookup(const FTPSettings& settings);
    // Keeps settings.password for the settings' login: in the keyring, or
    // in memory when no keyring can be reached or it refused to store it.
    // True when it went to the keyring. An empty password is never kept:
    // the login's password is forgotten instead.
    static bool save(const FTPSettings& settings);
    // Holds the password for this run only (an answer to the prompt); an
    // empty one lets go of what was held.
    static void holdForThisRun(const FTPSettings& settings);
    // Forgets the login's password, in memory and in the keyring.
    static void forget(const tstring& server, uint16_t port, const tstring& userName);
    // What OK in the settings dialog does: saves the settings and keeps the
    // password of `after`'s login (when it was typed, or the login
    // changed and the box holds one); a changed server, port or user name
    // forgets the password of `before`'s login. True when the password went
    // to the keyring.
    static bool saveSettings(const FTPSettings& before, const FTPSettings& after, bool passwordTyped);
    // Forgets every password held in memory (the program's end; tests).
    static void forgetHeld();
};

} // namespace FTP
