/*
 * Fetches the data of the newest version from a configured address and offers its download page
 * when it is newer than the running program. The automatic path has two steps:
 * downloadUpdatesData() leaves a reply in the shared buffer if its conditions allow, and
 * checkIfUpdateAvailable() later reads it, logging problems without a message. checkNow() does
 * both at once on request and tells the user how it ended. Both paths use download(), which
 * empties the buffer first, so a reply found there comes from the latest attempt.
 */
#include "UI/AutoUpdate.h"

#include "Options/OtherOptions.h"
#include "UI/CUpdateAppDlg.h"
#include "UI/Utils/OpenURL.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <QUrl>

#include <ctime>
#include <regex>

using Options::theOtherOptions;
using Utils::ServiceAddresses::Service;

namespace {

constexpr uint32_t STR_PRODUCT_NAME = 128;
constexpr uint32_t STR_NO_UPDATE_ADDRESS = 10961;
constexpr uint32_t STR_LATEST_VERSION = 10962;
constexpr uint32_t STR_CHECK_FAILED = 10963;
constexpr uint32_t STR_UPDATE_ADDRESS_NOT_HTTPS = 13928;
constexpr long CONNECT_TIMEOUT_MS = 3000;
constexpr long TOTAL_TIMEOUT_MS = 5000;

// The whole text must match, so a space or a fourth part makes it fail, and the outputs are then
// left as they were. The digit limits also keep std::stoi within range.
bool parseVersion(const tstring& text, int& major, int& minor, int& build)
{
    static const std::wregex pattern(L"([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})");
    std::wsmatch match;
    if (!std::regex_match(text, match, pattern))
        return false;
    major = std::stoi(match[1].str());
    minor = std::stoi(match[2].str());
    // A single digit counts as tenths: 5.7.2045 gives minor 70, the same as 5.70.2045, while
    // 5.07.2045 gives 7.
    if (match[2].length() == 1)
        minor *= 10;
    build = std::stoi(match[3].str());
    return true;
}

tstring replyText(const Utils::Buffer& buffer)
{
    return Utils::fromUtf8(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length()));
}

tstring programVersion()
{
    return Utils::getVersionInfoString(Utils::getProgramFilePath(), L"FileVersion");
}

// An empty argument counts as none: the string is then shown as it stands, not used as a format.
void tell(uint32_t id, Utils::UI::MessageIcon icon, const tstring& argument = {})
{
    const tstring text = argument.empty() ? Utils::StringTable::load(id)
                                          : Utils::formatted(Utils::StringTable::get(id), argument);
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_PRODUCT_NAME), text, icon);
}

} // namespace

// The time and the program's version are read through callables at each check, not once here.
AutoUpdate::AutoUpdate()
    : clock([] { return int64_t(std::time(nullptr)); }), ownVersion(programVersion)
{
    requestOptions.connectTimeoutMs = CONNECT_TIMEOUT_MS;
    requestOptions.totalTimeoutMs = TOTAL_TIMEOUT_MS;
}

bool AutoUpdate::isValidVersion(const tstring& version)
{
    int major = 0, minor = 0, build = 0;
    return parseVersion(version, major, minor, build);
}

// The sign carries the answer: negative when a is older, zero when equal, positive when newer. For
// 5.9.2045 against 5.80.2001 the minors are 90 and 80, so the result is 10 and the build is not
// looked at. A text that is not a version also gives -1, so callers test both with
// isValidVersion() first.
int AutoUpdate::compareVersions(const tstring& a, const tstring& b)
{
    int majorA = 0, minorA = 0, buildA = 0, majorB = 0, minorB = 0, buildB = 0;
    if (!parseVersion(a, majorA, minorA, buildA) || !parseVersion(b, majorB, minorB, buildB))
        return -1;
    if (majorA != majorB)
        return majorA - majorB;
    if (minorA != minorB)
        return minorA - minorB;
    return buildA - buildB;
}

