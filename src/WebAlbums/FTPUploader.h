// Publishes a built web album on an FTP server: makes the album's folder on
// the server equal to its local folder. Missing folders are created, new
// and changed files sent, and what the album no longer has deleted — but
// only what an earlier upload put there, as the upload records in the
// album's folder ("ftp_files.dat") remember. An unchanged album sends
// nothing and lists nothing.
//
// Runs on the user-interface thread under a progress session; every FTP
// operation goes through FTP::ActiveFTPConnection. upload() returns when
// done and throws ActivityException when the user cancelled, declined the
// password prompt or stopped at an error message. The records are written
// as the upload goes and once more when the uploader is destroyed, so that
// what was sent before a failure or a cancel is remembered.
//
// The password comes from FTP::FTPPasswords; when none is held the
// uploader asks through the prompt it was given (it has no widgets of its
// own). It never logs in with a password it could not read.
#pragma once

#include "Utils/Utils.h"
#include "WebAlbums/ActiveFTPConnection.h"
#include "WebAlbums/FTPSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace Utils::UI {
class ProgressThread;
}

namespace FTP {
class LocalDir;
class LocalItem;
class RemoteDir;
} // namespace FTP

class FTPUploader {
public:
    // Asks for the password of the user on the server; false for Cancel.
    using PasswordPrompt = std::function<bool(const tstring& server, const tstring& userName, tstring& password)>;

    static constexpr const wchar_t* UPLOAD_RECORDS_FILENAME = L"ftp_files.dat";
    static constexpr uint32_t RECORDS_VERSION = 2;
    static constexpr uint32_t RECORDS_FLUSH_INTERVAL_MS = 60000;
    // Limits of a records file; anything beyond them means no records.
    static constexpr size_t MAX_RECORD_STRING = 4096;
    static constexpr size_t MAX_RECORD_NAME = 255;
    static constexpr int MAX_RECORD_DEPTH = 256;
    static constexpr uint64_t MAX_RECORDS_FILE_SIZE = 64u << 20;
    // How deep the deletion of the album's folder on the server goes.
    static constexpr int MAX_DELETE_DEPTH = 64;

    // Takes the local tree (its root with the base local path set) and
    // loads the FTP settings.
    FTPUploader(std::unique_ptr<FTP::LocalDir> localRoot, Utils::UI::ProgressThread* progress,
                PasswordPrompt prompt = {});
    ~FTPUploader();
    FTPUploader(const FTPUploader&) = delete;
    FTPUploader& operator=(const FTPUploader&) = delete;

    void upload();

    // Shorter waits for tests of dead servers.
    void setConnectionTimeouts(const FTP::ConnectionTimeouts& timeouts) { _timeouts = timeouts; }
    const FTP::FTPSettings& getSettings() const { return _settings; }

    std::filesystem::path getRecordsPath() const;

private:
    void obtainPassword();
    void connect();
    tstring getBaseRemotePath();
    tstring getCurrentDirectory();
    bool setCurrentDirectory(const tstring& path, bool reportFailure);
    void listDirectory(const tstring& path, FTP::DirectoryListing& listing);
    void putFile(const tstring& localPath, const tstring& remotePath);
    void createDirectory(const tstring& path);
    // False when the failure was ignored.
    bool removeFile(const tstring& path, const tstring& fullPath);
    bool removeDirectory(const tstring& path, const tstring& fullPath);

    void readUploadRecords();
    void matchRemoteItems(FTP::LocalDir& dir);
    // Removes the links on the server that stand where the folder's items
    // still to be sent go, so that nothing is written through them.
    void removeLinksInTheWay(const FTP::LocalDir& dir, const FTP::DirectoryListing& listing);
    void uploadDir(FTP::LocalDir& dir, int64_t& position);
    bool makeRemoteDirectory(const tstring& path);
    void applyListing(FTP::RemoteDir& dir, const FTP::DirectoryListing& listing);
    void deleteRemoteItems(FTP::RemoteDir& dir, bool onlyUnmatched);
    void deleteRemoteDirectoryTree(const tstring& path);
    void deleteRemoteTreeBelow(const tstring& path, int depth);
    void flushUploadRecords(bool force);
    void writeUploadRecords();
    void stopConnection();

    FTP::FTPSettings _settings;
    std::unique_ptr<FTP::LocalDir> _baseLocalDir;
    std::unique_ptr<FTP::RemoteDir> _baseUploadedRemoteDir;
    Utils::UI::ProgressThread* _progress;
    PasswordPrompt _prompt;
    FTP::ConnectionTimeouts _timeouts;
    int64_t _uploadWeightTotal = 0;
    FTP::ActiveFTPConnection* _ftpConnection = nullptr;
    uint32_t _lastFlushTime = 0;
    bool _recordsDue = false;
};
