#include "UI/Utils/OpenURL.h"

#include <QDesktopServices>
#include <QUrl>

namespace Utils::UI {

bool isOpenableURL(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

bool openURL(const QString& address)
{
    return isOpenableURL(address) && QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

} // namespace Utils::UI