// Leaves a reply in the buffer only with DOWNLOADED; the other outcomes leave it empty. The option
// and the date of the last check are not looked at here, which lets checkNow() work with automatic
// checks turned off.
AutoUpdate::Outcome AutoUpdate::download()
{
    static const auto category = Logging::getCategory("AutoUpdate::downloadUpdatesData");
    buffer.release();
    const tstring address = Utils::ServiceAddresses::get(Service::Update);
    if (address.empty()) {
        Logging::debug(category, L"Not checking: no update address is set");
        return Outcome::NOT_SET;
    }
    if (!Utils::ServiceAddresses::isAllowedAddress(address)) {
        Logging::error(category, L"Not checking: the update address is not an https address: %s", address);
        return Outcome::NOT_HTTPS;
    }
    tstring url = address;
    // An address stored with trailing slashes gives the same URL as one without.
    while (!url.empty() && url.back() == L'/')
        url.pop_back();
    url += SERVICE_PATH;

    int32_t status = 0;
    try {
        NetUtils::httpGet(url, AGENT_NAME, buffer, status, requestOptions);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"An error occurred when downloading the updates file");
        // checkIfUpdateAvailable() takes a buffer that is not empty for a reply, so nothing of a
        // broken transfer may stay.
        buffer.release();
        return Outcome::FAILED;
    }
    tstring version;
    // Only the presence of the version is tested; its form is checked by the methods that compare
    // it.
    if (!NetUtils::getTagValue(replyText(buffer), L"version", version)) {
        Logging::error(category, L"Invalid update data returned from the server (HTTP Status Code: %d)", status);
        buffer.release();
        return Outcome::INVALID;
    }
    Logging::debug(category, L"Downloaded the updates file successfully");
    return Outcome::DOWNLOADED;
}

void AutoUpdate::downloadUpdatesData()
{
    static const auto category = Logging::getCategory("AutoUpdate::downloadUpdatesData");
    // Released before the conditions, so that a skipped check does not leave an earlier reply to
    // be announced again.
    buffer.release();
    if (!theOtherOptions.checkForUpdates) {
        Logging::debug(category, L"Not checking: option is Off");
        return;
    }
    const int64_t now = clock();
    // A difference of 1 is enough: last checked on day 2460000, the program checks again on day
    // 2460001.
    if (Utils::timeToJulianDay(now) - Utils::timeToJulianDay(theOtherOptions.lastCheckUpdatesTime) < 1) {
        Logging::debug(category, L"Not checking: already checked today");
        return;
    }
    // download() tests the address too, but by then the connectivity request would have gone out
    // and the day's check been used up.
    const tstring address = Utils::ServiceAddresses::get(Service::Update);
    if (address.empty()) {
        Logging::debug(category, L"Not checking: no update address is set");
        return;
    }
    // No network call at all unless the address passes the rule.
    if (!Utils::ServiceAddresses::isAllowedAddress(address)) {
        Logging::error(category, L"Not checking: the update address is not an https address: %s", address);
        return;
    }
    // This address is optional: when empty, the connectivity test is skipped and the download is
    // tried directly.
    const tstring site = Utils::ServiceAddresses::get(Service::ConnectivityCheck);
    if (!site.empty() && !Utils::ServiceAddresses::isAllowedAddress(site)) {
        Logging::error(category, L"Not checking: the connectivity check address is not an https address: %s", site);
        return;
    }
    if (!site.empty() && !NetUtils::isInternetConnected(site, requestOptions)) {
        Logging::debug(category, L"Not checking: not connected to the internet");
        return;
    }
    // Saved before the download, so a failed one also counts as today's check. The returns above
    // leave the time alone, so a start without a connection does not use up the day.
    theOtherOptions.lastCheckUpdatesTime = now;
    theOtherOptions.save();
    download();
}

