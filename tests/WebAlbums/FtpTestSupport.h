// What the FTP tests share: a progress session that cancels on cue, the
// local tree of an album folder, the FTP settings of a test server, and a
// search of a folder for a secret.
#pragma once

#include "Support/LocalFtpServer.h"
#include "Utils/Preferences.h"
#include "Utils/ProgressThread.h"
#include "WebAlbums/FTPItems.h"
#include "WebAlbums/FTPSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Testing {

// A progress session that keeps every line it was shown and answers
// isCancelled() with the test's rule.
class ScriptedProgress : public Utils::UI::ProgressThread {
public:
    // Left empty, the session never cancels. The rule is handed the session itself, so it can
    // decide by line1, position or cancelChecks, which already counts the call being answered.
    std::function<bool(const ScriptedProgress&)> cancelWhen;
    std::vector<std::wstring> lines;
    std::wstring line1;
    int64_t position = 0;
    int64_t maximum = 0;
    int cancelChecks = 0;
    // The epoch value stands for "not cancelled yet"; isCancelled() sets the time once and keeps
    // it on later calls.
    std::chrono::steady_clock::time_point firstCancelAnswer{};

    void showEstimatedTime(bool) override {}
    void setProgressAndMax(int64_t current, int64_t max) override
    {
        position = current;
        maximum = max;
    }
    void incProgress(int64_t delta) override { position += delta; }
    void setProgress(int64_t current) override
    {
        // Progress may stand still but not run backwards or past the maximum. The maximum starts
        // at 0, so setProgressAndMax() has to come before a step to a position above 0.
        EXPECT_GE(current, position);
        EXPECT_LE(current, maximum);
        position = current;
    }
    void getProgress(int64_t& current, int64_t& max) override
    {
        current = position;
        max = maximum;
    }
    bool isCancelled() override
    {
        ++cancelChecks;
        // An empty std::function throws when called, so it is tested first.
        const bool cancel = cancelWhen && cancelWhen(*this);
        if (cancel && firstCancelAnswer == std::chrono::steady_clock::time_point{})
            firstCancelAnswer = std::chrono::steady_clock::now();
        return cancel;
    }
    void enableCancel(bool) override {}
    void pauseAnimation() override {}
    void resumeAnimation() override {}
    void onCriticalError() override {}

protected:
    // The prefix tells captions from the plain lines in the same list.
    void applyCaption(const tstring& text) override { lines.push_back(L"caption " + text); }
    void applyLine(int line, const tstring& text, bool) override
    {
        lines.push_back(text);
        if (line == 1)
            line1 = text;
    }
    void close() override {}
    void waitUntilClosed() override {}
};

// Builds the tree depth first, one recursive call for each subfolder. Entries come in the order of
// directory_iterator, which is unspecified, so tests must not rely on it.
inline std::unique_ptr<FTP::LocalDir> buildLocalDir(const std::filesystem::path& folder)
{
    auto dir = std::make_unique<FTP::LocalDir>(folder.filename().wstring());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::wstring name = entry.path().filename().wstring();
        // The upload writes its records into the album folder; they are not part of the album and
        // would change what is counted as sent.
        if (name == L"ftp_files.dat")
            continue;
        if (entry.is_directory()) {
            dir->addItem(buildLocalDir(entry.path()));
            continue;
        }
        // Whole seconds of the file clock: two writes within one second get the same time, and
        // then only the size tells them apart.
        const auto time = std::chrono::duration_cast<std::chrono::seconds>(
                              entry.last_write_time().time_since_epoch())
                              .count();
        dir->addItem(std::make_unique<FTP::LocalFile>(name, entry.file_size(), time));
    }
    return dir;
}

// The album's tree, its root's base local path set.
inline std::unique_ptr<FTP::LocalDir> localTreeOf(const std::filesystem::path& album)
{
    auto root = buildLocalDir(album);
    // The root carries the album folder's own name, so the base is its parent: "/tmp/x/Summer
    // Album" gives the root "Summer Album" and the base "/tmp/x/".
    root->setBaseLocalPath(album.parent_path().wstring() + L"/");
    return root;
}

// Stores everything of the login except the password, which a test has to hold or answer for
// separately. "Delete Base Directory" is left as it was.
inline void writeFtpSettings(const LocalFtpServer& server, const std::wstring& base, bool useTls = false)
{
    const Preferences prefs(L"/FTP");
    prefs.put(L"Server", L"127.0.0.1");
    prefs.putInt(L"Port", server.port());
    prefs.put(L"Username", Utils::fromUtf8(LocalFtpServer::USER));
    prefs.put(L"Base Directory", base);
    prefs.putBoolean(L"Passive", true);
    prefs.putBoolean(L"Use TLS", useTls);
    prefs.put(L"CA File", Utils::fromUtf8(server.caFile()));
}

inline std::string readAll(const std::filesystem::path& path)
{
    // Binary keeps the bytes as they are on disk. A file that can't be opened reads as an empty
    // string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file below the folder that holds the secret's bytes.
inline std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder, const std::string& secret)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A folder that was never created holds no secret, so it gives an empty result.
    if (!std::filesystem::exists(folder, error))
        return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && readAll(entry.path()).find(secret) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// Counts the verb alone or followed by a space: "STOR" matches "STOR a.jpg" but not "STORX". The
// comparison is case-sensitive.
inline int countCommands(const std::vector<std::string>& commands, const std::string& verb)
{
    int n = 0;
    for (const auto& c : commands)
        n += c == verb || c.rfind(verb + " ", 0) == 0;
    return n;
}

} // namespace Testing
