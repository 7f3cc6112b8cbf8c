// What the crash-report program's tests share: the folders a run uses, the
// hand-over file, the report's archive as a server received it, and the
// answering of the dialogs a run shows.
#pragma once

#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "UI/Utils/ModalHelper.h"

#include <QMessageBox>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace TrouvantTesting {

// The hand-over folder of the test ($XDG_RUNTIME_DIR) and the
// application-data folder (made when missing).
std::filesystem::path handOverFolder();
std::filesystem::path appDataFolder();

// Writes `text` as the hand-over file "TMP" in the hand-over folder.
std::filesystem::path writeHandOver(const std::string& text);
// A hand-over file as the crash handler writes it, naming the given files.
std::string handOverText(const char* mode, const std::vector<std::filesystem::path>& reportFiles);

// The names in the folder, sorted.
std::vector<std::string> folderListing(const std::filesystem::path& folder);

// The archive inside a multipart body as the server received it; empty when
// there is none.
std::string archiveOfPost(const Testing::HttpRequestSeen& request);

// An archive on disk, read with the reference tool.
struct UnzippedArchive {
    bool testedOk = false;              // unzip -t
    std::vector<std::string> names;     // in archive order
    std::string entry(const std::string& name) const;
    std::filesystem::path path;
};
UnzippedArchive unzipArchive(const Testing::TempDir& dir, const std::string& bytes);

// Answers the modal window of type T once it shows up (see ModalHelper.h),
// giving up only after 30 seconds: a run goes through several steps first.
template <typename T>
void answerModal(std::function<void(T*)> answer)
{
    Testing::answerModal<T>(std::move(answer), 30000);
}

// Answers the message boxes that come up, one function each, in order; the
// texts they showed are collected.
class MessageBoxAnswers {
public:
    using Answer = QMessageBox::StandardButton;
    explicit MessageBoxAnswers(std::vector<Answer> answers);
    // Starts answering (call before the run).
    void start();
    const std::vector<std::string>& texts() const { return *_texts; }

private:
    std::shared_ptr<std::vector<Answer>> _answers;
    std::shared_ptr<std::vector<std::string>> _texts;
};

// An HTTPS report service on 127.0.0.1 (python3's ssl module) whose
// certificate is signed by an authority made for the test with the openssl
// command. It accepts every report ("<result>0</result>").
class TlsReportServer {
public:
    TlsReportServer();
    ~TlsReportServer();
    TlsReportServer(const TlsReportServer&) = delete;
    TlsReportServer& operator=(const TlsReportServer&) = delete;

    // Empty when the server could not be started; why is in the text.
    bool started() const { return _port != 0; }
    const std::string& failure() const { return _failure; }
    std::string url(const std::string& path) const;
    // The authority's certificate (PEM).
    std::filesystem::path caFile() const { return _dir.path() / "ca.pem"; }

private:
    bool makeCertificates();

    Testing::TempDir _dir;
    std::unique_ptr<QProcess> _server;
    int _port = 0;
    std::string _failure;
};

// The retry question as the program asks it.
std::string retryQuestion(const std::string& reason);

} // namespace TrouvantTesting