// Returns the length of the reply, not whether an update exists: 0 means nothing was downloaded.
// The buffer is kept, so a second call examines the same reply again.
int AutoUpdate::checkIfUpdateAvailable(QWidget* parent)
{
    static const auto category = Logging::getCategory("AutoUpdate::checkIfUpdateAvailable");
    if (buffer.empty())
        return 0;
    const int length = int(buffer.length());
    const tstring reply = replyText(buffer);
    tstring offered;
    if (!NetUtils::getTagValue(reply, L"version", offered) || !isValidVersion(offered)) {
        Logging::error(category, L"Invalid update data returned from the server");
        return length;
    }
    tstring own;
    try {
        own = ownVersion();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"getFileVersion() on ourselves failed");
        return length;
    }
    if (!isValidVersion(own)) {
        Logging::error(category, L"Our own version is not a version: %s", own);
        return length;
    }
    // Our own version goes first, so a negative result means the offered one is newer.
    const int comparison = compareVersions(own, offered);
    if (comparison < 0) {
        Logging::debug(category, L"New version available: %s (our version: %s)", offered, own);
        showUpdateNotice(reply, parent);
    } else if (comparison == 0) {
        Logging::debug(category, L"We have the latest version: %s", own);
    } else {
        Logging::debug(category, L"The version available for download is OLDER than ours: %s (our version: %s)",
                       offered, own);
    }
    return length;
}

// Returns false, with nothing shown, when an element is missing or the page address is refused;
// checkNow() then tells the user, while the automatic path leaves it at the log. True means the
// dialog was shown, whatever was chosen in it.
bool AutoUpdate::showUpdateNotice(const tstring& reply, QWidget* parent)
{
    static const auto category = Logging::getCategory("AutoUpdate::showUpdateNotice");
    tstring name, url, description;
    if (!NetUtils::getTagValue(reply, L"name", name) || !NetUtils::getTagValue(reply, L"url", url) ||
        !NetUtils::getTagValue(reply, L"description", description)) {
        Logging::debug(category, L"One or more expected elements are missing!");
        return false;
    }
    // The address came over the network: only a web page is offered.
    const QString address = QString::fromStdWString(url).trimmed();
    if (!address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
        !Utils::UI::webOrMailUrl(address).isValid()) {
        Logging::error(category, L"The download page is not an https address; no notice: %s", url);
        return false;
    }
    UI::CUpdateAppDlg dialog(parent);
    dialog.setUpdateInfo(QString::fromStdWString(name), address, QString::fromStdWString(description));
    dialog.exec();
    return true;
}

// Does not record the time of the check, so the automatic one can still run the same day.
void AutoUpdate::checkNow(QWidget* parent)
{
    static const auto category = Logging::getCategory("AutoUpdate::checkNow");
    switch (download()) {
    case Outcome::NOT_SET:
        tell(STR_NO_UPDATE_ADDRESS, Utils::UI::MessageIcon::Information);
        return;
    case Outcome::NOT_HTTPS:
        // Stored before such addresses were refused where they are set:
        // the address is at fault, not the network.
        tell(STR_UPDATE_ADDRESS_NOT_HTTPS, Utils::UI::MessageIcon::Exclamation,
             Utils::ServiceAddresses::get(Service::Update));
        return;
    case Outcome::FAILED:
    case Outcome::INVALID:
        tell(STR_CHECK_FAILED, Utils::UI::MessageIcon::Exclamation);
        return;
    case Outcome::DOWNLOADED:
        break;
    }
    const tstring reply = replyText(buffer);
    tstring offered, own;
    // The result can be ignored: an offered version left empty fails the test below.
    NetUtils::getTagValue(reply, L"version", offered);
    try {
        own = ownVersion();
    } catch (const Utils::Exceptions::SLException& e) {
        // Our version stays empty here, and the validity test below turns that into the message
        // that the check failed.
        Logging::logException(category, e, L"getFileVersion() on ourselves failed");
    }
    if (!isValidVersion(offered) || !isValidVersion(own)) {
        Logging::error(category, L"Invalid update data returned from the server");
        tell(STR_CHECK_FAILED, Utils::UI::MessageIcon::Exclamation);
        return;
    }
    // A program newer than the offer is also told it is the latest: 5.80.2045 against 5.7.2045
    // compares minors 80 and 70.
    if (compareVersions(own, offered) >= 0) {
        tell(STR_LATEST_VERSION, Utils::UI::MessageIcon::Information, own);
        return;
    }
    if (!showUpdateNotice(reply, parent))
        tell(STR_CHECK_FAILED, Utils::UI::MessageIcon::Exclamation);
}
