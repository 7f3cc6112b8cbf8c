/*
 * Decides whether an address string may go to the desktop and hands it over if so. Both openers
 * judge the text with webOrMailUrl, which answers an invalid QUrl for anything unacceptable, and
 * end in hand, which calls QDesktopServices and logs a failure. openURL falls back to a local file
 * only after the web or mail reading has failed.
 */
#include "UI/Utils/OpenURL.h"

#include "Utils/Logging.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Utils::UI {

namespace {

Logging::Category category()
{
    static const Logging::Category logCategory = Logging::getCategory("Utils::UI::openURL");
    return logCategory;
}

bool hand(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    Logging::warn(category(), L"The desktop did not open \"%s\"",
                  url.toDisplayString().toStdWString());
    return false;
}

} // namespace

QUrl webOrMailUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    // Strict mode rejects malformed text instead of repairing it, so blanks around the address
    // have to be trimmed beforehand.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    // A mail address has no host; its recipient is the path, so a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto"))
        return url.path().isEmpty() ? QUrl() : url;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    return {};
}

bool openWebOrMailAddress(const QString& address)
{
    const QUrl url = webOrMailUrl(address);
    if (!url.isValid()) {
        Logging::warn(category(), L"Refused to open \"%s\": not a web or mail address",
                      address.toStdWString());
        return false;
    }
    return hand(url);
}

bool openURL(const tstring& url)
{
    const QString address = QString::fromStdWString(url);
    if (const QUrl web = webOrMailUrl(address); web.isValid())
        return hand(web);
    const QFileInfo file(address);
    // Without the leading slash test, QFileInfo would resolve a relative name against the current
    // directory.
    if (!address.isEmpty() && address.startsWith(QLatin1Char('/')) && file.isFile()) {
        return hand(QUrl::fromLocalFile(file.absoluteFilePath()));
    }
    Logging::warn(category(),
                  L"Refused to open \"%s\": neither a web or mail address nor an existing file",
                  url);
    return false;
}

} // namespace Utils::UI
