// The update check: once a day at start-up the program asks the maker's
// update service ("Update Address", path "/ws/checkUpdates") for the newest
// version, and when it is newer than ours shows the notice with its name,
// description and download page. The user can also check at any time from
// the Help menu, and then hears the outcome whatever it is.
//
// The reply is UTF-8 text with the elements <version>, <name>, <url> and
// <description>, each the text between its first opening and closing tag.
// A version is "M.mm.bbbb" (one or two digits, one or two digits, four
// digits); a one-digit minor counts as tens, so 1.4.0000 is later than
// 1.04.1023.
//
// With no update address set no request is made. Only an https download
// page is offered, and it opens in the desktop's browser. The start-up
// download blocks, but never longer than the request time-outs.
// User-interface thread only.
#pragma once

#include "Utils/Buffer.h"
#include "Utils/NetUtils.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <functional>

class QWidget;

class AutoUpdate {
public:
    static constexpr uint32_t ID_CHECK_FOR_UPDATES = 3310;
    static constexpr const wchar_t* AGENT_NAME = L"Orvanel Photo Album";
    static constexpr const wchar_t* SERVICE_PATH = L"/ws/checkUpdates";

    AutoUpdate();

    // The start-up download, when the option is on, today has not been
    // checked yet and the service answers; the time of the check is stored
    // before the download, so a failed one counts too.
    void downloadUpdatesData();
    // After start-up: the bytes of usable reply held (0: nothing to do);
    // shows the notice, modal over the parent, when a newer version is
    // offered.
    int checkIfUpdateAvailable(QWidget* parent = nullptr);
    // The notice for a reply that has a name, an https url and a
    // description; true when it was shown.
    bool showUpdateNotice(const tstring& reply, QWidget* parent = nullptr);

    // The Help menu's check: downloads whatever the day and the option,
    // and tells the user what came of it.
    void checkNow(QWidget* parent);

    // Negative when b is newer than a, 0 when equal, positive when older; a
    // text that is not a version compares as -1.
    static int compareVersions(const tstring& a, const tstring& b);
    static bool isValidVersion(const tstring& version);

    const Utils::Buffer& getReply() const { return buffer; }

    // Seconds since 1970 (tests set their own).
    std::function<int64_t()> clock;
    // The running program's version (tests set their own).
    std::function<tstring()> ownVersion;
    // Both requests: 3 s to connect, 5 s in all.
    NetUtils::RequestOptions requestOptions;

private:
    enum class Outcome { NOT_SET, NOT_HTTPS, FAILED, INVALID, DOWNLOADED };
    Outcome download();

    Utils::Buffer buffer;
};
